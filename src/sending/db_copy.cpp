/*
 * Copies a fixed set of tables row by row from one database into another. copyDatabase makes its
 * checks, then walks kTables in order and hands each entry to copyTable, which writes through a
 * prepared INSERT or, for a PostgreSQL target, through COPY. The rows counted on the way fill the
 * CopyCounts that copiedText reports.
 */
#include "sending/db_copy.h"

#include "sending/send_journal.h"
#include "storage/sqlite.h"

#include <QVariant>
#include <vector>

namespace qunfa {

namespace {

// count must equal the number of names in columns, since it sets both the placeholders and the
// values read per row. counted points to the CopyCounts member that takes the row total.
struct Table {
    const char *name;
    const char *columns;
    int count;
    qint64 CopyCounts::*counted;
};

// In this order: the names of the kept columns before the rows that hold them.
const Table kTables[] = {
    {"queue_fields", "Position, Name", 2, &CopyCounts::columns},
    {"sendqueue", "ID, Mobile, Fields", 3, &CopyCounts::numbers},
    {"send_runs",
     "run, started, ended, message, planned, delivered, refused, opted_out, parts, messages, cost, outcome, gateways",
     13, &CopyCounts::runs},
    {"send_refused", "at, number, part, code, reason, run", 6, &CopyCounts::refused},
    {"optout", "number, added", 2, &CopyCounts::optOuts},
    {"saved_templates", "name, body, saved", 3, &CopyCounts::templates},
};

qint64 rowsOf(Connection &conn, const char *table)
{
    // The names are this file's own.
    Statement s = conn.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
    return s.next() ? s.integer(0) : 0;
}

// A value as text for COPY. Doubles get 17 significant digits, enough to read the same double
// back: 0.1 goes out as 0.10000000000000001.
QByteArray copyText(const QVariant &v)
{
    if (v.typeId() == QMetaType::Double)
        return QByteArray::number(v.toDouble(), 'g', 17);
    return v.toString().toUtf8();
}

qint64 copyTable(Connection &from, Connection &to, const Table &t)
{
    const QString columns = QLatin1String(t.columns);
    Statement read = from.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(columns, QLatin1String(t.name)));
    QString marks;
    for (int i = 0; i < t.count; ++i)
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    std::optional<Statement> write;
    if (!to.isPostgres())
        write.emplace(to.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QLatin1String(t.name), columns, marks)));
    const QByteArray into = QByteArray(t.name) + " (" + t.columns + ')';
    std::vector<QByteArray> texts(size_t(t.count));
    std::vector<std::optional<QByteArrayView>> values(size_t(t.count));
    qint64 rows = 0;
    while (read.next()) {
        if (write) {
            for (int i = 0; i < t.count; ++i)
                write->bindVariant(i + 1, read.value(i));
            write->run();
        } else {
            // Into PostgreSQL through COPY.
            for (int i = 0; i < t.count; ++i) {
                // Emptied first: for a NULL the loop moves on without setting it, and the value of
                // the row before would be written again.
                values[size_t(i)].reset();
                if (read.isNull(i))
                    continue;
                texts[size_t(i)] = copyText(read.value(i));
                values[size_t(i)] = QByteArrayView(texts[size_t(i)]);
            }
            to.copyRow(into.constData(), values);
        }
        ++rows;
    }
    return rows;
}

} // namespace

// The target is checked table by table before the first row is written. Copied rows bring their
// own IDs, which does not move a PostgreSQL sequence, so it is set afterwards: with 250 as the
// highest ID the next new row gets 251, and with an empty list 1.
CopyCounts copyDatabase(Connection &from, Connection &to)
{
    if (SendJournal(from).openNumbers() > 0)
        throw DbError(Text::say("%1 中还有待定的发送，请先在那里处理（pending），再复制").arg(from.path()));
    CopyCounts counts;
    Transaction t(to);
    for (const Table &table : kTables)
        if (rowsOf(to, table.name) > 0)
            throw DbError(Text::say("%1 中已有数据（%2），只能复制到空的数据库").arg(to.path(), QLatin1String(table.name)));
    for (const Table &table : kTables)
        counts.*table.counted = copyTable(from, to, table);
    // New rows get IDs beyond the copied ones.
    if (to.isPostgres())
        to.exec(QStringLiteral(
            "SELECT setval(pg_get_serial_sequence('sendqueue', 'id'), coalesce(max(ID), 0) + 1, false) FROM sendqueue"));
    t.commit();
    return counts;
}

Text copiedText(const CopyCounts &c)
{
    return Text::say("已复制：号码%1个（附加列%2个），发送记录%3条，被拒号码%4个，退订号码%5个，模板%6个")
        .arg(c.numbers)
        .arg(c.columns)
        .arg(c.runs)
        .arg(c.refused)
        .arg(c.optOuts)
        .arg(c.templates);
}

} // namespace qunfa
