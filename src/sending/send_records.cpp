/*
 * Keeps the row of each run in send_runs and turns stored results into what the operator reads. A
 * run's row is inserted by begin, overwritten by update as the figures grow, and found again by
 * its run ID, so begin has to come before update. Rows left at running are closed by
 * closeInterrupted. Reading goes through one column list and readRun, while the refused numbers
 * come from send_refused and leave as CSV through csvField.
 */
#include "sending/send_records.h"

#include "sending/send_journal.h"
#include "storage/recipient_db.h"

namespace qunfa {

std::vector<std::pair<QString, qint64>> RunRecord::gatewayCounts() const
{
    std::vector<std::pair<QString, qint64>> out;
    // A name is never empty and holds no colon or space.
    for (const QString &item : gateways.split(u' ', Qt::SkipEmptyParts)) {
        // "a:120 b:30" gives (a, 120) and (b, 30). Splitting at the last colon takes the count
        // from the end, and an item with no colon or nothing before it is skipped.
        const qsizetype colon = item.lastIndexOf(u':');
        if (colon > 0)
            out.emplace_back(item.left(colon), item.mid(colon + 1).toLongLong());
    }
    return out;
}

// A new outcome value needs a case here, or it is shown as a run that has not ended.
QString RunRecord::outcomeText() const
{
    if (outcome == QLatin1String("done"))
        return QStringLiteral("发送成功");
    if (outcome == QLatin1String("stopped"))
        return QStringLiteral("被终止");
    if (outcome == QLatin1String("ended"))
        return QStringLiteral("结束（有号码未发送）");
    if (outcome == QLatin1String("failed"))
        return QStringLiteral("出错");
    if (outcome == QLatin1String("interrupted"))
        return QStringLiteral("中断");
    // A run that never reached its end: killed, or still going.
    return QStringLiteral("未结束");
}

void SendRecords::begin(const RunRecord &r)
{
    // The gateways column is not set here; the first update writes it, and until then reading
    // turns a NULL into an empty string.
    Statement s = m_conn.prepare(QStringLiteral(
        "INSERT INTO send_runs (run, started, ended, message, planned, delivered, refused, opted_out, parts, messages,"
        " cost, outcome) VALUES (?, ?, NULL, ?, ?, 0, 0, 0, ?, 0, 0, 'running')"));
    s.bind(1, r.run).bind(2, r.started).bind(3, r.message).bind(4, r.planned).bind(5, qint64(r.parts)).run();
}

// Call this before the run's own begin: on a file every running row matches, and on a server a
// session can take again an advisory lock it already holds, so the caller's own row would be
// closed too. The try variant returns false instead of waiting, which skips a row held elsewhere.
// The end time is left as it stands.
void SendRecords::closeInterrupted()
{
    // On a server, a run that another station is sending still holds its
    // ID (SendJournal::holdRun); the lock tried here lasts the statement.
    Statement s = m_conn.prepare(
        m_conn.isPostgres() ? QStringLiteral("UPDATE send_runs SET outcome = 'interrupted' WHERE outcome = 'running'"
                                             " AND pg_try_advisory_xact_lock(")
                + runLockArguments(QStringLiteral("run")) + u')'
                            : QStringLiteral("UPDATE send_runs SET outcome = 'interrupted' WHERE outcome = 'running'"));
    s.run();
}

void SendRecords::update(const RunRecord &r)
{
    // The figures are totals, not increments, so writing the same record twice changes nothing.
    // The start time and message stay as begin stored them, and an ID without a row updates
    // nothing.
    Statement s = m_conn.prepare(QStringLiteral(
        "UPDATE send_runs SET ended = ?, planned = ?, delivered = ?, refused = ?, opted_out = ?, parts = ?,"
        " messages = ?, cost = ?, outcome = ?, gateways = ? WHERE run = ?"));
    if (r.ended.isEmpty())
        s.bindNull(1);
    else
        s.bind(1, r.ended);
    // An empty outcome is stored as running, so that closeInterrupted still finds the row if the
    // run dies after this.
    s.bind(2, r.planned)
        .bind(3, r.delivered)
        .bind(4, r.refused)
        .bind(5, r.optedOut)
        .bind(6, qint64(r.parts))
        .bind(7, r.messages)
        .bind(8, r.cost)
        .bind(9, r.outcome.isEmpty() ? QStringLiteral("running") : r.outcome);
    if (r.gateways.isEmpty())
        s.bindNull(10);
    else
        s.bind(10, r.gateways);
    s.bind(11, r.run).run();
}

namespace {

// readRun reads these by position, so a column added or moved here has to change there too. The
// coalesce calls undo the NULLs that update writes for empty strings.
const QString kRunColumns = QStringLiteral(
    "run, started, coalesce(ended, ''), message, planned, delivered, refused, opted_out, parts, messages, cost, outcome,"
    " coalesce(gateways, '')");

RunRecord readRun(Statement &s)
{
    RunRecord r;
    r.run = s.text(0);
    r.started = s.text(1);
    r.ended = s.text(2);
    r.message = s.text(3);
    r.planned = s.integer(4);
    r.delivered = s.integer(5);
    r.refused = s.integer(6);
    r.optedOut = s.integer(7);
    r.parts = int(s.integer(8));
    r.messages = s.integer(9);
    r.cost = s.real(10);
    r.outcome = s.text(11);
    r.gateways = s.text(12);
    return r;
}

} // namespace

QByteArray csvField(const QString &value)
{
    // The order of the steps matters: the apostrophe goes in first so that it ends up inside the
    // quotes, and inner quotes are doubled before the outer ones are added. So =1,2 becomes
    // "'=1,2" and a"b becomes "a""b".
    QString v = value;
    // A leading = + - @ would make Excel read the cell as a formula.
    if (!v.isEmpty() && QStringLiteral("=+-@").contains(v.front()))
        v.prepend(u'\'');
    if (v.contains(u',') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r')) {
        v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        v = u'"' + v + u'"';
    }
    return v.toUtf8();
}

std::vector<RunRecord> SendRecords::runs()
{
    std::vector<RunRecord> out;
    // Runs of one second in the order they were recorded.
    Statement s = m_conn.prepare(QStringLiteral("SELECT ") + kRunColumns + QStringLiteral(" FROM send_runs ORDER BY started DESC, ")
                                 + (m_conn.isPostgres() ? QStringLiteral("seq DESC") : QStringLiteral("rowid DESC")));
    while (s.next())
        out.push_back(readRun(s));
    return out;
}

std::optional<RunRecord> SendRecords::find(const QString &run)
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT ") + kRunColumns + QStringLiteral(" FROM send_runs WHERE run = ?"));
    s.bind(1, run);
    if (!s.next())
        return std::nullopt;
    return readRun(s);
}

