#pragma once
// TChargeUpForm: recharges the gateway account with a prepaid card.
#include "gateway/account_ops.h"
#include "core/app_paths.h"

#include <QDialog>
#include <QUrl>
#include <functional>
#include <memory>

namespace Ui { class TChargeUpForm; }
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qunfa {

class MessageSeam;
class Gateway;

class TChargeUpForm : public QDialog {
    Q_OBJECT
public:
    TChargeUpForm(QWidget *owner, const AppPaths &paths, Gateway &gateway, MessageSeam &seam, QString account,
                  QString password, QString purchaseAddress);
    ~TChargeUpForm() override;

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QLabel *cardLabel, *passwordLabel, *howToBuyLabel;
    QLineEdit *cardEdit, *cardPasswordEdit;
    QCheckBox *showPasswordBox; // shows the card password on request
    QPushButton *rechargeButton, *cancelButton;

    void rechargeClicked();
    void howToBuyClicked();
    void howToBuyEntered();
    void howToBuyLeft();

    // Opens the purchase page; the desktop's browser unless a test replaces it.
    std::function<bool(const QUrl &)> openUrl;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TChargeUpForm> ui;
    AppPaths m_paths;
    Gateway &m_gateway;
    MessageSeam &m_seam;
    QString m_account;
    QString m_password;
    QString m_purchaseAddress;
};

} // namespace qunfa
