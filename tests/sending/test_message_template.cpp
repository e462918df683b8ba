// Messages with {列名} placeholders: the reading of the text, each
// recipient's message as sent, and the whole run's measure over a real list.
#include "gateway/smpp_gateway.h"
#include "sending/message_template.h"
#include "sending/sensitive_words.h"
#include "storage/recipient_fields.h"
#include "storage/send_queue.h"
#include "storage/sqlite.h"
#include "testkit.h"

#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// A recipient's values are matched to these names by position: the first value fills {姓名}, the
// second {单号}.
const QStringList kColumns{QStringLiteral("姓名"), QStringLiteral("单号")};

// A home whose list keeps the columns, with its rows (number, then values).
struct ListHome {
    // Declaration order matters: conn is built from home and list from conn, and destruction runs
    // in reverse, so the connection is gone before the temporary home is.
    TempHome home;
    Connection conn{home.paths().database(), home.password()};
    ListQuery list{conn};
    ListHome(const QStringList &columns, const QList<QStringList> &rows)
    {
        conn.open();
        SendQueue queue(conn);
        RecipientFields::addNames(conn, columns);
        // The first string is the number and the rest are its values in column order. A row may be
        // shorter than the columns, which gives the tests a recipient with missing values.
        for (const QStringList &row : rows)
            queue.appendWithFields(row.first(), RecipientFields::encode(row.mid(1)));
        // Opened last, after the column names and rows are written, because the tests take
        // fieldNames() and the recipients from it.
        list.open();
    }
};

} // namespace

// QtTest runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestMessageTemplate : public QObject {
    Q_OBJECT
