// Delivery reports: the rules of the delivery log, and a whole run through
// the real qunfa-cli and qunfa-gateway whose reports must end as the
// gateway's own log of outcomes says, number by number.
#include "gateway_process.h"
#include "sending/delivery_log.h"
#include "sending/report_poll.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "storage/sqlite.h"
#include "testkit.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTest>

using namespace qunfa;

namespace {

using S = DeliveryState;

DeliveryReport byId(const QString &id, S state, int error = 0)
{
    DeliveryReport r;
    r.messageId = id;
    r.state = state;
    r.error = error;
    return r;
}

DeliveryReport byPlace(const QString &run, int part, const QString &number, S state)
{
    DeliveryReport r;
    r.run = run;
    r.part = part;
    r.number = number;
    r.state = state;
    return r;
}

struct Db {
    test::TempHome home;
    Connection conn{home.paths().database(), home.password()};
    Db() { conn.open(); }
    // Run "r1": a, c, d accepted with IDs 1, 3, 4 (b refused: no message);
    // run "r2", two parts: x and y, part 0 IDs p0x, p0y, part 1 IDs p1x,
    // p1y; run "k" through a gateway without IDs (Kannel): k1, k2.
    void seed()
    {
        DeliveryLog log(conn);
        Transaction t(conn);
        log.accepted(QStringLiteral("r1"), 0, 1, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
                     {QStringLiteral("1"), QString(), QStringLiteral("3"), QStringLiteral("4")}, {1}, 100);
        const qint64 first = log.accepted(QStringLiteral("r2"), 0, 2, {QStringLiteral("x"), QStringLiteral("y")},
                                          {QStringLiteral("p0x"), QStringLiteral("p0y")}, {}, 200);
        log.accepted(QStringLiteral("r2"), 1, 2, {QStringLiteral("x"), QStringLiteral("y")},
                     {QStringLiteral("p1x"), QStringLiteral("p1y")}, {}, 200, first);
        log.accepted(QStringLiteral("k"), 0, 1, {QStringLiteral("k1"), QStringLiteral("k2")}, {}, {}, 300);
        t.commit();
    }
};

QString countsText(const DeliveryCounts &c)
{
    return QStringLiteral("%1/%2/%3/%4").arg(c.delivered).arg(c.failed).arg(c.expired).arg(c.waiting);
}

using Batches = std::vector<std::vector<DeliveryReport>>;

// A gateway that answers report queries from a script of pages.
class PagedGateway : public Gateway {
public:
    std::vector<ReportsResult> pages;
    QStringList cursors; // the cursor of every query
    BalanceResult balance(const Credentials &) override { return {}; }
    RechargeResult recharge(const Credentials &, const QString &, const QString &) override { return {}; }
    SubmitResult submit(const Submission &) override { return {}; }
    int setAddress(const QString &, int) override { return 0; }
    Text describe(int) const override { return {}; }
    void beginSubmission() override {}
    bool hasReportQuery() const override { return true; }
    ReportsResult reports(const Credentials &, const QString &cursor, int) override
    {
        cursors << cursor;
        const size_t i = size_t(cursors.size() - 1);
        return i < pages.size() ? pages[i] : ReportsResult{0, {}, cursor, 1};
    }
};

} // namespace

Q_DECLARE_METATYPE(Batches)

class TestDeliveryReports : public QObject {
    Q_OBJECT
private slots:
    void reportRules_data();
    void reportRules();
    void expiryGivesUpWhatStillWaits();
    void shortPagesAreReadToTheEnd();
    void runThroughGatewayMatchesItsOutcomes();
};

