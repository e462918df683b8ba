// When runs may send: the quiet hours by the clock (across midnight and at
// their edges), a kept schedule, and a run against the real qunfa-gateway
// that reaches the quiet hours between two batches, waits and goes on.
#include "gateway_process.h"
#include "gateway/http_gateway.h"
#include "send_rig.h"
#include "sending/run_gate.h"
#include "sending/send_schedule.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"

#include <QJsonObject>
#include <QMap>
#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// The format needs the seconds. A text without them gives an invalid time, so expected values are
// written out in full.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

class TestRunGate : public QObject {
    Q_OBJECT
private slots:
    void quietHoursByTheClock_data();
    void quietHoursByTheClock();
    void quietHoursAreKept();
    void scheduleIsKeptAndFallsDue();
    void waitUntilFollowsTheClock();
    void pauseHoldsUntilResumedOrCancelled();
    void runWaitsThroughQuietHoursAndSendsEachNumberOnce();
};

// Qt Test runs the function of the same name without "_data" once for each row. Outside the quiet
// hours the expected end is the moment itself, which is why "now" and "until" are equal in those
// rows.
void TestRunGate::quietHoursByTheClock_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("until"); // when they end, seen from now

    const QString day = QStringLiteral("2030-03-10 ");
    QTest::newRow("before, night range") << "21:00" << "08:00" << day + "20:59:59" << false << day + "20:59:59";
    // The start belongs to the quiet hours and the end does not. From 21:00:00 the end lies on the
    // next day; at 08:00:00 sending is allowed again.
    QTest::newRow("at the start") << "21:00" << "08:00" << day + "21:00:00" << true << "2030-03-11 08:00:00";
    QTest::newRow("before midnight") << "21:00" << "08:00" << day + "23:59:59" << true << "2030-03-11 08:00:00";
    // Past midnight the range that began the evening before still holds, so the end is on the same
    // day: 00:00 waits until 08:00, not until the 11th.
    QTest::newRow("at midnight") << "21:00" << "08:00" << day + "00:00:00" << true << day + "08:00:00";
    QTest::newRow("just before the end") << "21:00" << "08:00" << day + "07:59:59" << true << day + "08:00:00";
    QTest::newRow("at the end") << "21:00" << "08:00" << day + "08:00:00" << false << day + "08:00:00";
    QTest::newRow("midday") << "21:00" << "08:00" << day + "12:00:00" << false << day + "12:00:00";
    QTest::newRow("day range, inside") << "13:00" << "14:30" << day + "13:00:00" << true << day + "14:30:00";
    QTest::newRow("day range, end") << "13:00" << "14:30" << day + "14:30:00" << false << day + "14:30:00";
    QTest::newRow("day range, before") << "13:00" << "14:30" << day + "12:59:59" << false << day + "12:59:59";
    QTest::newRow("from midnight") << "00:00" << "06:00" << day + "00:00:00" << true << day + "06:00:00";
    // An end of 00:00 means the midnight that follows the start. One second before it is quiet;
    // midnight itself is not.
    QTest::newRow("to midnight") << "22:00" << "00:00" << day + "23:59:59" << true << "2030-03-11 00:00:00";
    QTest::newRow("to midnight, after") << "22:00" << "00:00" << day + "00:00:00" << false << day + "00:00:00";
    QTest::newRow("start equals end: none") << "08:00" << "08:00" << day + "08:00:00" << false << day + "08:00:00";
}

void TestRunGate::quietHoursByTheClock()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, now);
    QFETCH(bool, quiet);
    QFETCH(QString, until);
    QuietHours hours{true, QuietHours::parseTime(start), QuietHours::parseTime(end)};
    // Catches a mistyped time in a row, which would otherwise look like a fault of the hours
    // themselves.
    QVERIFY(hours.start.isValid() && hours.end.isValid());
    const QDateTime moment = at(now);
    QCOMPARE(hours.hold(moment), quiet);
    QCOMPARE(hours.endAfter(moment), at(until));

    // The gate takes the time from this variable by reference, so its answers depend on the row
    // and not on when the test runs.
    QDateTime clock = moment;
    RunGate gate([&] { return clock; });
    gate.quietHours = hours;
    QCOMPARE(gate.insideQuietHours(), quiet);
    QCOMPARE(gate.holdReason().isEmpty(), !quiet);
    // Switched off, or waived for the run: nothing holds.
    gate.ignoreQuietHours = true;
    QVERIFY(gate.holdReason().isEmpty());
    // The waiver is taken back first, so that the next check rests on the switch alone.
    gate.ignoreQuietHours = false;
    gate.quietHours.on = false;
    QVERIFY(gate.holdReason().isEmpty());
}

