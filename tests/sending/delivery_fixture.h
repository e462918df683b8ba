#pragma once
// A run of the delivery log as a send leaves it: every number's first (and
// only) part accepted with a message ID "m<number>", then the reports a
// test applies by that ID.
#include "sending/delivery_log.h"
#include "sending/send_records.h"
#include "storage/sqlite.h"

#include <QDateTime>
#include <QStringList>
#include <vector>

namespace qunfa::test {

inline QString messageIdOf(const QString &number) { return QStringLiteral("m") + number; }

// The run's record (as 发送记录 lists it) and its accepted numbers.
inline void acceptRun(Connection &conn, const QString &run, const QStringList &numbers, qint64 at)
{
    RunRecord r;
    r.run = run;
    r.started = QDateTime::fromSecsSinceEpoch(at).toString(Qt::ISODate);
    r.ended = r.started;
    r.message = QStringLiteral("通知");
    r.planned = numbers.size();
    r.delivered = numbers.size();
    r.parts = 1;
    r.outcome = QStringLiteral("done");
    SendRecords(conn).begin(r);
    SendRecords(conn).update(r);
    QStringList ids;
    for (const QString &n : numbers)
        ids << messageIdOf(n);
    Transaction t(conn);
    DeliveryLog(conn).accepted(run, 0, 1, numbers, ids, {}, at);
    t.commit();
}

struct Outcome {
    QString number;
    DeliveryState state;
    int error = 0;
    qint64 at = 0;
};

inline ApplyResult report(Connection &conn, const std::vector<Outcome> &outcomes, qint64 now)
{
    std::vector<DeliveryReport> reports;
    for (const Outcome &o : outcomes) {
        DeliveryReport r;
        r.messageId = messageIdOf(o.number);
        r.state = o.state;
        r.error = o.error;
        r.at = o.at;
        reports.push_back(r);
    }
    return DeliveryLog(conn).apply(reports, now);
}

} // namespace qunfa::test
