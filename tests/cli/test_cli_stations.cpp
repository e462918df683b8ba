// Several stations sending one list: three real qunfa-cli processes, each
// with a home of its own, send a list in a PostgreSQL database of a
// throwaway cluster through one real qunfa-gateway while one of them is
// killed again and again. The gateway's own log must show every number with
// every part exactly once, and the database nothing left.
#include "cli_process.h"
#include "gateway_process.h"
#include "pg_cluster.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QtTest>
#include <memory>
#include <vector>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// A station: a home of its own whose qunfa-cli sends through the shared
// gateway as the same account, on the shared database.
struct Station {
    CliHome home;
    QString db;

    bool setUp(quint16 port)
    {
        QFile pw(home.home.file(QStringLiteral("pw.txt")));
        if (!pw.open(QIODevice::WriteOnly) || pw.write("acct-pw\n") != 8)
            return false;
        pw.close();
        return home.run({QStringLiteral("server"), QStringLiteral("127.0.0.1"), QString::number(port)}).code == 0
            && home.run({QStringLiteral("account"), QStringLiteral("7001"), QStringLiteral("--password-file"),
                         pw.fileName()})
                   .code
            == 0;
    }
    QStringList onDb(const QStringList &args) const
    {
        return QStringList{QStringLiteral("--home"), home.home.path(), QStringLiteral("--db"), db} + args;
    }
    // Starts a command and leaves it running.
    std::unique_ptr<QProcess> start(const QStringList &args) const
    {
        auto p = std::make_unique<QProcess>();
        p->start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")), onDb(args));
        p->closeWriteChannel();
        return p;
    }
    CliRun run(const QStringList &args, const QByteArray &input = {}) const { return runCli(onDb(args), input); }
};

// One qunfa-gateway (answering after delayMs, with the account the
// stations share) and the stations of an office on one new database.
struct Office {
    QTemporaryDir gatewayDir;
    std::unique_ptr<CliOnGateway> gateway;
    std::vector<std::unique_ptr<Station>> stations;

    bool open(PgCluster &cluster, const QString &database, int count, int delayMs)
    {
        gateway = std::make_unique<CliOnGateway>(gatewayDir.path(),
                                                 QStringList{QStringLiteral("--delay"), QString::number(delayMs)});
        if (!gatewayDir.isValid() || !gateway->ok())
            return false;
        const QString db = cluster.createDatabase(database);
        for (int i = 0; i < count; ++i) {
            stations.push_back(std::make_unique<Station>());
            stations.back()->db = db;
            if (!stations.back()->setUp(gateway->gateway().port()))
                return false;
        }
        return true;
    }
    Station &operator[](int i) { return *stations[size_t(i)]; }
    QList<QJsonObject> log() const { return gateway->gateway().log(); }
};

// A list with a name beside each number: 139..., 客户i.
QByteArray namedList(int count)
{
    QByteArray csv = "mobile,name\n";
    for (int i = 0; i < count; ++i)
        csv += QStringLiteral("139%1,客户%2\n").arg(i, 8, 10, QLatin1Char('0')).arg(i).toUtf8();
    return csv;
}

const QStringList kImportNamed{QStringLiteral("import"), QStringLiteral("-"), QStringLiteral("--field"),
                               QStringLiteral("mobile"), QStringLiteral("--keep"), QStringLiteral("name")};

qint64 jsonInt(const CliRun &r, const char *name)
{
    return QJsonDocument::fromJson(r.out).object().value(QLatin1String(name)).toInteger(-1);
}

} // namespace

class CliStationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PgCluster> m_cluster;

