// The condition builder: the text it writes, the checks it makes, and what
// the written conditions match when the engine runs them.
#include "processing/condition_builder.h"
#include "storage/recipient_db.h"
#include "staff_data.h"
#include "testkit.h"

#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

using Rows = QList<ConditionRow>;
using Ids = QSet<qint64>;
// QFETCH and addColumn pass values through QVariant, which needs these types registered.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(Ids)

namespace {

// These have to match the labels of comparisonLabels() letter by letter, since a row is resolved
// by its label.
const QString kEq = QStringLiteral("等于(=)");
const QString kNe = QStringLiteral("不等于(<>)");
const QString kGt = QStringLiteral("大于(>)");
const QString kGe = QStringLiteral("大于等于(>=)");
const QString kLt = QStringLiteral("小于(<)");
const QString kLike = QStringLiteral("含有");

// 手机号码 comes from the send queue and the other labels used here from staff. Fields are found by
// label, so a staff label that also occurred in the send queue would be ambiguous.
QList<SearchField> allFields()
{
    return sendQueueFields() + staffFields();
}

// The first row of a condition has nothing before it to relate to, so its relation stays empty.
ConditionRow first(const QString &field, const QString &cmp, const QString &keyword)
{
    return {QString(), field, cmp, keyword};
}
ConditionRow andRow(const QString &field, const QString &cmp, const QString &keyword)
{
    return {kRelationAnd, field, cmp, keyword};
}
ConditionRow orRow(const QString &field, const QString &cmp, const QString &keyword)
{
    return {kRelationOr, field, cmp, keyword};
}

} // namespace

// text() compares the written SQL without a database, refused() checks the faults, and matches()
// runs the SQL on the staff table. A new kind of field needs rows in all three.
class TestConditionBuilder : public QObject {
    Q_OBJECT
private slots:
    void comparisonLabelsInOrder();
    void text_data();
    void text();
    void refused_data();
    void refused();
    void unknownRowsAreRefused();
    void matches_data();
    void matches();
};

void TestConditionBuilder::comparisonLabelsInOrder()
{
    QCOMPARE(comparisonLabels(),
             (QStringList{kEq, kNe, kGt, kGe, kLt, QStringLiteral("小于等于(<=)"), kLike}));
    QCOMPARE(comparisonFromLabel(kGe), Comparison::GreaterEqual);
    // The SQL word is not a label, so the lookup gives an empty optional.
    QVERIFY(!comparisonFromLabel(QStringLiteral("like")));
}

void TestConditionBuilder::text_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("expected");
    const QString mobile = QStringLiteral("手机号码");

    QTest::newRow("138 and not 1380")
        << Rows{first(mobile, kLike, "138"), andRow(mobile, kNe, "1380")}
        << "[Mobile] like '%138%' AND [Mobile] <> '1380'";
    // The rows are written flat in their order. SQL binds AND first, so this means '1' OR ('2' AND
    // '3'), not a reading from left to right.
    QTest::newRow("mixed relations, no parentheses")
        << Rows{first(mobile, kEq, "1"), orRow(mobile, kEq, "2"), andRow(mobile, kEq, "3")}
        << "[Mobile] = '1' OR [Mobile] = '2' AND [Mobile] = '3'";
    QTest::newRow("first row's relation is ignored")
        << Rows{{kRelationOr, mobile, kEq, "1"}} << "[Mobile] = '1'";
    // No rows give an empty text, so a caller that puts WHERE in front has to deal with that case
    // itself.
    QTest::newRow("no rows") << Rows{} << QString();
    // The quote is doubled, which keeps it inside the SQL string. The next row shows the same for
    // a whole statement: it stays part of the pattern.
    QTest::newRow("quote in the keyword") << Rows{first(mobile, kEq, "13'8")} << "[Mobile] = '13''8'";
    QTest::newRow("statement in the keyword")
        << Rows{first(mobile, kLike, "1'; DROP TABLE sendqueue; --")}
        << "[Mobile] like '%1''; DROP TABLE sendqueue; --%'";
    // The keyword is parsed and the number written back, so the blanks, the plus sign and the
    // leading zero disappear.
    QTest::newRow("integer written as a number") << Rows{first("年龄", kGe, " +042 ")} << "[Age] >= 42";
    // 含有 turns the number into a text pattern, so 4 would find 42 and 14 alike.
    QTest::newRow("integer under 含有 is text") << Rows{first("年龄", kLike, "4")} << "[Age] like '%4%'";
    QTest::newRow("number written as a number") << Rows{first("身高", kLt, "1.5e2")} << "[Height] < 150";
    QTest::newRow("yes") << Rows{first("会员", kEq, "是")} << "[Member] = 1";
    QTest::newRow("no") << Rows{first("会员", kNe, "否")} << "[Member] <> 0";
    // A pattern makes no sense for a yes/no value, so 含有 is written as an equals sign.
    QTest::newRow("yes/no under 含有 compares equal") << Rows{first("会员", kLike, "否")} << "[Member] = 0";
    QTest::newRow("date and time")
        << Rows{first("入职时间", kGt, "2024-01-05 08:30:00")}
        << "julianday([Joined]) > julianday('2024-01-05 08:30:00')";
    // date() cuts the time off the column, so any time on that day equals the keyword. The field
    // 入职时间 above keeps the time and compares to the second.
    QTest::newRow("date part alone")
        << Rows{first("入职日期", kEq, "2024-01-05")} << "julianday(date([JoinDay])) = julianday('2024-01-05')";
    QTest::newRow("date part under 含有") << Rows{first("入职日期", kLike, "01-05")} << "date([JoinDay]) like '%01-05%'";
    QTest::newRow("time") << Rows{first("班次", kGe, "12:30:00")} << "julianday([Shift]) >= julianday('12:30:00')";
    // The name is compared inside the subquery and the outer column holds the ID, because staff
    // stores CityId and not the name.
    QTest::newRow("lookup")
        << Rows{first("城市", kEq, "甲'市")}
        << "[CityId] IN (SELECT [编号] FROM [cities] WHERE [名称] = '甲''市')";
}

