#include "gui/charge_up_form.h"

#include "gateway/account_ops.h"
#include "core/message_seam.h"
#include "ui_charge_up_form.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>

namespace qunfa {

TChargeUpForm::TChargeUpForm(QWidget *owner, const AppPaths &paths, Gateway &gateway, MessageSeam &seam,
                             QString account, QString password, QString purchaseAddress)
    : QDialog(owner), ui(std::make_unique<Ui::TChargeUpForm>()), m_paths(paths), m_gateway(gateway), m_seam(seam),
      m_account(std::move(account)), m_password(std::move(password)), m_purchaseAddress(std::move(purchaseAddress))
{
    ui->setupUi(this);
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Edit1 = ui->Edit1;
    Edit2 = ui->Edit2;
    CheckBox1 = ui->CheckBox1;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    if (QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    Label3->installEventFilter(this);
    // The card password is a secret: masked unless the operator asks to see it.
    connect(CheckBox1, &QCheckBox::toggled, this,
            [this](bool shown) { Edit2->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    connect(Button1, &QPushButton::clicked, this, &TChargeUpForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TChargeUpForm::~TChargeUpForm() = default;

void TChargeUpForm::Button1Click()
{
    // Refusals keep the dialog open with the focus on the missing entry.
    if (Edit1->text().isEmpty() || Edit2->text().isEmpty()) {
        const RechargeOutcome refused =
            rechargeWithCard(m_paths, m_gateway, m_seam, m_account, m_password, Edit1->text(), Edit2->text());
        (refused == RechargeOutcome::NoCard ? Edit1 : Edit2)->setFocus();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Button1->setEnabled(false);
    const auto restore = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        Button1->setEnabled(true);
    });
    if (rechargeWithCard(m_paths, m_gateway, m_seam, m_account, m_password, Edit1->text(), Edit2->text())
        == RechargeOutcome::Done)
        accept();
}

void TChargeUpForm::Label3Click()
{
    const QUrl url = purchasePage(m_purchaseAddress);
    // Without a page the link still answers its question.
    if (url.isEmpty() || !openUrl || !openUrl(url))
        m_seam.inform(noPurchasePageText(m_purchaseAddress));
}

void TChargeUpForm::Label3MouseEnter()
{
    QPalette p = Label3->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    Label3->setPalette(p);
}

void TChargeUpForm::Label3MouseLeave()
{
    QPalette p = Label3->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    Label3->setPalette(p);
}

bool TChargeUpForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label3) {
        switch (event->type()) {
        case QEvent::Enter:
            Label3MouseEnter();
            break;
        case QEvent::Leave:
            Label3MouseLeave();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                && Label3->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                Label3Click();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qunfa
