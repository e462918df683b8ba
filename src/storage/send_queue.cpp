#include "storage/send_queue.h"

#include "storage/postgres.h"
#include "storage/recipient_fields.h"

#include <limits>

namespace qunfa {

// The kept statements bind every parameter on each call and run() leaves
// them ready for the next one: a claim calls take() once per number, and a
// second reset with a clearing of the bindings cost it a few per cent.
Statement &SendQueue::cached(std::optional<Statement> &slot, const char *sql)
{
    if (!slot)
        slot.emplace(m_conn.prepare(QString::fromLatin1(sql)));
    return *slot;
}

qint64 SendQueue::count()
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT count(*) FROM sendqueue"));
    return s.next() ? s.integer(0) : 0;
}

qint64 SendQueue::lastId()
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT coalesce(max(ID), 0) FROM sendqueue"));
    return s.next() ? s.integer(0) : 0;
}

qint64 SendQueue::firstId()
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT coalesce(min(ID), 0) FROM sendqueue"));
    return s.next() ? s.integer(0) : 0;
}

qint64 SendQueue::countAfter(qint64 id)
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT count(*) FROM sendqueue WHERE ID > ?"));
    s.bind(1, id);
    return s.next() ? s.integer(0) : 0;
}

namespace {
void readRows(Statement &s, const SendQueue::Visit &visit, qint64 *rows = nullptr)
{
    qint64 n = 0;
    while (s.next()) {
        int size = 0;
        const char *text = s.rawText(1, &size);
        visit(s.integer(0), text, size);
        ++n;
    }
    if (rows)
        *rows = n;
}
} // namespace

qint64 SendQueue::readPage(qint64 afterId, qint64 limit, const Visit &visit)
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT ID, Mobile FROM sendqueue WHERE ID > ? ORDER BY ID LIMIT ?"));
    s.bind(1, afterId).bind(2, limit);
    qint64 rows = 0;
    readRows(s, visit, &rows);
    return rows;
}

namespace {
qint64 readRowsWithFields(Statement &s, const SendQueue::VisitFields &visit)
{
    qint64 rows = 0;
    while (s.next()) {
        int size = 0, fieldsSize = 0;
        const char *text = s.rawText(1, &size);
        const char *fields = s.rawText(2, &fieldsSize);
        visit(s.integer(0), text, size, fields, fieldsSize);
        ++rows;
    }
    return rows;
}
} // namespace

qint64 SendQueue::readPage(qint64 afterId, qint64 limit, const VisitFields &visit)
{
    Statement s =
        m_conn.prepare(QStringLiteral("SELECT ID, Mobile, Fields FROM sendqueue WHERE ID > ? ORDER BY ID LIMIT ?"));
    s.bind(1, afterId).bind(2, limit);
    return readRowsWithFields(s, visit);
}

qint64 SendQueue::readFrom(qint64 fromId, bool backward, qint64 skip, qint64 limit, const VisitFields &visit)
{
    Statement s = m_conn.prepare(
        backward ? QStringLiteral("SELECT ID, Mobile, Fields FROM sendqueue WHERE ID <= ? ORDER BY ID DESC LIMIT ? OFFSET ?")
                 : QStringLiteral("SELECT ID, Mobile, Fields FROM sendqueue WHERE ID >= ? ORDER BY ID LIMIT ? OFFSET ?"));
    s.bind(1, fromId).bind(2, limit).bind(3, skip);
    return readRowsWithFields(s, visit);
}

void SendQueue::readAll(const std::function<bool(qint64 id, const char *utf8, int size)> &visit)
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT ID, Mobile FROM sendqueue ORDER BY ID"));
    while (s.next()) {
        int size = 0;
        const char *text = s.rawText(1, &size);
        if (!visit(s.integer(0), text, size))
            return;
    }
}

void SendQueue::readNumbersNewestFirst(const Visit &visit)
{
    Statement s =
        m_conn.prepare(QStringLiteral("SELECT ID, Mobile FROM sendqueue WHERE Mobile IS NOT NULL ORDER BY ID DESC"));
    readRows(s, visit);
}

