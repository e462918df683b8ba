#pragma once
// The account operations without their dialogs: server settings, balance
// query, recharge and the stored gateway account. The dialogs of the
// settings menu and the command-line front end both run these.
#include "core/app_paths.h"
#include "gateway/gateway.h"
#include "gateway/gateway_settings.h"
#include "storage/settings.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace qunfa {

class MessageSeam;

// The server port when none is stored or the text is no number.
inline constexpr int kDefaultServerPort = 80;

// A port text as a port: a decimal number truncated toward zero, 80 when it
// is none.
int portFromText(const QString &text);

// What the server settings dialog and `qunfa-cli server` change.
struct ServerSettingsChange {
    QString address;
    int port = kDefaultServerPort;
    std::optional<GatewayKind> kind;        // unset: the stored kind stays
    std::optional<KannelSettings> kannel;   // unset: the stored Kannel fields stay
    std::optional<SmppSettings> smpp;       // unset: the stored SMPP fields stay
};

// Stores the change (kind, Kannel and SMPP fields, then address and port) and checks
// the address with checker, by default a gateway of the kind now stored. The
// settings are stored even when the check fails; the gateway's code is
// returned (0 = usable) and reason says why it will not work.
int saveServerSettings(const AppPaths &paths, const ServerSettingsChange &change, QString *reason = nullptr,
                       Gateway *checker = nullptr);

// Asks the gateway for the balance. A balance it gives is stored as
// SMS/Balance; an error code leaves the stored balance alone. Returns what
// the gateway returned.
BalanceResult fetchBalance(const AppPaths &paths, Gateway &gateway, const QString &account, const QString &password);

// Money in general notation: up to 15 significant digits, no trailing zeros.
QString formatAmount(double value);

// The balance query: reports the balance or the reason of the failure.
// True when the gateway returned a balance. A gateway that keeps no account
// is not asked: the text says so, with the balance estimated here.
bool reportBalance(const AppPaths &paths, Gateway &gateway, MessageSeam &seam, const QString &account,
                   const QString &password);

// The card password as it is sent: without trailing spaces and control characters.
QString trimTrailing(const QString &text);

enum class RechargeOutcome {
    NoCard,         // refused: empty card number, nothing sent
    NoCardPassword, // refused: empty card password, nothing sent
    Failed,         // the gateway refused the card
    Done,           // credited; the balance was queried afterwards
    Unsupported,    // the gateway has no recharge (Kannel); nothing sent
};

// What a gateway without account operations answers.
inline const Text kNoBalanceQueryText = Text::say("该网关不支持余额查询");
inline const Text kNoRechargeText = Text::say("该网关不支持充值");

// The recharge: checks the entries, recharges the account with the card and
// reports the outcome (with the balance after a success).
RechargeOutcome rechargeWithCard(const AppPaths &paths, Gateway &gateway, MessageSeam &seam, const QString &account,
                                 const QString &password, const QString &cardNo, const QString &cardPassword);

// The stored gateway account and purchase address (empty when none).
using StoredAccount = AccountSettings;
StoredAccount readStoredAccount(const AppPaths &paths);

// Stores the account number (trimmed), unless newPassword is empty the
// password, and unless it is absent the purchase address (trimmed); returns
// the account as it is stored now.
StoredAccount saveAccount(const AppPaths &paths, const QString &number, const QString &newPassword,
                          const std::optional<QString> &purchaseAddress = std::nullopt);

// What the recharge dialog's purchase link opens: an http(s) address, else nothing.
QUrl purchasePage(const QString &address);
// The text the link shows when it has no page to open.
Text noPurchasePageText(const QString &address);

} // namespace qunfa
