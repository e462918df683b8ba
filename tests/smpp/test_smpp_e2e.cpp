// qunfa-cli sends 10,000 numbers a Chinese three-SMS message through an SMS
// centre that is not ours, which throttles for a while and drops the
// connection mid-window: from the centre's own log, every number receives
// every SMS exactly once with correct headers once the operator has decided
// about the numbers whose answers were lost. Receipts turn into delivered
// and failed in the records, and a "退订" reply ends on the opt-out list.
#include "cli_process.h"
#include "smsc_check.h"
#include "smsc_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>
#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

class SmppE2eTest : public QObject {
    Q_OBJECT
private slots:
    void tenThousandNumbersExactlyOnce();
};

void SmppE2eTest::tenThousandNumbersExactlyOnce()
{
    const QString missing = SmscRig::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    CliHome cli;
    TIniFileRM(cli.home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 100000);

    const QString failing = QStringLiteral("13900004321");
    const QString refused = QStringLiteral("13900000777");
    SmscRig::Options o;
    o.systemId = QStringLiteral("qunfa01");
    o.password = QStringLiteral("pw-2026");
    o.dropAfter = 9000;
    o.throttleAt = 15000;
    o.throttleCount = 40;
    o.receipts = true;
    o.receiptFail = {{failing, 11}};
    o.refuse = {{refused, 0x0B}};
    o.mo = {{QStringLiteral("13800000009"), QStringLiteral("退订")}};
    SmscRig smsc(cli.home.path(), o);
    QString why;
    QVERIFY2(smsc.start(&why), qPrintable(why));

    const QString pw = cli.write(QStringLiteral("smpp-pw.txt"), "pw-2026\n");
    CliRun r = cli.run({QStringLiteral("server"), QStringLiteral("127.0.0.1"), QString::number(smsc.port()),
                        QStringLiteral("--kind"), QStringLiteral("smpp"), QStringLiteral("--system-id"),
                        QStringLiteral("qunfa01"), QStringLiteral("--password-file"), pw, QStringLiteral("--source"),
                        QStringLiteral("10690001"), QStringLiteral("--window"), QStringLiteral("50"),
                        QStringLiteral("--price"), QStringLiteral("0.05")});
    QVERIFY2(r.code == 0, qPrintable(r.text() + r.err));

    QStringList numbers;
    for (int i = 0; i < 10000; ++i)
        numbers.append(QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
    cli.fill(numbers);
    QString message = QStringLiteral("【群发测试】");
    for (int i = 0; message.size() < 150; ++i)
        message += QChar(char16_t(0x4E00 + i * 7));
    const QString file = cli.write(QStringLiteral("message.txt"), message.toUtf8());

    // The drop leaves some numbers of unknown outcome: the run goes on with
    // the rest, sends none of them again and says so (exit status 4).
    r = cli.run({QStringLiteral("send"), QStringLiteral("--message-file"), file, QStringLiteral("--json")});
    QVERIFY2(r.code == 4, qPrintable(r.text() + r.err));
    const QJsonObject run = QJsonDocument::fromJson(r.out).object();
    const int unknown = run.value(QStringLiteral("unknown")).toInt();
    QVERIFY2(unknown > 0 && unknown <= 50, qPrintable(r.text()));
    QCOMPARE(run.value(QStringLiteral("refused")).toInt(), 1);
    r = cli.run({QStringLiteral("pending"), QStringLiteral("--json")});
    QVERIFY2(r.code == 0, qPrintable(r.text() + r.err));
    const QJsonArray open = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("pending")).toArray();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open[0].toObject().value(QStringLiteral("numbers")).toInt(), unknown);
    // Since when, as an instant: ISO 8601 with the offset from UTC.
    const QString since = open[0].toObject().value(QStringLiteral("since")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$")).match(since).hasMatch(),
             qPrintable(since));

    // The operator, having asked the carrier, resends them: only their SMS
    // without an answer go out.
    r = cli.run({QStringLiteral("pending"), QStringLiteral("resend")});
    QVERIFY2(r.code == 0, qPrintable(r.text() + r.err));

    const QHash<QString, Received> got = received(smsc.submits());
    QCOMPARE(got.size(), numbers.size() - 1);
    QVERIFY(!got.contains(refused));
    for (const QString &n : numbers) {
        if (n == refused)
            continue;
        const Received one = got.value(n);
        QVERIFY2(one.wellFormed && one.sms == 3 && one.text == message, qPrintable(n));
    }
    r = cli.run({QStringLiteral("count")});
    QCOMPARE(r.text().trimmed(), QStringLiteral("0"));

    // Every SMS's receipt is read and stored: one number failed, the rest delivered.
    r = cli.run({QStringLiteral("report"), QStringLiteral("--follow"), QStringLiteral("--json")});
    QVERIFY2(r.code == 0, qPrintable(r.text() + r.err));
    const QJsonObject report = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(report.value(QStringLiteral("waiting")).toInt(), 0);
    QCOMPARE(report.value(QStringLiteral("failed")).toInt(), 1);
    // The SMS of the resent numbers that went out before the drop got
    // their receipts before the numbers were logged: they count too.
    QCOMPARE(report.value(QStringLiteral("delivered")).toInt(), numbers.size() - 2);
    r = cli.run({QStringLiteral("report"), QStringLiteral("failed")});
    QCOMPARE(r.text().trimmed(), failing);
    r = cli.run({QStringLiteral("optout"), QStringLiteral("list")});
    QVERIFY2(r.text().split(u'\n').contains(QStringLiteral("13800000009")), qPrintable(r.text()));
}

QTEST_GUILESS_MAIN(SmppE2eTest)
#include "test_smpp_e2e.moc"
