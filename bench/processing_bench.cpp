// The clean-up commands on large send queues (10% of the rows repeat an
// earlier number), at 1,000,000 and 2,000,000 rows. Each is measured against
// the same statement run through the raw SQLCipher API on a copy of the same
// file (4 KiB pages, a cache for the whole queue), in turn, best of three;
// where there are several raw ways, the fastest.
// growth: the 2,000,000-row time over the 1,000,000-row time. peak_mb: the
// peak memory the command adds, on each side alike. reread_s: the
// re-read of the list the window does afterwards (qunfa-cli only counts).
#include "bench.h"
#include "gateway/http_gateway.h"
#include "storage/ini_file_rm.h"
#include "gui/main_form.h"
#include "processing/cleanup.h"
#include "storage/send_queue.h"
#include "raw_sqlcipher.h"
#include "storage/schema.h"
#include "storage/settings.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {

using bench::median;

const QString kPassword = QStringLiteral("bench-pass");

// A keyed info.db with n numbers: mobile numbers of both carriers and
// fixed-line numbers, every tenth row a copy of an earlier number. The
// carrier prefixes are in the file, so both sides read the same table.
QString queueFile(qint64 n)
{
    const QString path = bench::scratchDir() + QStringLiteral("/queue-%1.db").arg(n);
    if (QFile::exists(path))
        return path;
    static const char *const heads[] = {"134", "135", "138", "139", "130", "131", "132", "156",
                                         "150", "159", "186", "189", "010", "020", "0755"};
    QRandomGenerator rng{quint32(n)};
    qunfa::Connection conn(path, kPassword);
    conn.create();
    qunfa::createSchema(conn);
    qunfa::prepareCarrierPrefixes(conn);
    conn.exec(QStringLiteral("INSERT INTO main.CarrierPrefix SELECT * FROM temp.CarrierPrefix;"
                             "DROP TABLE temp.CarrierPrefix"));
    qunfa::Transaction transaction(conn, qunfa::Transaction::Deferred);
    qunfa::Statement insert = conn.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES (?)"));
    std::vector<QByteArray> made;
    made.reserve(size_t(n));
    for (qint64 i = 0; i < n; ++i) {
        QByteArray number;
        if (i % 10 == 9) {
            number = made[rng.bounded(quint32(made.size()))];
        } else {
            number = heads[rng.bounded(quint32(std::size(heads)))];
            number += QByteArray::number(rng.bounded(100000000u)).rightJustified(8, '0');
        }
        insert.bindUtf8(1, number.constData(), int(number.size())).run();
        insert.reset();
        made.push_back(number);
    }
    transaction.commit();
    conn.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    conn.close();
    return path;
}

struct Run {
    double seconds = 1e9;
    double cpu = 1e9; // CPU seconds: the machine is shared, the wall clock is noisy
    double peak = 0;
    qint64 removed = 0;
    double reread = 1e9;
    void keepBest(const Run &r)
    {
        if (r.seconds < seconds) {
            seconds = r.seconds;
            removed = r.removed;
        }
        cpu = std::min(cpu, r.cpu);
        peak = std::max(peak, r.peak);
        reread = std::min(reread, r.reread);
    }
};

using Operation = std::function<void(qunfa::Workspace &)>;

QString workCopy(qint64 n)
{
    const QString copy = bench::scratchDir() + QStringLiteral("/work.db");
    bench::copyFile(queueFile(n), copy);
    return copy;
}

// One command through the library on a fresh copy. Counted (as qunfa-cli
// runs it): the list is counted afterwards and the window's re-read is timed
// on its own; otherwise the list holds its rows and the re-read is part of
// the command, as in the window.
Run libraryRun(qint64 n, const Operation &op, bool counted = true)
{
    const QString copy = workCopy(n);
    qunfa::Connection conn(copy, kPassword);
    qunfa::Command command(conn);
    qunfa::ListQuery list(conn);
    qunfa::Workspace ws{qunfa::AppPaths(bench::scratchDir()), conn, list, command};
    list.setRowsWanted(!counted);
    list.open();
    const qint64 before = list.rowCount();
    const bench::PeakGrowth growth;
    Run out;
    const double cpu = bench::cpuSeconds();
    out.seconds = bench::timeIt([&] { op(ws); });
    out.cpu = bench::cpuSeconds() - cpu;
    out.peak = growth.mb();
    out.removed = before - list.rowCount();
    if (counted) {
        list.close();
        list.setRowsWanted(true);
        out.reread = bench::timeIt([&] { list.open(); });
    }
    list.close();
    conn.close();
    return out;
}

