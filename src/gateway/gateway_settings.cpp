#include "gateway/gateway_settings.h"

#include "gateway/account_ops.h"
#include "gateway/http_gateway.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"

#include <QHostAddress>
#include <QLocale>
#include <cmath>

namespace qunfa {

GatewayKind readGatewayKind(const AppPaths &paths)
{
    const QString kind = Settings(paths).gatewayKind();
    return kind.compare(kKindKannel, Qt::CaseInsensitive) == 0 ? GatewayKind::Kannel : GatewayKind::Qunfa;
}

void writeGatewayKind(const AppPaths &paths, GatewayKind kind)
{
    Settings(paths).setGatewayKind(kind == GatewayKind::Kannel ? kKindKannel : kKindQunfa);
}

QString normalisedPrice(const QString &text)
{
    bool ok = false;
    const double price = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(price) || price < 0)
        return {};
    return QLocale::c().toString(price, 'g', 15);
}

KannelSettings readKannelSettings(const AppPaths &paths)
{
    const KannelValues stored = Settings(paths).kannel();
    KannelSettings s;
    s.user = stored.user;
    s.password = stored.password;
    s.sender = stored.sender;
    s.smsc = stored.smsc;
    s.price = normalisedPrice(stored.price);
    if (s.price.isEmpty())
        s.price = kDefaultKannelPrice;
    s.splitParts = stored.splitParts;
    return s;
}

void writeKannelSettings(const AppPaths &paths, const KannelSettings &settings)
{
    const QString price = normalisedPrice(settings.price);
    Settings(paths).setKannel({settings.user.trimmed(), settings.password, settings.sender.trimmed(),
                               settings.smsc.trimmed(), price.isEmpty() ? kDefaultKannelPrice : price,
                               settings.splitParts});
}

QString kannelReportUrlBase(const AppPaths &paths)
{
    const ReportReceiverValues r = Settings(paths).reportReceiver();
    const QHostAddress listening(r.address);
    if (r.port <= 0 || listening.isNull())
        return {};
    // A receiver that listens on every address is reached on this host.
    QString host = r.host;
    if (host.isEmpty())
        host = listening == QHostAddress::AnyIPv4 || listening == QHostAddress::AnyIPv6 || listening == QHostAddress::Any
            ? QStringLiteral("127.0.0.1")
            : listening.toString();
    QByteArray secret;
    try {
        secret = Settings(paths).kannelReportSecret();
    } catch (const IniError &) {
        return {};
    }
    return KannelGateway::reportUrlBase(host, r.port, secret);
}

std::unique_ptr<Gateway> makeGateway(const AppPaths &paths)
{
    std::unique_ptr<Gateway> gateway;
    if (readGatewayKind(paths) == GatewayKind::Kannel) {
        auto kannel = std::make_unique<KannelGateway>();
        kannel->configure(readKannelSettings(paths));
        kannel->setReportUrl(kannelReportUrlBase(paths));
        gateway = std::move(kannel);
    } else {
        gateway = std::make_unique<HttpGateway>();
    }
    const Settings settings(paths);
    gateway->setAddress(settings.serverAddress(), settings.serverPort(kDefaultServerPort));
    return gateway;
}

} // namespace qunfa
