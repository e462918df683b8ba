// The import runs behind the wizard, and the workbook reader they use.
#include "sources/import_runner.h"
#include "import_env.h"
#include "processing/cleanup.h"
#include "sources/import_file.h"
#include "storage/recipient_fields.h"
#include "xlsx_writer.h"

#include <QStringEncoder>
#include "storage/schema.h"
#include "sources/xls_reader.h"
#include "xls_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// Stands for the progress window: records what the run reports.
class RecordingHost : public ProgressHost, public ProgressSink {
public:
    // One object plays both roles, so the sink handed to the run is the host itself and its calls
    // land in the same fields.
    ProgressSink &open(const QString &c, const QString &text) override
    {
        ++opened;
        caption = c;
        texts << text;
        return *this;
    }
    void close() override
    {
        ++closed;
        // Keeps how many messages had been shown when the window closed. A test compares it with
        // the number of questions to prove that the result message comes after the close. Without
        // a seam it is -1.
        messagesAtClose = seam ? qsizetype(seam->messages.size()) : -1;
    }
    void setMaximum(qint64 m) override { maximum = m; }
    void setPosition(qint64 p) override { position = p; }
    void setText(const QString &t) override { texts << t; }
    void pump() override {}
    // An unset cancelWhen means the run is not cancelled. As the run calls this while it works,
    // tests also use the function to look at the database in the middle of an import.
    bool cancelled() const override { return cancelWhen && cancelWhen(); }

    ScriptedSeam *seam = nullptr;
    std::function<bool()> cancelWhen;
    int opened = 0;
    int closed = 0;
    qsizetype messagesAtClose = -1;
    QString caption;
    QStringList texts;
    qint64 maximum = -1;
    qint64 position = 0;
};

// A seam that lets a test look around when a question is asked.
class ProbingSeam : public ScriptedSeam {
public:
    bool askYesNo(const Text &text, const Text &caption = {}) override
    {
        // The probe runs before the scripted answer is taken, so it sees the state in which the
        // run stopped to ask.
        if (onAsk)
            onAsk();
        return ScriptedSeam::askYesNo(text, caption);
    }
    std::function<void()> onAsk;
};

// The constructor body links host to seam once both exist; without that link messagesAtClose would
// stay -1. The context is made from members of this object, so an Env has to outlive the runs
// started with it.
struct Env : ImportEnv {
    Env() { host.seam = &seam; }
    ImportContext ctx() { return {ws, seam, host}; }
    ProbingSeam seam;
    RecordingHost host;
};

const QString kQuestion = QStringLiteral("字段数与数据数不匹配，一条记录无法导入。\r\n是否还要继续从下一条开始导入？");

QString csvDone(const QString &status, qint64 n)
{
    // arg() binds to the literal alone, so a '%' in status is left as it is. With an empty status
    // the result is just the line break and the count, which the failure test appends to its own
    // text.
    return status + QStringLiteral("\r\n共导入%1个手机号码").arg(n);
}

// The Excel run uses this sentence for a cancelled import too, unlike the CSV run, whose first
// line changes with the status.
QString excelDone(qint64 n)
{
    return QStringLiteral("导入完成，共导入%1个号码").arg(n);
}

// A record whose comma text starts with a NUL splits into no field at all.
const QString kBrokenRecord = QString::fromLatin1("\0x,9", 4);

} // namespace

// The CSV tests pass text straight to ImportCsvFile, the Excel tests write a real .xls and read it
// back through XlsWorkbook, and keptColumnsSurviveTheCleanUps goes through ImportFile for the four
// formats. The import tests share Env: its seam answers the questions, its host records progress
// and decides on cancelling, and committed() shows what stayed in the queue.
class TestImportRunner : public QObject {
    Q_OBJECT
private slots:
    void keptColumnsSurviveTheCleanUps_data();
    void keptColumnsSurviveTheCleanUps();
    void csvImport_data();
    void csvImport();
    void csvCommitsAndShowsProgressBeforeTheQuestion();
    void csvCancelKeepsRows();
    void failingInsertKeepsEarlierRows_data();
    void failingInsertKeepsEarlierRows();
    void largeRunsBuildTheIndexAgain_data();
    void largeRunsBuildTheIndexAgain();
    void excelImport_data();
    void excelImport();
    void excelCancelKeepsRows();
    void excelFailingInsertKeepsEarlierRows();
    void workbookTablesAndFields();
    void workbookCellsAsText_data();
    void workbookCellsAsText();
    void workbookThatCannotBeOpened_data();
    void workbookThatCannotBeOpened();
};

