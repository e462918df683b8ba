// The number section generator: 50 sections (500000 numbers, the most one
// run of the dialog makes), 100 and 200 sections, against the fastest raw
// way to put the same numbers into the same table, and the whole dialog flow
// with the progress window.
#include "bench.h"
#include "raw_sqlcipher.h"
#include "storage/recipient_db.h"
#include "storage/schema.h"
#include "sources/section_generator.h"
#include "testkit.h"
#include "storage/workspace.h"

#if __has_include("gui/nums_section_form.h")
#include "gui/nums_section_form.h"
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#define QUNFA_BENCH_DIALOG 1
#endif

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <sqlite3.h>

namespace {

const QString kKey = QStringLiteral("bench-key!");
constexpr int kRounds = 3;

// A fresh info.db with one province, one city and its sections.
QString freshDb(const QString &name, int kSections = 50)
{
    const QString path = QDir(bench::scratchDir()).filePath(name);
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    qunfa::Connection c(path, kKey);
    c.create();
    qunfa::createSchema(c);
    c.exec(QStringLiteral("INSERT INTO province VALUES (1,'甲省'); INSERT INTO city VALUES (11,1,'甲一市')"));
    qunfa::Statement s = c.prepare(QStringLiteral("INSERT INTO SectionNum VALUES (?, 11, 0)"));
    for (int i = 0; i < kSections; ++i) {
        s.bind(1, QStringLiteral("13%1").arg(i * 3 + 1000, 5, 10, QLatin1Char('0'))).run();
        s.reset();
    }
    return path;
}

QStringList sections(qunfa::Connection &c)
{
    return qunfa::loadSections(c, 1, 11, qunfa::Carrier::All);
}

// Wall and CPU time of one run; under a loaded machine the CPU figures
// compare the two sides more steadily than the wall clock.
struct Timing {
    double wall = 1e9;
    double cpu = 1e9;
    qint64 rows = 0;
    double peakMb = 0;
    void keepBest(const Timing &t)
    {
        if (t.wall < wall) {
            wall = t.wall;
            rows = t.rows;
            peakMb = t.peakMb;
        }
        cpu = std::min(cpu, t.cpu);
    }
};

Timing measure(const std::function<qint64()> &run)
{
    Timing t;
    bench::resetPeak();
    const double cpu0 = bench::cpuSeconds();
    t.wall = bench::timeIt([&] { t.rows = run(); });
    t.cpu = bench::cpuSeconds() - cpu0;
    t.peakMb = bench::peakMb();
    return t;
}

// The same numbers through the bare SQLCipher API: prepared inserts in one
// transaction (cte false) or one INSERT ... SELECT over a recursive CTE of
// the 10,000 suffixes. A cache for the whole table and index.
Timing rawInserts(int round, int sectionCount, bool cte)
{
    const QString path = freshDb(QStringLiteral("raw%1.db").arg(round), sectionCount);
    QStringList prefixes;
    {
        qunfa::Connection c(path, kKey);
        c.open();
        prefixes = sections(c);
    }
    sqlite3 *db = bench::rawOpen(path, kKey, std::max<qint64>(32768, sectionCount * 10000LL * 128 / 1024));
    const Timing t = measure([&] {
        qint64 rows = 0;
        if (cte) {
            bench::rawExec(db, "CREATE TEMP TABLE heads (h TEXT)");
            sqlite3_stmt *head = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO temp.heads VALUES (?)", -1, &head, nullptr);
            for (const QString &prefix : prefixes) {
                const QByteArray p = prefix.toLatin1().left(7);
                sqlite3_bind_text(head, 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
                sqlite3_step(head);
                sqlite3_reset(head);
            }
            sqlite3_finalize(head);
            bench::rawExec(db, "WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM d WHERE i < 9999)"
                               " INSERT INTO SendQueue (Mobile)"
                               " SELECT heads.h || substr('000' || d.i, -4) FROM temp.heads CROSS JOIN d");
            rows = sqlite3_changes(db);
            return rows;
        }
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "insert into SendQueue (Mobile) values(?)", -1, &st, nullptr);
        char number[11];
        for (const QString &prefix : prefixes) {
            std::memcpy(number, prefix.toLatin1().constData(), 7);
            for (int suffix = 0; suffix < 10000; ++suffix) {
                number[7] = char('0' + suffix / 1000);
                number[8] = char('0' + suffix / 100 % 10);
                number[9] = char('0' + suffix / 10 % 10);
                number[10] = char('0' + suffix % 10);
                sqlite3_bind_text(st, 1, number, 11, SQLITE_STATIC);
                rows += sqlite3_step(st) == SQLITE_DONE;
                sqlite3_reset(st);
            }
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return rows;
    });
    bench::rawClose(db);
    return t;
}

// The database components of the main window over a fresh file.
struct BenchWorkspace {
    qunfa::Connection connection;
    qunfa::ListQuery list{connection};
    qunfa::Command command{connection};
    qunfa::Workspace ws{qunfa::AppPaths(bench::scratchDir()), connection, list, command};
    explicit BenchWorkspace(const QString &name, int sectionCount = 50)
        : connection(freshDb(name, sectionCount), kKey)
    {
        list.open();
    }
};

// The run itself, without a window, as qunfa-cli runs it: it ends with the
// list counted, not loaded (the window's re-read is list_reread).
Timing generator(int round, int sectionCount, double *reread)
{
    BenchWorkspace b(QStringLiteral("gen%1.db").arg(round), sectionCount);
    b.list.close();
    b.list.setRowsWanted(false);
    b.list.open();
    const QStringList prefixes = sections(b.connection);
    qunfa::NullProgress sink;
    qunfa::test::ScriptedSeam seam;
    const Timing t = measure([&] { return qunfa::generateSectionNumbers(b.ws, prefixes, sink, seam); });
    b.list.close();
    b.list.setRowsWanted(true);
    *reread = bench::timeIt([&] { b.list.open(); });
    return t;
}

#ifdef QUNFA_BENCH_DIALOG
// From opening the dialog to its closing: tree, node, 50 sections, the run
// under the progress window, the closing message.
Timing dialogFlow(int round)
{
    BenchWorkspace b(QStringLiteral("dlg%1.db").arg(round));
    qunfa::test::ScriptedSeam seam;
    return measure([&] {
        qunfa::TNumsSectionForm form(nullptr, b.ws, seam);
        form.show();
        form.regionTree->topLevelItem(0)->child(0)->setSelected(true);
        for (int row = 0; row < form.sectionList->count(); ++row)
            form.sectionList->item(row)->setSelected(true);
        form.addButton->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return qint64(b.list.rowCount());
    });
}
#endif

void reportAgainst(const QString &name, const Timing &t, const Timing &baseline, const QString &extra = {})
{
    QString more = QStringLiteral("cpu_seconds=%1 cpu_baseline=%2 cpu_ratio=%3")
                       .arg(t.cpu, 0, 'f', 4)
                       .arg(baseline.cpu, 0, 'f', 4)
                       .arg(t.cpu / baseline.cpu, 0, 'f', 3);
    if (!extra.isEmpty())
        more += u' ' + extra;
    bench::report({name, t.rows, t.wall, baseline.wall, t.peakMb, more});
}

} // namespace

namespace {

// Rounds in turn; the baseline is the faster raw way. Peak memory: the
// process's peak while the run went (the harness itself included).
Timing generatorCase(const QString &name, int sectionCount, bool withDialog)
{
    Timing loop, cte, gen, dialog;
    double reread = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        loop.keepBest(rawInserts(round, sectionCount, false));
        cte.keepBest(rawInserts(round, sectionCount, true));
        double r = 0;
        gen.keepBest(generator(round, sectionCount, &r));
        reread = std::min(reread, r);
#ifdef QUNFA_BENCH_DIALOG
        if (withDialog)
            dialog.keepBest(dialogFlow(round));
#endif
    }
    const Timing &base = cte.wall <= loop.wall ? cte : loop;
    const QString more = QStringLiteral("list_reread=%1 baseline_method=%2 raw_loop=%3 raw_cte=%4 baseline_peak_mb=%5")
                             .arg(reread, 0, 'f', 4)
                             .arg(&base == &cte ? QStringLiteral("cte") : QStringLiteral("loop"))
                             .arg(loop.wall, 0, 'f', 4)
                             .arg(cte.wall, 0, 'f', 4)
                             .arg(base.peakMb, 0, 'f', 1);
    reportAgainst(name, gen, base, more);
#ifdef QUNFA_BENCH_DIALOG
    if (withDialog)
        reportAgainst(name + QStringLiteral("_dialog"), dialog, base);
#else
    (void)withDialog;
#endif
    return gen;
}

Timing g_1m;

} // namespace

QUNFA_BENCH("generator_500k")
{
    generatorCase(QStringLiteral("generator"), 50, true);
}

QUNFA_BENCH("generator_1m")
{
    g_1m = generatorCase(QStringLiteral("generator_1m"), 100, false);
}

// After generator_1m: the growth from 1,000,000 to 2,000,000 rows.
QUNFA_BENCH("generator_2m")
{
    const Timing t = generatorCase(QStringLiteral("generator_2m"), 200, false);
    if (g_1m.wall < 1e9)
        bench::report({QStringLiteral("generator_growth_1m_2m"), t.rows, t.wall, g_1m.wall, {},
                       QStringLiteral("growth=%1").arg(t.wall / g_1m.wall, 0, 'f', 3)});
}
