/*
 * Edits the server address, the gateway kind with its own group of fields, and the rate, carrier,
 * quiet-hours and database settings. The constructor binds the widgets, prepares lists and ranges,
 * and only then lets loadSettings fill them from storage. saveClicked checks the entries that can
 * be refused, stores the general settings, and hands the address and the chosen kind's fields to
 * saveServerSettings. The dialog accepts only when that returns 0. Typing in the port box passes
 * through eventFilter.
 */
#include "gui/config_form.h"

#include "core/message_seam.h"
#include "gateway/gateway_settings.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "sending/run_gate.h"
#include "ui_config_form.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QSpinBox>
#include <QTimeEdit>

namespace qunfa {

namespace {

// Positions in kindCombo; index 0 is GatewayKind::Qunfa. The order of the items in the form must
// match.
constexpr int kKindIndexKannel = 1;
constexpr int kKindIndexSmpp = 2;

// The value each item of the TON and NPI lists stands for: the number its
// text starts with.
void numberItems(QComboBox *combo)
{
    // An item text such as "1 xyz" gets the value 1: the part before the first space is converted.
    // Text that does not start with a number of its own gets 0.
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemData(i, combo->itemText(i).section(u' ', 0, 0).toInt());
}

// Selects the item of value; a value without one (an NPI that SMPP leaves
// unassigned, from a hand-edited file) gets an item of its own, so that it
// is kept unless the operator picks another.
void selectValue(QComboBox *combo, int value)
{
    // Searches the item data, so numberItems must have run on the list before. A value of 7
    // without an item adds one reading "7" and selects it.
    int index = combo->findData(value);
    if (index < 0) {
        combo->addItem(QString::number(value), value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

} // namespace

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
    smppGroup = ui->GB_Smpp;
    smppSystemIdEdit = ui->Edit8;
    smppPasswordEdit = ui->Edit9;
    smppSystemTypeEdit = ui->Edit10;
    smppTlsCheck = ui->ChB_Tls;
    smppSourceEdit = ui->Edit11;
    smppTonCombo = ui->CB_Ton;
    smppNpiCombo = ui->CB_Npi;
    smppThroughputSpin = ui->SE_Throughput;
    rateEdit = ui->Edit_Rate;
    smppWindowSpin = ui->SE_Window;
    smppPriceEdit = ui->Edit12;
    // Must come before loadSettings, whose selectValue would otherwise find no data and add an
    // extra item for the stored value.
    numberItems(smppTonCombo);
    numberItems(smppNpiCombo);
    // A spin box clamps setValue to its range, so the ranges are set before loadSettings: under
    // the default maximum of 99, a stored 500 would show as 99.
    smppThroughputSpin->setRange(0, SmppSettings::kMaxThroughput);
    smppWindowSpin->setRange(1, SmppSettings::kMaxWindow);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    portEdit->installEventFilter(this);
    quietCheck = ui->ChB_Quiet;
    quietStartEdit = ui->TE_QuietStart;
    quietEndEdit = ui->TE_QuietEnd;
    mobileCheck = ui->ChB_Mobile;
    unicomCheck = ui->ChB_Unicom;
    telecomCheck = ui->ChB_Telecom;
    databaseEdit = ui->Edit_Db;
    connect(quietCheck, &QCheckBox::toggled, this, [this](bool on) {
        quietStartEdit->setEnabled(on);
        quietEndEdit->setEnabled(on);
    });
    connect(okButton, &QPushButton::clicked, this, &TConfigForm::saveClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    loadSettings();
    connect(kindCombo, &QComboBox::currentIndexChanged, this, &TConfigForm::kindChanged);
}

TConfigForm::~TConfigForm() = default;

QList<QCheckBox *> TConfigForm::carrierChecks() const
{
    // The order must match kRoutedCarriers, because loading and saving pair the two by index.
    return {mobileCheck, unicomCheck, telecomCheck};
}

void TConfigForm::loadSettings()
{
    const Settings settings(m_paths);
    addressEdit->setText(settings.serverAddress());
    portEdit->setText(QString::number(settings.serverPort(kDefaultServerPort)));
    rateEdit->setText(readGatewayRate(m_paths).text());
    switch (readGatewayKind(m_paths)) {
    case GatewayKind::Kannel:
        kindCombo->setCurrentIndex(kKindIndexKannel);
        break;
    case GatewayKind::Smpp:
        kindCombo->setCurrentIndex(kKindIndexSmpp);
        break;
    case GatewayKind::Qunfa:
        kindCombo->setCurrentIndex(0);
        break;
    }
    const QList<CarrierKind> carriers = readGatewayCarriers(m_paths);
    for (int i = 0; i < carrierChecks().size(); ++i)
        carrierChecks()[i]->setChecked(carriers.contains(kRoutedCarriers[i]));
    const QuietHours quiet = QuietHours::stored(m_paths);
    quietStartEdit->setTime(quiet.start);
    quietEndEdit->setTime(quiet.end);
    quietCheck->setChecked(quiet.on);
    // Set directly as well, since toggled is emitted only on a change: a box that was already
    // unchecked would leave the time fields as the form has them.
    quietStartEdit->setEnabled(quiet.on);
    quietEndEdit->setEnabled(quiet.on);
    const KannelSettings kannel = readKannelSettings(m_paths);
    kannelUserEdit->setText(kannel.user);
    // The stored password is never shown again.
    kannelPasswordEdit->clear();
    kannelPasswordEdit->setPlaceholderText(kannel.password.isEmpty() ? QString() : QStringLiteral("已保存，不修改请留空"));
    senderEdit->setText(kannel.sender);
    smscEdit->setText(kannel.smsc);
    unitPriceEdit->setText(kannel.price);
    const SmppSettings smpp = readSmppSettings(m_paths);
    smppSystemIdEdit->setText(smpp.systemId);
    smppPasswordEdit->clear();
    smppPasswordEdit->setPlaceholderText(smpp.password.isEmpty() ? QString() : QStringLiteral("已保存，不修改请留空"));
    smppSystemTypeEdit->setText(smpp.systemType);
    smppTlsCheck->setChecked(smpp.tls);
    smppSourceEdit->setText(smpp.source);
    selectValue(smppTonCombo, smpp.sourceTon);
    selectValue(smppNpiCombo, smpp.sourceNpi);
    smppThroughputSpin->setValue(smpp.throughput);
    smppWindowSpin->setValue(smpp.window);
    smppPriceEdit->setText(smpp.price);
    databaseEdit->setText(settings.listServer());
    // Called directly because the constructor connects the signal only after this load, and
    // because setCurrentIndex emits nothing when the index stays the same.
    kindChanged();
}

void TConfigForm::kindChanged()
{
    // At most one group is enabled, and index 0 disables both. Disabled fields keep their
    // contents, so switching back and forth loses no typing.
    kannelGroup->setEnabled(kindCombo->currentIndex() == kKindIndexKannel);
    smppGroup->setEnabled(kindCombo->currentIndex() == kKindIndexSmpp);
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
            // Passes the key on without the character test below, which Return would fail: its
            // text is carriage return, 13, and portAccepts takes only 10.
            return false;
        default:
            break;
        }
        // Keys that produce no text, such as the arrows, pass through; a refused character stops
        // at the return of true.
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
        // A commit of "1a2" is replaced by an event that commits "12". The new event comes through
        // this filter again, but now nothing is left to remove, so it passes and the recursion
        // ends there.
        if (digits != im->commitString()) {
            // The preedit text, attributes and replacement range are carried over, so the
            // composition goes on as the input method expects.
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
    // Takes over a time that is still being typed, so that time() below returns what the operator
    // sees.
    quietStartEdit->interpretText();
    quietEndEdit->interpretText();
    const QuietHours quiet{quietCheck->isChecked(), quietStartEdit->time(), quietEndEdit->time()};
    // Equal times are refused only while quiet hours are on; switched off, they are stored as they
    // stand.
    if (quiet.on && quiet.start == quiet.end) {
        m_seam.inform(QStringLiteral("静默时段的开始和结束不能相同"));
        return;
    }
    const std::optional<MessageRate> rate = MessageRate::parse(rateEdit->text());
    if (!rate) {
        m_seam.warn(QStringLiteral("发送速率上限的写法如 20/s（每秒20条）或 600/min（每分钟600条），留空为不限"));
        rateEdit->setFocus();
        return;
    }
    QList<CarrierKind> carriers;
    for (int i = 0; i < carrierChecks().size(); ++i)
        if (carrierChecks()[i]->isChecked())
            carriers.append(kRoutedCarriers[i]);
    // Uses the boxes as ticked now, not the stored carriers; an empty reason means there is no
    // objection.
    const Text taken = carriersTakenReason(m_paths, carriers, Settings(m_paths).firstGatewayName());
    if (!taken.isEmpty()) {
        m_seam.warn(taken);
        return;
    }
    const Text badDatabase = listServerRefusal(databaseEdit->text());
    if (!badDatabase.isEmpty()) {
        m_seam.warn(badDatabase);
        databaseEdit->setFocus();
        return;
    }
    // Storing starts here, after the last check that returns early, so a refusal above leaves the
    // dialog without having stored anything. A new check belongs above this line. The database
    // entry is written only when its trimmed text differs from the stored one.
    if (databaseEdit->text().trimmed() != Settings(m_paths).listServer())
        Settings(m_paths).setListServer(databaseEdit->text());
    quiet.store(m_paths);
    writeGatewayRate(m_paths, *rate);
    writeGatewayCarriers(m_paths, carriers);
    ServerSettingsChange change{addressEdit->text(), portFromText(portEdit->text())};
    const int kind = kindCombo->currentIndex();
    // Any index other than the two named ones, including -1 for no selection, counts as Qunfa.
    change.kind = kind == kKindIndexKannel ? GatewayKind::Kannel
        : kind == kKindIndexSmpp           ? GatewayKind::Smpp
                                           : GatewayKind::Qunfa;
    if (kind == kKindIndexKannel) {
        // The dialog has no field for the parts form: the stored one stays.
        KannelSettings s = readKannelSettings(m_paths);
        s.user = kannelUserEdit->text();
        // Empty when nothing was typed, because loadSettings never fills this box; the stored
        // password read above is replaced by that empty text.
        s.password = kannelPasswordEdit->text();
        s.sender = senderEdit->text();
        s.smsc = smscEdit->text();
        s.price = unitPriceEdit->text();
        change.kannel = s;
    } else if (kind == kKindIndexSmpp) {
        // A number half typed into a spin box counts as typed.
        smppThroughputSpin->interpretText();
        smppWindowSpin->interpretText();
        // Starts from defaults, not from the stored settings, which works because every member is
        // assigned below. A member added to SmppSettings must be assigned here too, or each save
        // resets it.
        SmppSettings s;
        s.systemId = smppSystemIdEdit->text();
        s.password = smppPasswordEdit->text();
        s.systemType = smppSystemTypeEdit->text();
        s.tls = smppTlsCheck->isChecked();
        s.source = smppSourceEdit->text();
        // The item's data, not its position: the number from numberItems, or the stored value that
        // selectValue added.
        s.sourceTon = smppTonCombo->currentData().toInt();
        s.sourceNpi = smppNpiCombo->currentData().toInt();
        s.throughput = smppThroughputSpin->value();
        s.window = smppWindowSpin->value();
        s.price = smppPriceEdit->text();
        // Only the chosen kind's settings travel in change; edits left in the other group are not
        // passed on.
        change.smpp = s;
    }
    QString reason;
    // Stored all the same; the dialog stays open so that the operator sees
    // why the address will not work and can mend it.
    if (saveServerSettings(m_paths, change, &reason, m_checker) != 0) {
        // The rate, carriers and quiet hours were already stored above, so cancelling after this
        // warning does not bring the old ones back.
        m_seam.warn(reason);
        return;
    }
    accept();
}

} // namespace qunfa