// n is the number of fields a record is brought to and index the field, counted from 0, that is
// imported. The answers are given to the questions in order; one is needed for each broken record
// that is reached.
void TestImportRunner::csvImport_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("invalid"); // values that are no number, warned of

    const QString done = QStringLiteral("导入完成");
    QTest::newRow("second field, CR LF")
        << "id,mobile,name\r\n1,13800138000,张三\r\n2, 13900139000 ,李四\r\n" << 3 << 1 << QList<bool>{}
        << QStringList{"13800138000", "13900139000"} << done << 0;
    // Short digit strings such as 138 pass as numbers, hence 0 invalid values. The last record
    // counts although no line break ends it.
    QTest::newRow("LF, last line without break") << "m\n138\n139" << 1 << 0 << QList<bool>{} << QStringList{"138", "139"}
                                                 << done << 0;
    // "1," gives an empty second field, the blank line a record of empty fields, and "2,x" gives
    // x. The three are imported and the three are counted as invalid.
    QTest::newRow("blank line and empty field") << "a,b\n1,\n\n2,x\n" << 2 << 1 << QList<bool>{}
                                                << QStringList{"", "", "x"} << done << 3;
    // With three fields, "1" is padded and its third field is empty, while "1,2,3,4,5" is cut and
    // its third field is 3. Neither is a mismatch, so no question comes.
    QTest::newRow("padded and cut records") << "a,b,c\n1\n1,2,3,4,5\n" << 3 << 2 << QList<bool>{}
                                            << QStringList{"", "3"} << done << 1;
    // Inside quotes a doubled quote stands for one, and commas and line breaks belong to the
    // value, so the text holds two records and not three.
    QTest::newRow("quotes, commas and line breaks kept")
        << "m\n\"O'Brien, \"\"x\"\"\"\n\"a\nb\"\n" << 1 << 0 << QList<bool>{} << QStringList{"O'Brien, \"x\"", "a\nb"} << done << 2;
    // Characters below the space are trimmed along with it at both ends, which leaves 138, a valid
    // number.
    QTest::newRow("control characters trimmed") << "m\n\t\x01 138 \x1f\r\n" << 1 << 0 << QList<bool>{}
                                                << QStringList{"138"} << done << 0;
    QTest::newRow("header only") << "m1,m2\r\n" << 2 << 0 << QList<bool>{} << QStringList{} << done << 0;
    QTest::newRow("mismatch, Yes skips") << "a,b\n1,2\n" + kBrokenRecord + "\n5,6\n" << 2 << 0 << QList<bool>{true}
                                         << QStringList{"1", "5"} << done << 0;
    // Answering No ends the run but keeps the record before the broken one; "5,6" is not read any
    // more.
    QTest::newRow("mismatch, No ends") << "a,b\n1,2\n" + kBrokenRecord + "\n5,6\n" << 2 << 0 << QList<bool>{false}
                                       << QStringList{"1"} << QStringLiteral("导入未完成") << 0;
    QTest::newRow("two mismatches") << "a,b\n" + kBrokenRecord + "\n1,2\n" + kBrokenRecord + "\n" << 2 << 1
                                    << QList<bool>{true, true} << QStringList{"2"} << done << 0;
}

void TestImportRunner::csvImport()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(int, index);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, numbers);
    QFETCH(QString, status);
    QFETCH(int, invalid);

    Env env;
    env.seam.answers.assign(answers.begin(), answers.end());
    const ImportResult r = ImportCsvFile(env.ctx(), text, n, index);
    QCOMPARE(r.invalid, invalid);

    QCOMPARE(env.committed(), numbers);
    // The count covers the invalid values too, since these are imported like the others.
    QCOMPARE(r.imported, numbers.size());
    QVERIFY(!env.conn.inTransaction());
    QCOMPARE(env.list.rowCount(), numbers.size());
    // The list is reopened once after the run, and not at all if nothing was imported.
    QCOMPARE(env.reopened, numbers.isEmpty() ? 0 : 1);
    // An answer left over would mean that a question expected by the row was not asked.
    QVERIFY(env.seam.answers.empty());

    // Only the questions come before the progress window closes; then the result.
    QCOMPARE(env.host.opened, 1);
    QCOMPARE(env.host.closed, 1);
    QCOMPARE(env.host.messagesAtClose, qsizetype(answers.size()));
    // One message for each question, plus the result.
    QCOMPARE(env.seam.messages.size(), size_t(answers.size() + 1));
    for (qsizetype i = 0; i < answers.size(); ++i) {
        QCOMPARE(env.seam.messages[i].kind, QStringLiteral("ask"));
        QCOMPARE(env.seam.messages[i].text, kQuestion);
        QVERIFY(env.seam.messages[i].caption.isEmpty());
    }
    // Values that are no number make the result a warning that names one.
    QCOMPARE(env.seam.messages.back().kind, invalid > 0 ? QStringLiteral("warn") : QStringLiteral("inform"));
    QCOMPARE(env.seam.last(), csvDone(status, numbers.size()) + invalidValuesNote(r).zh());
    // The note quotes the first kind of example it is given; an empty value would be invisible
    // there, so the text for a blank stands in for it.
    if (invalid > 0)
        QVERIFY(env.seam.last().contains(r.invalidExample.isEmpty() ? QStringLiteral("（空白）") : r.invalidExample));
}

