// The database layer: re-reading the list query and bulk inserts.
#include "bench.h"
#include "raw_sqlcipher.h"
#include "sending/delivery_log.h"
#include "storage/recipient_db.h"
#include "storage/schema.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace {

const QString kKey = QStringLiteral("bench-key!");

QString freshDb(const QString &name)
{
    const QString path = QDir(bench::scratchDir()).filePath(name);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    qunfa::Connection c(path, kKey);
    c.create();
    qunfa::createSchema(c);
    return path;
}

void fillNumbers(qunfa::Connection &c, qint64 n)
{
    qunfa::Transaction transaction(c, qunfa::Transaction::Deferred);
    qunfa::Statement s = c.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES (?)"));
    char buf[16];
    for (qint64 i = 0; i < n; ++i) {
        const int len = std::snprintf(buf, sizeof buf, "%lld", 13000000000LL + i * 7);
        s.bindUtf8(1, buf, len).run();
        s.reset();
    }
    transaction.commit();
}

} // namespace

QUNFA_BENCH("storage_reread_1m")
{
    const QString path = freshDb(QStringLiteral("reread.db"));
    qunfa::Connection c(path, kKey);
    c.open();
    fillNumbers(c, 1000000);
    qunfa::ListQuery q(c);
    q.open();
    q.close();
    bench::resetPeak();
    const double secs = bench::timeIt([&] {
        q.open();
        q.close();
        q.open();
    });
    bench::report({QStringLiteral("storage_reread"), q.rowCount(), secs / 2, {}, bench::peakMb(), {}});
}

QUNFA_BENCH("storage_insert_500k")
{
    const qint64 n = 500000;
    // Baseline: raw prepared SQLCipher inserts in one transaction.
    const QString rawPath = freshDb(QStringLiteral("raw.db"));
    double baseline = 0;
    {
        // With the program's key, 4 KiB pages, WAL and its page cache.
        sqlite3 *db = bench::rawOpen(rawPath, kKey, 32768);
        baseline = bench::timeIt([&] {
            bench::rawExec(db, "BEGIN");
            sqlite3_stmt *st = bench::rawPrepare(db, "INSERT INTO sendqueue (Mobile) VALUES (?)");
            char buf[16];
            for (qint64 i = 0; i < n; ++i) {
                const int len = std::snprintf(buf, sizeof buf, "%lld", 13000000000LL + i * 7);
                sqlite3_bind_text(st, 1, buf, len, SQLITE_TRANSIENT);
                bench::rawStep(db, st);
            }
            sqlite3_finalize(st);
            bench::rawExec(db, "COMMIT");
        });
        bench::rawClose(db);
    }
    const QString path = freshDb(QStringLiteral("layer.db"));
    qunfa::Connection c(path, kKey);
    c.open();
    const double secs = bench::timeIt([&] { fillNumbers(c, n); });
    bench::report({QStringLiteral("storage_insert"), n, secs, baseline, {}, {}});
}

// Delivery reports: 1,000,000 accepted messages, then one batch of a report
// for each (5 % failed) applied through the delivery log (the message's
// state, its number's and the run's counts), against raw SQLCipher setting
// each message's state by its ID in one transaction.
QUNFA_BENCH("delivery_reports_1m")
{
    const qint64 n = 1000000;
    // A gateway's message IDs as one in service gives them: its counter
    // well past its first digits.
    constexpr qint64 kFirstId = 10000001;
    const QString seed = freshDb(QStringLiteral("reports-seed.db"));
    double acceptSecs = 0;
    {
        qunfa::Connection c(seed, kKey);
        c.open();
        QStringList numbers, ids;
        acceptSecs = bench::timeIt([&] {
            // As a run records them: one transaction per batch of 500.
            for (qint64 b = 0; b < n; b += 500) {
                numbers.clear();
                ids.clear();
                for (qint64 i = b; i < b + 500; ++i) {
                    numbers.append(QString::number(13000000000LL + i));
                    ids.append(QString::number(kFirstId + i));
                }
                qunfa::Transaction t(c);
                qunfa::DeliveryLog(c).accepted(QStringLiteral("run-1"), 0, 1, numbers, ids, {}, 1000);
                t.commit();
            }
        });
    }
    const auto copyOf = [&](const QString &name) {
        const QString path = QDir(bench::scratchDir()).filePath(name);
        bench::copyFile(seed, path);
        return path;
    };
    const auto stateOf = [](qint64 i) { return i % 20 == 7 ? 3 : 2; };

    const QString rawPath = copyOf(QStringLiteral("reports-raw.db"));
    double baseline = 0;
    {
        // With the program's key, 4 KiB pages, WAL and its page cache.
        sqlite3 *db = bench::rawOpen(rawPath, kKey, 32768);
        baseline = bench::timeIt([&] {
            bench::rawExec(db, "BEGIN");
            sqlite3_stmt *st = bench::rawPrepare(db, "UPDATE delivery SET msg_state = ? WHERE msg_id = ?");
            char buf[16];
            for (qint64 i = 0; i < n; ++i) {
                const int len = std::snprintf(buf, sizeof buf, "%lld", kFirstId + i);
                sqlite3_bind_int(st, 1, stateOf(i));
                sqlite3_bind_text(st, 2, buf, len, SQLITE_TRANSIENT);
                bench::rawStep(db, st);
                // A baseline that updates nothing must not pass for a fast one.
                if (sqlite3_changes(db) != 1)
                    qFatal("raw baseline: message %lld not found", kFirstId + i);
            }
            sqlite3_finalize(st);
            bench::rawExec(db, "COMMIT");
        });
        bench::rawClose(db);
    }

    const QString path = copyOf(QStringLiteral("reports-layer.db"));
    qunfa::Connection c(path, kKey);
    c.open();
    // The reports as the gateway client hands them over.
    std::vector<qunfa::DeliveryReport> reports(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i) {
        qunfa::DeliveryReport &r = reports[size_t(i)];
        r.messageId = QString::number(kFirstId + i);
        r.number = QString::number(13000000000LL + i);
        r.state = qunfa::DeliveryState(stateOf(i));
        r.error = stateOf(i) == 3 ? 2 : 0;
        r.at = 2000;
    }
    bench::resetPeak();
    qunfa::ApplyResult applied;
    const double secs = bench::timeIt([&] { applied = qunfa::DeliveryLog(c).apply(reports, 2000); });
    const qunfa::DeliveryCounts counts = qunfa::DeliveryLog(c).counts(QStringLiteral("run-1"));
    bench::report({QStringLiteral("delivery_reports"), applied.applied, secs, baseline, bench::peakMb(),
                   QStringLiteral("delivered=%1 failed=%2 accept_seconds=%3")
                       .arg(counts.delivered)
                       .arg(counts.failed)
                       .arg(acceptSecs, 0, 'f', 3)});
}
