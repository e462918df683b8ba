// The baseline of the qunfa-cli cases: "qunfa-bench-raw count|list FILE KEY"
// runs the same query through the bare SQLCipher API, in a process that
// loads nothing else, with the engine's default cache.
#include <sqlite3.h>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 1;
    const int list = strcmp(argv[1], "list") == 0;
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK)
        return 2;
    sqlite3_key(db, argv[3], (int)strlen(argv[3]));
    sqlite3_exec(db, "PRAGMA cipher_page_size=4096", NULL, NULL, NULL);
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
                fwrite(out, 1, used, stdout);
                used = 0;
            }
            memcpy(out + used, sqlite3_column_text(st, 0), (size_t)n);
            used += (size_t)n;
            out[used++] = '\n';
        }
        fwrite(out, 1, used, stdout);
    } else if (sqlite3_step(st) == SQLITE_ROW) {
        printf("%lld\n", sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return sqlite3_close(db) == SQLITE_OK ? 0 : 4;
}
