// The .xlsx reader over workbooks in the forms different programs write, and
// the Excel import run over it.
#include "import_env.h"
#include "sources/import_runner.h"
#include "sources/xlsx_reader.h"
#include "xlsx_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

// Checks the workbook reader and the Excel import from end to end. Most tests write a real
// workbook into a temporary folder, open it, choose a table and compare the values of a column
// with those expected; others expect XlsxError and compare its message. The order open, openTable,
// nextValue holds throughout, and reading a column uses up the table's position, so a second pass
// needs openTable again. The import tests hand an opened workbook to importExcelTable and look at
// the stored rows, the messages and the state of the progress host. Cells travel through Qt Test's
// data tables, which is why XlsxCell is made a metatype here.
Q_DECLARE_METATYPE(qunfa::test::XlsxCell)

namespace {

// The common beginning of the damage messages. A detail in full-width brackets may follow it, so
// tests either add the exact detail or compare the beginning alone.
const QString kDamaged = QStringLiteral("不是Excel工作簿（.xlsx），或文件已损坏");

// Every form of the file the reader must take alike.
const std::vector<std::pair<const char *, XlsxOptions>> kForms{
    {"plain", {}},
    {"no cell references", {.cellRefs = false}},
    {"prefixed elements", {.prefixed = true}},
    {"absolute targets, stored members", {.absoluteTargets = true, .stored = true}},
};

// The values of one column, read to the end.
QStringList column(XlsxWorkbook &book, int field)
{
    // Needs a table already chosen. An XlsxError from nextValue passes straight through and the
    // values gathered so far are lost with the list, so a test that must see the rows before the
    // damage runs its own loop.
    QStringList out;
    QString value;
    while (book.nextValue(field, &value))
        out << value;
    return out;
}

// Stands for the progress window.
class Host : public ProgressHost, public ProgressSink {
public:
    // Host is its own sink, so what the import does to the window and to its progress ends up in
    // one object the test can inspect afterwards.
    ProgressSink &open(const QString &, const QString &) override { return *this; }
    // Counted rather than flagged, so that closing twice shows up as well as not closing at all.
    void close() override { ++closed; }
    void setMaximum(qint64 m) override { maximum = m; }
    void setPosition(qint64) override {}
    void setText(const QString &) override {}
    void pump() override {}
    // The first test guards against an empty std::function, whose call would throw; a test that
    // sets no condition is therefore never cancelled.
    bool cancelled() const override { return cancelWhen && cancelWhen(); }
    std::function<bool()> cancelWhen;
    // Starts at -1 so that a maximum that was never set can be told from a maximum of 0.
    qint64 maximum = -1;
    int closed = 0;
};

// A worksheet's XML: a header row, then `rows` as written.
QByteArray sheetXml(const QByteArray &rows, const QByteArray &head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
{
    // The header is an inline text, so the sheet depends on no shared text. Callers number their
    // rows from 2. `head` replaces the whole XML declaration, which lets a test declare another
    // encoding or version, or put a document type before the root.
    return head + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                  "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c></row>"
        + rows + "</sheetData></worksheet>";
}

QByteArray inlineRow(const QByteArray &textXml)
{
    // The text goes in without escaping: callers pass references, CDATA sections and broken bytes,
    // and these must reach the reader exactly as given.
    return "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + textXml + "</t></is></c></row>";
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without the ending, which then runs once for each row; the column names
// given to addColumn must match those in QFETCH.
class TestXlsxReader : public QObject {
    Q_OBJECT
private slots:
    void cellsAsText_data();
    void cellsAsText();
    void datesOf1904Workbooks();
    void tablesAndFields();
    void rowsAndCellsLeftOut();
    void sheetWithoutExtent();
    void largeSheet();
    void damagedWorkbooks_data();
    void damagedWorkbooks();
    void importsAColumn();
    void importCancelAndFailure();
    void hostileCells_data();
    void hostileCells();
    void damageAfterManyRowsKeepsEveryRowBefore();
    void xmlAsWritten_data();
    void xmlAsWritten();
    void malformedXml_data();
    void malformedXml();
};

void TestXlsxReader::cellsAsText_data()
{
    QTest::addColumn<XlsxCell>("cell");
    QTest::addColumn<QString>("text");

    // Numbers as the .xls route gives them.
    QTest::newRow("mobile number") << num(13800138000.0) << "13800138000";
    QTest::newRow("15 digits") << num(123456789012345.0) << "123456789012345";
    // Numbers keep 15 significant digits. With 16, the last is rounded away (…3456 becomes …346)
    // and the exponent form appears, while the 15-digit number above still comes out in full.
    QTest::newRow("16 digits") << num(1234567890123456.0) << "1.23456789012346e+15";
    QTest::newRow("negative") << num(-7) << "-7";
    QTest::newRow("fraction") << num(2.5) << "2.5";
    // The nearest double to 0.1 needs 17 digits to be written exactly; cutting back to 15 gives
    // 0.1 again instead of the long tail.
    QTest::newRow("tenth, written 0.10000000000000001") << num(0.1) << "0.1";
    // A number format that is no date format has no effect on the text: no ".00" is added to the
    // mobile number.
    QTest::newRow("number shown with two decimals") << num(13800138000.0, kTwoDecimals) << "13800138000";
    // Texts, shared and inline, plain and in rich-text runs.
    QTest::newRow("shared digits") << shared(QStringLiteral("013800138000")) << "013800138000";
    QTest::newRow("shared Chinese") << shared(QStringLiteral("张三")) << "张三";
    // The bars show where the text is split into runs. The reader has to join 138, 0013 and 8000
    // with nothing between them.
    QTest::newRow("shared runs") << shared(QStringLiteral("138|0013|8000")) << "13800138000";
    // The reader keeps blanks around a text; it is the import that trims them, as importsAColumn
    // shows with the same value.
    QTest::newRow("shared with blanks") << shared(QStringLiteral(" 13900139000 ")) << " 13900139000 ";
    // Spreadsheet files write characters that XML cannot carry plainly as _xHHHH_, with the code
    // in hexadecimal; 000D is the carriage return.
    QTest::newRow("shared escaped character") << shared(QStringLiteral("a_x000D_b")) << "a\rb";
    QTest::newRow("shared markup characters") << shared(QStringLiteral("<&\"'>")) << "<&\"'>";
    QTest::newRow("inline") << inl(QStringLiteral("13900139000")) << "13900139000";
    QTest::newRow("inline runs") << inl(QStringLiteral("李|四")) << "李四";
    QTest::newRow("empty inline") << inl(QString()) << "";
    // Other kinds of cell.
    QTest::newRow("boolean") << boolean(true) << "TRUE";
    QTest::newRow("formula text") << formulaText(QStringLiteral("ab")) << "ab";
    QTest::newRow("error") << error(QStringLiteral("#N/A")) << "#N/A";
    // A time of midnight is dropped, leaving the date alone; the next row has a time other than
    // midnight and keeps it.
    QTest::newRow("ISO date") << isoDate(QStringLiteral("2024-03-05T00:00:00")) << "2024-03-05";
    QTest::newRow("ISO date and time") << isoDate(QStringLiteral("2024-03-05T10:20:30")) << "2024-03-05 10:20:30";
    // Dates are numbers with a date format; they come out as text.
    QTest::newRow("date") << num(45356, kDate) << "2024-03-05";
    // The fraction is the part of the day: 0.5 × 24 hours is 12:00:00. The time is written even
    // where a plain date format would show none.
    QTest::newRow("date and time") << num(45356.5, kDateTime) << "2024-03-05 12:00:00";
    QTest::newRow("time") << num(0.75, kTime) << "18:00:00";
    // The fraction is 86399.9999 seconds, which rounds to 86400, a whole day. The carry has to
    // reach the date, or the result would be 24:00:00 or midnight of the wrong day.
    QTest::newRow("time rounding to the next day") << num(45356.999999999, kDateTime) << "2024-03-06 00:00:00";
    QTest::newRow("Chinese date format") << num(45356, kChineseDate) << "2024-03-05";
    QTest::newRow("elapsed hours") << num(0.5, kElapsed) << "12:00:00";
    // The letter m stands for months in one place of a format and for minutes in another; the
    // value must still come out with both its date and its time, 0.25 of a day being 06:00:00.
    QTest::newRow("months and minutes") << num(45356.25, kMonthMinute) << "2024-03-05 06:00:00";
    QTest::newRow("first day") << num(1, kDate) << "1900-01-01";
    QTest::newRow("day before the false leap day") << num(59, kDate) << "1900-02-28";
    // Excel counts 1900 as a leap year, so serial 60 is a day that did not exist. QDate cannot
    // hold it, so this text cannot come from plain date arithmetic. Serials up to 59 and from 61
    // on lie on either side of that extra day.
    QTest::newRow("false leap day") << num(60, kDate) << "1900-02-29";
    QTest::newRow("day after it") << num(61, kDate) << "1900-03-01";
}

void TestXlsxReader::cellsAsText()
{
    // Each data row is written in all the forms of kForms, one after another over the same path,
    // so a value that depends on how the file is laid out fails here.
    QFETCH(XlsxCell, cell);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.xlsx"));
    for (const auto &[form, options] : kForms) {
        // A copy, because the entries of kForms are const and shared by several tests.
        XlsxOptions o = options;
        o.phonetic = true; // guides for the reading of a text never join it
        QVERIFY(writeXlsx(path, {{QStringLiteral("S"), {{0, {shared(QStringLiteral("h"))}}, {0, {cell}}}}}, o));
        XlsxWorkbook book;
        book.open(path);
        book.openTable(QStringLiteral("S$"));
        QCOMPARE(column(book, 0), QStringList{text});
    }
}

void TestXlsxReader::datesOf1904Workbooks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mac.xlsx"));
    // In this date system serial 0 is 1904-01-01, and serials run 1462 lower than in the 1900
    // system: 43894 + 1462 = 45356, the serial that gives 2024-03-05 in cellsAsText.
    QVERIFY(writeXlsx(path, {{QStringLiteral("S"), {{0, {shared(QStringLiteral("d"))}}, {0, {num(0, kDate)}}, {0, {num(43894, kDate)}}}}},
                      {.date1904 = true}));
    XlsxWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("S$"));
    QCOMPARE(column(book, 0), (QStringList{"1904-01-01", "2024-03-05"}));
}

void TestXlsxReader::tablesAndFields()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    // The number at the head of a row is its place in the sheet, 0 meaning the next one, and at(2,
    // …) puts a cell in the third column. The header of Sheet1 thus has a gap in column B, and its
    // last row stops after column A.
    const std::vector<XlsxSheet> sheets{
        {QStringLiteral("Sheet1"), {{0, {shared(QStringLiteral("a")), at(2, num(2024))}}, {0, {num(1), num(2), num(3)}}, {0, {num(4)}}}},
        {QStringLiteral("号码表"), {{0, {inl(QStringLiteral("手机"))}}}},
        {QStringLiteral("空"), {}},
    };
    for (const auto &[form, options] : kForms) {
        XlsxOptions o = options;
        o.chartSheet = true; // a chart sheet is no table
        QVERIFY(writeXlsx(path, sheets, o));
        XlsxWorkbook book;
        book.open(path);
        QVERIFY(book.isOpen());
        // Table names are the sheet names with "$" added, in the order of the workbook. The empty
        // sheet is listed too.
        QCOMPARE(book.tableNames(), (QStringList{"Sheet1$", "号码表$", "空$"}));

        book.openTable(QStringLiteral("Sheet1$"));
        // A header cell left out gives F and the column's number, counted from 1; a number in the
        // header becomes a name by its text.
        QCOMPARE(book.fieldNames(), (QStringList{"a", "F2", "2024"}));
        QCOMPARE(book.recordCount(), 2);
        // The last row has no third cell, yet it still gives a value. Each column therefore has as
        // many values as there are records.
        QCOMPARE(column(book, 2), (QStringList{"3", ""}));

        // Opening a table again starts it from its first record.
        book.openTable(QStringLiteral("Sheet1$"));
        QCOMPARE(column(book, 0), (QStringList{"1", "4"}));

        book.openTable(QStringLiteral("号码表$"));
        QCOMPARE(book.fieldNames(), QStringList{"手机"});
        // A sheet with nothing but its header has a field and no records, whereas the empty sheet
        // below has neither.
        QCOMPARE(book.recordCount(), 0);
        QCOMPARE(column(book, 0), QStringList());

        book.openTable(QStringLiteral("空$"));
        QVERIFY(book.fieldNames().isEmpty());
        QCOMPARE(book.recordCount(), 0);

        // The name without "$" is not accepted as a short form; it throws like any unknown table.
        QVERIFY_THROWS_EXCEPTION(XlsxError, book.openTable(QStringLiteral("Sheet1")));
        book.close();
        QVERIFY(!book.isOpen());
        QVERIFY(book.tableNames().isEmpty());
    }
}

