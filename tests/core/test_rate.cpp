// Rates as the operator writes them, and the token bucket's arithmetic on a
// clock the test moves: no waiting, no timing.
#include "core/rate.h"
#include "sending/send_pace.h"

#include <QTest>

using namespace qunfa;

class TestRate : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void bucket_data();
    void bucket();
    void batchSize_data();
    void batchSize();
    void paceTakesTheLowerRate();
};

void TestRate::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<QString>("written");
    QTest::newRow("per second") << "20/s" << true << 20.0 << "20/s";
    QTest::newRow("per minute") << "600/min" << true << 10.0 << "10/s";
    QTest::newRow("under one a second") << "30/min" << true << 0.5 << "30/min";
    QTest::newRow("odd per minute") << "90/min" << true << 1.5 << "90/min";
    QTest::newRow("spaces, case") << " 5 / S " << true << 5.0 << "5/s";
    QTest::newRow("none") << "0" << true << 0.0 << "";
    QTest::newRow("empty") << "" << true << 0.0 << "";
    QTest::newRow("zero per second") << "0/s" << false << 0.0 << "";
    QTest::newRow("no unit") << "20" << false << 0.0 << "";
    QTest::newRow("per hour") << "20/h" << false << 0.0 << "";
    QTest::newRow("negative") << "-5/s" << false << 0.0 << "";
    QTest::newRow("fraction") << "2.5/s" << false << 0.0 << "";
    QTest::newRow("word") << "fast" << false << 0.0 << "";
}

void TestRate::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, perSecond);
    QFETCH(QString, written);
    const std::optional<MessageRate> r = MessageRate::parse(text);
    QCOMPARE(r.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(r->perSecond, perSecond);
    QCOMPARE(r->text(), written);
    // What is written reads back as the same rate.
    QCOMPARE(MessageRate::parse(r->text())->perSecond, perSecond);
}

// Steps of (clock ms, messages asked) on a bucket of a rate and capacity:
// the wait each asks for before it goes, the clock moved on by that wait.
void TestRate::bucket_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("capacity");
    QTest::addColumn<QList<qint64>>("advanceMs"); // before each take
    QTest::addColumn<QList<double>>("sizes");
    QTest::addColumn<QList<qint64>>("waits");
    // Full at start: one capacity at once, then the rate.
    QTest::newRow("10/s, 10 at a time") << 10.0 << 10.0 << QList<qint64>{0, 0, 0, 0}
                                        << QList<double>{10, 10, 10, 10} << QList<qint64>{0, 1000, 1000, 1000};
    // Larger than the bucket: it waits for a full bucket, then goes into
    // debt, paid off before the next.
    QTest::newRow("debt") << 10.0 << 10.0 << QList<qint64>{0, 0, 0} << QList<double>{30, 10, 10}
                          << QList<qint64>{0, 3000, 1000};
    // An idle spell refills no more than the capacity.
    QTest::newRow("idle") << 10.0 << 10.0 << QList<qint64>{0, 60000, 0} << QList<double>{10, 10, 10}
                          << QList<qint64>{0, 0, 1000};
    // Time already passed counts.
    QTest::newRow("partly refilled") << 4.0 << 4.0 << QList<qint64>{0, 500, 0} << QList<double>{4, 4, 1}
                                     << QList<qint64>{0, 500, 250};
    // Per minute: one message every 2 s.
    QTest::newRow("30/min") << 0.5 << 1.0 << QList<qint64>{0, 0, 1500} << QList<double>{1, 1, 1}
                            << QList<qint64>{0, 2000, 500};
    // No limit never waits.
    QTest::newRow("none") << 0.0 << 1.0 << QList<qint64>{0, 0} << QList<double>{1e6, 1e6} << QList<qint64>{0, 0};
}

void TestRate::bucket()
{
    QFETCH(double, rate);
    QFETCH(double, capacity);
    QFETCH(QList<qint64>, advanceMs);
    QFETCH(QList<double>, sizes);
    QFETCH(QList<qint64>, waits);
    qint64 now = 1000;
    TokenBucket b(MessageRate{rate}, capacity, [&now] { return now; });
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        now += advanceMs[i];
        const qint64 wait = b.waitMs(sizes[i]);
        QVERIFY2(wait == waits[i], qPrintable(QStringLiteral("step %1: %2 ms").arg(i).arg(wait)));
        now += wait;
        QCOMPARE(b.waitMs(sizes[i]), 0);
        b.take(sizes[i]);
    }
}

void TestRate::batchSize_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("smsPerPart");
    QTest::addColumn<int>("size");
    QTest::newRow("no limit") << 0.0 << 1 << 500;
    QTest::newRow("above a batch a second") << 2000.0 << 1 << 500;
    QTest::newRow("a second's worth") << 100.0 << 1 << 100;
    QTest::newRow("two SMS a number") << 100.0 << 2 << 50;
    QTest::newRow("slow") << 0.5 << 1 << 1;
}

void TestRate::batchSize()
{
    QFETCH(double, rate);
    QFETCH(int, smsPerPart);
    QFETCH(int, size);
    QCOMPARE(SendPace::batchSize(MessageRate{rate}, smsPerPart, 500), size);
}

void TestRate::paceTakesTheLowerRate()
{
    qint64 now = 0;
    SendPace pace(MessageRate{10}, [&now] { return now; });
    // The gateway's 5/s is lower than the run's 10/s.
    QCOMPARE(pace.waitMs(QStringLiteral("a"), MessageRate{5}, 5), 0);
    pace.take(QStringLiteral("a"), MessageRate{5}, 5);
    QCOMPARE(pace.waitMs(QStringLiteral("a"), MessageRate{5}, 5), 1000);
    // Another gateway has a bucket of its own; the run's still counts.
    QCOMPARE(pace.waitMs(QStringLiteral("b"), MessageRate{}, 5), 0);
    pace.take(QStringLiteral("b"), MessageRate{}, 5);
    QCOMPARE(pace.waitMs(QStringLiteral("b"), MessageRate{}, 10), 1000);
    // The achieved rate: 30 messages over the 3 s after the first reading.
    SendPace measured(MessageRate{}, [&now] { return now; });
    for (int i = 0; i < 4; ++i) {
        measured.sent(10);
        now += 1000;
    }
    QCOMPARE(measured.currentRate(), 10.0);
    QCOMPARE(measured.secondsLeft(4, 6), 6);
}

QTEST_GUILESS_MAIN(TestRate)
#include "test_rate.moc"