void TestImportRunner::csvCommitsAndShowsProgressBeforeTheQuestion()
{
    Env env;
    env.seam.answers = {true};
    QStringList seenByOthers;
    qint64 position = -1;
    QString label;
    // The three locals are filled at the moment of the question and checked after the run. The
    // rows before the broken record must be committed by then, so that they do not wait for the
    // user's answer.
    env.seam.onAsk = [&] {
        seenByOthers = env.committed();
        position = env.host.position;
        label = env.host.texts.last();
    };
    const QString text = "m,x\r\n1,a\r\n2,b\r\n" + kBrokenRecord + "\r\n4,d\r\n";
    ImportCsvFile(env.ctx(), text, 2, 0);

    QCOMPARE(seenByOthers, (QStringList{"1", "2"}));
    // The header counts as a line: header, "1,a" and "2,b" make 3 of the 5 lines in the text, the
    // broken record being the fourth.
    QCOMPARE(position, 3);
    QCOMPARE(label, QStringLiteral("数据导入中...3/5"));
    QCOMPARE(env.host.caption, QStringLiteral("导入进度"));
    QCOMPARE(env.host.texts.mid(0, 2), (QStringList{"正在进行导入准备工作", "开始导入..."}));
    QCOMPARE(env.host.maximum, 5);
    QCOMPARE(env.committed(), (QStringList{"1", "2", "4"}));
}

void TestImportRunner::csvCancelKeepsRows()
{
    Env env;
    // The run is told to stop as soon as two rows are in the queue. Ending with exactly two shows
    // that it asks after each row and not once per batch.
    env.host.cancelWhen = [&env] { return env.rows() >= 2; };
    ImportCsvFile(env.ctx(), QStringLiteral("m\n1\n2\n3\n4\n5\n"), 1, 0);

    QCOMPARE(env.committed(), (QStringList{"1", "2"}));
    QCOMPARE(env.host.closed, 1);
    QCOMPARE(env.seam.texts(), QStringList{csvDone(QStringLiteral("导入被中断"), 2)});
    QCOMPARE(env.list.rowCount(), 2);
}

void TestImportRunner::failingInsertKeepsEarlierRows_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("wholeRunKept");
    // ABORT undoes the one statement; ROLLBACK also what was not yet committed.
    QTest::newRow("statement refused") << "ABORT" << true;
    QTest::newRow("transaction rolled back") << "ROLLBACK" << false;
}

void TestImportRunner::failingInsertKeepsEarlierRows()
{
    QFETCH(QString, how);
    QFETCH(bool, wholeRunKept);

    Env env;
    env.refuse(QStringLiteral("bad"), how);
    QStringList values;
    QString text = QStringLiteral("m\r\n");
    // The refused value comes after 25000 good ones, and one more good number follows it. That
    // last number must not appear in the queue, as the run ends at the failure.
    for (int i = 0; i < 25000; ++i) {
        values << QString::number(13800000000LL + i);
        text += values.back() + QStringLiteral("\r\n");
    }
    text += QStringLiteral("bad\r\n13999999999\r\n");

    const ImportResult r = ImportCsvFile(env.ctx(), text, 1, 0);

    const QStringList kept = env.committed();
    QCOMPARE(r.status, ImportResult::Failed);
    QCOMPARE(r.imported, kept.size());
    // What is kept has to be an unbroken run from the first value on, whatever its length; the
    // ROLLBACK row does not fix where the last commit fell.
    QCOMPARE(kept, values.mid(0, kept.size()));
    if (wholeRunKept)
        QCOMPARE(kept, values);
    else
        QVERIFY(kept.size() < values.size());
    // Holds for both rows: the run has to commit what ABORT left and must cope with a transaction
    // that SQLite has already closed.
    QVERIFY(!env.conn.inTransaction());
    QCOMPARE(env.host.closed, 1);
    QCOMPARE(env.host.messagesAtClose, 0);
    QCOMPARE(env.seam.messages.size(), size_t(1));
    QCOMPARE(env.seam.messages[0].kind, QStringLiteral("error"));
    // The failure text comes first and csvDone, given no status, adds the line with the count.
    QCOMPARE(env.seam.last(), QStringLiteral("导入失败：refused") + csvDone({}, kept.size()));
    QCOMPARE(env.list.rowCount(), kept.size());
}