// The same SQL straight on the C API.
Run rawRun(qint64 n, const QByteArray &sql)
{
    const QString copy = workCopy(n);
    sqlite3 *db = bench::rawOpen(copy, kPassword, std::max<qint64>(32768, n * 256 / 1024));
    // The key is derived on the first read; the queue's pages stay cold, as
    // on qunfa's side, where the count before the command reads with a
    // cache of its own.
    bench::rawExec(db, "SELECT count(*) FROM sqlite_master");
    const bench::PeakGrowth growth;
    Run out;
    const int before = sqlite3_total_changes(db);
    const double cpu = bench::cpuSeconds();
    out.seconds = bench::timeIt([&] { bench::rawExec(db, sql.constData()); });
    out.cpu = bench::cpuSeconds() - cpu;
    out.peak = growth.mb();
    out.removed = sqlite3_total_changes(db) - before;
    bench::rawClose(db);
    return out;
}

// sqls: the raw ways to do the job. The library and the raw ways run in
// turn, pair after pair; in each pair the fastest raw way is the baseline.
// The figures are medians over the pairs, ratios the medians of each pair's
// own ratio, so that a busy moment spoils one pair, not the result.
void compare(const QString &name, const Operation &op, const QList<QByteArray> &sqls, bool countsDeletes = true)
{
    constexpr int kPairs = 5;
    std::map<qint64, double> oursMedian, rawMedian;
    for (const qint64 n : {1000000LL, 2000000LL}) {
        std::vector<double> ours, raw, ratio, cpu, rawCpu, peak, rawPeak, reread;
        std::vector<std::vector<double>> ways(size_t(sqls.size()));
        Run last, lastRaw;
        qsizetype bestWay = 0;
        for (int pair = 0; pair < kPairs; ++pair) {
            Run fastest;
            for (qsizetype w = 0; w < sqls.size(); ++w) {
                const Run r = rawRun(n, sqls[w]);
                ways[size_t(w)].push_back(r.seconds);
                if (r.seconds < fastest.seconds) {
                    fastest = r;
                    bestWay = w;
                }
            }
            const Run o = libraryRun(n, op);
            ours.push_back(o.seconds);
            raw.push_back(fastest.seconds);
            ratio.push_back(o.seconds / fastest.seconds);
            cpu.push_back(o.cpu);
            rawCpu.push_back(fastest.cpu);
            peak.push_back(o.peak);
            rawPeak.push_back(fastest.peak);
            reread.push_back(o.reread);
            last = o;
            lastRaw = fastest;
        }
        oursMedian[n] = median(ours);
        rawMedian[n] = median(raw);
        QString methods;
        if (ways.size() > 1) {
            methods = QStringLiteral(" baseline_method=%1 raw_ways_s=").arg(bestWay);
            for (size_t w = 0; w < ways.size(); ++w)
                methods += QString::number(median(ways[w]), 'f', 3) + (w + 1 == ways.size() ? QString() : QStringLiteral("/"));
        }
        QString extra = QStringLiteral("pairs=%8 median_ratio=%9 cpu=%4 cpu_baseline=%5 cpu_ratio=%6 removed=%1 "
                                       "baseline_peak_mb=%2 mem_ratio=%7 reread_s=%3")
                            .arg(last.removed)
                            .arg(median(rawPeak), 0, 'f', 1)
                            .arg(median(reread), 0, 'f', 3)
                            .arg(median(cpu), 0, 'f', 3)
                            .arg(median(rawCpu), 0, 'f', 3)
                            .arg(median(cpu) / median(rawCpu), 0, 'f', 3)
                            .arg(median(peak) / median(rawPeak), 0, 'f', 2)
                            .arg(kPairs)
                            .arg(median(ratio), 0, 'f', 3);
        extra += methods;
        if (countsDeletes)
            extra += QStringLiteral(" baseline_removed=%1").arg(lastRaw.removed);
        if (n == 2000000)
            extra += QStringLiteral(" growth=%1 baseline_growth=%2")
                         .arg(oursMedian[n] / oursMedian[1000000], 0, 'f', 3)
                         .arg(rawMedian[n] / rawMedian[1000000], 0, 'f', 3);
        bench::report({name, n, oursMedian[n], rawMedian[n], median(peak), extra});
    }
}

