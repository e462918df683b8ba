/*
 * Loads and stores the gateways' settings and builds the gateway objects from them. The first
 * gateway lives in the empty slot and each further one in a slot of its own name, so a change of
 * order moves settings between slots. readGatewayConfigs and writeGatewayConfigs walk the stored
 * name list and use the readers and writers of the single settings for each slot. Prices and SMPP
 * numbers are checked on the way in and on the way out, so a bad stored value turns into a usable
 * one instead of an error. makeGateway turns one stored entry into a gateway, or several into a
 * GatewayRoute.
 */
#include "gateway/gateway_settings.h"

#include "gateway/account_ops.h"
#include "gateway/gateway_route.h"
#include "gateway/http_gateway.h"
#include "gateway/smpp_gateway.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace qunfa {

GatewayKind readGatewayKind(const AppPaths &paths, const QString &slot)
{
    const QString kind = Settings(paths, slot).gatewayKind().trimmed();
    if (kind.compare(kKindKannel, Qt::CaseInsensitive) == 0)
        return GatewayKind::Kannel;
    if (kind.compare(kKindSmpp, Qt::CaseInsensitive) == 0)
        return GatewayKind::Smpp;
    // Missing or unknown text also ends here, so reading a kind cannot fail.
    return GatewayKind::Qunfa;
}

void writeGatewayKind(const AppPaths &paths, GatewayKind kind, const QString &slot)
{
    switch (kind) {
    case GatewayKind::Kannel:
        Settings(paths, slot).setGatewayKind(kKindKannel);
        return;
    case GatewayKind::Smpp:
        Settings(paths, slot).setGatewayKind(kKindSmpp);
        return;
    case GatewayKind::Qunfa:
        break;
    }
    Settings(paths, slot).setGatewayKind(kKindQunfa);
}

QString normalisedPrice(const QString &text)
{
    bool ok = false;
    // The C locale keeps the stored form independent of the user's regional settings.
    const double price = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(price) || price < 0)
        return {};
    // Fifteen significant digits bring a typed decimal back without binary noise: " 0.10 " becomes
    // "0.1", not 0.1000000000000000055.
    return QLocale::c().toString(price, 'g', 15);
}

