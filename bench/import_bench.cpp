// Importing a large CSV file and a large workbook against a raw baseline: the
// same values inserted through one prepared statement in one transaction.
#include "bench.h"

#include "csv_reader.h"
#include "import_runner.h"
#include "testkit.h"
#include "text_codec.h"
#include "xls_reader.h"
#include "xlsx_reader.h"

// The workbook writers live with the tests; the bench builds them in as well.
#include "../tests/sources_import/xls_writer.cpp"
#include "../tests/sources_import/xlsx_writer.cpp"

#include <QCoreApplication>
#include <QFile>
#include <malloc.h>

using namespace qunfa;

namespace {

// Reports like the progress window does: the run pumps the event loop.
class PumpingHost : public ImportProgressHost, public ProgressSink {
public:
    ProgressSink &open(const QString &, const QString &) override
    {
        QCoreApplication::processEvents();
        return *this;
    }
    void close() override {}
    void setMaximum(qint64) override {}
    void setPosition(qint64) override {}
    void setText(const QString &) override {}
    void pump() override { QCoreApplication::processEvents(); }
    bool cancelled() const override { return false; }
};

struct Queue {
    Queue() : conn(home.paths().database(), home.password()), list(conn), command(conn)
    {
        conn.open();
        list.open();
    }
    test::TempHome home;
    Connection conn;
    ListQuery list;
    Command command;
    Workspace ws{home.paths(), conn, list, command};
};

double baseline(const QStringList &values)
{
    Queue q;
    return bench::timeIt([&] {
        q.conn.begin();
        Statement s = q.conn.prepare(QStringLiteral("INSERT INTO SendQueue (Mobile) VALUES (?)"));
        for (const QString &v : values) {
            s.bind(1, v).run();
            s.reset();
        }
        q.conn.commit();
    });
}

// Measures from here on, without what the set-up freed.
void freshPeak()
{
    malloc_trim(0);
    bench::resetPeak();
}

QString mobile(qint64 i)
{
    return QString::number(13000000000LL + i * 7919 % 1000000000LL);
}

} // namespace

QUNFA_BENCH("import_csv_1m")
{
    constexpr int kRows = 1000000;
    QStringList values;
    values.reserve(kRows);
    const QString path = bench::scratchDir() + QStringLiteral("/big.csv");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(toGb18030(QStringLiteral("序号,手机,姓名\r\n")));
        for (int i = 0; i < kRows; ++i) {
            values << mobile(i);
            f.write(toGb18030(QStringLiteral("%1,%2,用户%3\r\n").arg(i).arg(values.back()).arg(i % 1000)));
        }
    }
    const double base = baseline(values);
    values = QStringList();

    freshPeak();
    Queue q;
    test::ScriptedSeam seam;
    PumpingHost host;
    qint64 imported = 0;
    // What the wizard does from leaving its first page to the final message.
    const double seconds = bench::timeIt([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QString csv = decodeCsvBytes(f.readAll());
        QString header;
        firstCsvLine(csv, &header);
        const int n = int(splitCommaText(header).size());
        imported = ImportCsvFile({q.ws, seam, host}, csv, n, 1).imported;
    });
    bench::report({QStringLiteral("import_csv_1m"), imported, seconds, base, bench::peakMb(),
                   QStringLiteral("rows_per_s=%1 list_rows=%2").arg(qint64(imported / seconds)).arg(q.list.rowCount())});
}

QUNFA_BENCH("import_xls_60k")
{
    constexpr int kRows = 60000;
    QStringList values;
    test::XlsSheet sheet{QStringLiteral("Sheet1"), {{QStringLiteral("序号"), QStringLiteral("手机"), QStringLiteral("姓名")}}};
    for (int i = 0; i < kRows; ++i) {
        values << mobile(i);
        sheet.rows.push_back({i, mobile(i).toDouble(), QStringLiteral("用户%1").arg(i)});
    }
    const QString path = bench::scratchDir() + QStringLiteral("/big.xls");
    test::writeXls(path, {sheet});
    sheet.rows = {};
    // A short run: the best of three of each, every one on a fresh queue.
    double base = 1e9;
    for (int i = 0; i < 3; ++i)
        base = std::min(base, baseline(values));
    values = QStringList();

    freshPeak();
    qint64 imported = 0;
    double seconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        Queue q;
        test::ScriptedSeam seam;
        PumpingHost host;
        seconds = std::min(seconds, bench::timeIt([&] {
            XlsWorkbook book;
            book.open(path);
            book.openTable(book.tableNames().value(0));
            imported = importExcelTable({q.ws, seam, host}, book, 1).imported;
        }));
    }
    bench::report({QStringLiteral("import_xls_60k"), imported, seconds, base, bench::peakMb(),
                   QStringLiteral("rows_per_s=%1 file_mb=%2")
                       .arg(qint64(imported / seconds))
                       .arg(QFile(path).size() / 1048576.0, 0, 'f', 1)});
}

