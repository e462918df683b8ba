#include "gateway/http_server.h"

#include "gateway/gateway_protocol.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace qunfa::http {

namespace {

// How long a refused client may go on sending before the connection closes,
// and how long a closing connection may take to take its last answer.
constexpr int kDrainMs = 2000;
// Open files kept free for the state file, its journal and the process's own.
constexpr int kSpareFiles = 32;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    }
    return "Status";
}

// Text from the client as it may stand in a log line: printable ASCII only,
// everything else (and the quote and backslash) as \xHH, cut at `max`.
QByteArray loggable(const QByteArray &text, qsizetype max)
{
    if (text.isEmpty())
        return "-";
    QByteArray out;
    for (char c : text.left(max)) {
        const uchar u = uchar(c);
        if (u > 0x20 && u < 0x7F && c != '"' && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    if (text.size() > max)
        out += "...";
    return out;
}

} // namespace

// Which address a connection counts against: an IPv6 client has a /64 to
// itself, so its addresses count as one.
static QByteArray addressKey(const QHostAddress &peer)
{
    if (peer.protocol() == QAbstractSocket::IPv6Protocol && !peer.isLoopback()) {
        bool v4 = false;
        const quint32 mapped = peer.toIPv4Address(&v4);
        if (v4)
            return QHostAddress(mapped).toString().toLatin1();
        const Q_IPV6ADDR a = peer.toIPv6Address();
        return QByteArray(reinterpret_cast<const char *>(&a), 8);
    }
    return peer.toString().toLatin1();
}

// Accepts connections itself instead of queueing them: nothing waits in a
// queue of the listener (a TLS listener's queue also held the handshakes
// under way, and once full took no connection ever again).
class Listener : public QTcpServer {
public:
    explicit Listener(std::function<void(qintptr)> incoming) : m_incoming(std::move(incoming)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_incoming(descriptor); }

private:
    std::function<void(qintptr)> m_incoming;
};

class HttpConnection : public QObject {
public:
    HttpConnection(QTcpSocket *socket, HttpServer *server, QByteArray address)
        : QObject(server), m_socket(socket), m_server(server), m_address(std::move(address))
    {
        socket->setParent(this);
        m_peer = socket->peerAddress();
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::expire);
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::read);
        connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::gone);
        connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::outgoing);
        m_since.start();
        if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
            connect(tls, &QSslSocket::encrypted, this, [this] { setPhase(Idle, limits().headTimeoutMs); });
            connect(tls, &QSslSocket::encryptedBytesWritten, this, [this] {
                // The server answers a client's hello only when it is one.
                m_spoke = true;
                outgoing();
            });
            connect(tls, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
                if (m_phase == Handshake && e != QAbstractSocket::SocketTimeoutError)
                    drop();
            });
            m_phase = Handshake;
            m_deadline.start(server->limits().handshakeTimeoutMs);
            // What the client sent with its connection is read now, before
            // later connections can push this one out: a hello is answered.
            tls->waitForEncrypted(0);
            return;
        }
        m_deadline.start(server->limits().headTimeoutMs);
        // A request that came with the connection is taken at once.
        if (!socket->waitForReadyRead(0))
            read();
    }

    ~HttpConnection() override
    {
        if (m_server)
            m_server->removed(this);
    }

    void detach() { m_server = nullptr; }
    const QByteArray &address() const { return m_address; }

    // Which connection goes first when room is needed: one that closes
    // anyway, then one waiting for another request after its answers, then
    // one whose first request has not come whole: before the others, those
    // that have not even sent a TLS hello. Never (-1) one whose request is
    // being answered or whose answer is still going out.
    int evictionRank() const
    {
        switch (m_phase) {
        case Closing: return pendingOut() > 0 ? -1 : 0;
        case Idle: return m_served ? 1 : m_spoke ? 3 : 2;
        case Handshake:
        case Head:
        case Body: return m_spoke && !m_served ? 3 : 2;
        case Busy:
        case Writing: return -1;
        }
        return -1;
    }
    // How long it has waited for its request (or to close).
    qint64 waitingMs() const { return m_since.elapsed(); }

    void evict()
    {
        const bool answered = m_phase == Closing || (m_phase == Idle && m_served);
        m_server->removed(this);
        m_server = nullptr;
        // A reset could still take an answer the client has not read from
        // its side of the connection: one that was answered is closed the
        // polite way.
        if (answered)
            close();
        else
            drop();
    }

    void stop()
    {
        // A request under way is still answered; its answer closes.
        if (m_phase == Idle)
            close();
        else if (m_phase == Handshake)
            drop();
    }

