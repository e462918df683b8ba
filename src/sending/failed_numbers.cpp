#include "sending/failed_numbers.h"

#include "sending/opt_out.h"
#include "sending/send_records.h"
#include "storage/send_queue.h"
#include "storage/sqlite.h"

#include <QDateTime>
#include <QSet>

namespace qunfa {

QByteArray failedCsv(const std::vector<FailedNumber> &rows, const QTimeZone &zone)
{
    QByteArray out("\xEF\xBB\xBF");
    const QStringList header{QStringLiteral("号码"), QStringLiteral("状态"), QStringLiteral("原因"),
                             QStringLiteral("时间")};
    for (qsizetype i = 0; i < header.size(); ++i)
        out += (i ? "," : "") + csvField(header[i]);
    out += "\r\n";
    for (const FailedNumber &f : rows) {
        // With its offset, so that the time means one moment wherever the
        // file is opened.
        const QString at = f.at > 0 ? QDateTime::fromSecsSinceEpoch(f.at, zone).toString(Qt::ISODate) : QString();
        out += csvField(f.number) + ',' + csvField(DeliveryLog::stateText(f.state).zh()) + ','
            + csvField(f.reason.zh()) + ',' + csvField(at) + "\r\n";
    }
    return out;
}

Requeued requeueFailed(Connection &conn, const QString &run)
{
    Requeued r;
    Transaction t(conn);
    const std::vector<FailedNumber> failed = DeliveryLog(conn).failed(run);
    Statement optOut = conn.prepare(QStringLiteral("SELECT 1 FROM optout WHERE number = ?"));
    Statement listed = conn.prepare(QStringLiteral("SELECT 1 FROM sendqueue WHERE Mobile = ? LIMIT 1"));
    SendQueue queue(conn);
    QSet<QString> seen;
    for (const FailedNumber &f : failed) {
        QString key = OptOutList::key(f.number);
        if (key.isEmpty())
            key = f.number;
        if (seen.contains(key)) {
            ++r.alreadyListed;
            continue;
        }
        seen.insert(key);
        optOut.bind(1, key);
        const bool out = optOut.next();
        optOut.reset();
        if (out) {
            ++r.optedOut;
            continue;
        }
        listed.bind(1, f.number);
        const bool there = listed.next();
        listed.reset();
        if (there) {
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