// Rows and cells a sheet leaves out are empty values, as on the .xls route.
void TestXlsxReader::rowsAndCellsLeftOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gaps.xlsx"));
    QVERIFY(writeXlsx(path, {{QStringLiteral("S"),
                              {{1, {shared(QStringLiteral("姓名")), shared(QStringLiteral("手机"))}},
                               {2, {shared(QStringLiteral("张三")), num(13800138000.0)}},
                               {5, {at(1, num(13900139000.0))}},
                               {6, {shared(QStringLiteral("王五"))}},
                               {7, {}}}}}));
    XlsxWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("S$"));
    // Rows 2 to 7 make six records: 3 and 4 are absent from the file, and 7 is there without
    // cells. Leaving such rows out would shift later values against their row numbers.
    QCOMPARE(book.recordCount(), 6);
    QCOMPARE(column(book, 1), (QStringList{"13800138000", "", "", "13900139000", "", ""}));

    // A sheet whose first row is empty: its fields have no names, and its
    // first rows are records.
    QVERIFY(writeXlsx(path, {{QStringLiteral("S"), {{3, {num(1), num(2)}}, {4, {num(3)}}}}}));
    // The same object is opened again without close, so nothing of the first workbook may remain
    // in its fields or records.
    book.open(path);
    book.openTable(QStringLiteral("S$"));
    QCOMPARE(book.fieldNames(), (QStringList{"F1", "F2"}));
    // Row 1 still counts as the header although it is absent, so rows 2, 3 and 4 are the records.
    // Only row 3 has a value in column B.
    QCOMPARE(book.recordCount(), 3);
    QCOMPARE(column(book, 1), (QStringList{"", "2", ""}));
}

