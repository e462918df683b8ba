#include "sending/report_poll.h"

#include "gateway/gateway.h"
#include "gateway/gateway_route.h"
#include "sending/opt_out.h"
#include "storage/settings.h"
#include "storage/sqlite.h"

#include <QDateTime>
#include <algorithm>

namespace qunfa {

QString reportSource(const AppPaths &paths)
{
    const Settings settings(paths);
    return QStringLiteral("%1 %2:%3 %4")
        .arg(settings.gatewayKind().isEmpty() ? QStringLiteral("qunfa") : settings.gatewayKind(),
             settings.serverAddress())
        .arg(settings.serverPort(0))
        .arg(settings.account().number);
}

qint64 storedReportWindowSecs(const AppPaths &paths)
{
    return qint64(Settings(paths).reportReceiver().windowHours) * 3600;
}

namespace {

// One gateway's reports; expire: what waits past the window may be given up
// once they are all read.
ReportPoll pollOne(Connection &conn, Gateway &gateway, const Credentials &credentials, const QString &source,
                   int maxPages, qint64 fallbackWindowSecs, const QStringList &optOutWords, bool expire)
{
    ReportPoll out;
    if (!gateway.hasReportQuery()) {
        out.supported = false;
        out.windowSecs = fallbackWindowSecs;
        if (expire && fallbackWindowSecs >= 0) {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            out.expired = DeliveryLog(conn).expireWaiting(now - fallbackWindowSecs, now);
        }
        return out;
    }
    DeliveryLog log(conn);
    QString cursor = log.cursor(source);
    for (int page = 0; maxPages < 0 || page < maxPages; ++page) {
        const ReportsResult r = gateway.reports(credentials, cursor, gateway::kMaxReportsPage);
        if (r.code != 0) {
            out.code = r.code;
            out.error = gateway.describe(r.code);
            return out;
        }
        // A gateway that does not say its window (an SMS centre) has the stored one.
        out.windowSecs = r.windowSecs >= 0 ? r.windowSecs : fallbackWindowSecs;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Applied and cursor moved together: a page is never read twice
        // into the counts, nor skipped after a failure.
        {
            Transaction t(conn);
            const ApplyResult a = log.apply(r.reports, now);
            out.reports.applied += a.applied;
            out.reports.repeated += a.repeated;
            out.reports.unknown += a.unknown;
            if (!r.next.isEmpty() && r.next != cursor)
                log.setCursor(source, r.next);
            t.commit();
        }
        // The gateway answers a reply only when asked for the next page, so
        // one that a kill cuts off here comes again.
        QStringList senders;
        for (const InboundMessage &m : r.inbound)
            if (OptOutList::isOptOutReply(m.text, optOutWords))
                senders.append(m.from);
        if (!senders.isEmpty())
            out.optedOut += OptOutList(conn).add(senders).changed;
        // A short page is no proof of the end (a server may stop early where
        // messages that never report run long): only a page with nothing.
        const bool lastPage = (r.reports.empty() && r.inbound.empty()) || r.next.isEmpty() || r.next == cursor;
        cursor = r.next.isEmpty() ? cursor : r.next;
        if (lastPage) {
            out.caughtUp = true;
            break;
        }
    }
    // Only once everything due is read may what is still waiting be given up.
    if (expire && out.caughtUp && out.windowSecs >= 0) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        out.expired = log.expireWaiting(now - out.windowSecs, now);
    }
    return out;
}

} // namespace

ReportPoll pollReports(Connection &conn, Gateway &gateway, const Credentials &credentials, const QString &source,
                       int maxPages, qint64 fallbackWindowSecs, const QStringList &optOutWords)
{
    auto *route = dynamic_cast<GatewayRoute *>(&gateway);
    if (!route || route->size() < 2)
        return pollOne(conn, gateway, credentials, source, maxPages, fallbackWindowSecs, optOutWords, true);
    // Each gateway's stream with a cursor of its own; what waits is given up
    // only when every stream is read, since any of them may still report it.
    const QString wasName = route->currentName();
    ReportPoll out;
    out.caughtUp = true;
    out.supported = false;
    for (int i = 0; i < route->size(); ++i) {
        route->select(route->name(i));
        const QString own = i == 0 ? source : source + QStringLiteral(" @") + route->name(i);
        const ReportPoll one = pollOne(conn, *route, credentials, own, maxPages, fallbackWindowSecs, optOutWords, false);
        out.reports.applied += one.reports.applied;
        out.reports.repeated += one.reports.repeated;
        out.reports.unknown += one.reports.unknown;
        out.optedOut += one.optedOut;
        out.supported = out.supported || one.supported;
        out.windowSecs = std::max(out.windowSecs, one.windowSecs);
        if (one.code != 0 && out.code == 0) {
            out.code = one.code;
            out.error = one.error;
        }
        out.caughtUp = out.caughtUp && (one.caughtUp || !one.supported) && one.code == 0;
    }
    route->select(wasName);
    if (out.caughtUp && out.windowSecs >= 0) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        out.expired = DeliveryLog(conn).expireWaiting(now - out.windowSecs, now);
    }
    return out;
}

} // namespace qunfa
