#include "http_server.h"

#include "gateway_protocol.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/resource.h>

namespace qunfa::gw {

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

class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, HttpServer *server) : QObject(server), m_socket(socket), m_server(server)
    {
        socket->setParent(this);
        m_peer = socket->peerAddress();
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &Connection::expire);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(socket, &QTcpSocket::disconnected, this, &Connection::gone);
        m_since.start();
        m_deadline.start(server->limits().headTimeoutMs);
        read();
    }

    ~Connection() override
    {
        if (m_server)
            m_server->removed(this);
    }

    void detach() { m_server = nullptr; }

    // Which connection goes first when room is needed: one that closes
    // anyway, then one waiting for a request, then one whose request is
    // still arriving; one with an answer pending never (-1).
    int evictionRank() const
    {
        switch (m_phase) {
        case Closing: return 0;
        case Idle: return 1;
        case Head:
        case Body: return 2;
        case Busy: return -1;
        }
        return -1;
    }
    qint64 waitingMs() const { return m_since.elapsed(); }

    void evict()
    {
        m_server->removed(this);
        m_server = nullptr;
        m_phase = Closing;
        m_socket->abort();
        deleteLater();
    }

    void stop()
    {
        // A request under way is still answered; its answer closes.
        if (m_phase == Idle)
            close();
    }

private:
    enum Phase { Idle, Head, Body, Busy, Closing };

    const ServerLimits &limits() const { return m_server->limits(); }
    bool stopping() const { return !m_server || m_server->stopping(); }

    void gone()
    {
        m_phase = Closing;
        m_deadline.stop();
        deleteLater();
    }

    void read()
    {
        const QByteArray data = m_socket->readAll();
        if (m_phase == Closing || !m_server)
            return; // draining after a refusal or a last answer
        m_reader.append(data);
        if (m_phase == Busy) {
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
        m_since.start();
        if (deadlineMs >= 0)
            m_deadline.start(qMax(0, deadlineMs));
        else
            m_deadline.stop();
    }

    void serve()
    {
        if (!m_server || m_phase == Busy || m_phase == Closing)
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
            m_socket->abort();
            return;
        }
        const bool keepAlive = x.keepAlive && !stopping();
        const qint64 written = write(resp.status, resp.body, keepAlive, x.method == "HEAD");
        const int code = QJsonDocument::fromJson(resp.body).object().value(QLatin1String("code")).toInt(0);
        logLine(x, QByteArray::number(resp.status), code, written);
        if (!keepAlive) {
            close();
            return;
        }
        setPhase(Idle, limits().idleTimeoutMs);
        // Requests that arrived meanwhile; queued so that a burst of
        // pipelined requests does not recurse.
        QMetaObject::invokeMethod(this, &Connection::serve, Qt::QueuedConnection);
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
        connect(&m_deadline, &QTimer::timeout, this, &Connection::close);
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
        case Idle:
            close();
            return;
        case Head:
        case Body:
            refuse(408, gateway::MalformedRequest, m_reader.buffered());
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
            + m_peer.toString().toLatin1() + " \"" + loggable(x.method, 32) + ' ' + loggable(x.path, 200) + "\" "
            + status + ' ' + QByteArray::number(code) + ' ' + QByteArray::number(x.bytesIn) + ' '
            + QByteArray::number(bytesOut) + ' ' + QByteArray::number(m_requestStart.isValid() ? m_requestStart.elapsed() : 0)
            + "ms " + loggable(x.account, 64);
        m_server->log(line);
    }

    QTcpSocket *m_socket;
    HttpServer *m_server;
    QHostAddress m_peer;
    RequestReader m_reader;
    QTimer m_deadline;
    Phase m_phase = Idle;
    QElapsedTimer m_since;        // when the current phase began
    QElapsedTimer m_requestStart; // the first byte of the current request
};

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(std::make_unique<QTcpServer>())
{
}

HttpServer::~HttpServer()
{
    const QList<Connection *> connections = m_connections;
    m_connections.clear();
    for (Connection *c : connections) {
        c->detach();
        delete c;
    }
}

void HttpServer::setTls(const QSslConfiguration &tls)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    // A handshake is held to the deadline of a request's head.
    server->setHandshakeTimeout(m_limits.headTimeoutMs);
    m_server = std::move(server);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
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

void HttpServer::accept()
{
    const int cap = connectionCap();
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_stopping) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_connections.size() >= cap && !evictOne()) {
            log("- " + socket->peerAddress().toString().toLatin1() + " connection refused: every connection is busy");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.append(new Connection(socket, this));
    }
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

bool HttpServer::evictOne()
{
    Connection *victim = nullptr;
    for (Connection *c : std::as_const(m_connections)) {
        const int rank = c->evictionRank();
        if (rank < 0)
            continue;
        if (!victim || rank < victim->evictionRank()
            || (rank == victim->evictionRank() && c->waitingMs() > victim->waitingMs()))
            victim = c;
    }
    if (!victim)
        return false;
    victim->evict();
    return true;
}

void HttpServer::removed(Connection *c)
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
    for (Connection *c : QList<Connection *>(m_connections))
        c->stop();
    QTimer::singleShot(m_limits.stopGraceMs, this, [this] {
        for (Connection *c : QList<Connection *>(m_connections))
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

} // namespace qunfa::gw
