// qunfa-cli count and list on a home of 1,000,000 numbers, each run as a
// process of its own against the same query run by a bare SQLCipher program
// (this harness started with --raw), in turn, best of three. Peak memory is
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

void cliCase(const test::TempHome &home, const QString &command)
{
    const QString bin = QCoreApplication::applicationDirPath();
    ChildBest cli, raw;
    for (int round = 0; round < 3; ++round) {
        raw.keep(bench::runChild(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--raw"), command, home.paths().database(), home.password()}));
        cli.keep(bench::runChild(QDir(bin).filePath(QStringLiteral("qunfa-cli")),
                                 {QStringLiteral("--home"), home.path(), QStringLiteral("--no-upkeep"), command}));
    }
    bench::report({QStringLiteral("cli_") + command, 1000000, cli.seconds, raw.seconds, cli.peakMb,
                   QStringLiteral("baseline_peak_mb=%1 mem_ratio=%2 exit=%3 baseline_exit=%4")
                       .arg(raw.peakMb, 0, 'f', 1)
                       .arg(cli.peakMb / raw.peakMb, 0, 'f', 2)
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