void TestImportRunner::largeRunsBuildTheIndexAgain_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("adding");
    QTest::addColumn<bool>("indexBefore"); // false: a crashed run left it out
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("droppedDuring");
    // The index is dropped for 120000 rows going into an empty queue, but stays for the same
    // number going onto 130000 and for 1000 going into an empty one. So the decision depends on
    // the size of the run and on the rows already there.
    QTest::newRow("large, into an empty queue") << 0 << 120000 << true << "done" << 120000 << true;
    // Cancelling at the 60000th check leaves 60000 rows, and the refused value at position 70000,
    // counted from 0, leaves 70000.
    QTest::newRow("large, cancelled half-way") << 0 << 120000 << true << "cancel" << 60000 << true;
    QTest::newRow("large, refused half-way") << 0 << 120000 << true << "refused" << 70000 << true;
    QTest::newRow("large, onto a larger queue") << 130000 << 120000 << true << "done" << 250000 << false;
    QTest::newRow("small") << 0 << 1000 << true << "done" << 1000 << false;
    // The index is missing at the start, yet droppedDuring is false: the run must have built it by
    // the first cancel check. The 10 old rows and 1000 new ones make 1010.
    QTest::newRow("small, after a crash left it out") << 10 << 1000 << false << "done" << 1010 << false;
}

// A large run drops the Mobile index while it inserts and builds it again on
// every way out; lookups by number find every row afterwards.
void TestImportRunner::largeRunsBuildTheIndexAgain()
{
    QFETCH(int, existing);
    QFETCH(int, adding);
    QFETCH(bool, indexBefore);
    QFETCH(QString, ending);
    QFETCH(int, kept);
    QFETCH(bool, droppedDuring);

    Env env;
    QStringList old;
    for (int i = 0; i < existing; ++i)
        old << QString::number(15000000000LL + i);
    // The old numbers start at 15000000000, above the highest new one, so no number occurs twice
    // and the lookups below can expect a count of 1.
    fillQueue(env.conn, old);
    env.list.reopen();
    if (!indexBefore)
        dropQueueIndex(env.conn);
    QString text = QStringLiteral("m\n");
    // The step of 7919 spreads the numbers without repeating one: i = 0 gives 13000000000, i = 1
    // gives 13000007919.
    for (int i = 0; i < adding; ++i)
        text += QString::number(13000000000LL + qint64(i) * 7919 % 1000000000LL) + u'\n';
    // The same formula with i = 70000 gives 13554330000, so the trigger hits that very record.
    // ABORT undoes the one insert and leaves the 70000 rows before it.
    if (ending == QStringLiteral("refused"))
        env.refuse(QString::number(13000000000LL + qint64(70000) * 7919 % 1000000000LL), QStringLiteral("ABORT"));

    int asked = 0;
    std::optional<bool> indexDuring;
    env.host.cancelWhen = [&] {
        // The index is looked up at the first check only, which is enough to tell how the run
        // inserts and spares a query for each of the later rows.
        if (!indexDuring)
            indexDuring = queueIndexExists(env.conn);
        // asked is counted up in the "cancel" row alone, because && stops at the first false
        // operand.
        return ending == QStringLiteral("cancel") && ++asked >= 60000;
    };
    const ImportResult r = ImportCsvFile(env.ctx(), text, 1, 0);

    QCOMPARE(r.imported, qint64(kept - existing));
    // Without a value the run never checked for cancelling, and reading indexDuring below would be
    // undefined.
    QVERIFY(indexDuring.has_value());
    QCOMPARE(!*indexDuring, droppedDuring);
    QVERIFY(queueIndexExists(env.conn));
    // The check compares the table with its indexes, so an index that was built again but lacks
    // rows is reported here.
    Statement check = env.conn.prepare(QStringLiteral("PRAGMA integrity_check"));
    QVERIFY(check.next());
    QCOMPARE(check.text(0), QStringLiteral("ok"));
    check.reset();
    // INDEXED BY makes SQLite refuse the statement if it cannot use this index, so the lookup
    // cannot quietly fall back to a table scan.
    Statement found = env.conn.prepare(QStringLiteral(
        "SELECT count(*) FROM sendqueue INDEXED BY sendqueue_mobile WHERE Mobile = (SELECT Mobile FROM sendqueue WHERE ID = ?)"));
    // Takes the first, a middle and the last row. For 250000 rows that is ID 1, 125000 and 250000,
    // so both old and new rows are looked up.
    for (qint64 id : {qint64(1), qint64(kept / 2), qint64(kept)}) {
        found.bind(1, id);
        QVERIFY(found.next());
        QCOMPARE(found.integer(0), 1);
        found.reset();
    }
    QCOMPARE(env.committed().size(), kept);
}

