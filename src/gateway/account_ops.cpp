#include "account_ops.h"

#include "local_balance.h"
#include "message_seam.h"
#include "mobile_sdk.h"
#include "recipient_db.h"
#include "settings.h"

#include <QLocale>
#include <climits>
#include <cmath>

namespace qunfa {

int portFromText(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return kDefaultServerPort;
    const double whole = std::trunc(value);
    // A number no port can be is treated like no number at all.
    if (whole < INT_MIN || whole > INT_MAX)
        return kDefaultServerPort;
    return int(whole);
}

int saveServerSettings(const AppPaths &paths, MobileSdk &sdk, const QString &address, int port)
{
    Settings(paths).setServer(address, port);
    int result = 0;
    sdk.SetGatewayAddress(address, port, result);
    return result;
}

double FetchBalance(const AppPaths &paths, MobileSdk &sdk, const QString &account, const QString &password)
{
    double balance = -1.0;
    sdk.QueryBalance(account, password, balance);
    if (balance >= 0) {
        // The gateway's figure includes every charge recorded so far: the
        // local estimate goes on from there.
        try {
            Connection conn(paths.database(), databasePassword(paths));
            localbalance::set(paths, conn, balance);
        } catch (const DbError &) {
            Settings(paths).updateBalance(balance);
        }
    }
    return balance;
}

int balanceErrorCode(double balance)
{
    if (std::isnan(balance))
        return INT_MIN;
    return int(qBound(double(INT_MIN), std::trunc(balance), double(INT_MAX)));
}

QString formatAmount(double value)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

bool reportBalance(const AppPaths &paths, MobileSdk &sdk, MessageSeam &seam, const QString &account,
                   const QString &password)
{
    if (!sdk.hasAccountOperations()) {
        const double local = Settings(paths).balance();
        seam.inform(kNoBalanceQueryText + QStringLiteral("\r\n按设定的单价估算的余额：") + formatAmount(local)
                    + QStringLiteral("元"));
        return false;
    }
    const double balance = FetchBalance(paths, sdk, account, password);
    if (balance >= 0) {
        seam.inform(QStringLiteral("余额：") + formatAmount(balance) + QStringLiteral("元"));
        return true;
    }
    QString reason;
    sdk.DescribeError(balanceErrorCode(balance), reason);
    seam.inform(QStringLiteral("余额查询失败，原因：") + reason);
    return false;
}

QString trimTrailing(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) <= u' ')
        --end;
    return text.left(end);
}

RechargeOutcome rechargeWithCard(const AppPaths &paths, MobileSdk &sdk, MessageSeam &seam, const QString &account,
                                 const QString &password, const QString &cardNo, const QString &cardPassword)
{
    if (!sdk.hasAccountOperations()) {
        seam.inform(kNoRechargeText);
        return RechargeOutcome::Unsupported;
    }
    if (cardNo.isEmpty()) {
        seam.inform(QStringLiteral("请输入充值帐号"));
        return RechargeOutcome::NoCard;
    }
    if (cardPassword.isEmpty()) {
        seam.inform(QStringLiteral("请输入充值密码"));
        return RechargeOutcome::NoCardPassword;
    }
    int code = -1;
    sdk.RechargeAccount(account, password, cardNo, trimTrailing(cardPassword), code);
    if (code != 0) {
        QString reason;
        sdk.DescribeError(code, reason);
        seam.inform(QStringLiteral("充值失败，原因：") + reason);
        return RechargeOutcome::Failed;
    }
    const double balance = FetchBalance(paths, sdk, account, password);
    if (balance >= 0) {
        seam.inform(QStringLiteral("充值成功\r\n目前帐户余额有：") + formatAmount(balance) + QStringLiteral("元"));
    } else {
        // The card was credited; only the follow-up query failed. A code is
        // no balance, so say why instead of showing it as one.
        QString reason;
        sdk.DescribeError(balanceErrorCode(balance), reason);
        seam.inform(QStringLiteral("充值成功\r\n余额查询失败，原因：") + reason);
    }
    return RechargeOutcome::Done;
}

StoredAccount readStoredAccount(const AppPaths &paths)
{
    return Settings(paths).account();
}

StoredAccount saveAccount(const AppPaths &paths, const QString &number, const QString &newPassword,
                          const std::optional<QString> &purchaseAddress)
{
    Settings(paths).setAccount(number, newPassword, purchaseAddress);
    return readStoredAccount(paths);
}

QUrl purchasePage(const QString &address)
{
    // Only a web page: config.dat must not be able to start a program.
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    if (address.trimmed().isEmpty() || !url.isValid()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    return url;
}

QString noPurchasePageText(const QString &address)
{
    QString text = QStringLiteral("充值卡由提供短信网关帐号的服务商出售，请向服务商购买。");
    if (!address.trimmed().isEmpty())
        text += QStringLiteral("\r\n设置的购卡网址“%1”不是网页地址（http:// 或 https://）。").arg(address.trimmed());
    text += QStringLiteral("\r\n服务商提供了购卡网址时，可以在“软件设置”→“帐号设置”中填写，这里就会打开它。");
    return text;
}

} // namespace qunfa
