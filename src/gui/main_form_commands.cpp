// The commands that other subsystems carry out, routed from the main window.
#include "gui/account_commands.h"
#include "sending/entry_box.h"
#include "gui/excel_import_form.h"
#include "gui/main_form.h"
#include "gui/signature_form.h"
#include "gui/report_follower.h"
#include <QTimer>
#include "gui/nums_section_form.h"
#include "sources/number_entry.h"
#include "gui/queue_command_runner.h"
#include "gui/opt_out_form.h"
#include "gui/pending_form.h"
#include "gui/refused_form.h"
#include "gui/send_records_form.h"
#include "sending/run_gate.h"
#include "sending/send_engine.h"
#include "gui/progress_window_host.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextBlock>

namespace qunfa {

namespace {

// Memo1 as the send engine sees it.
class MemoEntryBox : public EntryBox {
public:
    explicit MemoEntryBox(QPlainTextEdit *memo) : m_memo(memo) {}
    QStringList lines() const override { return boxLines(m_memo->toPlainText()); }
    bool removeFirstLineEqual(const QString &number) override
    {
        return removeFirstLinesEqual({number}) == 0;
    }
    qsizetype removeFirstLinesEqual(const QStringList &numbers) override
    {
        // One rewrite of the box for a whole batch.
        QStringList current = lines();
        const qsizetype missing = removeFirstMatches(current, numbers);
        if (missing < numbers.size())
            m_memo->setPlainText(current.isEmpty() ? QString() : current.join(u'\n') + u'\n');
        return missing;
    }
    void restoreLines(const QList<QPair<qsizetype, QString>> &placed) override
    {
        QStringList current = lines();
        insertAtPlaces(current, placed);
        m_memo->setPlainText(current.join(u'\n') + u'\n');
    }

private:
    QPlainTextEdit *m_memo;
};

class MainSendHost : public SendHost {
public:
    explicit MainSendHost(TMainForm &form) : f(form) {}
    QString messageText() const override { return f.messageEdit->toPlainText(); }
    void clearMessage() override { f.messageEdit->clear(); }
    void setSendEnabled(bool enabled) override { f.sendButton->setEnabled(enabled); }
    void refreshBalance() override { f.refreshBalanceLabel(); }
    void updateMessageMeasure() override { f.updateMessageMeasure(); }
    QString accountNumber() const override { return f.accountNumber; }
    QString accountPassword() const override { return f.accountPassword; }

private:
    TMainForm &f;
};

} // namespace

void TMainForm::generateNumbers()
{
    TNumsSectionForm dialog(this, workspace, seam);
    dialog.exec();
}

void TMainForm::importNumbers()
{
    TExcelImportForm dialog(this, workspace, seam);
    dialog.exec();
}

void TMainForm::sendClicked()
{
    sendRun([](SendEngine &engine) { engine.start(); });
}

void TMainForm::showPending()
{
    if (m_sending)
        return;
    MemoEntryBox box(entryBox);
    MainSendHost host(*this);
    ProgressWindowHost progress(this);
    SendEngine engine({workspace, box, host, *smsGateway, seam, progress, pauseKeepingWindowsPainted});
    SendRunSummary settled;
    bool busy = false;
    const std::vector<JournalEntry> open = engine.settleOpen(settled, &busy);
    const auto refresh = [this] {
        list.reopen();
        refreshRecipientCount();
        updateMessageMeasure();
        refreshBalanceLabel();
    };
    if (busy) {
        seam.inform(QStringLiteral("另一个程序正在发送这个号码列表，请等它结束后再试"));
        return;
    }
    if (settled.returned > 0) {
        refresh();
        seam.inform(SendEngine::returnedText(settled.returned));
    }
    if (open.empty()) {
        if (settled.returned == 0)
            seam.inform(QStringLiteral("没有结果尚未确定的发送"));
        refresh();
        return;
    }
    TPendingForm dialog(this, open, -1, seam);
    dialog.exec();
    const PendingChoice choice = dialog.choice();
    if (choice == PendingChoice::Resend) {
        sendRun([](SendEngine &e) { e.resendPending(); });
        return;
    }
    if (choice != PendingChoice::Cancel) {
        SendRunSummary decided;
        if (!engine.decide(choice, QString(), &decided))
            seam.inform(QStringLiteral("另一个程序正在发送这个号码列表，请等它结束后再试"));
        refresh();
        if (choice == PendingChoice::Return)
            seam.inform(QStringLiteral("%1个号码已放回发送列表").arg(decided.returned));
    }
}

void TMainForm::sendRun(const std::function<void(SendEngine &)> &go)
{
    MemoEntryBox box(entryBox);
    MainSendHost host(*this);
    ProgressWindowHost progress(this);
    RunGate gate(clock, gateWait);
    gate.quietHours = QuietHours::stored(workspace.paths);
    // "No" leaves the run to wait at the gate until the quiet hours end.
    if (gate.insideQuietHours())
        gate.ignoreQuietHours = seam.askYesNo(gate.startQuestion());
    SendEngine engine({workspace, box, host, *smsGateway, seam, progress, pauseKeepingWindowsPainted,
                       [this](const std::vector<JournalEntry> &open, qint64 listCount) {
                           TPendingForm dialog(this, open, listCount, seam);
                           dialog.exec();
                           return dialog.choice();
                       },
                       {}, // the message seam asks about the message's concerns
                       &gate});
    engine.firstPartLength = firstPartLength;
    engine.secondPartLength = secondPartLength;
    engine.stopRequested = stopRequested;
    const double balanceBefore = m_balance;
    m_sending = &engine; // a send run holds smsGateway
    {
        const auto ended = qScopeGuard([this] {
            m_sending = nullptr;
            if (m_gatewayStale)
                renewGateway();
            guarded([this] { updateMessageMeasure(); }); // what the run left, measured once
        });
        go(engine);
    }
    stopRequested = engine.stopRequested;
    // The first reports of the run come soon after it.
    QTimer::singleShot(5000, reportFollower, &ReportFollower::readNow);
    // The estimate fell below zero in this run: said once, after the run's own word.
    if (m_balance < 0 && !(balanceBefore < 0))
        seam.warn(balanceBelowZeroText(m_balance));
    if (m_closeAfterRun) {
        // The close that waited for the run's end, once this handler is left.
        m_closeAfterRun = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!m_sending) {
        QWidget::closeEvent(event);
        return;
    }
    // The run goes on inside this window's handler: the window stays until it
    // ends, and a stop takes effect as the cancel button's does.
    event->ignore();
    if (m_closeAfterRun || !seam.askYesNo(kStopSendingQuestion))
        return;
    if (m_sending) {
        m_closeAfterRun = true;
        m_sending->cancel();
    }
}

void TMainForm::renewGateway()
{
    // A run under way keeps the component it started with.
    if (m_sending) {
        m_gatewayStale = true;
        return;
    }
    m_gatewayStale = false;
    guarded([this] {
        smsGateway = gatewayFactory();
        refreshBalanceLabel(); // estimated or queried, as the new kind keeps it
        updateMessageMeasure(); // the new kind may make other SMS of the text
    });
    listenForReports();
}

void TMainForm::removeDuplicates()
{
    if (confirmCleanUp(dedupeAction->text()))
        removeDuplicatesInWindow(this, workspace);
}
void TMainForm::removeMobile()
{
    if (confirmCleanUp(removeMobileAction->text()))
        removeCarrierInWindow(this, workspace, NumberKind::Mobile);
}
void TMainForm::removeUnicom()
{
    if (confirmCleanUp(removeUnicomAction->text()))
        removeCarrierInWindow(this, workspace, NumberKind::Unicom);
}
void TMainForm::removePhs()
{
    if (confirmCleanUp(removePhsAction->text()))
        removeCarrierInWindow(this, workspace, NumberKind::Phs);
}
void TMainForm::shuffleList() { shuffleInWindow(this, workspace); }
void TMainForm::filterByConditions() { filterInWindow(this, workspace, seam); }

void TMainForm::editServerSettings()
{
    if (ShowServerSettings(this, workspace.paths, seam) && gatewayFactory)
        renewGateway();
}

void TMainForm::recharge()
{
    ShowRecharge(this, workspace.paths, *smsGateway, seam, accountNumber, accountPassword, purchaseAddress);
    // A recharge asks the gateway for the new balance and stores it.
    refreshBalanceLabel();
}

void TMainForm::askBalance()
{
    QueryBalance(workspace.paths, *smsGateway, seam, accountNumber, accountPassword, [this] { refreshBalanceLabel(); });
}

void TMainForm::editAccount()
{
    ShowAccountSettings(this, workspace.paths, accountNumber, accountPassword, purchaseAddress);
}

void TMainForm::showRefused()
{
    TRefusedForm dialog(this, workspace.connection, seam);
    dialog.exec();
}

void TMainForm::showOptOutList()
{
    TOptOutForm dialog(this, workspace, seam, [this](QWidget *owner, Workspace &into) {
        TExcelImportForm wizard(owner, into, seam);
        wizard.importFor(QStringLiteral("导入退订号码"), QStringLiteral("选择保存退订号码的字段："));
        wizard.exec();
    });
    dialog.exec();
}

void TMainForm::editSignature()
{
    TSignatureForm dialog(this, workspace.paths, seam);
    if (dialog.exec() == QDialog::Accepted)
        updateMessageMeasure();
}

void TMainForm::showSendRecords()
{
    TSendRecordsForm dialog(this, workspace.connection, seam);
    // Failed numbers put back on the list show in it, and in its count, at once.
    dialog.listChanged = [this] { list.reopen(); };
    // Reports read or received while it is open show at once.
    connect(reportFollower, &ReportFollower::reportsApplied, &dialog, &TSendRecordsForm::reportsArrived);
    dialog.readReports = [this] { return reportFollower->readNow(); };
    dialog.exec();
}

} // namespace qunfa