// Without <dimension> the reader counts the rows and columns first.
void TestXlsxReader::sheetWithoutExtent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bare.xlsx"));
    // The fourth column appears only in the last row, which is row 4. The reader cannot know that
    // F2 to F4 exist until it has gone through the whole sheet.
    XlsxSheet sheet{QStringLiteral("S"), {{0, {shared(QStringLiteral("m"))}}, {0, {num(1)}}, {4, {num(3), at(3, num(9))}}}};
    sheet.dimension = false;
    for (const auto &[form, options] : kForms) {
        QVERIFY(writeXlsx(path, {sheet}, options));
        XlsxWorkbook book;
        book.open(path);
        book.openTable(QStringLiteral("S$"));
        QCOMPARE(book.fieldNames(), (QStringList{"m", "F2", "F3", "F4"}));
        QCOMPARE(book.recordCount(), 3);
        QCOMPARE(column(book, 3), (QStringList{"", "", "9"}));
    }
}

void TestXlsxReader::largeSheet()
{
    // 200,000 rows of numbers, shared texts and inline texts.
    constexpr qint64 kRows = 200000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.xlsx"));
    XlsxSheet sheet{QStringLiteral("S"), {{0, {shared(QStringLiteral("a")), shared(QStringLiteral("b")), shared(QStringLiteral("c"))}}}};
    sheet.generated = kRows;
    // All three columns of row i hold 13000000000 + i, with i counted from 0, so the expected
    // value follows from the count alone. The second column also makes 200,000 different shared
    // texts.
    sheet.generate = [](qint64 i, XlsxRow &row) {
        const QString n = QString::number(13000000000LL + i);
        row.cells = {num(double(13000000000LL + i)), shared(n), inl(n)};
    };
    QVERIFY(writeXlsx(path, {sheet}));
    XlsxWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("S$"));
    QCOMPARE(book.recordCount(), kRows);
    // The table is opened again for each field, because the pass before has read it to the end.
    for (int field : {0, 1, 2}) {
        book.openTable(QStringLiteral("S$"));
        qint64 count = 0;
        QString value;
        while (book.nextValue(field, &value)) {
            // Compared before the count goes up, so the message names the record counted from 0.
            // Losing, doubling or swapping a single row shows at the first value that differs.
            if (value != QString::number(13000000000LL + count))
                QFAIL(qPrintable(QStringLiteral("record %1 of field %2 is %3").arg(count).arg(field).arg(value)));
            ++count;
        }
        QCOMPARE(count, kRows);
    }
}

