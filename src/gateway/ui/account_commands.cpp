/*
 * Runs the account commands as free functions: two modal dialogs for settings, one for recharging,
 * and a balance query. Each dialog lives on the stack for one exec, and the caller passes in
 * whatever it needs, so no state stays here.
 */
#include "account_commands.h"

#include "account_form.h"
#include "charge_up_form.h"
#include "config_form.h"

namespace qunfa {

void ShowServerSettings(QWidget *owner, const AppPaths &paths, MobileSdk &sdk)
{
    TConfigForm dialog(owner, paths, sdk);
    dialog.exec();
}

void QueryBalance(const AppPaths &paths, MobileSdk &sdk, MessageSeam &seam, const QString &account,
                  const QString &password, const std::function<void()> &refreshBalanceLabel)
{
    reportBalance(paths, sdk, seam, account, password);
    // Calling an empty std::function would throw, so the refresh is optional.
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
    // Reached only after OK; a cancel leaves the caller's strings as they were.
    number = dialog.number();
    password = dialog.password();
    return true;
}

} // namespace qunfa