// Each row: reports applied in order; then the counts of r1 and r2
// (delivered/failed/expired/waiting) and how the last batch was taken.
void TestDeliveryReports::reportRules_data()
{
    QTest::addColumn<Batches>("batches");
    QTest::addColumn<QString>("r1");
    QTest::addColumn<QString>("r2");
    QTest::addColumn<QString>("k");
    QTest::addColumn<QString>("last"); // applied/repeated/unknown of the last batch

    using V = Batches;
    QTest::newRow("nothing yet") << V{} << "0/0/0/3" << "0/0/0/2" << "0/0/0/2" << "0/0/0";
    QTest::newRow("delivered and failed")
        << V{{byId("1", S::Delivered), byId("3", S::Failed, 2)}} << "1/1/0/1" << "0/0/0/2" << "0/0/0/2" << "2/0/0";
    QTest::newRow("unknown ID and refused number ignored")
        << V{{byId("999", S::Delivered), byPlace("r1", 0, "b", S::Delivered), byPlace("nope", 0, "a", S::Failed)}}
        << "0/0/0/3" << "0/0/0/2" << "0/0/0/2" << "0/0/3";
    QTest::newRow("a part never sent") << V{{byPlace("r1", 1, "a", S::Delivered)}} << "0/0/0/3" << "0/0/0/2" << "0/0/0/2" << "0/0/1";
    QTest::newRow("repeat counts once")
        << V{{byId("1", S::Delivered)}, {byId("1", S::Delivered), byId("1", S::Delivered)}} << "1/0/0/2" << "0/0/0/2" << "0/0/0/2"
        << "0/2/0";
    QTest::newRow("final stays final")
        << V{{byId("1", S::Delivered)}, {byId("1", S::Failed), byId("1", S::Waiting), byId("1", S::AtSmsc)}}
        << "1/0/0/2" << "0/0/0/2" << "0/0/0/2" << "0/3/0";
    QTest::newRow("at the SMSC still waits, then delivered")
        << V{{byId("4", S::AtSmsc)}, {byId("4", S::AtSmsc), byId("4", S::Delivered)}} << "1/0/0/2" << "0/0/0/2" << "0/0/0/2"
        << "1/1/0";
    QTest::newRow("by place as Kannel reports")
        << V{{byPlace("k", 0, "k1", S::Delivered), byPlace("k", 0, "k2", S::Failed), byPlace("k", 1, "k1", S::Failed),
              byPlace("k", 0, "k3", S::Failed)}}
        << "0/0/0/3" << "0/0/0/2" << "1/1/0/0" << "2/0/2";
    QTest::newRow("by place where the gateway gave IDs")
        << V{{byPlace("r1", 0, "a", S::Delivered)}} << "0/0/0/3" << "0/0/0/2" << "0/0/0/2" << "0/0/1";
    QTest::newRow("two parts: one delivered is still waiting")
        << V{{byId("p0x", S::Delivered)}} << "0/0/0/3" << "0/0/0/2" << "0/0/0/2" << "1/0/0";
    QTest::newRow("two parts: both delivered")
        << V{{byId("p0x", S::Delivered), byId("p1x", S::Delivered)}} << "0/0/0/3" << "1/0/0/1" << "0/0/0/2" << "2/0/0";
    QTest::newRow("two parts: one failed decides, the other later changes nothing")
        << V{{byId("p1y", S::Failed, 1)}, {byId("p0y", S::Delivered)}} << "0/0/0/3" << "0/1/0/1" << "0/0/0/2" << "1/0/0";
    QTest::newRow("two parts: delivered number, a late failure of one part moves nothing back")
        << V{{byId("p0x", S::Delivered), byId("p1x", S::Delivered)}, {byId("p1x", S::Failed)}} << "0/0/0/3"
        << "1/0/0/1" << "0/0/0/2" << "0/1/0";
}

void TestDeliveryReports::reportRules()
{
    QFETCH(Batches, batches);
    QFETCH(QString, r1);
    QFETCH(QString, r2);
    QFETCH(QString, k);
    QFETCH(QString, last);
    Db db;
    db.seed();
    DeliveryLog log(db.conn);
    ApplyResult a;
    for (const auto &batch : batches)
        a = log.apply(batch, 500);
    QCOMPARE(countsText(log.counts(QStringLiteral("r1"))), r1);
    QCOMPARE(countsText(log.counts(QStringLiteral("r2"))), r2);
    QCOMPARE(countsText(log.counts(QStringLiteral("k"))), k);
    QCOMPARE(QStringLiteral("%1/%2/%3").arg(a.applied).arg(a.repeated).arg(a.unknown), last);
    // The counts kept step by step equal the states stored.
    for (const QString run : {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("k")}) {
        const DeliveryCounts c = log.counts(run);
        QCOMPARE(qint64(log.failed(run).size()), c.failed + c.expired);
    }
}

void TestDeliveryReports::expiryGivesUpWhatStillWaits()
{
    Db db;
    db.seed();
    DeliveryLog log(db.conn);
    log.apply({byId("1", S::Delivered), byId("p0x", S::Delivered), byId("p1y", S::Failed, 3)}, 300);
    // r1 was accepted at 100, r2 at 200: only r1 is past a cutoff of 150.
    QCOMPARE(log.expireWaiting(150, 400), qint64(2)); // c and d
    QCOMPARE(countsText(log.counts(QStringLiteral("r1"))), QStringLiteral("1/0/2/0"));
    QCOMPARE(countsText(log.counts(QStringLiteral("r2"))), QStringLiteral("0/1/0/1"));
    QCOMPARE(log.expireWaiting(1000, 1100), qint64(3)); // x (p1x still waits), and k's two
    // x: one part delivered, one expired; y failed stays failed.
    QCOMPARE(countsText(log.counts(QStringLiteral("r2"))), QStringLiteral("0/1/1/0"));
    // A report after the window still counts, once, and moves nothing back.
    const ApplyResult late = log.apply({byId("3", S::Delivered)}, 1200);
    QCOMPARE(late.repeated, qint64(1));
    QCOMPARE(countsText(log.counts(QStringLiteral("r1"))), QStringLiteral("1/0/2/0"));
    // Each number once, with what decided it.
    QMap<QString, FailedNumber> failed;
    for (const FailedNumber &f : log.failed(QStringLiteral("r2"))) {
        QVERIFY(!failed.contains(f.number));
        failed.insert(f.number, f);
    }
    QCOMPARE(failed.keys(), QStringList({QStringLiteral("x"), QStringLiteral("y")}));
    QCOMPARE(failed[QStringLiteral("x")].state, S::Expired);
    QCOMPARE(failed[QStringLiteral("y")].state, S::Failed);
    QCOMPARE(failed[QStringLiteral("y")].reason, DeliveryLog::reason(S::Failed, 3));
}

