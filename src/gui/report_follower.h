#pragma once
// Reads the gateway's delivery reports while the window is open: now and
// then while messages still wait for theirs, and at once when asked (after
// a run). Calls block as every gateway call of the window does, so a
// reading takes a few pages at a time, never during a send run, and a
// gateway that cannot be reached is left alone for a while.
#include "core/app_paths.h"
#include "core/text.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace qunfa {

class Connection;
class Gateway;
class ReportReceiver;

class ReportFollower : public QObject {
    Q_OBJECT
public:
    // busy: whether a send run is under way (reading waits for its end).
    ReportFollower(Connection &conn, AppPaths paths, std::function<std::unique_ptr<Gateway>()> gatewayFactory,
                   std::function<bool()> busy, QObject *parent = nullptr);

    static constexpr int kIntervalMs = 20000;
    static constexpr int kPagesPerReading = 20;
    static constexpr int kBackOffMs = 5 * 60 * 1000;

    ~ReportFollower() override;

    // With a Kannel gateway, listens for its reports (the receiver of the
    // stored settings), else stops listening; after the list opened and
    // whenever the server settings change. The reason when it cannot
    // listen, else empty.
    Text listen();

public slots:
    // Reads what is due now: the reason when the gateway could not be read
    // (for the operator who asked), else empty.
    Text readNow();

signals:
    // Reports changed the figures of the send records.
    void reportsApplied();

private:
    void tick();
    Connection &m_conn;
    AppPaths m_paths;
    std::function<std::unique_ptr<Gateway>()> m_factory;
    std::function<bool()> m_busy;
    QTimer m_timer;
    QElapsedTimer m_sinceFailure;
    bool m_reading = false;
    std::unique_ptr<ReportReceiver> m_receiver;
};

} // namespace qunfa
