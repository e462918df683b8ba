// Several gateways and a rate limit, with the real qunfa-cli against real
// qunfa-gateway processes: a batch that the first gateway provably did not
// send goes to the next one, a batch of unknown outcome never does, and a
// paced run still sends every number once. The gateways' own logs are the
// proof.
#include "gateway_process.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QTest>

using namespace qunfa;

class TestFailover : public QObject {
    Q_OBJECT
private slots:
    void firstGatewayDown();
    void kannelDownFailsOverToQunfa();
    void firstGatewayFailsMidRun_data();
    void firstGatewayFailsMidRun();
    void unknownOutcomeStaysWithItsGateway();
    void pacedRunSendsEveryNumberOnce();
    void gatewayCommandsKeepTheList();
    void carriersGoToTheirGateway_data();
    void carriersGoToTheirGateway();
};

namespace {

QStringList someNumbers(int n, int offset = 0)
{
    QStringList numbers;
    for (int i = 0; i < n; ++i)
        numbers << QStringLiteral("139%1").arg(i + offset, 8, 10, QLatin1Char('0'));
    return numbers;
}

// The numbers in a gateway's log, each with how often it came.
QMap<QString, int> logged(const GatewayProcess &gw)
{
    QMap<QString, int> out;
    for (const QJsonObject &row : gw.log())
        ++out[row.value(QLatin1String("number")).toString()];
    return out;
}

// A home that sends through a first gateway (client.gateway()) and can add
// a second one, both with account 7001.
struct TwoGateways {
    test::TempHome home;
    std::unique_ptr<CliOnGateway> client;
    std::unique_ptr<GatewayProcess> second;

    // addArgs: further options of the second gateway's `gateway add`.
    bool start(const QStringList &firstArgs = {}, const QStringList &secondArgs = {}, const QStringList &addArgs = {})
    {
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        client = std::make_unique<CliOnGateway>(home.path(), firstArgs);
        if (!client->ok())
            return false;
        const QString dir = QDir(home.path()).filePath(QStringLiteral("second"));
        QDir().mkpath(dir);
        second = std::make_unique<GatewayProcess>(dir);
        return second->start(QStringList{QStringLiteral("--setup"), QDir(home.path()).filePath(QStringLiteral("setup.json"))}
                             + secondArgs)
            && client->run(QStringList{QStringLiteral("gateway"), QStringLiteral("add"), QStringLiteral("backup"),
                                       QStringLiteral("127.0.0.1"), QString::number(second->port())}
                           + addArgs)
                == 0;
    }
    void fill(const QStringList &numbers)
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        test::fillQueue(conn, numbers);
    }
    QStringList left()
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        return test::queueNumbers(conn);
    }
    qint64 openEntries()
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        Statement s = conn.prepare(QStringLiteral("SELECT count(*) FROM send_journal"));
        return s.next() ? s.integer(0) : -1;
    }
    QJsonArray gateways()
    {
        QByteArray out;
        if (client->run({QStringLiteral("gateway"), QStringLiteral("list"), QStringLiteral("--json")}, &out) != 0)
            return {};
        return QJsonDocument::fromJson(out).object().value(QLatin1String("gateways")).toArray();
    }
    QStringList gatewayNames()
    {
        QStringList names;
        for (const QJsonValue &g : gateways())
            names << g.toObject().value(QLatin1String("name")).toString();
        return names;
    }
    // The last run's messages per gateway, as history --json gives them.
    QJsonObject lastRunGateways()
    {
        QByteArray out;
        if (client->run({QStringLiteral("history"), QStringLiteral("--json")}, &out) != 0)
            return {};
        return QJsonDocument::fromJson(out).array().first().toObject().value(QLatin1String("gateways")).toObject();
    }
};

const QStringList kSend{QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("通知")};

// Every number of numbers exactly once across the logs.
void verifyEachOnce(const QStringList &numbers, const QList<QMap<QString, int>> &logs)
{
    QMap<QString, int> all;
    for (const auto &log : logs)
        for (auto it = log.begin(); it != log.end(); ++it)
            all[it.key()] += it.value();
    QCOMPARE(all.size(), numbers.size());
    for (const QString &n : numbers)
        QVERIFY2(all.value(n) == 1, qPrintable(QStringLiteral("%1 received %2 times").arg(n).arg(all.value(n))));
}

} // namespace

void TestFailover::firstGatewayDown()
{
    TwoGateways t;
    QVERIFY(t.start());
    t.client->gateway().stop(); // connection refused from now on
    const QStringList numbers = someNumbers(1200);
    t.fill(numbers);
    QCOMPARE(t.client->run(kSend), 0);
    const QMap<QString, int> second = logged(*t.second);
    verifyEachOnce(numbers, {second});
    QVERIFY(t.left().isEmpty());
    QCOMPARE(t.openEntries(), 0);
    QCOMPARE(t.lastRunGateways(), (QJsonObject{{QStringLiteral("backup"), 1200}}));
}

