// Importing a large CSV file and large workbooks against raw baselines: the
// same file read and its values inserted straight through the C libraries.
#include "bench.h"
#include "raw/raw_csv.h"

#include "sources/csv_reader.h"
#include "sources/import_runner.h"
#include "raw_sqlcipher.h"
#include "storage/schema.h"
#include "testkit.h"
#include "core/text_codec.h"
#include "sources/xls_reader.h"
#include "sources/xlsx_reader.h"

// The workbook writers live with the tests; the bench builds them in as well.
#include "../tests/sources_import/xls_writer.cpp"
#include "../tests/sources_import/xlsx_writer.cpp"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <freexl.h>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>

using namespace qunfa;
using bench::median;

namespace {

// Reports like the progress window does: the run pumps the event loop.
class PumpingHost : public ProgressHost, public ProgressSink {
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

// Measures from here on, without what the set-up freed.
void freshPeak()
{
    malloc_trim(0);
    bench::resetPeak();
}

// Numbers that reach the index at random places, as real lists do: a
// multiplier prime to 10^9 spreads the rows over the whole range.
QString mobile(qint64 i)
{
    return QString::number(13000000000LL + i * 2654435761LL % 1000000000LL);
}

} // namespace

namespace {

struct CsvRun {
    double seconds = 1e9;
    double cpu = 1e9; // CPU seconds: the machine is shared, the wall clock is noisy
    double peakGrowthMb = 0; // peak resident memory above what was resident before
    qint64 rows = 0;
    void keepBest(const CsvRun &r)
    {
        if (r.seconds < seconds) {
            seconds = r.seconds;
            rows = r.rows;
        }
        cpu = std::min(cpu, r.cpu);
        peakGrowthMb = std::max(peakGrowthMb, r.peakGrowthMb);
    }
};

template <class Fn>
CsvRun csvMeasure(Fn fn)
{
    const bench::PeakGrowth growth;
    CsvRun r;
    const double cpu = bench::cpuSeconds();
    r.seconds = bench::timeIt([&] { r.rows = fn(); });
    r.cpu = bench::cpuSeconds() - cpu;
    r.peakGrowthMb = growth.mb();
    return r;
}

// An operator's list: sequence number, a random mobile number (numbers reach
// the index at random places, as real lists do), a name; GB18030, CR LF.
QString writeCsv(qint64 rows)
{
    const QString path = bench::scratchDir() + QStringLiteral("/list-%1.csv").arg(rows);
    static const char *const heads[] = {"134", "135", "136", "138", "139", "150", "151", "158",
                                         "130", "131", "132", "156", "186", "133", "153", "189"};
    QRandomGenerator rng{quint32(rows)};
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const QByteArray user = toGb18030(QStringLiteral("用户"));
    QByteArray out = toGb18030(QStringLiteral("序号,手机,姓名\r\n"));
    char digits[16];
    for (qint64 i = 0; i < rows; ++i) {
        out += QByteArray::number(i);
        out += ',';
        out += heads[rng.bounded(quint32(std::size(heads)))];
        std::snprintf(digits, sizeof digits, "%08u", rng.bounded(100000000u));
        out += digits;
        out += ',';
        out += user;
        out += QByteArray::number(i % 1000);
        out += "\r\n";
        if (out.size() > (1 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
    return path;
}

// The raw loop: the file read in large blocks, the second field of every line
// bound straight from the buffer, one prepared statement in one transaction.
// withIndex false drops the index on Mobile first and builds it again at the
// end, which wins once the index outgrows the cache.
qint64 rawCsvImport(sqlite3 *db, const QString &path, bool withIndex)
{
    if (!withIndex)
        bench::rawExec(db, "DROP INDEX sendqueue_mobile");
    bench::rawExec(db, "BEGIN");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO SendQueue (Mobile) VALUES (?)", -1, &st, nullptr);
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
    const qint64 rows = bench::rawInsertSecondFields(f, st);
    std::fclose(f);
    sqlite3_finalize(st);
    bench::rawExec(db, "COMMIT");
    if (!withIndex)
        bench::rawExec(db, "CREATE INDEX sendqueue_mobile ON sendqueue(Mobile)");
    return rows;
}

// A fresh keyed info.db as the program makes it (4 KiB pages).
QString freshInfoDb(const QString &name)
{
    const QString path = bench::scratchDir() + u'/' + name;
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    Connection c(path, test::kTestDbPassword);
    c.create();
    createSchema(c);
    return path;
}

// The import as the wizard and qunfa-cli run it: the file opened (encoding,
// count, header), then read a piece at a time into the queue. window: the
// list is re-read for the window at the end, as the main window shows it;
// otherwise it is counted, as qunfa-cli does.
CsvRun qunfaCsvImport(const QString &csv, bool window, const KeptColumns &keep = {})
{
    Queue q;
    q.list.close();
    q.list.setRowsWanted(window);
    q.list.open();
    test::ScriptedSeam seam;
    PumpingHost host;
    return csvMeasure([&] {
        CsvFile file;
        file.open(csv);
        QString header;
        file.headerLine(&header);
        const int n = int(splitCommaText(header).size());
        return ImportCsvFile({q.ws, seam, host}, file, n, 1, keep).imported;
    });
}

CsvRun rawCsvRun(const QString &csv, bool withIndex, qint64 cacheKib)
{
    const QString path = freshInfoDb(QStringLiteral("raw-import.db"));
    sqlite3 *db = bench::rawOpen(path, test::kTestDbPassword, cacheKib);
    const CsvRun r = csvMeasure([&] { return rawCsvImport(db, csv, withIndex); });
    bench::rawClose(db);
    return r;
}

double g_csv1m = 0; // qunfa-cli's route at 1,000,000 rows, for the growth
double g_csv1mCpu = 0;

// Rounds in turn: the raw loop with the index kept (cache for the whole
// file), the raw loop that rebuilds the index, qunfa as qunfa-cli runs it and
// as the window runs it. The baseline is the faster raw method.
void csvCase(qint64 rows)
{
    const QString csv = writeCsv(rows);
    // As much cache as the table and index take: the raw loop's best.
    const qint64 rawCacheKib = std::max<qint64>(32768, rows * 128 / 1024);
    CsvRun kept, rebuilt, cli, window;
    for (int round = 0; round < 3; ++round) {
        kept.keepBest(rawCsvRun(csv, true, rawCacheKib));
        rebuilt.keepBest(rawCsvRun(csv, false, rawCacheKib));
        cli.keepBest(qunfaCsvImport(csv, false));
        window.keepBest(qunfaCsvImport(csv, true));
    }
    const CsvRun &base = kept.seconds <= rebuilt.seconds ? kept : rebuilt;
    const QString name = QStringLiteral("import_csv_%1").arg(rows);
    const auto extra = [&](const CsvRun &r) {
        return QStringLiteral("cpu=%8 cpu_baseline=%9 cpu_ratio=%10 "
                              "baseline_peak_mb=%1 mem_ratio=%2 baseline_method=%3 raw_index_kept=%4 "
                              "raw_index_rebuilt=%5 rows_per_s=%6 file_mb=%7")
            .arg(base.peakGrowthMb, 0, 'f', 1)
            .arg(r.peakGrowthMb / base.peakGrowthMb, 0, 'f', 2)
            .arg(&base == &kept ? QStringLiteral("index_kept") : QStringLiteral("index_rebuilt"))
            .arg(kept.seconds, 0, 'f', 3)
            .arg(rebuilt.seconds, 0, 'f', 3)
            .arg(qint64(r.rows / r.seconds))
            .arg(QFile(csv).size() / 1048576.0, 0, 'f', 1)
            .arg(r.cpu, 0, 'f', 3)
            .arg(base.cpu, 0, 'f', 3)
            .arg(r.cpu / base.cpu, 0, 'f', 3);
    };
    QString growth;
    if (rows == 1000000) {
        g_csv1m = cli.seconds;
        g_csv1mCpu = cli.cpu;
    }
    else if (g_csv1m > 0)
        growth = QStringLiteral(" growth_from_1m=%1 cpu_growth_from_1m=%2")
                     .arg(cli.seconds / g_csv1m, 0, 'f', 3)
                     .arg(cli.cpu / g_csv1mCpu, 0, 'f', 3);
    bench::report({name, cli.rows, cli.seconds, base.seconds, cli.peakGrowthMb, extra(cli) + growth});
    bench::report({name + QStringLiteral("_window"), window.rows, window.seconds, base.seconds, window.peakGrowthMb,
                   extra(window)});
    QFile::remove(csv);
}

} // namespace

// 1,000,000 and 2,000,000 rows: the second costs at most 2.2 times the first.
QUNFA_BENCH("import_csv_1m")
{
    csvCase(1000000);
}

QUNFA_BENCH("import_csv_2m")
{
    csvCase(2000000);
}

namespace {

// The raw way for a workbook: FreeXL reads the sheet in this process and each
// cell of the column goes as text (a number as its digits) into one prepared
// statement, in one transaction.
double rawXlsImport(const QString &xls, unsigned short column)
{
    const QString dbPath = freshInfoDb(QStringLiteral("raw-xls.db"));
    sqlite3 *db = bench::rawOpen(dbPath, test::kTestDbPassword, 32768);
    const double seconds = bench::timeIt([&] {
        const void *book = nullptr;
        if (freexl_open(QFile::encodeName(xls).constData(), &book) != FREEXL_OK
            || freexl_select_active_worksheet(book, 0) != FREEXL_OK)
            std::abort();
        unsigned rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(book, &rows, &columns);
        bench::rawExec(db, "BEGIN");
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO SendQueue (Mobile) VALUES (?)", -1, &st, nullptr);
        char digits[64];
        for (unsigned row = 1; row < rows; ++row) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(book, row, column, &v) != FREEXL_OK)
                std::abort();
            const char *text = "";
            switch (v.type) {
            case FREEXL_CELL_INT:
                std::snprintf(digits, sizeof digits, "%d", v.value.int_value);
                text = digits;
                break;
            case FREEXL_CELL_DOUBLE:
                std::snprintf(digits, sizeof digits, "%.15g", v.value.double_value);
                text = digits;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                text = v.value.text_value;
                break;
            default:
                break;
            }
            sqlite3_bind_text(st, 1, text, -1, SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        bench::rawExec(db, "COMMIT");
        freexl_close(book);
    });
    bench::rawClose(db);
    return seconds;
}

} // namespace

// A sheet of 60,000 rows (Excel 97-2003 holds at most 65,536): the import as
// the wizard runs it, the workbook read by the reader process, against the
// raw way, in turn, best of three.
QUNFA_BENCH("import_xls_60k")
{
    constexpr int kRows = 60000;
    test::XlsSheet sheet{QStringLiteral("Sheet1"), {{QStringLiteral("序号"), QStringLiteral("手机"), QStringLiteral("姓名")}}};
    for (int i = 0; i < kRows; ++i)
        sheet.rows.push_back({i, mobile(i).toDouble(), QStringLiteral("用户%1").arg(i)});
    const QString path = bench::scratchDir() + QStringLiteral("/big.xls");
    test::writeXls(path, {sheet});
    sheet.rows = {};

    freshPeak();
    qint64 imported = 0;
    double seconds = 1e9;
    double base = 1e9;
    double growthMb = 0;
    for (int i = 0; i < 3; ++i) {
        base = std::min(base, rawXlsImport(path, 1));
        const bench::PeakGrowth growth;
        Queue q;
        test::ScriptedSeam seam;
        PumpingHost host;
        seconds = std::min(seconds, bench::timeIt([&] {
            XlsWorkbook book;
            book.open(path);
            book.openTable(book.tableNames().value(0));
            imported = importExcelTable({q.ws, seam, host}, book, 1).imported;
        }));
        growthMb = std::max(growthMb, growth.mb());
    }
    // peak_growth_mb: what the run adds in this process (the workbook itself
    // is held by the reader process, which hands over a column in pieces).
    bench::report({QStringLiteral("import_xls_60k"), imported, seconds, base, bench::peakMb(),
                   QStringLiteral("rows_per_s=%1 file_mb=%2 peak_growth_mb=%3")
                       .arg(qint64(imported / seconds))
                       .arg(QFile(path).size() / 1048576.0, 0, 'f', 1)
                       .arg(growthMb, 0, 'f', 1)});
}

namespace {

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
    const double before = bench::rssMb();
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
        qunfa::Transaction transaction(q.conn, qunfa::Transaction::Deferred);
        Statement s = q.conn.prepare(QStringLiteral("INSERT INTO SendQueue (Mobile) VALUES (?)"));
        for (qint64 i = 0; i < rows; ++i) {
            s.bind(1, mobile(i)).run();
            s.reset();
        }
        transaction.commit();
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

// The middle value (the mean of the two middle ones for an even count).
// 1,000,000 rows against the raw insert, in interleaved pairs (the raw
// insert, then the import), five of them: single runs swing by a third on a
// shared machine, so the figures are the medians, and ratio_median is the
// median of the pairs' own ratios. Memory: the import's and the raw
// insert's growth (both fill the database's page cache), and the reader's
// alone at 100,000 and at 1,000,000 rows: the sheet is read as a stream, so
// only the shared texts grow with the rows.
void xlsxCase(const QString &name, bool mobilesAsText)
{
    const QString small = writeXlsxSheet(name + QStringLiteral("_100k.xlsx"), 100000, mobilesAsText);
    const Measured smallRead = readXlsx(small);
    QFile::remove(small);

    constexpr qint64 kRows = 1000000;
    constexpr int kPairs = 5;
    const QString path = writeXlsxSheet(name + QStringLiteral(".xlsx"), kRows, mobilesAsText);
    std::vector<double> bases, runs, ratios;
    Measured base, run;
    for (int i = 0; i < kPairs; ++i) {
        const Measured b = generatedBaseline(kRows);
        const Measured r = importXlsx(path);
        bases.push_back(b.seconds);
        runs.push_back(r.seconds);
        ratios.push_back(r.seconds / b.seconds);
        base = {0, std::max(base.peakGrowthMb, b.peakGrowthMb), b.rows};
        run = {0, std::max(run.peakGrowthMb, r.peakGrowthMb), r.rows};
    }
    base.seconds = median(bases);
    run.seconds = median(runs);
    QStringList pairs;
    for (int i = 0; i < kPairs; ++i)
        pairs << QStringLiteral("%1/%2").arg(runs[size_t(i)], 0, 'f', 2).arg(bases[size_t(i)], 0, 'f', 2);
    const Measured read = readXlsx(path);
    bench::report({name, run.rows, run.seconds, base.seconds, run.peakGrowthMb,
                   QStringLiteral("ratio_median=%7 pairs=%8 rows_per_s=%1 file_mb=%2 baseline_peak_mb=%3 read_s=%4 "
                                  "read_peak_mb=%5 read_peak_mb_100k=%6")
                       .arg(qint64(run.rows / run.seconds))
                       .arg(QFile(path).size() / 1048576.0, 0, 'f', 1)
                       .arg(base.peakGrowthMb, 0, 'f', 1)
                       .arg(read.seconds, 0, 'f', 3)
                       .arg(read.peakGrowthMb, 0, 'f', 1)
                       .arg(smallRead.peakGrowthMb, 0, 'f', 1)
                       .arg(median(ratios), 0, 'f', 3)
                       .arg(pairs.join(u','))});
    QFile::remove(path);
}

} // namespace

namespace {

// The sequence number and the name kept beside each number, against the
// same import of the number alone, in interleaved rounds (medians).
const KeptColumns kKeepBoth{{0, 2}, {QStringLiteral("序号"), QStringLiteral("姓名")}};

void keepCase(const QString &name, const QString &path, const std::function<Measured(const KeptColumns &)> &run)
{
    std::vector<double> alone, kept, ratios;
    qint64 rows = 0;
    for (int i = 0; i < 3; ++i) {
        const Measured a = run({});
        const Measured k = run(kKeepBoth);
        alone.push_back(a.seconds);
        kept.push_back(k.seconds);
        ratios.push_back(k.seconds / a.seconds);
        rows = k.rows;
    }
    bench::report({name, rows, median(kept), median(alone), std::nullopt,
                   QStringLiteral("ratio_median=%1 baseline_is=the_same_import_without_keep").arg(median(ratios), 0, 'f', 3)});
    QFile::remove(path);
}

} // namespace

// The import with two further columns kept: within about 1.3 times the
// import of the number alone.
QUNFA_BENCH("import_csv_1m_keep")
{
    const QString csv = writeCsv(1000000);
    keepCase(QStringLiteral("import_csv_1m_keep"), csv, [&](const KeptColumns &keep) {
        const CsvRun r = qunfaCsvImport(csv, false, keep);
        return Measured{r.seconds, r.peakGrowthMb, r.rows};
    });
}

QUNFA_BENCH("import_xlsx_1m_keep")
{
    const QString path = writeXlsxSheet(QStringLiteral("import_xlsx_1m_keep.xlsx"), 1000000, true);
    keepCase(QStringLiteral("import_xlsx_1m_keep"), path, [&](const KeptColumns &keep) {
        Queue q;
        test::ScriptedSeam seam;
        PumpingHost host;
        return measure([&] {
            XlsxWorkbook book;
            book.open(path);
            book.openTable(book.tableNames().value(0));
            return importExcelTable({q.ws, seam, host}, book, 1, keep).imported;
        });
    });
}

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
