#pragma once
// The options of a gateway's settings, shared by `server` (the first
// gateway) and `gateway add` (a further one).
#include "cli/args.h"
#include "cli/session.h"
#include "core/rate.h"
#include "gateway/gateway_settings.h"

#include <QMap>
#include <optional>

namespace qunfa::cli {

inline const QString kServerOptionsSynopsis = QStringLiteral(
    "[--kind qunfa|kannel|smpp] [--password-file FILE] [--price YUAN] [--rate N/s|N/min] [--user NAME] "
    "[--sender NUMBER] [--smsc ID] [--parts whole|split] [--system-id ID] [--system-type TYPE] "
    "[--tls|--no-tls] [--source ADDRESS] [--source-ton N] [--source-npi N] [--throughput N] [--window N] "
    "[--carriers mobile,unicom,telecom|none]");

// A --rate value; a usage error when it is none.
MessageRate rateOption(const QString &text);

// Prints a stored gateway's kind and settings (never a password) and its rate.
void describeGateway(Session &s, const AppPaths &paths, const QString &slot);

struct ServerOptions {
    // Reads the options (and extraValued ones of the command, into extra);
    // throws UsageError when they do not fit together.
    explicit ServerOptions(const QStringList &args, const QStringList &extraValued = {});

    QStringList positional;
    QMap<QString, QString> extra;
    std::optional<GatewayKind> kind;
    bool kannelOptions = false;
    bool smppOptions = false;
    bool shared = false; // a password or a price, for Kannel or SMPP
    std::optional<QString> passwordFile, price, user, sender, smsc, parts, systemId, systemType, source;
    std::optional<bool> tls;
    std::optional<MessageRate> rate;
    // The carriers whose numbers the gateway takes first (empty: none).
    std::optional<QList<CarrierKind>> carriers;
    // -1: not given, the stored value stays.
    int ton = -1, npi = -1, throughput = -1, window = -1;

    // The password from --password-file (empty when not given); nothing,
    // with *refused the exit status, when the file cannot be read.
    std::optional<QString> readPassword(Session &s, int *refused) const;
    // Whether the password and price go to SMPP (else Kannel), given the
    // kind stored now.
    bool toSmpp(GatewayKind stored) const;
    void applyTo(SmppSettings &smpp, const QString &password) const;
    void applyTo(KannelSettings &kannel, const QString &password) const;
    // Refuses (the exit status) when another gateway than `name` takes one
    // of the carriers first.
    std::optional<int> refuseTakenCarriers(Session &s, const QString &name) const;
};

} // namespace qunfa::cli