private:
    enum Phase { Handshake, Idle, Head, Body, Busy, Writing, Closing };

    const ServerLimits &limits() const { return m_server->limits(); }
    bool stopping() const { return !m_server || m_server->stopping(); }

    qint64 pendingOut() const
    {
        const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
        return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    }

    void gone()
    {
        m_phase = Closing;
        m_deadline.stop();
        deleteLater();
    }

    // Ends the connection at once, whatever it was doing.
    void drop()
    {
        m_phase = Closing;
        m_deadline.stop();
        m_socket->abort();
        deleteLater();
    }

    void read()
    {
        const QByteArray data = m_socket->readAll();
        if (m_phase == Closing || !m_server)
            return; // draining after a refusal or a last answer
        m_reader.append(data);
        if (m_phase == Busy || m_phase == Writing) {
            // A client that keeps sending while its answer is pending gets cut off.
            if (m_reader.buffered() > kMaxRequestHead + gateway::kMaxRequestBody + 4)
                m_socket->abort();
            return;
        }
        serve();
    }

    void setPhase(Phase phase, int deadlineMs)
    {
        m_phase = phase;
        if (deadlineMs >= 0)
            m_deadline.start(qMax(0, deadlineMs));
        else
            m_deadline.stop();
    }

    void serve()
    {
        if (!m_server || (m_phase != Idle && m_phase != Head && m_phase != Body))
            return;
        const ServerLimits &lim = limits();
        switch (m_reader.advance()) {
        case RequestReader::Waiting:
            return;
        case RequestReader::InHead:
            // The deadlines run from the request's first byte, not from the last.
            if (m_phase == Idle) {
                m_requestStart.start();
                setPhase(Head, lim.headTimeoutMs);
            }
            return;
        case RequestReader::InBody:
            if (m_phase == Idle)
                m_requestStart.start();
            if (m_phase != Body) {
                setPhase(Body, lim.requestTimeoutMs - int(m_requestStart.elapsed()));
                if (m_reader.head().expectContinue)
                    m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        case RequestReader::Refused:
            if (m_phase == Idle)
                m_requestStart.start();
            refuse(m_reader.head().httpStatus, m_reader.head().code, m_reader.buffered());
            return;
        case RequestReader::Ready:
            break;
        }
        if (m_phase == Idle)
            m_requestStart.start();
        const bool keepAlive = m_reader.head().keepAlive;
        const qint64 size = m_reader.requestSize();
        HttpRequest req = m_reader.take();
        req.peer = m_peer;
        setPhase(Busy, -1);
        const HttpResponse resp = m_server->m_handler(req);
        Exchange x{req.method, req.path, req.header(gateway::kAccountHeader), size, keepAlive};
        if (resp.delayMs > 0)
            QTimer::singleShot(resp.delayMs, this, [this, resp, x] { answer(resp, x); });
        else
            answer(resp, x);
    }

    // What the log and the answer need of a request once it is taken.
    struct Exchange {
        QByteArray method;
        QByteArray path;
        QByteArray account;
        qint64 bytesIn = 0;
        bool keepAlive = false;
    };

    void answer(const HttpResponse &resp, const Exchange &x)
    {
        if (resp.drop) {
            logLine(x, "dropped", 0, 0);
            drop();
            return;
        }
        const bool keepAlive = x.keepAlive && !stopping();
        const qint64 written = write(resp.status, resp.body, keepAlive, x.method == "HEAD");
        const int code = QJsonDocument::fromJson(resp.body).object().value(QLatin1String("code")).toInt(0);
        logLine(x, QByteArray::number(resp.status), code, written);
        m_served = true;
        if (!keepAlive) {
            close();
            return;
        }
        // Safe from eviction until the client has taken it; one that takes
        // nothing is given up on like a slow request.
        setPhase(Writing, limits().headTimeoutMs);
        outgoing();
    }

    // Part of an answer went out; once all of it has, the connection waits
    // for the next request.
    void outgoing()
    {
        if (m_phase != Writing || pendingOut() > 0)
            return;
        if (stopping()) {
            close();
            return;
        }
        m_since.start();
        setPhase(Idle, limits().idleTimeoutMs);
        // Requests that arrived meanwhile; queued so that a burst of
        // pipelined requests does not recurse.
        QMetaObject::invokeMethod(this, &HttpConnection::serve, Qt::QueuedConnection);
    }

    // Answers at once and reads on for a moment without looking: closing
    // while the client still sends would reset the connection and lose the
    // answer on its way.
    void refuse(int status, int code, qint64 bytesIn)
    {
        const RequestHead &h = m_reader.head();
        Exchange x{h.request.method, h.request.path, {}, bytesIn, false};
        const qint64 written
            = write(status, QByteArrayLiteral("{\"code\":") + QByteArray::number(code) + '}', false, false);
        logLine(x, QByteArray::number(status), code, written);
        m_phase = Closing;
        m_since.start();
        disconnect(&m_deadline, nullptr, this, nullptr);
        connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::close);
        m_deadline.start(kDrainMs);
    }

    // Closes after the last answer has gone out; gives up on a client that
    // does not take it.
    void close()
    {
        m_phase = Closing;
        m_since.start();
        disconnect(&m_deadline, nullptr, this, nullptr);
        connect(&m_deadline, &QTimer::timeout, m_socket, &QTcpSocket::abort);
        m_deadline.start(kDrainMs);
        m_socket->disconnectFromHost();
    }

    void expire()
    {
        switch (m_phase) {
        case Handshake:
            drop();
            return;
        case Idle:
            close();
            return;
        case Head:
        case Body:
            refuse(408, gateway::MalformedRequest, m_reader.buffered());
            return;
        case Writing:
            drop(); // the client takes no answer
            return;
        case Busy:
        case Closing:
            return;
        }
    }

    qint64 write(int status, const QByteArray &body, bool keepAlive, bool headOnly)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status)
            + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + (keepAlive ? "\r\nConnection: keep-alive" : "\r\nConnection: close")
            + "\r\n\r\n";
        // A HEAD answer tells the length of the body it leaves out.
        if (!headOnly)
            out += body;
        m_socket->write(out);
        return out.size();
    }

    // time peer "method path" status code bytes-in bytes-out ms account
    void logLine(const Exchange &x, const QByteArray &status, int code, qint64 bytesOut) const
    {
        if (!m_server)
            return;
        const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + ' '
            + m_peer.toString().toLatin1() + " \"" + loggable(x.method, 32) + ' ' + loggable(m_server->m_shownTarget ? m_server->m_shownTarget(x.path) : x.path, 200) + "\" "
            + status + ' ' + QByteArray::number(code) + ' ' + QByteArray::number(x.bytesIn) + ' '
            + QByteArray::number(bytesOut) + ' ' + QByteArray::number(m_requestStart.isValid() ? m_requestStart.elapsed() : 0)
            + "ms " + loggable(x.account, 64);
        m_server->log(line);
    }

    QTcpSocket *m_socket;
    HttpServer *m_server;
    QByteArray m_address;
    QHostAddress m_peer;
    RequestReader m_reader;
    QTimer m_deadline;
    Phase m_phase = Idle;
    bool m_served = false;        // some request was answered
    bool m_spoke = false;         // it sent a TLS hello the server answered
    QElapsedTimer m_since;        // since it waits for its request: accepted, or its last answer out
    QElapsedTimer m_requestStart; // the first byte of the current request
};

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)),
      m_server(std::make_unique<Listener>([this](qintptr descriptor) { incoming(descriptor); }))
{
}