// A first gateway of another kind, without idempotency keys (each call is
// marked in flight first): a refused connection proves nothing went out,
// so its batches move on too.
void TestFailover::kannelDownFailsOverToQunfa()
{
    TwoGateways t;
    QVERIFY(t.start());
    GatewayProcess &first = t.client->gateway();
    const QString port = QString::number(first.port());
    first.stop();
    QCOMPARE(t.client->run({QStringLiteral("server"), QStringLiteral("127.0.0.1"), port, QStringLiteral("--kind"),
                            QStringLiteral("kannel"), QStringLiteral("--user"), QStringLiteral("k")}),
             0);
    const QStringList numbers = someNumbers(600);
    t.fill(numbers);
    QCOMPARE(t.client->run(kSend), 0);
    verifyEachOnce(numbers, {logged(*t.second)});
    QCOMPARE(t.openEntries(), 0);
    QCOMPARE(t.lastRunGateways(), (QJsonObject{{QStringLiteral("backup"), 600}}));
}

void TestFailover::firstGatewayFailsMidRun_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("refuses with nothing sent") << false;
    QTest::newRow("stopped: connections refused") << true;
}

void TestFailover::firstGatewayFailsMidRun()
{
    QFETCH(bool, stopped);
    TwoGateways t;
    // Slow answers, so that the run is still going when the first gateway starts refusing.
    QVERIFY(t.start({QStringLiteral("--delay"), QStringLiteral("150")}));
    GatewayProcess &first = t.client->gateway();
    const QStringList numbers = someNumbers(10000);
    t.fill(numbers);

    QProcess cli;
    cli.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
              QStringList{QStringLiteral("--home"), t.home.path(), QStringLiteral("--no-upkeep")} + kSend);
    QVERIFY(cli.waitForStarted(10000));
    // Once the first batch is in its log, the first gateway refuses every
    // submission with a code that proves nothing was sent, or stops (after
    // answering the submission under way) and refuses every connection.
    QTRY_VERIFY_WITH_TIMEOUT(!first.log().isEmpty() || cli.state() == QProcess::NotRunning, 60000);
    if (stopped)
        first.stop();
    else
        QVERIFY(first.setFaults({{QStringLiteral("refuse"), 1000000}, {QStringLiteral("refuseCode"), -12}}));
    QVERIFY(cli.waitForFinished(300000));
    QCOMPARE(cli.exitCode(), 0);

    const QMap<QString, int> a = logged(first), b = logged(*t.second);
    verifyEachOnce(numbers, {a, b});
    QVERIFY(!a.isEmpty());
    QVERIFY2(!b.isEmpty(), "the run ended before the first gateway refused");
    QVERIFY(t.left().isEmpty());
    QCOMPARE(t.openEntries(), 0);
    const QJsonObject by = t.lastRunGateways();
    QCOMPARE(by.value(QLatin1String("main")).toInteger() + by.value(QLatin1String("backup")).toInteger(),
             qint64(numbers.size()));
    QCOMPARE(by.value(QLatin1String("backup")).toInteger(), qint64(b.size()));
}

void TestFailover::unknownOutcomeStaysWithItsGateway()
{
    TwoGateways t;
    // The first gateway sends, then loses every answer, repeats included.
    QVERIFY(t.start({QStringLiteral("--drop"), QStringLiteral("1000")}));
    const QStringList numbers = someNumbers(700);
    t.fill(numbers);
    const int status = t.client->run(kSend);
    QVERIFY2(status == 4 || status == 0, qPrintable(QString::number(status)));
    // Nothing went to the second gateway: that would be a second copy.
    QVERIFY(logged(*t.second).isEmpty());
    const QMap<QString, int> first = logged(t.client->gateway());
    QVERIFY(!first.isEmpty());
    for (auto it = first.begin(); it != first.end(); ++it)
        QCOMPARE(it.value(), 1);
    // What the first gateway sent is settled with it, never resent: a later
    // resend of the pending entries finds nothing to send again.
    t.client->gateway().setFaults({{QStringLiteral("drop"), 0}});
    t.client->run({QStringLiteral("pending"), QStringLiteral("resend")});
    QCOMPARE(t.client->run(kSend), 0);
    verifyEachOnce(numbers, {logged(t.client->gateway()), logged(*t.second)});
    QVERIFY(logged(*t.second).isEmpty());
}

void TestFailover::pacedRunSendsEveryNumberOnce()
{
    TwoGateways t;
    QVERIFY(t.start());
    // A rate below a batch a second: submissions of a second's worth.
    const QStringList numbers = someNumbers(250);
    t.fill(numbers);
    QCOMPARE(t.client->run(kSend + QStringList{QStringLiteral("--rate"), QStringLiteral("100/s")}), 0);
    verifyEachOnce(numbers, {logged(t.client->gateway()), logged(*t.second)});
    QVERIFY(logged(*t.second).isEmpty());
    QVERIFY(t.left().isEmpty());
    QCOMPARE(t.client->run({QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("x"),
                            QStringLiteral("--rate"), QStringLiteral("fast")}),
             2);
}

