#include "account_commands.h"

#include "account_form.h"
#include "charge_up_form.h"
#include "config_form.h"
#include "ini_file_rm.h"
#include "message_seam.h"
#include "mobile_sdk.h"
#include "settings.h"

#include <QLocale>
#include <climits>
#include <cmath>

namespace qunfa {

double FetchBalance(const AppPaths &paths, MobileSdk &sdk, const QString &account, const QString &password)
{
    double balance = -1.0;
    sdk.QueryBalance(account, password, balance);
    if (balance >= 0)
        TIniFileRM(paths.config()).WriteFloat(cfg::kSms, cfg::kBalance, balance);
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
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

void ShowServerSettings(QWidget *owner, const AppPaths &paths, MobileSdk &sdk)
{
    TConfigForm dialog(owner, paths, sdk);
    dialog.exec();
}

void QueryBalance(const AppPaths &paths, MobileSdk &sdk, MessageSeam &seam, const QString &account,
                  const QString &password, const std::function<void()> &refreshBalanceLabel)
{
    const double balance = FetchBalance(paths, sdk, account, password);
    if (balance >= 0) {
        seam.inform(QStringLiteral("余额：") + formatAmount(balance) + QStringLiteral("元"));
    } else {
        QString reason;
        sdk.DescribeError(balanceErrorCode(balance), reason);
        seam.inform(QStringLiteral("余额查询失败，原因：") + reason);
    }
    if (refreshBalanceLabel)
        refreshBalanceLabel();
}

void ShowRecharge(QWidget *owner, const AppPaths &paths, MobileSdk &sdk, MessageSeam &seam, const QString &account,
                  const QString &password, const QString &purchaseAddress)
{
    TChargeUpForm dialog(owner, paths, sdk, seam, account, password, purchaseAddress);
    dialog.exec();
}

bool ShowAccountSettings(QWidget *owner, const AppPaths &paths, QString &number, QString &password)
{
    TAccountForm dialog(owner, paths);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    number = dialog.number();
    password = dialog.password();
    return true;
}

StoredAccount readStoredAccount(const AppPaths &paths)
{
    const TIniFileRM ini(paths.config());
    return {ini.ReadString(cfg::kAccount, cfg::kAccountNumber, QString()),
            ini.ReadString(cfg::kAccount, cfg::kAccountPassword, QString()),
            ini.ReadString(cfg::kAccount, cfg::kPurchaseAddress, QString())};
}

} // namespace qunfa