std::vector<RefusedNumber> SendRecords::refused(const QString &run)
{
    std::vector<RefusedNumber> out;
    Statement s = m_conn.prepare(
        QStringLiteral("SELECT at, number, part, code, reason, run FROM send_refused WHERE run = ? ORDER BY id"));
    s.bind(1, run);
    // The braces fill RefusedNumber by position, so the SELECT has to keep the order of its
    // fields.
    while (s.next())
        out.push_back({s.text(0), s.text(1), int(s.integer(2)), int(s.integer(3)), s.text(4), s.text(5)});
    return out;
}

QByteArray refusedCsv(const std::vector<RefusedNumber> &rows)
{
    // Without the mark Excel may read the Chinese text in the system's code page.
    QByteArray out("\xEF\xBB\xBF");
    const QStringList header{QStringLiteral("号码"), QStringLiteral("第几条"), QStringLiteral("代码"),
                             QStringLiteral("原因"), QStringLiteral("时间")};
    for (qsizetype i = 0; i < header.size(); ++i)
        out += (i ? "," : "") + csvField(header[i]);
    out += "\r\n";
    for (const RefusedNumber &r : rows) {
        // The columns follow the header above. Part and code are plain integers and bypass
        // csvField, so a negative code stays a number instead of gaining an apostrophe.
        out += csvField(r.number) + ',' + QByteArray::number(r.part) + ',' + QByteArray::number(r.code) + ','
            + csvField(r.reason) + ',' + csvField(r.at) + "\r\n";
    }
    return out;
}

} // namespace qunfa
