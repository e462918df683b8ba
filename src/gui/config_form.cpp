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
    Label12 = ui->Label12;
    Label13 = ui->Label13;
    Edit1 = ui->Edit1;
    Edit2 = ui->Edit2;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    CB_Kind = ui->CB_Kind;
    GB_Kannel = ui->GB_Kannel;
    Edit3 = ui->Edit3;
    Edit4 = ui->Edit4;
    Edit5 = ui->Edit5;
    Edit6 = ui->Edit6;
    Edit7 = ui->Edit7;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    Edit2->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TConfigForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
    connect(CB_Kind, &QComboBox::currentIndexChanged, this, &TConfigForm::CB_KindChange);
}

TConfigForm::~TConfigForm() = default;

void TConfigForm::FormCreate()
{
    const Settings settings(m_paths);
    Edit1->setText(settings.serverAddress());
    Edit2->setText(QString::number(settings.serverPort(kDefaultServerPort)));
    CB_Kind->setCurrentIndex(readGatewayKind(m_paths) == GatewayKind::Kannel ? 1 : 0);
    const KannelSettings kannel = readKannelSettings(m_paths);
    Edit3->setText(kannel.user);
    // The stored password is never shown again.
    Edit4->clear();
    Edit4->setPlaceholderText(kannel.password.isEmpty() ? QString() : QStringLiteral("已保存，不修改请留空"));
    Edit5->setText(kannel.sender);
    Edit6->setText(kannel.smsc);
    Edit7->setText(kannel.price);
    CB_KindChange();
}

void TConfigForm::CB_KindChange()
{
    GB_Kannel->setEnabled(CB_Kind->currentIndex() == 1);
}

bool TConfigForm::Edit2KeyPress(QChar key)
{
    // Digits, and backspace, copy, paste, cut and line feed.
    const char16_t c = key.unicode();
    return (c >= u'0' && c <= u'9') || c == 8 || c == 3 || c == 22 || c == 24 || c == 10;
}

bool TConfigForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit2 && event->type() == QEvent::KeyPress) {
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
        if (!text.isEmpty() && !Edit2KeyPress(text.front()))
            return true;
    } else if (watched == Edit2 && event->type() == QEvent::InputMethod) {
        // Text from an input method is typed text too.
        auto *im = static_cast<QInputMethodEvent *>(event);
        QString digits;
        for (QChar c : im->commitString())
            if (Edit2KeyPress(c))
                digits += c;
        if (digits != im->commitString()) {
            QInputMethodEvent filtered(im->preeditString(), im->attributes());
            filtered.setCommitString(digits, im->replacementStart(), im->replacementLength());
            QCoreApplication::sendEvent(Edit2, &filtered);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TConfigForm::Button1Click()
{
    ServerSettingsChange change{Edit1->text(), portFromText(Edit2->text())};
    const bool kannel = CB_Kind->currentIndex() == 1;
    change.kind = kannel ? GatewayKind::Kannel : GatewayKind::Qunfa;
    if (kannel) {
        // The dialog has no field for the parts form: the stored one stays.
        KannelSettings s = readKannelSettings(m_paths);
        s.user = Edit3->text();
        s.password = Edit4->text();
        s.sender = Edit5->text();
        s.smsc = Edit6->text();
        s.price = Edit7->text();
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
