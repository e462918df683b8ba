/*
 * Builds the main window and ties its buttons, menus and text boxes to the number list, the
 * message and the gateway. The window's own commands run through guarded(), which turns an
 * exception into an error message. The list calls back when it changes or has been opened, which
 * refreshes the grid's model or the count. Typed numbers stay in the entry box until it loses the
 * focus; then eventFilter has takeEntryBox move them into the list, and the count covers both
 * places. The constructor does not open the list: openListAndSettings has to follow before the
 * window is of use.
 */
#include "gui/main_form.h"
#include "gui/word_highlighter.h"
#include "gui/report_follower.h"

#include "storage/ini_file_rm.h"
#include "storage/local_balance.h"
#include "sources/number_entry.h"
#include "gui/queue_command_runner.h"
#include "gui/recipient_model.h"
#include "storage/settings.h"
#include "ui_main_form.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTimer>

#include <cmath>

namespace qunfa {

// Gives two decimals and no group separators: 1234.5 becomes "1234.50", or "1234,50" where the
// region writes a decimal comma.
QString formatBalance(double value)
{
    // The decimal separator of the user's regional settings.
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    // Every yuan and fen: a balance is money, so no digit is rounded away.
    return loc.toString(value, 'f', 2);
}

namespace {

// Paints the picture at run time. A QPixmap needs the running QApplication, so this cannot serve
// to fill a static constant.
QPixmap decorativePicture()
{
    QPixmap pm(500, 216);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 500, 216);
    g.setColorAt(0, QColor(0x3A, 0x6E, 0xA5));
    g.setColorAt(1, QColor(0xB9, 0xD3, 0xEE));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(36);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, kAppTitle);
    return pm;
}

} // namespace

