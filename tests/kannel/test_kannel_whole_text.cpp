// A long message goes to a real Kannel in one sendsms call: fakesmsc, the
// SMS centre at the far end, gets it as concatenated parts for every
// receiver, as many as the count the client charged.
#include "gateway/kannel_gateway.h"
#include "gateway/comma_text.h"
#include "kannel_rig.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace qunfa;
using namespace qunfa::test;

// One Kannel serves all tests and rows, and its list of received messages grows from the first to
// the last, so each case uses phone numbers of its own and filters by them. The folder is declared
// before the rig because members are destroyed in reverse order: the processes stop before their
// folder is removed.
class TestKannelWholeText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeMessages_data();
    void wholeMessages();
    void ownTextsOneMessageEach();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<KannelRig> m_kannel;
};

void TestKannelWholeText::initTestCase()
{
    // A skip or a failure here keeps Qt Test from running the other test functions, so they never
    // meet a null m_kannel.
    const QString missing = KannelRig::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("Kannel is not installed: ") + missing));
    m_kannel = std::make_unique<KannelRig>(m_dir.path());
    QString why;
    QVERIFY2(m_kannel->start(&why), qPrintable(why));
}

void TestKannelWholeText::wholeMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ucs2");
    QTest::addColumn<int>("parts");
    QString chinese = QStringLiteral("【群发测试】");
    // Steps of 7 from U+4E00 reach U+5E37 at 600 characters, all of them one UTF-16 unit long, so
    // size() counts what Kannel cuts by. No appended character repeats, so a lost or swapped part
    // changes the joined text.
    for (int i = 0; chinese.size() < 600; ++i)
        chinese += QChar(char16_t(0x4E00 + i * 7));
    // 100 units are cut into 67 and 33.
    QTest::newRow("Chinese, two parts") << chinese.left(100) << true << 2;
    // 70 units are 140 bytes, the most that one SMS holds without a concatenation header.
    QTest::newRow("Chinese, one SMS") << chinese.left(70) << true << 1;
    // Eight parts hold 536 units; the other 64 need a ninth.
    QTest::newRow("Chinese, nine parts") << chinese << true << 9;
    // Kannel cuts UCS-2 every 67 units, in a surrogate pair too.
    QTest::newRow("emoji at the cut") << QString(66, u'中') + QStringLiteral("😀") + QString(66, u'中') << true << 2;
    // One SMS holds 160 septets; with a header each part holds 153, so 161 characters go as 153
    // and 8.
    QTest::newRow("GSM, 160 characters") << QString(160, u'a') << false << 1;
    QTest::newRow("GSM, 161 characters") << QString(161, u'a') << false << 2;
    // 100 characters of the extension table take 200 septets.
    QTest::newRow("GSM extension characters") << QStringLiteral("[]{}").repeated(25) << false << 2;
}

