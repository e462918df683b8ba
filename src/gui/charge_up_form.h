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

    QLabel *Label1, *Label2, *Label3;
    QLineEdit *Edit1, *Edit2;
    QCheckBox *CheckBox1; // shows the card password on request
    QPushButton *Button1, *Button2;

    void Button1Click();
    void Label3Click();
    void Label3MouseEnter();
    void Label3MouseLeave();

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