void TestImportRunner::excelImport_data()
{
    QTest::addColumn<bool>("sharedStrings");
    QTest::addColumn<bool>("rkNumbers");
    // The workbook format can store text in a shared table or in the cell, and numbers in the
    // short RK form or as full doubles. Both pairs have to give the same import.
    QTest::newRow("shared strings, RK") << true << true;
    QTest::newRow("labels, NUMBER") << false << false;
}

void TestImportRunner::excelImport()
{
    QFETCH(bool, sharedStrings);
    QFETCH(bool, rkNumbers);

    Env env;
    const QString path = env.home.file(QStringLiteral("numbers.xls"));
    // The records cover a number cell, text with spaces, an empty cell, a short number, text that
    // is no number, and text with a tab and a line break around it.
    XlsSheet sheet{QStringLiteral("Sheet1"),
                   {{QStringLiteral("姓名"), QStringLiteral("手机")},
                    {QStringLiteral("张三"), 13800138000.0},
                    {QStringLiteral("李四"), QStringLiteral(" 13900139000 ")},
                    {QStringLiteral("王五"), QVariant()},
                    {QStringLiteral("x"), 10086},
                    {QStringLiteral("y"), QStringLiteral("abc")},
                    {QStringLiteral("z"), QStringLiteral("\t135\n")}}};
    QVERIFY(writeXls(path, {sheet}, {sharedStrings, rkNumbers}));

    XlsWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("Sheet1$"));
    // Field 1 is the second column. The header row is not imported, so seven sheet rows give six
    // records.
    const ImportResult r = importExcelTable(env.ctx(), book, 1);

    const QStringList expected{"13800138000", "13900139000", "", "10086", "abc", "135"};
    QCOMPARE(env.committed(), expected);
    QCOMPARE(r.imported, expected.size());
    // The run closes the workbook it was given, so a caller must not read from the book
    // afterwards.
    QVERIFY(!book.isOpen());
    QCOMPARE(env.host.caption, QStringLiteral("导入进度"));
    QCOMPARE(env.host.texts.value(0), QStringLiteral("开始导入..."));
    // Counts records without the header, unlike the CSV run, whose maximum includes the header
    // line.
    QCOMPARE(env.host.maximum, expected.size());
    QCOMPARE(env.host.closed, 1);
    QCOMPARE(env.host.messagesAtClose, 0);
    // The empty cell and "abc" are imported and warned of.
    QCOMPARE(r.invalid, 2);
    QCOMPARE(env.seam.texts(), QStringList{excelDone(expected.size()) + invalidValuesNote(r).zh()});
    QCOMPARE(env.seam.messages[0].kind, QStringLiteral("warn"));
    QCOMPARE(env.list.rowCount(), expected.size());
}

void TestImportRunner::excelCancelKeepsRows()
{
    Env env;
    const QString path = env.home.file(QStringLiteral("numbers.xls"));
    XlsSheet sheet{QStringLiteral("Sheet1"), {{QStringLiteral("m")}}};
    for (int i = 0; i < 6; ++i)
        sheet.rows.push_back({double(13800000000LL + i)});
    QVERIFY(writeXls(path, {sheet}));
    // As in the CSV test, the run stops once two of the six rows are in the queue.
    env.host.cancelWhen = [&env] { return env.rows() >= 2; };

    XlsWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("Sheet1$"));
    const ImportResult r = importExcelTable(env.ctx(), book, 0);

    // The message is the same as for a finished import, so the status is what tells a cancelled
    // run apart.
    QCOMPARE(r.status, ImportResult::Interrupted);
    QCOMPARE(env.committed(), (QStringList{"13800000000", "13800000001"}));
    QCOMPARE(env.host.closed, 1);
    QCOMPARE(env.seam.texts(), QStringList{excelDone(2)});
}

