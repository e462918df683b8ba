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

    QLabel *Label1, *Label2, *Label3;
    QLineEdit *Edit1, *Edit2, *Edit3;
    QPushButton *Button1, *Button2;

    void Button1Click();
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
