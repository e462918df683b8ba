// The clean-up commands on large send queues: every case runs at 500000 and
// at 1000000 rows (10% of them repeated numbers); the smaller run is the
// baseline, so a ratio near 2 shows the time grows with the rows. Times
// include the re-read of the list that follows every command.
#include "bench.h"
#include "http_gateway.h"
#include "ini_file_rm.h"
#include "main_form.h"
#include "queue_commands.h"
#include "schema.h"
#include "settings.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <functional>

namespace {

const QString kPassword = QStringLiteral("bench-pass");

// A keyed info.db with n numbers: mobile numbers of both carriers and
// fixed-line numbers, every tenth row a copy of an earlier number.
QString queueFile(qint64 n)
{
    const QString path = bench::scratchDir() + QStringLiteral("/queue-%1.db").arg(n);
    if (QFile::exists(path))
        return path;
    static const char *const heads[] = {"134", "135", "138", "139", "130", "131", "132", "156",
                                         "150", "159", "186", "189", "010", "020", "0755"};
    QRandomGenerator rng(n);
    qunfa::Connection conn(path, kPassword);
    conn.create();
    qunfa::createSchema(conn);
    conn.begin();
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
    conn.commit();
    conn.close();
    return path;
}

struct Run {
    double seconds;
    double cpu; // user + system seconds: the machine may be shared
    double peak;
    qint64 removed;
};

using Operation = std::function<void(qunfa::Workspace &)>;

// Times one command on a fresh copy of the queue of n rows, the re-read of
// the list that follows it included, as the operator waits for both.
Run runOn(qint64 n, const Operation &op)
{
    const QString copy = bench::scratchDir() + QStringLiteral("/work.db");
    QFile::remove(copy);
    QFile::copy(queueFile(n), copy);
    qunfa::Connection conn(copy, kPassword);
    qunfa::Command command(conn);
    qunfa::ListQuery list(conn);
    qunfa::Workspace ws{qunfa::AppPaths(bench::scratchDir()), conn, list, command};
    list.open();
    const qint64 before = list.rowCount();
    bench::resetPeak();
    const double cpu = bench::cpuSeconds();
    const double s = bench::timeIt([&] { op(ws); });
    Run out{s, bench::cpuSeconds() - cpu, bench::peakMb(), before - list.rowCount()};
    list.close();
    conn.close();
    QFile::remove(copy);
    return out;
}

// The better of two runs, against the noise of other work on the machine.
Run bestOf2(qint64 n, const Operation &op)
{
    const Run a = runOn(n, op);
    const Run b = runOn(n, op);
    Run best = a.seconds <= b.seconds ? a : b;
    best.cpu = std::min(a.cpu, b.cpu);
    return best;
}

void compare(const QString &name, const Operation &op)
{
    const Run half = bestOf2(500000, op);
    bench::report({name, 500000, half.seconds, std::nullopt, half.peak,
                   QStringLiteral("removed=%1 cpu=%2").arg(half.removed).arg(half.cpu, 0, 'f', 4)});
    const Run full = bestOf2(1000000, op);
    bench::report({name, 1000000, full.seconds, half.seconds, full.peak,
                   QStringLiteral("removed=%1 cpu=%2 cpu_ratio=%3")
                       .arg(full.removed)
                       .arg(full.cpu, 0, 'f', 4)
                       .arg(full.cpu / half.cpu, 0, 'f', 3)});
}

Operation statement(qunfa::QueueCommand c)
{
    return [c](qunfa::Workspace &ws) { qunfa::runQueueCommand(ws, c); };
}

} // namespace

QUNFA_BENCH("processing.dedupe")
{
    compare(QStringLiteral("processing.dedupe"), statement(qunfa::QueueCommand::RemoveDuplicates));
}

QUNFA_BENCH("processing.remove_mobile")
{
    compare(QStringLiteral("processing.remove_mobile"), statement(qunfa::QueueCommand::RemoveMobile));
}