void TestImportRunner::excelFailingInsertKeepsEarlierRows()
{
    Env env;
    env.refuse(QStringLiteral("bad"), QStringLiteral("ABORT"));
    const QString path = env.home.file(QStringLiteral("numbers.xls"));
    // The value is written as " bad " while the trigger refuses "bad": the run fails on it only
    // because it trims the cell before the insert.
    QVERIFY(writeXls(path, {{QStringLiteral("Sheet1"),
                             {{QStringLiteral("m")}, {QStringLiteral("1")}, {QStringLiteral(" bad ")}, {QStringLiteral("3")}}}}));

    XlsWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("Sheet1$"));
    const ImportResult r = importExcelTable(env.ctx(), book, 0);

    QCOMPARE(r.status, ImportResult::Failed);
    // The row before the failure is kept, and "3" after it is not tried.
    QCOMPARE(env.committed(), QStringList{"1"});
    QCOMPARE(env.host.closed, 1);
    QCOMPARE(env.host.messagesAtClose, 0);
    QCOMPARE(env.seam.messages.size(), size_t(1));
    QCOMPARE(env.seam.messages[0].kind, QStringLiteral("error"));
    QCOMPARE(env.seam.last(), QStringLiteral("导入失败：refused\r\n共导入1个号码"));
    // The book is closed after a failure too, not just at the end of a full run.
    QVERIFY(!book.isOpen());
}

void TestImportRunner::workbookTablesAndFields()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    // The first sheet has a gap in its header, a number as a header and a last row with one cell;
    // the second has a header only and the third no rows at all.
    QVERIFY(writeXls(path, {{QStringLiteral("Sheet1"), {{QStringLiteral("a"), QVariant(), 2024}, {1, 2, 3}, {4}}},
                            {QStringLiteral("号码表"), {{QStringLiteral("手机")}}},
                            {QStringLiteral("空"), {}}}));
    XlsWorkbook book;
    book.open(path);
    // A table is named after its sheet with a '$' added, and that full name is what openTable
    // takes.
    QCOMPARE(book.tableNames(), (QStringList{"Sheet1$", "号码表$", "空$"}));

    book.openTable(QStringLiteral("Sheet1$"));
    // A column without a header is named by its position counted from 1, so the second becomes F2.
    // A numeric header turns into its digits.
    QCOMPARE(book.fieldNames(), (QStringList{"a", "F2", "2024"}));
    QCOMPARE(book.recordCount(), 2);
    QCOMPARE(book.value(1, 0), QStringLiteral("4"));
    // Cells missing at the end of a short row read as empty; only the row and field have to exist.
    QCOMPARE(book.value(1, 2), QString());

    book.openTable(QStringLiteral("号码表$"));
    QCOMPARE(book.fieldNames(), QStringList{"手机"});
    QCOMPARE(book.recordCount(), 0);

    book.openTable(QStringLiteral("空$"));
    QVERIFY(book.fieldNames().isEmpty());
    QCOMPARE(book.recordCount(), 0);

    // The sheet name without '$' is refused. After that there is still no record to read, as the
    // sheet opened last was empty, so value() throws as well.
    QVERIFY_THROWS_EXCEPTION(XlsError, book.openTable(QStringLiteral("Sheet1")));
    QVERIFY_THROWS_EXCEPTION(XlsError, book.value(0, 0));
}

void TestImportRunner::workbookCellsAsText_data()
{
    QTest::addColumn<QVariant>("cell");
    QTest::addColumn<QString>("text");

    QTest::newRow("mobile number") << QVariant(13800138000.0) << "13800138000";
    QTest::newRow("fixed line with area code") << QVariant(1085551234.0) << "1085551234";
    // Whole numbers of up to 15 digits keep their plain digits, which covers telephone numbers
    // stored as doubles.
    QTest::newRow("15 digits") << QVariant(123456789012345.0) << "123456789012345";
    QTest::newRow("small integer") << QVariant(10086) << "10086";
    QTest::newRow("negative") << QVariant(-7) << "-7";
    QTest::newRow("fraction") << QVariant(2.5) << "2.5";
    // 0.1 has no exact double; cutting the text to 15 significant digits hides the remainder.
    QTest::newRow("tenth") << QVariant(0.1) << "0.1";
    // With 16 digits the text changes to an exponent and is rounded to 15 significant digits, so
    // the ending 3456 becomes 346.
    QTest::newRow("16 digits") << QVariant(1234567890123456.0) << "1.23456789012346e+15";
    QTest::newRow("large fraction") << QVariant(12345.678) << "12345.678";
    // A text cell is passed on as it stands, so its leading zero survives, which it would not in a
    // number cell.
    QTest::newRow("text digits") << QVariant(QStringLiteral("013800138000")) << "013800138000";
    QTest::newRow("Chinese text") << QVariant(QStringLiteral("张三")) << "张三";
}

