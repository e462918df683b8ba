// The list on PostgreSQL (qunfa-cli --db) against the best raw way on the
// same cluster: the import of a one-column CSV file against psql's \copy
// (the faster of the index kept and the index dropped and built again, as
// the import does for a large file), dedupe and count against the same
// statements run by psql. Each pair runs
// both on a fresh database that qunfa made (its tables, so the same
// indexes); the pairs alternate which goes first, and the figures are
// medians over the pairs. The cluster is a throwaway one (tests/testkit),
// with fsync off: what is measured is the client's part, not the disk.
#include "bench.h"
#include "pg_cluster.h"
#include "raw_sqlcipher.h"
#include "storage/send_queue.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

using namespace qunfa;
using bench::median;

namespace {

constexpr int kPgPairs = 5;

// One number a line under the header "mobile"; about one in ten repeats an
// earlier one, so that dedupe has work.
QString numbersCsv(qint64 rows)
{
    const QString path = bench::scratchDir() + QStringLiteral("/pg-list-%1.csv").arg(rows);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QRandomGenerator rng{quint32(rows) + 7};
    QByteArray out = "mobile\n";
    for (qint64 i = 0; i < rows; ++i) {
        const quint32 n = i > 0 && rng.bounded(10u) == 0 ? quint32(rng.bounded(quint32(qMin<qint64>(i, 1000000000))))
                                                          : rng.bounded(1000000000u);
        out += "13" + QByteArray::number(n).rightJustified(9, '0') + '\n';
        if (out.size() > (1 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
    return path;
}

struct PgSide {
    std::vector<double> import, dedupe, count, kept, rebuilt;
    int worst = 0;
    void add(std::vector<double> &into, const bench::ChildRun &r)
    {
        into.push_back(r.seconds);
        worst = std::max(worst, r.status);
    }
};

QString cli()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qunfa-cli"));
}

QString psql()
{
    return test::PgCluster::binDir() + QStringLiteral("/psql");
}

void pgCase(const char *name, qint64 rows, int pairs)
{
    test::PgCluster cluster;
    if (!cluster.running()) {
        std::fprintf(stderr, "bench %s skipped: %s\n", name, qPrintable(cluster.reason()));
        return;
    }
    const QString csv = numbersCsv(rows);
    const QString home = bench::scratchDir() + QStringLiteral("/pg-home");
    QDir().mkpath(home);
    PgSide ours, raw;
    int fresh = 0;
    auto freshDatabase = [&] {
        const QString url = cluster.createDatabase(QStringLiteral("bench%1").arg(++fresh));
        // qunfa's tables: both sides load into the same ones.
        bench::runChild(cli(), {QStringLiteral("--home"), home, QStringLiteral("--db"), url, QStringLiteral("count")});
        return url;
    };
    auto runOurs = [&] {
        const QString url = freshDatabase();
        const QStringList db{QStringLiteral("--home"), home, QStringLiteral("--db"), url};
        ours.add(ours.import, bench::runChild(cli(), db + QStringList{QStringLiteral("import"), csv,
                                                                       QStringLiteral("--field"), QStringLiteral("mobile")}));
        ours.add(ours.dedupe, bench::runChild(cli(), db + QStringList{QStringLiteral("dedupe")}));
        ours.add(ours.count, bench::runChild(cli(), db + QStringList{QStringLiteral("count")}));
    };
    const QString copy = QStringLiteral("\\copy sendqueue (Mobile) FROM '%1' WITH (FORMAT csv, HEADER true)").arg(csv);
    auto runRaw = [&] {
        auto psqlOn = [](const QString &url) {
            return QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                               QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), url};
        };
        const bench::ChildRun rebuilt = bench::runChild(
            psql(), psqlOn(freshDatabase())
                        + QStringList{QStringLiteral("-c"), QStringLiteral("DROP INDEX sendqueue_mobile"),
                                      QStringLiteral("-c"), copy, QStringLiteral("-c"),
                                      QStringLiteral("CREATE INDEX sendqueue_mobile ON sendqueue(Mobile)")});
        raw.add(raw.rebuilt, rebuilt);
        const QString url = freshDatabase();
        const QStringList db = psqlOn(url) + QStringList{QStringLiteral("-c")};
        const bench::ChildRun kept = bench::runChild(psql(), db + QStringList{copy});
        raw.add(raw.kept, kept);
        raw.import.push_back(std::min(kept.seconds, rebuilt.seconds));
        raw.add(raw.dedupe, bench::runChild(psql(), db + QStringList{SendQueue::removeDuplicatesStatement(true)}));
        raw.add(raw.count, bench::runChild(psql(), db + QStringList{QStringLiteral("SELECT count(*) FROM sendqueue")}));
    };
    bench::alternate(pairs, runOurs, runRaw);
    auto line = [&](const char *step, const std::vector<double> &o, const std::vector<double> &r) {
        std::vector<double> ratio;
        for (size_t i = 0; i < o.size(); ++i)
            ratio.push_back(o[i] / r[i]);
        bench::report({QStringLiteral("%1_%2").arg(QLatin1String(name), QLatin1String(step)), rows, median(o),
                       median(r),
                       std::nullopt,
                       QStringLiteral("pairs=%1 median_ratio=%2 exit=%3 baseline_exit=%4")
                           .arg(o.size())
                           .arg(median(ratio), 0, 'f', 3)
                           .arg(ours.worst)
                           .arg(raw.worst)});
    };
    line("import", ours.import, raw.import);
    std::fprintf(stdout, "bench %s_import raw_index_kept_s=%.3f raw_index_rebuilt_s=%.3f\n", name, median(raw.kept),
                 median(raw.rebuilt));
    line("dedupe", ours.dedupe, raw.dedupe);
    line("count", ours.count, raw.count);
    QFile::remove(csv);
}

} // namespace

QUNFA_BENCH("pg_list_1m")
{
    pgCase("pg_list_1m", 1000000, kPgPairs);
}

// The growth: ten times the rows, three pairs (compare with pg_list_1m).
QUNFA_BENCH("pg_list_10m")
{
    pgCase("pg_list_10m", 10000000, 3);
}