// add, list, order and remove as an operator runs them: the options of
// server on a further gateway, and the refusals that keep the list whole.
void TestFailover::gatewayCommandsKeepTheList()
{
    TwoGateways t;
    QVERIFY(t.start());
    const auto cli = [&](const QString &line) { return t.client->run(line.split(u' ')); };
    QCOMPARE(cli(QStringLiteral("gateway add third 127.0.0.1 2776 --kind smpp --system-id s1 --rate 600/min --carriers 联通,电信")), 0);
    QCOMPARE(t.gatewayNames(), (QStringList{"main", "backup", "third"}));
    const QJsonObject third = t.gateways().at(2).toObject();
    QCOMPARE(third.value(QLatin1String("kind")).toString(), QStringLiteral("smpp"));
    QCOMPARE(third.value(QLatin1String("port")).toInt(), 2776);
    QCOMPARE(third.value(QLatin1String("rate")).toString(), QStringLiteral("10/s"));
    QCOMPARE(third.value(QLatin1String("carriers")).toArray(), (QJsonArray{"unicom", "telecom"}));

    struct Refusal {
        const char *line;
        int status;
    };
    const Refusal refusals[] = {
        {"gateway add backup 127.0.0.1 1", 1},                   // a name in use
        {"gateway add fourth 127.0.0.1 1 --carriers unicom", 1}, // 联通 is third's
        {"gateway add fourth 127.0.0.1 1 --carriers 广电", 2},
        {"gateway add fourth 127.0.0.1 1 --rate fast", 2},
        {"gateway add fourth 127.0.0.1", 2},
        {"gateway add bad/name 127.0.0.1 1", 2},
        {"gateway order main nosuch", 1},
        {"gateway order main main", 1},
        {"gateway remove nosuch", 1},
        {"server 127.0.0.1 1 --carriers telecom", 1}, // the first gateway may not take third's either
    };
    for (const Refusal &r : refusals)
        QVERIFY2(cli(QString::fromUtf8(r.line)) == r.status, r.line);
    QCOMPARE(t.gatewayNames(), (QStringList{"main", "backup", "third"}));

    QCOMPARE(cli(QStringLiteral("gateway order third main")), 0);
    QCOMPARE(t.gatewayNames(), (QStringList{"third", "main", "backup"}));
    QByteArray plain;
    QCOMPARE(t.client->run({QStringLiteral("gateway"), QStringLiteral("list")}, &plain), 0);
    QCOMPARE(QString::fromUtf8(plain).split(u'\n').first(),
             QStringLiteral("third\tsmpp\t127.0.0.1\t2776\t10/s\tunicom,telecom"));

    QCOMPARE(cli(QStringLiteral("gateway remove third")), 0);
    QCOMPARE(cli(QStringLiteral("gateway remove backup")), 0);
    QCOMPARE(t.gatewayNames(), QStringList{"main"});
    QCOMPARE(cli(QStringLiteral("gateway remove main")), 1); // the only one
    // Its carriers went with it: another gateway may take them now.
    QCOMPARE(cli(QStringLiteral("gateway add fourth 127.0.0.1 1 --carriers unicom")), 0);
}

void TestFailover::carriersGoToTheirGateway_data()
{
    QTest::addColumn<bool>("backupDown");
    QTest::newRow("each carrier to its gateway") << false;
    QTest::newRow("the routed gateway down: the others in order") << true;
}

// 联通 and 电信 go to backup first, 移动 to the first that is up; the
// carrier is read from the prefixes as the clean-up reads it (1349 is
// 电信's, though 134 is 移动's).
void TestFailover::carriersGoToTheirGateway()
{
    QFETCH(bool, backupDown);
    TwoGateways t;
    QVERIFY(t.start({}, {}, {QStringLiteral("--carriers"), QStringLiteral("unicom,电信")}));
    QStringList mobile, others;
    for (int i = 0; i < 300; ++i) {
        mobile << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'))
               << QStringLiteral("1348%1").arg(i, 7, 10, QLatin1Char('0'));
        others << QStringLiteral("130%1").arg(i, 8, 10, QLatin1Char('0'))
               << QStringLiteral("1349%1").arg(i, 7, 10, QLatin1Char('0'));
    }
    QStringList all;
    for (int i = 0; i < mobile.size(); ++i)
        all << mobile[i] << others[i];
    t.fill(all);
    if (backupDown)
        t.second->stop();
    QCOMPARE(t.client->run(kSend), 0);

    const QMap<QString, int> first = logged(t.client->gateway());
    const QMap<QString, int> second = backupDown ? QMap<QString, int>{} : logged(*t.second);
    verifyEachOnce(all, {first, second});
    const QStringList toSecond = backupDown ? QStringList{} : others;
    QCOMPARE(QStringList(second.keys()), [&] { QStringList s = toSecond; s.sort(); return s; }());
    QVERIFY(t.left().isEmpty());
    QCOMPARE(t.openEntries(), 0);
    const QJsonObject by = t.lastRunGateways();
    QCOMPARE(by.value(QLatin1String("main")).toInteger(), qint64(first.size()));
    QCOMPARE(by.value(QLatin1String("backup")).toInteger(), qint64(second.size()));
}

QTEST_GUILESS_MAIN(TestFailover)
#include "test_failover.moc"
