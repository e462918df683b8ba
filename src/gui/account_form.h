#pragma once
// TAccountForm: the gateway account's number and password, and where its
// prepaid cards are sold. The stored
// password is never put back into the dialog; an empty password box keeps it.
#include "core/app_paths.h"

#include <QDialog>
#include <memory>

namespace Ui { class TAccountForm; }
class QLabel;
class QLineEdit;
class QPushButton;

namespace qunfa {

class TAccountForm : public QDialog {
    Q_OBJECT
public:
    TAccountForm(QWidget *owner, const AppPaths &paths);
    ~TAccountForm() override;

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QLabel *numberLabel, *passwordLabel, *purchaseLabel;
    QLineEdit *numberEdit, *passwordEdit, *purchaseAddressEdit;
    QPushButton *okButton, *cancelButton;

    void saveClicked();
    // The account after OK.
    QString number() const { return m_number; }
    QString password() const { return m_password; }
    QString purchaseAddress() const { return m_purchaseAddress; }

private:
    std::unique_ptr<Ui::TAccountForm> ui;
    AppPaths m_paths;
    QString m_number;
    QString m_password;
    QString m_purchaseAddress;
};

} // namespace qunfa
