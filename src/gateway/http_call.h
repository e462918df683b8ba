#pragma once
// One blocking HTTP exchange for the gateway clients: the wait runs a local
// event loop that keeps windows painted but holds back user input, stops
// reading an answer that grows beyond a bound, and turns transport failures
// into the protocol's codes.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkRequest;

namespace qunfa::gateway {

struct HttpExchange {
    int code = 0;      // 0 when an HTTP answer came, else a transport code
    int status = 0;    // the HTTP status
    QByteArray body;   // at most maxBody bytes
};

// verb "GET" or "POST" (with body). With https the peer's certificate is
// checked against the system's authorities and extraCas.
HttpExchange blockingHttp(QNetworkAccessManager &nam, QNetworkRequest request, const QByteArray &verb,
                          const QByteArray &body, int timeoutMs, qint64 maxBody,
                          const QList<QSslCertificate> &extraCas = {});

// The address setting as a base URL: a host name, an IP address (a bare IPv6
// one too) or an http:// / https:// URL; port applies when the address
// names none. Returns 0, NoAddress or InvalidAddress.
int gatewayBaseUrl(const QString &address, int port, QUrl &out);

// A manager for a gateway client: no redirects (they would change what was
// signed or sent), proxies from the environment.
void setUpGatewayNetwork(QNetworkAccessManager &nam);

} // namespace qunfa::gateway
