#include "gateway/account_ops.h"

#include "core/message_seam.h"
#include "gateway/gateway.h"
#include "storage/ini_file_rm.h"
#include "storage/local_balance.h"
#include "storage/recipient_db.h"
#include "storage/settings.h"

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

int saveServerSettings(const AppPaths &paths, const ServerSettingsChange &change, QString *reason, Gateway *checker)
{
    if (change.kind)
        writeGatewayKind(paths, *change.kind);
    if (change.kannel)
        writeKannelSettings(paths, *change.kannel);
    if (change.smpp)
        writeSmppSettings(paths, *change.smpp);
    Settings(paths).setServer(change.address, change.port);
    std::unique_ptr<Gateway> built;
    Gateway *gateway = checker;
    if (!gateway) {
        built = makeGateway(paths);
        gateway = built.get();
    }
    const int result = gateway->setAddress(change.address, change.port);
    if (result != 0 && reason)
        *reason = gateway->describe(result).toString();
    return result;
}

BalanceResult fetchBalance(const AppPaths &paths, Gateway &gateway, const QString &account, const QString &password)
{
    const BalanceResult result = gateway.balance({account, password});
    if (result.code == 0) {
        // The gateway's figure includes every charge recorded so far: the
        // local estimate goes on from there.
        try {
            Connection conn(paths.database(), databasePassword(paths));
            localbalance::set(paths, conn, result.balance);
        } catch (const DbError &) {
            Settings(paths).updateBalance(result.balance);
        }
    }
    return result;
}

QString formatAmount(double value)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

bool reportBalance(const AppPaths &paths, Gateway &gateway, MessageSeam &seam, const QString &account,
                   const QString &password)
{
    if (!gateway.hasAccountOperations()) {
        const double local = Settings(paths).balance();
        seam.inform(kNoBalanceQueryText + Text::say("\r\n按设定的单价估算的余额：%1元").arg(formatAmount(local)));
        return false;
    }
    const BalanceResult result = fetchBalance(paths, gateway, account, password);
    if (result.code == 0) {
        seam.inform(Text::say("余额：%1元").arg(formatAmount(result.balance)));
        return true;
    }
    seam.inform(Text::say("余额查询失败，原因：%1").arg(gateway.describe(result.code)));
    return false;
}

QString trimTrailing(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) <= u' ')
        --end;
    return text.left(end);
}

RechargeOutcome rechargeWithCard(const AppPaths &paths, Gateway &gateway, MessageSeam &seam, const QString &account,
                                 const QString &password, const QString &cardNo, const QString &cardPassword)
{
    if (!gateway.hasAccountOperations()) {
        seam.inform(kNoRechargeText);
        return RechargeOutcome::Unsupported;
    }
    if (cardNo.isEmpty()) {
        seam.inform(Text::say("请输入充值帐号"));
        return RechargeOutcome::NoCard;
    }
    if (cardPassword.isEmpty()) {
        seam.inform(Text::say("请输入充值密码"));
        return RechargeOutcome::NoCardPassword;
    }
    const RechargeResult recharged = gateway.recharge({account, password}, cardNo, trimTrailing(cardPassword));
    if (recharged.code != 0) {
        seam.inform(Text::say("充值失败，原因：%1").arg(gateway.describe(recharged.code)));
        return RechargeOutcome::Failed;
    }
    const BalanceResult result = fetchBalance(paths, gateway, account, password);
    if (result.code == 0) {
        seam.inform(Text::say("充值成功\r\n目前帐户余额有：%1元").arg(formatAmount(result.balance)));
    } else {
        // The card was credited; only the follow-up query failed.
        seam.inform(Text::say("充值成功\r\n余额查询失败，原因：%1").arg(gateway.describe(result.code)));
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

Text noPurchasePageText(const QString &address)
{
    Text text = Text::say("充值卡由提供短信网关帐号的服务商出售，请向服务商购买。");
    if (!address.trimmed().isEmpty())
        text = text + Text::say("\r\n设置的购卡网址“%1”不是网页地址（http:// 或 https://）。").arg(address.trimmed());
    text = text + Text::say("\r\n服务商提供了购卡网址时，可以在“软件设置”→“帐号设置”中填写，这里就会打开它。");
    return text;
}

} // namespace qunfa
