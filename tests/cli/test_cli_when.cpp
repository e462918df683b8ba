// When qunfa-cli sends: the quiet command, send --at (a past time refused,
// the wait ended by Ctrl+C), the quiet hours at the start of a run, and a
// pause (--pause-file, SIGTSTP) between batches, against the real
// qunfa-gateway: every number once, also when the paused process is killed.
#include "gateway_process.h"
#include "sending/send_journal.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <csignal>

using namespace qunfa;

namespace {

// The index is padded to eight digits, so numbers(2) gives 13700000000 and 13700000001. The
// numbers have to be distinct: delivered() counts by number and eachOnce() compares the size of
// that count with the size of this list.
QStringList numbers(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0'));
    return out;
}

// A temporary home with a gateway and a client on it. The client is declared after the home, so it
// is destroyed first, while the folder still exists. start() must have succeeded before
// delivered() is called, because that goes through the client pointer.
struct Home {
    test::TempHome home;
    std::unique_ptr<CliOnGateway> client;

    bool start(const QStringList &queue, const QStringList &serverArgs = {})
    {
        // The password is written before any program runs on this home, so that the qunfa-cli
        // processes can open the same database that the test opens with home.password().
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        client = std::make_unique<CliOnGateway>(home.path(), serverArgs);
        // Nothing is queued when the gateway did not come up; the caller's QVERIFY on the result
        // ends the test there.
        if (!client->ok())
            return false;
        Connection conn(home.paths().database(), home.password());
        conn.open();
        test::fillQueue(conn, queue);
        return true;
    }
    // A qunfa-cli run on this home, started and left running.
    void launch(QProcess &p, const QStringList &args)
    {
        p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
                QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("--no-upkeep")} + args);
        // processId() is used for signals later, so the process has to be running before launch()
        // returns.
        p.waitForStarted(10000);
        // Closes the standard input of the process: a read from it meets the end of input instead
        // of waiting for a test that will not type anything.
        p.closeWriteChannel();
    }
    // How often each number appears in the gateway's log. This is the receiving side's view,
    // independent of the queue and the journal: a number sent twice counts 2, and an empty map
    // means that nothing arrived.
    QMap<QString, int> delivered() const
    {
        QMap<QString, int> out;
        for (const QJsonObject &row : client->gateway().log())
            ++out[row.value(QLatin1String("number")).toString()];
        return out;
    }
    // The numbers still queued, read through a fresh connection on each call, so the result
    // reflects what the qunfa-cli process has stored by then.
    QStringList left() const
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        return test::queueNumbers(conn);
    }
    // Numbers of submissions still open (finished ones wait for the run's end to be purged).
    qint64 open() const
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        return SendJournal(conn).openNumbers();
    }
    // Entries of the journal, finished or not: none once a run ended.
    qint64 entries() const
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        Statement s = conn.prepare(QStringLiteral("SELECT count(*) FROM send_journal"));
        // Without a row the answer is -1, which cannot pass for the 0 that the tests expect of an
        // empty journal.
        return s.next() ? s.integer(0) : -1;
    }
};

// Reads standard error until it holds text (or the process ends); all of it.
QString stderrUntil(QProcess &p, const QString &text, QString &seen)
{
    // Searches everything read so far, not just the latest piece, so a message that arrives in two
    // reads is still found. The 200 ms wait only limits one round; the loop then looks again
    // whether the process is still running.
    while (!seen.contains(text) && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        seen += QString::fromUtf8(p.readAllStandardError());
    }
    // Picks up what was written between the last read and the end of the process. seen keeps all
    // of it, since a second read of standard error would not return the same text again.
    seen += QString::fromUtf8(p.readAllStandardError());
    return seen;
}

// The state letter of /proc/PID/stat: 'T' for a stopped process.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    // The line reads "PID (name) STATE ...", and the name may itself hold blanks or parentheses,
    // so the search is for the last ')'. In "42 (a b) T 1" it is at index 7 and the state at index
    // 9. A process that has gone gives '?', which equals no state waited for.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() ? line[close + 2] : '?';
}

// Equal sizes rule out numbers nobody asked for, and a count of 1 for each expected number rules
// out both gaps (value() gives 0) and repeats. The expected list must not hold duplicates: {a, a}
// has size 2 while the map can only hold one a.
bool eachOnce(const QMap<QString, int> &delivered, const QStringList &expected)
{
    if (delivered.size() != expected.size())
        return false;
    for (const QString &n : expected)
        if (delivered.value(n) != 1)
            return false;
    return true;
}