HttpServer::~HttpServer()
{
    const QList<HttpConnection *> connections = m_connections;
    m_connections.clear();
    for (HttpConnection *c : connections) {
        c->detach();
        delete c;
    }
}

void HttpServer::setTls(const QSslConfiguration &tls)
{
    m_tls = tls;
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    connect(m_server.get(), &QTcpServer::acceptError, this, &HttpServer::acceptFailed);
    return m_server->listen(address, port);
}

int HttpServer::connectionCap() const
{
    int cap = qMax(1, m_limits.maxConnections);
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        cap = int(qMin<rlim_t>(rlim_t(cap), files.rlim_cur > kSpareFiles * 2 ? files.rlim_cur - kSpareFiles
                                                                               : files.rlim_cur / 2));
    return qMax(1, cap);
}

void HttpServer::incoming(qintptr descriptor)
{
    QTcpSocket *socket = m_tls ? new QSslSocket : new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    const auto refuse = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    if (m_stopping) {
        refuse();
        return;
    }
    const QByteArray address = addressKey(socket->peerAddress());
    const qsizetype held = std::count_if(m_connections.cbegin(), m_connections.cend(),
                                         [&](const HttpConnection *c) { return c->address() == address; });
    if (held >= qMax(1, m_limits.maxPerAddress) && !evictOne(&address)) {
        log("- " + socket->peerAddress().toString().toLatin1()
            + " connection refused: every connection of this address is busy");
        refuse();
        return;
    }
    if (m_connections.size() >= connectionCap() && !evictOne()) {
        log("- " + socket->peerAddress().toString().toLatin1() + " connection refused: every connection is busy");
        refuse();
        return;
    }
    if (m_tls) {
        auto *tls = static_cast<QSslSocket *>(socket);
        tls->setSslConfiguration(*m_tls);
        tls->startServerEncryption();
    }
    m_connections.append(new HttpConnection(socket, this, address));
}

