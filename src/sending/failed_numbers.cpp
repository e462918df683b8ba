/*
 * Takes the rows DeliveryLog::failed gives for a run out of the program as CSV bytes, or back into
 * the SendQueue. Requeueing reads the log, the opt-out list and the queue inside the transaction
 * that also appends, so each number is judged against the state it is added to. The counts kept on
 * the way are what requeueReport puts into a sentence.
 */
#include "sending/failed_numbers.h"

#include "sending/opt_out.h"
#include "sending/send_records.h"
#include "storage/send_queue.h"
#include "storage/sqlite.h"

#include <QDateTime>
#include <QSet>

namespace qunfa {

QString reportTime(qint64 at, const QTimeZone &zone)
{
    return at > 0 ? QDateTime::fromSecsSinceEpoch(at, zone).toString(Qt::ISODate) : QString();
}

QByteArray failedCsv(const std::vector<FailedNumber> &rows, const QTimeZone &zone)
{
    QByteArray out("\xEF\xBB\xBF");
    const QStringList header{QStringLiteral("号码"), QStringLiteral("状态"), QStringLiteral("原因"),
                             QStringLiteral("时间")};
    for (qsizetype i = 0; i < header.size(); ++i)
        out += (i ? "," : "") + csvField(header[i]);
    out += "\r\n";
    for (const FailedNumber &f : rows) {
        out += csvField(f.number) + ',' + csvField(DeliveryLog::stateText(f.state).zh()) + ','
            + csvField(f.reason.zh()) + ',' + csvField(reportTime(f.at, zone)) + "\r\n";
    }
    return out;
}

Requeued requeueFailed(Connection &conn, const QString &run)
{
    Requeued r;
    Transaction t(conn);
    const std::vector<FailedNumber> failed = DeliveryLog(conn).failed(run);
    OptOutList optOut(conn);
    SendQueue queue(conn);
    QSet<QString> seen;
    for (const FailedNumber &f : failed) {
        // A number that yields no opt-out key is compared as written; with the empty key, all such
        // numbers would pass for one.
        QString key = OptOutList::key(f.number);
        if (key.isEmpty())
            key = f.number;
        if (seen.contains(key)) {
            ++r.alreadyListed;
            continue;
        }
        // The key is kept before the other checks, so a second spelling of an opted-out number
        // counts as alreadyListed, not optedOut.
        seen.insert(key);
        if (optOut.contains(f.number)) {
            ++r.optedOut;
            continue;
        }
        if (queue.holds(f.number)) {
            ++r.alreadyListed;
            continue;
        }
        queue.append(f.number);
        ++r.added;
    }
    t.commit();
    return r;
}

Text requeueReport(const Requeued &r)
{
    Text text = Text::say("已将%1个失败号码重新加入发送列表").arg(r.added);
    if (r.optedOut > 0)
        text = text + Text::say("，退订名单中的%1个号码未加入").arg(r.optedOut);
    if (r.alreadyListed > 0)
        text = text + Text::say("，已在列表中的%1个号码未重复加入").arg(r.alreadyListed);
    return text;
}

} // namespace qunfa