// The part common to the send runs; each test appends its own options to it.
const QStringList kSend{QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("周五例会")};

} // namespace

class TestCliWhen : public QObject {
    Q_OBJECT
private slots:
    void quietCommand();
    void sendAtRefusesBadTimes_data();
    void sendAtRefusesBadTimes();
    void sendAtWaitsUntilInterrupted();
    void quietHoursAtTheStart();
    void pauseFileHoldsBetweenBatches();
    void terminalStopBetweenBatches_data();
    void terminalStopBetweenBatches();
};

// Needs no gateway, only a home: the command changes and shows settings. Each step runs a new
// process, so whatever show prints must have been stored by an earlier one.
void TestCliWhen::quietCommand()
{
    test::TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    const auto run = [&](const QStringList &args, QByteArray *out = nullptr) {
        QProcess p;
        p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
                QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("--no-upkeep"), QStringLiteral("quiet")}
                    + args);
        p.waitForFinished(60000);
        if (out)
            *out = p.readAllStandardOutput();
        // A crash becomes -1, so it cannot be mistaken for one of the exit codes compared below.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    // Reads the state back as JSON. Output that is not JSON gives an empty object, which fails the
    // comparisons.
    const auto shown = [&] {
        QByteArray out;
        run({QStringLiteral("show"), QStringLiteral("--json")}, &out);
        return QJsonDocument::fromJson(out).object();
    };
    // A home where nothing was set yet has the quiet hours off, with 21:00 to 08:00 ready for use.
    QCOMPARE(shown(), (QJsonObject{{"on", false}, {"start", "21:00"}, {"end", "08:00"}}));
    QCOMPARE(run({QStringLiteral("on")}), 0);
    QCOMPARE(shown(), (QJsonObject{{"on", true}, {"start", "21:00"}, {"end", "08:00"}}));
    // set changes the times but leaves the switch on, and the hour given as 6:00 comes back in two
    // digits as 06:00. Turning it off afterwards keeps the times.
    QCOMPARE(run({QStringLiteral("set"), QStringLiteral("23:30"), QStringLiteral("6:00")}), 0);
    QCOMPARE(shown(), (QJsonObject{{"on", true}, {"start", "23:30"}, {"end", "06:00"}}));
    QCOMPARE(run({QStringLiteral("off")}), 0);
    QCOMPARE(shown(), (QJsonObject{{"on", false}, {"start", "23:30"}, {"end", "06:00"}}));
    QByteArray plain;
    QCOMPARE(run({}, &plain), 0);
    QCOMPARE(QString::fromUtf8(plain).trimmed(), QStringLiteral("静默时段：23:30–06:00（关）"));
    // Nothing changes on a usage error.
    for (const QStringList &bad : {QStringList{QStringLiteral("set"), QStringLiteral("21:00")},
                                   QStringList{QStringLiteral("set"), QStringLiteral("24:00"), QStringLiteral("08:00")},
                                   QStringList{QStringLiteral("set"), QStringLiteral("08:00"), QStringLiteral("08:00")},
                                   QStringList{QStringLiteral("sometimes")},
                                   QStringList{QStringLiteral("on"), QStringLiteral("--json")}})
        QVERIFY2(run(bad) == 2, qPrintable(bad.join(u' ')));
    QCOMPARE(shown(), (QJsonObject{{"on", false}, {"start", "23:30"}, {"end", "06:00"}}));
}

void TestCliWhen::sendAtRefusesBadTimes_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("says");
    // The format drops the seconds, which only moves the time further back: 10:05:30 less 120 s is
    // written as 10:03. The test can therefore not slip into the current minute.
    const QString past = QDateTime::currentDateTime().addSecs(-120).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QTest::newRow("past") << past << QStringLiteral("定时发送的时间 %1 已经过去").arg(past);
    // February has no 30th, so this has to fail as a malformed time, with the same message as a
    // date without a time, and not be moved on to a day in March.
    QTest::newRow("no such day") << "2031-02-30 10:00" << "--at 的时间应写成";
    QTest::newRow("no time") << "2031-02-03" << "--at 的时间应写成";
}

