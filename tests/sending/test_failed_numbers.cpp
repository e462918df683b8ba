// The failed numbers of a run: their CSV file, and their way back onto the
// send list without opted-out numbers or numbers the list already holds.
#include "delivery_fixture.h"
#include "sending/failed_numbers.h"
#include "sending/opt_out.h"
#include "testkit.h"

#include <QTest>

using namespace qunfa;

// Tests what becomes of a run's failed numbers: the exact bytes failedCsv writes for one row, and
// which numbers requeueFailed puts back on the send list. The CSV test is table-driven and needs
// no storage. The requeue test works on a database in a temporary home, and its steps build on
// each other: accept two runs, report, expire, opt out, fill the list, then requeue twice.
class TestFailedNumbers : public QObject {
    Q_OBJECT
private slots:
    void csvRowAsExcelReadsIt_data();
    void csvRowAsExcelReadsIt();
    void requeueLeavesOutOptOutsAndListedNumbers();
};

// 2026-12-17 01:00:30 UTC.
constexpr qint64 kReportAt = 1797469230;

void TestFailedNumbers::csvRowAsExcelReadsIt_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("error");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QString>("line");
    const int failed = int(DeliveryState::Failed), expired = int(DeliveryState::Expired);
    // The time column is local time with its offset: 01:00:30 UTC plus eight hours gives
    // 09:00:30+08:00.
    QTest::newRow("plain") << "13800000001" << failed << 1 << kReportAt
                           << "13800000001,发送失败,空号（号码不存在）,2026-12-17T09:00:30+08:00";
    // A leading + would be read as a formula.
    QTest::newRow("plus") << "+86 138-0000-0002" << failed << 2 << kReportAt
                          << "'+86 138-0000-0002,发送失败,关机或不在服务区,2026-12-17T09:00:30+08:00";
    // The comma is part of the number, so the field is quoted to keep the row at four columns.
    QTest::newRow("comma") << "138,0003" << failed << 3 << kReportAt
                           << "\"138,0003\",发送失败,被运营商拦截,2026-12-17T09:00:30+08:00";
    // The apostrophe goes in before the quoting, so it stands inside the outer quotes, and the
    // inner quotes are doubled.
    QTest::newRow("formula and quotes") << "=HYPERLINK(\"x\")" << failed << 4 << kReportAt
                                        << "\"'=HYPERLINK(\"\"x\"\")\",发送失败,短信中心拒收,2026-12-17T09:00:30+08:00";
    // A code without a text of its own still shows its number, so it can be looked up.
    QTest::newRow("unknown code") << "13800000006" << failed << 77 << kReportAt
                                  << "13800000006,发送失败,未送达（代码77）,2026-12-17T09:00:30+08:00";
    // No report came: no time to give.
    QTest::newRow("expired, no time") << "13800000005" << expired << 0 << qint64(0)
                                      << "13800000005,已过期,在回执期限内没有收到回执,";
}

void TestFailedNumbers::csvRowAsExcelReadsIt()
{
    QFETCH(QString, number);
    QFETCH(int, state);
    QFETCH(int, error);
    QFETCH(qint64, at);
    QFETCH(QString, line);
    const auto s = DeliveryState(state);
    // The zone is fixed at 28800 seconds east, so the result doesn't depend on the machine's time
    // zone. The reason comes from DeliveryLog::reason, so the table checks those texts too.
    const QByteArray csv = failedCsv({{number, s, error, DeliveryLog::reason(s, error), at}}, QTimeZone(8 * 3600));
    // Excel needs the byte order mark to read the file as UTF-8; its three bytes are skipped
    // below.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(csv.mid(3), (QStringLiteral("号码,状态,原因,时间\r\n") + line + QStringLiteral("\r\n")).toUtf8());
}

void TestFailedNumbers::requeueLeavesOutOptOutsAndListedNumbers()
{
    test::TempHome home;
    Connection conn(home.paths().database(), home.password());
    conn.open();
    test::acceptRun(conn, QStringLiteral("r1"),
                    {"13800000001", "13800000002", "13800000003", "13800000004", "13800000005", "13800000006",
                     "+8613800000007", "13800000007"},
                    kReportAt - 60);
    // A second run with a failure of its own shows that requeueing r1 stays within r1.
    test::acceptRun(conn, QStringLiteral("r2"), {"13700000001"}, kReportAt - 60);
    const ApplyResult applied = test::report(
        conn,
        {{"13800000001", DeliveryState::Delivered},
         {"13800000002", DeliveryState::Failed, 1},
         {"13800000003", DeliveryState::Failed, 2},
         {"13800000005", DeliveryState::Failed, 2},
         {"+8613800000007", DeliveryState::Failed, 1},
         {"13800000007", DeliveryState::Failed, 1},
         {"13700000001", DeliveryState::Failed, 1}},
        kReportAt);
    QCOMPARE(applied.applied, qint64(7));
    // Comes after the reports, so that only the numbers still without one are waiting.
    DeliveryLog(conn).expireWaiting(kReportAt, kReportAt); // 4 and 6 expire
    OptOutList(conn).add({QStringLiteral("+86 138 0000 0003")});
    test::fillQueue(conn, {"13900000000", "13800000005"});

    const Requeued first = requeueFailed(conn, QStringLiteral("r1"));
    // Seven of r1's eight entries failed or expired, and the three counts add up to that: 4 + 1 +
    // 2.
    QCOMPARE(first.added, qint64(4));
    QCOMPARE(first.optedOut, qint64(1));      // 3, written another way on the list
    QCOMPARE(first.alreadyListed, qint64(2)); // 5 was there; 7 is one phone written twice
    // At the end, in the order they were sent; r2's number is not r1's.
    QCOMPARE(test::queueNumbers(conn), (QStringList{"13900000000", "13800000005", "13800000002", "13800000004",
                                                    "13800000006", "+8613800000007"}));
    QCOMPARE(requeueReport(first).zh(),
             QStringLiteral("已将4个失败号码重新加入发送列表，退订名单中的1个号码未加入，已在列表中的2个号码未重复加入"));

    // A second click adds nothing.
    const Requeued again = requeueFailed(conn, QStringLiteral("r1"));
    QCOMPARE(again.added, qint64(0));
    QCOMPARE(again.optedOut, qint64(1));
    // The four just added, 5, and the second spelling of 7.
    QCOMPARE(again.alreadyListed, qint64(6));
    QCOMPARE(int(test::queueNumbers(conn).size()), 6);
    // Counts of zero leave their clauses out of the sentence.
    QCOMPARE(requeueReport(Requeued{2, 0, 0}).zh(), QStringLiteral("已将2个失败号码重新加入发送列表"));
}

QTEST_GUILESS_MAIN(TestFailedNumbers)
#include "test_failed_numbers.moc"
