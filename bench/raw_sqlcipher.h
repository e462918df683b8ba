#pragma once
// Baselines straight on the SQLCipher C API: what a competent engineer gets
// from the library alone, with the program's key, 4 KiB pages and journal.
#include <QString>
#include <sqlite3.h>

namespace bench {

// Opens an existing keyed file with 4 KiB pages, WAL and synchronous=NORMAL
// and the given page cache (KiB). Aborts the harness on a failure: a broken
// baseline must not pass for a fast one.
sqlite3 *rawOpen(const QString &path, const QString &key, qint64 cacheKib);
void rawExec(sqlite3 *db, const char *sql);
// A prepared statement; aborts when it does not prepare.
sqlite3_stmt *rawPrepare(sqlite3 *db, const char *sql);
// Runs a prepared statement that returns no row, and resets it; aborts on a failure.
void rawStep(sqlite3 *db, sqlite3_stmt *statement);
void rawClose(sqlite3 *db);

// A copy of a database file (and nothing of a log: it must be checkpointed).
void copyFile(const QString &from, const QString &to);

// A child process run to its end: wall seconds and its own peak memory
// (through /usr/bin/time; -1 without it).
struct ChildRun {
    double seconds = 0;
    double peakMb = 0;
    int status = -1;
};
// stdout goes to /dev/null.
ChildRun runChild(const QString &program, const QStringList &args);

} // namespace bench
