// The send run's progress window over TProgressForm, and the pause between
// gateway attempts.
#include "gui/progress_form.h"
#include "progress_user.h"
#include "sending/opt_out.h"
#include "gui/opt_out_form.h"
#include "gui/refused_form.h"
#include "sending/send_journal.h"
#include "sending/send_records.h"
#include "gui/send_records_form.h"
#include "storage/workspace.h"
#include "gui/progress_window_host.h"
#include "sending/send_engine.h"
#include "testkit.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace qunfa;

// Drives real widgets. The dialog tests queue a zero-delay timer before exec(), so their clicks
// run inside the dialog's own event loop. What has to be read while a dialog is open is copied
// into locals and compared after exec() returns, because a failing QCOMPARE returns from the
// function it stands in and inside a lambda would not end the test.
class TestSendWindow : public QObject {
    Q_OBJECT
private slots:
    void windowFollowsTheRun();
    void closeRequestRunsTheCancelHandler();
    void cancelWhileAnotherDialogIsModal_data() { test::addCancelGestures(); }
    void cancelWhileAnotherDialogIsModal();
    void pauseKeepsTimersRunning();
    void refusedNumbersAreListedAndCleared();
    void optOutListTakesTypedRemovedAndImportedNumbers();
    void sendRecordsShowARunAndExportItsRefusals();
};

namespace {

// Looks through the application's top-level widgets because open() hands back a ProgressSink, not
// the form. The visibility test passes over a form that is already closed but not yet deleted;
// null means no progress window is showing.
TProgressForm *openForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TProgressForm *>(w); form && form->isVisible())
            return form;
    return nullptr;
}

} // namespace

void TestSendWindow::windowFollowsTheRun()
{
    QWidget owner;
    auto window = std::make_unique<ProgressWindowHost>(&owner);
    int cancels = 0;
    ProgressSink &sink = window->open(QStringLiteral("发送进度"), QStringLiteral("正在发送,请稍等..."));
    sink.setCancelHandler([&] { ++cancels; });
    // QPointer turns null when the form is destroyed, which the last check of this test waits for;
    // a plain pointer would dangle.
    QPointer<TProgressForm> form = openForm();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("发送进度"));
    QCOMPARE(form->Label1->text(), QStringLiteral("正在发送,请稍等..."));
    QVERIFY(form->StayOnTop);

    sink.setMaximum(6);
    sink.setPosition(2);
    QCOMPARE(form->ProgressBar1->maximum(), 6);
    QCOMPARE(form->ProgressBar1->value(), 2);

    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    QCOMPARE(cancels, 1);
    QVERIFY(!form->Cancelled); // the run's own handler replaces the flag

    // The window is closed while its host still lives, then the host goes. The form may be deleted
    // only once events run, so the check after this polls instead of looking once.
    window->close();
    window.reset();
    QTRY_VERIFY(form.isNull()); // the form frees itself once closed
}

void TestSendWindow::closeRequestRunsTheCancelHandler()
{
    auto window = std::make_unique<ProgressWindowHost>(nullptr);
    int cancels = 0;
    window->open(QString(), QString()).setCancelHandler([&] { ++cancels; });
    QPointer<TProgressForm> form = openForm();
    QVERIFY(form);
    // The close request counts as one cancel and is then turned down: the form is still visible
    // afterwards, and it takes the end of its host to remove it.
    form->close();
    QCOMPARE(cancels, 1);
    QVERIFY(form->isVisible());
    // A window the run never closed goes with its host.
    window.reset();
    QTRY_VERIFY(form.isNull());
}

// The main window stays usable during a run: a dialog opened from it with
// exec() must not take the cancel button away from the operator.
void TestSendWindow::cancelWhileAnotherDialogIsModal()
{
    QFETCH(int, gesture);
    QWidget main;
    main.show();
    // show() merely asks for the window; this waits until it is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto window = std::make_unique<ProgressWindowHost>(&main);
    int cancels = 0;
    ProgressSink &sink = window->open(QString(), QString());
    sink.setCancelHandler([&] { ++cancels; });

    QDialog dialog(&main);
    dialog.resize(300, 200);
    // Stays empty until the first poll tick, so the gesture is made while dialog.exec() is running
    // and the dialog is modal. Created any earlier, it would not test the modal case.
    std::unique_ptr<test::ProgressCanceller> user;
    QElapsedTimer waited;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!user)
            user = std::make_unique<test::ProgressCanceller>(gesture);
        // The run goes on pumping while the dialog is open.
        sink.pump();
        // The first cancel ends the dialog. The limit of 3 seconds lets a gesture without effect
        // fail the checks after exec() rather than hang the test there.
        if (cancels > 0 || waited.elapsed() > 3000)
            dialog.accept();
    });
    // Fires in the first turn of the dialog's loop, so the 3 seconds count from the moment the
    // dialog runs, not from its construction.
    QTimer::singleShot(0, &dialog, [&] {
        waited.start();
        poll.start(10);
    });
    dialog.exec();
    poll.stop();
    // Tested before the count, so a gesture that was not delivered is told apart from one that was
    // delivered but ran no handler.
    QVERIFY(user && user->delivered);
    QCOMPARE(cancels, 1);
    window->close();
}

