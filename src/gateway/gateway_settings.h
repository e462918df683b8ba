#pragma once
// Which gateway the program talks to, and the settings of a Kannel and of
// an SMPP gateway, in config.dat. The window and qunfa-cli build their gateway component here.
#include "core/app_paths.h"
#include "gateway/kannel_gateway.h"
#include "gateway/smpp_settings.h"

#include <QString>
#include <memory>

namespace qunfa {

class Gateway;

enum class GatewayKind { Qunfa, Kannel, Smpp };

inline const QString kKindQunfa = QStringLiteral("qunfa");
inline const QString kKindKannel = QStringLiteral("kannel");
inline const QString kKindSmpp = QStringLiteral("smpp");
// The price per message of a Kannel gateway when none is set, as the send
// engine uses when a gateway gives none.
inline const QString kDefaultKannelPrice = QStringLiteral("0.1");

GatewayKind readGatewayKind(const AppPaths &paths);
void writeGatewayKind(const AppPaths &paths, GatewayKind kind);

KannelSettings readKannelSettings(const AppPaths &paths);
// Stores the settings; an empty password keeps the stored one.
void writeKannelSettings(const AppPaths &paths, const KannelSettings &settings);

// The stored SMPP settings, each number bounded: window 1..kMaxWindow and
// throughput 0..kMaxThroughput (a value past a bound reads as the bound),
// TON 0..6 and NPI 0..18 (one outside reads as the default); a number never
// stored and a price that is none read as SmppSettings' defaults.
SmppSettings readSmppSettings(const AppPaths &paths);
// Stores the settings, bounded as above; an empty password keeps the stored
// one.
void writeSmppSettings(const AppPaths &paths, const SmppSettings &settings);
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

// The gateway component of the stored kind, with the stored server address
// (and for Kannel and SMPP their settings, for Kannel the report URL); the address is handed
// over as at start.
std::unique_ptr<Gateway> makeGateway(const AppPaths &paths);

} // namespace qunfa
