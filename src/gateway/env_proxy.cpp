/*
 * Chooses a network proxy for a URL from environment variables. environmentProxy first rules out
 * hosts that are reached directly, then picks a variable by the URL's scheme, parses its value and
 * maps it to a Qt proxy type. A setting it cannot use leads to a direct connection, not an error.
 * EnvironmentProxyFactory hands Qt's proxy queries to the same function.
 */
#include "gateway/env_proxy.h"

#include <QHostAddress>

namespace qunfa::gateway {

namespace {

// A variable that is unset, empty or blank is passed over, so the next name in the list gets its
// turn.
QByteArray firstSet(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QByteArray value = qgetenv(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// no_proxy: names and addresses separated by commas (or blanks); a name
// covers its subdomains, a leading "." or "*." changes nothing, "*" covers
// every host. A port after a name is ignored.
bool bypassed(const QString &host, const QByteArray &noProxy)
{
    const QString h = host.toLower();
    // Each run of blanks becomes one comma; "a, b" turns into "a,,b", and the empty entry is
    // skipped below.
    for (QByteArray entry : noProxy.simplified().replace(' ', ',').split(',')) {
        entry = entry.trimmed().toLower();
        if (entry.isEmpty())
            continue;
        if (entry == "*")
            return true;
        // Leaves the dot for the next test to remove: "*.example.com" becomes ".example.com", then
        // "example.com".
        if (entry.startsWith("*."))
            entry = entry.mid(1);
        if (entry.startsWith('.'))
            entry = entry.mid(1);
        QString name = QString::fromLatin1(entry);
        if (name.startsWith(u'[')) {
            const qsizetype end = name.indexOf(u']');
            // Keeps what is between the brackets: "[::1]:8080" has its "]" at 4, so three
            // characters from 1 give "::1".
            name = name.mid(1, end < 0 ? -1 : end - 1);
        } else if (name.count(u':') == 1) {
            // Exactly one colon means a name with a port; a bare IPv6 address has at least two and
            // stays whole.
            name = name.left(name.indexOf(u':'));
        }
        // The added dot keeps "example.com" from covering "myexample.com".
        if (h == name || h.endsWith(u'.' + name))
            return true;
    }
    return false;
}

} // namespace

QNetworkProxy environmentProxy(const QUrl &url)
{
    const QString host = url.host();
    if (host.isEmpty() || isLoopback(host) || bypassed(host, firstSet({"no_proxy", "NO_PROXY"})))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // Only the lower-case http_proxy: a web server's CGI programs see the
    // client's "Proxy:" header as HTTP_PROXY.
    const QByteArray setting = tls ? firstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                                   : firstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
    if (setting.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // A value such as "proxy:3128" needs the prefix, or QUrl would take "proxy" for the scheme.
    const QUrl proxy(QString::fromLocal8Bit(setting.contains("://") ? setting : "http://" + setting));
    const QString scheme = proxy.scheme().toLower();
    QNetworkProxy::ProxyType type;
    if (scheme == u"http" || scheme == u"https")
        type = QNetworkProxy::HttpProxy;
    else if (scheme == u"socks5" || scheme == u"socks5h")
        type = QNetworkProxy::Socks5Proxy;
    else
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (!proxy.isValid() || proxy.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // curl's default port for a proxy.
    return QNetworkProxy(type, proxy.host(), quint16(proxy.port(1080)), proxy.userName(QUrl::FullyDecoded),
                         proxy.password(QUrl::FullyDecoded));
}

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    return {environmentProxy(query.url())};
}

} // namespace qunfa::gateway
