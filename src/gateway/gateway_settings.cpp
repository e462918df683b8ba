#include "gateway/gateway_settings.h"

#include "gateway/account_ops.h"
#include "gateway/http_gateway.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"

#include <QLocale>
#include <cmath>

namespace qunfa {

GatewayKind readGatewayKind(const AppPaths &paths)
{
    const QString kind = TIniFileRM(paths.config()).ReadString(cfg::kServer, cfg::kGatewayKind, QString());
    return kind.compare(kKindKannel, Qt::CaseInsensitive) == 0 ? GatewayKind::Kannel : GatewayKind::Qunfa;
}

void writeGatewayKind(const AppPaths &paths, GatewayKind kind)
{
    TIniFileRM(paths.config())
        .WriteString(cfg::kServer, cfg::kGatewayKind, kind == GatewayKind::Kannel ? kKindKannel : kKindQunfa);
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
    const TIniFileRM ini(paths.config());
    KannelSettings s;
    s.user = ini.ReadString(cfg::kKannel, cfg::kKannelUser, QString());
    s.password = ini.ReadString(cfg::kKannel, cfg::kKannelPassword, QString());
    s.sender = ini.ReadString(cfg::kKannel, cfg::kKannelSender, QString());
    s.smsc = ini.ReadString(cfg::kKannel, cfg::kKannelSmsc, QString());
    s.price = normalisedPrice(ini.ReadString(cfg::kKannel, cfg::kKannelPrice, QString()));
    if (s.price.isEmpty())
        s.price = kDefaultKannelPrice;
    s.splitParts = ini.ReadInteger(cfg::kKannel, cfg::kKannelSplitParts, 0) != 0;
    return s;
}

void writeKannelSettings(const AppPaths &paths, const KannelSettings &settings)
{
    TIniFileRM ini(paths.config());
    ini.WriteString(cfg::kKannel, cfg::kKannelUser, settings.user.trimmed());
    if (!settings.password.isEmpty())
        ini.WriteString(cfg::kKannel, cfg::kKannelPassword, settings.password);
    ini.WriteString(cfg::kKannel, cfg::kKannelSender, settings.sender.trimmed());
    ini.WriteString(cfg::kKannel, cfg::kKannelSmsc, settings.smsc.trimmed());
    const QString price = normalisedPrice(settings.price);
    ini.WriteString(cfg::kKannel, cfg::kKannelPrice, price.isEmpty() ? kDefaultKannelPrice : price);
    ini.WriteInteger(cfg::kKannel, cfg::kKannelSplitParts, settings.splitParts ? 1 : 0);
}

std::unique_ptr<Gateway> makeGateway(const AppPaths &paths)
{
    std::unique_ptr<Gateway> gateway;
    if (readGatewayKind(paths) == GatewayKind::Kannel) {
        auto kannel = std::make_unique<KannelGateway>();
        kannel->configure(readKannelSettings(paths));
        gateway = std::move(kannel);
    } else {
        gateway = std::make_unique<HttpGateway>();
    }
    const TIniFileRM ini(paths.config());
    gateway->setAddress(ini.ReadString(cfg::kServer, cfg::kServerIp, QString()),
                        ini.ReadInteger(cfg::kServer, cfg::kServerPort, kDefaultServerPort));
    return gateway;
}

} // namespace qunfa
