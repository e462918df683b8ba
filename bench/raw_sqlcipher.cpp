#include "raw_sqlcipher.h"

#include "bench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

void rawExec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "raw baseline failed: %s: %s\n", sql, error ? error : "?");
        std::abort();
    }
}

sqlite3_stmt *rawPrepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw baseline failed: %s: %s\n", sql, sqlite3_errmsg(db));
        std::abort();
    }
    return statement;
}

void rawStep(sqlite3 *db, sqlite3_stmt *statement)
{
    if (sqlite3_step(statement) != SQLITE_DONE) {
        std::fprintf(stderr, "raw baseline failed: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    sqlite3_reset(statement);
}

sqlite3 *rawOpen(const QString &path, const QString &key, qint64 cacheKib)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw baseline cannot open %s\n", qPrintable(path));
        std::abort();
    }
    const QByteArray k = key.toUtf8();
    sqlite3_key(db, k.constData(), int(k.size()));
    rawExec(db, "PRAGMA cipher_page_size=4096");
    rawExec(db, "PRAGMA journal_mode=WAL");
    rawExec(db, "PRAGMA synchronous=NORMAL");
    rawExec(db, QByteArray("PRAGMA cache_size=-" + QByteArray::number(cacheKib)).constData());
    return db;
}

void rawClose(sqlite3 *db)
{
    if (sqlite3_close(db) != SQLITE_OK) {
        std::fprintf(stderr, "raw baseline: statements left open\n");
        std::abort();
    }
}

void copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(to + QLatin1String(suffix));
    if (!QFile::copy(from, to)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(from));
        std::abort();
    }
}

ChildRun runChild(const QString &program, const QStringList &args)
{
    // The child's own peak comes from GNU time: a child spawned straight from
    // this large process would inherit its high-water mark across exec.
    const QString peakFile = QDir(scratchDir()).filePath(QStringLiteral("child-peak.txt"));
    const bool timed = QFile::exists(QStringLiteral("/usr/bin/time"));
    QStringList all;
    if (timed)
        all << QStringLiteral("/usr/bin/time") << QStringLiteral("-f") << QStringLiteral("%M") << QStringLiteral("-o")
            << peakFile;
    all << program << args;
    std::vector<QByteArray> bytes;
    for (const QString &a : all)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = t.nsecsElapsed() / 1e9;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile peak(peakFile);
    if (timed && peak.open(QIODevice::ReadOnly)) {
        // "Command exited with non-zero status N" may come first.
        const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
        run.peakMb = lines.last().trimmed().toDouble() / 1024.0;
    } else {
        run.peakMb = -1;
    }
    return run;
}

} // namespace bench