// The connection reference, the list, the command and the workspace all build on *m_connection.
// Members are initialised in the order the class declares them, so m_connection has to stay
// declared before them.
TMainForm::TMainForm(AppPaths paths, MessageSeam &seam_, std::unique_ptr<Gateway> sdk,
                     const std::optional<QString> &server, QWidget *parent)
    : QWidget(parent),
      m_connection(listConnection(paths, server)),
      connection(*m_connection),
      list(connection),
      command(connection),
      workspace{paths, connection, list, command},
      smsGateway(std::move(sdk)),
      seam(seam_),
      ui(std::make_unique<Ui::TMainForm>())
{
    // Both functions are asked when the follower calls them, not now: the factory may be set after
    // construction, and gives a null gateway until then, while m_sending changes with each run.
    reportFollower = new ReportFollower(
        connection, paths, [this] { return gatewayFactory ? gatewayFactory() : std::unique_ptr<Gateway>(); },
        [this] { return m_sending != nullptr; }, this);
    ui->setupUi(this);
    // A list that other stations share says where it is (never a password).
    setWindowTitle(server ? kAppTitle + QStringLiteral(" - ") + listDatabaseName(paths, server) : kAppTitle);
    setFixedSize(738, 541);
    // Naming the hints one by one leaves out the maximise button, which a window of fixed size has
    // no use for.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // SimSun, else a CJK font with half-width Latin glyphs like it, so the
    // blanks of the measure caption leave room for the value labels.
    QFont font(QStringList{QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei Mono"),
                           QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    // The layout counts in pixels, so the font does too; a size in points would grow with the
    // screen's resolution and overrun the labels.
    font.setPixelSize(12);
    setFont(font);
    setStyleSheet(QStringLiteral(
        "#TMainForm { background-color: #DBDBDB; }"
        "#Panel2, #Panel11, #Panel7 { background-color: #B9B9B9; }"
        "QHeaderView::section { background-color: #E1E1E1; }"));

    entryBox = ui->Memo1;
    messageEdit = ui->RichEdit1;
    listView = ui->DBGridEh1;
    countLabel = ui->Label2;
    charactersLabel = ui->Label5;
    partsLabel = ui->Label6;
    totalLabel = ui->Label10;
    balanceLabel = ui->Label13;
    sendButton = ui->Button1;
    generateButton = ui->NewSpeedButton1;
    processButton = ui->NewSpeedButton2;
    importButton = ui->NewSpeedButton3;
    settingsButton = ui->NewSpeedButton4;
    clearButton = ui->NewSpeedButton5;
    fieldButton = ui->FieldButton;
    chooseTemplateButton = ui->ChooseTemplateButton;
    saveTemplateButton = ui->SaveTemplateButton;
    sendButton->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    ui->Image1->setPixmap(decorativePicture());
    ui->Splitter2->setSizes({350, 75});
    ui->Splitter1->setSizes({233, 502});

    // The grid: read-only, whole rows, one column fitted to the width. Fixed
    // row heights keep a million rows cheap to lay out.
    m_model = new RecipientModel(list, this);
    listView->setModel(m_model);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView->setShowGrid(true);
    listView->horizontalHeader()->setStretchLastSection(true);
    listView->horizontalHeader()->setSortIndicatorShown(true);
    listView->horizontalHeader()->setSectionsClickable(true);
    listView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    listView->verticalHeader()->setDefaultSectionSize(18);
    listView->verticalHeader()->setVisible(false);
    listView->setSortingEnabled(false);
    list.changed = [this](bool appended) { m_model->refresh(appended); };
    list.afterOpen = [this] { refreshRecipientCount(); };

    buildMenus();
    // Qt does not support exceptions that leave a slot, so each handler is wrapped in guarded()
    // here rather than catching for itself.
    connect(generateButton, &QPushButton::clicked, this, [this] { guarded([this] { generateNumbers(); }); });
    connect(processButton, &QPushButton::clicked, this, [this] { guarded([this] { showProcessMenu(); }); });
    connect(importButton, &QPushButton::clicked, this, [this] { guarded([this] { importNumbers(); }); });
    connect(settingsButton, &QPushButton::clicked, this, [this] { guarded([this] { showSettingsMenu(); }); });
    connect(clearButton, &QPushButton::clicked, this, [this] { guarded([this] { clearList(); }); });
    connect(sendButton, &QPushButton::clicked, this, [this] { guarded([this] { sendClicked(); }); });
    connect(fieldButton, &QPushButton::clicked, this, [this] { guarded([this] { showFieldMenu(); }); });
    connect(chooseTemplateButton, &QPushButton::clicked, this, [this] { guarded([this] { chooseTemplate(); }); });
    connect(saveTemplateButton, &QPushButton::clicked, this, [this] { guarded([this] { saveTemplate(); }); });
    setUpSchedule();
    connect(messageEdit, &QPlainTextEdit::textChanged, this, [this] { guarded([this] { messageChanged(); }); });
    connect(messageEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Worked out just before the menu opens, so the items match the selection and the
        // clipboard of that moment.
        updateMessageMenu();
        messageMenu->exec(messageEdit->viewport()->mapToGlobal(pos));
    });
    // Tab moves on from either box: a message holds no tab, and the entry box
    // takes digits only.
    entryBox->setTabChangesFocus(true);
    messageEdit->setTabChangesFocus(true);
    m_wordHighlighter = new WordHighlighter(workspace.paths, messageEdit->document());
    // The preview of a message with placeholders shows only for one.
    ui->Panel8->hide();
    // Starting a running QTimer begins its 300 ms again, so several starts in quick succession end
    // in a single measureEachRecipient().
    m_measureTimer = new QTimer(this);
    m_measureTimer->setSingleShot(true);
    m_measureTimer->setInterval(300);
    connect(m_measureTimer, &QTimer::timeout, this, [this] { guarded([this] { measureEachRecipient(); }); });
    // From here on the key presses and focus changes of the entry box, and the resizing of Panel7,
    // pass through eventFilter before the widgets see them.
    entryBox->installEventFilter(this);
    ui->Panel7->installEventFilter(this);
    // Without a primary screen the position is left to the window system. On a free area of 1920
    // by 1080 at 0,0 the centre is 959,539 and the window's own is 368,270, so it moves to
    // 591,269.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm()
{
    // Both callbacks hold this window, so they are cleared while it is still whole; a change
    // reported by the list during the teardown then finds nothing to call.
    list.changed = nullptr;
    list.afterOpen = nullptr;
    // The grid outlives the list (its widgets go after the members): a
    // visible grid would read the list's column names while it is hidden.
    listView->setModel(nullptr);
}

void TMainForm::buildMenus()
{
    // Creates an item with its object name and, where a handler is given, runs that through
    // guarded(). The editing items pass nullptr because they are connected straight to the slots
    // of messageEdit below; a handler as well would make them act twice.
    auto add = [this](QMenu *menu, const char *name, const QString &caption, void (TMainForm::*handler)()) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        return a;
    };
    auto separator = [](QMenu *menu, const char *name) { menu->addSeparator()->setObjectName(QString::fromLatin1(name)); };

    messageMenu = new QMenu(this);
    messageMenu->setObjectName(QStringLiteral("PopupMenu1"));
    undoAction = add(messageMenu, "N1", QStringLiteral("撤消(&U)"), nullptr);
    separator(messageMenu, "N2");
    cutAction = add(messageMenu, "T1", QStringLiteral("剪切(&T)"), nullptr);
    copyAction = add(messageMenu, "C1", QStringLiteral("复制(&C)"), nullptr);
    pasteAction = add(messageMenu, "P1", QStringLiteral("粘贴(&P)"), nullptr);
    // QPlainTextEdit has no slot that deletes the selection, so this item has a handler of the
    // form while its neighbours use the editor's own.
    deleteAction = add(messageMenu, "D1", QStringLiteral("删除(&D)"), &TMainForm::deleteSelectedText);
    separator(messageMenu, "N3");
    selectAllAction = add(messageMenu, "A1", QStringLiteral("全选(&A)"), nullptr);
    connect(undoAction, &QAction::triggered, messageEdit, &QPlainTextEdit::undo);
    connect(cutAction, &QAction::triggered, messageEdit, &QPlainTextEdit::cut);
    connect(copyAction, &QAction::triggered, messageEdit, &QPlainTextEdit::copy);
    connect(pasteAction, &QAction::triggered, messageEdit, &QPlainTextEdit::paste);
    connect(selectAllAction, &QAction::triggered, messageEdit, &QPlainTextEdit::selectAll);

    processMenu = new QMenu(this);
    processMenu->setObjectName(QStringLiteral("PopupMenu2"));
    dedupeAction = add(processMenu, "N4", QStringLiteral("重复号码过滤"), &TMainForm::removeDuplicates);
    filterAction = add(processMenu, "N8", QStringLiteral("按条件过滤"), &TMainForm::filterByConditions);
    separator(processMenu, "N13");
    removeMobileAction = add(processMenu, "N5", QStringLiteral("清除移动号码"), &TMainForm::removeMobile);
    removeUnicomAction = add(processMenu, "N6", QStringLiteral("清除联通号码"), &TMainForm::removeUnicom);
    removePhsAction = add(processMenu, "N7", QStringLiteral("清除小灵通号码"), &TMainForm::removePhs);
    separator(processMenu, "N12");
    shuffleAction = add(processMenu, "N10", QStringLiteral("打乱号码顺序"), &TMainForm::shuffleList);

    fieldMenu = new QMenu(this);
    fieldMenu->setObjectName(QStringLiteral("PopupMenu4"));

    settingsMenu = new QMenu(this);
    settingsMenu->setObjectName(QStringLiteral("PopupMenu3"));
    serverAction = add(settingsMenu, "MenuItem1", QStringLiteral("服务器设置"), &TMainForm::editServerSettings);
    rechargeAction = add(settingsMenu, "N9", QStringLiteral("充值"), &TMainForm::recharge);
    balanceAction = add(settingsMenu, "MenuItem3", QStringLiteral("余额查询"), &TMainForm::askBalance);
    accountAction = add(settingsMenu, "AccountItem", QStringLiteral("帐号设置"), &TMainForm::editAccount);
    refusedAction = add(settingsMenu, "RefusedItem", QStringLiteral("被拒号码"), &TMainForm::showRefused);
    optOutAction = add(settingsMenu, "OptOutItem", QStringLiteral("退订名单"), &TMainForm::showOptOutList);
    signatureAction = add(settingsMenu, "SignatureItem", QStringLiteral("短信签名"), &TMainForm::editSignature);
    recordsAction = add(settingsMenu, "RecordsItem", QStringLiteral("发送记录"), &TMainForm::showSendRecords);
    pendingAction = add(settingsMenu, "PendingItem", QStringLiteral("待定的发送"), &TMainForm::showPending);
}

// The caller is not told that the handler failed: its remaining steps are skipped and guarded()
// returns as usual. Code that depends on the outcome has to check the state itself, as
// openListAndSettings does with list.isOpen(). An exception of neither type passes through.
void TMainForm::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Error &e) {
        seam.error(e.message());
    } catch (const std::exception &e) {
        seam.error(QString::fromUtf8(e.what()));
    }
}

