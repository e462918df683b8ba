// The SMPP gateway against an SMS centre that is not ours (fake_smsc.pl on
// Net::SMPP): what the centre's log shows each number received, through
// refusals, throttling, a rejected PDU and a connection dropped mid-window,
// and the receipts and replies that come back.
#include "gateway/comma_text.h"
#include "gateway/smpp_gateway.h"
#include "smsc_check.h"
#include "smsc_rig.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// Three UCS-2 SMS.
const QString kLongText = QString(150, u'群').replace(40, 5, QStringLiteral("发送测试。"));

QStringList numbers(int n, qint64 first = 13900000000)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(QString::number(first + i));
    return out;
}

struct Centre {
    QTemporaryDir dir;
    std::unique_ptr<SmscRig> rig;
    SmppGateway gateway;

    bool start(const SmscRig::Options &options, int window = 10, QString *why = nullptr)
    {
        rig = std::make_unique<SmscRig>(dir.path(), options);
        if (!rig->start(why))
            return false;
        SmppSettings s;
        s.systemId = QStringLiteral("qunfa01");
        s.password = QStringLiteral("secret");
        s.source = QStringLiteral("10690001");
        s.window = window;
        gateway.configure(s);
        gateway.setReconnectDelayMs(50);
        return gateway.setAddress(QStringLiteral("127.0.0.1"), rig->port()) == 0;
    }
    SubmitResult send(const QStringList &batch, const QString &text, const QStringList &resume = {},
                      const QStringList &texts = {})
    {
        Submission sub;
        sub.numbers = toCommaText(batch);
        sub.part = text;
        sub.resume = resume;
        sub.texts = texts;
        return gateway.submit(sub);
    }
};

SmscRig::Options account()
{
    SmscRig::Options o;
    o.systemId = QStringLiteral("qunfa01");
    o.password = QStringLiteral("secret");
    return o;
}

} // namespace

class SmppGatewayTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everySmsOnceThroughRefusalsAndThrottling();
    void droppedMidWindowLeavesOnlyTheUnansweredOpen();
    void ownTextsOneMessageEachThroughADrop();
    void rejectedPduGoesAgainOnANewSession();
    void wrongPasswordSendsNothing();
    void receiptsAndRepliesAreHeldUntilStored();
};