void TestConditionBuilder::text()
{
    QFETCH(Rows, rows);
    QFETCH(QString, expected);
    QCOMPARE(conditionText(allFields(), rows), expected);
}

void TestConditionBuilder::refused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("comparison");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("message");
    const QString empty = QStringLiteral("查找字段、查找条件或关键字不能为空");
    const QString number = QStringLiteral("查找值不匹配，请输入数字。");
    const QString yesNo = QStringLiteral("查找值不匹配，请输入“是”或者“否”。");
    const QString date = QStringLiteral("查找值不匹配，请输入日期或时间。");

    QTest::newRow("empty text") << "手机号码" << kEq << "" << empty;
    // The check for emptiness comes before the check for a number, or this row would get the
    // message about digits.
    QTest::newRow("empty integer") << "年龄" << kLike << "" << empty;
    QTest::newRow("fraction for an integer") << "年龄" << kEq << "4.5" << number;
    QTest::newRow("statement after an integer") << "年龄" << kEq << "1; DROP TABLE staff" << number;
    QTest::newRow("condition after an integer") << "年龄" << kEq << "1 OR 1=1" << number;
    // The value ends up in a text pattern, yet it must still be a whole integer, so a wildcard is
    // refused.
    QTest::newRow("integer under 含有 still checked") << "年龄" << kLike << "4%" << number;
    QTest::newRow("letters for a number") << "身高" << kGt << "abc" << number;
    // 1e999 is too large for a double and becomes infinite. Both this and nan could pass a plain
    // conversion, but neither can be written as an SQL number.
    QTest::newRow("infinite number") << "身高" << kGt << "1e999" << number;
    QTest::newRow("not a number") << "身高" << kGt << "nan" << number;
    QTest::newRow("yes in English") << "会员" << kEq << "yes" << yesNo;
    QTest::newRow("1 for yes") << "会员" << kEq << "1" << yesNo;
    QTest::newRow("no such month") << "入职时间" << kEq << "2024-13-01" << date;
    QTest::newRow("statement after a date") << "入职日期" << kEq << "2024-01-05') OR ('1'='1" << date;
}

void TestConditionBuilder::refused()
{
    QFETCH(QString, field);
    QFETCH(QString, comparison);
    QFETCH(QString, keyword);
    QFETCH(QString, message);
    const QList<SearchField> fields = allFields();
    const auto f = std::find_if(fields.begin(), fields.end(), [&](const SearchField &x) { return x.label == field; });
    QVERIFY(f != fields.end());
    // The optional is used without a test, so each comparison in the data has to be a known label.
    QCOMPARE(faultMessage(checkKeyword(*f, *comparisonFromLabel(comparison), keyword)), message);
    try {
        // conditionText has to refuse the keyword itself with the same message, so a caller that
        // skips checkKeyword still gets no SQL.
        conditionText(fields, {first(field, comparison, keyword)});
        QFAIL("the condition was written");
    } catch (const ConditionError &e) {
        QCOMPARE(e.message(), message);
    }
}