QUNFA_BENCH("processing.remove_unicom")
{
    compare(QStringLiteral("processing.remove_unicom"), statement(qunfa::QueueCommand::RemoveUnicom));
}

QUNFA_BENCH("processing.remove_phs")
{
    compare(QStringLiteral("processing.remove_phs"), statement(qunfa::QueueCommand::RemovePhs));
}

QUNFA_BENCH("processing.shuffle")
{
    compare(QStringLiteral("processing.shuffle"),
            [](qunfa::Workspace &ws) { qunfa::runAndReread(ws, [&] { qunfa::shuffleQueue(ws.connection); }); });
}

// The same commands as the operator runs them in the window: the menu entry
// (or the toolbar button), the processing window with its moving bar pumping
// messages from inside the engine, the re-read of the list, the grid and the
// count label. Measured interleaved with the plain statement and its re-read
// on the library, each the better of two runs; the ratio is window / library.
namespace {

class QuietSeam : public qunfa::MessageSeam {
public:
    void inform(const QString &, const QString &) override {}
    void warn(const QString &, const QString &) override {}
    void error(const QString &t, const QString &) override { qWarning("%s", qPrintable(t)); }
    bool askYesNo(const QString &, const QString &) override { return false; }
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
    Run out{};
    {
        qunfa::TMainForm form(qunfa::AppPaths(dir), seam, std::make_unique<qunfa::HttpGateway>());
        form.FormCreate();
        form.show();
        QCoreApplication::processEvents();
        const qint64 before = form.ADOQuery1.rowCount();
        bench::resetPeak();
        const double cpu = bench::cpuSeconds();
        const double s = bench::timeIt([&] {
            command(form);
            // Until the window has painted the result.
            QCoreApplication::processEvents();
        });
        out = Run{s, bench::cpuSeconds() - cpu, bench::peakMb(), before - form.ADOQuery1.rowCount()};
    }
    QDir(dir).removeRecursively();
    return out;
}

void compareWindow(const QString &name, const Operation &library, const std::function<void(qunfa::TMainForm &)> &window)
{
    const qint64 n = 1000000;
    Run lib{1e9, 1e9, 0, 0}, win{1e9, 1e9, 0, 0};
    for (int round = 0; round < 2; ++round) {
        const Run l = runOn(n, library);
        const Run w = runInWindow(n, window);
        if (l.seconds < lib.seconds)
            lib = l;
        if (w.seconds < win.seconds)
            win = w;
    }
    bench::report({name, n, win.seconds, lib.seconds, win.peak,
                   QStringLiteral("removed=%1 library_removed=%2 cpu=%3 library_cpu=%4")
                       .arg(win.removed)
                       .arg(lib.removed)
                       .arg(win.cpu, 0, 'f', 4)
                       .arg(lib.cpu, 0, 'f', 4)});
}

} // namespace

QUNFA_BENCH("processing.window.dedupe")
{
    compareWindow(QStringLiteral("processing.window.dedupe"), statement(qunfa::QueueCommand::RemoveDuplicates),
                  [](qunfa::TMainForm &f) { f.N4->trigger(); });
}

QUNFA_BENCH("processing.window.remove_mobile")
{
    compareWindow(QStringLiteral("processing.window.remove_mobile"), statement(qunfa::QueueCommand::RemoveMobile),
                  [](qunfa::TMainForm &f) { f.N5->trigger(); });
}

QUNFA_BENCH("processing.window.shuffle")
{
    compareWindow(QStringLiteral("processing.window.shuffle"),
                  [](qunfa::Workspace &ws) { qunfa::runAndReread(ws, [&] { qunfa::shuffleQueue(ws.connection); }); },
                  [](qunfa::TMainForm &f) { f.N10->trigger(); });
}

QUNFA_BENCH("processing.window.clear")
{
    compareWindow(QStringLiteral("processing.window.clear"),
                  [](qunfa::Workspace &ws) { qunfa::executeQueueStatement(ws, qunfa::kClearQueueStatement); },
                  [](qunfa::TMainForm &f) { f.NewSpeedButton5->click(); });
}
