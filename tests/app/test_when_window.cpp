// 定时发送, 暂停/继续 and the quiet-hours question in the main window,
// against the real qunfa-gateway, with a clock the test moves.
#include "gateway_process.h"
#include "window_gateway.h"
#include "gateway/http_gateway.h"
#include "gateway/gateway_protocol.h"
#include "gui/main_form.h"
#include "gui/pending_form.h"
#include "gui/progress_form.h"
#include "gui/schedule_form.h"
#include "progress_user.h"
#include "sending/send_journal.h"
#include "sending/send_schedule.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace qunfa;
using namespace qunfa::test;

namespace {

const QString kAccount = QStringLiteral("1001");
const QString kPassword = QStringLiteral("when-secret");

QStringList numbers(int n, int first = 0)
{
    QStringList out;
    for (int i = first; i < first + n; ++i)
        out << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    return out;
}

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

struct Rig {
    TempHome home;
    QTemporaryDir serverDir;
    GatewayProcess server{serverDir.path()};
    ScriptedSeam seam;
    std::unique_ptr<TMainForm> form;
    QDateTime now = at(QStringLiteral("2030-06-01 10:00:00"));

    // before: runs on the home before the window opens.
    bool start(int delayMs, const QStringList &queue, const std::function<void()> &before = {})
    {
        if (!startAccountGateway(server, home.paths(), kAccount, kPassword,
                                 {QStringLiteral("--delay"), QString::number(delayMs)}))
            return false;
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        {
            Connection c(home.paths().database(), home.password());
            c.open();
            fillQueue(c, queue);
        }
        if (before)
            before();
        form = std::make_unique<TMainForm>(home.paths(), seam, std::make_unique<HttpGateway>());
        form->clock = [this] { return now; };
        // A waiting run looks again at once; the test's clock is what moves.
        form->gateWait = [](int) { QCoreApplication::processEvents(); };
        form->scheduleTimer->setInterval(5);
        form->openListAndSettings();
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }
    // How often each number was delivered.
    QMap<QString, int> delivered() const
    {
        QMap<QString, int> out;
        for (const QJsonObject &row : server.log())
            ++out[row.value(QLatin1String("number")).toString()];
        return out;
    }
    QStringList left() const
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        return queueNumbers(c);
    }
    qint64 open() const
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        return SendJournal(c).openNumbers();
    }
};

void typeInto(QWidget *w, const QString &text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

bool eachOnce(const QMap<QString, int> &delivered, const QStringList &expected)
{
    if (delivered.size() != expected.size())
        return false;
    for (const QString &n : expected)
        if (delivered.value(n) != 1)
            return false;
    return true;
}

} // namespace

class TestWhenWindow : public QObject {
    Q_OBJECT
private slots:
    void scheduledRunSendsTheListAsItStandsThen();
    void scheduledRunAsksAboutOpenEntries_data();
    void scheduledRunAsksAboutOpenEntries();
    void keptScheduleIsOfferedAtStart_data();
    void keptScheduleIsOfferedAtStart();
    void pauseAndResumeByClicks_data();
    void pauseAndResumeByClicks();
    void runStartedInQuietHoursAsks_data();
    void runStartedInQuietHoursAsks();
};