// The clean-ups that take nothing but the list, with the statement the raw
// side runs for each.
enum class Cleanup { Dedupe, Mobile, Unicom, Phs };

Operation statement(Cleanup c)
{
    return [c](qunfa::Workspace &ws) {
        qunfa::runAndReread(ws, [&] {
            const qint64 rows = ws.list.rowCount();
            switch (c) {
            case Cleanup::Dedupe: qunfa::removeDuplicates(ws.connection, rows); break;
            case Cleanup::Mobile: qunfa::removeCarrier(ws.connection, qunfa::NumberKind::Mobile, rows); break;
            case Cleanup::Unicom: qunfa::removeCarrier(ws.connection, qunfa::NumberKind::Unicom, rows); break;
            case Cleanup::Phs: qunfa::removeCarrier(ws.connection, qunfa::NumberKind::Phs, rows); break;
            }
        });
    };
}

QString rawStatement(Cleanup c)
{
    switch (c) {
    case Cleanup::Dedupe: return qunfa::SendQueue::removeDuplicatesStatement();
    case Cleanup::Mobile: return qunfa::SendQueue::removeCarrierStatement(0);
    case Cleanup::Unicom: return qunfa::SendQueue::removeCarrierStatement(1);
    case Cleanup::Phs: return qunfa::SendQueue::removePhsStatement();
    }
    return {};
}

void statementCase(const QString &name, Cleanup c)
{
    compare(name, statement(c), {rawStatement(c).toUtf8()});
}

} // namespace

QUNFA_BENCH("processing.dedupe")
{
    statementCase(QStringLiteral("processing.dedupe"), Cleanup::Dedupe);
}

QUNFA_BENCH("processing.remove_mobile")
{
    statementCase(QStringLiteral("processing.remove_mobile"), Cleanup::Mobile);
}

QUNFA_BENCH("processing.remove_unicom")
{
    statementCase(QStringLiteral("processing.remove_unicom"), Cleanup::Unicom);
}

QUNFA_BENCH("processing.remove_phs")
{
    statementCase(QStringLiteral("processing.remove_phs"), Cleanup::Phs);
}

// The raw side runs the statements shuffleList runs, in one transaction.
QUNFA_BENCH("processing.shuffle")
{
    compare(
        QStringLiteral("processing.shuffle"),
        [](qunfa::Workspace &ws) {
            qunfa::runAndReread(ws, [&] { qunfa::shuffleList(ws.connection, ws.list.rowCount()); });
        },
        {"BEGIN;"
         "CREATE TABLE sendqueue_temp AS SELECT Mobile FROM sendqueue ORDER BY random();"
         "DELETE FROM sendqueue;"
         "INSERT INTO sendqueue (Mobile) SELECT Mobile FROM sendqueue_temp ORDER BY rowid;"
         "DROP TABLE sendqueue_temp;"
         "COMMIT",
         // The index built once at the end.
         "BEGIN;"
         "CREATE TABLE sendqueue_temp AS SELECT Mobile FROM sendqueue ORDER BY random();"
         "DROP INDEX sendqueue_mobile;"
         "DELETE FROM sendqueue;"
         "INSERT INTO sendqueue (Mobile) SELECT Mobile FROM sendqueue_temp ORDER BY rowid;"
         "DROP TABLE sendqueue_temp;"
         "CREATE INDEX sendqueue_mobile ON sendqueue(Mobile);"
         "COMMIT"},
        false);
}