// The result tells only whether the list is open. If the settings fail to load after that, the
// error is shown, the fields not yet filled keep their values, and the window still starts.
bool TMainForm::openListAndSettings()
{
    guarded([this] {
        list.open();
        const Settings settings(workspace.paths);
        // Charges of a run that was killed before config.dat took them; no
        // balance at all until one was queried.
        const double stored = settings.balance(qQNaN());
        showBalance(std::isnan(stored) ? stored : localbalance::bringUpToDate(workspace.paths, workspace.connection));
        smsGateway->setAddress(settings.serverAddress(), settings.serverPort(80));
        const AccountSettings account = settings.account();
        accountNumber = account.number;
        accountPassword = account.password;
        purchaseAddress = account.purchaseAddress;
    });
    // The follower was given the same connection as the list, so it starts listening only once the
    // list has been opened.
    if (list.isOpen())
        listenForReports();
    return list.isOpen();
}

void TMainForm::listenForReports()
{
    // Without its receiver the window still works; the operator learns why
    // no report comes.
    const Text why = reportFollower->listen();
    if (!why.isEmpty())
        seam.warn(why);
}

QStringList TMainForm::entryLines() const
{
    return boxLines(entryBox->toPlainText());
}

// Adds the stored rows and the lines still waiting in the entry box: 120 rows and 3 lines show as
// 共123条. A list that is not open counts as no rows. The label gets the full 64-bit count; only the
// returned value is narrowed to int.
int TMainForm::refreshRecipientCount()
{
    const qint64 count = (list.isOpen() ? list.rowCount() : 0) + entryLines().size();
    showRecipientCount(count);
    return int(count);
}