void TestImportRunner::workbookCellsAsText()
{
    QFETCH(QVariant, cell);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.xls"));
    // Each cell is written with and without RK numbers. The second pass writes the same path
    // again, after the book of the first has gone out of scope.
    for (bool rk : {true, false}) {
        QVERIFY(writeXls(path, {{QStringLiteral("S"), {{QStringLiteral("h")}, {cell}}}}, {true, rk}));
        XlsWorkbook book;
        book.open(path);
        book.openTable(QStringLiteral("S$"));
        QCOMPARE(book.value(0, 0), text);
    }
}

void TestImportRunner::workbookThatCannotBeOpened_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QString notXls = QStringLiteral("不是Excel 97-2003工作簿（.xls），或文件已损坏");
    QTest::newRow("short text file") << QByteArray("mobile\r\n13800138000\r\n") << notXls;
    // 2100 bytes against the 21 of the row before: the reason given must not depend on the length
    // of the file.
    QTest::newRow("long text file") << QByteArray("mobile\r\n13800138000\r\n").repeated(100) << notXls;
    // The bytes start with the signature of a zip archive, which is what an .xlsx file is.
    QTest::newRow("zip (xlsx)") << QByteArray("PK\x03\x04").append(2000, 'x') << notXls;
    // Empty content tells the test to write no file at all.
    QTest::newRow("missing file") << QByteArray() << "文件不存在或无法读取";
}

void TestImportRunner::workbookThatCannotBeOpened()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xls"));
    // The block closes the file before the workbook is opened, so that the buffered bytes are on
    // disk by then.
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    XlsWorkbook book;
    try {
        book.open(path);
        // Reached only if open() did not throw. QFAIL records the failure and returns, so the
        // checks below are skipped.
        QFAIL("opened");
    } catch (const XlsError &e) {
        QCOMPARE(e.message(), reason);
    }
    QVERIFY(!book.isOpen());
}

namespace {

// The table every format of the test below holds: a name, the number, an
// order number with a line break in one value, a remark.
const std::vector<QStringList> kTable{
    {"姓名", "手机", "单号", "备注"},
    {"张三", "13800000001", "A1", "甲"},
    {"李四", "13800000002", "B2\n续", "乙"},
    {"张三二", "13800000001", "A3", "丙"},
    {"王五", "13000000004", "A4", "丁"},
    {"赵六", "13900000005", "", "戊"},
};

// Writes kTable in the wanted format into the environment's directory and returns the path. The
// two workbook formats return an empty string if their writer fails, which the caller checks.
QString writeTable(const ImportEnv &env, const QString &format)
{
    if (format.startsWith(QStringLiteral("csv"))) {
        QString text;
        for (const QStringList &row : kTable) {
            QStringList quoted;
            for (const QString &v : row)
                quoted << (v.contains(u'\n') ? u'"' + v + u'"' : v);
            text += quoted.join(u',') + QStringLiteral("\r\n");
        }
        QStringEncoder gb18030("GB18030");
        const QByteArray bytes = format == QStringLiteral("csv gb18030") ? QByteArray(gb18030.encode(text))
                                                                         : text.toUtf8();
        return env.writeFile(QStringLiteral("table.csv"), bytes);
    }
    if (format == QStringLiteral("xls")) {
        XlsSheet sheet{QStringLiteral("Sheet1"), {}};
        for (const QStringList &row : kTable) {
            std::vector<QVariant> cells;
            // An empty value becomes an invalid QVariant, so the sheet has an empty cell and not a
            // cell with empty text.
            for (const QString &v : row)
                cells.push_back(v.isEmpty() ? QVariant() : QVariant(v));
            sheet.rows.push_back(cells);
        }
        const QString path = env.home.file(QStringLiteral("table.xls"));
        return writeXls(path, {sheet}) ? path : QString();
    }
    XlsxSheet sheet{QStringLiteral("Sheet1"), {}};
    for (const QStringList &row : kTable) {
        XlsxRow r;
        // Empty values get no cell at all, so the reader has to place the rest by column. The
        // telephone numbers in column 1 are stored as numbers, the other columns as shared
        // strings.
        for (int c = 0; c < row.size(); ++c)
            if (!row[c].isEmpty())
                r.cells.push_back(at(c, c == 1 ? num(row[c].toDouble()) : shared(row[c])));
        sheet.rows.push_back(r);
    }
    const QString path = env.home.file(QStringLiteral("table.xlsx"));
    return writeXlsx(path, {sheet}) ? path : QString();
}

// The queue as "number: value/value..." per row in ID order, the values
// by the list's names.
QStringList rowsWithFields(Connection &conn)
{
    // The number of names is passed to decode so that a row stored before a name was added still
    // shows a place for it: "13900000005: /赵六" becomes "13900000005: /赵六/".
    const QStringList names = RecipientFields::names(conn);
    QStringList out;
    Statement s = conn.prepare(QStringLiteral("SELECT Mobile, Fields FROM sendqueue ORDER BY ID"));
    while (s.next())
        out << s.text(0) + QStringLiteral(": ") + RecipientFields::decode(s.text(1), names.size()).join(u'/');
    return out;
}

} // namespace