// Out of open files (more taken than the cap allows for, or by others):
// make room and try again shortly instead of giving up listening.
void HttpServer::acceptFailed()
{
    evictOne();
    QTimer::singleShot(50, this, [this] {
        if (!m_stopping)
            m_server->resumeAccepting();
    });
}

bool HttpServer::evictOne(const QByteArray *address)
{
    HttpConnection *victim = nullptr;
    int victimRank = 0;
    for (HttpConnection *c : std::as_const(m_connections)) {
        if (address && c->address() != *address)
            continue;
        const int rank = c->evictionRank();
        if (rank < 0)
            continue;
        if (!victim || rank < victimRank || (rank == victimRank && c->waitingMs() > victim->waitingMs())) {
            victim = c;
            victimRank = rank;
        }
    }
    if (!victim)
        return false;
    victim->evict();
    return true;
}

void HttpServer::removed(HttpConnection *c)
{
    m_connections.removeOne(c);
    checkFinished();
}

void HttpServer::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_server->close();
    for (HttpConnection *c : QList<HttpConnection *>(m_connections))
        c->stop();
    QTimer::singleShot(m_limits.stopGraceMs, this, [this] {
        for (HttpConnection *c : QList<HttpConnection *>(m_connections))
            c->evict();
        checkFinished();
    });
    checkFinished();
}

void HttpServer::checkFinished()
{
    if (m_stopping && !m_finished && m_connections.isEmpty()) {
        m_finished = true;
        // After the current event: the last answer may still be on its way out.
        QMetaObject::invokeMethod(this, &HttpServer::finished, Qt::QueuedConnection);
    }
}

QString HttpServer::errorString() const
{
    return m_server->errorString();
}

QHostAddress HttpServer::address() const
{
    return m_server->serverAddress();
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

} // namespace qunfa::http
