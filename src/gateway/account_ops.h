#pragma once
// The account operations without their dialogs: server settings, balance
// query, recharge and the stored gateway account. The dialogs of the
// settings menu and the command-line front end both run these.
#include "app_paths.h"
#include "settings.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace qunfa {

class MessageSeam;
class MobileSdk;

// The server port when none is stored or the text is no number.
inline constexpr int kDefaultServerPort = 80;

// A port text as a port: a decimal number truncated toward zero, 80 when it
// is none.
int portFromText(const QString &text);

// Stores the server address and port and hands them to the gateway. The
// address is not checked; the gateway's result code is returned.
int saveServerSettings(const AppPaths &paths, MobileSdk &sdk, const QString &address, int port);

// Asks the gateway for the balance (the out value preset to -1.0). A balance
// of 0 or more is stored as SMS/Balance; an error code leaves the stored
// balance alone. Returns what the gateway returned.
double FetchBalance(const AppPaths &paths, MobileSdk &sdk, const QString &account, const QString &password);

// The error code that a negative balance stands for (truncated toward zero).
int balanceErrorCode(double balance);

// Money in general notation: up to 15 significant digits, no trailing zeros.
QString formatAmount(double value);

// The balance query: reports the balance or the reason of the failure.
// True when the gateway returned a balance. A gateway that keeps no account
// is not asked: the text says so, with the balance estimated here.
bool reportBalance(const AppPaths &paths, MobileSdk &sdk, MessageSeam &seam, const QString &account,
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
inline const QString kNoBalanceQueryText = QStringLiteral("该网关不支持余额查询");
inline const QString kNoRechargeText = QStringLiteral("该网关不支持充值");

// The recharge: checks the entries, recharges the account with the card and
// reports the outcome (with the balance after a success).
RechargeOutcome rechargeWithCard(const AppPaths &paths, MobileSdk &sdk, MessageSeam &seam, const QString &account,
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
QString noPurchasePageText(const QString &address);

} // namespace qunfa
