// Importing a large CSV file and a large workbook against a raw baseline: the
// same values inserted through one prepared statement in one transaction.
#include "bench.h"

#include "csv_reader.h"
#include "import_runner.h"
#include "testkit.h"
#include "text_codec.h"
#include "xls_reader.h"

// The workbook writer lives with the tests; the bench builds it in as well.
#include "../tests/sources_import/xls_writer.cpp"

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
