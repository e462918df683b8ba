/*
 * Runs the account commands as free functions over a Gateway and a MessageSeam given by the
 * caller. Dialogs are built on the stack and run modally; their results come back as a bool or
 * through reference parameters, and nothing is kept between calls.
 */
#include "gui/account_commands.h"

#include "gui/account_form.h"
#include "gui/charge_up_form.h"
#include "gui/config_form.h"
#include "core/message_seam.h"
#include "gateway/gateway.h"

namespace qunfa {

bool ShowServerSettings(QWidget *owner, const AppPaths &paths, MessageSeam &seam, Gateway *checker)
{
    TConfigForm dialog(owner, paths, seam, checker);
    // False does not mean that nothing was stored: the dialog can save, warn about the address,
    // stay open and then be cancelled.
    return dialog.exec() == QDialog::Accepted;
}

void QueryBalance(const AppPaths &paths, Gateway &gateway, MessageSeam &seam, const QString &account,
                  const QString &password, const std::function<void()> &refreshBalanceLabel)
{
    reportBalance(paths, gateway, seam, account, password);
    // An empty callback is allowed; calling it would throw.
    if (refreshBalanceLabel)
        refreshBalanceLabel();
}

void ShowRecharge(QWidget *owner, const AppPaths &paths, Gateway &gateway, MessageSeam &seam, const QString &account,
                  const QString &password, const QString &purchaseAddress)
{
    // Nothing to type card details into when the gateway takes no cards.
    if (!gateway.hasAccountOperations()) {
        seam.inform(kNoRechargeText);
        return;
    }
    TChargeUpForm dialog(owner, paths, gateway, seam, account, password, purchaseAddress);
    dialog.exec();
}

bool ShowAccountSettings(QWidget *owner, const AppPaths &paths, QString &number, QString &password,
                         QString &purchaseAddress)
{
    TAccountForm dialog(owner, paths);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The three references are written only after OK, from what the dialog stored.
    number = dialog.number();
    password = dialog.password();
    purchaseAddress = dialog.purchaseAddress();
    return true;
}

} // namespace qunfa
