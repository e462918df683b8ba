// qunfa-cli sends through a real Kannel: every number receives every part of
// a Chinese two-part message exactly once, as fakesmsc, the SMS centre at the
// far end, sees it.
#include "gateway/gateway_protocol.h"
#include "storage/ini_file_rm.h"
#include "kannel_rig.h"
#include "sending/send_engine.h"
#include "sending/send_journal.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using namespace qunfa;
using namespace qunfa::test;

namespace {

struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

CliRun cli(const TempHome &home, const QStringList &args)
{
    QProcess p;
    p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
            QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("--no-upkeep")} + args);
    CliRun r;
    if (!p.waitForStarted(10000))
        return r;
    p.closeWriteChannel();
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestKannelE2e : public QObject {
    Q_OBJECT
private slots:
    void everyNumberEveryPartOnce();
};

void TestKannelE2e::everyNumberEveryPartOnce()
{
    const QString missing = KannelRig::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("Kannel is not installed: ") + missing));

    TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    TIniFileRM(home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 200);
    KannelRig kannel(home.path());
    QString why;
    QVERIFY2(kannel.start(&why), qPrintable(why));

    QFile pw(home.file(QStringLiteral("kannel-pw.txt")));
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write(QByteArray(KannelRig::kPassword) + '\n');
    pw.close();
    CliRun r = cli(home, {QStringLiteral("server"), QStringLiteral("127.0.0.1"), QString::number(kannel.sendsmsPort()),
                          QStringLiteral("--kind"), QStringLiteral("kannel"), QStringLiteral("--user"),
                          QString::fromLatin1(KannelRig::kUser), QStringLiteral("--password-file"), pw.fileName(),
                          QStringLiteral("--sender"), QStringLiteral("10690001"), QStringLiteral("--price"),
                          QStringLiteral("0.05")});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    // The report receiver on a port of this test's own.
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        Settings(home.paths()).setReportReceiver({QStringLiteral("127.0.0.1"), probe.serverPort(), QString()});
    }

    // 1,200 numbers, some with "+86" or dashes, which Kannel takes, and one
    // with a letter, which Kannel would drop without a word.
    QStringList numbers;
    for (int i = 0; i < 1200; ++i) {
        QString n = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
        if (i % 100 == 7)
            n = QStringLiteral("+86") + n;
        else if (i % 100 == 9)
            n = n.left(3) + u'-' + n.mid(3);
        numbers << n;
    }
    const QString bad = QStringLiteral("1390000000x");
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        fillQueue(conn, numbers.mid(0, 600) + QStringList{bad} + numbers.mid(600));
    }
    QString message = QStringLiteral("【群发测试】");
    for (int i = 0; message.size() < 100; ++i)
        message += QChar(char16_t(0x4E00 + i * 7));
    // Kannel cuts UCS-2 text every 67 characters: two SMS each.
    QCOMPARE(message.size(), 100);
    r = cli(home, {QStringLiteral("send"), QStringLiteral("--message"), message});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.startsWith(QStringLiteral("短信发送成功")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("其中1个号码被网关拒绝")), qPrintable(r.out));

    // No receiver ran while it sent: smsbox keeps the reports and tries
    // again until `report --follow` listens; then every number stands
    // delivered (fakesmsc delivers all), the refused one is not counted.
    r = cli(home, {QStringLiteral("report"), QStringLiteral("--follow"), QStringLiteral("--json")});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(report.value(QStringLiteral("delivered")).toInt(), numbers.size());
    QCOMPARE(report.value(QStringLiteral("failed")).toInt() + report.value(QStringLiteral("expired")).toInt(), 0);
    QCOMPARE(report.value(QStringLiteral("waiting")).toInt(), 0);

    // Kannel has queued them all; fakesmsc gets them as fast as it reads.
    const qsizetype expected = numbers.size() * 2;
    QDeadlineTimer deadline(120000);
    QList<FakeSmscMessage> got = kannel.received();
    while (got.size() < expected && !deadline.hasExpired()) {
        QThread::msleep(200);
        got = kannel.received();
    }
    QThread::msleep(1000); // time for a copy too many to show
    got = kannel.received();
    // Kannel splits the one message it was given and joins the parts with a
    // header: each phone gets every part once, and they join back to the text.
    QHash<QString, QMap<int, QString>> byNumber;
    for (const FakeSmscMessage &m : got) {
        QCOMPARE(m.from, QStringLiteral("10690001"));
        QVERIFY(!m.udh.isEmpty());
        const int seq = uchar(m.udh.back());
        QVERIFY2(!byNumber[m.to].contains(seq), qPrintable(m.to));
        byNumber[m.to].insert(seq, KannelRig::fromUcs2(m.data));
    }
    QCOMPARE(got.size(), expected);
    QCOMPARE(byNumber.size(), numbers.size());
    for (const QString &n : numbers) {
        const QStringList parts = byNumber.value(n).values();
        QVERIFY2(parts.size() == 2 && parts.join(QString()) == message, qPrintable(n + QStringLiteral(": ") + parts.join(u'|')));
    }

    // The refused number is kept with the reason; the balance fell by the
    // operator's price for each message sent; Kannel has no balance to ask.
    r = cli(home, {QStringLiteral("refused")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(bad + QStringLiteral("\t1\t") + QString::number(gateway::BadNumber)), qPrintable(r.out));
    QCOMPARE(TIniFileRM(home.paths().config()).ReadFloat(cfg::kSms, cfg::kBalance, 0), 200 - 2400 * 0.05);
    r = cli(home, {QStringLiteral("balance")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.startsWith(QStringLiteral("该网关不支持余额查询")), qPrintable(r.out));
    r = cli(home, {QStringLiteral("count")});
    QCOMPARE(r.out.trimmed(), QStringLiteral("0"));

    // A submission whose answer was lost, as a killed run leaves it: send
    // does not start without the operator's answer, and "resend" sends it.
    const QStringList lost{QStringLiteral("13700000001"), QStringLiteral("13700000002")};
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        SendJournal journal(conn);
        JournalEntry e = journal.claim(QStringLiteral("earlier"), gateway::randomToken(), {QStringLiteral("补发")},
                                       QString(), lost, {0, 0}, [](const QStringList &n) { return n.join(u','); });
        journal.markInFlight(e, 0);
    }
    r = cli(home, {QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("x")});
    QVERIFY2(r.code == 4, qPrintable(r.out + r.err)); // not everything sent: an outcome is open
    QVERIFY2(r.err.contains(QStringLiteral("qunfa-cli pending")), qPrintable(r.err));
    r = cli(home, {QStringLiteral("pending"), QStringLiteral("--json")});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    const QJsonArray open = QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("pending")).toArray();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open[0].toObject().value(QStringLiteral("numbers")).toInt(), 2);
    QCOMPARE(open[0].toObject().value(QStringLiteral("message")).toString(), QStringLiteral("补发"));
    QCOMPARE(kannel.received().size(), expected);
    r = cli(home, {QStringLiteral("pending"), QStringLiteral("resend")});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    deadline = QDeadlineTimer(30000);
    while (kannel.received().size() < expected + 2 && !deadline.hasExpired())
        QThread::msleep(200);
    got = kannel.received().mid(expected);
    QCOMPARE(got.size(), 2);
    for (const FakeSmscMessage &m : got) {
        QVERIFY(lost.contains(m.to));
        QCOMPARE(m.text, QStringLiteral("补发"));
    }

    kannel.stop();
}

QTEST_GUILESS_MAIN(TestKannelE2e)
#include "test_kannel_e2e.moc"