void TestWhenWindow::scheduledRunSendsTheListAsItStandsThen()
{
    Rig rig;
    const QStringList queue = numbers(700);
    QVERIFY(rig.start(0, queue));
    TMainForm &f = *rig.form;
    f.messageEdit->setPlainText(QStringLiteral("会议改到下午"));
    QVERIFY(!f.unscheduleButton->isVisible());

    // The operator picks 10:30 of the day by keys and confirms.
    bool typed = false;
    QTimer::singleShot(0, &f, [&] {
        auto *dialog = qobject_cast<TScheduleForm *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->dateTimeEdit->dateTime(), at(QStringLiteral("2030-06-01 11:00:00")));
        dialog->dateTimeEdit->setFocus();
        QTest::keyClick(dialog->dateTimeEdit, Qt::Key_Home);
        QTest::keyClicks(dialog->dateTimeEdit, QStringLiteral("2030-06-01 10:30"));
        typed = true;
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    });
    QTest::mouseClick(f.scheduleButton, Qt::LeftButton);
    QVERIFY(typed);
    QCOMPARE(SendSchedule(rig.home.paths()).at(), at(QStringLiteral("2030-06-01 10:30:00")));
    QTRY_COMPARE(f.scheduleLabel->text(), QStringLiteral("定时 2030-06-01 10:30 发送，还有 00:30:00"));
    QVERIFY(f.unscheduleButton->isVisible());

    // Before the time nothing goes, and the list may still change.
    rig.now = at(QStringLiteral("2030-06-01 10:29:59"));
    QTRY_COMPARE(f.scheduleLabel->text(), QStringLiteral("定时 2030-06-01 10:30 发送，还有 00:00:01"));
    QVERIFY(rig.server.log().isEmpty());
    const QStringList typedNumbers = numbers(3, 900);
    f.entryBox->setFocus();
    typeInto(f.entryBox, typedNumbers.join(u'\n'));

    rig.now = at(QStringLiteral("2030-06-01 10:30:00"));
    QTRY_COMPARE(rig.seam.texts(), QStringList{QStringLiteral("短信发送成功")});
    QVERIFY(eachOnce(rig.delivered(), queue + typedNumbers));
    QVERIFY(rig.left().isEmpty());
    QVERIFY(!SendSchedule(rig.home.paths()).at().isValid());
    QCOMPARE(f.scheduleLabel->text(), QString());
    QVERIFY(!f.unscheduleButton->isVisible());

    // 取消定时 takes a kept time back.
    QVERIFY(SendSchedule(rig.home.paths(), f.clock).set(at(QStringLiteral("2030-06-01 12:00:00")), QString()).isEmpty());
    f.showSchedule();
    QVERIFY(f.unscheduleButton->isVisible());
    QTest::mouseClick(f.unscheduleButton, Qt::LeftButton);
    QVERIFY(!SendSchedule(rig.home.paths()).at().isValid());
    rig.now = at(QStringLiteral("2030-06-01 12:00:00"));
    QTest::qWait(50);
    QCOMPARE(rig.seam.texts().size(), 1);

    // Found long past its time (the machine slept): asked, not sent.
    QVERIFY(SendSchedule(rig.home.paths(), f.clock).set(at(QStringLiteral("2030-06-01 12:30:00")), QString()).isEmpty());
    f.showSchedule();
    rig.seam.answers = {false};
    rig.now = at(QStringLiteral("2030-06-01 12:40:00"));
    QTRY_COMPARE(rig.seam.texts().size(), 2);
    QVERIFY(rig.seam.texts().at(1).startsWith(QStringLiteral("定时在 2030-06-01 12:30 的发送没有按时发出")));
    QVERIFY(!SendSchedule(rig.home.paths()).at().isValid());
    QCOMPARE(rig.server.log().size(), queue.size() + typedNumbers.size());
}

void TestWhenWindow::scheduledRunAsksAboutOpenEntries_data()
{
    QTest::addColumn<bool>("resend");
    QTest::newRow("cancel: nothing goes") << false;
    QTest::newRow("resend: the open entry, then the list") << true;
}

