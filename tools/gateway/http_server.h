#pragma once
// A small HTTP/1.1 server: keep-alive, Content-Length bodies, one request at
// a time per connection, every connection served from the one event loop.
// TLS when given a certificate and key.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <functional>
#include <memory>

class QTcpServer;

namespace qunfa::gw {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    int status = 200;
    QByteArray body; // JSON
    int delayMs = 0; // send the answer this much later
    bool drop = false; // close the connection instead of answering
};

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
    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const;
    QHostAddress address() const;
    quint16 port() const;

private:
    void accept();
    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
};

} // namespace qunfa::gw
