#include "gui/account_form.h"

#include "gateway/account_ops.h"
#include "ui_account_form.h"

namespace qunfa {

TAccountForm::TAccountForm(QWidget *owner, const AppPaths &paths)
    : QDialog(owner), ui(std::make_unique<Ui::TAccountForm>()), m_paths(paths)
{
    ui->setupUi(this);
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Edit1 = ui->Edit1;
    Edit2 = ui->Edit2;
    Edit3 = ui->Edit3;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    const StoredAccount stored = readStoredAccount(m_paths);
    m_number = stored.number;
    m_password = stored.password;
    m_purchaseAddress = stored.purchaseAddress;
    Edit1->setText(m_number);
    Edit3->setText(m_purchaseAddress);
    // The stored password stays out of the dialog; leaving the box empty keeps it.
    if (!m_password.isEmpty())
        Edit2->setPlaceholderText(QStringLiteral("已保存，不修改请留空"));
    connect(Button1, &QPushButton::clicked, this, &TAccountForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TAccountForm::~TAccountForm() = default;

void TAccountForm::Button1Click()
{
    const StoredAccount stored = saveAccount(m_paths, Edit1->text(), Edit2->text(), Edit3->text());
    m_number = stored.number;
    m_password = stored.password;
    m_purchaseAddress = stored.purchaseAddress;
    accept();
}

} // namespace qunfa