void TestConditionBuilder::unknownRowsAreRefused()
{
    // The hidden field is not offered, so its label finds nothing.
    QVERIFY_THROWS_EXCEPTION(ConditionError, conditionText(allFields(), {first("编号", kEq, "1")}));
    // The field is known here, so it is the comparison that gets refused.
    QVERIFY_THROWS_EXCEPTION(ConditionError, conditionText(allFields(), {first("姓名", "LIKE", "a")}));
}

// The second column lists the staff IDs that a DELETE with the condition must remove.
void TestConditionBuilder::matches_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<Ids>("removed");
    QTest::newRow("text with a quote") << Rows{first("姓名", kEq, "O'Brien")} << Ids{1};
    // The column Name is declared COLLATE NOCASE, so ALICE equals alice.
    QTest::newRow("text without case") << Rows{first("姓名", kEq, "ALICE")} << Ids{2};
    // The underscore stands for any one character in LIKE, so every name matches. Row 4 has no
    // name, and NULL matches nothing.
    QTest::newRow("wildcards keep their meaning") << Rows{first("姓名", kLike, "_")} << Ids{1, 2, 3};
    QTest::newRow("quote trick") << Rows{first("姓名", kEq, "x' OR '1'='1")} << Ids{};
    // An empty set means the table is untouched. If the second statement ran, all four IDs would
    // be gone.
    QTest::newRow("second statement") << Rows{first("姓名", kEq, "'; DELETE FROM staff; --")} << Ids{};
    QTest::newRow("integer") << Rows{first("年龄", kGt, "26")} << Ids{1, 2};
    QTest::newRow("number") << Rows{first("身高", kGe, "1.75")} << Ids{1, 3};
    QTest::newRow("yes") << Rows{first("会员", kEq, "是")} << Ids{1, 3};
    // Row 4 is included because its Member is 0 and not NULL.
    QTest::newRow("no under 含有") << Rows{first("会员", kLike, "否")} << Ids{2, 4};
    QTest::newRow("after midnight") << Rows{first("入职时间", kGt, "2024-01-05 00:00:00")} << Ids{1};
    QTest::newRow("at midnight") << Rows{first("入职时间", kEq, "2024-01-05 00:00:00")} << Ids{2};
    // Row 1 is at 08:30 and row 2 at midnight; compared by day, both match. The same date on 入职时间
    // above matches row 2 alone.
    QTest::newRow("on the day") << Rows{first("入职日期", kEq, "2024-01-05")} << Ids{1, 2};
    QTest::newRow("before the day") << Rows{first("入职日期", kLt, "2024-01-05")} << Ids{3};
    QTest::newRow("time of day") << Rows{first("班次", kGe, "12:30:00")} << Ids{2, 3};
    QTest::newRow("lookup") << Rows{first("城市", kEq, "甲市")} << Ids{1, 3};
    QTest::newRow("lookup under 含有") << Rows{first("城市", kLike, "乙")} << Ids{2};
    // A OR B AND C is A OR (B AND C): {2} + ({1,3} and {3}).
    QTest::newRow("and binds before or")
        << Rows{first("年龄", kGt, "40"), orRow("会员", kEq, "是"), andRow("身高", kGt, "1.78")} << Ids{2, 3};
    QTest::newRow("and") << Rows{first("会员", kEq, "是"), andRow("城市", kEq, "甲市")} << Ids{1, 3};
}

void TestConditionBuilder::matches()
{
    QFETCH(Rows, rows);
    QFETCH(Ids, removed);
    // Every data row gets a new database, because the DELETE changes the table.
    TempHome home;
    Connection conn(home.paths().database(), home.password());
    conn.open();
    createStaff(conn);
    const Ids before = staffIds(conn);
    // The statement goes the way the filter sends it: as text that may hold
    // several statements.
    Command(conn).execute(QStringLiteral("DELETE FROM staff WHERE ") + conditionText(staffFields(), rows));
    // The difference of the two sets is what was deleted, so the check covers rows removed by
    // mistake as well as rows missed.
    QCOMPARE(before - staffIds(conn), removed);
}

QTEST_GUILESS_MAIN(TestConditionBuilder)
#include "test_condition_builder.moc"