void TMainForm::showRecipientCount(qint64 count)
{
    m_recipients = count;
    countLabel->setText(QStringLiteral("共") + QString::number(count) + QStringLiteral("条"));
    // 总条数 counts the same recipients.
    if (isVisible())
        updateMessageMeasure();
}

// Reads the stored balance as it stands, without the catching up on charges that
// openListAndSettings does at the start.
void TMainForm::refreshBalanceLabel()
{
    showBalance(Settings(workspace.paths).balance(qQNaN()));
}

// The advice depends on the gateway: one with account operations can be queried from the menu,
// while for one without them the figure is only an estimate and the operator is sent to the
// provider.
QString TMainForm::balanceBelowZeroText(double balance) const
{
    const QString head = QStringLiteral("本地估算的余额已低于零（%1元）。\r\n").arg(formatBalance(balance));
    if (smsGateway && !smsGateway->hasAccountOperations())
        return head + QStringLiteral("该网关不提供余额查询：本地余额从0开始，按设定的单价扣减，只是估算。"
                                     "实际余额请向网关服务商查询。");
    return head + QStringLiteral("请用“软件设置”→“余额查询”向网关查询实际余额。");
}

// NaN stands for an unknown balance and shows kBalanceNotQueried; a value below zero turns red and
// explains itself in the tip. For a known balance of zero or more at a gateway that can be queried
// the tip stays empty, which also removes an earlier one.
void TMainForm::showBalance(double balance)
{
    m_balance = balance;
    // No balance was ever stored: nothing is known yet, which 0.00 would hide.
    const bool known = !std::isnan(balance);
    const bool queried = smsGateway && smsGateway->hasAccountOperations();
    balanceLabel->setText(known ? formatBalance(balance) + QStringLiteral("元") : kBalanceNotQueried);
    QString tip;
    if (!known)
        tip = queried ? QStringLiteral("尚未查询余额：请用“软件设置”→“余额查询”向网关查询")
                      : QStringLiteral("该网关不提供余额查询：发送后按设定的单价估算");
    else if (balance < 0)
        tip = balanceBelowZeroText(balance);
    else if (!queried)
        tip = QStringLiteral("按设定的单价估算的余额");
    balanceLabel->setToolTip(tip);
    QPalette palette = balanceLabel->palette();
    // Black is set as well as red, so that the label loses its red once the balance is no longer
    // negative.
    palette.setColor(QPalette::WindowText, known && balance < 0 ? QColor(Qt::red) : QColor(Qt::black));
    balanceLabel->setPalette(palette);
    // The balance grows to the left from the window's right edge, with "余额："
    // before it, so that every digit and the 元 stay readable.
    constexpr int rightEdge = 734;
    // Text 60 pixels wide gives a label of 62 that starts at 672 and ends at 734; a caption 36
    // wide then starts at 636. The label is placed first because the caption takes its position
    // from it.
    const int width = balanceLabel->fontMetrics().horizontalAdvance(balanceLabel->text()) + 2;
    balanceLabel->setGeometry(rightEdge - width, balanceLabel->y(), width, balanceLabel->height());
    QLabel *caption = ui->Label7;
    caption->move(balanceLabel->x() - caption->width(), caption->y());
}