// At its time a scheduled run meets what an earlier run left open as the
// send button does: the pending dialog asks, and nothing goes before the
// operator's click.
void TestWhenWindow::scheduledRunAsksAboutOpenEntries()
{
    QFETCH(bool, resend);
    Rig rig;
    const QStringList queue = numbers(30);
    const QStringList old = numbers(2, 500);
    QVERIFY(rig.start(0, queue, [&] {
        Connection c(rig.home.paths().database(), rig.home.password());
        c.open();
        SendJournal journal(c);
        JournalEntry e = journal.claim(QStringLiteral("earlier"), gateway::randomToken(), {QStringLiteral("旧通知")}, {},
                                       old, {0, 0}, [](const QStringList &n) { return n.join(u','); });
        // A gateway no longer stored cannot be asked: the entry stays open.
        journal.setGateway(e, QStringLiteral("gone"));
    }));
    TMainForm &f = *rig.form;
    f.messageEdit->setPlainText(QStringLiteral("新通知"));
    QVERIFY(SendSchedule(rig.home.paths(), f.clock).set(at(QStringLiteral("2030-06-01 10:30:00")), QString()).isEmpty());
    f.showSchedule();

    int shown = 0;
    qsizetype loggedWhenShown = -1;
    QTimer user;
    connect(&user, &QTimer::timeout, &f, [&] {
        auto *dialog = qobject_cast<TPendingForm *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        ++shown;
        loggedWhenShown = rig.server.log().size();
        QTest::mouseClick(resend ? dialog->resendButton : dialog->cancelButton, Qt::LeftButton);
    });
    user.start(5);
    QTest::qWait(30);
    QCOMPARE(shown, 0); // not before its time
    rig.now = at(QStringLiteral("2030-06-01 10:30:00"));
    QTRY_COMPARE(shown, 1);
    QTRY_VERIFY(!SendSchedule(rig.home.paths()).at().isValid());
    QTRY_VERIFY(f.sendButton->isEnabled());
    user.stop();
    QCOMPARE(loggedWhenShown, qsizetype(0));
    if (resend) {
        QTRY_VERIFY(eachOnce(rig.delivered(), queue + old));
        QVERIFY(rig.left().isEmpty());
        QCOMPARE(rig.open(), qint64(0));
    } else {
        QTest::qWait(30);
        QVERIFY(rig.server.log().isEmpty());
        QCOMPARE(rig.left(), queue);
        QCOMPARE(rig.open(), qint64(2));
    }
}

void TestWhenWindow::keptScheduleIsOfferedAtStart_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("yes");
    QTest::newRow("ahead, kept") << "2030-06-01 18:00:00" << true;
    QTest::newRow("ahead, dropped") << "2030-06-01 18:00:00" << false;
    QTest::newRow("passed, sent now") << "2030-06-01 09:00:00" << true;
    QTest::newRow("passed, dropped") << "2030-06-01 09:00:00" << false;
}

void TestWhenWindow::keptScheduleIsOfferedAtStart()
{
    QFETCH(QString, kept);
    QFETCH(bool, yes);
    Rig rig;
    const QStringList queue = numbers(20);
    const QString message = QStringLiteral("周末\n快乐");
    QVERIFY(rig.start(0, queue, [&] {
        Settings(rig.home.paths()).setSchedule({at(kept), message});
    }));
    TMainForm &f = *rig.form;
    rig.seam.answers = {yes};
    f.offerKeptSchedule();
    const bool passed = at(kept) < rig.now;
    QCOMPARE(rig.seam.messages.at(0).kind, QStringLiteral("ask"));
    QVERIFY(rig.seam.messages.at(0).text.contains(at(kept).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    if (passed && yes) {
        // The kept message went out (and the editor was emptied, as after any run).
        QCOMPARE(rig.seam.texts().value(1), QStringLiteral("短信发送成功"));
        QVERIFY(eachOnce(rig.delivered(), queue));
        QCOMPARE(rig.server.log().value(0).value(QLatin1String("part")).toString(), QStringLiteral("周末\r\n快乐"));
    } else {
        // Kept: the editor holds the kept message for the run to come.
        QCOMPARE(f.messageEdit->toPlainText(), yes ? message : QString());
        QTest::qWait(30);
        QVERIFY(rig.server.log().isEmpty());
        QCOMPARE(rig.left(), queue);
    }
    const bool stillKept = yes && !passed;
    QCOMPARE(SendSchedule(rig.home.paths()).at().isValid(), stillKept);
    QCOMPARE(f.unscheduleButton->isVisible(), stillKept);
    QCOMPARE(f.scheduleLabel->text().isEmpty(), !stillKept);
}

void TestWhenWindow::pauseAndResumeByClicks_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("继续") << false;
    QTest::newRow("取消 while paused") << true;
}

void TestWhenWindow::pauseAndResumeByClicks()
{
    QFETCH(bool, cancel);
    Rig rig;
    const QStringList queue = numbers(2000); // four batches
    QVERIFY(rig.start(150, queue));
    TMainForm &f = *rig.form;
    f.messageEdit->setPlainText(QStringLiteral("通知"));
    rig.seam.answers = {};

    enum { Running, PauseAsked, Paused, Done } state = Running;
    int deliveredAtPause = -1;
    qint64 openAtPause = -1;
    QString shownAtPause;
    QTimer user;
    connect(&user, &QTimer::timeout, &f, [&] {
        TProgressForm *p = visibleProgressForm();
        if (!p)
            return;
        if (state == Running && p->PauseButton->isVisible()) {
            QTest::mouseClick(p->PauseButton, Qt::LeftButton);
            QVERIFY(p->ResumeButton->isVisible());
            state = PauseAsked;
        } else if (state == PauseAsked && p->Label1->text() == QStringLiteral("已暂停")) {
            state = Paused;
            shownAtPause = p->Label1->text();
            deliveredAtPause = int(rig.server.log().size());
            openAtPause = rig.open();
        } else if (state == Paused) {
            // Still paused a while later: nothing more went out.
            QCOMPARE(int(rig.server.log().size()), deliveredAtPause);
            QTest::mouseClick(cancel ? p->SpeedButton1 : p->ResumeButton, Qt::LeftButton);
            state = Done;
        }
    });
    user.start(10);
    QTest::mouseClick(f.sendButton, Qt::LeftButton);
    user.stop();

    QCOMPARE(int(state), int(Done));
    QCOMPARE(shownAtPause, QStringLiteral("已暂停"));
    QCOMPARE(openAtPause, qint64(0));
    QVERIFY2(deliveredAtPause < queue.size(), qPrintable(QString::number(deliveredAtPause)));
    const QMap<QString, int> delivered = rig.delivered();
    const QStringList left = rig.left();
    if (cancel) {
        QCOMPARE(int(delivered.size()), deliveredAtPause);
        QVERIFY(rig.seam.texts().value(0).startsWith(QStringLiteral("短信发送被终止")));
    } else {
        QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("短信发送成功")});
        QVERIFY(left.isEmpty());
    }
    // Each number went once or is still in the list; nothing open.
    QCOMPARE(delivered.size() + left.size(), queue.size());
    for (const QString &n : left)
        QVERIFY(!delivered.contains(n));
    for (auto it = delivered.begin(); it != delivered.end(); ++it)
        QCOMPARE(it.value(), 1);
    QCOMPARE(rig.open(), qint64(0));
}

