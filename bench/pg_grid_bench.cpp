// The window's grid: opening its model on a list and jumping to the last
// row, on PostgreSQL (pages by keyset) against info.db of 1,000,000 rows
// (rows read in order up to the one shown), in interleaved pairs. Each
// opening is a new connection, as a start of the window is; the figures
// are medians over the pairs.
#include "bench.h"
#include "gui/recipient_model.h"
#include "pg_cluster.h"
#include "testkit.h"

#include <cstdio>

using namespace qunfa;
using bench::median;

namespace {

struct Opened {
    double seconds = 0;
    qsizetype fetched = 0;
    QString last;
};

// What the window does: connect, count, show the model, then its last row.
Opened openAndJump(const std::function<std::unique_ptr<Connection>()> &connect)
{
    Opened out;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<ListQuery> list;
    out.seconds = bench::timeIt([&] {
        conn = connect();
        list = std::make_unique<ListQuery>(*conn);
        RecipientModel model(*list);
        list->changed = [&model](bool appended) { model.refresh(appended); };
        list->open();
        out.last = model.index(model.rowCount() - 1, 0).data().toString();
        list->changed = nullptr;
    });
    out.fetched = list->rowsFetched();
    return out;
}

void pairRounds(const QString &name, const QString &url, const test::TempHome &home, qint64 pgRows, qint64 fileRows,
                int pairs)
{
    std::vector<double> server, file, ratio;
    Opened lastServer, lastFile;
    auto onServer = [&] {
        lastServer = openAndJump([&] { return std::make_unique<Connection>(ServerAddress{url}); });
        server.push_back(lastServer.seconds);
    };
    auto onFile = [&] {
        lastFile = openAndJump([&] { return std::make_unique<Connection>(home.paths().database(), home.password()); });
        file.push_back(lastFile.seconds);
    };
    bench::alternate(pairs, onServer, onFile);
    for (size_t i = 0; i < server.size(); ++i)
        ratio.push_back(server[i] / file[i]);
    bench::report({name, pgRows, median(server), median(file), std::nullopt,
                   QStringLiteral("pairs=%1 median_ratio=%2 baseline_rows=%3 rows_fetched=%4 baseline_rows_fetched=%5"
                                  " last=%6 baseline_last=%7")
                       .arg(pairs)
                       .arg(median(ratio), 0, 'f', 3)
                       .arg(fileRows)
                       .arg(lastServer.fetched)
                       .arg(lastFile.fetched)
                       .arg(lastServer.last, lastFile.last)});
}

void gridCase(const char *name, qint64 pgRows, int pairs)
{
    constexpr qint64 kFileRows = 1000000;
    test::PgCluster cluster;
    if (!cluster.running()) {
        std::fprintf(stderr, "bench %s skipped: %s\n", name, qPrintable(cluster.reason()));
        return;
    }
    const QString url = cluster.createDatabase(QStringLiteral("grid"));
    {
        Connection c{ServerAddress{url}};
        c.open(); // the tables
    }
    cluster.psql(QStringLiteral("grid"), QStringLiteral("INSERT INTO sendqueue (Mobile) SELECT '139' || lpad(g::text, 8, '0')"
                                                        " FROM generate_series(1, %1) g")
                                             .arg(pgRows));
    test::TempHome home;
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        c.exec(QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < %1)"
                              " INSERT INTO sendqueue (Mobile) SELECT '139' || substr('0000000' || n, -8) FROM g")
                   .arg(kFileRows));
    }
    // Fresh from the insert, and after the VACUUM that autovacuum soon
    // makes of a bulk insert (the count may then read the index alone).
    for (const bool vacuumed : {false, true}) {
        if (vacuumed)
            cluster.psql(QStringLiteral("grid"), QStringLiteral("VACUUM ANALYZE sendqueue"));
        pairRounds(QStringLiteral("%1_%2").arg(QLatin1String(name), vacuumed ? QStringLiteral("vacuumed")
                                                                             : QStringLiteral("fresh")),
                   url, home, pgRows, kFileRows, pairs);
    }
}

} // namespace

QUNFA_BENCH("pg_grid_1m")
{
    gridCase("pg_grid_1m", 1000000, 5);
}

// Ten times the rows on the server against the same 1,000,000 in info.db.
QUNFA_BENCH("pg_grid_10m")
{
    gridCase("pg_grid_10m", 10000000, 5);
}
