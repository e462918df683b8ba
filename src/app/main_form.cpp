#include "main_form.h"

#include "ini_file_rm.h"
#include "local_balance.h"
#include "message_measure.h"
#include "number_entry.h"
#include "queue_command_runner.h"
#include "recipient_model.h"
#include "settings.h"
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

#include <cmath>

namespace qunfa {

QString formatBalance(double value)
{
    // The decimal separator of the user's regional settings.
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    // Every yuan and fen: a balance is money, so no digit is rounded away.
    return loc.toString(value, 'f', 2);
}

namespace {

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

TMainForm::TMainForm(AppPaths paths, MessageSeam &seam_, std::unique_ptr<MobileSdk> sdk, QWidget *parent)
    : QWidget(parent),
      ADOConnection1(paths.database(), databasePassword(paths)),
      ADOQuery1(ADOConnection1),
      ADOCommand1(ADOConnection1),
      workspace{paths, ADOConnection1, ADOQuery1, ADOCommand1},
      MobileSDK1(std::move(sdk)),
      seam(seam_),
      ui(std::make_unique<Ui::TMainForm>())
{
    ui->setupUi(this);
    setWindowTitle(kAppTitle);
    setFixedSize(738, 541);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // SimSun, else a CJK font with half-width Latin glyphs like it, so the
    // blanks of the measure caption leave room for the value labels.
    QFont font(QStringList{QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei Mono"),
                           QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(12);
    setFont(font);
    setStyleSheet(QStringLiteral(
        "#TMainForm { background-color: #DBDBDB; }"
        "#Panel2, #Panel11, #Panel7 { background-color: #B9B9B9; }"
        "QHeaderView::section { background-color: #E1E1E1; }"));

    Memo1 = ui->Memo1;
    RichEdit1 = ui->RichEdit1;
    DBGridEh1 = ui->DBGridEh1;
    Label2 = ui->Label2;
    Label5 = ui->Label5;
    Label6 = ui->Label6;
    Label10 = ui->Label10;
    Label13 = ui->Label13;
    Button1 = ui->Button1;
    NewSpeedButton1 = ui->NewSpeedButton1;
    NewSpeedButton2 = ui->NewSpeedButton2;
    NewSpeedButton3 = ui->NewSpeedButton3;
    NewSpeedButton4 = ui->NewSpeedButton4;
    NewSpeedButton5 = ui->NewSpeedButton5;
    Button1->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    ui->Image1->setPixmap(decorativePicture());
    ui->Splitter2->setSizes({350, 75});
    ui->Splitter1->setSizes({233, 502});

    // The grid: read-only, whole rows, one column fitted to the width. Fixed
    // row heights keep a million rows cheap to lay out.
    m_model = new RecipientModel(ADOQuery1, this);
    DBGridEh1->setModel(m_model);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setShowGrid(true);
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    DBGridEh1->horizontalHeader()->setSortIndicatorShown(true);
    DBGridEh1->horizontalHeader()->setSectionsClickable(true);
    DBGridEh1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGridEh1->verticalHeader()->setDefaultSectionSize(18);
    DBGridEh1->verticalHeader()->setVisible(false);
    DBGridEh1->setSortingEnabled(false);
    ADOQuery1.changed = [this](bool appended) { m_model->refresh(appended); };
    ADOQuery1.afterOpen = [this] { RefreshRecipientCount(); };

    buildMenus();
    connect(NewSpeedButton1, &QPushButton::clicked, this, [this] { guarded([this] { NewSpeedButton1Click(); }); });
    connect(NewSpeedButton2, &QPushButton::clicked, this, [this] { guarded([this] { NewSpeedButton2Click(); }); });
    connect(NewSpeedButton3, &QPushButton::clicked, this, [this] { guarded([this] { NewSpeedButton3Click(); }); });
    connect(NewSpeedButton4, &QPushButton::clicked, this, [this] { guarded([this] { NewSpeedButton4Click(); }); });
    connect(NewSpeedButton5, &QPushButton::clicked, this, [this] { guarded([this] { NewSpeedButton5Click(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(RichEdit1, &QPlainTextEdit::textChanged, this, [this] { guarded([this] { RichEdit1Change(); }); });
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenu1Popup();
        PopupMenu1->exec(RichEdit1->viewport()->mapToGlobal(pos));
    });
    // Tab moves on from either box: a message holds no tab, and the entry box
    // takes digits only.
    Memo1->setTabChangesFocus(true);
    RichEdit1->setTabChangesFocus(true);
    Memo1->installEventFilter(this);
    ui->Panel7->installEventFilter(this);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm()
{
    ADOQuery1.changed = nullptr;
    ADOQuery1.afterOpen = nullptr;
}

void TMainForm::buildMenus()
{
    auto add = [this](QMenu *menu, const char *name, const QString &caption, void (TMainForm::*handler)()) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        return a;
    };
    auto separator = [](QMenu *menu, const char *name) { menu->addSeparator()->setObjectName(QString::fromLatin1(name)); };

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = add(PopupMenu1, "N1", QStringLiteral("撤消(&U)"), nullptr);
    separator(PopupMenu1, "N2");
    T1 = add(PopupMenu1, "T1", QStringLiteral("剪切(&T)"), nullptr);
    C1 = add(PopupMenu1, "C1", QStringLiteral("复制(&C)"), nullptr);
    P1 = add(PopupMenu1, "P1", QStringLiteral("粘贴(&P)"), nullptr);
    D1 = add(PopupMenu1, "D1", QStringLiteral("删除(&D)"), &TMainForm::D1Click);
    separator(PopupMenu1, "N3");
    A1 = add(PopupMenu1, "A1", QStringLiteral("全选(&A)"), nullptr);
    connect(N1, &QAction::triggered, RichEdit1, &QPlainTextEdit::undo);
    connect(T1, &QAction::triggered, RichEdit1, &QPlainTextEdit::cut);
    connect(C1, &QAction::triggered, RichEdit1, &QPlainTextEdit::copy);
    connect(P1, &QAction::triggered, RichEdit1, &QPlainTextEdit::paste);
    connect(A1, &QAction::triggered, RichEdit1, &QPlainTextEdit::selectAll);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    N4 = add(PopupMenu2, "N4", QStringLiteral("重复号码过滤"), &TMainForm::N4Click);
    N8 = add(PopupMenu2, "N8", QStringLiteral("按条件过滤"), &TMainForm::N8Click);
    separator(PopupMenu2, "N13");
    N5 = add(PopupMenu2, "N5", QStringLiteral("清除移动号码"), &TMainForm::N5Click);
    N6 = add(PopupMenu2, "N6", QStringLiteral("清除联通号码"), &TMainForm::N6Click);
    N7 = add(PopupMenu2, "N7", QStringLiteral("清除小灵通号码"), &TMainForm::N7Click);
    separator(PopupMenu2, "N12");
    N10 = add(PopupMenu2, "N10", QStringLiteral("打乱号码顺序"), &TMainForm::N10Click);

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    MenuItem1 = add(PopupMenu3, "MenuItem1", QStringLiteral("服务器设置"), &TMainForm::MenuItem1Click);
    N9 = add(PopupMenu3, "N9", QStringLiteral("充值"), &TMainForm::N9Click);
    MenuItem3 = add(PopupMenu3, "MenuItem3", QStringLiteral("余额查询"), &TMainForm::MenuItem3Click);
    AccountItem = add(PopupMenu3, "AccountItem", QStringLiteral("帐号设置"), &TMainForm::AccountItemClick);
    RefusedItem = add(PopupMenu3, "RefusedItem", QStringLiteral("被拒号码"), &TMainForm::RefusedItemClick);
    OptOutItem = add(PopupMenu3, "OptOutItem", QStringLiteral("退订名单"), &TMainForm::OptOutItemClick);
    RecordsItem = add(PopupMenu3, "RecordsItem", QStringLiteral("发送记录"), &TMainForm::RecordsItemClick);
    PendingItem = add(PopupMenu3, "PendingItem", QStringLiteral("待定的发送"), &TMainForm::PendingItemClick);
}

void TMainForm::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const DbError &e) {
        seam.error(e.message());
    } catch (const IniError &e) {
        seam.error(e.message());
    } catch (const std::exception &e) {
        seam.error(QString::fromUtf8(e.what()));
    }
}

void TMainForm::FormCreate()
{
    guarded([this] {
        ADOQuery1.open();
        const Settings settings(workspace.paths);
        // Charges of a run that was killed before config.dat took them; no
        // balance at all until one was queried.
        const double stored = settings.balance(qQNaN());
        showBalance(std::isnan(stored) ? stored : localbalance::bringUpToDate(workspace.paths, workspace.connection));
        const QString address = settings.serverAddress();
        const int port = settings.serverPort(80);
        int result = 0;
        MobileSDK1->SetGatewayAddress(address, port, result);
        const AccountSettings account = settings.account();
        AccountNumber = account.number;
        AccountPassword = account.password;
        PurchaseAddress = account.purchaseAddress;
    });
}

QStringList TMainForm::entryLines() const
{
    return boxLines(Memo1->toPlainText());
}

int TMainForm::RefreshRecipientCount()
{
    const qint64 count = (ADOQuery1.isOpen() ? ADOQuery1.rowCount() : 0) + entryLines().size();
    Label2->setText(QStringLiteral("共") + QString::number(count) + QStringLiteral("条"));
    // 总条数 counts the same recipients.
    if (isVisible())
        UpdateMessageMeasure();
    return int(count);
}

void TMainForm::RefreshBalanceLabel()
{
    showBalance(Settings(workspace.paths).balance(qQNaN()));
}

QString TMainForm::balanceBelowZeroText(double balance) const
{
    const QString head = QStringLiteral("本地估算的余额已低于零（%1元）。\r\n").arg(formatBalance(balance));
    if (MobileSDK1 && !MobileSDK1->hasAccountOperations())
        return head + QStringLiteral("该网关不提供余额查询：本地余额从0开始，按设定的单价扣减，只是估算。"
                                     "实际余额请向网关服务商查询。");
    return head + QStringLiteral("请用“软件设置”→“余额查询”向网关查询实际余额。");
}

void TMainForm::showBalance(double balance)
{
    m_balance = balance;
    // No balance was ever stored: nothing is known yet, which 0.00 would hide.
    const bool known = !std::isnan(balance);
    const bool queried = MobileSDK1 && MobileSDK1->hasAccountOperations();
    Label13->setText(known ? formatBalance(balance) + QStringLiteral("元") : kBalanceNotQueried);
    QString tip;
    if (!known)
        tip = queried ? QStringLiteral("尚未查询余额：请用“软件设置”→“余额查询”向网关查询")
                      : QStringLiteral("该网关不提供余额查询：发送后按设定的单价估算");
    else if (balance < 0)
        tip = balanceBelowZeroText(balance);
    else if (!queried)
        tip = QStringLiteral("按设定的单价估算的余额");
    Label13->setToolTip(tip);
    QPalette palette = Label13->palette();
    palette.setColor(QPalette::WindowText, known && balance < 0 ? QColor(Qt::red) : QColor(Qt::black));
    Label13->setPalette(palette);
    // The balance grows to the left from the window's right edge, with "余额："
    // before it, so that every digit and the 元 stay readable.
    constexpr int rightEdge = 734;
    const int width = Label13->fontMetrics().horizontalAdvance(Label13->text()) + 2;
    Label13->setGeometry(rightEdge - width, Label13->y(), width, Label13->height());
    QLabel *caption = ui->Label7;
    caption->move(Label13->x() - caption->width(), caption->y());
}

void TMainForm::UpdateMessageMeasure()
{
    // The recipients as the count label shows them: "共" N "条".
    const QString caption = Label2->text();
    const qint64 recipients = caption.mid(1, caption.size() - 2).toLongLong();
    const MessageMeasure m = measureMessage(RichEdit1->toPlainText(), recipients, FirstPartLength);
    Label5->setText(QString::number(m.characters));
    Label6->setText(QString::number(m.parts));
    Label10->setText(QString::number(m.total));
}

void TMainForm::RichEdit1Change()
{
    if (isVisible())
        UpdateMessageMeasure();
}

void TMainForm::NewSpeedButton2Click()
{
    PopupMenu2->popup(NewSpeedButton2->mapToGlobal(QPoint(0, NewSpeedButton2->height())));
}

void TMainForm::NewSpeedButton4Click()
{
    PopupMenu3->popup(NewSpeedButton4->mapToGlobal(QPoint(0, NewSpeedButton4->height())));
}

void TMainForm::NewSpeedButton5Click()
{
    const qint64 rows = ADOQuery1.isOpen() ? ADOQuery1.rowCount() : 0;
    if (rows > 0 && !seam.askQuestion(clearQuestion(rows)))
        return;
    // A million rows take seconds: the window keeps painting and shows that it works.
    if (ClearQueue(this, workspace))
        RefreshRecipientCount();
}

QString TMainForm::clearQuestion(qint64 rows)
{
    return QStringLiteral("确定要清空号码列表吗？\r\n列表中的%1个号码将全部删除，无法恢复。").arg(rows);
}

QString TMainForm::cleanUpQuestion(const QString &command, qint64 rows)
{
    return QStringLiteral("号码列表中有%1个号码，“%2”会从中删除号码，无法恢复。\r\n是否继续？").arg(rows).arg(command);
}

bool TMainForm::confirmCleanUp(const QString &command)
{
    // Small lists are quick to build again; a large one is asked about first.
    const qint64 rows = ADOQuery1.isOpen() ? ADOQuery1.rowCount() : 0;
    return rows < kConfirmCleanUpFrom || seam.askQuestion(cleanUpQuestion(command, rows));
}

void TMainForm::PopupMenu1Popup()
{
    const bool selection = RichEdit1->textCursor().hasSelection();
    N1->setEnabled(RichEdit1->document()->isUndoAvailable());
    T1->setEnabled(selection);
    C1->setEnabled(selection);
    D1->setEnabled(selection);
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    P1->setEnabled(clip && clip->hasText());
    A1->setEnabled(true);
}

void TMainForm::D1Click()
{
    // Rewrites the whole text without the selection, so the clipboard stays as it was.
    QTextCursor cursor = RichEdit1->textCursor();
    const int start = cursor.selectionStart();
    const int length = cursor.selectionEnd() - start;
    QString text = RichEdit1->toPlainText();
    text.remove(start, length);
    RichEdit1->setPlainText(text);
    cursor = RichEdit1->textCursor();
    cursor.setPosition(start);
    RichEdit1->setTextCursor(cursor);
}

bool TMainForm::Memo1KeyPress(QChar key)
{
    return Memo1KeyAccepts(key);
}

void TMainForm::Memo1Exit()
{
    if (m_inMemo1Exit)
        return;
    m_inMemo1Exit = true;
    const QStringList lines = entryLines();
    const EntryMove moved = moveEntryLines(lines, ADOQuery1);
    if (moved.consumed >= lines.size()) {
        Memo1->clear();
    } else if (moved.consumed > 0) {
        // One edit of the box for the whole pass: the lines that left it.
        QTextCursor cursor(Memo1->document());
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
        RefreshRecipientCount();
        seam.inform(invalidNumberMessage(lines[moved.consumed]));
        Memo1->setFocus(Qt::OtherFocusReason);
        QTextCursor cursor(Memo1->document()->firstBlock());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        Memo1->setTextCursor(cursor);
        m_inMemo1Exit = false;
        return;
    }
    m_inMemo1Exit = false;
    if (Memo1->document()->isEmpty())
        RefreshRecipientCount();
}

void TMainForm::layOutMeasureLabels()
{
    // The measure labels keep their distance from the pane's right edge; the
    // total needs room for eight digits, which the design's 34 pixels lack.
    const int room = qMax(0, Label10->fontMetrics().horizontalAdvance(QStringLiteral("99999999")) + 2 - 34);
    Label10->resize(34 + room, Label10->height());
    const int shift = ui->Panel7->width() - 500 - room;
    ui->Label4->move(289 + shift, 7);
    Label5->move(322 + shift, 7);
    Label6->move(405 + shift, 7);
    Label10->move(466 + shift, 7);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1) {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Tab moves the focus on, which ends the entry like any other way out.
            const bool focusKey = key == Qt::Key_Tab || key == Qt::Key_Backtab;
            if (!text.isEmpty() && !focusKey && key != Qt::Key_Delete && !Memo1KeyPress(text.at(0)))
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the box for another control; a deactivated window or an
            // open menu keeps the box as the focused control.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                guarded([this] { Memo1Exit(); });
        }
    } else if (watched == ui->Panel7 && event->type() == QEvent::Resize) {
        layOutMeasureLabels();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qunfa
