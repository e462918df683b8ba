#pragma once
// A small HTTP/1.1 server: keep-alive, Content-Length bodies, one request at
// a time per connection, every connection served from the one event loop.
// TLS when given a certificate and key; each handshake is a connection like
// the others, under a deadline of its own. Slow or idle clients are cut off
// by deadlines, the number of connections is capped in all and per address,
// and a new connection makes room by closing the one that has waited
// longest for its request, never one whose request is being answered, so
// that a crowd of them cannot keep real requests out.
#include "gateway/http_request.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace qunfa::http {

struct HttpResponse {
    int status = 200;
    QByteArray body; // JSON
    int delayMs = 0; // send the answer this much later
    bool drop = false; // close the connection instead of answering
};

struct ServerLimits {
    int maxConnections = 512;     // at most; kept below the open-file limit as well
    int maxPerAddress = 64;       // held by one address (an IPv6 /64); its own make room for its new ones
    int handshakeTimeoutMs = 10000; // a TLS handshake must be done within this of the connection
    int headTimeoutMs = 10000;    // a request's head must arrive within this of its first byte ...
    int requestTimeoutMs = 60000; // ... and the whole request within this
    int idleTimeoutMs = 60000;    // a connection waiting for its (next) request
    int stopGraceMs = 10000;      // how long a stop waits for requests under way
};

class HttpConnection;
class Listener;

class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    // A request that is no HTTP, or whose head or body is over the limits, is
    // answered by the server itself with the protocol's code, and the
    // connection closes.
    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;
    void setTls(const QSslConfiguration &tls);
    void setLimits(const ServerLimits &limits) { m_limits = limits; }
    const ServerLimits &limits() const { return m_limits; }
    // Receives one line (no line break) for every answered or refused request.
    void setAccessLog(std::function<void(const QByteArray &)> log) { m_log = std::move(log); }
    // How a request's target stands in that log: as it came by default; a
    // target that carries a secret is shown without it.
    void setLoggedTarget(std::function<QByteArray(const QByteArray &)> shown) { m_shownTarget = std::move(shown); }
    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const;
    QHostAddress address() const;
    quint16 port() const;
    // The connection cap in force: the limit, or less when open files are scarce.
    int connectionCap() const;
    int connectionCount() const { return int(m_connections.size()); }

    // Stops listening, closes the connections that wait for a request and
    // answers the requests under way (those still arriving if they complete
    // within the grace time), each with "Connection: close"; then finished().
    void stop();
    bool stopping() const { return m_stopping; }

signals:
    void finished();

private:
    friend class HttpConnection;
    void incoming(qintptr descriptor);
    void acceptFailed();
    // Makes room for a new connection by closing the one that has waited
    // longest without a request under way (of that address when given);
    // false when every one is busy.
    bool evictOne(const QByteArray *address = nullptr);
    void removed(HttpConnection *c);
    void checkFinished();
    void log(const QByteArray &line) const
    {
        if (m_log)
            m_log(line);
    }

    Handler m_handler;
    std::unique_ptr<Listener> m_server;
    std::optional<QSslConfiguration> m_tls;
    ServerLimits m_limits;
    std::function<void(const QByteArray &)> m_log;
    std::function<QByteArray(const QByteArray &)> m_shownTarget;
    QList<HttpConnection *> m_connections;
    bool m_stopping = false;
    bool m_finished = false;
};

} // namespace qunfa::http
