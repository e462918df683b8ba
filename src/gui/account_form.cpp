/*
 * Shows the stored gateway account for editing and writes it back on OK. The constructor fills the
 * members and the boxes from storage, and saveClicked stores the boxes and refreshes the members
 * before it accepts, so the getters give the stored account whichever way the dialog closes.
 */
#include "gui/account_form.h"

#include "gateway/account_ops.h"
#include "ui_account_form.h"

namespace qunfa {

TAccountForm::TAccountForm(QWidget *owner, const AppPaths &paths)
    : QDialog(owner), ui(std::make_unique<Ui::TAccountForm>()), m_paths(paths)
{
    // Creates the widgets, so it has to run before the pointers below are taken from ui.
    ui->setupUi(this);
    numberLabel = ui->Label1;
    passwordLabel = ui->Label2;
    purchaseLabel = ui->Label3;
    numberEdit = ui->Edit1;
    passwordEdit = ui->Edit2;
    purchaseAddressEdit = ui->Edit3;
    okButton = ui->Button1;
    cancelButton = ui->Button2;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    const StoredAccount stored = readStoredAccount(m_paths);
    m_number = stored.number;
    m_password = stored.password;
    m_purchaseAddress = stored.purchaseAddress;
    numberEdit->setText(m_number);
    purchaseAddressEdit->setText(m_purchaseAddress);
    // The stored password stays out of the dialog; leaving the box empty keeps it.
    if (!m_password.isEmpty())
        passwordEdit->setPlaceholderText(QStringLiteral("已保存，不修改请留空"));
    connect(okButton, &QPushButton::clicked, this, &TAccountForm::saveClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui::TAccountForm to delete it.
TAccountForm::~TAccountForm() = default;

void TAccountForm::saveClicked()
{
    const StoredAccount stored = saveAccount(m_paths, numberEdit->text(), passwordEdit->text(), purchaseAddressEdit->text());
    // Taken from what saveAccount returns, not from the boxes: an empty password box does not mean
    // an empty password.
    m_number = stored.number;
    m_password = stored.password;
    m_purchaseAddress = stored.purchaseAddress;
    accept();
}

} // namespace qunfa