QStringList SendQueue::numbers()
{
    QStringList out;
    Statement s = m_conn.prepare(QStringLiteral("SELECT Mobile FROM sendqueue WHERE Mobile IS NOT NULL ORDER BY ID"));
    while (s.next())
        out.append(s.text(0));
    return out;
}

qint64 SendQueue::append(const QString &mobile)
{
    cached(m_append, "INSERT INTO sendqueue (Mobile) VALUES (?)").bind(1, mobile).run();
    return m_conn.lastInsertId();
}

// On PostgreSQL the rows go through COPY, which the connection ends before
// its next statement (storage/postgres.h).
void SendQueue::appendUtf8(const char *utf8, int size)
{
    if (m_conn.isPostgres()) {
        m_conn.copyRow("sendqueue (Mobile)", {QByteArrayView(utf8, size)});
        return;
    }
    cached(m_append, "INSERT INTO sendqueue (Mobile) VALUES (?)").bindUtf8(1, utf8, size).run();
}

void SendQueue::appendUtf8(const char *utf8, int size, const QByteArray &fields)
{
    if (m_conn.isPostgres()) {
        std::optional<QByteArrayView> kept;
        if (!fields.isNull())
            kept = QByteArrayView(fields);
        m_conn.copyRow("sendqueue (Mobile, Fields)", {QByteArrayView(utf8, size), kept});
        return;
    }
    Statement &s = cached(m_appendFields, "INSERT INTO sendqueue (Mobile, Fields) VALUES (?, ?)");
    s.bindUtf8(1, utf8, size);
    if (fields.isNull())
        s.bindNull(2);
    else
        s.bindUtf8(2, fields.isEmpty() ? "" : fields.constData(), int(fields.size()));
    s.run();
}

void SendQueue::appendWithFields(const QString &mobile, const QString &fields)
{
    cached(m_appendFields, "INSERT INTO sendqueue (Mobile, Fields) VALUES (?, ?)").bind(1, mobile).bind(2, fields).run();
}

qint64 SendQueue::appendSection(const QByteArray &head, qint64 count)
{
    if (m_conn.isPostgres()) {
        // The server makes them in one statement; a section is small enough
        // to need no asking in between.
        Statement s = m_conn.prepare(QStringLiteral(
            "INSERT INTO sendqueue (Mobile) SELECT ?1 || lpad(i::text, 4, '0') FROM generate_series(0, ?2) AS i"
            " ORDER BY i"));
        s.bindUtf8(1, head.constData(), int(head.size()));
        s.bind(2, count - 1);
        return s.run();
    }
    // The engine makes the numbers, a third faster than binding them one by one.
    Statement s = m_conn.prepare(QStringLiteral(
        "INSERT INTO sendqueue (Mobile)"
        " WITH RECURSIVE d(i) AS (SELECT 0 WHERE go_on() UNION ALL SELECT i + 1 FROM d WHERE i < ?2 AND go_on())"
        " SELECT ?1 || substr('000' || i, -4) FROM d"));
    s.bindUtf8(1, head.constData(), int(head.size()));
    s.bind(2, count - 1);
    return s.run();
}

bool SendQueue::take(qint64 id, const QString &mobile, QString *fields)
{
    const bool pg = m_conn.isPostgres();
    if (fields) {
        Statement &read = cached(m_takeFields, pg ? "SELECT Fields FROM sendqueue WHERE ID = ? AND Mobile IS NOT DISTINCT FROM ?"
                                                  : "SELECT Fields FROM sendqueue WHERE ID = ? AND Mobile IS ?");
        read.bind(1, id).bind(2, mobile);
        *fields = read.next() ? read.text(0) : QString();
        read.reset();
    }
    Statement &s = cached(m_take, pg ? "DELETE FROM sendqueue WHERE ID = ? AND Mobile IS NOT DISTINCT FROM ?"
                                     : "DELETE FROM sendqueue WHERE ID = ? AND Mobile IS ?");
    return s.bind(1, id).bind(2, mobile).run() > 0;
}

