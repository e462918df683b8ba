// The database layer: re-reading the list query and bulk inserts.
#include "bench.h"
#include "storage/recipient_db.h"
#include "storage/schema.h"

#include <QDir>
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
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(rawPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        const QByteArray key = kKey.toUtf8();
        sqlite3_key(db, key.constData(), key.size());
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        baseline = bench::timeIt([&] {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO sendqueue (Mobile) VALUES (?)", -1, &st, nullptr);
            char buf[16];
            for (qint64 i = 0; i < n; ++i) {
                const int len = std::snprintf(buf, sizeof buf, "%lld", 13000000000LL + i * 7);
                sqlite3_bind_text(st, 1, buf, len, SQLITE_TRANSIENT);
                sqlite3_step(st);
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        });
        sqlite3_close(db);
    }
    const QString path = freshDb(QStringLiteral("layer.db"));
    qunfa::Connection c(path, kKey);
    c.open();
    const double secs = bench::timeIt([&] { fillNumbers(c, n); });
    bench::report({QStringLiteral("storage_insert"), n, secs, baseline, {}, {}});
}