void TestCliWhen::sendAtRefusesBadTimes()
{
    QFETCH(QString, when);
    QFETCH(QString, says);
    Home h;
    QVERIFY(h.start(numbers(5)));
    QProcess p;
    h.launch(p, kSend + QStringList{QStringLiteral("--at"), when});
    QVERIFY(p.waitForFinished(60000));
    // A refused time is a usage error, and it must leave no trace: nothing at the gateway and all
    // five numbers still queued.
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(says), qPrintable(err));
    QVERIFY(h.delivered().isEmpty());
    QCOMPARE(h.left().size(), 5);
}

void TestCliWhen::sendAtWaitsUntilInterrupted()
{
    Home h;
    const QStringList queue = numbers(5);
    QVERIFY(h.start(queue));
    // Losing the seconds costs less than a minute: at 10:05:40 the time written is 11:05, still 59
    // min 20 s away. The process is thus sure to be waiting when the signal comes.
    const QString when = QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QProcess p;
    h.launch(p, kSend + QStringList{QStringLiteral("--at"), when, QStringLiteral("--json")});
    QString err;
    // The announcement has to be seen before SIGINT is sent; a signal during startup would not
    // test the wait.
    stderrUntil(p, QStringLiteral("等到 %1 发送").arg(when), err);
    QVERIFY2(err.contains(QStringLiteral("等到 %1 发送（按 Ctrl+C 取消）").arg(when)), qPrintable(err));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    // NormalExit with 130 (128 plus 2, the number of SIGINT) means the process handled the signal
    // and left by itself. Had the signal killed it, Qt would report CrashExit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    // A script asking for JSON learns why nothing went.
    const QJsonObject said = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QCOMPARE(said.value(QLatin1String("error")).toString(), QStringLiteral("interrupted"));
    // The default is true, so a missing "ran" fails here instead of passing for false.
    QCOMPARE(said.value(QLatin1String("ran")).toBool(true), false);
    QVERIFY(h.delivered().isEmpty());
    QCOMPARE(h.left(), queue);
}

void TestCliWhen::quietHoursAtTheStart()
{
    Home h;
    const QStringList queue = numbers(30);
    QVERIFY(h.start(queue));
    // Quiet hours around now, whatever the hour (across midnight too).
    const QTime now = QTime::currentTime();
    // QTime wraps at midnight: at 00:30 the hours run from 23:30 to 01:30. Now lies an hour inside
    // either end, which leaves ample time for all the runs below.
    const QString start = now.addSecs(-3600).toString(QStringLiteral("HH:mm"));
    const QString end = now.addSecs(3600).toString(QStringLiteral("HH:mm"));
    QCOMPARE(h.client->run({QStringLiteral("quiet"), QStringLiteral("set"), start, end}), 0);

    QProcess refused;
    h.launch(refused, kSend);
    QVERIFY(refused.waitForFinished(60000));
    QCOMPARE(refused.exitCode(), 2);
    const QString err = QString::fromUtf8(refused.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("现在是静默时段（%1–%2），没有发送").arg(start, end)), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("--ignore-quiet-hours")), qPrintable(err));
    QVERIFY(h.delivered().isEmpty());
    QCOMPARE(h.left(), queue);
    // The same refusal for a script: the code stays 2, and the JSON on standard output carries a
    // fixed error word plus a reason that names the hours.
    QProcess json;
    h.launch(json, kSend + QStringList{QStringLiteral("--json")});
    QVERIFY(json.waitForFinished(60000));
    QCOMPARE(json.exitCode(), 2);
    const QJsonObject said = QJsonDocument::fromJson(json.readAllStandardOutput()).object();
    QCOMPARE(said.value(QLatin1String("error")).toString(), QStringLiteral("quiet_hours"));
    QVERIFY2(said.value(QLatin1String("reason")).toString().contains(QStringLiteral("%1–%2").arg(start, end)),
             qPrintable(said.value(QLatin1String("reason")).toString()));

    // Ignoring the quiet hours and waiting for them exclude each other, so both together are a
    // usage error. The queue is still whole afterwards, as the next run delivers all 30 numbers.
    QCOMPARE(h.client->run(kSend + QStringList{QStringLiteral("--ignore-quiet-hours"), QStringLiteral("--wait-quiet-hours")}), 2);
    QCOMPARE(h.client->run(kSend + QStringList{QStringLiteral("--ignore-quiet-hours")}), 0);
    QVERIFY(eachOnce(h.delivered(), queue));
    QVERIFY(h.left().isEmpty());
}