KannelSettings readKannelSettings(const AppPaths &paths, const QString &slot)
{
    const KannelValues stored = Settings(paths, slot).kannel();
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

void writeKannelSettings(const AppPaths &paths, const KannelSettings &settings, const QString &slot)
{
    const QString price = normalisedPrice(settings.price);
    // The password is stored exactly as given, since blanks at its ends may belong to it; the
    // other texts are trimmed.
    Settings(paths, slot).setKannel({settings.user.trimmed(), settings.password, settings.sender.trimmed(),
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
    // Window and throughput are quantities, so the nearest bound is a sensible reading: a window
    // of 0 becomes 1. TON and NPI are codes, where a neighbouring value would mean something else,
    // so a TON of 7 falls back to the default instead.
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

SmppSettings readSmppSettings(const AppPaths &paths, const QString &slot)
{
    const SmppValues stored = Settings(paths, slot).smpp();
    SmppSettings s;
    s.systemId = stored.systemId;
    s.password = stored.password;
    s.systemType = stored.systemType;
    s.tls = stored.tls;
    s.source = stored.source;
    // At this point s still holds the defaults of SmppSettings, so value_or keeps the default for
    // a number that was never stored. A stored 0 is a value and stays.
    s.sourceTon = stored.sourceTon.value_or(s.sourceTon);
    s.sourceNpi = stored.sourceNpi.value_or(s.sourceNpi);
    s.throughput = stored.throughput.value_or(s.throughput);
    s.window = stored.window.value_or(s.window);
    s.price = stored.price;
    // The stored price is taken over unchecked above; boundedSmpp replaces it when it is no price.
    return boundedSmpp(s);
}

void writeSmppSettings(const AppPaths &paths, const SmppSettings &settings, const QString &slot)
{
    const SmppSettings s = boundedSmpp(settings);
    Settings(paths, slot).setSmpp({s.systemId.trimmed(), s.password, s.systemType.trimmed(), s.tls, s.source.trimmed(),
                             s.sourceTon, s.sourceNpi, s.throughput, s.window, s.price});
}

QString kannelReportUrlBase(const AppPaths &paths)
{
    // Read without a slot: the receiver belongs to the whole program, and every Kannel gateway
    // gets the same base.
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
        // A secret that cannot be kept would not match the reports that come back later, so the
        // gateway is built without a report URL rather than failing.
        return {};
    }
    return KannelGateway::reportUrlBase(host, r.port, secret);
}

bool isGatewayName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return form.match(name).hasMatch();
}

MessageRate readGatewayRate(const AppPaths &paths, const QString &slot)
{
    // Text that does not parse gives a default MessageRate, the same as add in GatewayRoute
    // assumes when no rate is passed.
    return MessageRate::parse(Settings(paths, slot).gatewayRate()).value_or(MessageRate{});
}

void writeGatewayRate(const AppPaths &paths, MessageRate rate, const QString &slot)
{
    Settings(paths, slot).setGatewayRate(rate.text());
}

QList<CarrierKind> readGatewayCarriers(const AppPaths &paths, const QString &slot)
{
    QList<CarrierKind> out;
    // Reading is lenient: empty parts, unknown names and repeats are dropped while the order of
    // the rest stays. parseCarriers, which takes typed text, refuses the whole list for one
    // unknown name.
    for (const QString &key : Settings(paths, slot).gatewayCarriers().split(u',', Qt::SkipEmptyParts))
        if (const std::optional<CarrierKind> c = carrierFromText(key); c && !out.contains(*c))
            out.append(*c);
    return out;
}

void writeGatewayCarriers(const AppPaths &paths, const QList<CarrierKind> &carriers, const QString &slot)
{
    QStringList keys;
    // Keys are stored, not the display names that carriersText shows; carrierFromText reads them
    // back.
    for (const CarrierKind c : carriers)
        keys.append(carrierKey(c));
    Settings(paths, slot).setGatewayCarriers(keys.join(u','));
}

QString carriersText(const QList<CarrierKind> &carriers)
{
    QStringList names;
    for (const CarrierKind c : carriers)
        names.append(carrierName(c).toString());
    return names.join(QStringLiteral("、"));
}

std::optional<QList<CarrierKind>> parseCarriers(const QString &text)
{
    QList<CarrierKind> out;
    const QString t = text.trimmed();
    // An empty list is a valid answer here and differs from nullopt, which reports a wrong name.
    if (t.isEmpty() || t.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return out;
    static const QRegularExpression separator(QStringLiteral("[,，、]"));
    // Empty items are not skipped, so the gap in "a,,b" reaches carrierFromText like any other
    // item.
    for (const QString &item : t.split(separator)) {
        const std::optional<CarrierKind> c = carrierFromText(item);
        if (!c)
            return std::nullopt;
        if (!out.contains(*c))
            out.append(*c);
    }
    return out;
}

std::optional<std::pair<QString, CarrierKind>> carrierTakenElsewhere(const AppPaths &paths,
                                                                    const QList<CarrierKind> &carriers,
                                                                    const QString &except)
{
    // Compares with what is stored now, so it has to run before the new list is written. The first
    // clash in the stored order is returned, and an empty carrier list can never clash.
    for (const GatewayConfig &c : readGatewayConfigs(paths)) {
        if (c.name == except)
            continue;
        for (const CarrierKind k : carriers)
            if (c.carriers.contains(k))
                return std::make_pair(c.name, k);
    }
    return std::nullopt;
}

namespace {

GatewayConfig readSlot(const AppPaths &paths, const QString &name, const QString &slot)
{
    const Settings settings(paths, slot);
    GatewayConfig c;
    c.name = name;
    c.kind = readGatewayKind(paths, slot);
    c.address = settings.serverAddress();
    c.port = settings.serverPort(kDefaultServerPort);
    c.kannel = readKannelSettings(paths, slot);
    c.smpp = readSmppSettings(paths, slot);
    c.rate = readGatewayRate(paths, slot);
    c.carriers = readGatewayCarriers(paths, slot);
    return c;
}

void writeSlot(const AppPaths &paths, const GatewayConfig &c, const QString &slot)
{
    Settings settings(paths, slot);
    // An empty password of the gateway must not keep another's.
    settings.clearGatewayPasswords();
    // The clearing has to come before the Kannel and SMPP writers, because those take an empty
    // password to mean that the stored one stays. Done afterwards, it would wipe the passwords
    // just written.
    writeGatewayKind(paths, c.kind, slot);
    writeKannelSettings(paths, c.kannel, slot);
    writeSmppSettings(paths, c.smpp, slot);
    writeGatewayRate(paths, c.rate, slot);
    writeGatewayCarriers(paths, c.carriers, slot);
    settings.setServer(c.address, c.port);
}

} // namespace

std::vector<GatewayConfig> readGatewayConfigs(const AppPaths &paths)
{
    const QStringList names = Settings(paths).gatewayNames();
    std::vector<GatewayConfig> out;
    // The place in the list decides the slot, not the name: for the names a, b the first is read
    // from the empty slot and the second from slot b.
    for (qsizetype i = 0; i < names.size(); ++i)
        out.push_back(readSlot(paths, names[i], i == 0 ? QString() : names[i]));
    return out;
}

void writeGatewayConfigs(const AppPaths &paths, const std::vector<GatewayConfig> &gateways)
{
    // An empty list changes nothing, which keeps at least one gateway stored.
    if (gateways.empty())
        return;
    // Taken before setGatewayNames replaces the list, as the clean-up at the end needs the old
    // names.
    const QStringList before = Settings(paths).gatewayNames();
    QStringList names;
    // The further gateways first, the first gateway's place last: until then
    // the old first gateway is still whole where it was.
    for (size_t i = 1; i < gateways.size(); ++i) {
        names.append(gateways[i].name);
        writeSlot(paths, gateways[i], gateways[i].name);
    }
    writeSlot(paths, gateways.front(), QString());
    // The names change only after every slot they refer to has been written, so the new list never
    // points at a slot still to be filled.
    Settings settings(paths);
    settings.setFirstGatewayName(gateways.front().name);
    // names leaves out the first gateway, whose settings are in the empty slot. Going from a, b, c
    // to b, c therefore leaves only c in names, and the clean-up clears the passwords in slots a
    // and b, although b is still in use as the first gateway.
    settings.setGatewayNames(QStringList{gateways.front().name} + names);
    // A slot that no gateway uses now keeps no password.
    if (before.size() > 0)
        for (const QString &old : before)
            if (!names.contains(old))
                Settings(paths, old).clearGatewayPasswords();
}

std::unique_ptr<Gateway> makeGateway(const AppPaths &paths, const GatewayConfig &config)
{
    std::unique_ptr<Gateway> gateway;
    switch (config.kind) {
    case GatewayKind::Kannel: {
        auto kannel = std::make_unique<KannelGateway>();
        // The settings of one kind are handed over while the pointer still has the concrete type;
        // after the move only the common Gateway calls are used.
        kannel->configure(config.kannel);
        kannel->setReportUrl(kannelReportUrlBase(paths));
        gateway = std::move(kannel);
        break;
    }
    case GatewayKind::Smpp: {
        auto smpp = std::make_unique<SmppGateway>();
        smpp->configure(config.smpp);
        gateway = std::move(smpp);
        break;
    }
    case GatewayKind::Qunfa:
        gateway = std::make_unique<HttpGateway>();
        break;
    }
    gateway->setAddress(config.address, config.port);
    return gateway;
}

std::unique_ptr<Gateway> makeGateway(const AppPaths &paths)
{
    const std::vector<GatewayConfig> configs = readGatewayConfigs(paths);
    // A single gateway is returned bare, without the route's switching, and its stored rate and
    // carriers are not passed along with it.
    if (configs.size() == 1)
        return makeGateway(paths, configs.front());
    auto route = std::make_unique<GatewayRoute>();
    // The order of adding becomes the order of trying, and a gateway's index in the route equals
    // its place in the stored list.
    for (const GatewayConfig &c : configs)
        route->add(c.name, makeGateway(paths, c), c.rate, c.carriers);
    return route;
}

} // namespace qunfa
