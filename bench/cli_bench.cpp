// qunfa-cli as a whole process against the best raw use of the library in a
// process of its own (qunfa-bench-raw, which loads SQLCipher alone): count
// and list on a home of 1,000,000 numbers, and the import of a 1,000,000-row
// CSV file. The two run in turn, pair after pair; the figures are medians
// over the pairs (the ratios the medians of each pair's own ratio), so that
// a busy moment of the machine spoils one pair, not the result. Peak memory
// is each child's own.
#include "bench.h"
#include "storage/ini_file_rm.h"
#include "raw_sqlcipher.h"
#include "storage/recipient_db.h"
#include "storage/schema.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>

using namespace qunfa;
using bench::median;

namespace {

constexpr int kPairs = 7;

struct Pairs {
    std::vector<double> ours, raw, oursMb, rawMb, ratio, memRatio;
    int oursStatus = 0, rawStatus = 0;
    void add(const bench::ChildRun &o, const bench::ChildRun &r)
    {
        ours.push_back(o.seconds);
        raw.push_back(r.seconds);
        oursMb.push_back(o.peakMb);
        rawMb.push_back(r.peakMb);
        ratio.push_back(o.seconds / r.seconds);
        memRatio.push_back(o.peakMb / r.peakMb);
        oursStatus = std::max(oursStatus, o.status);
        rawStatus = std::max(rawStatus, r.status);
    }
    void report(const QString &name, qint64 rows, const QString &extra = {}) const
    {
        bench::report({name, rows, median(ours), median(raw), median(oursMb),
                       QStringLiteral("pairs=%1 median_ratio=%2 baseline_peak_mb=%3 median_mem_ratio=%4 exit=%5 "
                                      "baseline_exit=%6%7")
                           .arg(ours.size())
                           .arg(median(ratio), 0, 'f', 3)
                           .arg(median(rawMb), 0, 'f', 1)
                           .arg(median(memRatio), 0, 'f', 3)
                           .arg(oursStatus)
                           .arg(rawStatus)
                           .arg(extra.isEmpty() ? QString() : u' ' + extra)});
    }
};

QString program(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// Peak memory of a program that starts and ends at once: the libraries it
// loads, which every run of it carries whatever the job.
double startPeakMb(const QString &path, const QStringList &args)
{
    std::vector<double> peaks;
    for (int round = 0; round < 3; ++round)
        peaks.push_back(bench::runChild(path, args).peakMb);
    return median(peaks);
}

// Besides the bare baseline, the same query in a program that starts Qt's
// core first (qunfa-bench-rawqt): how much of the gap any Qt program has;
// and in qunfa-cli-full, the program that starts everything any command
// needs: what qunfa-cli saves by starting only the list's part.
void queryCase(const test::TempHome &home, const QString &command)
{
    Pairs pairs;
    std::vector<double> qtPeaks, whole, wholePeaks, wholeRatio, wholeMemRatio;
    const QStringList rawArgs{command, home.paths().database(), home.password()};
    const QStringList args{QStringLiteral("--home"), home.path(), command};
    for (int round = 0; round < kPairs; ++round) {
        const bench::ChildRun raw = bench::runChild(program("qunfa-bench-raw"), rawArgs);
        const bench::ChildRun ours = bench::runChild(program("qunfa-cli"), args);
        const bench::ChildRun all = bench::runChild(program("qunfa-cli-full"), args);
        qtPeaks.push_back(bench::runChild(program("qunfa-bench-rawqt"), rawArgs).peakMb);
        pairs.add(ours, raw);
        whole.push_back(all.seconds);
        wholePeaks.push_back(all.peakMb);
        wholeRatio.push_back(ours.seconds / all.seconds);
        wholeMemRatio.push_back(ours.peakMb / all.peakMb);
    }
    pairs.report(QStringLiteral("cli_") + command, 1000000,
                 QStringLiteral("start_peak_mb=%1 baseline_start_peak_mb=%2 qt_baseline_peak_mb=%3 whole_s=%4 "
                                "whole_peak_mb=%5 whole_start_peak_mb=%6 vs_whole_ratio=%7 vs_whole_mem_ratio=%8")
                     .arg(startPeakMb(program("qunfa-cli"), {QStringLiteral("--version")}), 0, 'f', 1)
                     .arg(startPeakMb(program("qunfa-bench-raw"), {}), 0, 'f', 1)
                     .arg(median(qtPeaks), 0, 'f', 1)
                     .arg(median(whole), 0, 'f', 4)
                     .arg(median(wholePeaks), 0, 'f', 1)
                     .arg(startPeakMb(program("qunfa-cli-full"), {QStringLiteral("--version")}), 0, 'f', 1)
                     .arg(median(wholeRatio), 0, 'f', 3)
                     .arg(median(wholeMemRatio), 0, 'f', 3));
}

QString writeCsv(qint64 rows)
{
    const QString path = bench::scratchDir() + QStringLiteral("/cli-list-%1.csv").arg(rows);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QRandomGenerator rng{quint32(rows)};
    QByteArray out = "n,mobile,name\n";
    for (qint64 i = 0; i < rows; ++i) {
        out += QByteArray::number(i) + ",13" + QByteArray::number(rng.bounded(1000000000u)).rightJustified(9, '0')
            + ",user" + QByteArray::number(i % 1000) + '\n';
        if (out.size() > (1 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
    return path;
}

// The import of a CSV file into an empty list: qunfa-cli against the raw
// loop, whose faster way (the index kept, or dropped and built again) is the
// baseline of each pair.
void importCase(qint64 rows)
{
    const QString csv = writeCsv(rows);
    const QString templ = bench::scratchDir() + QStringLiteral("/cli-import-template.db");
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(templ + QLatin1String(suffix));
    {
        Connection c(templ, test::kTestDbPassword);
        c.create();
        createSchema(c);
        c.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    const QString home = bench::scratchDir() + QStringLiteral("/cli-import-home");
    QDir().mkpath(home);
    TIniFileRM(home + QStringLiteral("/config.dat")).WriteString(cfg::kDatabase, cfg::kDatabasePassword, test::kTestDbPassword);
    const QString rawDb = bench::scratchDir() + QStringLiteral("/cli-import-raw.db");
    const QString cacheKib = QString::number(std::max<qint64>(32768, rows * 128 / 1024));
    auto fresh = [&](const QString &path) {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        bench::copyFile(templ, path);
    };
    Pairs pairs;
    std::vector<double> kept, rebuilt;
    for (int round = 0; round < kPairs; ++round) {
        bench::ChildRun best;
        for (const char *way : {"kept", "rebuilt"}) {
            fresh(rawDb);
            const bench::ChildRun r = bench::runChild(
                program("qunfa-bench-raw"),
                {QStringLiteral("import"), rawDb, test::kTestDbPassword, csv, QString::fromLatin1(way), cacheKib});
            (way[0] == 'k' ? kept : rebuilt).push_back(r.seconds);
            if (best.status != 0 || r.seconds < best.seconds)
                best = r;
        }
        fresh(home + QStringLiteral("/info.db"));
        const bench::ChildRun ours = bench::runChild(
            program("qunfa-cli"), {QStringLiteral("--home"), home, QStringLiteral("import"), csv, QStringLiteral("--field"),
                                   QStringLiteral("mobile")});
        pairs.add(ours, best);
    }
    pairs.report(QStringLiteral("cli_import_csv"), rows,
                 QStringLiteral("raw_index_kept_s=%1 raw_index_rebuilt_s=%2")
                     .arg(median(kept), 0, 'f', 3)
                     .arg(median(rebuilt), 0, 'f', 3));
    QFile::remove(csv);
}

} // namespace

QUNFA_BENCH("cli_count_list")
{
    test::TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        qunfa::Transaction transaction(c, qunfa::Transaction::Deferred);
        Statement s = c.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES (?)"));
        QRandomGenerator rng(7);
        for (int i = 0; i < 1000000; ++i) {
            const QByteArray n = "13" + QByteArray::number(rng.bounded(1000000000u)).rightJustified(9, '0');
            s.bindUtf8(1, n.constData(), int(n.size())).run();
            s.reset();
        }
        transaction.commit();
        c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    queryCase(home, QStringLiteral("count"));
    queryCase(home, QStringLiteral("list"));
}

QUNFA_BENCH("cli_import_1m")
{
    importCase(1000000);
}
