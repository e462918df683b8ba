// qunfa-cli count and list on a home of 1,000,000 numbers, each run as a
// process of its own against the same query run by a bare SQLCipher program
// (qunfa-bench-raw, which loads SQLCipher alone), in turn, best of five. Peak memory is
// the child's own.
#include "bench.h"
#include "ini_file_rm.h"
#include "raw_sqlcipher.h"
#include "recipient_db.h"
#include "settings.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <algorithm>

using namespace qunfa;

namespace {

struct ChildBest {
    double seconds = 1e9;
    double peakMb = 0;
    int status = 0;
    void keep(const bench::ChildRun &r)
    {
        seconds = std::min(seconds, r.seconds);
        peakMb = std::max(peakMb, r.peakMb);
        status = std::max(status, r.status);
    }
};

// Peak memory of a program that starts and ends at once: the libraries it
// loads, which every run of it carries whatever the job.
double startPeakMb(const QString &program, const QStringList &args)
{
    ChildBest best;
    for (int round = 0; round < 3; ++round)
        best.keep(bench::runChild(program, args));
    return best.peakMb;
}

void cliCase(const test::TempHome &home, const QString &command)
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString cliProgram = QDir(bin).filePath(QStringLiteral("qunfa-cli"));
    const QString rawProgram = QDir(bin).filePath(QStringLiteral("qunfa-bench-raw"));
    ChildBest cli, raw;
    for (int round = 0; round < 5; ++round) {
        raw.keep(bench::runChild(rawProgram, {command, home.paths().database(), home.password()}));
        cli.keep(bench::runChild(cliProgram, {QStringLiteral("--home"), home.path(), QStringLiteral("--no-upkeep"), command}));
    }
    // The job's own memory: the peak above what the program takes to start.
    const double cliStart = startPeakMb(cliProgram, {QStringLiteral("--version")});
    const double rawStart = startPeakMb(rawProgram, {});
    bench::report({QStringLiteral("cli_") + command, 1000000, cli.seconds, raw.seconds, cli.peakMb,
                   QStringLiteral("baseline_peak_mb=%1 mem_ratio=%2 start_peak_mb=%3 baseline_start_peak_mb=%4 "
                                  "job_mem_ratio=%5 exit=%6 baseline_exit=%7")
                       .arg(raw.peakMb, 0, 'f', 1)
                       .arg(cli.peakMb / raw.peakMb, 0, 'f', 2)
                       .arg(cliStart, 0, 'f', 1)
                       .arg(rawStart, 0, 'f', 1)
                       .arg((cli.peakMb - cliStart) / (raw.peakMb - rawStart), 0, 'f', 2)
                       .arg(cli.status)
                       .arg(raw.status)});
}

} // namespace

QUNFA_BENCH("cli_count_list")
{
    test::TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        c.begin();
        Statement s = c.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES (?)"));
        QRandomGenerator rng(7);
        for (int i = 0; i < 1000000; ++i) {
            const QByteArray n = "13" + QByteArray::number(rng.bounded(1000000000u)).rightJustified(9, '0');
            s.bindUtf8(1, n.constData(), int(n.size())).run();
            s.reset();
        }
        c.commit();
        c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    cliCase(home, QStringLiteral("count"));
    cliCase(home, QStringLiteral("list"));
}
