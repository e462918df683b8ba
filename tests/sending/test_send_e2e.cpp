// Send runs through the HTTP client against the real qunfa-gateway: what the
// server delivered and charged must match what the client removed and
// deducted, also when the server refuses, drops answers, or the operator
// cancels.
#include "gateway_process.h"
#include "gateway/http_gateway.h"
#include "storage/ini_file_rm.h"
#include "send_rig.h"
#include "storage/recipient_fields.h"
#include "storage/settings.h"
#include "storage/sqlite.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

const QString kAccount = QStringLiteral("1001");
const QString kPassword = QStringLiteral("e2e-secret");
constexpr double kStartBalance = 10000;

struct Server {
    QTemporaryDir dir;
    GatewayProcess process{dir.path()};
    HttpGateway client;

    bool start(const QStringList &extra = {})
    {
        int code = -1;
        process.run({QStringLiteral("add-account"), QStringLiteral("--account"), kAccount, QStringLiteral("--balance"),
                     QString::number(kStartBalance), QStringLiteral("--price"), QStringLiteral("0.08")},
                    kPassword.toUtf8() + '\n', &code);
        if (code != 0 || !process.start(extra))
            return false;
        client.setAddress(QStringLiteral("127.0.0.1"), process.port());
        client.setTimeout(5000);
        return true;
    }
    double balance() const
    {
        for (const QByteArray &line : process.run({QStringLiteral("accounts")}).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QLatin1String("account")).toString() == kAccount)
                return o.value(QLatin1String("balance")).toString().toDouble();
        }
        return -1;
    }
    // The parts every number received, in the order of delivery.
    QMap<QString, QStringList> delivered() const
    {
        QMap<QString, QStringList> out;
        for (const QJsonObject &row : process.log())
            out[row.value(QLatin1String("number")).toString()] << row.value(QLatin1String("part")).toString();
        return out;
    }
};

// A rig whose engine talks to the server as the configured account, with the
// local balance starting where the server's does.
struct E2eRig : Rig {
    E2eRig(Server &server, const QStringList &queue, const QStringList &lines, const QString &message)
        : Rig(queue, lines, message, &server.client)
    {
        host.account = kAccount;
        host.password = kPassword;
        setBalance(kStartBalance);
    }
};

QStringList parts(const QString &message, int length)
{
    QStringList out;
    for (int i = 0; i < message.size(); i += length)
        out << message.mid(i, length);
    return out;
}

} // namespace

class TestSendE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fullRun();
    void refusedThenAcceptedAfterYes();
    void part2RefusedAnsweredNo();
    void cancelDuringARun();
    void droppedAnswerDeliveredOnce();
    void personalTextsExactlyOnce_data();
    void personalTextsExactlyOnce();

private:
    QString m_message;
    QString m_sent; // the message as it travels: CR LF line breaks
};

void TestSendE2e::initTestCase()
{
    // 100 code units as the editor holds them; 101 on the wire with CR LF.
    m_message = distinctText(49) + u'\n' + distinctText(50);
    m_sent = distinctText(49) + QStringLiteral("\r\n") + distinctText(50);
    QCOMPARE(m_sent.size(), 101);
}

void TestSendE2e::fullRun()
{
    Server server;
    QVERIFY(server.start());
    const QStringList queueA = mobiles(900), boxA = mobiles(101, 900);
    const QStringList queueB = fixedLines(3), boxB = fixedLines(4, 3);
    E2eRig rig(server, queueA + queueB, boxB + boxA, m_message);
    rig.engine.start();

    QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("短信发送成功")});
    const auto delivered = server.delivered();
    const QStringList partsA = parts(m_sent, 70), partsB = parts(m_sent, 56);
    QCOMPARE(partsA.size(), 2);
    QCOMPARE(partsB.size(), 2);
    QCOMPARE(delivered.size(), 1001 + 7);
    for (const QString &n : queueA + boxA)
        QCOMPARE(delivered.value(n), partsA);
    for (const QString &n : queueB + boxB)
        QCOMPARE(delivered.value(n), partsB);
    QVERIFY(rig.queue().isEmpty());
    QVERIFY(rig.box.content.isEmpty());
    const double charged = kStartBalance - server.balance();
    QCOMPARE(charged, (1001 + 7) * 2 * 0.08);
    QCOMPARE(rig.storedFloat(cfg::kBalance), server.balance());
}

