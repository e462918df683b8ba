// The real qunfa-cli killed with SIGKILL in the middle of sends to the real
// qunfa-gateway, a few times, then left to finish: the gateway's log must
// show every number with every part exactly once, and nothing left.
#include "gateway_process.h"
#include "storage/ini_file_rm.h"
#include "storage/recipient_fields.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace qunfa;

namespace {

// The home's folder, once its config.dat names the database's password.
QString withPassword(const test::TempHome &home)
{
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    return home.path();
}

// A home whose qunfa-cli sends to a slow qunfa-gateway of its own, and runs
// of qunfa-cli on it, killed with SIGKILL after a time when asked.
struct KillRig {
    test::TempHome home;
    // Answers come late, as from a busy gateway, so kills land while submissions are under way.
    CliOnGateway client{withPassword(home), {QStringLiteral("--delay"), QStringLiteral("40")}};
    QString lastOutput;

    int run(const QStringList &args, int killAfterMs = -1)
    {
        const QString cli = QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli"));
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
    }
    // Three runs killed at random times, then the operator's resend of what
    // they left open and a last run: what the gateway delivered, per number.
    QMap<QString, QStringList> killThenFinish(const QStringList &send)
    {
        int kills = 0;
        for (int i = 0; i < 3; ++i)
            if (run(send, 300 + int(QRandomGenerator::global()->bounded(700))) == -1)
                ++kills;
        if (kills == 0)
            QTest::qFail("every run ended before it could be killed", __FILE__, __LINE__);
        // The next run asks the gateway about what the killed ones left open;
        // batches that got their first part only are the operator's, who resends
        // the rest. Then the list goes. (Should the killed runs have sent
        // everything, there is nothing to do.)
        const int resent = run({QStringLiteral("pending"), QStringLiteral("resend")});
        if (resent != 0 && !lastOutput.contains(QStringLiteral("没有待定的发送")))
            QTest::qFail(qPrintable(lastOutput), __FILE__, __LINE__);
        const int last = run(send);
        if (last != 0 && !lastOutput.startsWith(QStringLiteral("发送列表为空，无法发送")))
            QTest::qFail(qPrintable(lastOutput), __FILE__, __LINE__);
        QMap<QString, QStringList> texts;
        for (const QJsonObject &row : client.gateway().log())
            texts[row.value(QLatin1String("number")).toString()] << row.value(QLatin1String("part")).toString();
        return texts;
    }
};

} // namespace

class TestSendKill : public QObject {
    Q_OBJECT
private slots:
    void killedRunsResumeExactlyOnce();
    void killedPersonalRunsResumeExactlyOnce();
};

void TestSendKill::killedRunsResumeExactlyOnce()
{
    KillRig rig;
    QVERIFY(rig.client.ok());
    const test::TempHome &home = rig.home;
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

    const QMap<QString, QStringList> texts = rig.killThenFinish(send);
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

// The same with a message of each number's own fields: every number gets
// exactly its own text once, whatever the kills interrupted.
void TestSendKill::killedPersonalRunsResumeExactlyOnce()
{
    KillRig rig;
    QVERIFY(rig.client.ok());
    QStringList numbers;
    for (int i = 0; i < 8000; ++i)
        numbers << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    {
        Connection conn(rig.home.paths().database(), rig.home.password());
        conn.open();
        test::fillQueue(conn, numbers);
        RecipientFields::addNames(conn, {QStringLiteral("姓名")});
        conn.exec(QStringLiteral("UPDATE sendqueue SET Fields = '客户' || ID"));
    }
    const QMap<QString, QStringList> texts = rig.killThenFinish(
        {QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("{姓名}您好")});
    QCOMPARE(texts.size(), numbers.size());
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(texts.value(numbers[i]), QStringList{QStringLiteral("客户%1您好").arg(i + 1)});
    Connection conn(rig.home.paths().database(), rig.home.password());
    conn.open();
    QVERIFY(test::queueNumbers(conn).isEmpty());
    Statement open = conn.prepare(QStringLiteral("SELECT count(*) FROM send_journal"));
    QVERIFY(open.next());
    QCOMPARE(open.integer(0), 0);
}

QTEST_GUILESS_MAIN(TestSendKill)
#include "test_send_kill.moc"
