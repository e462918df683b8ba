/*
 * Fills the table that the name CarrierPrefix resolves to, and uses it to tell a number's carrier.
 * A CarrierLookup first runs prepareCarrierPrefixes on its connection, then keeps one compiled
 * statement for number after number. On PostgreSQL an empty table is filled in place; on SQLite
 * the list goes to a temporary table, which belongs to that one connection.
 */
#include "storage/carrier_prefixes.h"

#include "storage/send_queue.h"

#include <QFile>
#include <utility>
#include <vector>

namespace qunfa {

namespace {

// Looks in the schema's catalogue first, because preparing a SELECT on a missing table is itself
// an error. NOCASE matches the way SQLite compares table names.
bool hasRows(Connection &conn, const QString &schema)
{
    const QString master = schema == QStringLiteral("temp") ? QStringLiteral("sqlite_temp_master")
                                                             : schema + QStringLiteral(".sqlite_master");
    Statement exists = conn.prepare(QStringLiteral("SELECT count(*) FROM %1"
                                                   " WHERE type = 'table' AND name = 'CarrierPrefix' COLLATE NOCASE")
                                        .arg(master));
    if (!exists.next() || exists.integer(0) == 0)
        return false;
    exists.reset();
    Statement rows = conn.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1.CarrierPrefix)").arg(schema));
    return rows.next() && rows.integer(0) != 0;
}

// The prefix list the program was built with: lines "prefix,mob_type", # comments.
std::vector<std::pair<QString, qint64>> builtInPrefixes()
{
    QFile file(QStringLiteral(":/qunfa/carriers.csv"));
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(Text::say("程序中缺少运营商号段表"));
    // A line "139, 0" becomes the pair ("139", 0); blank lines, # lines and lines without a comma
    // are skipped.
    std::vector<std::pair<QString, qint64>> out;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype comma = line.indexOf(',');
        if (line.isEmpty() || line.startsWith('#') || comma < 0)
            continue;
        out.emplace_back(QString::fromLatin1(line.left(comma).trimmed()), line.mid(comma + 1).trimmed().toLongLong());
    }
    return out;
}
} // namespace

Text carrierName(CarrierKind carrier)
{
    switch (carrier) {
    case CarrierKind::Mobile:
        return Text::say("移动");
    case CarrierKind::Unicom:
        return Text::say("联通");
    case CarrierKind::Telecom:
        break;
    }
    return Text::say("电信");
}

QString carrierKey(CarrierKind carrier)
{
    switch (carrier) {
    case CarrierKind::Mobile:
        return QStringLiteral("mobile");
    case CarrierKind::Unicom:
        return QStringLiteral("unicom");
    case CarrierKind::Telecom:
        break;
    }
    return QStringLiteral("telecom");
}

// The key matches in any case, the Chinese name only exactly: " Unicom " gives Unicom, "unicom2"
// gives nothing.
std::optional<CarrierKind> carrierFromText(const QString &text)
{
    const QString t = text.trimmed();
    for (const CarrierKind c : kRoutedCarriers)
        if (t.compare(carrierKey(c), Qt::CaseInsensitive) == 0 || t == carrierName(c).zh())
            return c;
    return std::nullopt;
}

void prepareCarrierPrefixes(Connection &conn)
{
    if (conn.isPostgres()) {
        // The server's table is shared by every station: filled once from
        // the built-in list, where nobody filled it.
        Statement any = conn.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM CarrierPrefix)"));
        if (any.next() && any.integer(0) != 0)
            return;
        any.reset();
        // The savepoint is released only after the last row. A half-filled table would pass the
        // check above and never be completed.
        Savepoint fill(conn, QStringLiteral("prefixes"));
        Statement insert = conn.prepare(
            QStringLiteral("INSERT INTO CarrierPrefix (prefix, mob_type) VALUES (?, ?) ON CONFLICT DO NOTHING"));
        for (const auto &[prefix, type] : builtInPrefixes())
            insert.bind(1, prefix).bind(2, type).run();
        fill.release();
        return;
    }
    // SQLite resolves an unqualified name to the temp table before the main one, so main is
    // checked first and a leftover temp copy is dropped.
    if (hasRows(conn, QStringLiteral("main"))) {
        // A copy made while info.db had no list must not hide the real one.
        if (hasRows(conn, QStringLiteral("temp")))
            conn.exec(QStringLiteral("DROP TABLE temp.CarrierPrefix"));
        return;
    }
    if (hasRows(conn, QStringLiteral("temp")))
        return;
    // Read before the table is created, so a missing list throws without leaving an empty table
    // behind.
    const auto prefixes = builtInPrefixes();
    conn.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS CarrierPrefix"
                             " (prefix TEXT PRIMARY KEY, mob_type INTEGER NOT NULL)"));
    // A prefix listed twice keeps the mob_type of its last line.
    Statement insert = conn.prepare(QStringLiteral("INSERT OR REPLACE INTO temp.CarrierPrefix VALUES (?, ?)"));
    for (const auto &[prefix, type] : prefixes) {
        insert.bind(1, prefix).bind(2, type).run();
        insert.reset();
    }
}
// The comma operator makes the table ready before the statement is compiled against it.
CarrierLookup::CarrierLookup(Connection &conn)
    : m_statement((prepareCarrierPrefixes(conn), conn.prepare(SendQueue::carrierOfStatement(conn.isPostgres()))))
{
}

int CarrierLookup::of(const QString &number)
{
    m_statement.reset();
    m_statement.bind(1, number);
    return m_statement.next() && !m_statement.isNull(0) ? int(m_statement.integer(0)) : -1;
}

} // namespace qunfa
