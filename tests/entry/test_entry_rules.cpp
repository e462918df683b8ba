/*
 * Pins down the rules for numbers typed by hand and for measuring a message. The entry tests
 * follow the input from the keys accepted, through the splitting into lines and the check of each
 * line, to the move into the queue, which uses a real database in a temporary home. The measuring
 * tests compare lengths and SMS counts with and without a gateway that does its own counting.
 */
#include "sources/number_entry.h"
#include "sending/message_measure.h"
#include "gateway/smpp_gateway.h"
#include "storage/recipient_db.h"
#include "testkit.h"

#include <QTest>

using namespace qunfa;

class TestEntryRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows sit at the edges of each length and first digit. Some bad ones have 11 characters,
    // the length of a mobile number, such as the one with a leading blank and the one with a plus
    // sign, so length alone cannot let them through.
    void validity_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::newRow("mobile 11") << "13800138000" << true;
        QTest::newRow("mobile 10") << "1380013800" << false;
        QTest::newRow("mobile 12") << "138001380001" << false;
        QTest::newRow("1 digit") << "7" << true;
        QTest::newRow("6 digits any start") << "999999" << true;
        QTest::newRow("7 digits from 2") << "2345678" << false;
        QTest::newRow("fixed 9") << "010123456" << false;
        QTest::newRow("fixed 10") << "0101234567" << true;
        QTest::newRow("fixed 11") << "01012345678" << true;
        QTest::newRow("fixed 12") << "075512345678" << true;
        QTest::newRow("13 digits") << "0755123456789" << false;
        QTest::newRow("13 from 1") << "1380013800000" << false;
        QTest::newRow("blanks inside") << "138 0013 800" << false;
        QTest::newRow("leading blank") << " 3800138000" << false;
        QTest::newRow("country code") << "+8613800138" << false;
        QTest::newRow("short with letter") << "12a" << false;
        QTest::newRow("full-width digits") << "１２３" << false;
        QTest::newRow("blank line") << " " << false;
    }
    void validity()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QCOMPARE(IsValidMobile(line), valid);
    }

    void keyFilter()
    {
        for (char16_t c = 0; c < 128; ++c) {
            // Besides the digits, only a few control codes pass: in ASCII 8 is backspace, 10 and
            // 13 are line ends, and 3, 22 and 24 are what Ctrl+C, Ctrl+V and Ctrl+X send.
            const bool expected = (c >= u'0' && c <= u'9') || c == 3 || c == 8 || c == 10 || c == 13 || c == 22 || c == 24;
            QCOMPARE(acceptsEntryKey(QChar(c)), expected);
        }
        QVERIFY(!acceptsEntryKey(QChar(u'短')));
    }

    void linesAsTheBoxCountsThem()
    {
        QCOMPARE(boxLines(QString()).size(), 0);
        // A line break at the end closes the last line and does not open another, while an empty
        // line in the middle counts. A lone break is therefore one empty line, and no text is no
        // line.
        QCOMPARE(boxLines(QStringLiteral("1\n2\n")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(boxLines(QStringLiteral("1\n\n2")).size(), 3);
        QCOMPARE(boxLines(QStringLiteral("\n")), QStringList{QString()});
    }

    void movingStopsAtTheFirstInvalidLine()
    {
        test::TempHome home;
        Connection conn(home.paths().database(), home.password());
        ListQuery list(conn);
        list.open();
        const QStringList lines{QStringLiteral("1"), QString(), QStringLiteral("2"), QStringLiteral("x"),
                                QStringLiteral("3")};
        // "1" is stored, the empty line is passed over, "2" is stored and "x" stops the move. That
        // makes three lines consumed but two stored, and the valid "3" behind the bad line stays
        // where it is.
        const EntryMove m = moveEntryLines(lines, list);
        QVERIFY(m.invalid);
        QCOMPARE(m.consumed, 3);
        QCOMPARE(m.stored, 2);
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(test::queueNumbers(conn), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }

    void measure_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("parts");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("70") << 70 << 1;
        QTest::newRow("71") << 71 << 2;
        QTest::newRow("140") << 140 << 2;
        QTest::newRow("141") << 141 << 3;
    }
    void measure()
    {
        QFETCH(int, length);
        QFETCH(int, parts);
        // Parts are the length divided by 70, rounded up, with at least one even for an empty
        // text. For 71 characters that is 2 parts, and 14 SMS for the 7 numbers.
        const MessageMeasure m = measureMessage(QString(length, u'信'), 7, 70);
        QCOMPARE(m.characters, length);
        QCOMPARE(m.parts, parts);
        QCOMPARE(m.total, 7 * parts);
    }

    // A gateway that makes the SMS itself counts its own.
    void measureFollowsTheGatewaysSms()
    {
        SmppGateway smpp;
        // The gateway's count replaces the 70 passed in: 160 plain letters fit one SMS, and 161
        // need two, which makes 6 for three numbers. Chinese text still goes over at 71.
        QCOMPARE(measureMessage(QString(160, u'a'), 3, 70, &smpp).parts, 1);
        QCOMPARE(measureMessage(QString(161, u'a'), 3, 70, &smpp).total, 6);
        QCOMPARE(measureMessage(QString(71, u'信'), 1, 70, &smpp).parts, 2);
        // A line break is CR LF in the text sent.
        QCOMPARE(measureMessage(QString(79, u'a') + u'\n' + QString(80, u'a'), 1, 70, &smpp).parts, 2);
        // The same kind of plain text without a gateway falls back to 70 a part, so 100 letters
        // take two.
        QCOMPARE(measureMessage(QString(100, u'a'), 1, 70).parts, 2);
    }

    // Each break counts as CR LF, so two letters, a break and two letters make 2 + 2 + 2 = 6,
    // whether the break is LF, CR LF or the paragraph separator U+2029. A CR LF must not be
    // counted as two breaks.
    void lineBreaksCountTwoWhateverTheirForm()
    {
        QCOMPARE(messageLength(QStringLiteral("ab\ncd")), 6);
        QCOMPARE(messageLength(QStringLiteral("ab\r\ncd")), 6);
        QCOMPARE(messageLength(QStringLiteral("ab") + QChar(0x2029) + QStringLiteral("cd")), 6);
        QCOMPARE(messageLength(QStringLiteral("😀")), 2); // UTF-16 code units
    }
};

QTEST_GUILESS_MAIN(TestEntryRules)
#include "test_entry_rules.moc"