void TMainForm::messageChanged()
{
    if (m_wordHighlighter) // its first marking comes before the window is built
        m_wordHighlighter->refresh();
    if (isVisible())
        updateMessageMeasure();
}

void TMainForm::showProcessMenu()
{
    // popup() returns at once, so the guarded() around this call does not cover the command chosen
    // later; each menu item brings its own.
    processMenu->popup(processButton->mapToGlobal(QPoint(0, processButton->height())));
}

void TMainForm::showSettingsMenu()
{
    settingsMenu->popup(settingsButton->mapToGlobal(QPoint(0, settingsButton->height())));
}

void TMainForm::clearList()
{
    // A list that is empty or not open skips the question but still goes through clearInWindow,
    // and the count is redone only when that returns true.
    const qint64 rows = list.isOpen() ? list.rowCount() : 0;
    if (rows > 0 && !seam.askQuestion(clearQuestion(rows)))
        return;
    // A million rows take seconds: the window keeps painting and shows that it works.
    if (clearInWindow(this, workspace))
        refreshRecipientCount();
}

QString TMainForm::clearQuestion(qint64 rows)
{
    return QStringLiteral("确定要清空号码列表吗？\r\n列表中的%1个号码将全部删除，无法恢复。").arg(rows);
}

QString TMainForm::cleanUpQuestion(const QString &command, qint64 rows)
{
    // Each arg() fills the lowest-numbered marker still left, so the first call has to pass the
    // rows for %1 and the second the command for %2.
    return QStringLiteral("号码列表中有%1个号码，“%2”会从中删除号码，无法恢复。\r\n是否继续？").arg(rows).arg(command);
}

bool TMainForm::confirmCleanUp(const QString &command)
{
    // Small lists are quick to build again; a large one is asked about first.
    const qint64 rows = list.isOpen() ? list.rowCount() : 0;
    // True means go ahead. A list of exactly kConfirmCleanUpFrom rows is already asked about.
    return rows < kConfirmCleanUpFrom || seam.askQuestion(cleanUpQuestion(command, rows));
}

void TMainForm::updateMessageMenu()
{
    const bool selection = messageEdit->textCursor().hasSelection();
    undoAction->setEnabled(messageEdit->document()->isUndoAvailable());
    cutAction->setEnabled(selection);
    copyAction->setEnabled(selection);
    deleteAction->setEnabled(selection);
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    // The clipboard's data may be null, or hold something other than text such as a picture; both
    // leave the paste item disabled.
    pasteAction->setEnabled(clip && clip->hasText());
    selectAllAction->setEnabled(true);
}

void TMainForm::deleteSelectedText()
{
    // Rewrites the whole text without the selection, so the clipboard stays as it was.
    QTextCursor cursor = messageEdit->textCursor();
    // selectionStart() is the lower end whichever way the text was selected. A line break is one
    // character in cursor positions and in toPlainText() alike, so the positions can index the
    // string: with 2 to 4 selected in "abcdef", remove(2, 2) leaves "abef".
    const int start = cursor.selectionStart();
    const int length = cursor.selectionEnd() - start;
    QString text = messageEdit->toPlainText();
    text.remove(start, length);
    messageEdit->setPlainText(text);
    // setPlainText() puts the cursor at the start of the new text, so it is fetched again and set
    // back to where the selection began.
    cursor = messageEdit->textCursor();
    cursor.setPosition(start);
    messageEdit->setTextCursor(cursor);
}