void TestXlsxReader::damagedWorkbooks_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file; "cut": a good workbook cut short
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing file") << QByteArray() << "文件不存在或无法读取";
    QTest::newRow("text file") << QByteArray("mobile\r\n13800138000\r\n") << kDamaged;
    // These four bytes begin a ZIP member, so a check of the first bytes alone would let this file
    // through; the damage is found further in.
    QTest::newRow("ZIP signature only") << QByteArray("PK\x03\x04").append(2000, 'x') << kDamaged;
    // The signature of the compound file format, which holds password-protected workbooks and also
    // the old .xls files. The message therefore names both possibilities.
    QTest::newRow("encrypted workbook") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1").append(600, '\0')
                                        << "工作簿设有密码保护，或不是.xlsx工作簿，无法读取";
    // This and the next two contents are not file bytes but code words that damagedWorkbooks acts
    // on: it writes a good workbook and then spoils it.
    QTest::newRow("cut short") << QByteArray("cut") << kDamaged;
    QTest::newRow("bytes changed inside") << QByteArray("flipped") << kDamaged;
    QTest::newRow("ZIP without a workbook") << QByteArray("other zip") << kDamaged + QStringLiteral("（缺少xl/workbook.xml）");
}

void TestXlsxReader::damagedWorkbooks()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xlsx"));
    if (content == "cut" || content == "flipped") {
        // Twenty thousand different shared texts make the file large enough for the cut and the
        // changed bytes to fall inside its data.
        XlsxSheet sheet{QStringLiteral("S"), {{0, {shared(QStringLiteral("m"))}}}, 20000,
                        [](qint64 i, XlsxRow &row) { row.cells = {shared(QString::number(i * 7919))}; }};
        QVERIFY(writeXlsx(path, {sheet}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (content == "cut") {
            // A ZIP archive keeps its directory at the end, so half a file has members but no list
            // of them.
            bytes.truncate(bytes.size() / 2);
        } else {
            // Changes every 97th byte from 200 up to the middle. XOR with 0x5A never leaves a byte
            // as it was, and the directory at the end of the file stays untouched, so the damage
            // sits in the members' data.
            for (qsizetype i = 200; i < bytes.size() / 2; i += 97)
                bytes[i] = char(bytes[i] ^ 0x5A);
        }
        // Emptied first, since a shorter content written over the old one would leave the old tail
        // in place.
        f.resize(0);
        f.seek(0);
        f.write(bytes);
    } else if (content == "other zip") {
        QVERIFY(writeXlsx(path, {}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The new name used below has the same length as the old, so the offsets and sizes
        // recorded in the archive still hold and the missing member is all that is wrong.
        QByteArray bytes = f.readAll();
        // Renames the workbook member in both directories of the archive.
        bytes.replace("xl/workbook.xml", "xl/workbook.xmm");
        f.resize(0);
        f.seek(0);
        f.write(bytes);
    } else if (!content.isEmpty()) {
        // Empty content reaches none of the branches, so no file exists at the path; that is the
        // "missing file" row.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The damage shows on opening, on choosing the table, or while reading:
    // always as XlsxError with the reason.
    XlsxWorkbook book;
    try {
        book.open(path);
        // Goes through all the tables because the damage may lie in a part that opening the
        // workbook does not read.
        for (const QString &table : book.tableNames()) {
            book.openTable(table);
            column(book, 0);
        }
        QFAIL("read to the end");
    } catch (const XlsxError &e) {
        // Only the beginning is compared: where the reader first meets the damage, and so the
        // detail after the reason, may differ.
        QVERIFY2(e.message().startsWith(reason), qPrintable(e.message()));
    }
}

void TestXlsxReader::importsAColumn()
{
    ImportEnv env;
    ScriptedSeam seam;
    Host host;
    const QString path = env.home.file(QStringLiteral("numbers.xlsx"));
    QVERIFY(writeXlsx(path, {{QStringLiteral("Sheet1"),
                              {{0, {shared(QStringLiteral("姓名")), shared(QStringLiteral("手机"))}},
                               {0, {shared(QStringLiteral("张三")), num(13800138000.0)}},
                               {0, {shared(QStringLiteral("李四")), shared(QStringLiteral(" 13900139000 "))}},
                               {0, {shared(QStringLiteral("王五"))}},
                               {0, {shared(QStringLiteral("x")), inl(QStringLiteral("\t135\n"))}},
                               {0, {shared(QStringLiteral("y")), shared(QStringLiteral("abc"))}}}}}));
    XlsxWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("Sheet1$"));
    // Column 1 is the second, counted from 0. The import expects the workbook opened and the table
    // chosen, reads it to the end and closes it.
    const ImportResult r = importExcelTable({env.ws, seam, host}, book, 1);

    // Surrounding blanks, tabs and line ends are gone. The row without a mobile number is stored
    // as an empty value, and "abc" is stored although it counts as invalid.
    const QStringList expected{"13800138000", "13900139000", "", "135", "abc"};
    QCOMPARE(r.status, ImportResult::Done);
    QCOMPARE(env.committed(), expected);
    QCOMPARE(r.imported, expected.size());
    // The progress maximum is the number of records, without the header row.
    QCOMPARE(host.maximum, expected.size());
    QCOMPARE(host.closed, 1);
    QVERIFY(!book.isOpen());
    QCOMPARE(r.invalid, 2); // the empty cell and "abc", warned of
    QCOMPARE(seam.texts(), QStringList{QStringLiteral("导入完成，共导入5个号码") + invalidValuesNote(r).zh()});
    QCOMPARE(env.list.rowCount(), expected.size());
}

void TestXlsxReader::importCancelAndFailure()
{
    // Row 3, counted from 0, holds "bad". The cancelled import must stop before it, and the
    // refused import must stop at it.
    XlsxSheet sheet{QStringLiteral("S"), {{0, {shared(QStringLiteral("m"))}}}, 6,
                    [](qint64 i, XlsxRow &row) { row.cells = {i == 3 ? shared(QStringLiteral("bad")) : num(double(13800000000LL + i))}; }};
    {
        // A cancel keeps the rows before it.
        ImportEnv env;
        ScriptedSeam seam;
        Host host;
        const QString path = env.home.file(QStringLiteral("a.xlsx"));
        QVERIFY(writeXlsx(path, {sheet}));
        // The condition looks at the rows already stored, so the import has to ask between rows.
        // Were it to ask only after a larger group, more than two rows would be kept.
        host.cancelWhen = [&env] { return env.rows() >= 2; };
        XlsxWorkbook book;
        book.open(path);
        book.openTable(QStringLiteral("S$"));
        const ImportResult r = importExcelTable({env.ws, seam, host}, book, 0);
        QCOMPARE(r.status, ImportResult::Interrupted);
        QCOMPARE(env.committed(), (QStringList{"13800000000", "13800000001"}));
        // After a cancel the ordinary closing message is used, with the number of rows really
        // kept.
        QCOMPARE(seam.texts(), QStringList{QStringLiteral("导入完成，共导入2个号码")});
    }
    {
        // A refused row ends the import; the rows before it stay.
        ImportEnv env;
        ScriptedSeam seam;
        Host host;
        // Makes the store refuse the value "bad", with an error whose text "refused" appears in
        // the message below.
        env.refuse(QStringLiteral("bad"), QStringLiteral("ABORT"));
        const QString path = env.home.file(QStringLiteral("b.xlsx"));
        QVERIFY(writeXlsx(path, {sheet}));
        XlsxWorkbook book;
        book.open(path);
        book.openTable(QStringLiteral("S$"));
        const ImportResult r = importExcelTable({env.ws, seam, host}, book, 0);
        QCOMPARE(r.status, ImportResult::Failed);
        // Rows 0 to 2 were good and stay stored; the rows after the refused one are not tried.
        QCOMPARE(env.committed(), (QStringList{"13800000000", "13800000001", "13800000002"}));
        QCOMPARE(seam.messages.size(), size_t(1));
        QCOMPARE(seam.last(), QStringLiteral("导入失败：refused\r\n共导入3个号码"));
        // The failure must clean up like a finished import: the window closed exactly once and the
        // workbook released.
        QCOMPARE(host.closed, 1);
        QVERIFY(!book.isOpen());
    }
}

void TestXlsxReader::hostileCells_data()
{
    QTest::addColumn<XlsxCell>("cell");
    QTest::addColumn<QString>("reason");
    // 100,000 levels with a single x in the middle. The reader gives up at its limit of 256, long
    // before it reaches the text.
    const QString deep = QStringLiteral("<a>").repeated(100000) + u'x' + QStringLiteral("</a>").repeated(100000);
    // Row 5 because hostileCells puts the header in row 1 and three good rows in 2 to 4. The limit
    // is 1 << 20 = 1048576 characters.
    const QString tooLong = QStringLiteral("第5行的单元格文字太长（最多1048576个字符），无法读取");
    // Read whole, these took the reader's stack (a crash) or all memory.
    QTest::newRow("text nested 100000 deep")
        << raw(QStringLiteral("inlineStr"), QStringLiteral("<is><t>") + deep + QStringLiteral("</t></is>"))
        << kDamaged + QStringLiteral("（元素嵌套超过256层）");
    QTest::newRow("run nested 100000 deep")
        << raw(QStringLiteral("inlineStr"), QStringLiteral("<is><r><t>a</t></r><r><t>") + deep + QStringLiteral("</t></r></is>"))
        << kDamaged + QStringLiteral("（元素嵌套超过256层）");
    QTest::newRow("element inside a value") << raw(QString(), QStringLiteral("<v><a>1</a></v>"))
                                            << kDamaged + QStringLiteral("（值中不应有元素）");
    QTest::newRow("text one past the cell limit") << inl(QString((1 << 20) + 1, u'x')) << tooLong;
    // Each run is below the limit by itself: 524288 and 524289 characters make 1048577 together,
    // one too many. The length has to be counted across the runs of a cell.
    QTest::newRow("text in runs past the cell limit") << inl(QString(1 << 19, u'x') + u'|' + QString((1 << 19) + 1, u'y'))
                                                      << tooLong;
    // Longer than the reader is let to hold as one piece of XML.
    QTest::newRow("text of 9 MB") << inl(QString(9 << 20, u'x')) << tooLong;
}

// Three good rows, the hostile cell, one more good row: the three come
// out, then the reason; nothing after it.
void TestXlsxReader::hostileCells()
{
    QFETCH(XlsxCell, cell);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.xlsx"));
    QVERIFY(writeXlsx(path, {{QStringLiteral("S"),
                              {{0, {shared(QStringLiteral("m"))}},
                               {0, {num(13800000000.0)}},
                               {0, {inl(QStringLiteral("13800000001"))}},
                               {0, {shared(QStringLiteral("13800000002"))}},
                               {0, {cell}},
                               {0, {num(13800000003.0)}}}}}));
    XlsxWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("S$"));
    // Declared outside the try block so that the values read before the exception can still be
    // compared after it.
    QStringList got;
    try {
        QString value;
        while (book.nextValue(0, &value))
            got << value;
        QFAIL("read to the end");
    } catch (const XlsxError &e) {
        QCOMPARE(e.message(), reason);
    }
    QCOMPARE(got, (QStringList{"13800000000", "13800000001", "13800000002"}));

    // In the table of shared texts the same cell stops the workbook before any row.
    if (cell.kind == XlsxCell::Inline) {
        // Only the cells made with inl carry a plain text that can be written as a shared one; the
        // raw cells are skipped. The message names no row, since a shared text belongs to none in
        // particular. The workbook itself opens, and choosing the table is what fails.
        const QString sharedPath = dir.filePath(QStringLiteral("s.xlsx"));
        QVERIFY(writeXlsx(sharedPath, {{QStringLiteral("S"), {{0, {shared(QStringLiteral("m"))}}, {0, {shared(cell.text)}}}}}));
        XlsxWorkbook sharedBook;
        sharedBook.open(sharedPath);
        try {
            sharedBook.openTable(QStringLiteral("S$"));
            QFAIL("opened");
        } catch (const XlsxError &e) {
            QCOMPARE(e.message(), QStringLiteral("工作簿中有一段文字太长（一个单元格最多1048576个字符），无法读取"));
        }
    }
}

// The rows are read ahead in batches: damage in the middle of one keeps
// every row before it, as many as the message says.
void TestXlsxReader::damageAfterManyRowsKeepsEveryRowBefore()
{
    ImportEnv env;
    ScriptedSeam seam;
    Host host;
    const QString path = env.home.file(QStringLiteral("d.xlsx"));
    constexpr int kGood = 5000;
    // Row 5000, counted from 0, points to shared text 999999, while the workbook's one shared text
    // is the header. One good row follows it and must not be stored.
    QVERIFY(writeXlsx(path, {{QStringLiteral("S"), {{0, {shared(QStringLiteral("m"))}}}, kGood + 2, [](qint64 i, XlsxRow &row) {
                                  row.cells = {i == kGood ? raw(QStringLiteral("s"), QStringLiteral("<v>999999</v>"))
                                                          : num(double(13800000000LL + i))};
                              }}}));
    XlsxWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("S$"));
    const ImportResult r = importExcelTable({env.ws, seam, host}, book, 0);
    QCOMPARE(r.status, ImportResult::Failed);
    // The number reported, the number of rows stored and the number in the message must agree,
    // though the reader had already fetched rows beyond those handed out.
    QCOMPARE(r.imported, kGood);
    const QStringList stored = env.committed();
    QCOMPARE(stored.size(), kGood);
    QCOMPARE(stored.first(), QStringLiteral("13800000000"));
    // 13800000000 + 4999, the row just before the damaged one; first, last and size together show
    // that no row is missing at either end.
    QCOMPARE(stored.last(), QString::number(13800000000LL + kGood - 1));
    QCOMPARE(seam.texts(), QStringList{QStringLiteral("导入失败：") + kDamaged
                                       + QStringLiteral("（共享文字999999不存在）\r\n共导入5000个号码")});
}

// What XML allows and writers use, read from the bytes as written.
void TestXlsxReader::xmlAsWritten_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QStringList>("values"); // of column A after the header

    // XML turns CR LF and a lone CR into LF, so the three line ends come out alike.
    QTest::newRow("line ends") << sheetXml(inlineRow("a\r\nb\rc\nd")) << QStringList{"a\nb\nc\nd"};
    // A carriage return written as &#13; is exempt from that and stays. The last reference lies
    // above U+FFFF and takes two QChars in the result.
    QTest::newRow("references") << sheetXml(inlineRow("&lt;&#x4E2D;&#25991;&amp;&quot;&apos;&gt;&#13;&#x1F600;"))
                                << QStringList{QStringLiteral("<中文&\"'>\r\U0001F600")};
    // One number in three pieces: 138, then 00138 from the CDATA section, then 000. The comment
    // and the instruction add nothing.
    QTest::newRow("comments, instructions and CDATA inside a value")
        << sheetXml("<row r=\"2\"><c r=\"A2\"><v>138<!-- x --><?pi x?><![CDATA[00138]]>000</v></c></row>")
        << QStringList{"13800138000"};
    QTest::newRow("markup in CDATA") << sheetXml(inlineRow("<![CDATA[<t>&amp;]]>")) << QStringList{"<t>&amp;"};
    QTest::newRow("single quotes and spaces in tags")
        << sheetXml("<row r = '2' ><c\tr='A2'\nt = \"inlineStr\" ><is ><t\r\n>x</t ></is></c ></row>")
        << QStringList{"x"};
    // Three ways of having no content, a cell without a value, an empty text and an empty number,
    // each give one empty value and not a missing record.
    QTest::newRow("empty elements and empty texts")
        << sheetXml("<row r=\"2\"><c r=\"A2\"/></row><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t/></is></c></row>"
                    "<row r=\"4\"><c r=\"A4\"><v></v></c></row>")
        << QStringList{"", "", ""};
    // U+FEFF is a byte order mark only at the very start of the file; inside a text it is a
    // character like others and must be kept.
    QTest::newRow("text beginning with U+FEFF") << sheetXml(inlineRow("\xEF\xBB\xBFx")) << QStringList{QChar(0xFEFF) + QStringLiteral("x")};
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + sheetXml(inlineRow("中文")) << QStringList{"中文"};
    const QString utf16Text = QString::fromUtf8(sheetXml(inlineRow("中文"), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
    // The mark FF FE announces little-endian, the order in which utf16() yields its units on a
    // little-endian machine. The size is doubled because it counts units of two bytes.
    QTest::newRow("UTF-16 with byte order mark")
        << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2)
        << QStringList{"中文"};
    QTest::newRow("declared GB18030")
        << sheetXml(inlineRow("\xD6\xD0\xCE\xC4"), "<?xml version=\"1.0\" encoding=\"GB18030\"?>") << QStringList{"中文"};
    // Larger than one read of the member, so it arrives in pieces.
    const QString longText(1 << 20, QChar(0x4E2D));
    // Exactly 1048576 characters, the most a cell may hold, at three bytes each in UTF-8. The
    // limit thus counts characters and not bytes; one character more is refused in
    // hostileCells_data.
    QTest::newRow("text of the longest length, 3 MB") << sheetXml(inlineRow(longText.toUtf8())) << QStringList{longText};
    // The attribute x is unknown to the reader and must be passed over, however long, without
    // losing the cell behind it.
    QTest::newRow("tag of 1 MB") << sheetXml("<row r=\"2\" x=\"" + QByteArray(1 << 20, 'y') + "\"><c r=\"A2\"><v>7</v></c></row>")
                                 << QStringList{"7"};
}

void TestXlsxReader::xmlAsWritten()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QStringList, values);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xlsx"));
    XlsxSheet s{QStringLiteral("S"), {}};
    // Takes the place of the worksheet the writer would make, so the rows of the sheet stay empty
    // here.
    s.xml = sheet;
    QVERIFY(writeXlsx(path, {s}));
    XlsxWorkbook book;
    book.open(path);
    book.openTable(QStringLiteral("S$"));
    QCOMPARE(book.fieldNames(), QStringList{"h"});
    QCOMPARE(column(book, 0), values);
}