void TestRunGate::quietHoursAreKept()
{
    TempHome home;
    const QuietHours fresh = QuietHours::stored(home.paths());
    // A new home has the quiet hours switched off, but the default range is already filled in.
    QVERIFY(!fresh.on);
    QCOMPARE(fresh.range(), QStringLiteral("21:00–08:00"));
    // Both times differ from the defaults, so a failed store or read cannot pass unnoticed.
    QuietHours set{true, QTime(22, 30), QTime(6, 15)};
    set.store(home.paths());
    const QuietHours read = QuietHours::stored(home.paths());
    QVERIFY(read.on);
    QCOMPARE(read.start, QTime(22, 30));
    QCOMPARE(read.end, QTime(6, 15));
    // A hand-spoiled time keeps its default rather than some other hour.
    TIniFileRM(home.paths().config()).WriteString(cfg::kQuiet, cfg::kQuietStart, QStringLiteral("25:99"));
    // Falls back to the default 21:00, neither to the 22:30 stored before nor to 25:99 wrapped
    // round to 01:39.
    QCOMPARE(QuietHours::stored(home.paths()).start, QTime(21, 0));
    for (const char *bad : {"24:00", "7", "aa:bb", "", "12:60"})
        QVERIFY2(!QuietHours::parseTime(QString::fromLatin1(bad)).isValid(), bad);
    // Blanks around the time and an hour of one digit are accepted; a bare hour such as "7" is
    // not.
    QCOMPARE(QuietHours::parseTime(QStringLiteral(" 7:05 ")), QTime(7, 5));
}

void TestRunGate::scheduleIsKeptAndFallsDue()
{
    TempHome home;
    QDateTime now = at(QStringLiteral("2030-05-01 09:00:00"));
    // Both schedules read this one clock by reference, so changing "now" moves time on for them
    // together.
    SendSchedule schedule(home.paths(), [&] { return now; });
    // Not in the future: refused, nothing kept.
    QVERIFY(!schedule.set(now, QStringLiteral("x")).isEmpty());
    QVERIFY(!schedule.set(now.addSecs(-60), QStringLiteral("x")).isEmpty());
    QVERIFY(!schedule.at().isValid());

    // The line break is deliberate: the message must come back from the settings with it intact.
    const QString message = QStringLiteral("通知：\n明天停水");
    QVERIFY(schedule.set(at(QStringLiteral("2030-05-02 10:30:00")), message).isEmpty());
    // Another program (a restarted window) reads the same.
    const SendSchedule again(home.paths(), [&] { return now; });
    QCOMPARE(again.at(), at(QStringLiteral("2030-05-02 10:30:00")));
    QCOMPARE(again.message(), message);
    // From 09:00 on the 1st to 10:30 on the 2nd is 25 hours and 30 minutes, shown as one day and
    // 01:30:00. Under a day, as below, the day part is left out.
    QCOMPARE(again.countdown().zh(), QStringLiteral("定时 2030-05-02 10:30 发送，还有1天 01:30:00"));
    QVERIFY(!again.due());
    QVERIFY(again.keptQuestion().zh().contains(QStringLiteral("保留")));
    now = at(QStringLiteral("2030-05-02 10:29:59"));
    QCOMPARE(again.countdown().zh(), QStringLiteral("定时 2030-05-02 10:30 发送，还有 00:00:01"));
    QVERIFY(!again.due());
    now = at(QStringLiteral("2030-05-02 10:30:00"));
    // Due from the very second of the set time. It becomes late only after more than two minutes:
    // 10:32:00 is still in time, 10:32:01 is not.
    QVERIFY(again.due());
    QVERIFY(!again.late());
    now = at(QStringLiteral("2030-05-02 10:32:00"));
    QVERIFY(!again.late());
    now = at(QStringLiteral("2030-05-02 10:32:01"));
    QVERIFY(again.late());
    // Past its time it is never sent without the operator's word.
    QVERIFY(again.keptQuestion().zh().contains(QStringLiteral("没有按时发出")));
    schedule.clear();
    // The other object was cleared, yet this one sees it: the schedule is read from the store
    // again and not remembered from construction.
    QVERIFY(!again.at().isValid());
    QVERIFY(!again.due());

    QCOMPARE(SendSchedule::parse(QStringLiteral("2030-01-31 09:30")), at(QStringLiteral("2030-01-31 09:30:00")));
    QCOMPARE(SendSchedule::parse(QStringLiteral(" 2030-01-31 09:30:15 ")), at(QStringLiteral("2030-01-31 09:30:15")));
    for (const char *bad : {"2030-02-30 09:30", "2030-01-31", "09:30", "tomorrow", "2030-01-31 24:00"})
        QVERIFY2(!SendSchedule::parse(QString::fromLatin1(bad)).isValid(), bad);
}