void TestSendWindow::pauseKeepsTimersRunning()
{
    bool fired = false;
    // This timer can fire only if the pause runs the event loop; a plain sleep of the thread would
    // leave fired false.
    QTimer::singleShot(0, [&] { fired = true; });
    pauseKeepingWindowsPainted(50);
    QVERIFY(fired);
}

// The record of refused numbers as the operator meets it: opened with exec(),
// emptied with its button after a Yes.
void TestSendWindow::refusedNumbersAreListedAndCleared()
{
    test::TempHome home;
    Connection conn(home.paths().database(), home.password());
    conn.open();
    // The second row has an empty number and must still be listed, which is why two rows are
    // expected.
    conn.exec(QStringLiteral("INSERT INTO send_refused (at, number, part, code, reason) VALUES"
                             " ('2026-12-17T10:00:00', '138 0000', 1, -18, '号码格式错误'),"
                             " ('2026-12-17T10:00:01', '', 2, -18, '号码格式错误')"));
    test::ScriptedSeam seam;
    // One Yes, used up by the question the clear button asks.
    seam.answers = {true};
    TRefusedForm form(nullptr, conn, seam);
    int rows = -1;
    QString number;
    QTimer::singleShot(0, &form, [&] {
        // Count and text are taken before the click on clearButton, since clearing empties the
        // table and item(0, 1) would then be null.
        rows = form.refusedTable->rowCount();
        number = form.refusedTable->item(0, 1)->text();
        QTest::mouseClick(form.clearButton, Qt::LeftButton);
        QTest::mouseClick(form.closeButton, Qt::LeftButton);
    });
    form.exec();
    QCOMPARE(rows, 2);
    QCOMPARE(number, QStringLiteral("138 0000"));
    QCOMPARE(form.refusedTable->rowCount(), 0);
    // Asks the database through a fresh SendJournal, so emptying just the table on screen would
    // not pass.
    QVERIFY(SendJournal(conn).refusedNumbers().empty());
    QVERIFY(!form.clearButton->isEnabled());
}

// The opt-out list as the operator uses it: numbers typed and added with
// Enter, a chosen one removed after a Yes, an import's numbers joining it.
void TestSendWindow::optOutListTakesTypedRemovedAndImportedNumbers()
{
    test::TempHome home;
    Connection conn(home.paths().database(), home.password());
    conn.open();
    ListQuery list(conn);
    Command command(conn);
    Workspace ws{home.paths(), conn, list, command};
    list.open();
    test::ScriptedSeam seam;
    seam.answers = {true};
    // Stands in for the import wizard: it fills the queue it is given.
    TOptOutForm form(nullptr, ws, seam, [](QWidget *, Workspace &into) {
        // One new number, one that was typed and then removed, and one that is no number. The
        // removed one counts as new again, which gives the 2 added and 1 rejected in the closing
        // message.
        into.list.appendAll({QStringLiteral("13700000001"), QStringLiteral("13800000001"), QStringLiteral("x")});
    });
    QStringList afterTyping, afterRemoval;
    QTimer::singleShot(0, &form, [&] {
        // Two numbers in one entry; the second loses its +86, blank and hyphens and is listed as
        // 13800000002. The keys go to whichever widget has the focus, so the entry box must have
        // it when the form opens.
        QTest::keyClicks(form.focusWidget(), QStringLiteral("13800000001, +86 138-0000-0002"));
        QTest::keyClick(form.focusWidget(), Qt::Key_Return);
        for (int i = 0; i < form.numberList->count(); ++i)
            afterTyping << form.numberList->item(i)->text();
        // Row 0 is 13800000001; its removal uses the one scripted Yes.
        form.numberList->setCurrentRow(0);
        QTest::mouseClick(form.removeButton, Qt::LeftButton);
        for (int i = 0; i < form.numberList->count(); ++i)
            afterRemoval << form.numberList->item(i)->text();
        QTest::mouseClick(form.importButton, Qt::LeftButton);
        QTest::mouseClick(form.closeButton, Qt::LeftButton);
    });
    form.exec();
    QCOMPARE(afterTyping, (QStringList{"13800000001", "13800000002"}));
    QCOMPARE(afterRemoval, QStringList{"13800000002"});
    // Read back from the database in ascending order: 13700000001 comes first although it was
    // added last.
    QCOMPARE(OptOutList(conn).numbers(), (QStringList{"13700000001", "13800000001", "13800000002"}));
    QCOMPARE(form.countLabel->text(), QStringLiteral("共3个号码"));
    QCOMPARE(seam.last(), QStringLiteral("导入完成，退订名单新增2个号码，1个不是号码"));
    QVERIFY(test::queueNumbers(conn).isEmpty()); // the send list is not touched
}