// A gateway may answer a short page before its end (qunfa's stops where the
// messages that never report run long): reading goes on until a page brings
// nothing, and only then is what waits past the window given up.
void TestDeliveryReports::shortPagesAreReadToTheEnd()
{
    Db db;
    db.seed();
    PagedGateway gw;
    gw.pages = {{0, {byId("1", S::Delivered)}, QStringLiteral("10"), 1},
                {0, {byId("3", S::Failed, 2)}, QStringLiteral("20"), 1}};
    const ReportPoll poll = pollReports(db.conn, gw, {}, QStringLiteral("src"));
    QCOMPARE(poll.code, 0);
    QCOMPARE(gw.cursors, (QStringList{QString(), QStringLiteral("10"), QStringLiteral("20")}));
    QCOMPARE(poll.reports.applied, qint64(2));
    // r1 was accepted long before the window of one second: d expires.
    QCOMPARE(countsText(DeliveryLog(db.conn).counts(QStringLiteral("r1"))), QStringLiteral("1/1/1/0"));
    QCOMPARE(DeliveryLog(db.conn).cursor(QStringLiteral("src")), QStringLiteral("20"));
}

// qunfa-cli sends a two-part message to 1,200 numbers through qunfa-gateway,
// which fails and loses a share of the messages' reports; `report --follow`
// reads them until the gateway's window has passed. Per number, qunfa's
// verdict must be what the gateway's log implies: failed when a part
// failed, else expired when a part never reported, else delivered.
void TestDeliveryReports::runThroughGatewayMatchesItsOutcomes()
{
    test::TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    CliOnGateway cli(home.path(), {QStringLiteral("--report-fail"), QStringLiteral("10"), QStringLiteral("--report-expire"),
                                   QStringLiteral("5"), QStringLiteral("--report-delay"), QStringLiteral("300"),
                                   QStringLiteral("--report-window"), QStringLiteral("2")});
    QVERIFY(cli.ok());
    QByteArray out;
    const auto run = [&](const QStringList &args) { return cli.run(args, &out); };
    GatewayProcess &gw = cli.gateway();
    QStringList numbers;
    for (int i = 0; i < 1200; ++i)
        numbers << QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0'));
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        test::fillQueue(conn, numbers);
    }
    QCOMPARE(run({QStringLiteral("send"), QStringLiteral("--message"), QString(100, QChar(0x597D))}), 0);
    QCOMPARE(run({QStringLiteral("report"), QStringLiteral("--follow"), QStringLiteral("--json")}), 0);
    const QJsonObject counts = QJsonDocument::fromJson(out).object();

    QMap<QString, QSet<QString>> outcomes; // number -> outcomes of its parts
    for (const QJsonObject &row : gw.log())
        outcomes[row.value(QLatin1String("number")).toString()] << row.value(QLatin1String("outcome")).toString();
    QCOMPARE(outcomes.size(), numbers.size());
    QSet<QString> failed, expired;
    qint64 delivered = 0;
    for (auto it = outcomes.begin(); it != outcomes.end(); ++it) {
        if (it->contains(QStringLiteral("failed")))
            failed << it.key();
        else if (it->contains(QStringLiteral("expired")))
            expired << it.key();
        else
            ++delivered;
    }
    QVERIFY2(!failed.isEmpty() && !expired.isEmpty(), "the gateway failed or lost no report");
    QCOMPARE(counts.value(QLatin1String("delivered")).toInteger(), delivered);
    QCOMPARE(counts.value(QLatin1String("failed")).toInteger(), qint64(failed.size()));
    QCOMPARE(counts.value(QLatin1String("expired")).toInteger(), qint64(expired.size()));
    QCOMPARE(counts.value(QLatin1String("waiting")).toInteger(), 0);
    QVERIFY(!counts.value(QLatin1String("run")).toString().isEmpty());

    // The numbers to send again, one per line, as `add --from-file -` reads them.
    QCOMPARE(run({QStringLiteral("report"), QStringLiteral("failed")}), 0);
    const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()), failed | expired);
    QCOMPARE(lines.size(), failed.size() + expired.size());

    // Asking again reads nothing twice.
    QCOMPARE(run({QStringLiteral("report"), QStringLiteral("--json")}), 0);
    QCOMPARE(QJsonDocument::fromJson(out).object(), counts);
}

QTEST_GUILESS_MAIN(TestDeliveryReports)
#include "test_delivery_reports.moc"