void TestImportRunner::keptColumnsSurviveTheCleanUps_data()
{
    QTest::addColumn<QString>("format");
    // The four formats must give identical rows, as the test compares them with the same expected
    // lists.
    for (const char *f : {"csv utf-8", "csv gb18030", "xls", "xlsx"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TestImportRunner::keptColumnsSurviveTheCleanUps()
{
    QFETCH(QString, format);
    Env env;
    const QString path = writeTable(env, format);
    QVERIFY(!path.isEmpty());

    // Opens the file afresh, turns the names to keep into columns and runs the import with field 1
    // as the number. open() and openTable() return something only when there is a problem, hence
    // the '!'. Here the sheet goes by its plain name, without the '$' of XlsWorkbook.
    auto import = [&](const QStringList &keep) {
        ImportFile file;
        QVERIFY(!file.open(path));
        if (!file.isCsv())
            QVERIFY(!file.openTable(QStringLiteral("Sheet1")));
        ImportProblem problem;
        const std::optional<KeptColumns> kept = file.keptColumns(keep, &problem);
        QVERIFY(kept);
        QCOMPARE(file.run(env.ctx(), 1, *kept).status, ImportResult::Done);
    };
    import({QStringLiteral("单号"), QStringLiteral("姓名")});
    // The names are stored in the order in which they were asked for; in the file the name column
    // comes before the order number.
    QCOMPARE(RecipientFields::names(env.conn), (QStringList{"单号", "姓名"}));
    // The line break inside a value is stored as a space.
    QCOMPARE(rowsWithFields(env.conn), (QStringList{"13800000001: A1/张三", "13800000002: B2 续/李四",
                                                    "13800000001: A3/张三二", "13000000004: A4/王五",
                                                    "13900000005: /赵六"}));
    // A second import adds its new name after the others; each row has the
    // values of the names its import kept.
    import({QStringLiteral("姓名"), QStringLiteral("备注")});
    QCOMPARE(RecipientFields::names(env.conn), (QStringList{"单号", "姓名", "备注"}));
    // Rows 5 and 6 are the last of the first import and the first of the second. The old row has
    // no remark and the new one no order number, so each shows an empty place.
    QCOMPARE(rowsWithFields(env.conn).mid(4, 2), (QStringList{"13900000005: /赵六/", "13800000001: /张三/甲"}));

    // Takes away the second import and leaves the first five rows, so that 13800000001 occurs
    // twice, with ID 1 and 3.
    env.conn.exec(QStringLiteral("DELETE FROM sendqueue WHERE ID > 5"));
    // Of a number the last row stays, with its own fields.
    QCOMPARE(removeDuplicates(env.conn), qint64(1));
    // Takes out 13000000004, so IDs 2, 3 and 5 remain.
    QCOMPARE(removeCarrier(env.conn, NumberKind::Unicom), qint64(1));
    const QStringList left{"13800000002: B2 续/李四/", "13800000001: A3/张三二/", "13900000005: /赵六/"};
    QCOMPARE(rowsWithFields(env.conn), left);
    shuffleList(env.conn);
    // The new order is random, so both lists are sorted before they are compared. A number that
    // had lost its own fields in the shuffle would still make a different line.
    QStringList shuffled = rowsWithFields(env.conn);
    shuffled.sort();
    QStringList expected = left;
    expected.sort();
    QCOMPARE(shuffled, expected);
}

// No widgets are used here, so an application object without a display is enough.
QTEST_GUILESS_MAIN(TestImportRunner)
#include "test_import_runner.moc"