void SmppGatewayTest::init()
{
    const QString missing = SmscRig::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void SmppGatewayTest::everySmsOnceThroughRefusalsAndThrottling()
{
    Centre c;
    SmscRig::Options o = account();
    o.refuse = {{QStringLiteral("13900000007"), 0x0B}};
    o.throttleAt = 20;
    o.throttleCount = 6;
    o.queueFullAt = 50;
    o.queueFullCount = 3;
    QString why;
    QVERIFY2(c.start(o, 10, &why), qPrintable(why));
    const QStringList batch = numbers(40);
    const SubmitResult r = c.send(batch, kLongText);
    QCOMPARE(r.code, 0);
    QVERIFY(r.complete());
    QCOMPARE(r.refused.size(), 1);
    QCOMPARE(r.refused[0].index, 7);
    QCOMPARE(r.refused[0].code, gateway::smppStatusCode(0x0B));
    QCOMPARE(r.count, 39 * 3);
    QCOMPARE(r.moreIds.size(), size_t(2));

    const QList<SmscEvent> accepted = c.rig->submits();
    const QHash<QString, Received> got = received(accepted);
    QCOMPARE(got.size(), 39);
    for (qsizetype i = 0; i < batch.size(); ++i) {
        if (i == 7) {
            QVERIFY(!got.contains(batch[i]));
            QVERIFY(r.messageIds[i].isEmpty());
            continue;
        }
        const Received &n = got.value(batch[i]);
        QVERIFY2(n.wellFormed && n.sms == 3, qPrintable(batch[i]));
        QCOMPARE(n.text, kLongText);
        // The IDs the gateway gives are the centre's, SMS by SMS.
        QStringList ids(3);
        for (const SmscEvent &e : accepted)
            if (e.dest == batch[i])
                ids[quint8(e.sm[5]) - 1] = e.id;
        QCOMPARE(ids, (QStringList{r.messageIds[i], r.moreIds[0][i], r.moreIds[1][i]}));
    }
    // The throttled and queue-full answers were answered again, not skipped.
    int slowed = 0;
    for (const SmscEvent &e : c.rig->events())
        slowed += e.ev == QLatin1String("submit") && (e.status == 0x58 || e.status == 0x14) ? 1 : 0;
    QCOMPARE(slowed, 9);
    // Coding and headers as the text needs them; a short ASCII text is one GSM SMS.
    QCOMPARE(accepted.first().dcs, 8);
    QCOMPARE(accepted.first().esm, 0x40);
    QCOMPARE(accepted.first().reg, 1);
    const SubmitResult plain = c.send({QStringLiteral("+8613800000001")}, QStringLiteral("Code 1234 {ok}"));
    QCOMPARE(plain.code, 0);
    const SmscEvent last = c.rig->submits().last();
    QCOMPARE(last.dest, QStringLiteral("8613800000001"));
    QCOMPARE(last.destTon, 1);
    QCOMPARE(last.dcs, 0);
    QCOMPARE(last.esm, 0);
    QCOMPARE(last.sm, QByteArray("Code 1234 \x1b\x28ok\x1b\x29"));
}

void SmppGatewayTest::droppedMidWindowLeavesOnlyTheUnansweredOpen()
{
    Centre c;
    SmscRig::Options o = account();
    o.dropAfter = 25;
    QString why;
    QVERIFY2(c.start(o, 10, &why), qPrintable(why));
    const QStringList batch = numbers(30);
    const SubmitResult r = c.send(batch, kLongText);
    QCOMPARE(r.code, 0);
    QCOMPARE(c.gateway.bindCount(), 2);
    // At most a window of SMS went out without an answer; the numbers they
    // belong to are open, everything else was answered.
    QVERIFY(!r.unknown.isEmpty());
    QVERIFY(r.unknown.size() <= 10);
    QVERIFY(r.unsent.isEmpty());
    QSet<int> open;
    QStringList openNumbers, notes;
    for (const auto &p : r.unknown) {
        open.insert(p.index);
        openNumbers.append(batch[p.index]);
        notes.append(p.resume);
    }
    for (qsizetype i = 0; i < batch.size(); ++i)
        QCOMPARE(r.messageIds[i].isEmpty(), open.contains(int(i)));
    QHash<QString, Received> got = received(c.rig->submits());
    for (qsizetype i = 0; i < batch.size(); ++i)
        if (!open.contains(int(i)))
            QVERIFY2(got.value(batch[i]).wellFormed && got.value(batch[i]).text == kLongText, qPrintable(batch[i]));

    // The operator's resend of the open numbers sends only the SMS without
    // an answer, under the same reference: every number then has every SMS once.
    const SubmitResult again = c.send(openNumbers, kLongText, notes);
    QCOMPARE(again.code, 0);
    QVERIFY(again.complete());
    got = received(c.rig->submits());
    QCOMPARE(got.size(), batch.size());
    for (const QString &n : batch) {
        QVERIFY2(got.value(n).wellFormed, qPrintable(n));
        QCOMPARE(got.value(n).sms, 3);
        QCOMPARE(got.value(n).text, kLongText);
    }
    // The resend's IDs include those the first attempt got.
    for (qsizetype i = 0; i < openNumbers.size(); ++i)
        QVERIFY(!again.messageIds[i].isEmpty() && !again.moreIds[1][i].isEmpty());
}

// Each number's own text (one or three SMS) goes as a message of its own;
// a drop leaves only the unanswered number open, and its resend with its
// note completes it: from the centre's log, every number has its text once.
void SmppGatewayTest::ownTextsOneMessageEachThroughADrop()
{
    Centre c;
    SmscRig::Options o = account();
    o.dropAfter = 25;
    QString why;
    QVERIFY2(c.start(o, 10, &why), qPrintable(why));
    const QStringList batch = numbers(20);
    QStringList texts;
    for (int i = 0; i < batch.size(); ++i)
        texts << (i % 2 ? kLongText.left(140) + QString::number(i) : QStringLiteral("您好%1").arg(i));
    const SubmitResult r = c.send(batch, QString(), {}, texts);
    QCOMPARE(r.code, 0);
    QCOMPARE(c.gateway.bindCount(), 2);
    QCOMPARE(r.messageIds.size(), batch.size());
    QStringList open, openTexts, notes;
    for (const auto &p : r.unknown + r.unsent) {
        open << batch[p.index];
        openTexts << texts[p.index];
        notes << p.resume;
    }
    QVERIFY(!open.isEmpty());
    QVERIFY(open.size() <= 1 + int(r.unsent.size()));
    const SubmitResult again = c.send(open, QString(), notes, openTexts);
    QCOMPARE(again.code, 0);
    QVERIFY(again.complete());
    const QHash<QString, Received> got = received(c.rig->submits());
    QCOMPARE(got.size(), batch.size());
    for (int i = 0; i < batch.size(); ++i) {
        QVERIFY2(got.value(batch[i]).wellFormed, qPrintable(batch[i]));
        QCOMPARE(got.value(batch[i]).sms, i % 2 ? 3 : 1);
        QCOMPARE(got.value(batch[i]).text, texts[i]);
    }
    // Charged per SMS of each text, across both calls.
    QCOMPARE(r.count + again.count, 10 * 3 + 10);
}

void SmppGatewayTest::rejectedPduGoesAgainOnANewSession()
{
    Centre c;
    SmscRig::Options o = account();
    o.nackAt = 4;
    QString why;
    QVERIFY2(c.start(o, 1, &why), qPrintable(why));
    const QStringList batch = numbers(6);
    const SubmitResult r = c.send(batch, QStringLiteral("hello"));
    QCOMPARE(r.code, 0);
    QVERIFY(r.complete());
    QVERIFY(r.refused.isEmpty());
    QCOMPARE(c.gateway.bindCount(), 2);
    const QHash<QString, Received> got = received(c.rig->submits());
    QCOMPARE(got.size(), 6);
    for (const QString &n : batch)
        QCOMPARE(got.value(n).sms, 1);
}

void SmppGatewayTest::wrongPasswordSendsNothing()
{
    Centre c;
    QString why;
    QVERIFY2(c.start(account(), 10, &why), qPrintable(why));
    SmppSettings s = c.gateway.settings();
    s.password = QStringLiteral("wrong");
    c.gateway.configure(s);
    const SubmitResult r = c.send(numbers(3), QStringLiteral("hello"));
    QCOMPARE(r.code, int(gateway::SmppBindRefused));
    QCOMPARE(gateway::outcomeOf(r.code), gateway::Outcome::NothingSent);
    QVERIFY(c.rig->submits().isEmpty());
    // The password is in no line of the centre's log nor in the reason.
    QFile log(c.rig->logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains("wrong"));
    QVERIFY(!c.gateway.describe(r.code).zh().contains(QStringLiteral("wrong")));
}

void SmppGatewayTest::receiptsAndRepliesAreHeldUntilStored()
{
    Centre c;
    SmscRig::Options o = account();
    o.receipts = true;
    o.receiptFail = {{QStringLiteral("13900000002"), 1}};
    o.receiptExpire = {QStringLiteral("13900000003")};
    o.mo = {{QStringLiteral("13800000009"), QStringLiteral("退订")}};
    QString why;
    QVERIFY2(c.start(o, 10, &why), qPrintable(why));
    const QStringList batch = numbers(5);
    const SubmitResult r = c.send(batch, QStringLiteral("hello"));
    QCOMPARE(r.code, 0);

    // Read until every receipt and the reply came; none is answered before
    // the next reading says the page was stored.
    std::vector<DeliveryReport> reports;
    std::vector<InboundMessage> replies;
    QString cursor;
    QDeadlineTimer patience(60000);
    while ((reports.size() < 5 || replies.empty()) && !patience.hasExpired()) {
        const ReportsResult page = c.gateway.reports({}, cursor, 500);
        QCOMPARE(page.code, 0);
        reports.insert(reports.end(), page.reports.begin(), page.reports.end());
        replies.insert(replies.end(), page.inbound.begin(), page.inbound.end());
        if (!page.next.isEmpty() && page.next != cursor) {
            int answered = 0;
            for (const SmscEvent &e : c.rig->events())
                answered += e.ev == QLatin1String("deliver_resp") ? 1 : 0;
            QCOMPARE(answered, 0);
            cursor = page.next;
            break;
        }
    }
    for (;;) {
        const ReportsResult page = c.gateway.reports({}, cursor, 500);
        reports.insert(reports.end(), page.reports.begin(), page.reports.end());
        replies.insert(replies.end(), page.inbound.begin(), page.inbound.end());
        if (reports.size() >= 5 && !replies.empty() && page.reports.empty() && page.inbound.empty())
            break;
        cursor = page.next;
        QVERIFY(!patience.hasExpired());
    }
    QCOMPARE(reports.size(), size_t(5));
    QHash<QString, DeliveryReport> byId;
    for (const DeliveryReport &d : reports)
        byId.insert(d.messageId, d);
    QCOMPARE(byId.value(r.messageIds[0]).state, DeliveryState::Delivered);
    QCOMPARE(byId.value(r.messageIds[2]).state, DeliveryState::Failed);
    QCOMPARE(byId.value(r.messageIds[2]).error, 1);
    QCOMPARE(byId.value(r.messageIds[3]).state, DeliveryState::Expired);
    QCOMPARE(replies.size(), size_t(1));
    QCOMPARE(replies[0].from, QStringLiteral("13800000009"));
    QCOMPARE(replies[0].text, QStringLiteral("退订"));
    // The last reading answered everything read before it.
    c.gateway.close();
    int answered = 0;
    for (const SmscEvent &e : c.rig->events())
        answered += e.ev == QLatin1String("deliver_resp") && e.status == 0 ? 1 : 0;
    QCOMPARE(answered, 6);
}

QTEST_GUILESS_MAIN(SmppGatewayTest)
#include "test_smpp_gateway.moc"
