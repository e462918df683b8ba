// The number section generator: 50 sections (500000 numbers) against raw
// prepared inserts of the same numbers in one transaction, and the whole
// dialog flow with the progress window.
#include "bench.h"
#include "recipient_db.h"
#include "schema.h"
#include "section_generator.h"
#include "testkit.h"
#include "workspace.h"

#if __has_include("nums_section_form.h")
#include "nums_section_form.h"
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
constexpr int kSections = 50;
constexpr int kRounds = 5;

// A fresh info.db with one province, one city and its 50 sections.
QString freshDb(const QString &name)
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

// The same numbers through the bare SQLCipher API on a connection opened like
// the program's: one prepared statement, one transaction.
Timing rawInserts(int round)
{
    qunfa::Connection c(freshDb(QStringLiteral("raw%1.db").arg(round)), kKey);
    c.open();
    const QStringList prefixes = sections(c);
    sqlite3 *db = c.handle();
    return measure([&] {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "insert into SendQueue (Mobile) values(?)", -1, &st, nullptr);
        char number[11];
        qint64 rows = 0;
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
}

// The database components of the main window over a fresh file.
struct BenchWorkspace {
    qunfa::Connection connection;
    qunfa::ListQuery list{connection};
    qunfa::Command command{connection};
    qunfa::Workspace ws{qunfa::AppPaths(bench::scratchDir()), connection, list, command};
    explicit BenchWorkspace(const QString &name) : connection(freshDb(name), kKey) { list.open(); }
};

// The run itself, without a window; it ends with the re-read of the list.
Timing generator(int round, double *reread)
{
    BenchWorkspace b(QStringLiteral("gen%1.db").arg(round));
    const QStringList prefixes = sections(b.connection);
    qunfa::NullProgress sink;
    qunfa::test::ScriptedSeam seam;
    const Timing t = measure([&] { return qunfa::generateSectionNumbers(b.ws, prefixes, sink, seam); });
    *reread = bench::timeIt([&] { b.list.reopen(); });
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
        form.TreeView1->topLevelItem(0)->child(0)->setSelected(true);
        for (int row = 0; row < form.ListBox1->count(); ++row)
            form.ListBox1->item(row)->setSelected(true);
        form.Button1->click();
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

QUNFA_BENCH("generator_500k")
{
    Timing raw, gen, dialog;
    double reread = 1e9;
    // Interleaved rounds, best of each, so that all sides see the same machine.
    for (int round = 0; round < kRounds; ++round) {
        raw.keepBest(rawInserts(round));
        double r = 0;
        gen.keepBest(generator(round, &r));
        reread = std::min(reread, r);
#ifdef QUNFA_BENCH_DIALOG
        dialog.keepBest(dialogFlow(round));
#endif
    }
    reportAgainst(QStringLiteral("generator"), gen, raw, QStringLiteral("list_reread=%1").arg(reread, 0, 'f', 4));
#ifdef QUNFA_BENCH_DIALOG
    reportAgainst(QStringLiteral("generator_dialog"), dialog, raw);
#else
    bench::report({QStringLiteral("generator_dialog"), {}, {}, {}, {}, QStringLiteral("skipped=no_dialog_library")});
#endif
}