// The send records: the newest run first, its message and refusals shown,
// and the refusals exported as a CSV file Excel opens.
void TestSendWindow::sendRecordsShowARunAndExportItsRefusals()
{
    test::TempHome home;
    Connection conn(home.paths().database(), home.password());
    conn.open();
    SendRecords records(conn);
    RunRecord older;
    older.run = QStringLiteral("r1");
    older.started = QStringLiteral("2026-12-16T09:00:00");
    older.message = QStringLiteral("旧通知");
    older.planned = 10;
    records.begin(older);
    // Copies planned = 10 along with the rest; run, started and message are then replaced, so the
    // two runs differ in what the form shows.
    RunRecord newer = older;
    newer.run = QStringLiteral("r2");
    newer.started = QStringLiteral("2026-12-17T09:00:00");
    newer.message = QStringLiteral("新通知");
    records.begin(newer);
    // The newer run ends with 8 delivered and 2 refused, which add up to its 10 planned. The older
    // one keeps no end and no outcome.
    newer.ended = QStringLiteral("2026-12-17T09:01:00");
    newer.delivered = 8;
    newer.refused = 2;
    newer.outcome = QStringLiteral("done");
    records.update(newer);
    // Two refusals belong to r2 and one to r1, which must not appear under r2. The number '=1+2'
    // looks like a spreadsheet formula and its reason holds a comma, so both need care in the CSV
    // file.
    conn.exec(QStringLiteral("INSERT INTO send_refused (at, number, part, code, reason, run) VALUES"
                             " ('2026-12-17T09:00:30', '138 0000', 1, -18, '号码格式错误', 'r2'),"
                             " ('2026-12-17T09:00:31', '=1+2', 1, -18, '号码格式错误, 请检查', 'r2'),"
                             " ('2026-12-16T09:00:31', '139', 1, -18, 'x', 'r1')"));
    test::ScriptedSeam seam;
    TSendRecordsForm form(nullptr, conn, seam);
    const QString target = home.file(QStringLiteral("refused.csv"));
    // Answers in place of a save dialog, which would otherwise wait for an operator.
    form.askSavePath = [&](const QString &, const QString &) { return target; };
    int rows = -1;
    QString outcome, shown;
    QTimer::singleShot(0, &form, [&] {
        rows = form.runTable->rowCount();
        outcome = form.runTable->item(0, 2)->text();
        shown = form.runDetails->toPlainText();
        QTest::mouseClick(form.exportButton, Qt::LeftButton);
        QTest::mouseClick(form.closeButton, Qt::LeftButton);
    });
    form.exec();
    QCOMPARE(rows, 2);
    QCOMPARE(outcome, QStringLiteral("发送成功"));
    // "139" is the number refused in r1, so its absence shows that the details keep to one run. No
    // value of r2 may contain these digits, or the check fails for the wrong reason.
    QVERIFY2(shown.contains(QStringLiteral("新通知")) && shown.contains(QStringLiteral("138 0000")) && !shown.contains(u"139"),
             qPrintable(shown));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Byte for byte: a UTF-8 byte order mark, CRLF line ends, an apostrophe before =1+2 so that it
    // is read as text, and quotes around the reason with the comma.
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("号码,第几条,代码,原因,时间\r\n"
                                                                      "138 0000,1,-18,号码格式错误,2026-12-17T09:00:30\r\n"
                                                                      "'=1+2,1,-18,\"号码格式错误, 请检查\",2026-12-17T09:00:31\r\n")
                                                           .toUtf8());
    QVERIFY2(seam.last().startsWith(QStringLiteral("已导出2个被拒号码")), qPrintable(seam.last()));
}

QTEST_MAIN(TestSendWindow)
#include "test_send_window.moc"
