#include "gateway/gateway_settings.h"

#include "gateway/account_ops.h"
#include "gateway/http_gateway.h"
#include "gateway/smpp_gateway.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"

#include <QHostAddress>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace qunfa {

GatewayKind readGatewayKind(const AppPaths &paths)
{
    const QString kind = Settings(paths).gatewayKind().trimmed();
    if (kind.compare(kKindKannel, Qt::CaseInsensitive) == 0)
        return GatewayKind::Kannel;
    if (kind.compare(kKindSmpp, Qt::CaseInsensitive) == 0)
        return GatewayKind::Smpp;
    return GatewayKind::Qunfa;
}

void writeGatewayKind(const AppPaths &paths, GatewayKind kind)
{
    switch (kind) {
    case GatewayKind::Kannel:
        Settings(paths).setGatewayKind(kKindKannel);
        return;
    case GatewayKind::Smpp:
        Settings(paths).setGatewayKind(kKindSmpp);
        return;
    case GatewayKind::Qunfa:
        break;
    }
    Settings(paths).setGatewayKind(kKindQunfa);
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

bool smppTonInRange(int ton)
{
    return ton >= 0 && ton <= 6;
}

bool smppNpiInRange(int npi)
{
    return npi >= 0 && npi <= 18;
}

namespace {

// The settings as they may be stored: every number within its bounds.
SmppSettings boundedSmpp(SmppSettings s)
{
    const SmppSettings defaults;
    s.window = std::clamp(s.window, 1, SmppSettings::kMaxWindow);
    s.throughput = std::clamp(s.throughput, 0, SmppSettings::kMaxThroughput);
    if (!smppTonInRange(s.sourceTon))
        s.sourceTon = defaults.sourceTon;
    if (!smppNpiInRange(s.sourceNpi))
        s.sourceNpi = defaults.sourceNpi;
    s.price = normalisedPrice(s.price);
    if (s.price.isEmpty())
        s.price = defaults.price;
    return s;
}

} // namespace

SmppSettings readSmppSettings(const AppPaths &paths)
{
    const SmppValues stored = Settings(paths).smpp();
    SmppSettings s;
    s.systemId = stored.systemId;
    s.password = stored.password;
    s.systemType = stored.systemType;
    s.tls = stored.tls;
    s.source = stored.source;
    s.sourceTon = stored.sourceTon.value_or(s.sourceTon);
    s.sourceNpi = stored.sourceNpi.value_or(s.sourceNpi);
    s.throughput = stored.throughput.value_or(s.throughput);
    s.window = stored.window.value_or(s.window);
    s.price = stored.price;
    return boundedSmpp(s);
}

void writeSmppSettings(const AppPaths &paths, const SmppSettings &settings)
{
    const SmppSettings s = boundedSmpp(settings);
    Settings(paths).setSmpp({s.systemId.trimmed(), s.password, s.systemType.trimmed(), s.tls, s.source.trimmed(),
                             s.sourceTon, s.sourceNpi, s.throughput, s.window, s.price});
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
    switch (readGatewayKind(paths)) {
    case GatewayKind::Kannel: {
        auto kannel = std::make_unique<KannelGateway>();
        kannel->configure(readKannelSettings(paths));
        kannel->setReportUrl(kannelReportUrlBase(paths));
        gateway = std::move(kannel);
        break;
    }
    case GatewayKind::Smpp: {
        auto smpp = std::make_unique<SmppGateway>();
        smpp->configure(readSmppSettings(paths));
        gateway = std::move(smpp);
        break;
    }
    case GatewayKind::Qunfa:
        gateway = std::make_unique<HttpGateway>();
        break;
    }
    const Settings settings(paths);
    gateway->setAddress(settings.serverAddress(), settings.serverPort(kDefaultServerPort));
    return gateway;
}

} // namespace qunfa