private slots:
    // What counts as a placeholder, what it becomes, and what stops a run.
    void reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("rendered");
        QTest::addColumn<QStringList>("unknown");
        QTest::addColumn<QStringList>("empty");
        const QStringList zhang{"张三", "A100"};
        QTest::newRow("no placeholder") << "您好" << zhang << "您好" << QStringList{} << QStringList{};
        QTest::newRow("two columns") << "尊敬的{姓名}，您的订单{单号}已发货" << zhang << "尊敬的张三，您的订单A100已发货"
                                     << QStringList{} << QStringList{};
        // Full-width braces open and close a placeholder too, and blanks around the name are
        // dropped before the column is looked up.
        QTest::newRow("full-width braces and blanks") << "｛姓名｝您好{ 单号 }" << zhang << "张三您好A100"
                                                      << QStringList{} << QStringList{};
        QTest::newRow("the same twice") << "{姓名}{姓名}" << zhang << "张三张三" << QStringList{} << QStringList{};
        // An unknown name is reported and left in the text, while the known one beside it is still
        // filled in.
        QTest::newRow("no such column stays as written")
            << "{称呼}您好{姓名}" << zhang << "{称呼}您好张三" << QStringList{"称呼"} << QStringList{};
        QTest::newRow("empty value") << "{姓名}的{单号}" << QStringList{"", "A1"} << "的A1" << QStringList{}
                                     << QStringList{"姓名"};
        // One value for two columns: the two blanks are rendered as they are yet count as empty,
        // and 单号, with no value at all, renders as nothing and is reported too.
        QTest::newRow("blank value, missing value")
            << "{姓名}{单号}" << QStringList{"  "} << "  " << QStringList{} << QStringList{"姓名", "单号"};
        // An empty or blank name, a brace never closed and a name broken by a line end stay plain
        // text. None is reported as unknown, so such text does not block a run.
        QTest::newRow("braces that are no placeholder")
            << "{}、{ }、{未闭合、{a\nb}" << zhang << "{}、{ }、{未闭合、{a\nb}" << QStringList{} << QStringList{};
        QTest::newRow("nested: the inner one") << "{{姓名}}" << zhang << "{张三}" << QStringList{} << QStringList{};
        // The value "{单号}" goes out literally. A second pass over the rendered text would turn it
        // into X.
        QTest::newRow("a value holding braces is not read again")
            << "{姓名}" << QStringList{"{单号}", "X"} << "{单号}" << QStringList{} << QStringList{};
    }
    void reading()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(QString, rendered);
        QFETCH(QStringList, unknown);
        QFETCH(QStringList, empty);
        const MessageTemplate t(text, kColumns);
        QCOMPARE(t.render(values), rendered);
        QCOMPARE(t.unknownNames(), unknown);
        QCOMPARE(t.emptyNames(values), empty);
        // An unknown name makes a template personal even though rendering leaves the text
        // unchanged.
        QCOMPARE(t.isPersonal(), rendered != text || !unknown.isEmpty());
        // start and length are positions in the source text, so the span covers braces and inner
        // blanks: "{ 单号 }" contains the trimmed name 单号.
        for (const MessageTemplate::Placeholder &p : t.placeholders())
            QVERIFY(text.mid(p.start, p.length).contains(p.name));
    }

    // The frame goes around the rendered text and counts; braces in the
    // signature are no placeholder; line breaks go out as CR LF.
    void framedPerRecipient()
    {
        MessageFrameValues frame;
        frame.signature = QStringLiteral("{姓名}公司");
        frame.optOutTextOn = true;
        // The text is parsed before the frame is put on, which is why {姓名} in the signature is not
        // filled in.
        const MessageTemplate t = MessageTemplate(QStringLiteral("{姓名}：\n您好"), kColumns).framed(frame);
        // One value is enough here, since 单号 is not used. No opt-out text is set, so the default
        // one follows the text.
        QCOMPARE(t.render({QStringLiteral("李四")}), QStringLiteral("【{姓名}公司】李四：\r\n您好回T退订"));
        QCOMPARE(t.names(), QStringList{QStringLiteral("姓名")});
        // With the signature last, the opt-out text comes between the message and the signature.
        frame.signatureLast = true;
        QCOMPARE(MessageTemplate(QStringLiteral("{单号}"), kColumns).framed(frame).render({"", "9"}),
                 QStringLiteral("9回T退订【{姓名}公司】"));
    }

    // The measure is each recipient's own: names of different lengths cross
    // the 70-character boundary of one SMS for some recipients only; a
    // fixed line takes 56; SMPP counts 67 a part once a text needs two.
    void surveyPerRecipient_data()
    {
        QTest::addColumn<bool>("smpp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<qint64>("total");
        // The rows below: names of 1, 2 and 5 characters, 4 and 9 with a fixed line.
        const QString fill(64, u'字');
        // 64 + 4 fixed characters plus the name give 69, 70, 73 and 73. The first two fit one SMS,
        // the others need two: 1 + 1 + 2 + 2 = 6.
        QTest::newRow("69, 70, 73 characters") << false << fill + "{姓名}" + "。。。。" << QList<int>{1, 1, 2, 2} << qint64(6);
        // The text is the same for everyone; 60 characters fit the 70 of a mobile number but not
        // the 56 of the fixed line.
        QTest::newRow("no placeholder, fixed line splits") << false << QString(60, u'字') << QList<int>{1, 1, 1, 2}
                                                           << qint64(5);
        // 69 fixed characters plus names of 1, 2, 5 and 5 give 70, 71, 74 and 74, so only the
        // first stays in one part.
        QTest::newRow("smpp: 70 and 71 characters") << true << QString(66, u'字') + "{姓名}" + "。。。"
                                                    << QList<int>{1, 2, 2, 2} << qint64(7);
        // 133 fixed characters plus a name of 1 make 134, exactly 2 x 67; one more character
        // starts a third part.
        QTest::newRow("smpp: 134 and 135 characters in 67s")
            << true << QString(130, u'字') + "{姓名}" + "。。。" << QList<int>{2, 3, 3, 3} << qint64(11);
    }
    void surveyPerRecipient()
    {
        QFETCH(bool, smpp);
        QFETCH(QString, text);
        QFETCH(QList<int>, parts);
        QFETCH(qint64, total);
        // The last number is the fixed line. It has the same name as the third, so a difference
        // between those two comes from the kind of number alone.
        ListHome h(kColumns, {{"13800000001", "甲"}, {"13800000002", "甲乙"}, {"13800000003", "甲乙丙丁戊"},
                              {"01088886666", "甲乙丙丁戊"}});
        SmppGateway gateway;
        TemplateSurveyOptions o;
        o.gateway = smpp ? &gateway : nullptr;
        o.unitPrice = 0.05;
        // More than the four recipients, so s.first holds them all and can be indexed by
        // s.longest.index below.
        o.previewCount = 10;
        const TemplateSurvey s = surveyTemplate(MessageTemplate(text, h.list.fieldNames()),
                                                TemplateRecipients(&h.list, {}), o);
        QCOMPARE(s.recipients, qint64(4));
        QList<int> got;
        for (const RecipientMessage &r : s.first)
            got << r.parts;
        QCOMPARE(got, parts);
        QCOMPARE(s.totalParts, total);
        QCOMPARE(s.cost, 0.05 * double(total));
        // Comparing the ends is enough because the expected parts never decrease along a row; for
        // the same reason the last one is the most.
        QCOMPARE(s.unevenParts(), parts.first() != parts.last());
        QCOMPARE(s.mostParts, parts.last());
        QVERIFY(!s.blocked());
        // The longest is the first of the longest names.
        QCOMPARE(s.longest.index, text.contains(u'{') ? 2 : 0);
        QCOMPARE(s.longest.text, s.first[size_t(s.longest.index)].text);
    }

    // The signature and the opt-out text push a recipient over the boundary.
    void frameCounted()
    {
        ListHome h(kColumns, {{"13800000001", "甲"}, {"13800000002", "甲乙丙"}});
        TemplateSurveyOptions o;
        const MessageTemplate t(QString(60, u'字') + "{姓名}", h.list.fieldNames());
        // Without a frame the messages have 61 and 63 characters, one part each.
        QCOMPARE(surveyTemplate(t, TemplateRecipients(&h.list, {}), o).totalParts, qint64(2));
        o.frame.signature = QStringLiteral("示例"); // 4 with its brackets
        o.frame.optOutTextOn = true;              // 4
        const TemplateSurvey s = surveyTemplate(t, TemplateRecipients(&h.list, {}), o);
        // 60 + 1 + 4 + 4 = 69; the longer name makes it 71 and so two parts, three in total.
        QCOMPARE(s.first[0].characters, qsizetype(69));
        QCOMPARE(s.first[1].characters, qsizetype(71));
        QCOMPARE(s.totalParts, qint64(3));
        QVERIFY(s.unevenParts());
    }

    // Unknown placeholders and empty values block the run, naming them;
    // entry-box lines keep no fields; a long value is taken whole.
    void blocked()
    {
        const QString longName(300, u'长');
        // The second recipient has an empty 姓名 and the third no 单号. With the typed number, which
        // has no values, that makes three with something empty.
        ListHome h(kColumns, {{"13800000001", "张三", "A1"}, {"13800000002", "", "A2"}, {"13800000003", longName}});
        TemplateSurveyOptions o;
        // Limits how many recipients are listed in firstEmpty, not how many are counted: two are
        // listed, three counted, and the message says 另有1个 for the rest.
        o.namedEmpty = 2;
        TemplateSurvey s = surveyTemplate(MessageTemplate(QStringLiteral("{姓名}{单号}{称呼}"), h.list.fieldNames()),
                                          TemplateRecipients(&h.list, {QStringLiteral("13900000009")}), o);
        QVERIFY(s.blocked());
        QCOMPARE(s.unknownNames, QStringList{QStringLiteral("称呼")});
        QCOMPARE(s.emptyRecipients, qint64(3));
        // Collected over the recipients: 姓名 is empty for the second and 单号 for the third.
        QCOMPARE(s.emptyNames, (QStringList{QStringLiteral("姓名"), QStringLiteral("单号")}));
        QCOMPARE(s.firstEmpty.size(), size_t(2));
        QCOMPARE(s.firstEmpty[0].number, QStringLiteral("13800000002"));
        QCOMPARE(s.firstEmpty[1].emptyNames, QStringList{QStringLiteral("单号")});
        const QString why = s.blockedText().zh();
        for (const char *named : {"{称呼}", "{姓名}、{单号}", "13800000002", "13800000003", "另有1个"})
            QVERIFY2(why.contains(QString::fromUtf8(named)), qPrintable(why));
        QCOMPARE(s.longest.number, QStringLiteral("13800000003"));
        QCOMPARE(s.longest.characters, qsizetype(300 + 4)); // {称呼} stays
        // Four parts hold at most 280 characters even at 70 each, so 304 need a fifth.
        QCOMPARE(s.longest.parts, 5);

        // Only columns the text uses are checked: the third recipient's missing 单号 no longer
        // counts, leaving the one with the empty name.
        s = surveyTemplate(MessageTemplate(QStringLiteral("{姓名}您好"), h.list.fieldNames()),
                           TemplateRecipients(&h.list, {}), o);
        QCOMPARE(s.emptyRecipients, qint64(1));
        QVERIFY(s.unknownNames.isEmpty());
    }

    // Words are found in each recipient's text, also where a value and the
    // text around it make them up together.
    void wordsOverRecipients_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("optOut");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<qint64>("recipients");
        // Overlapping words are both reported, but the recipient is counted once.
        QTest::newRow("in a value") << "{备注}您好" << "" << QStringList{"代开发票", "发票"} << qint64(1);
        QTest::newRow("straddling value and text") << "{姓名}彩票见" << "" << QStringList{"中奖彩票"} << qint64(1);
        // 张发 followed by 票01 contains 发票, though neither value does alone.
        QTest::newRow("straddling two values") << "{姓名}{单号}" << "" << QStringList{"发票"} << qint64(1);
        QTest::newRow("in the text: every recipient") << "发票{单号}" << "" << QStringList{"发票"} << qint64(3);
        // The opt-out text is searched as part of the message: 张发 + 票退订.
        QTest::newRow("straddling value and opt-out text") << "{姓名}" << "票退订" << QStringList{"发票"} << qint64(1);
        QTest::newRow("none") << "{单号}" << "" << QStringList{} << qint64(0);
    }
    void wordsOverRecipients()
    {
        QFETCH(QString, text);
        QFETCH(QString, optOut);
        QFETCH(QStringList, found);
        QFETCH(qint64, recipients);
        ListHome h({QStringLiteral("姓名"), QStringLiteral("单号"), QStringLiteral("备注")},
                   {{"13800000001", "张发", "票01"}, {"13800000002", "中奖", "A2"}, {"13800000003", "王五", "3", "代开发票"}});
        // The options keep only a pointer to this, so it has to outlive the survey.
        const SensitiveWords words({QStringLiteral("发票"), QStringLiteral("中奖彩票"), QStringLiteral("代开发票")});
        TemplateSurveyOptions o;
        o.words = &words;
        o.frame.optOutTextOn = !optOut.isEmpty();
        o.frame.optOutText = optOut;
        const TemplateSurvey s = surveyTemplate(MessageTemplate(text, h.list.fieldNames()), TemplateRecipients(&h.list, {}), o);
        // Sorted on both sides, so the test does not depend on the order in which words are found.
        QStringList sorted = s.words;
        sorted.sort();
        found.sort();
        QCOMPARE(sorted, found);
        QCOMPARE(s.recipientsWithWords, recipients);
    }
};

QTEST_GUILESS_MAIN(TestMessageTemplate)
#include "test_message_template.moc"
