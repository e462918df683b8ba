// The comma text of a batch and the reason texts of the error codes.
#include "gateway/comma_text.h"
#include "gateway/gateway_protocol.h"

#include <QTest>

using namespace qunfa;

class CommaTextTest : public QObject {
    Q_OBJECT
private slots:
    void write_data();
    void write();
    void parseMalformed_data();
    void parseMalformed();
    void largeBatchRoundTrip();
    void everyCodeHasItsOwnReason();
    void submissionContentKeepsFieldsApart();
};

void CommaTextTest::write_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("one") << QStringList{"13800000000"} << "13800000000";
    QTest::newRow("plain") << QStringList{"13800000000", "075512345678", "1"} << "13800000000,075512345678,1";
    QTest::newRow("space") << QStringList{"138 0000", "x"} << "\"138 0000\",x";
    QTest::newRow("comma") << QStringList{"a,b", "c"} << "\"a,b\",c";
    // A quote inside a quoted item is doubled: q"q is written as "q""q".
    QTest::newRow("quote") << QStringList{"say \"hi\"", "q\"q"} << "\"say \"\"hi\"\"\",\"q\"\"q\"";
    QTest::newRow("control") << QStringList{"a\tb", "c\r\n"} << "\"a\tb\",\"c\r\n\"";
    QTest::newRow("ideographic space") << QStringList{QString::fromUtf8("号\u3000码")} << QString::fromUtf8("\"号\u3000码\"");
    // An empty item is written as a pair of quotes. Without them a list of one empty item would
    // have the same text as an empty list, which the rows "only empty" and "none" keep apart.
    QTest::newRow("empty items") << QStringList{"", "a", ""} << "\"\",a,\"\"";
    QTest::newRow("only empty") << QStringList{""} << "\"\"";
    QTest::newRow("chinese") << QStringList{QString::fromUtf8("一二"), "3"} << QString::fromUtf8("一二,3");
}

void CommaTextTest::write()
{
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QCOMPARE(toCommaText(items), text);
    bool ok = false;
    QCOMPARE(fromCommaText(text, &ok), items);
    QVERIFY(ok);
}

void CommaTextTest::parseMalformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unclosed quote") << "a,\"bc";
    QTest::newRow("text after quote") << "\"ab\"c,d";
    QTest::newRow("bare quote inside") << "a\"b,c";
}

void CommaTextTest::parseMalformed()
{
    QFETCH(QString, text);
    // Starts as true so that the test passes only if the parser clears it; write() starts from
    // false for the opposite reason.
    bool ok = true;
    fromCommaText(text, &ok);
    QVERIFY(!ok);
}

void CommaTextTest::largeBatchRoundTrip()
{
    QStringList numbers;
    // The numbers do not fit 32 bits, hence the LL suffixes. The last one is 13800000000 + 499 *
    // 7919 = 13803951581.
    for (int i = 0; i < 500; ++i)
        numbers << QString::number(13800000000LL + i * 7919LL);
    // One item that needs quoting sits among the plain ones, so the parser has to enter and leave
    // quoted text in the middle of a long batch.
    numbers[17] = QStringLiteral("0755 \"8\"");
    const QString text = toCommaText(numbers);
    QCOMPARE(text.count(u','), 499); // the quoted item holds none of its own
    bool ok = false;
    QCOMPARE(fromCommaText(text, &ok), numbers);
    QVERIFY(ok);
}

void CommaTextTest::everyCodeHasItsOwnReason()
{
    using namespace gateway;
    // The list is kept by hand: a new error code is checked for a text of its own only once it is
    // added here.
    const QList<int> codes{BadSignature,  UnknownAccount,      StaleTimestamp, ReplayedNonce,    MalformedRequest,
                           TooManyNumbers, EmptyNumbers,       InsufficientBalance, CardUnknown,  CardUsed,
                           CardWrongPassword, Refused,         EmptyPart,      RequestTooLarge,  ServerFailure,
                           UnknownOperation, KeyConflict,      BadNumber,      NoAddress,        ConnectionRefused,
                           Timeout,       MalformedAnswer,     TlsFailure,     NetworkError,     HostNotFound,
                           InvalidAddress, ConnectionLost, TooManyAttempts};
    // A code without a reason still has to show its number, so that an operator can report it. The
    // 42 below checks the same for a positive code.
    const QString unknown = describe(-9999).zh();
    QVERIFY(unknown.contains(QStringLiteral("-9999")));
    QSet<QString> seen;
    for (int code : codes) {
        const QString text = describe(code).zh();
        QVERIFY2(!text.contains(QStringLiteral("未知错误")), qPrintable(QString::number(code)));
        QVERIFY2(!seen.contains(text), qPrintable(text)); // no two codes share a reason
        seen.insert(text);
    }
    QVERIFY(describe(42).zh().contains(QStringLiteral("42")));
}

// A key's content cannot be matched by other fields whose bytes join to the same text.
void CommaTextTest::submissionContentKeepsFieldsApart()
{
    using namespace gateway;
    // Joined with 0x1f between the fields, ("ab\x1f", "c") and ("ab", "\x1f" "c") would both read
    // ab 1f 1f c. Joined with nothing between them, the third variant would match as well. The
    // content therefore has to mark where each field ends.
    const QByteArray base = submissionContent(QStringLiteral("ab\x1f"), QStringLiteral("c"), QStringLiteral("1"), {}, 0);
    // The literal is split because a hex escape takes every hex digit that follows: "\x1fc" would
    // be one character and not 0x1f followed by c.
    QVERIFY(base != submissionContent(QStringLiteral("ab"), QStringLiteral("\x1f" "c"), QStringLiteral("1"), {}, 0));
    QVERIFY(base != submissionContent(QStringLiteral("ab\x1f" "c"), QString(), QStringLiteral("1"), {}, 0));
    QVERIFY(base != submissionContent(QStringLiteral("ab\x1f"), QStringLiteral("c"), QStringLiteral("1"), {}, 1));
    // Equal fields must give equal content, or a repeated submission could not be recognised as
    // the same one.
    QCOMPARE(base, submissionContent(QStringLiteral("ab\x1f"), QStringLiteral("c"), QStringLiteral("1"), {}, 0));
}

QTEST_APPLESS_MAIN(CommaTextTest)
#include "test_comma_text.moc"