void TestSendE2e::refusedThenAcceptedAfterYes()
{
    Server server;
    QVERIFY(server.start({QStringLiteral("--refuse"), QStringLiteral("5")}));
    E2eRig rig(server, mobiles(3), {}, QStringLiteral("短信"));
    rig.seam.answers = {true};
    rig.engine.start();

    // Four refused attempts, the question, one more refusal, then accepted.
    QCOMPARE(rig.pauses.size(), 5);
    QCOMPARE(rig.seam.texts().size(), 2);
    QVERIFY(rig.seam.texts().front().startsWith(QStringLiteral("第1-1短信发送失败。原因：网关拒绝发送(-12)")));
    // Every number got the message: a success, whatever was retried on the way.
    QCOMPARE(rig.seam.last(), QStringLiteral("短信发送成功"));
    const auto delivered = server.delivered();
    QCOMPARE(delivered.size(), 3);
    for (const QString &n : mobiles(3))
        QCOMPARE(delivered.value(n), QStringList{QStringLiteral("短信")});
    QVERIFY(rig.queue().isEmpty());
    QCOMPARE(rig.storedFloat(cfg::kBalance), server.balance());
}

void TestSendE2e::part2RefusedAnsweredNo()
{
    Server server;
    QVERIFY(server.start());
    E2eRig rig(server, mobiles(1001), {}, m_message);
    rig.seam.answers = {false};
    // Before the second submission (part 2 of batch 1) the gateway starts refusing.
    rig.window.onPump = [&] {
        if (rig.window.positions.size() == 2 && rig.pauses.isEmpty())
            QVERIFY(server.process.setFaults(QJsonObject{{QStringLiteral("refuse"), 4}}));
    };
    rig.engine.start();

    QCOMPARE(rig.pauses.size(), 4);
    QVERIFY(rig.seam.last().startsWith(QStringLiteral("短信发送被终止\r\n")));
    const auto delivered = server.delivered();
    // Batch 1 got part 1 only and is gone; nothing after it was sent.
    QCOMPARE(delivered.size(), 500);
    for (const QString &n : mobiles(500))
        QCOMPARE(delivered.value(n), parts(m_sent, 70).mid(0, 1));
    QCOMPARE(rig.queue(), mobiles(501, 500));
    QCOMPARE(rig.host.message, m_message);
    QCOMPARE(rig.storedFloat(cfg::kBalance), server.balance());
}

void TestSendE2e::cancelDuringARun()
{
    Server server;
    QVERIFY(server.start());
    E2eRig rig(server, mobiles(1200), {}, m_message);
    rig.window.onPump = [&] {
        if (rig.window.positions.size() == 3)
            rig.window.cancel();
    };
    rig.engine.start();

    QVERIFY(rig.seam.last().startsWith(QStringLiteral("短信发送被终止\r\n")));
    const auto delivered = server.delivered();
    // Batch 1 whole, batch 2 its first part (the submission under way), batch 3 nothing.
    QCOMPARE(delivered.size(), 1000);
    QCOMPARE(delivered.value(mobiles(1).front()), parts(m_sent, 70));
    QCOMPARE(delivered.value(mobiles(1, 500).front()), parts(m_sent, 70).mid(0, 1));
    QCOMPARE(rig.queue(), mobiles(200, 1000));
    QCOMPARE(rig.storedFloat(cfg::kBalance), server.balance());
}

