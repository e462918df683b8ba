/*
 * Brings delivery reports into the send records in two ways: a timer polls the gateway while
 * messages wait for reports, and with a Kannel gateway a receiver listens for them. Both announce
 * changes through reportsApplied. Timed and requested readings share readNow, which keeps them
 * from overlapping; a failure starts a back-off that holds up the timer but not a requested
 * reading.
 */
#include "gui/report_follower.h"

#include "core/error.h"
#include "gateway/account_ops.h"
#include "gateway/gateway.h"
#include "sending/delivery_log.h"
#include "gateway/gateway_settings.h"
#include "sending/report_poll.h"
#include "sending/report_receiver.h"
#include "storage/settings.h"

#include <QScopeGuard>

namespace qunfa {

ReportFollower::ReportFollower(Connection &conn, AppPaths paths,
                               std::function<std::unique_ptr<Gateway>()> gatewayFactory, std::function<bool()> busy,
                               QObject *parent)
    : QObject(parent), m_conn(conn), m_paths(std::move(paths)), m_factory(std::move(gatewayFactory)),
      m_busy(std::move(busy))
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ReportFollower::tick);
    m_timer.start();
}

ReportFollower::~ReportFollower() = default;

Text ReportFollower::listen()
{
    if (readGatewayKind(m_paths) != GatewayKind::Kannel || Settings(m_paths).reportReceiver().port == 0) {
        m_receiver.reset();
        return {};
    }
    // Settings changed: listen afresh where they say.
    m_receiver = std::make_unique<ReportReceiver>();
    connect(m_receiver.get(), &ReportReceiver::reportsApplied, this, &ReportFollower::reportsApplied);
    // The assignment above has already destroyed the former receiver, so the two are never
    // listening together.
    if (m_receiver->startConfigured(m_conn, m_paths))
        return {};
    // The text is taken before the reset destroys the receiver.
    const Text why = m_receiver->errorText();
    m_receiver.reset();
    return why;
}

void ReportFollower::tick()
{
    // The clock is invalid until a reading fails. After a failure, ticks every 20 seconds are
    // skipped for 5 minutes, about 15 of them.
    if (m_sinceFailure.isValid() && m_sinceFailure.elapsed() < kBackOffMs)
        return;
    // Nothing waits for a report: nothing to ask.
    try {
        if (!DeliveryLog(m_conn).anyWaiting())
            return;
    } catch (const Error &) {
        return;
    }
    readNow();
}

Text ReportFollower::readNow()
{
    // An empty result can also mean that nothing was read: a call arriving during a reading, for
    // instance from a nested event loop, returns here.
    if (m_reading || !m_factory || (m_busy && m_busy()))
        return {};
    m_reading = true;
    const auto done = qScopeGuard([this] { m_reading = false; });
    try {
        const std::unique_ptr<Gateway> gateway = m_factory();
        if (!gateway)
            return {};
        const StoredAccount account = readStoredAccount(m_paths);
        const ReportPoll poll = pollReports(m_conn, *gateway, {account.number, account.password}, reportSource(m_paths),
                                            kPagesPerReading, storedReportWindowSecs(m_paths));
        // A reading that succeeds ends the back-off, so a requested one also lets the timer resume
        // at its next tick.
        if (poll.code != 0)
            m_sinceFailure.start();
        else
            m_sinceFailure.invalidate();
        if (poll.reports.applied > 0 || poll.expired > 0)
            emit reportsApplied();
        return poll.error;
    } catch (const Error &e) {
        // Never a message box of its own: the next reading tries again.
        qWarning("qunfa: reading delivery reports: %s", e.what());
        m_sinceFailure.start();
        return e.text();
    }
}

} // namespace qunfa