namespace {

// Resident memory now, in MB.
double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

struct Measured {
    double seconds = 0;
    double peakGrowthMb = 0; // peak resident memory of the run above what was resident before it
    qint64 rows = 0;
};

// Runs fn and measures its time and how far it raised the resident memory.
template <class Fn>
Measured measure(Fn fn)
{
    malloc_trim(0);
    const double before = rssMb();
    bench::resetPeak();
    Measured m;
    m.seconds = bench::timeIt([&] { m.rows = fn(); });
    m.peakGrowthMb = bench::peakMb() - before;
    return m;
}

// The baseline with the values made as it goes, so that it holds no list.
Measured generatedBaseline(qint64 rows)
{
    Queue q;
    return measure([&] {
        q.conn.begin();
        Statement s = q.conn.prepare(QStringLiteral("INSERT INTO SendQueue (Mobile) VALUES (?)"));
        for (qint64 i = 0; i < rows; ++i) {
            s.bind(1, mobile(i)).run();
            s.reset();
        }
        q.conn.commit();
        return rows;
    });
}

// What the wizard does from leaving its first page to the final message.
Measured importXlsx(const QString &path)
{
    Queue q;
    test::ScriptedSeam seam;
    PumpingHost host;
    return measure([&] {
        XlsxWorkbook book;
        book.open(path);
        book.openTable(book.tableNames().value(0));
        return importExcelTable({q.ws, seam, host}, book, 1).imported;
    });
}

// The reader alone: its memory without the database's page cache.
Measured readXlsx(const QString &path)
{
    return measure([&] {
        XlsxWorkbook book;
        book.open(path);
        book.openTable(book.tableNames().value(0));
        qint64 rows = 0;
        QString value;
        while (book.nextValue(1, &value))
            ++rows;
        return rows;
    });
}

// A sheet like an operator's: sequence number, mobile number, name.
QString writeXlsxSheet(const QString &name, qint64 rows, bool mobilesAsText)
{
    test::XlsxSheet sheet{QStringLiteral("Sheet1"),
                          {{0, {test::shared(QStringLiteral("序号")), test::shared(QStringLiteral("手机")),
                                test::shared(QStringLiteral("姓名"))}}}};
    sheet.generated = rows;
    sheet.generate = [mobilesAsText](qint64 i, test::XlsxRow &row) {
        row.cells = {test::num(double(i)), mobilesAsText ? test::shared(mobile(i)) : test::num(mobile(i).toDouble()),
                     test::shared(QStringLiteral("用户%1").arg(i % 1000))};
    };
    const QString path = bench::scratchDir() + u'/' + name;
    test::writeXlsx(path, {sheet});
    return path;
}

// 1,000,000 rows against the raw insert, run in turn three times each (the
// better of each). Memory: the import's and the raw insert's growth (both
// fill the database's page cache), and the reader's alone at 100,000 and at
// 1,000,000 rows: the sheet is read as a stream, so only the shared texts
// grow with the rows.
void xlsxCase(const QString &name, bool mobilesAsText)
{
    const QString small = writeXlsxSheet(name + QStringLiteral("_100k.xlsx"), 100000, mobilesAsText);
    const Measured smallRead = readXlsx(small);
    QFile::remove(small);

    constexpr qint64 kRows = 1000000;
    const QString path = writeXlsxSheet(name + QStringLiteral(".xlsx"), kRows, mobilesAsText);
    Measured base{1e9}, run{1e9};
    for (int i = 0; i < 3; ++i) {
        const Measured b = generatedBaseline(kRows);
        const Measured r = importXlsx(path);
        base = {std::min(base.seconds, b.seconds), std::max(base.peakGrowthMb, b.peakGrowthMb), b.rows};
        run = {std::min(run.seconds, r.seconds), std::max(run.peakGrowthMb, r.peakGrowthMb), r.rows};
    }
    const Measured read = readXlsx(path);
    bench::report({name, run.rows, run.seconds, base.seconds, run.peakGrowthMb,
                   QStringLiteral("rows_per_s=%1 file_mb=%2 baseline_peak_mb=%3 read_s=%4 read_peak_mb=%5 "
                                  "read_peak_mb_100k=%6")
                       .arg(qint64(run.rows / run.seconds))
                       .arg(QFile(path).size() / 1048576.0, 0, 'f', 1)
                       .arg(base.peakGrowthMb, 0, 'f', 1)
                       .arg(read.seconds, 0, 'f', 3)
                       .arg(read.peakGrowthMb, 0, 'f', 1)
                       .arg(smallRead.peakGrowthMb, 0, 'f', 1)});
    QFile::remove(path);
}

} // namespace

// Mobile numbers stored as numbers.
QUNFA_BENCH("import_xlsx_1m")
{
    xlsxCase(QStringLiteral("import_xlsx_1m"), false);
}

// Mobile numbers stored as texts, as Excel does for a text column: every one
// is in the shared string table.
QUNFA_BENCH("import_xlsx_1m_shared")
{
    xlsxCase(QStringLiteral("import_xlsx_1m_shared"), true);
}
