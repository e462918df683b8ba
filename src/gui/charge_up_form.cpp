/*
 * Takes a prepaid card's number and password and recharges the account through rechargeWithCard,
 * closing only when the outcome is Done. The gateway and the message seam are held by reference
 * and must outlive the dialog. A plain label serves as the purchase link: the event filter turns
 * its mouse events into the hover colour and the click that opens the page.
 */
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
    cardLabel = ui->Label1;
    passwordLabel = ui->Label2;
    howToBuyLabel = ui->Label3;
    cardEdit = ui->Edit1;
    cardPasswordEdit = ui->Edit2;
    showPasswordBox = ui->CheckBox1;
    rechargeButton = ui->Button1;
    cancelButton = ui->Button2;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    // Centres the dialog on its owner's screen, or on the primary one without an owner. With an
    // available area of 1920 by 1040 at the origin and a dialog of 400 by 300, the centres (959,
    // 519) and (199, 149) put the corner at (760, 370).
    if (QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // A QLabel has no clicked signal, so its events are watched in eventFilter.
    howToBuyLabel->installEventFilter(this);
    // The card password is a secret: masked unless the operator asks to see it.
    connect(showPasswordBox, &QCheckBox::toggled, this,
            [this](bool shown) { cardPasswordEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    connect(rechargeButton, &QPushButton::clicked, this, &TChargeUpForm::rechargeClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where Ui::TChargeUpForm is complete, as unique_ptr needs for the deletion.
TChargeUpForm::~TChargeUpForm() = default;

void TChargeUpForm::rechargeClicked()
{
    // Refusals keep the dialog open with the focus on the missing entry.
    if (cardEdit->text().isEmpty() || cardPasswordEdit->text().isEmpty()) {
        // Called with the entry missing for the sake of its outcome: NoCard puts the focus in the
        // card box, any other outcome in the password box.
        const RechargeOutcome refused =
            rechargeWithCard(m_paths, m_gateway, m_seam, m_account, m_password, cardEdit->text(), cardPasswordEdit->text());
        (refused == RechargeOutcome::NoCard ? cardEdit : cardPasswordEdit)->setFocus();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Keeps a second click from starting another recharge while this one runs.
    rechargeButton->setEnabled(false);
    // Override cursors stack, so the one set above needs exactly one restore; the guard gives it
    // on every way out, an exception included.
    const auto restore = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        rechargeButton->setEnabled(true);
    });
    // Any outcome but Done leaves the dialog open with both entries still in place.
    if (rechargeWithCard(m_paths, m_gateway, m_seam, m_account, m_password, cardEdit->text(), cardPasswordEdit->text())
        == RechargeOutcome::Done)
        accept();
}

void TChargeUpForm::howToBuyClicked()
{
    // The test below stops at the first failure: an empty address never reaches openUrl, and an
    // unset openUrl is not called. A false return from openUrl also ends in the message.
    const QUrl url = purchasePage(m_purchaseAddress);
    // Without a page the link still answers its question.
    if (url.isEmpty() || !openUrl || !openUrl(url))
        m_seam.inform(noPurchasePageText(m_purchaseAddress));
}

void TChargeUpForm::howToBuyEntered()
{
    QPalette p = howToBuyLabel->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    howToBuyLabel->setPalette(p);
}

void TChargeUpForm::howToBuyLeft()
{
    QPalette p = howToBuyLabel->palette();
    // The colour is read from the dialog's own palette, so no earlier colour has to be remembered.
    p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    howToBuyLabel->setPalette(p);
}

bool TChargeUpForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == howToBuyLabel) {
        switch (event->type()) {
        case QEvent::Enter:
            howToBuyEntered();
            break;
        case QEvent::Leave:
            howToBuyLeft();
            break;
        case QEvent::MouseButtonRelease:
            // The label gets the release even when the mouse was dragged off it, so the position
            // is checked: letting go outside cancels the click.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                && howToBuyLabel->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                howToBuyClicked();
            break;
        default:
            break;
        }
    }
    // The label's events are watched, not consumed; they go on to the base class and normal
    // handling.
    return QDialog::eventFilter(watched, event);
}

} // namespace qunfa
