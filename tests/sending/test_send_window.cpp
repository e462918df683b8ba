// The send run's progress window over TProgressForm, and the pause between
// gateway attempts.
#include "progress_form.h"
#include "progress_user.h"
#include "refused_form.h"
#include "send_journal.h"
#include "send_progress_window.h"
#include "testkit.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace qunfa;

class TestSendWindow : public QObject {
    Q_OBJECT
private slots:
    void windowFollowsTheRun();
    void closeRequestRunsTheCancelHandler();
    void cancelWhileAnotherDialogIsModal_data() { test::addCancelGestures(); }
    void cancelWhileAnotherDialogIsModal();
    void pauseKeepsTimersRunning();
    void refusedNumbersAreListedAndCleared();
};

namespace {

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
    std::unique_ptr<SendWindow> window = progressFormFactory(&owner)();
    int cancels = 0;
    window->setCaption(QStringLiteral("发送进度"));
    window->setText(QStringLiteral("正在发送,请稍等..."));
    window->setCancelHandler([&] { ++cancels; });
    window->show();
    QPointer<TProgressForm> form = openForm();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("发送进度"));
    QCOMPARE(form->Label1->text(), QStringLiteral("正在发送,请稍等..."));
    QVERIFY(form->StayOnTop);

    window->setMaximum(6);
    window->setPosition(2);
    QCOMPARE(form->ProgressBar1->maximum(), 6);
    QCOMPARE(form->ProgressBar1->value(), 2);

    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    QCOMPARE(cancels, 1);
    QVERIFY(!form->Cancelled); // the run's own handler replaces the flag

    window->close();
    window.reset();
    QTRY_VERIFY(form.isNull()); // the form frees itself once closed
}

void TestSendWindow::closeRequestRunsTheCancelHandler()
{
    std::unique_ptr<SendWindow> window = progressFormFactory(nullptr)();
    int cancels = 0;
    window->setCancelHandler([&] { ++cancels; });
    window->show();
    QPointer<TProgressForm> form = openForm();
    QVERIFY(form);
    form->close();
    QCOMPARE(cancels, 1);
    QVERIFY(form->isVisible());
    // A window the run never closed goes with its adapter.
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
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    std::unique_ptr<SendWindow> window = progressFormFactory(&main)();
    int cancels = 0;
    window->setCancelHandler([&] { ++cancels; });
    window->show();

    QDialog dialog(&main);
    dialog.resize(300, 200);
    std::unique_ptr<test::ProgressCanceller> user;
    QElapsedTimer waited;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!user)
            user = std::make_unique<test::ProgressCanceller>(gesture);
        // The run goes on pumping while the dialog is open.
        window->pump();
        if (cancels > 0 || waited.elapsed() > 3000)
            dialog.accept();
    });
    QTimer::singleShot(0, &dialog, [&] {
        waited.start();
        poll.start(10);
    });
    dialog.exec();
    poll.stop();
    QVERIFY(user && user->delivered);
    QCOMPARE(cancels, 1);
    window->close();
}

void TestSendWindow::pauseKeepsTimersRunning()
{
    bool fired = false;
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
    SendJournal::createTables(conn);
    conn.exec(QStringLiteral("INSERT INTO send_refused (at, number, part, code, reason) VALUES"
                             " ('2026-12-17T10:00:00', '138 0000', 1, -18, '号码格式错误'),"
                             " ('2026-12-17T10:00:01', '', 2, -18, '号码格式错误')"));
    test::ScriptedSeam seam;
    seam.answers = {true};
    TRefusedForm form(nullptr, conn, seam);
    int rows = -1;
    QString number;
    QTimer::singleShot(0, &form, [&] {
        rows = form.LV_Refused->rowCount();
        number = form.LV_Refused->item(0, 1)->text();
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    form.exec();
    QCOMPARE(rows, 2);
    QCOMPARE(number, QStringLiteral("138 0000"));
    QCOMPARE(form.LV_Refused->rowCount(), 0);
    QVERIFY(SendJournal(conn).refusedNumbers().empty());
    QVERIFY(!form.Button1->isEnabled());
}

QTEST_MAIN(TestSendWindow)
#include "test_send_window.moc"
