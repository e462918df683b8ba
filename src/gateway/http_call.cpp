/*
 * Turns an address setting into a base URL, prepares a network manager, and makes one GET or POST
 * look like an ordinary function call. blockingHttp starts the reply, lets a timer and the reply's
 * signals set local flags while a local event loop runs, and reads the outcome from those flags
 * afterwards. The flags take precedence over Qt's own error, because stopping a reply from here
 * looks like a mere cancellation there.
 */
#include "gateway/http_call.h"

#include "gateway/env_proxy.h"
#include "gateway/gateway_protocol.h"

#include <QBuffer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>

namespace qunfa::gateway {

void setUpGatewayNetwork(QNetworkAccessManager &nam)
{
    nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    nam.setProxyFactory(new EnvironmentProxyFactory); // the manager owns it
}

int gatewayBaseUrl(const QString &address, int port, QUrl &out)
{
    // Cleared first, so every failing return leaves the caller with an empty URL;
    // HttpGateway::setAddress passes its stored base directly.
    out.clear();
    const QString text = address.trimmed();
    if (text.isEmpty())
        return NoAddress;
    QUrl url;
    if (text.contains(QStringLiteral("://"))) {
        url = QUrl(text, QUrl::StrictMode);
    } else if (QHostAddress probe; probe.setAddress(text)) {
        url.setScheme(QStringLiteral("http"));
        url.setHost(text); // also a bare IPv6 address, which "http://" + text would misread
    } else {
        url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
    }
    const QString scheme = url.scheme().toLower();
    const bool schemeOk = scheme == u"http" || scheme == u"https";
    if (url.port() < 0) {
        if (port < 1 || port > 65535)
            url = QUrl();
        else
            url.setPort(port);
    }
    if (!url.isValid() || !schemeOk || url.host().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty())
        return InvalidAddress;
    url.setScheme(scheme);
    QString path = url.path();
    // A path of /api// becomes /api and a lone / becomes empty, so these spellings give the same
    // base for HttpGateway::call to append to.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path);
    out = url;
    return Ok;
}

HttpExchange blockingHttp(QNetworkAccessManager &nam, QNetworkRequest req, const QByteArray &verb,
                          const QByteArray &body, int timeoutMs, qint64 maxBody,
                          const QList<QSslCertificate> &extraCas)
{
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (req.url().scheme() == u"https") {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!extraCas.isEmpty())
            tls.addCaCertificates(extraCas);
        req.setSslConfiguration(tls);
    }

    QNetworkReply *reply = verb == "GET" ? nam.get(req) : nam.post(req, body);
    // The lambdas below hold references to this function's locals, but deleteLater lets the reply
    // outlive them. Disconnecting first keeps a late signal from writing to variables that are
    // gone.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });
    bool timedOut = false, tooLarge = false, tlsErrors = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The flag is set before abort(), which itself emits finished and so ends the loop.
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A hostile server may announce or send any amount: stop reading early.
    const auto capBody = [&] {
        // A missing Content-Length reads as 0, leaving the buffered bytes to decide. Nothing is
        // read during the wait, so bytesAvailable() counts the whole body so far.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (!tooLarge && (announced > maxBody || reply->bytesAvailable() > maxBody)) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, capBody);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, capBody);
    // The errors are noted, not ignored, so the handshake still fails; the flag only refines the
    // default case below.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &) { tlsErrors = true; });
    timer.start(timeoutMs);
    // If the reply has already finished, its signal has passed and could not end the loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    if (timedOut)
        return {Timeout};
    if (tooLarge)
        return {MalformedAnswer};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt also reports an error for statuses such as 404 or 500, so the error is consulted only
    // when no status arrived.
    if (!status.isValid()) {
        switch (reply->error()) {
        case QNetworkReply::ConnectionRefusedError: return {ConnectionRefused};
        case QNetworkReply::HostNotFoundError: return {HostNotFound};
        case QNetworkReply::TimeoutError: return {Timeout};
        case QNetworkReply::RemoteHostClosedError: return {ConnectionLost};
        case QNetworkReply::SslHandshakeFailedError: return {TlsFailure};
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::ProtocolUnknownError: return {MalformedAnswer};
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyAuthenticationRequiredError: return {ProxyFailure};
        default: return {tlsErrors ? TlsFailure : NetworkError};
        }
    }
    // One byte beyond the bound is enough to tell a full body from an excessive one: with maxBody
    // 1000, reading 1001 bytes means refusal.
    const QByteArray data = reply->read(maxBody + 1);
    if (data.size() > maxBody)
        return {MalformedAnswer};
    return {Ok, status.toInt(), data};
}

} // namespace qunfa::gateway