// The same commands as the operator runs them in the window: the menu entry
// (or the toolbar button), the processing window with its moving bar pumping
// messages from inside the engine, the re-read of the list, the grid and the
// count label. Measured interleaved with the plain statement and its re-read
// on the library, each the better of two runs; the ratio is window / library.
namespace {

class QuietSeam : public qunfa::MessageSeam {
public:
    void inform(const qunfa::Text &, const qunfa::Text &) override {}
    void warn(const qunfa::Text &, const qunfa::Text &) override {}
    void error(const qunfa::Text &t, const qunfa::Text &) override { qWarning("%s", qPrintable(t.zh())); }
    // The operator confirms the clean-up of a large list.
    bool askYesNo(const qunfa::Text &, const qunfa::Text &) override { return true; }
};

Run runInWindow(qint64 n, const std::function<void(qunfa::TMainForm &)> &command)
{
    const QString dir = bench::scratchDir() + QStringLiteral("/window");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QFile::copy(queueFile(n), dir + QStringLiteral("/info.db"));
    qunfa::TIniFileRM(dir + QStringLiteral("/config.dat"))
        .WriteString(qunfa::cfg::kDatabase, qunfa::cfg::kDatabasePassword, kPassword);
    QuietSeam seam;
    Run out;
    {
        qunfa::TMainForm form(qunfa::AppPaths(dir), seam, std::make_unique<qunfa::HttpGateway>());
        form.openListAndSettings();
        form.show();
        QCoreApplication::processEvents();
        const qint64 before = form.list.rowCount();
        const bench::PeakGrowth growth;
        const double cpu = bench::cpuSeconds();
        out.seconds = bench::timeIt([&] {
            command(form);
            // Until the window has painted the result.
            QCoreApplication::processEvents();
        });
        out.cpu = bench::cpuSeconds() - cpu;
        out.peak = growth.mb();
        out.removed = before - form.list.rowCount();
    }
    QDir(dir).removeRecursively();
    return out;
}

void compareWindow(const QString &name, const Operation &library, const std::function<void(qunfa::TMainForm &)> &window)
{
    const qint64 n = 1000000;
    Run lib, win;
    for (int round = 0; round < 2; ++round) {
        lib.keepBest(libraryRun(n, library, false));
        win.keepBest(runInWindow(n, window));
    }
    bench::report({name, n, win.seconds, lib.seconds, win.peak,
                   QStringLiteral("removed=%1 library_removed=%2 cpu=%3 library_cpu=%4 library_peak_mb=%5")
                       .arg(win.removed)
                       .arg(lib.removed)
                       .arg(win.cpu, 0, 'f', 4)
                       .arg(lib.cpu, 0, 'f', 4)
                       .arg(lib.peak, 0, 'f', 1)});
}

} // namespace

QUNFA_BENCH("processing.window.dedupe")
{
    compareWindow(QStringLiteral("processing.window.dedupe"), statement(Cleanup::Dedupe),
                  [](qunfa::TMainForm &f) { f.dedupeAction->trigger(); });
}

QUNFA_BENCH("processing.window.remove_mobile")
{
    compareWindow(QStringLiteral("processing.window.remove_mobile"), statement(Cleanup::Mobile),
                  [](qunfa::TMainForm &f) { f.removeMobileAction->trigger(); });
}

QUNFA_BENCH("processing.window.shuffle")
{
    compareWindow(QStringLiteral("processing.window.shuffle"),
                  [](qunfa::Workspace &ws) { qunfa::runAndReread(ws, [&] { qunfa::shuffleList(ws.connection, ws.list.rowCount()); }); },
                  [](qunfa::TMainForm &f) { f.shuffleAction->trigger(); });
}

QUNFA_BENCH("processing.window.clear")
{
    compareWindow(QStringLiteral("processing.window.clear"),
                  [](qunfa::Workspace &ws) { qunfa::runAndReread(ws, [&] { qunfa::clearList(ws.connection, ws.list.rowCount()); }); },
                  [](qunfa::TMainForm &f) { f.clearButton->click(); });
}