private slots:
    void initTestCase()
    {
        m_cluster = std::make_unique<PgCluster>();
        if (!m_cluster->running())
            QSKIP(qPrintable(m_cluster->reason()));
    }

    void cleanupTestCase() { m_cluster.reset(); }

    void threeStationsSendEachNumberOnce()
    {
        // Answers come late, as from a busy gateway, so that the stations'
        // batches overlap and the kills land while submissions are under way.
        Office stations;
        QVERIFY(stations.open(*m_cluster, QStringLiteral("stations"), 3, 30));

        QByteArray csv = "mobile\n";
        QStringList numbers;
        for (int i = 0; i < 30000; ++i) {
            numbers << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
            csv += numbers.back().toLatin1() + '\n';
        }
        QCOMPARE(stations[0].run({QStringLiteral("import"), QStringLiteral("-"), QStringLiteral("--field"),
                                  QStringLiteral("mobile")},
                                 csv)
                     .code,
                 0);

        // A number on the shared opt-out list leaves the list unsent.
        const QString optedOut = numbers.takeAt(12345);
        QCOMPARE(stations[1].run({QStringLiteral("optout"), QStringLiteral("add"), optedOut}).code, 0);

        const QString message = QString(100, QChar(0x4F60)); // two parts
        const QStringList send{QStringLiteral("send"), QStringLiteral("--message"), message, QStringLiteral("--json")};
        // Stations 1 and 3 send the whole time; station 2 is killed three
        // times, started again each time.
        std::unique_ptr<QProcess> steady[2] = {stations[0].start(send), stations[2].start(send)};
        int kills = 0;
        QString ended;
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<QProcess> killed = stations[1].start(send);
            QVERIFY(killed->waitForStarted(10000));
            if (!killed->waitForFinished(400 + int(QRandomGenerator::global()->bounded(800)))) {
                killed->kill(); // SIGKILL: nothing of the program runs after it
                killed->waitForFinished(10000);
                ++kills;
            } else {
                ended += QString::fromUtf8(killed->readAllStandardError());
            }
        }
        QVERIFY2(kills > 0, qPrintable(QStringLiteral("station 2 ended every time before it could be killed: ") + ended));
        qint64 delivered[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const CliRun r = collectCli(*steady[i], 600000);
            // Done, or not all sent (4) when the killed station's entries are still open.
            QVERIFY2(r.code == 0 || r.code == 4, qPrintable(r.err));
            delivered[i] = jsonInt(r, "delivered");
        }
        // Both live stations took a share of the list.
        QVERIFY2(delivered[0] > 0 && delivered[1] > 0,
                 qPrintable(QStringLiteral("%1 and %2").arg(delivered[0]).arg(delivered[1])));

        // What the killed station left open: the gateway is asked first, then
        // what only had its first part goes out under its own keys, then
        // what went back to the list.
        const CliRun pending = stations[2].run({QStringLiteral("pending"), QStringLiteral("resend")});
        QVERIFY2(pending.code == 0 || pending.err.contains(QStringLiteral("没有待定的发送")), qPrintable(pending.err));
        const CliRun last = stations[0].run(send);
        QVERIFY2(last.code == 0 || last.err.startsWith(QStringLiteral("发送列表为空，无法发送")), qPrintable(last.err));

        QMap<QString, QStringList> parts;
        QHash<QString, QString> numberOf; // per message ID the gateway gave
        for (const QJsonObject &row : stations.log()) {
            parts[row.value(QLatin1String("number")).toString()] << row.value(QLatin1String("part")).toString();
            numberOf.insert(row.value(QLatin1String("id")).toString(), row.value(QLatin1String("number")).toString());
        }
        QVERIFY(!parts.contains(optedOut));
        QCOMPARE(parts.size(), numbers.size());
        const QStringList expected{message.left(70), message.mid(70)};
        for (const QString &n : numbers)
            QVERIFY2(parts.value(n) == expected,
                     qPrintable(QStringLiteral("%1 received %2 parts").arg(n).arg(parts.value(n).size())));

        const QString dbName = QStringLiteral("stations");
        QCOMPARE(m_cluster->psql(dbName, QStringLiteral("SELECT count(*) FROM sendqueue")), QStringLiteral("0"));
        QCOMPARE(m_cluster->psql(dbName, QStringLiteral("SELECT count(*) FROM send_journal")), QStringLiteral("0"));
        // The delivery log holds each number once, and each message under
        // the number the gateway sent it to: a later part finds its number's
        // row by the batch's first row and its place, so the rows of a batch
        // must follow each other while other stations write theirs.
        QCOMPARE(m_cluster->psql(dbName, QStringLiteral("SELECT count(*), count(DISTINCT number) FROM delivery")),
                 QString::number(numbers.size()) + u'|' + QString::number(numbers.size()));
        const QStringList logged = m_cluster->psql(dbName, QStringLiteral(
            "SELECT msg_id, number FROM delivery UNION ALL"
            " SELECT m.msg_id, d.number FROM delivery_msg m JOIN delivery d ON d.id = m.row")).split(u'\n');
        QCOMPARE(logged.size(), 2 * numbers.size());
        for (const QString &line : logged)
            QVERIFY2(numberOf.value(line.section(u'|', 0, 0)) == line.section(u'|', 1), qPrintable(line));
        // No record says running; the killed runs were closed as interrupted.
        QCOMPARE(m_cluster->psql(dbName, QStringLiteral("SELECT count(*) FROM send_runs WHERE outcome = 'running'")),
                 QStringLiteral("0"));
        QVERIFY(m_cluster->psql(dbName, QStringLiteral("SELECT count(*) FROM send_runs WHERE outcome = 'interrupted'"))
                    .toInt()
                >= 1);
    }

    // Messages with each recipient's own fields: the stations render each
    // number's text from the fields its claim took with it.
    void ownTextsFromTheSharedList()
    {
        Office stations;
        QVERIFY(stations.open(*m_cluster, QStringLiteral("personal"), 2, 20));
        QCOMPARE(stations[0].run(kImportNamed, namedList(4000)).code, 0);
        const QStringList send{QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("{name}您好"),
                               QStringLiteral("--json")};
        std::unique_ptr<QProcess> runs[2] = {stations[0].start(send), stations[1].start(send)};
        qint64 delivered = 0;
        for (auto &p : runs) {
            const CliRun r = collectCli(*p, 600000);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            delivered += jsonInt(r, "delivered");
        }
        QCOMPARE(delivered, 4000);
        QMap<QString, QStringList> texts;
        for (const QJsonObject &row : stations.log())
            texts[row.value(QLatin1String("number")).toString()] << row.value(QLatin1String("part")).toString();
        QCOMPARE(texts.size(), 4000);
        for (int i = 0; i < 4000; ++i)
            QCOMPARE(texts.value(QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'))),
                     QStringList{QStringLiteral("客户%1您好").arg(i)});
    }

    // Rows another station adds during a run, with no value for the
    // message's column: the run checked the list before it started, so
    // these stay in the list unsent instead of going out without the value.
    void rowsAddedWithoutValuesStay()
    {
        Office stations;
        QVERIFY(stations.open(*m_cluster, QStringLiteral("late"), 2, 300));
        QCOMPARE(stations[0].run(kImportNamed, namedList(6000)).code, 0);
        std::unique_ptr<QProcess> sending = stations[0].start(
            {QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("{name}您好"), QStringLiteral("--json")});
        QVERIFY(sending->waitForStarted(10000));
        // Once the first batch went out, the other station adds its rows.
        while (stations.log().isEmpty() && sending->state() == QProcess::Running)
            QTest::qWait(50);
        QCOMPARE(stations[1].run(kImportNamed, "mobile,name\n13700000001,\n13700000002,  \n").code, 0);
        const CliRun r = collectCli(*sending, 600000);
        QCOMPARE(r.code, 4); // not all sent
        const QJsonObject summary = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(summary.value(QLatin1String("delivered")).toInteger(), 6000);
        QCOMPARE(summary.value(QLatin1String("left")).toInteger(), 2);
        QCOMPARE(summary.value(QLatin1String("done")).toBool(true), false);
        QMap<QString, QString> texts;
        for (const QJsonObject &row : stations.log())
            texts.insert(row.value(QLatin1String("number")).toString(), row.value(QLatin1String("part")).toString());
        QCOMPARE(texts.size(), 6000);
        QVERIFY(!texts.contains(QStringLiteral("13700000001")) && !texts.contains(QStringLiteral("13700000002")));
        QCOMPARE(m_cluster->psql(QStringLiteral("late"), QStringLiteral("SELECT string_agg(Mobile, ',' ORDER BY ID) FROM sendqueue")),
                 QStringLiteral("13700000001,13700000002"));
    }
};

QTEST_GUILESS_MAIN(CliStationsTest)
#include "test_cli_stations.moc"
