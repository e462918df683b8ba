#include "http_once.h"

#include "env_proxy.h"
#include "gateway_protocol.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <optional>

namespace qunfa::gateway {

namespace {

constexpr qint64 kMaxHead = 16 * 1024;

// The answer as far as it came: complete once its body is whole.
struct Answer {
    QByteArray bytes;
    bool headParsed = false;
    bool malformed = false;
    int status = 0;
    qint64 bodyStart = 0;
    std::optional<qint64> length;
    bool chunked = false;
    QByteArray body;
    bool complete = false;

    void parseHead()
    {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        if (end < 0) {
            malformed = bytes.size() > kMaxHead;
            return;
        }
        const QList<QByteArray> lines = bytes.left(end).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        bool ok = false;
        status = first.value(1).toInt(&ok);
        if (!first.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 599) {
            malformed = true;
            return;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length") {
                const qint64 n = value.toLongLong(&ok);
                if (!ok || n < 0) {
                    malformed = true;
                    return;
                }
                length = n;
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                chunked = true;
            }
        }
        headParsed = true;
        bodyStart = end + 4;
    }

    // Decodes what has come of a chunked body; false when it is no such body.
    bool dechunk()
    {
        QByteArray out;
        qsizetype at = bodyStart;
        for (;;) {
            const qsizetype eol = bytes.indexOf("\r\n", at);
            if (eol < 0)
                break;
            bool ok = false;
            const qint64 size = bytes.mid(at, eol - at).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return false;
            if (size == 0) {
                complete = true;
                break;
            }
            if (bytes.size() < eol + 2 + size + 2)
                break;
            out += bytes.mid(eol + 2, size);
            at = eol + 2 + size + 2;
        }
        body = out;
        return true;
    }

    void update(bool closed)
    {
        if (!headParsed && !malformed)
            parseHead();
        if (!headParsed)
            return;
        if (status < 200 && status != 101) {
            // An interim answer (100 Continue): the real one follows.
            bytes.remove(0, bodyStart);
            headParsed = false;
            length.reset();
            chunked = false;
            update(closed);
            return;
        }
        if (chunked) {
            malformed = !dechunk();
        } else if (length) {
            body = bytes.mid(bodyStart, *length);
            complete = bytes.size() - bodyStart >= *length;
        } else {
            body = bytes.mid(bodyStart);
            complete = closed;
        }
    }
};

} // namespace

HttpExchange httpGetOnce(const QUrl &url, int timeoutMs, qint64 maxBody, const QList<QSslCertificate> &extraCas)
{
    const bool tls = url.scheme() == u"https";
    const QString host = url.host();
    const int port = url.port(tls ? 443 : 80);
    const QNetworkProxy proxy = environmentProxy(url);
    // Plain HTTP through an HTTP proxy goes to the proxy in absolute form;
    // everything else through a tunnel (CONNECT or SOCKS) the socket makes.
    const bool absoluteForm = !tls && proxy.type() == QNetworkProxy::HttpProxy;

    QByteArray hostHeader = url.host(QUrl::FullyEncoded).toUtf8();
    if (hostHeader.contains(':'))
        hostHeader = '[' + hostHeader + ']';
    if (url.port() > 0)
        hostHeader += ':' + QByteArray::number(url.port());
    const QByteArray target = absoluteForm ? url.toEncoded() : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    QByteArray request = "GET " + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\nHost: " + hostHeader
        + "\r\nUser-Agent: qunfa\r\nAccept: */*\r\nConnection: close\r\n";
    if (absoluteForm && !proxy.user().isEmpty())
        request += "Proxy-Authorization: Basic "
            + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64() + "\r\n";
    request += "\r\n";

    QSslSocket socket;
    if (absoluteForm) {
        socket.setProxy(QNetworkProxy::NoProxy);
    } else {
        socket.setProxy(proxy);
    }
    bool written = false, timedOut = false, closed = false;
    std::optional<QAbstractSocket::SocketError> error;
    Answer answer;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    const auto send = [&] {
        written = true;
        socket.write(request);
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError) {
            closed = true;
            answer.update(true);
        } else if (!error) {
            error = e;
        }
        loop.quit();
    });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, [&] {
        closed = true;
        answer.update(true);
        loop.quit();
    });
    QObject::connect(&socket, &QIODevice::readyRead, &loop, [&] {
        answer.bytes += socket.readAll();
        answer.update(false);
        if (answer.complete || answer.malformed || answer.bytes.size() > maxBody + kMaxHead)
            loop.quit();
    });
    if (tls) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!extraCas.isEmpty())
            config.addCaCertificates(extraCas);
        socket.setSslConfiguration(config);
        QObject::connect(&socket, &QSslSocket::encrypted, &loop, send);
        socket.connectToHostEncrypted(host, quint16(port));
    } else {
        QObject::connect(&socket, &QAbstractSocket::connected, &loop, send);
        if (absoluteForm)
            socket.connectToHost(proxy.hostName(), proxy.port());
        else
            socket.connectToHost(host, quint16(port));
    }
    timer.start(timeoutMs);
    while (!timedOut && !closed && !error && !answer.complete && !answer.malformed
           && answer.bytes.size() <= maxBody + kMaxHead)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    socket.abort();

    if (answer.complete) {
        if (answer.body.size() > maxBody)
            return {MalformedAnswer};
        return {Ok, answer.status, answer.body};
    }
    if (!written) {
        if (error == QAbstractSocket::ConnectionRefusedError)
            return {ConnectionRefused};
        if (error == QAbstractSocket::HostNotFoundError)
            return {HostNotFound};
        if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
            || error == QAbstractSocket::SslInvalidUserDataError)
            return {TlsFailure};
        if (error && *error >= QAbstractSocket::ProxyAuthenticationRequiredError
            && *error <= QAbstractSocket::ProxyProtocolError)
            return {ProxyFailure};
        // Nothing went out: no connection in time, or none at all.
        return {NotConnected};
    }
    if (answer.malformed || answer.bytes.size() > maxBody + kMaxHead)
        return {MalformedAnswer};
    if (timedOut)
        return {Timeout};
    if (closed)
        return {ConnectionLost};
    return {NetworkError};
}

} // namespace qunfa::gateway
