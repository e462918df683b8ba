/*
 * Checks which locks on one file exclude each other, how a lock changes its mode, and what becomes
 * of it when its holder dies. Conflicts are tried inside one process and against forked children,
 * which holdInChild() starts and which keep their lock until they are killed. The tests share one
 * lock path in a temporary folder, apart from the last, which uses a folder that does not exist. A
 * refusal has to give its reason: Busy for a lock held elsewhere, Unavailable where no lock file
 * can be made.
 */
#include "core/file_lock.h"
#include "core/home_lock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qunfa;

class TestFileLock : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("qunfa.lock")); }

    // A child process that takes the lock, says so through a pipe and then
    // waits to be killed.
    static pid_t holdInChild(const QString &path, FileLock::Mode mode, int slot)
    {
        // The pipe makes the parent wait until the child has tried the lock; without it the parent
        // could test the file before the child holds it.
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            // held stays in scope because the loop below does not end, so the lock lasts until the
            // process is killed. The child thus also never returns into the test code it was
            // forked from.
            const std::unique_ptr<FileLock> held = FileLock::tryLock(path, mode, slot);
            const char ok = held ? '1' : '0';
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = '0';
        // The parent has closed its own writing end by now, so a child that dies without reporting
        // gives an end of file here instead of a wait without end.
        const bool said = ::read(ready[0], &ok, 1) == 1;
        ::close(ready[0]);
        // A child that did not get the lock is still paused, so it is killed and reaped before the
        // failure is reported.
        if (!said || ok != '1') {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }

private Q_SLOTS:
    // QTest calls this before each test function and data row, so each starts without the lock
    // file of the one before.
    void init() { QFile::remove(path()); }

    void modesConflictWithinOneProcess_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("granted");
        QTest::newRow("shared, shared") << int(FileLock::Shared) << int(FileLock::Shared) << true;
        QTest::newRow("shared, exclusive") << int(FileLock::Shared) << int(FileLock::Exclusive) << false;
        QTest::newRow("exclusive, shared") << int(FileLock::Exclusive) << int(FileLock::Shared) << false;
        QTest::newRow("exclusive, exclusive") << int(FileLock::Exclusive) << int(FileLock::Exclusive) << false;
    }
    void modesConflictWithinOneProcess()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, granted);
        // The result is kept in a variable: the lock lasts as long as the object, and a discarded
        // one would be released at once.
        const auto held = FileLock::tryLock(path(), FileLock::Mode(first));
        QVERIFY(held);
        FileLock::Failure why = FileLock::None;
        const auto again = FileLock::tryLock(path(), FileLock::Mode(second), 0, &why);
        QCOMPARE(bool(again), granted);
        QCOMPARE(why, granted ? FileLock::None : FileLock::Busy);
        // wouldBlock() has to agree with the real attempt just made. In the shared, shared row
        // both locks are held by now and a further shared one must still be free to go.
        QCOMPARE(FileLock::wouldBlock(path(), FileLock::Mode(second)), !granted);
        // Another slot of the same file is a lock of its own.
        QVERIFY(FileLock::tryLock(path(), FileLock::Exclusive, 1));
    }

    void downgradeLetsReadersInAndKeepsWritersOut()
    {
        const auto lock = FileLock::tryLock(path(), FileLock::Exclusive);
        QVERIFY(lock);
        QVERIFY(lock->setMode(FileLock::Shared));
        QCOMPARE(lock->mode(), FileLock::Shared);
        const auto reader = FileLock::tryLock(path(), FileLock::Shared);
        QVERIFY(reader);
        QVERIFY(FileLock::wouldBlock(path(), FileLock::Exclusive));
        // Back to exclusive only when the reader has gone.
        QVERIFY(!lock->setMode(FileLock::Exclusive));
        // The refused change must not cost the lock already held: it stays shared, and other
        // readers still get in.
        QCOMPARE(lock->mode(), FileLock::Shared);
        QVERIFY(FileLock::tryLock(path(), FileLock::Shared)); // still held shared
    }

    // The lock of a process that is killed goes with it.
    void killedHolderReleases()
    {
        const pid_t child = holdInChild(path(), FileLock::Exclusive, lockslot::kHome);
        QVERIFY(child > 0);
        FileLock::Failure why = FileLock::None;
        QVERIFY(!FileLock::tryLock(path(), FileLock::Shared, lockslot::kHome, &why));
        QCOMPARE(why, FileLock::Busy);
        QVERIFY(FileLock::tryLock(path(), FileLock::Exclusive, lockslot::kWindow)); // other slot free
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // waitpid() has returned, so the holder is gone for certain and a single attempt without
        // waiting must succeed.
        QVERIFY(FileLock::tryLock(path(), FileLock::Exclusive, lockslot::kHome));
    }

    // lock() waits for a holder that lets go, and gives up after its time.
    void waitingLock()
    {
        const pid_t child = holdInChild(path(), FileLock::Exclusive, 0);
        QVERIFY(child > 0);
        QElapsedTimer clock;
        clock.start();
        FileLock::Failure why = FileLock::None;
        QVERIFY(!FileLock::lock(path(), FileLock::Shared, 0, 200, &why));
        QCOMPARE(why, FileLock::Busy);
        QVERIFY(clock.elapsed() >= 200);
        // A second process does the killing, because this one is blocked in lock() when the holder
        // has to go. It leaves through _exit(), which skips the cleanup inherited from the test
        // process.
        const pid_t killer = ::fork();
        if (killer == 0) {
            ::usleep(300000);
            ::kill(child, SIGKILL);
            ::_exit(0);
        }
        clock.restart();
        QVERIFY(FileLock::lock(path(), FileLock::Shared, 0, 20000));
        // The clock starts after the fork, so part of the killer's 300 ms may already have passed;
        // 250 allows for that and still proves that lock() waited.
        QVERIFY(clock.elapsed() >= 250);
        ::waitpid(killer, nullptr, 0);
        ::waitpid(child, nullptr, 0);
    }

    // Where no lock file can be made the failure says so, not "busy".
    void unwritableFolderIsUnavailable()
    {
        const QString missing = dir.filePath(QStringLiteral("no/such/folder/qunfa.lock"));
        FileLock::Failure why = FileLock::None;
        QVERIFY(!FileLock::tryLock(missing, FileLock::Shared, 0, &why));
        QCOMPARE(why, FileLock::Unavailable);
        // Without a file there is no holder to wait for, so the answer is that nothing blocks,
        // even for an exclusive lock.
        QVERIFY(!FileLock::wouldBlock(missing, FileLock::Exclusive));
        // A home without a lock file still gives a (holding nothing) shared lock.
        const auto home = HomeLock::shared(AppPaths(dir.filePath(QStringLiteral("no/such/folder"))), 100);
        QVERIFY(home);
        // The object is there so that callers can go on, but it must not claim to be alone on the
        // home, since it holds no lock that could prove it.
        QVERIFY(!home->isAlone());
    }
};

QTEST_GUILESS_MAIN(TestFileLock)
#include "test_file_lock.moc"