bool SendQueue::holds(const QString &mobile)
{
    Statement &s = cached(m_holds, "SELECT 1 FROM sendqueue WHERE Mobile = ? LIMIT 1");
    s.bind(1, mobile);
    const bool found = s.next();
    s.reset();
    return found;
}

bool SendQueue::putBack(qint64 id, const QString &mobile, const QString &fields)
{
    Statement &s = cached(m_back, m_conn.isPostgres()
                                      ? "INSERT INTO sendqueue (ID, Mobile, Fields) VALUES (?, ?, ?) ON CONFLICT DO NOTHING"
                                      : "INSERT OR IGNORE INTO sendqueue (ID, Mobile, Fields) VALUES (?, ?, ?)");
    return s.bind(1, id).bind(2, mobile).bind(3, fields).run() == 1;
}

void SendQueue::remove(qint64 id)
{
    cached(m_remove, "DELETE FROM sendqueue WHERE ID = ?").bind(1, id).run();
}

qint64 SendQueue::clear()
{
    m_conn.exec(QStringLiteral("DELETE FROM sendqueue"));
    const qint64 removed = m_conn.changes();
    RecipientFields::clearNames(m_conn);
    return removed;
}

void SendQueue::shuffle()
{
    if (m_conn.isPostgres()) {
        // The same on the server: a random key per row, the rows back in its
        // order under new IDs from the column's sequence.
        m_conn.exec(QStringLiteral(
            "CREATE TEMP TABLE sendqueue_temp AS"
            " SELECT Mobile, Fields, row_number() OVER (ORDER BY random()) AS n FROM sendqueue;"
            "DELETE FROM sendqueue;"
            "INSERT INTO sendqueue (Mobile, Fields) SELECT Mobile, Fields FROM sendqueue_temp ORDER BY n;"
            "DROP TABLE sendqueue_temp;"));
        return;
    }
    // A scratch table left by an older, interrupted shuffle goes first.
    // random() draws an independent 64-bit key per row, so every order is
    // equally likely; the copy keeps that order in its rowid, and the insert
    // gives the rows new IDs above every ID used so far. The Mobile index is
    // built once at the end rather than row by row in random order.
    m_conn.exec(QStringLiteral(
        "DROP TABLE IF EXISTS sendqueue_temp;"
        "CREATE TABLE sendqueue_temp AS SELECT Mobile, Fields FROM sendqueue ORDER BY random();"
        "DROP INDEX IF EXISTS sendqueue_mobile;"
        "DELETE FROM sendqueue;"
        "INSERT INTO sendqueue (Mobile, Fields) SELECT Mobile, Fields FROM sendqueue_temp ORDER BY rowid;"
        "DROP TABLE sendqueue_temp;"
        "CREATE INDEX sendqueue_mobile ON sendqueue(Mobile);"));
}

// The carrier of a number. Only what is a mobile number is looked at:
// blanks around it and a country code (+86 or 86) before it are dropped,
// then it must be 11 digits starting with 1. Its carrier is the one of its
// longest prefix in CarrierPrefix (four digits before three, so 1349 can
// belong elsewhere than 134); a prefix not in the table belongs to nobody.
// Texts such as abc or 20000 and numbers with an area code have none.
// numbers: a table of the numbers, trimmed, in its column m; the result
// adds the column carrier (mob_type, or NULL). PostgreSQL has no GLOB: the
// same patterns as LIKE and a regular expression.
QString SendQueue::withCarrier(const QString &numbers, bool postgres)
{
    const QString mobile = postgres ? QStringLiteral("d ~ '^1[0-9]{10}$'")
                                    : QStringLiteral("d GLOB '1[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'");
    const QString plus86 = postgres ? QStringLiteral("m LIKE '+86%'") : QStringLiteral("m GLOB '+86*'");
    const QString just86 = postgres ? QStringLiteral("m LIKE '86%'") : QStringLiteral("m GLOB '86*'");
    return QStringLiteral(
               "(SELECT *, CASE WHEN %1"
               " THEN coalesce((SELECT mob_type FROM CarrierPrefix WHERE prefix = substr(d, 1, 4)),"
               " (SELECT mob_type FROM CarrierPrefix WHERE prefix = substr(d, 1, 3))) END AS carrier"
               " FROM (SELECT *, CASE WHEN %2 THEN substr(m, 4)"
               " WHEN %3 AND length(m) = 13 THEN substr(m, 3) ELSE m END AS d FROM %4 AS n) AS c) AS carried")
        .arg(mobile, plus86, just86, numbers);
}

