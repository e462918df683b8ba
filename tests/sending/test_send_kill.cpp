// The real qunfa-cli killed with SIGKILL in the middle of sends to the real
// qunfa-gateway, a few times, then left to finish: the gateway's log must
// show every number with every part exactly once, and nothing left.
#include "gateway_process.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace qunfa;

class TestSendKill : public QObject {
    Q_OBJECT
private slots:
    void killedRunsResumeExactlyOnce();
};

void TestSendKill::killedRunsResumeExactlyOnce()
{
    test::TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    // Answers come late, as from a busy gateway, so kills land while submissions are under way.
    CliOnGateway client(home.path(), {QStringLiteral("--delay"), QStringLiteral("40")});
    QVERIFY(client.ok());
    GatewayProcess &gw = client.gateway();

    const QString cli = QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli"));
    QString lastOutput;
    const auto run = [&](const QStringList &args, int killAfterMs = -1) {
        QProcess p;
        p.start(cli, QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("--no-upkeep")} + args);
        if (!p.waitForStarted(10000))
            return -2;
        p.closeWriteChannel();
        if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
            p.kill(); // SIGKILL: nothing of the program runs after it
            p.waitForFinished(10000);
            return -1;
        }
        p.waitForFinished(120000);
        lastOutput = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QStringList numbers;
    for (int i = 0; i < 20000; ++i)
        numbers << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        test::fillQueue(conn, numbers);
    }
    const QString message = QString(100, QChar(0x4F60)); // two parts
    const QStringList send{QStringLiteral("send"), QStringLiteral("--message"), message};

    int kills = 0;
    for (int i = 0; i < 3; ++i)
        if (run(send, 300 + int(QRandomGenerator::global()->bounded(700))) == -1)
            ++kills;
    QVERIFY2(kills > 0, "every run ended before it could be killed");
    // The next run asks the gateway about what the killed ones left open;
    // batches that got their first part only are the operator's, who resends
    // the rest. Then the list goes. (Should the killed runs have sent
    // everything, there is nothing to do.)
    const int resent = run({QStringLiteral("pending"), QStringLiteral("resend")});
    QVERIFY2(resent == 0 || lastOutput.contains(QStringLiteral("没有待定的发送")), qPrintable(lastOutput));
    const int last = run(send);
    QVERIFY2(last == 0 || lastOutput.startsWith(QStringLiteral("发送列表为空，无法发送")), qPrintable(lastOutput));

    QMap<QString, int> parts;
    QMap<QString, QStringList> texts;
    for (const QJsonObject &row : gw.log()) {
        const QString n = row.value(QLatin1String("number")).toString();
        texts[n] << row.value(QLatin1String("part")).toString();
    }
    QCOMPARE(texts.size(), numbers.size());
    const QStringList expected{message.left(70), message.mid(70)};
    for (const QString &n : numbers)
        QVERIFY2(texts.value(n) == expected, qPrintable(QStringLiteral("%1 received %2 parts").arg(n).arg(texts.value(n).size())));
    Connection conn(home.paths().database(), home.password());
    conn.open();
    QVERIFY(test::queueNumbers(conn).isEmpty());
    Statement open = conn.prepare(QStringLiteral("SELECT count(*) FROM send_journal"));
    QVERIFY(open.next());
    QCOMPARE(open.integer(0), 0);
    // Every part that reached a number is in the delivery log once, killed
    // runs and settled parts included.
    // (The first part's message is its number's row, the second has one.)
    Statement logged = conn.prepare(QStringLiteral(
        "SELECT (SELECT count(*) FROM delivery), (SELECT count(DISTINCT number) FROM delivery),"
        " (SELECT count(DISTINCT msg_id) FROM delivery), (SELECT count(*) FROM delivery_msg),"
        " (SELECT count(DISTINCT row) FROM delivery_msg WHERE part = 1),"
        " (SELECT count(*) FROM delivery_msg m JOIN delivery d ON d.id = m.row)"));
    QVERIFY(logged.next());
    for (int column = 0; column < 6; ++column)
        QVERIFY2(logged.integer(column) == numbers.size(), qPrintable(QString::number(column)));
    // A killed run never wrote its end: the next run closed its record.
    Statement records = conn.prepare(QStringLiteral(
        "SELECT sum(outcome = 'running'), sum(outcome = 'interrupted') FROM send_runs"));
    QVERIFY(records.next());
    QCOMPARE(records.integer(0), 0);
    QVERIFY(records.integer(1) >= 1);
}

QTEST_GUILESS_MAIN(TestSendKill)
#include "test_send_kill.moc"
