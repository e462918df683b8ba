#include "http_server.h"

#include "gateway_protocol.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace qunfa::gw {

namespace {

constexpr qsizetype kMaxHead = 16 * 1024;
constexpr int kIdleMs = 120000;
constexpr int kDrainMs = 2000;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 500: return "Internal Server Error";
    }
    return "Status";
}

class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, const HttpServer::Handler &handler, QObject *parent)
        : QObject(parent), m_socket(socket), m_handler(handler)
    {
        socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(kIdleMs);
        connect(&m_idle, &QTimer::timeout, this, [this] { m_socket->abort(); });
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_idle.start();
        read();
    }

private:
    void read()
    {
        const QByteArray data = m_socket->readAll();
        if (m_closing)
            return; // draining after a refusal
        m_buffer += data;
        m_idle.start();
        // A client that keeps sending while its answer is pending gets cut off.
        if (m_buffer.size() > kMaxHead + gateway::kMaxRequestBody + 4) {
            if (m_busy)
                m_socket->abort();
        }
        serve();
    }

    void serve()
    {
        while (!m_busy && !m_closing && m_socket->state() == QAbstractSocket::ConnectedState) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0 || end > kMaxHead) {
                if (end > kMaxHead || m_buffer.size() > kMaxHead)
                    refuse(413, gateway::RequestTooLarge);
                return;
            }
            HttpRequest req;
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            if (first.size() != 3 || !first[2].startsWith("HTTP/1.") || !first[1].startsWith('/')) {
                refuse(400, gateway::MalformedRequest);
                return;
            }
            req.method = first[0];
            req.path = first[1];
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) {
                    refuse(400, gateway::MalformedRequest);
                    return;
                }
                req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            // Only Content-Length bodies: a chunked one is refused, not misread.
            if (req.headers.contains("transfer-encoding")) {
                refuse(400, gateway::MalformedRequest);
                return;
            }
            qint64 length = 0;
            if (req.headers.contains("content-length")) {
                const QByteArray text = req.headers.value("content-length");
                bool ok = !text.isEmpty() && text.size() <= 18;
                for (char c : text)
                    ok = ok && c >= '0' && c <= '9';
                if (!ok) {
                    refuse(400, gateway::MalformedRequest);
                    return;
                }
                length = text.toLongLong();
            }
            if (length > gateway::kMaxRequestBody) {
                refuse(413, gateway::RequestTooLarge);
                return;
            }
            if (m_buffer.size() < end + 4 + length)
                return;
            req.body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);
            req.peer = m_socket->peerAddress();
            const QByteArray connection = req.header("connection").toLower();
            const bool keepAlive = first[2] == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
            dispatch(req, keepAlive);
        }
    }

    void dispatch(const HttpRequest &req, bool keepAlive)
    {
        m_busy = true;
        const HttpResponse resp = m_handler(req);
        if (resp.delayMs > 0) {
            QTimer::singleShot(resp.delayMs, this, [this, resp, keepAlive] { answer(resp, keepAlive); });
        } else {
            answer(resp, keepAlive);
        }
    }

    void answer(const HttpResponse &resp, bool keepAlive)
    {
        if (resp.drop) {
            m_socket->abort();
            return;
        }
        write(resp.status, resp.body, keepAlive);
        m_busy = false;
        if (!keepAlive) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        // Further requests that arrived meanwhile; queued so that a burst of
        // pipelined requests does not recurse.
        QMetaObject::invokeMethod(this, &Connection::serve, Qt::QueuedConnection);
    }

    // Answers at once and reads on for a moment without looking: closing
    // while the client still sends would reset the connection and lose the
    // answer on its way.
    void refuse(int status, int code)
    {
        m_closing = true;
        m_buffer.clear();
        write(status, QByteArrayLiteral("{\"code\":") + QByteArray::number(code) + '}', false);
        m_idle.disconnect();
        connect(&m_idle, &QTimer::timeout, this, [this] { m_socket->disconnectFromHost(); });
        m_idle.start(kDrainMs);
    }

    void write(int status, const QByteArray &body, bool keepAlive)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status)
            + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + (keepAlive ? "\r\nConnection: keep-alive" : "\r\nConnection: close")
            + "\r\n\r\n" + body;
        m_socket->write(out);
    }

    QTcpSocket *m_socket;
    const HttpServer::Handler &m_handler;
    QByteArray m_buffer;
    QTimer m_idle;
    bool m_busy = false;
    bool m_closing = false;
};

} // namespace

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(std::make_unique<QTcpServer>())
{
}

HttpServer::~HttpServer() = default;

void HttpServer::setTls(const QSslConfiguration &tls)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    m_server = std::move(server);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
    return m_server->listen(address, port);
}

void HttpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new Connection(socket, m_handler, this);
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