bool TMainForm::entryBoxAccepts(QChar key)
{
    return acceptsEntryKey(key);
}

void TMainForm::takeEntryBox()
{
    // A message or a change of focus further down can bring another focus-out event while this
    // still runs. The flag makes that inner call return at once, so the same lines are not moved
    // twice; a new way out of this method has to reset it as the present ones do.
    if (m_inMemo1Exit)
        return;
    m_inMemo1Exit = true;
    const QStringList lines = entryLines();
    // consumed counts the lines, from the top, that leave the box. If the third of five lines is
    // invalid it is 2: two lines are removed, lines[2] is named in the message, and that line is
    // now the first in the box.
    const EntryMove moved = moveEntryLines(lines, list);
    // Also true for an empty box, where 0 lines were consumed out of 0.
    if (moved.consumed >= lines.size()) {
        entryBox->clear();
    } else if (moved.consumed > 0) {
        // One edit of the box for the whole pass: the lines that left it.
        QTextCursor cursor(entryBox->document());
        // The new cursor stands at the start of the document. Moving on by that many blocks with
        // the anchor kept selects those lines with their line breaks, so the next line moves up to
        // the top without a blank one above it.
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(moved.consumed));
        cursor.removeSelectedText();
    }
    if (!moved.error.isEmpty()) {
        m_inMemo1Exit = false;
        seam.error(moved.error);
        return;
    }
    if (moved.invalid) {
        // The lines above the invalid one were stored: the count shows them now.
        refreshRecipientCount();
        seam.inform(invalidNumberMessage(lines[moved.consumed]));
        // The focus had just left the box. It is brought back and the invalid line, now the first,
        // is selected whole, so that typing replaces it.
        entryBox->setFocus(Qt::OtherFocusReason);
        QTextCursor cursor(entryBox->document()->firstBlock());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        entryBox->setTextCursor(cursor);
        m_inMemo1Exit = false;
        return;
    }
    m_inMemo1Exit = false;
    if (entryBox->document()->isEmpty())
        refreshRecipientCount();
}

void TMainForm::layOutMeasureLabels()
{
    // The measure labels keep their distance from the pane's right edge; the
    // total needs room for eight digits, which the design's 34 pixels lack.
    const int room = qMax(0, totalLabel->fontMetrics().horizontalAdvance(QStringLiteral("99999999")) + 2 - 34);
    totalLabel->resize(34 + room, totalLabel->height());
    // 500 is the pane width for which the positions below are meant. If eight digits take 48
    // pixels, room is 16 and the total label 50 wide; in a pane of 500 the shift is -16, so the
    // total starts at 450 and still ends at the edge. A wider pane moves all four labels right by
    // the difference.
    const int shift = ui->Panel7->width() - 500 - room;
    ui->Label4->move(289 + shift, 7);
    charactersLabel->move(322 + shift, 7);
    partsLabel->move(405 + shift, 7);
    totalLabel->move(466 + shift, 7);
}

// Returning true swallows an event before the widget gets it, which here happens only to a refused
// key press.
bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == entryBox) {
        // Keys without text, such as the arrows, pass untouched, and Delete is let through by its
        // key code because it can carry a control character as text. Text pasted with the mouse
        // makes no key press and so is not filtered here; an invalid line is found when
        // takeEntryBox moves the lines.
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Tab moves the focus on, which ends the entry like any other way out.
            const bool focusKey = key == Qt::Key_Tab || key == Qt::Key_Backtab;
            if (!text.isEmpty() && !focusKey && key != Qt::Key_Delete && !entryBoxAccepts(text.at(0)))
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the box for another control; a deactivated window or an
            // open menu keeps the box as the focused control.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                guarded([this] { takeEntryBox(); });
        }
    } else if (watched == ui->Panel7 && event->type() == QEvent::Resize) {
        // Runs on each resize of the pane, so the labels are placed from its actual width and not
        // from the designed one.
        layOutMeasureLabels();
    }
    // The base class lets the event go on to the watched widget, so the entry box still does its
    // own handling of a focus change after its lines were taken.
    return QWidget::eventFilter(watched, event);
}

} // namespace qunfa
