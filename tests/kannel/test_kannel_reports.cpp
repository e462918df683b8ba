// A run through a real Kannel with the report receiver listening: the
// reports that bearerbox makes of what fakesmsc, the SMS centre at the far
// end, answers come back through smsbox's report URLs, and every number
// that fakesmsc received stands delivered in info.db.
#include "gateway/gateway_settings.h"
#include "gateway/kannel_gateway.h"
#include "kannel_rig.h"
#include "send_rig.h"
#include "sending/delivery_log.h"
#include "sending/report_receiver.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QTcpServer>
#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// Waits for peers go on for this long at most; nothing is timed.
constexpr int kPatienceMs = 300000;

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QHash<QString, int> states(Connection &conn, const QString &run)
{
    QHash<QString, int> out;
    Statement s = conn.prepare(QStringLiteral(
        "SELECT d.number, d.state FROM delivery d JOIN delivery_runs r ON r.id = d.run WHERE r.run = ?"
        " AND d.msg_id IS NOT NULL"));
    s.bind(1, run);
    while (s.next())
        out.insert(s.text(0), int(s.integer(1)));
    return out;
}

} // namespace

class TestKannelReports : public QObject {
    Q_OBJECT
private slots:
    void reportsOfFakesmscReachTheLog();
};

void TestKannelReports::reportsOfFakesmscReachTheLog()
{
    const QString missing = KannelRig::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("Kannel is not installed: ") + missing));

    // 300 numbers, some in the forms Kannel takes besides digits, and one
    // that the client refuses before Kannel sees it.
    QStringList numbers = mobiles(300);
    for (int i = 0; i < numbers.size(); ++i) {
        if (i % 50 == 7)
            numbers[i] = QStringLiteral("+86") + numbers[i];
        else if (i % 50 == 9)
            numbers[i] = numbers[i].left(3) + u'-' + numbers[i].mid(3);
    }
    const QString bad = QStringLiteral("1390000000x");
    QString message = QStringLiteral("【回执测试】");
    for (int i = 0; message.size() < 100; ++i)
        message += QChar(char16_t(0x4E00 + i * 5));

    KannelGateway kannelGateway;
    Rig rig(numbers.mid(0, 150) + QStringList{bad} + numbers.mid(150), {}, message, &kannelGateway);
    const AppPaths paths = rig.home.paths();
    KannelRig kannel(rig.home.path());
    QString why;
    QVERIFY2(kannel.start(&why), qPrintable(why));

    // The Kannel gateway as the program builds it, with the report URL of
    // the stored receiver settings and the home's secret.
    TIniFileRM(paths.config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, rig.home.password());
    Settings(paths).setReportReceiver({QStringLiteral("127.0.0.1"), freePort(), QString()});
    kannelGateway.configure({QString::fromLatin1(KannelRig::kUser), QString::fromLatin1(KannelRig::kPassword),
                             QStringLiteral("10690001"), QString(), QStringLiteral("0.05")});
    QCOMPARE(kannelGateway.setAddress(QStringLiteral("127.0.0.1"), kannel.sendsmsPort()), 0);
    kannelGateway.setReportUrl(kannelReportUrlBase(paths));
    QVERIFY(!kannelGateway.reportUrl().isEmpty());

    ReportReceiver receiver;
    QVERIFY2(receiver.startConfigured(rig.conn, paths), qPrintable(receiver.errorText().zh()));
    rig.setBalance(100);
    rig.engine.start();
    QVERIFY2(rig.seam.texts().value(0).startsWith(QStringLiteral("短信发送成功")), qPrintable(rig.seam.texts().join(u'|')));

    const QStringList runs = DeliveryLog(rig.conn).runs();
    QCOMPARE(runs.size(), 1);
    const QString run = runs.first();
    // The reports come while the run goes on and after it; the window's
    // event loop takes them.
    QTRY_VERIFY_WITH_TIMEOUT(DeliveryLog(rig.conn).counts(run).waiting == 0, kPatienceMs);
    const DeliveryCounts counts = DeliveryLog(rig.conn).counts(run);
    QCOMPARE(counts.delivered, qint64(numbers.size()));
    QCOMPARE(counts.failed + counts.expired, 0);

    // Per number, against what fakesmsc received: every number it got is
    // delivered in the log, the refused one is not in it.
    QSet<QString> received;
    for (const FakeSmscMessage &m : kannel.received())
        received.insert(m.to);
    QCOMPARE(received.size(), numbers.size());
    const QHash<QString, int> stored = states(rig.conn, run);
    QCOMPARE(stored.size(), numbers.size());
    for (const QString &n : std::as_const(numbers)) {
        QVERIFY2(received.contains(n), qPrintable(n));
        QVERIFY2(stored.value(n, -1) == int(DeliveryState::Delivered), qPrintable(n));
    }
    QVERIFY(!stored.contains(bad));

    // Both of fakesmsc's reports for each number matched its message: the
    // SMS centre's acceptance (type 8) and the delivery (type 1), in
    // whichever order they came; nothing was refused or went astray.
    receiver.stop();
    const ReceiverTally &t = receiver.tally();
    QVERIFY2(t.applied + t.repeated >= 2 * numbers.size(),
             qPrintable(QStringLiteral("applied %1 repeated %2").arg(t.applied).arg(t.repeated)));
    QVERIFY(t.applied >= numbers.size());
    QCOMPARE(t.unknown, 0);
    QCOMPARE(t.refused, 0);
    QCOMPARE(t.malformed, 0);
}

QTEST_GUILESS_MAIN(TestKannelReports)
#include "test_kannel_reports.moc"
