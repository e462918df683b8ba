#include "gui/config_form.h"

#include "core/message_seam.h"
#include "gateway/gateway_settings.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "ui_config_form.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>

namespace qunfa {

TConfigForm::TConfigForm(QWidget *owner, const AppPaths &paths, MessageSeam &seam, Gateway *checker)
    : QDialog(owner), ui(std::make_unique<Ui::TConfigForm>()), m_paths(paths), m_seam(seam), m_checker(checker)
{
    ui->setupUi(this);
    addressLabel = ui->Label12;
    portLabel = ui->Label13;
    addressEdit = ui->Edit1;
    portEdit = ui->Edit2;
    okButton = ui->Button1;
    cancelButton = ui->Button2;
    kindCombo = ui->CB_Kind;
    kannelGroup = ui->GB_Kannel;
    kannelUserEdit = ui->Edit3;
    kannelPasswordEdit = ui->Edit4;
    senderEdit = ui->Edit5;
    smscEdit = ui->Edit6;
    unitPriceEdit = ui->Edit7;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    portEdit->installEventFilter(this);
    connect(okButton, &QPushButton::clicked, this, &TConfigForm::saveClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    loadSettings();
    connect(kindCombo, &QComboBox::currentIndexChanged, this, &TConfigForm::kindChanged);
}

TConfigForm::~TConfigForm() = default;

void TConfigForm::loadSettings()
{
    const Settings settings(m_paths);
    addressEdit->setText(settings.serverAddress());
    portEdit->setText(QString::number(settings.serverPort(kDefaultServerPort)));
    kindCombo->setCurrentIndex(readGatewayKind(m_paths) == GatewayKind::Kannel ? 1 : 0);
    const KannelSettings kannel = readKannelSettings(m_paths);
    kannelUserEdit->setText(kannel.user);
    // The stored password is never shown again.
    kannelPasswordEdit->clear();
    kannelPasswordEdit->setPlaceholderText(kannel.password.isEmpty() ? QString() : QStringLiteral("已保存，不修改请留空"));
    senderEdit->setText(kannel.sender);
    smscEdit->setText(kannel.smsc);
    unitPriceEdit->setText(kannel.price);
    kindChanged();
}

void TConfigForm::kindChanged()
{
    kannelGroup->setEnabled(kindCombo->currentIndex() == 1);
}

bool TConfigForm::portAccepts(QChar key)
{
    // Digits, and backspace, copy, paste, cut and line feed.
    const char16_t c = key.unicode();
    return (c >= u'0' && c <= u'9') || c == 8 || c == 3 || c == 22 || c == 24 || c == 10;
}

bool TConfigForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == portEdit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        // Keys that work the dialog or move the caret type no character.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Delete:
            return false;
        default:
            break;
        }
        const QString text = key->text();
        if (!text.isEmpty() && !portAccepts(text.front()))
            return true;
    } else if (watched == portEdit && event->type() == QEvent::InputMethod) {
        // Text from an input method is typed text too.
        auto *im = static_cast<QInputMethodEvent *>(event);
        QString digits;
        for (QChar c : im->commitString())
            if (portAccepts(c))
                digits += c;
        if (digits != im->commitString()) {
            QInputMethodEvent filtered(im->preeditString(), im->attributes());
            filtered.setCommitString(digits, im->replacementStart(), im->replacementLength());
            QCoreApplication::sendEvent(portEdit, &filtered);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TConfigForm::saveClicked()
{
    ServerSettingsChange change{addressEdit->text(), portFromText(portEdit->text())};
    const bool kannel = kindCombo->currentIndex() == 1;
    change.kind = kannel ? GatewayKind::Kannel : GatewayKind::Qunfa;
    if (kannel) {
        // The dialog has no field for the parts form: the stored one stays.
        KannelSettings s = readKannelSettings(m_paths);
        s.user = kannelUserEdit->text();
        s.password = kannelPasswordEdit->text();
        s.sender = senderEdit->text();
        s.smsc = smscEdit->text();
        s.price = unitPriceEdit->text();
        change.kannel = s;
    }
    QString reason;
    // Stored all the same; the dialog stays open so that the operator sees
    // why the address will not work and can mend it.
    if (saveServerSettings(m_paths, change, &reason, m_checker) != 0) {
        m_seam.warn(reason);
        return;
    }
    accept();
}

} // namespace qunfa