void TestKannelWholeText::wholeMessages()
{
    QFETCH(QString, text);
    QFETCH(bool, ucs2);
    QFETCH(int, parts);
    // Static, so that it carries on from row to row: the first row uses ...000 to ...002, the
    // second ...010 to ...012.
    static qint64 first = 13600000000;
    const QStringList receivers{QString::number(first), QString::number(first + 1), QString::number(first + 2)};
    first += 10;

    KannelGateway gw;
    gw.configure({QString::fromLatin1(KannelRig::kUser), QString::fromLatin1(KannelRig::kPassword),
                  QStringLiteral("10690001"), QString(), QStringLiteral("0.05")});
    QCOMPARE(gw.setAddress(QStringLiteral("127.0.0.1"), m_kannel->sendsmsPort()), 0);
    QVERIFY(gw.takesWholeText());
    QCOMPARE(KannelGateway::needsUcs2(text), ucs2);
    Submission sub;
    // The whole text goes in uncut; Kannel does the splitting.
    sub.part = text;
    sub.numbers = toCommaText(receivers);
    const SubmitResult r = gw.submit(sub);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.price, QStringLiteral("0.05"));
    // The count is in SMS, not in messages: nine parts for three receivers make 27.
    QCOMPARE(r.count, int(receivers.size()) * parts);

    const auto ours = [&] {
        QList<FakeSmscMessage> out;
        for (const FakeSmscMessage &m : m_kannel->received())
            if (receivers.contains(m.to))
                out << m;
        return out;
    };
    // Running out of time is no failure in itself; the comparison of sizes below then reports how
    // many came.
    QDeadlineTimer deadline(60000);
    while (ours().size() < r.count && !deadline.hasExpired())
        QThread::msleep(200);
    QThread::msleep(1000); // time for a part too many to show
    const QList<FakeSmscMessage> got = ours();
    // What the SMS centre got is what the client charged.
    QCOMPARE(got.size(), r.count);

    QHash<QString, QList<FakeSmscMessage>> byReceiver;
    for (const FakeSmscMessage &m : got)
        byReceiver[m.to] << m;
    for (const QString &to : receivers) {
        const QList<FakeSmscMessage> mine = byReceiver.value(to);
        // Ends the test on a mismatch, before mine[0] is read from a list that may be empty.
        QCOMPARE(mine.size(), parts);
        if (parts == 1) {
            QVERIFY(mine[0].udh.isEmpty());
            QCOMPARE(mine[0].text, text);
            continue;
        }
        // Concatenation header: IEI 0, reference, total, sequence.
        QString joined;
        QSet<int> sequence;
        for (const FakeSmscMessage &m : mine) {
            QCOMPARE(m.udh.size(), 6);
            QCOMPARE(m.udh.left(3), QByteArray("\x05\x00\x03", 3));
            // All parts for one receiver must share a reference, or a phone would not join them;
            // its value is left open.
            QCOMPARE(m.udh[3], mine[0].udh[3]);
            QCOMPARE(int(uchar(m.udh[4])), parts);
            sequence.insert(uchar(m.udh[5]));
            // Parts are joined as they arrived, not sorted by sequence, so the last comparison
            // also demands the right order. In the emoji row, 66 + 2 + 66 units, the cut after
            // unit 67 parts the surrogate pair, and joining makes it whole again.
            joined += ucs2 ? KannelRig::fromUcs2(m.data) : QString::fromUtf8(m.data);
        }
        // A repeated sequence number would leave the set smaller than the number of parts.
        QCOMPARE(sequence.size(), parts);
        QVERIFY(sequence.contains(1) && sequence.contains(parts));
        QCOMPARE(joined, text);
    }
}

// Texts of their own go one sendsms call per number: each receiver gets its
// own text once, and nobody another's.
void TestKannelWholeText::ownTextsOneMessageEach()
{
    // Outside the 136 range that wholeMessages() counts up from, as its messages are still in the
    // rig's list.
    const QStringList receivers{QStringLiteral("13700000001"), QStringLiteral("13700000002"),
                                QStringLiteral("13700000003")};
    const QStringList texts{QStringLiteral("张三您好"), QStringLiteral("李四您好"), QStringLiteral("王五您好")};
    KannelGateway gw;
    gw.configure({QString::fromLatin1(KannelRig::kUser), QString::fromLatin1(KannelRig::kPassword),
                  QStringLiteral("10690001"), QString(), QStringLiteral("0.05")});
    QCOMPARE(gw.setAddress(QStringLiteral("127.0.0.1"), m_kannel->sendsmsPort()), 0);
    Submission sub;
    sub.numbers = toCommaText(receivers);
    // Texts pair with numbers by position.
    sub.texts = texts;
    const SubmitResult r = gw.submit(sub);
    QCOMPARE(r.code, 0);
    QVERIFY(r.complete());
    QCOMPARE(r.count, 3);
    QCOMPARE(r.messageIds.size(), 3);

    const auto ours = [&] {
        QHash<QString, QStringList> out;
        for (const FakeSmscMessage &m : m_kannel->received())
            if (receivers.contains(m.to))
                out[m.to] << m.text;
        return out;
    };
    QDeadlineTimer deadline(60000);
    // size() counts receivers here, not messages, so a second copy for one of them cannot end the
    // wait early.
    while (ours().size() < 3 && !deadline.hasExpired())
        QThread::msleep(200);
    QThread::msleep(1000); // time for a message too many to show
    const QHash<QString, QStringList> got = ours();
    // Comparing with a list of one text catches a duplicate as well as a text meant for another
    // receiver.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(got.value(receivers[i]), QStringList{texts[i]});
}

QTEST_GUILESS_MAIN(TestKannelWholeText)
#include "test_kannel_whole_text.moc"