void TestRunGate::waitUntilFollowsTheClock()
{
    QDateTime now = at(QStringLiteral("2030-05-01 09:00:00"));
    QList<int> waits;
    // Stands in for sleeping: it notes the length and moves the clock on by it, so an hour's wait
    // costs no time.
    const auto wait = [&](int ms) {
        waits << ms;
        now = now.addMSecs(ms);
    };
    QVERIFY(waitUntil(now.addSecs(1), [&] { return now; }, wait, [] { return false; }, 300));
    // One second in steps of at most 300 ms: three full steps make 900, and the last is cut to the
    // 100 that remain, so the wait does not overshoot.
    QCOMPARE(waits, (QList<int>{300, 300, 300, 100}));
    // A stop ends the wait before the time.
    int looks = 0;
    // The third look at the stop ends an hour's wait after a few steps. The result is false, which
    // tells the caller that the time was not reached.
    QVERIFY(!waitUntil(now.addSecs(3600), [&] { return now; }, wait, [&] { return ++looks == 3; }, 300));
    QVERIFY(now < at(QStringLiteral("2030-05-01 10:00:00")));
}

void TestRunGate::pauseHoldsUntilResumedOrCancelled()
{
    QDateTime now = at(QStringLiteral("2030-05-01 12:00:00"));
    RunGate gate([&] { return now; }, [&](int ms) { now = now.addMSecs(ms); });
    NullProgress progress;
    QStringList held;
    gate.onHold = [&](const Text &t) { held << t.zh(); };
    // With nothing holding, the gate lets the batch go at once and does not call onHold.
    QVERIFY(gate.waitBeforeBatch(progress, [] { return false; }));
    QVERIFY(held.isEmpty());

    // Paused: it waits (and says so once) until resumed.
    gate.setPaused(true);
    int looks = 0;
    // The cancel check doubles as a hook into the wait: at the fifth look it resumes the gate, and
    // by returning false it never cancels.
    QVERIFY(gate.waitBeforeBatch(progress, [&] {
        if (++looks == 5)
            gate.setPaused(false);
        return false;
    }));
    // The reason is reported once, not at every look, and an empty text marks the end of the hold.
    QCOMPARE(held, (QStringList{QStringLiteral("已暂停"), QString()}));
    QVERIFY(looks >= 5);

    // A pause source (a pause file) holds as well; a cancel while paused ends the wait.
    held.clear();
    // setPaused is off again by now, so this source alone holds the gate.
    gate.pauseSource = [] { return true; };
    looks = 0;
    QVERIFY(!gate.waitBeforeBatch(progress, [&] { return ++looks == 3; }));
    // After a cancel no empty text follows, because the hold ended without the run going on.
    QCOMPARE(held, QStringList{QStringLiteral("已暂停")});
}