// The number trimmed of blanks and tabs, in each dialect.
static QString trimmed(const QString &value, bool postgres)
{
    return postgres ? QStringLiteral("btrim(%1::text, E' \\t')").arg(value)
                    : QStringLiteral("trim(%1, ' ' || char(9))").arg(value);
}

QString SendQueue::removeCarrierStatement(int type, bool postgres)
{
    return QStringLiteral("DELETE FROM sendqueue WHERE ID IN (SELECT ID FROM %1 WHERE carrier = %2)")
        .arg(withCarrier(QStringLiteral("(SELECT ID, %1 AS m FROM sendqueue WHERE Mobile IS NOT NULL)")
                             .arg(trimmed(QStringLiteral("Mobile"), postgres)),
                         postgres),
             QString::number(type));
}

QString SendQueue::carrierOfStatement(bool postgres)
{
    return QStringLiteral("SELECT carrier FROM %1")
        .arg(withCarrier(QStringLiteral("(SELECT %1 AS m)").arg(trimmed(QStringLiteral("?"), postgres)), postgres));
}

QString SendQueue::removeDuplicatesStatement(bool postgres)
{
    // PostgreSQL: one pass that numbers each number's rows newest first.
    if (postgres)
        return QStringLiteral(
            "DELETE FROM sendqueue AS q USING (SELECT ID, row_number() OVER (PARTITION BY Mobile ORDER BY ID DESC) AS n"
            " FROM sendqueue WHERE Mobile IS NOT NULL) AS d WHERE q.ID = d.ID AND d.n > 1");
    // Of each number the row with the highest ID stays. The groups come from
    // the index on Mobile, the kept IDs go to a temporary index, so the run
    // is O(n log n). Grouping follows the column's comparison (without
    // case); NULL numbers are left out and so always stay.
    return QStringLiteral(
        "DELETE FROM sendqueue WHERE Mobile IS NOT NULL AND ID NOT IN"
        " (SELECT max(ID) FROM sendqueue WHERE Mobile IS NOT NULL GROUP BY Mobile)");
}

QString SendQueue::removePhsStatement()
{
    // PHS numbers are written with their area code, so they start with 0.
    return QStringLiteral("DELETE FROM sendqueue WHERE substr(Mobile,1,1) = '0'");
}

qint64 SendQueue::removeDuplicatesOnServer()
{
    m_conn.exec(removeDuplicatesStatement(m_conn.isPostgres()));
    return m_conn.changes();
}

qint64 SendQueue::removeCarrier(int type)
{
    m_conn.exec(removeCarrierStatement(type, m_conn.isPostgres()));
    return m_conn.changes();
}

qint64 SendQueue::removePhs()
{
    m_conn.exec(removePhsStatement());
    return m_conn.changes();
}

qint64 SendQueue::removeWhere(const QString &condition, const QVariantList &values)
{
    // One statement: prepared, not run as a script. An empty condition leaves
    // the statement incomplete; the engine refuses it and nothing goes.
    Statement s = m_conn.prepare(QStringLiteral("DELETE FROM sendqueue WHERE ") + condition);
    for (int i = 0; i < values.size(); ++i)
        s.bindVariant(i + 1, values[i]);
    return s.run();
}

} // namespace qunfa
