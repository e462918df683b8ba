#pragma once
// The proxy settings of the environment (http_proxy, https_proxy, all_proxy,
// no_proxy), read as curl and most Unix programs read them. Loopback
// addresses never go through a proxy.
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

namespace qunfa::gateway {

// The proxy the environment names for url, NoProxy when none applies. The
// variables are read at each call.
QNetworkProxy environmentProxy(const QUrl &url);

class EnvironmentProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;
};

} // namespace qunfa::gateway
