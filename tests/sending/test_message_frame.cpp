// The signature and opt-out text every message gets, and the concerns that
// make a run ask first.
#include "sending/message_checks.h"
#include "sending/message_frame.h"
#include "sending/message_measure.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QFile>
#include <QTest>

using namespace qunfa;

// Checks what is added to a message text before it is sent, and what is asked about it first. The
// table tests cover where frameMessage puts the signature and opt-out text and when hasSignature
// recognises a signature; another measures a framed text to show that the additions can cost a
// part. The last test uses a temporary home, because concernsAbout draws on the home's word list
// file and stored settings.
class TestMessageFrame : public QObject {
    Q_OBJECT
private slots:
    void frame_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<bool>("last");
        QTest::addColumn<bool>("optOut");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("framed");
        QTest::newRow("nothing set") << "" << false << false << "您好" << "您好";
        QTest::newRow("signature first") << "示例公司" << false << false << "您好" << "【示例公司】您好";
        QTest::newRow("signature last") << "示例公司" << true << false << "您好" << "您好【示例公司】";
        // Brackets are added only where the signature lacks them, so both ways of typing it give
        // the same result.
        QTest::newRow("typed with brackets") << "【示例公司】" << false << false << "您好" << "【示例公司】您好";
        // A signature already at the end counts, even though the setting would put it first.
        QTest::newRow("already in the text") << "示例公司" << false << false << "您好【示例公司】" << "您好【示例公司】";
        QTest::newRow("opt-out text") << "" << false << true << "您好" << "您好回T退订";
        QTest::newRow("opt-out text already there") << "" << false << true << "您好，回T退订" << "您好，回T退订";
        // The opt-out text directly follows the message, so a trailing signature still closes the
        // whole.
        QTest::newRow("both, signature last") << "示例公司" << true << true << "您好" << "您好回T退订【示例公司】";
        QTest::newRow("both, signature first") << "示例公司" << false << true << "您好" << "【示例公司】您好回T退订";
        // Neither addition turns an empty message into one with content.
        QTest::newRow("empty text stays empty") << "示例公司" << false << true << "" << "";
    }
    void frame()
    {
        QFETCH(QString, signature);
        QFETCH(bool, last);
        QFETCH(bool, optOut);
        QFETCH(QString, text);
        QFETCH(QString, framed);
        MessageFrameValues v;
        v.signature = signature;
        v.signatureLast = last;
        v.optOutTextOn = optOut;
        QCOMPARE(frameMessage(text, v), framed);
        // Holds only while no row has a signature typed in its text and an empty signature column;
        // such a row would need its own expectation.
        QCOMPARE(hasSignature(framed), !signature.isEmpty() && !text.isEmpty());
    }

    void signatureSpotted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasOne");
        QTest::newRow("first") << "【甲】通知" << true;
        QTest::newRow("last") << "通知【甲】" << true;
        QTest::newRow("last with a blank") << "通知【甲】 " << true;
        // Brackets count only at the start or end of the text; in the middle they are ordinary
        // content.
        QTest::newRow("inside only") << "通知【甲】内容" << false;
        QTest::newRow("empty brackets") << "【】通知" << false;
        QTest::newRow("none") << "通知" << false;
        QTest::newRow("half open") << "【通知" << false;
    }
    void signatureSpotted()
    {
        QFETCH(QString, text);
        QFETCH(bool, hasOne);
        QCOMPARE(hasSignature(text), hasOne);
    }

    // The signature and opt-out text count: 64 characters of text become a
    // second part with them (70 is the first part's length).
    void framedTextIsMeasured()
    {
        MessageFrameValues v;
        v.signature = QStringLiteral("示例公司");
        v.optOutTextOn = true;
        const QString text(64, u'字');
        QCOMPARE(measureMessage(text, 10, 70).parts, 1);
        const MessageMeasure framed = measureMessage(frameMessage(text, v), 10, 70);
        // Six for the four-character name with its two brackets, four for 回T退订: 74 in all, past
        // the 70 that fit one part.
        QCOMPARE(framed.characters, 64 + 6 + 4);
        QCOMPARE(framed.parts, 2);
        // Two parts for each of 10 numbers.
        QCOMPARE(framed.total, 20);
    }

    // What the home's settings and word list make of a message.
    void concernsOfTheHome()
    {
        test::TempHome home;
        QFile words(home.file(QStringLiteral("sensitive-words.txt")));
        QVERIFY(words.open(QIODevice::WriteOnly));
        words.write("发票\n");
        words.close();
        // The text has no signature, but that is no concern until the setting below requires one.
        QVERIFY(!concernsAbout(home.paths(), QStringLiteral("通知")).any());
        MessageFrameValues v;
        v.signatureRequired = true;
        Settings(home.paths()).setMessageFrame(v);
        // Read through a new Settings object, so the value must have been stored, not just held in
        // the first one.
        QCOMPARE(Settings(home.paths()).messageFrame().signatureRequired, true);
        // The listed word is found inside a longer text, and both concerns are reported together.
        MessageConcerns c = concernsAbout(home.paths(), QStringLiteral("可开发票"));
        QCOMPARE(c.words, QStringList{QStringLiteral("发票")});
        QVERIFY(c.noSignature);
        const QString q = c.question().zh();
        QVERIFY2(q.contains(QStringLiteral("发票")) && q.contains(QStringLiteral("没有签名")) && q.endsWith(QStringLiteral("仍要发送吗？")),
                 qPrintable(q));
        // A signature is still required here; the one typed in the text satisfies it.
        c = concernsAbout(home.paths(), QStringLiteral("【甲】通知"));
        QVERIFY(!c.any());
    }
};

QTEST_GUILESS_MAIN(TestMessageFrame)
#include "test_message_frame.moc"
