#pragma once
// Which gateway the program talks to, and the settings of a Kannel and of
// an SMPP gateway, in config.dat. The window and qunfa-cli build their gateway component here.
#include "core/app_paths.h"
#include "gateway/kannel_gateway.h"
#include "gateway/smpp_settings.h"

#include "core/rate.h"
#include "storage/carrier_prefixes.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace qunfa {

class Gateway;

enum class GatewayKind { Qunfa, Kannel, Smpp };

inline const QString kKindQunfa = QStringLiteral("qunfa");
inline const QString kKindKannel = QStringLiteral("kannel");
inline const QString kKindSmpp = QStringLiteral("smpp");
// The price per message of a Kannel gateway when none is set, as the send
// engine uses when a gateway gives none.
inline const QString kDefaultKannelPrice = QStringLiteral("0.1");

// Each reader and writer takes the slot of the gateway (Settings' slot):
// empty for the first gateway.
GatewayKind readGatewayKind(const AppPaths &paths, const QString &slot = {});
void writeGatewayKind(const AppPaths &paths, GatewayKind kind, const QString &slot = {});

KannelSettings readKannelSettings(const AppPaths &paths, const QString &slot = {});
// Stores the settings; an empty password keeps the stored one.
void writeKannelSettings(const AppPaths &paths, const KannelSettings &settings, const QString &slot = {});

// The stored SMPP settings, each number bounded: window 1..kMaxWindow and
// throughput 0..kMaxThroughput (a value past a bound reads as the bound),
// TON 0..6 and NPI 0..18 (one outside reads as the default); a number never
// stored and a price that is none read as SmppSettings' defaults.
SmppSettings readSmppSettings(const AppPaths &paths, const QString &slot = {});
// Stores the settings, bounded as above; an empty password keeps the stored
// one.
void writeSmppSettings(const AppPaths &paths, const SmppSettings &settings, const QString &slot = {});
// Whether a TON or NPI is one that SMPP 3.4 can carry in its range.
bool smppTonInRange(int ton);
bool smppNpiInRange(int npi);

// A price text as stored: a finite number of 0 or more written with a point,
// or empty when the text is none.
QString normalisedPrice(const QString &text);

// The base of the report URL that Kannel gets (KannelGateway::reportUrlBase):
// the report receiver's address and port as stored, with the home's secret
// (made on the first call). Empty when the receiver is off (port 0), when
// its address is no IP address, or when config.dat cannot keep the secret:
// then no reports are asked for.
QString kannelReportUrlBase(const AppPaths &paths);

// One gateway of the ordered list, as stored.
struct GatewayConfig {
    QString name;
    GatewayKind kind = GatewayKind::Qunfa;
    QString address;
    int port = 0;
    KannelSettings kannel;
    SmppSettings smpp;
    MessageRate rate;
    // The carriers whose numbers go to this gateway first.
    QList<CarrierKind> carriers;
};

// A gateway's name: 1 to 32 of [A-Za-z0-9_-].
bool isGatewayName(const QString &name);
// The stored gateways in the order tried; the first is the one that the
// server settings (and the settings dialog) set.
std::vector<GatewayConfig> readGatewayConfigs(const AppPaths &paths);
// Stores the list in its order (passwords included), the first in the
// first gateway's place. The list is never empty.
void writeGatewayConfigs(const AppPaths &paths, const std::vector<GatewayConfig> &gateways);
// The stored rate limit of the gateway in slot (empty: the first); none
// when the text stored is no rate.
MessageRate readGatewayRate(const AppPaths &paths, const QString &slot = {});
void writeGatewayRate(const AppPaths &paths, MessageRate rate, const QString &slot = {});
// The carriers routed to the gateway in slot (unknown names are left out).
QList<CarrierKind> readGatewayCarriers(const AppPaths &paths, const QString &slot = {});
void writeGatewayCarriers(const AppPaths &paths, const QList<CarrierKind> &carriers, const QString &slot = {});
// "移动、电信"; empty for none.
QString carriersText(const QList<CarrierKind> &carriers);
// A list of carriers as qunfa-cli takes it: names or keys separated by
// commas (or 、), "none" or empty for none; nothing when one is no carrier.
std::optional<QList<CarrierKind>> parseCarriers(const QString &text);
// A stored gateway other than the one named `except` that already takes
// one of the carriers first: its name and that carrier.
std::optional<std::pair<QString, CarrierKind>> carrierTakenElsewhere(const AppPaths &paths,
                                                                    const QList<CarrierKind> &carriers,
                                                                    const QString &except);

// The gateway component for one stored gateway (Kannel and SMPP with their
// settings, Kannel with the report URL); its address is handed over.
std::unique_ptr<Gateway> makeGateway(const AppPaths &paths, const GatewayConfig &config);
// The gateway component of the first stored gateway, or, when several are
// stored, a GatewayRoute over all of them in their order.
std::unique_ptr<Gateway> makeGateway(const AppPaths &paths);

} // namespace qunfa