void TestSendE2e::droppedAnswerDeliveredOnce()
{
    Server server;
    QVERIFY(server.start());
    E2eRig rig(server, mobiles(600), {}, QStringLiteral("短信"));
    // The first submission is delivered but its answer is lost (the network
    // library resends once by itself, so two answers are dropped).
    rig.window.onPump = [&] {
        if (rig.window.positions.size() == 1)
            QVERIFY(server.process.setFaults(QJsonObject{{QStringLiteral("drop"), 2}}));
    };
    rig.engine.start();

    QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("短信发送成功")});
    QVERIFY(!rig.pauses.isEmpty());
    const auto delivered = server.delivered();
    QCOMPARE(delivered.size(), 600);
    for (auto it = delivered.begin(); it != delivered.end(); ++it)
        QCOMPARE(it.value(), QStringList{QStringLiteral("短信")});
    QCOMPARE(kStartBalance - server.balance(), 600 * 0.08);
    QCOMPARE(rig.storedFloat(cfg::kBalance), server.balance());
}

// A message with each recipient's own fields: every number gets exactly its
// own text once, in batches of 500 under one key each, charged for the SMS
// its text takes (here 1 or 2: the long order numbers pass 70 characters),
// also when the server's answer to a batch is lost.
void TestSendE2e::personalTextsExactlyOnce_data()
{
    QTest::addColumn<int>("drop");
    QTest::newRow("answers seen") << 0;
    QTest::newRow("first answer lost") << 2;
}

void TestSendE2e::personalTextsExactlyOnce()
{
    QFETCH(int, drop);
    Server server;
    QVERIFY(server.start());
    const QStringList numbers = mobiles(1200) + fixedLines(5);
    E2eRig rig(server, numbers, {}, QStringLiteral("尊敬的{姓名}，\n您的订单{单号}已发货"));
    RecipientFields::addNames(rig.conn, {QStringLiteral("姓名"), QStringLiteral("单号")});
    // Every seventh order number is 60 characters longer.
    rig.conn.exec(QStringLiteral("UPDATE sendqueue SET Fields = '客户' || ID || char(31) || 'D' || ID"
                                 " || CASE WHEN ID % 7 = 0 THEN '%1' ELSE '' END")
                      .arg(QString(60, u'0')));
    rig.list.reopen();
    rig.window.onPump = [&] {
        if (drop > 0 && rig.window.positions.size() == 1)
            QVERIFY(server.process.setFaults(QJsonObject{{QStringLiteral("drop"), drop}}));
    };
    // The long order numbers make two SMS: asked first.
    rig.seam.answers = {true};
    rig.engine.start();

    QCOMPARE(rig.seam.texts().size(), 2);
    QVERIFY2(rig.seam.texts().front().contains(QStringLiteral("每个号码1到2条")), qPrintable(rig.seam.texts().front()));
    QCOMPARE(rig.seam.texts().back(), QStringLiteral("短信发送成功"));
    const auto delivered = server.delivered();
    QCOMPARE(delivered.size(), numbers.size());
    qint64 messages = 0;
    for (int id = 1; id <= numbers.size(); ++id) {
        const QString number = numbers[id - 1];
        const QString order = QStringLiteral("D%1").arg(id) + (id % 7 == 0 ? QString(60, u'0') : QString());
        const QString text = QStringLiteral("尊敬的客户%1，\r\n您的订单%2已发货").arg(id).arg(order);
        QCOMPARE(delivered.value(number), QStringList{text});
        const int length = number.startsWith(u'1') ? 70 : 56;
        messages += (text.size() + length - 1) / length;
    }
    QVERIFY(messages > numbers.size());
    QCOMPARE(kStartBalance - server.balance(), double(messages) * 0.08);
    QCOMPARE(rig.storedFloat(cfg::kBalance), server.balance());
    QVERIFY(rig.queue().isEmpty());
    // Three batches of mobiles (500, 500, 200) and one of fixed lines, one
    // submission each: a lost answer was settled, not sent again.
    QCOMPARE(rig.window.positions.back(), 4);
    if (drop > 0)
        QVERIFY(!rig.pauses.isEmpty());
}

QTEST_GUILESS_MAIN(TestSendE2e)
#include "test_send_e2e.moc"