void TestXlsxReader::malformedXml_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QByteArray>("sharedStrings"); // empty: the writer's own
    QTest::addColumn<QString>("reason");
    const QString sheetReason = kDamaged + QStringLiteral("（xl/worksheets/sheet1.xml不是正确的XML）");
    const QString stringsReason = kDamaged + QStringLiteral("（xl/sharedStrings.xml不是正确的XML）");
    // Wraps one cell in row 2 for cases where the fault is in the tags; faults inside a text use
    // inlineRow instead.
    const auto row = [](const QByteArray &cellXml) { return sheetXml("<row r=\"2\">" + cellXml + "</row>"); };

    QTest::newRow("end tag of another element") << row("<c r=\"A2\"><v>1</c></v>") << QByteArray() << sheetReason;
    QTest::newRow("unknown entity") << sheetXml(inlineRow("&nbsp;")) << QByteArray() << sheetReason;
    // U+0000 is no XML character, not even when written as a reference.
    QTest::newRow("reference to no character") << sheetXml(inlineRow("&#0;")) << QByteArray() << sheetReason;
    QTest::newRow("bare ampersand") << sheetXml(inlineRow("a & b")) << QByteArray() << sheetReason;
    // The entity is declared properly, and the file is refused all the same: entities from a
    // document type are not expanded.
    QTest::newRow("document type with an entity")
        << sheetXml(inlineRow("&x;"), "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY x \"13800138000\">]>")
        << QByteArray() << sheetReason;
    QTest::newRow("byte that is no UTF-8") << sheetXml(inlineRow("a\xFF")) << QByteArray() << sheetReason;
    QTest::newRow("control character") << sheetXml(inlineRow("a\x01")) << QByteArray() << sheetReason;
    QTest::newRow("undeclared prefix") << row("<x:c r=\"A2\"><x:v>1</x:v></x:c>") << QByteArray() << sheetReason;
    QTest::newRow("attribute twice") << row("<c r=\"A2\" r=\"A2\"><v>1</v></c>") << QByteArray() << sheetReason;
    QTest::newRow("unquoted attribute") << row("<c r=A2><v>1</v></c>") << QByteArray() << sheetReason;
    QTest::newRow("'<' in an attribute") << row("<c r=\"A<2\"><v>1</v></c>") << QByteArray() << sheetReason;
    // The declaration, the root tag, sheetData and the first row tag take 137 bytes, so 140 ends
    // just after "<c " of the header cell.
    QTest::newRow("cut inside a tag") << sheetXml(row("")).left(140) << QByteArray() << sheetReason;
    QTest::newRow("declaration not at the start") << " " + sheetXml(inlineRow("x")) << QByteArray() << sheetReason;
    QTest::newRow("XML 2.0") << sheetXml(inlineRow("x"), "<?xml version=\"2.0\"?>") << QByteArray() << sheetReason;
    QTest::newRow("unknown encoding") << sheetXml(inlineRow("x"), "<?xml version=\"1.0\" encoding=\"no-such\"?>")
                                      << QByteArray() << sheetReason;
    // The sheet is sound and its cell asks for text 0; the fault is in the shared texts, and the
    // reason has to name that part and not the sheet.
    QTest::newRow("shared texts: end tag of another element")
        << sheetXml(row("<c r=\"A2\" t=\"s\"><v>0</v></c>")) << QByteArray("<sst><si><t>a</si></t></sst>") << stringsReason;
    QTest::newRow("shared texts: text after the root")
        << sheetXml(row("<c r=\"A2\" t=\"s\"><v>0</v></c>")) << QByteArray("<sst><si><t>a</t></si></sst>x") << stringsReason;
}

// Refused with the part named, wherever the damage shows: on choosing the
// table or while reading its rows.
void TestXlsxReader::malformedXml()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QByteArray, sharedStrings);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xlsx"));
    XlsxSheet s{QStringLiteral("S"), {}};
    s.xml = sheet;
    QVERIFY(writeXlsx(path, {s}, {.sharedStringsXml = sharedStrings}));
    XlsxWorkbook book;
    // Outside the try block: opening must succeed, as the parts spoiled here are not read until a
    // table is chosen.
    book.open(path);
    try {
        book.openTable(QStringLiteral("S$"));
        column(book, 0);
        QFAIL("read to the end");
    } catch (const XlsxError &e) {
        // The whole message is compared, so a fault reported under the wrong part fails the test.
        QCOMPARE(e.message(), reason);
    }
}

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "test_xlsx_reader.moc"