void TestWhenWindow::runStartedInQuietHoursAsks_data()
{
    QTest::addColumn<bool>("sendNow");
    QTest::newRow("send now") << true;
    QTest::newRow("wait for the end") << false;
}

void TestWhenWindow::runStartedInQuietHoursAsks()
{
    QFETCH(bool, sendNow);
    Rig rig;
    rig.now = at(QStringLiteral("2030-06-01 22:15:00"));
    const QStringList queue = numbers(600);
    QVERIFY(rig.start(0, queue, [&] { QuietHours{true, QTime(21, 0), QTime(8, 0)}.store(rig.home.paths()); }));
    TMainForm &f = *rig.form;
    f.messageEdit->setPlainText(QStringLiteral("早安"));
    rig.seam.answers = {sendNow};
    bool sawQuiet = false;
    int deliveredWhileQuiet = -1;
    QTimer clock;
    connect(&clock, &QTimer::timeout, &f, [&] {
        TProgressForm *p = visibleProgressForm();
        if (!p || sendNow || sawQuiet)
            return;
        if (p->Label1->text() == QStringLiteral("静默时段（21:00–08:00），08:00 继续发送")) {
            sawQuiet = true;
            deliveredWhileQuiet = int(rig.server.log().size());
            rig.now = at(QStringLiteral("2030-06-02 08:00:00"));
        }
    });
    clock.start(10);
    QTest::mouseClick(f.sendButton, Qt::LeftButton);
    clock.stop();
    QVERIFY(rig.seam.messages.at(0).text.startsWith(QStringLiteral("现在是静默时段（21:00–08:00）")));
    QCOMPARE(rig.seam.texts().value(1), QStringLiteral("短信发送成功"));
    QVERIFY(eachOnce(rig.delivered(), queue));
    QCOMPARE(sawQuiet, !sendNow);
    if (!sendNow)
        QCOMPARE(deliveredWhileQuiet, 0);
}

QTEST_MAIN(TestWhenWindow)
#include "test_when_window.moc"