void TestRunGate::runWaitsThroughQuietHoursAndSendsEachNumberOnce()
{
    QTemporaryDir dir;
    GatewayProcess server(dir.path());
    int code = -1;
    server.run({QStringLiteral("add-account"), QStringLiteral("--account"), QStringLiteral("1001"),
                QStringLiteral("--balance"), QStringLiteral("10000"), QStringLiteral("--price"), QStringLiteral("0.05")},
               "gate-secret\n", &code);
    QCOMPARE(code, 0);
    QVERIFY(server.start());
    HttpGateway client;
    client.setAddress(QStringLiteral("127.0.0.1"), server.port());
    client.setTimeout(5000);

    const QStringList numbers = mobiles(2500); // five batches
    Rig rig(numbers, {}, QStringLiteral("晚安"), &client);
    rig.host.account = QStringLiteral("1001");
    rig.host.password = QStringLiteral("gate-secret");
    rig.setBalance(10000);

    // The clock moves a minute at every look and with every wait: the third
    // batch goes at 20:59:30, the fourth finds the quiet hours begun.
    QDateTime now = at(QStringLiteral("2030-03-10 20:57:30"));
    QDateTime looked;
    // Each look returns the current time and then adds a minute. With one look per batch these are
    // 20:57:30, 20:58:30, 20:59:30 and 21:00:30, so a further look at the clock in the gate would
    // change how many batches get out.
    RunGate gate(
        [&] {
            // Keeps the time that was handed out, since "now" is already a minute further. onHold
            // reads it to learn when the gate let the run go on.
            looked = now;
            now = now.addSecs(60);
            return looked;
        },
        [&](int ms) { now = now.addMSecs(ms); });
    gate.quietHours = {true, QTime(21, 0), QTime(8, 0)};
    // A wait of 15 minutes and the minute of the look move the clock by at most 16, so the night
    // passes in some forty rounds and the run resumes well before 08:30.
    gate.pollMs = 15 * 60 * 1000;
    // The -1 values stay if the gate never holds, so the checks after the run fail instead of
    // passing by chance.
    qsizetype deliveredAtHold = -1;
    qint64 openAtHold = -1;
    QDateTime resumedAt;
    gate.onHold = [&](const Text &reason) {
        if (reason.isEmpty()) {
            resumedAt = looked;
            return;
        }
        QCOMPARE(reason.zh(), QStringLiteral("静默时段（21:00–08:00），08:00 继续发送"));
        // Read while the run is held, so it shows what the server had really received by then. The
        // text fits one SMS, so each number has one row.
        deliveredAtHold = server.log().size();
        openAtHold = SendJournal(rig.conn).openNumbers();
    };
    // The engine gets the gate as a pointer, so the gate has to outlive it, as the order of
    // declaration ensures.
    SendEngine engine({rig.ws, rig.box, rig.host, client, rig.seam, rig.progress, [](int) {}, {}, {}, &gate});
    const SendRunSummary run = engine.start();

    // Three batches of 500 went out before 21:00; the fourth and fifth wait for the morning.
    QCOMPARE(deliveredAtHold, qsizetype(1500));
    QCOMPARE(openAtHold, qint64(0)); // nothing of the run open while it waits
    QVERIFY(rig.window.texts.contains(QStringLiteral("静默时段（21:00–08:00），08:00 继续发送")));
    QVERIFY2(resumedAt >= at(QStringLiteral("2030-03-11 08:00:00")), qPrintable(resumedAt.toString()));
    QVERIFY(resumedAt < at(QStringLiteral("2030-03-11 08:30:00")));
    QVERIFY(run.done);
    QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("短信发送成功")});
    QMap<QString, int> times;
    for (const QJsonObject &row : server.log())
        ++times[row.value(QLatin1String("number")).toString()];
    // As many different numbers as were queued, and each of them exactly once below: together
    // these rule out lost, doubled and foreign numbers across the break.
    QCOMPARE(times.size(), numbers.size());
    for (const QString &n : numbers)
        QVERIFY2(times.value(n) == 1, qPrintable(n));
    QVERIFY(rig.queue().isEmpty());
}

QTEST_MAIN(TestRunGate)
#include "test_run_gate.moc"
