// The baselines of the qunfa-cli cases, each in a process that loads nothing
// but SQLCipher:
//   qunfa-bench-raw count|list FILE KEY
// runs the same query through the bare API with the engine's default cache;
//   qunfa-bench-raw import FILE KEY CSV kept|rebuilt CACHE_KIB
// puts the second field of every line of CSV (after its header) into the
// queue: the file read in large blocks, one prepared statement in one
// transaction, the index on Mobile kept or dropped and built again at the end.
//
// Built a second time as qunfa-bench-rawqt, it first starts Qt's core the
// way any Qt program does: the floor of a Qt program doing the same work.
#include "raw_csv.h"

#ifdef QUNFA_RAW_WITH_QT
#include <QCoreApplication>
#endif

#include <sqlite3.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int import(sqlite3 *db, const char *csv, bool keepIndex, long cacheKib)
{
    char pragma[64];
    std::snprintf(pragma, sizeof pragma, "PRAGMA cache_size=-%ld", cacheKib);
    sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    if (!keepIndex && sqlite3_exec(db, "DROP INDEX sendqueue_mobile", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 5;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO SendQueue (Mobile) VALUES (?)", -1, &st, nullptr) != SQLITE_OK)
        return 3;
    FILE *f = std::fopen(csv, "rb");
    if (!f)
        return 6;
    bench::rawInsertSecondFields(f, st);
    std::fclose(f);
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 7;
    if (!keepIndex && sqlite3_exec(db, "CREATE INDEX sendqueue_mobile ON sendqueue(Mobile)", nullptr, nullptr, nullptr)
            != SQLITE_OK)
        return 8;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef QUNFA_RAW_WITH_QT
    QCoreApplication app(argc, argv);
#endif
    const bool importing = argc == 7 && std::strcmp(argv[1], "import") == 0;
    if (argc != 4 && !importing)
        return 1;
    const int list = std::strcmp(argv[1], "list") == 0;
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK)
        return 2;
    sqlite3_key(db, argv[3], (int)std::strlen(argv[3]));
    sqlite3_exec(db, "PRAGMA cipher_page_size=4096", NULL, NULL, NULL);
    if (importing) {
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", NULL, NULL, NULL);
        const int status = import(db, argv[4], std::strcmp(argv[5], "kept") == 0, std::atol(argv[6]));
        return sqlite3_close(db) == SQLITE_OK ? status : 4;
    }
    sqlite3_stmt *st = NULL;
    if (sqlite3_prepare_v2(db, list ? "SELECT Mobile FROM sendqueue ORDER BY ID" : "SELECT count(*) FROM sendqueue",
                           -1, &st, NULL) != SQLITE_OK)
        return 3;
    if (list) {
        // Written in large blocks, as qunfa-cli writes.
        static char out[1 << 16];
        size_t used = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_bytes(st, 0);
            if (used + (size_t)n + 1 > sizeof out) {
                std::fwrite(out, 1, used, stdout);
                used = 0;
            }
            std::memcpy(out + used, sqlite3_column_text(st, 0), (size_t)n);
            used += (size_t)n;
            out[used++] = '\n';
        }
        std::fwrite(out, 1, used, stdout);
    } else if (sqlite3_step(st) == SQLITE_ROW) {
        std::printf("%lld\n", sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return sqlite3_close(db) == SQLITE_OK ? 0 : 4;
}
