/*
 * Checks the functions beneath the section dialog without any window: reading the region tree,
 * reading the sections of a node, and writing the numbers of chosen sections into the send queue.
 * Each test builds its own GenWorkspace, so changes to tables and triggers do not carry over. For
 * generation, RecordingSink takes the place of the progress window and can cancel at an exact
 * point, while ScriptedSeam collects the messages. The recurring check is that the returned count,
 * the rows in the queue and the rows of the reopened list agree, whether the run finishes, is
 * cancelled or fails.
 */
#include "gen_fixture.h"
#include "sources/section_generator.h"

#include <QTest>
#include <sqlite3.h>

using namespace qunfa;
using namespace qunfa::test;

// Lets Carrier be used as a test data column. The macro has to stand at global scope, outside the
// unnamed namespace, with the qualified type name.
Q_DECLARE_METATYPE(qunfa::Carrier)

namespace {

// Records what a run shows; answers "not cancelled" a given number of times.
class RecordingSink : public ProgressSink {
public:
    void setMaximum(qint64 m) override { maximum = m; }
    void setPosition(qint64 p) override { position = p; }
    void setText(const QString &t) override { text = t; }
    void pump() override { ++pumps; }
    // With cancelAfter at 2, the reads give false, false, true, and stay true from then on. A
    // negative value stops at the first operand, so the reads are not even counted. The counter is
    // mutable because this method is const.
    bool cancelled() const override { return cancelAfter >= 0 && checks++ >= cancelAfter; }

    // Stays -1 until a run sets it, so a run that announces no maximum can be told from one that
    // announces 0.
    qint64 maximum = -1;
    qint64 position = 0;
    QString text;
    int pumps = 0;
    qint64 cancelAfter = -1; // negative: never cancelled
    mutable qint64 checks = 0;
};

// What follows the prefix is the database engine's own error text.
const QString kErrorPrefix = QStringLiteral("号码生成错误\r\n系统提示错误原因:");

// Pads to four digits, so prefix 1860021 gives 18600210000 up to 18600219999, eleven characters
// each.
QStringList generatedNumbers(const QString &prefix)
{
    QStringList out;
    for (int i = 0; i < 10000; ++i)
        out << prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    return out;
}

} // namespace

class TestSectionGenerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void treeHoldsProvincesWithTheirCities()
    {
        GenWorkspace g;
        const std::vector<RegionNode> tree = loadRegions(g.connection);
        QCOMPARE(tree.size(), size_t(2));
        QCOMPARE(tree[0].name, QStringLiteral("甲省"));
        QCOMPARE(tree[0].id, 1);
        QCOMPARE(tree[0].cities.size(), size_t(2));
        QCOMPARE(tree[0].cities[0].name, QStringLiteral("甲一市"));
        QCOMPARE(tree[0].cities[0].id, 11);
        QCOMPARE(tree[0].cities[1].id, 12);
        QCOMPARE(tree[1].name, QStringLiteral("乙省"));
        QCOMPARE(tree[1].cities.size(), size_t(1));
        QCOMPARE(tree[1].cities[0].name, QStringLiteral("乙一市"));
        QCOMPARE(tree[1].cities[0].id, 21);
        // The tree ends at the second level: a city is a node of the same type with no children.
        QVERIFY(tree[0].cities[0].cities.empty());
    }

    void sectionsOfANode_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<Carrier>("carrier");
        QTest::addColumn<QStringList>("expected");
        // Province keys (1, 2) and city keys (11, 12, 21) differ, so reading the
        // wrong table by the wrong key gives an empty list.
        QTest::newRow("province, all") << 0 << qint64(1) << Carrier::All
                                       << QStringList{"1300011", "1310012", "1310013", "1380011", "1380012", "1390012"};
        QTest::newRow("province, 移动") << 0 << qint64(1) << Carrier::Mobile
                                        << QStringList{"1380011", "1380012", "1390012"};
        QTest::newRow("province, 联通") << 0 << qint64(1) << Carrier::Unicom
                                        << QStringList{"1300011", "1310012", "1310013"};
        QTest::newRow("other province") << 0 << qint64(2) << Carrier::All << QStringList{"1350021", "1860021"};
        QTest::newRow("city, all") << 1 << qint64(11) << Carrier::All << QStringList{"1300011", "1380011", "1380012"};
        QTest::newRow("city, 移动") << 1 << qint64(12) << Carrier::Mobile << QStringList{"1390012"};
        QTest::newRow("city, 联通") << 1 << qint64(12) << Carrier::Unicom << QStringList{"1310012", "1310013"};
        QTest::newRow("city of other province") << 1 << qint64(21) << Carrier::Unicom << QStringList{"1860021"};
        // A key that matches nothing gives an empty list and is not an error.
        QTest::newRow("unknown key") << 1 << qint64(99) << Carrier::All << QStringList{};
    }

    void sectionsOfANode()
    {
        QFETCH(int, level);
        QFETCH(qint64, id);
        QFETCH(Carrier, carrier);
        QFETCH(QStringList, expected);
        GenWorkspace g;
        QStringList sections = loadSections(g.connection, level, id, carrier);
        // The expected lists are ascending, and this test leaves the order of the query open.
        sections.sort();
        QCOMPARE(sections, expected);
    }

    void twoSectionsGiveEveryNumberInOrderAfterTheQueue()
    {
        GenWorkspace g;
        // The second entry equals one of the prefixes. It has to stay in the queue untouched and
        // must not be taken for a generated number.
        fillQueue(g.connection, {QStringLiteral("13900000000"), QStringLiteral("1380011")});
        RecordingSink sink;
        ScriptedSeam seam;
        const qint64 n = generateSectionNumbers(g.ws, {QStringLiteral("1380011"), QStringLiteral("1860021")}, sink, seam);

        QCOMPARE(n, 20000);
        const QStringList queue = queueNumbers(g.connection);
        QCOMPARE(queue.size(), 20002);
        // Two old rows come first, so the first section fills indexes 2 to 2 + 9999 = 10001 and
        // the second starts at 10002.
        QCOMPARE(queue[2], QStringLiteral("13800110000"));
        QCOMPARE(queue[10001], QStringLiteral("13800119999"));
        QCOMPARE(queue[10002], QStringLiteral("18600210000"));
        QCOMPARE(queue.last(), QStringLiteral("18600219999"));
        QCOMPARE(queue, QStringList({QStringLiteral("13900000000"), QStringLiteral("1380011")})
                            + sectionNumbers(QStringLiteral("1380011")) + sectionNumbers(QStringLiteral("1860021")));

        QCOMPARE(sink.maximum, 20000);
        QCOMPARE(sink.position, 20000);
        QCOMPARE(sink.text, QStringLiteral("数据导入中...20000/20000"));
        QVERIFY(sink.pumps >= 1);
        QVERIFY(seam.messages.empty());
        // The run has to commit what it wrote and leave no transaction open, or later work on the
        // shared connection would end up inside it.
        QVERIFY(!g.connection.inTransaction());
        // The list was re-read once, at the end.
        QCOMPARE(g.reopened, 1);
        QCOMPARE(g.list.rowCount(), 20002);
        QCOMPARE(g.list.mobile(20001), QStringLiteral("18600219999"));
    }

    // The section text has nine characters, "5" and a blank after the seventh. Used whole it would
    // give numbers of thirteen characters; cut to 1380011 it gives the usual eleven.
    void onlyTheFirstSevenCharactersMakeThePrefix()
    {
        GenWorkspace g;
        RecordingSink sink;
        ScriptedSeam seam;
        QCOMPARE(generateSectionNumbers(g.ws, {QStringLiteral("13800115 ")}, sink, seam), 10000);
        const QStringList queue = queueNumbers(g.connection);
        QCOMPARE(queue.first(), QStringLiteral("13800110000"));
        QCOMPARE(queue.last(), QStringLiteral("13800119999"));
    }

    void cancelKeepsExactlyTheReportedCount_data()
    {
        // The cancel flag is read before each section and before each number;
        // cancelAfter is how many of those reads say "go on".
        QTest::addColumn<qint64>("cancelAfter");
        QTest::addColumn<qint64>("kept");
        QTest::addColumn<QString>("last");
        QTest::newRow("before the first section") << qint64(0) << qint64(0) << QString();
        QTest::newRow("before the first number") << qint64(1) << qint64(0) << QString();
        // One read for the section and 500 for its numbers say "go on"; read 502 cancels. That
        // leaves 0000 to 0499 in the queue.
        QTest::newRow("inside the first section") << qint64(1 + 500) << qint64(500) << QStringLiteral("13800110499");
        QTest::newRow("before the second section") << qint64(1 + 10000) << qint64(10000) << QStringLiteral("13800119999");
        QTest::newRow("before its first number") << qint64(1 + 10000 + 1) << qint64(10000) << QStringLiteral("13800119999");
        // 1 + 10000 reads cover the first section, one more opens the second and seven let 0000 to
        // 0006 through, so 10007 rows are kept.
        QTest::newRow("inside the second section") << qint64(1 + 10000 + 1 + 7)
                                                   << qint64(10007) << QStringLiteral("18600210006");
    }

    void cancelKeepsExactlyTheReportedCount()
    {
        QFETCH(qint64, cancelAfter);
        QFETCH(qint64, kept);
        QFETCH(QString, last);
        GenWorkspace g;
        RecordingSink sink;
        sink.cancelAfter = cancelAfter;
        ScriptedSeam seam;
        const qint64 n = generateSectionNumbers(g.ws, {QStringLiteral("1380011"), QStringLiteral("1860021")}, sink, seam);

        QCOMPARE(n, kept);
        const QStringList queue = queueNumbers(g.connection);
        QCOMPARE(queue.size(), kept);
        // For an empty queue the index is -1; value() then returns an empty string, which matches
        // the null string in the data rows, where operator[] would be out of range.
        QCOMPARE(queue.value(queue.size() - 1), last);
        QVERIFY(seam.messages.empty()); // no text tells of the cancel
        QVERIFY(!g.connection.inTransaction());
        // With nothing kept there is nothing new to show, so the list is not opened again and the
        // sink's text is never set.
        QCOMPARE(g.reopened, kept > 0 ? 1 : 0);
        QCOMPARE(g.list.rowCount(), kept);
        QCOMPARE(sink.position, kept);
        QCOMPARE(sink.text, kept > 0 ? QStringLiteral("数据导入中...%1/20000").arg(kept) : QString());
    }

    void anErrorHalfWayKeepsWhatWasInserted_data()
    {
        QTest::addColumn<QString>("raise");
        QTest::addColumn<qint64>("kept");
        // ABORT undoes the failing statement only; ROLLBACK makes the engine drop
        // the whole transaction, and then nothing was kept.
        QTest::newRow("statement fails") << QStringLiteral("ABORT") << qint64(10500);
        // FAIL leaves in place what the failing statement had already written. The count is the
        // same as for ABORT, so those rows must be neither lost nor inserted twice when the run
        // sorts out what it kept.
        QTest::newRow("statement fails, earlier rows stay") << QStringLiteral("FAIL") << qint64(10500);
        QTest::newRow("engine rolls back") << QStringLiteral("ROLLBACK") << qint64(0);
    }

    void anErrorHalfWayKeepsWhatWasInserted()
    {
        QFETCH(QString, raise);
        QFETCH(qint64, kept);
        GenWorkspace g;
        // The refused number is the 501st of the second section: 10000 + 500 rows come before it.
        // The third prefix is there to show that the run does not go on to the next section after
        // the error.
        g.connection.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sendqueue"
                                         " WHEN NEW.Mobile = '18600210500' BEGIN SELECT RAISE(%1, '号段已停用'); END")
                              .arg(raise));
        RecordingSink sink;
        ScriptedSeam seam;
        const QStringList prefixes{QStringLiteral("1380011"), QStringLiteral("1860021"), QStringLiteral("1390012")};
        const qint64 n = generateSectionNumbers(g.ws, prefixes, sink, seam);

        QCOMPARE(n, kept);
        const QStringList queue = queueNumbers(g.connection);
        QCOMPARE(queue.size(), kept);
        if (kept > 0) {
            QCOMPARE(queue.last(), QStringLiteral("18600210499"));
            QVERIFY(!queue.contains(QStringLiteral("13900120000"))); // the run stopped at the error
        }
        QCOMPARE(seam.messages.size(), size_t(1));
        QCOMPARE(seam.messages[0].kind, QStringLiteral("error"));
        QCOMPARE(seam.messages[0].text, kErrorPrefix + QStringLiteral("号段已停用"));
        QCOMPARE(seam.messages[0].caption, QStringLiteral("错误"));
        // After an engine rollback the count has to be 0, although 10500 numbers had been inserted
        // by then, and the list is left alone.
        QCOMPARE(g.reopened, kept > 0 ? 1 : 0);
        QCOMPARE(g.list.rowCount(), kept);
        // The connection is left usable, outside any transaction.
        QVERIFY(!g.connection.inTransaction());
        // Writing one more row proves the connection usable; this number does not match the
        // trigger's condition.
        fillQueue(g.connection, {QStringLiteral("13000000000")});
        QCOMPARE(queueNumbers(g.connection).size(), kept + 1);
    }

    // A failure that does not come again when the section goes on row by row
    // costs nothing: every number of every section arrives, in order.
    void aFailureThatPassesLosesNoNumber()
    {
        GenWorkspace g;
        // The callback goes to SQLite as a plain function pointer, so the lambda cannot capture
        // and needs a static counter. It is set back to 0 because a static outlives the call.
        static int calls = 0;
        calls = 0;
        sqlite3_create_function_v2(
            g.connection.handle(), "fail_once", 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context *ctx, int, sqlite3_value **) {
                // Only the first call fails; later ones return 0 and let the insert pass. The
                // trigger calls the function for a single number, 18600210500, so the failure
                // strikes in the middle of the second section.
                if (calls++ == 0)
                    sqlite3_result_error(ctx, "busy for a moment", -1);
                else
                    sqlite3_result_int(ctx, 0);
            },
            nullptr, nullptr, nullptr);
        g.connection.exec(QStringLiteral("CREATE TRIGGER once BEFORE INSERT ON sendqueue"
                                         " WHEN NEW.Mobile = '18600210500' BEGIN SELECT fail_once(); END"));
        RecordingSink sink;
        ScriptedSeam seam;
        const QStringList prefixes{QStringLiteral("1380011"), QStringLiteral("1860021"), QStringLiteral("1390012")};
        QCOMPARE(generateSectionNumbers(g.ws, prefixes, sink, seam), 30000);
        // One call that failed and one when the same number was tried again. A third would mean
        // that the number was inserted once more than needed.
        QCOMPARE(calls, 2);
        const QStringList queue = queueNumbers(g.connection);
        QCOMPARE(queue.size(), 30000);
        // The middle 10000 rows are compared one by one, because a retry could leave a gap, a
        // duplicate or a wrong order that the total alone would not show in every case.
        QCOMPARE(queue.mid(10000, 10000), generatedNumbers(QStringLiteral("1860021")));
        QCOMPARE(queue.last(), QStringLiteral("13900129999"));
        QVERIFY(seam.messages.empty());
        QCOMPARE(g.list.rowCount(), 30000);
    }

    void aMissingTableIsReportedAndNothingIsKept()
    {
        GenWorkspace g;
        // Renaming the table makes the run fail before any number is stored, unlike the triggers
        // above, which fail part of the way through.
        g.connection.exec(QStringLiteral("ALTER TABLE sendqueue RENAME TO gone"));
        RecordingSink sink;
        ScriptedSeam seam;
        QCOMPARE(generateSectionNumbers(g.ws, {QStringLiteral("1380011")}, sink, seam), 0);
        QCOMPARE(seam.messages.size(), size_t(1));
        QVERIFY(seam.messages[0].text.startsWith(kErrorPrefix));
        // Case is ignored because the engine may name the table as the statement spells it or as
        // the schema does.
        QVERIFY(seam.messages[0].text.contains(QStringLiteral("SendQueue"), Qt::CaseInsensitive));
        QVERIFY(!g.connection.inTransaction());
        QCOMPARE(g.reopened, 0);
    }
};

QTEST_GUILESS_MAIN(TestSectionGenerator)
#include "test_section_generator.moc"
