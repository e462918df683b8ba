#pragma once
// Receives Kannel's delivery reports: Kannel fetches the report URL that
// each submission carried (KannelGateway::reportUrl) from this small HTTP
// server (gateway/http_server.h, with its deadlines and limits), and every
// report that carries the home's secret and names a message qunfa sent goes
// into the delivery log. Anything else is refused or logged and ignored:
// no request can change a count it has no right to.
#include "core/text.h"
#include "sending/delivery_log.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <memory>
#include <deque>
#include <vector>

namespace qunfa {

class AppPaths;
class Connection;

namespace http {
class HttpServer;
struct HttpRequest;
struct HttpResponse;
struct ServerLimits;
} // namespace http

// How the requests went since start(), for the log and for tests.
struct ReceiverTally {
    qint64 applied = 0;   // changed a message's state
    qint64 repeated = 0;  // a state it had or a step back from a final one
    qint64 unknown = 0;   // named no message sent (given up after the hold)
    qint64 refused = 0;   // wrong path, method or secret (403, 404, 405)
    qint64 malformed = 0; // the secret right, the fields not (400)
    qint64 busy = 0;      // info.db could not take it (503: Kannel asks again)
};

class ReportReceiver : public QObject {
    Q_OBJECT
public:
    // A report that names no message yet is held this long and tried again:
    // Kannel's first report can come before its answer to the submission,
    // so before the message is in the delivery log.
    static constexpr int kDefaultHoldMs = 120000;
    // Reports held at most; the oldest is given up when more come.
    static constexpr int kMaxHeld = 100000;

    explicit ReportReceiver(QObject *parent = nullptr);
    ~ReportReceiver() override;

    // Listens on address (an IP address) and port (0: any free one) and
    // applies reports through conn, which must stay open until stop().
    // False, with errorText(), when it cannot listen.
    bool start(Connection &conn, const QString &address, quint16 port, const QByteArray &secret);
    // The same with the stored address, port and secret (storage/settings.h). False, with errorText(), also
    // when the receiver is switched off (port 0).
    bool startConfigured(Connection &conn, const AppPaths &paths);
    // Stops listening, applies what it holds once more and gives up the rest.
    void stop();
    bool isListening() const;
    quint16 port() const;
    Text errorText() const { return m_error; }

    void setHoldMs(int ms) { m_holdMs = ms; }
    // The server's limits (connections, deadlines); set before start().
    void setLimits(const http::ServerLimits &limits);
    const ReceiverTally &tally() const { return m_tally; }

signals:
    // Reports changed states; `applied` of them since the last signal. Sent
    // at most a few times a second, so a window can refresh on it.
    void reportsApplied(qint64 applied);

private:
    struct Held {
        DeliveryReport report;
        qint64 until = 0; // ms since the epoch
    };

    http::HttpResponse handle(const http::HttpRequest &req);
    // Counts what became of a report; one that names nothing yet is held.
    void settle(const DeliveryReport &report, int outcome);
    void applyWaiting();
    void retryHeld();
    void hold(const DeliveryReport &report);
    void noteApplied(qint64 n);
    void signalApplied();

    std::unique_ptr<http::HttpServer> m_server;
    std::unique_ptr<http::ServerLimits> m_limits;
    Connection *m_conn = nullptr;
    QByteArray m_secret;
    Text m_error;
    ReceiverTally m_tally;
    std::deque<Held> m_held; // oldest first
    // Reports that came while the connection was in a transaction of its
    // owner (a request served from inside a send): applied right after.
    std::vector<DeliveryReport> m_waiting;
    QTimer m_retry;
    QTimer m_signal;
    qint64 m_unsignalled = 0;
    int m_holdMs = kDefaultHoldMs;
};

} // namespace qunfa