void TestCliWhen::pauseFileHoldsBetweenBatches()
{
    Home h;
    // More than two batches of 500, so the run also has to carry on across batches once the pause
    // is over.
    const QStringList queue = numbers(1200);
    QVERIFY(h.start(queue));
    const QString pauseFile = h.home.file(QStringLiteral("pause"));
    // An empty file is enough, since its existence is what pauses. It is made before the launch so
    // that the pause holds from before the first batch.
    QFile f(pauseFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    QProcess p;
    h.launch(p, kSend + QStringList{QStringLiteral("--pause-file"), pauseFile});
    QString err;
    stderrUntil(p, QStringLiteral("删除它即继续"), err);
    QVERIFY2(err.contains(QStringLiteral("已暂停：%1 存在，删除它即继续").arg(pauseFile)), qPrintable(err));
    // The pause keeps the process alive and waiting, with nothing delivered and no submission open
    // in the journal.
    QCOMPARE(p.state(), QProcess::Running);
    QVERIFY(h.delivered().isEmpty());
    QCOMPARE(h.open(), 0);

    QVERIFY(QFile::remove(pauseFile));
    QVERIFY(p.waitForFinished(120000));
    // stderrUntil() has already taken the first part of standard error, so the rest is appended to
    // it before the search for the message about going on.
    err += QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(err.contains(QStringLiteral("继续发送")), qPrintable(err));
    QVERIFY(eachOnce(h.delivered(), queue));
    QVERIFY(h.left().isEmpty());
    // A finished run leaves no journal entries at all, finished ones included, which is stricter
    // than open() being 0.
    QCOMPARE(h.entries(), 0);
}

void TestCliWhen::terminalStopBetweenBatches_data()
{
    QTest::addColumn<bool>("kill");
    QTest::newRow("SIGCONT goes on") << false;
    QTest::newRow("killed while stopped, sent again") << true;
}

void TestCliWhen::terminalStopBetweenBatches()
{
    // This local variable hides the function of the same name, so the signals in this test have to
    // be sent with ::kill.
    QFETCH(bool, kill);
    Home h;
    const QStringList queue = numbers(3000); // six batches
    // Answers come late, so the stop lands while batches are still to go.
    QVERIFY(h.start(queue, {QStringLiteral("--delay"), QStringLiteral("300")}));
    QProcess p;
    h.launch(p, kSend);
    // The first delivery shows that sending has begun. waitForFinished(20) serves as a short sleep
    // that also notices if the process ends early.
    while (h.delivered().isEmpty() && p.state() == QProcess::Running)
        p.waitForFinished(20);
    ::kill(pid_t(p.processId()), SIGTSTP);
    QString err;
    stderrUntil(p, QStringLiteral("已暂停（SIGTSTP）"), err);
    QVERIFY2(err.contains(QStringLiteral("已暂停（SIGTSTP）：fg 或 kill -CONT 继续")), qPrintable(err));
    // Stopped between two batches: nothing of the run is open, nothing more goes out.
    QTRY_COMPARE(processState(p.processId()), 'T');
    const int atStop = int(h.delivered().size());
    // The stop has to fall inside the run; with 0 or all 3000 delivered, the checks that follow
    // would prove nothing about a pause between batches.
    QVERIFY2(atStop > 0 && atStop < queue.size(), qPrintable(QString::number(atStop)));
    // Only whole batches of 500 have arrived, for example 500 or 1000: the batch under way was
    // completed before the process stopped.
    QCOMPARE(atStop % 500, 0);
    QCOMPARE(h.open(), 0);

    if (kill) {
        p.kill(); // SIGKILL reaches a stopped process
        QVERIFY(p.waitForFinished(30000));
        // Nothing was delivered between the stop and the kill. The new run then takes up what is
        // left, and the gateway's log spans both runs, so eachOnce() below would catch a number
        // that the second run repeated.
        QCOMPARE(int(h.delivered().size()), atStop);
        QCOMPARE(h.client->run(kSend), 0);
    } else {
        ::kill(pid_t(p.processId()), SIGCONT);
        QVERIFY(p.waitForFinished(120000));
        err += QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(err.contains(QStringLiteral("继续发送")), qPrintable(err));
    }
    QVERIFY(eachOnce(h.delivered(), queue));
    QVERIFY(h.left().isEmpty());
    QCOMPARE(h.entries(), 0);
}

QTEST_GUILESS_MAIN(TestCliWhen)
#include "test_cli_when.moc"
