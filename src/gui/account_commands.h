#pragma once
// The account commands of the settings menu: server settings, recharge,
// balance query, and the gateway account itself.
#include "gateway/account_ops.h"
#include "core/app_paths.h"

#include <QString>
#include <functional>

class QWidget;

namespace qunfa {

class MessageSeam;
class Gateway;

// MenuItem1Click: the server settings dialog; true when it was confirmed.
bool ShowServerSettings(QWidget *owner, const AppPaths &paths, MessageSeam &seam, Gateway *checker = nullptr);

// MenuItem3Click: reports the balance or the reason of the failure, then
// refreshes the balance label in both cases.
void QueryBalance(const AppPaths &paths, Gateway &gateway, MessageSeam &seam, const QString &account,
                  const QString &password, const std::function<void()> &refreshBalanceLabel);

// N9Click: the recharge dialog, or the plain refusal of a gateway that takes
// no cards.
void ShowRecharge(QWidget *owner, const AppPaths &paths, Gateway &gateway, MessageSeam &seam, const QString &account,
                  const QString &password, const QString &purchaseAddress);

// "帐号设置": the dialog for the gateway account. On OK the account is
// stored and number, password and purchase address are updated; returns
// whether it was OK.
bool ShowAccountSettings(QWidget *owner, const AppPaths &paths, QString &number, QString &password,
                         QString &purchaseAddress);

} // namespace qunfa
