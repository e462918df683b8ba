#pragma once
// TMainForm: the program's main window. It owns the database components and
// the gateway component and routes every command.
#include "core/app_paths.h"
#include "core/message_seam.h"
#include "gateway/gateway.h"
#include "sending/run_gate.h"
#include "storage/recipient_db.h"
#include "storage/workspace.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace Ui { class TMainForm; }
class QFrame;
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace qunfa {

class RecipientModel;
class ReportFollower;
class WordHighlighter;
class SendEngine;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // server: the PostgreSQL database of the list (storage/settings.h,
    // listServer); none: the home's info.db.
    TMainForm(AppPaths paths, MessageSeam &seam, std::unique_ptr<Gateway> sdk,
              const std::optional<QString> &server = std::nullopt, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Shared with the commands.
    bool stopRequested = false;
    int firstPartLength = 70;
    int secondPartLength = 56;
    QString accountNumber;
    QString accountPassword;
    QString purchaseAddress;

private:
    std::unique_ptr<Connection> m_connection; // before the reference to it
public:
    Connection &connection;
    ListQuery list;
    Command command;
    Workspace workspace;
    std::unique_ptr<Gateway> smsGateway;
    MessageSeam &seam;
    // Builds the gateway component from the stored settings; after the
    // server settings are confirmed the window takes a new one (the gateway
    // kind may have changed). Unset: the component stays.
    std::function<std::unique_ptr<Gateway>()> gatewayFactory;

    // Opens the list and reads the settings; false when the list could not be
    // opened (the reason was shown): the program then has nothing to work on.
    bool openListAndSettings();
    int refreshRecipientCount();
    // The recipients the count label shows: the list and the entry box.
    qint64 recipientCount() const { return m_recipients; }
    void showRecipientCount(qint64 count);
    void refreshBalanceLabel();
    // 字数, 内容条数 and 总条数 of the message; for a message with
    // placeholders the largest message and the whole run, with the preview.
    void updateMessageMeasure();
    // Recipients up to this many are measured one by one at each key; a
    // larger list once the typing pauses, and not while a run sends.
    qint64 measureAtOnceUpTo = 20000;
    // The first recipients the preview shows (and the longest one).
    static constexpr int kPreviewCount = 3;

    // The lines of the entry box, as the box counts them.
    QStringList entryLines() const;

    // The controls; their objectName is the designer name (Memo1, Button1...)
    // that the window tests find them by.
    QPlainTextEdit *entryBox;
    QPlainTextEdit *messageEdit;
    QTableView *listView;
    QLabel *countLabel, *charactersLabel, *partsLabel, *totalLabel, *balanceLabel;
    QPushButton *sendButton;
    QPushButton *generateButton, *processButton, *importButton, *settingsButton, *clearButton;
    QMenu *messageMenu, *processMenu, *settingsMenu;
    // 插入列名 and its menu of the list's kept columns; the saved templates.
    QPushButton *fieldButton, *chooseTemplateButton, *saveTemplateButton;
    QMenu *fieldMenu;
    QAction *undoAction, *cutAction, *copyAction, *pasteAction, *deleteAction, *selectAllAction;
    QAction *dedupeAction, *filterAction, *removeMobileAction, *removeUnicomAction, *removePhsAction, *shuffleAction;
    QAction *serverAction, *rechargeAction, *balanceAction, *accountAction, *refusedAction, *optOutAction, *recordsAction, *pendingAction;
    QAction *signatureAction;

    // Handlers.
    void generateNumbers();
    void showProcessMenu();
    void importNumbers();
    void showSettingsMenu();
    void clearList();
    void updateMessageMenu();
    void deleteSelectedText();
    bool entryBoxAccepts(QChar key);
    void takeEntryBox();
    void messageChanged();
    void sendClicked();
    void removeDuplicates();
    void removeMobile();
    void removeUnicom();
    void removePhs();
    void filterByConditions();
    void shuffleList();
    void editServerSettings();
    void recharge();
    void askBalance();
    void editAccount();
    // The numbers the gateway refused in earlier runs.
    void showRefused();
    void showOptOutList();
    // The signature and opt-out text; the measure counts them at once.
    void editSignature();
    void showSendRecords();
    // The kept columns as placeholders at the editor's cursor.
    void showFieldMenu();
    void insertField(const QString &name);
    // 保存为模板 / 选择模板 (storage/saved_templates.h).
    void saveTemplate();
    void chooseTemplate();
    // 待定的发送: asks the gateway about open submissions, then shows what
    // is still open with the operator's choices.
    void showPending();

    // 定时发送: the time is kept in the home, the window counts down, and at
    // the time does what the send button does then.
    void scheduleClicked();
    void unscheduleClicked();
    // Sends when the kept time has come (and no run or dialog is in the way).
    void scheduleTick();
    // At start: a kept time is offered again; one already past is sent only
    // when the operator says so.
    void offerKeptSchedule();
    void showSchedule();
    // Where the schedule and the runs read the time, and how a waiting run
    // waits a moment; tests put in their own.
    Clock clock = systemClock;
    PauseFunction gateWait;
    QLabel *scheduleLabel;
    QPushButton *scheduleButton, *unscheduleButton;
    // Ticks the countdown once a second.
    QTimer *scheduleTimer;

    // Runs a handler; an error that escapes it goes to the standard error report.
    void guarded(const std::function<void()> &handler);

    // Asked when the window is closed while a send runs.
    static inline const QString kStopSendingQuestion =
        QStringLiteral("短信正在发送，是否停止发送并退出？\r\n选择“是”停止发送，发送结束后程序退出；选择“否”继续发送。");
    // The balance label before the first balance is stored.
    static inline const QString kBalanceNotQueried = QStringLiteral("未查询");
    // Said when the local estimate falls below zero.
    QString balanceBelowZeroText(double balance) const;
    // The balance the label shows; NaN while none is stored.
    double shownBalance() const { return m_balance; }
    // The questions before the list loses numbers.
    static QString clearQuestion(qint64 rows);
    static QString cleanUpQuestion(const QString &command, qint64 rows);
    // From this many rows a clean-up asks first.
    static constexpr qint64 kConfirmCleanUpFrom = 100000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    qint64 m_recipients = 0;
    WordHighlighter *m_wordHighlighter = nullptr;
    QTimer *m_measureTimer = nullptr;
    void measureEachRecipient();
    bool m_gatewayStale = false; // take a new one when the run ends
    void renewGateway();
    void listenForReports();

    void buildMenus();
    void setUpSchedule();
    void layOutMeasureLabels();
    void showBalance(double balance);
    bool confirmCleanUp(const QString &command);
    std::unique_ptr<Ui::TMainForm> ui;
    RecipientModel *m_model;
    bool m_inMemo1Exit = false;
    double m_balance = 0;
    SendEngine *m_sending = nullptr; // the run under way, if any
public:
    // Reads delivery reports while the window is open.
    ReportFollower *reportFollower = nullptr;
private:
    // A send run of the window: the engine set up as the send button does.
    void sendRun(const std::function<void(SendEngine &)> &go);
    bool m_closeAfterRun = false;
};

// The balance as the balance label shows it (without the currency sign).
QString formatBalance(double value);

} // namespace qunfa
