#include "core/home_lock.h"
#include "storage/ini_file_rm.h"
#include "storage/recipient_db.h"
#include "storage/schema.h"
#include "sending/send_journal.h"
#include "storage/settings.h"
#include "gui/single_window.h"
#include "storage/upkeep.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace qunfa;
using test::ScriptedSeam;
using test::TempHome;

namespace {

// One start as the desktop program makes it: the home alone when nobody
// else uses it, then the upkeep.
void desktopStart(const AppPaths &paths, MessageSeam &seam)
{
    const std::unique_ptr<HomeLock> lock = HomeLock::forStart(paths, 1000);
    RunStartupMaintenance(paths, seam, *lock);
}

QString binary(const QString &name)
{
    return QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(name);
}

// The real desktop program on a home, killed at the end of the test.
struct Window {
    explicit Window(const QString &home)
    {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(binary(QStringLiteral("qunfa")), {QStringLiteral("--home"), home});
    }
    ~Window()
    {
        process.kill();
        process.waitForFinished(10000);
    }
    QProcess process;
};

QStringList cli(const QString &home, const QStringList &args)
{
    QProcess p;
    p.start(binary(QStringLiteral("qunfa-cli")), QStringList{QStringLiteral("--home"), home} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError())};
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

ino_t inode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    static int counter(const TempHome &home)
    {
        return TIniFileRM(home.paths().config()).ReadInteger(cfg::kOther, cfg::kBootCount, -1);
    }
    static void keyConfig(const TempHome &home)
    {
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    }
    static QStringList queue(const TempHome &home)
    {
        Connection c(home.paths().database(), home.password());
        return test::queueNumbers(c);
    }

private Q_SLOTS:
    void firstStartCreatesAnEncodedCounter()
    {
        TempHome home;
        ScriptedSeam seam;
        QVERIFY(!QFile::exists(home.paths().config()));
        desktopStart(home.paths(), seam);
        QCOMPARE(counter(home), 1);
        QFile f(home.paths().config());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        QVERIFY(!raw.contains("Other") && !raw.contains("BootCount"));
        QVERIFY(seam.messages.empty());
    }

    void sixStartsEmptyTheQueueOnceAndCompact_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("the operator empties the list") << true;
        QTest::newRow("the operator keeps the list") << false;
    }

    // The sixth start compacts; unsent numbers go only when the operator
    // says so, and open submissions stay whatever the answer.
    void sixStartsEmptyTheQueueOnceAndCompact()
    {
        QFETCH(bool, clear);
        TempHome home(true);
        keyConfig(home);
        {
            Connection c(home.paths().database(), home.password());
            test::fillQueue(c, {QStringLiteral("13800000001"), QStringLiteral("13800000002")});
        }
        {
            // A batch in flight of an earlier send run: the upkeep keeps it.
            Connection c(home.paths().database(), home.password());
            SendJournal(c).claim(QStringLiteral("run"), "key", {QStringLiteral("part")}, {},
                                 {QStringLiteral("13900000009")}, {0},
                                 [](const QStringList &n) { return n.join(u','); });
        }
        ScriptedSeam seam;
        for (int start = 1; start <= 5; ++start) {
            desktopStart(home.paths(), seam);
            QCOMPARE(counter(home), start);
            QCOMPARE(queue(home).size(), 2);
        }
        const ino_t before = inode(home.paths().database());
        QVERIFY(seam.messages.empty());
        seam.answers = {clear};
        desktopStart(home.paths(), seam);
        QCOMPARE(counter(home), 0);
        QCOMPARE(queue(home).size(), clear ? 0 : 2);
        QCOMPARE(seam.texts(), QStringList{QStringLiteral("发送列表中还有2个号码没有发送，是否清空？")});
        QVERIFY(inode(home.paths().database()) != before); // compacted either way
        QVERIFY(!QFile::exists(home.paths().compactCopy()));
        QVERIFY(!QFile::exists(home.paths().compactCopy() + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(home.paths().compactCopy() + QStringLiteral("-journal")));
        // The compacted file keeps its key, the reference data and the journal.
        Connection c(home.paths().database(), home.password());
        const std::vector<JournalEntry> open = SendJournal(c).openEntries();
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0].numbers, QStringList{QStringLiteral("13900000009")});
        Statement s = c.prepare(QStringLiteral("SELECT count(*) FROM SectionNum"));
        QVERIFY(s.next());
        QCOMPARE(s.integer(0), 8);
        Connection wrong(home.paths().database(), QStringLiteral("wrong"));
        QVERIFY_THROWS_EXCEPTION(DbError, wrong.open());
    }

    void leftoverCopyIsReplaced()
    {
        TempHome home;
        keyConfig(home);
        QFile stale(home.paths().compactCopy());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left by a crashed run");
        stale.close();
        TIniFileRM(home.paths().config()).WriteInteger(cfg::kOther, cfg::kBootCount, 5);
        ScriptedSeam seam;
        desktopStart(home.paths(), seam);
        QVERIFY(seam.messages.empty());
        QCOMPARE(counter(home), 0);
        QVERIFY(!QFile::exists(home.paths().compactCopy()));
    }

    void failedCompactionIsReportedAndRetried()
    {
        TempHome home;
        keyConfig(home);
        {
            Connection c(home.paths().database(), home.password());
            test::fillQueue(c, {QStringLiteral("1")});
        }
        // A folder in the way of the copy makes every compaction fail.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("da.mdb/blocker")));
        TIniFileRM(home.paths().config()).WriteInteger(cfg::kOther, cfg::kBootCount, 5);
        ScriptedSeam seam;
        seam.answers = {true};
        desktopStart(home.paths(), seam);
        QCOMPARE(seam.messages.size(), size_t(2)); // the question, then the failure
        QCOMPARE(seam.messages[1].text, QStringLiteral("数据库文件压缩失败"));
        QCOMPARE(seam.messages[1].caption, QStringLiteral("错误"));
        QCOMPARE(counter(home), 6);
        QVERIFY(queue(home).isEmpty()); // emptied before the compaction
        desktopStart(home.paths(), seam);
        QCOMPARE(seam.messages.size(), size_t(3));
        QCOMPARE(counter(home), 7);
        QVERIFY(QFile::exists(home.paths().database()));
    }

    void missingDatabaseAtAnUpkeepStartIsAnError()
    {
        TempHome home;
        keyConfig(home);
        QVERIFY(QFile::remove(home.paths().database()));
        TIniFileRM(home.paths().config()).WriteInteger(cfg::kOther, cfg::kBootCount, 5);
        ScriptedSeam seam;
        QVERIFY_THROWS_EXCEPTION(DbError, desktopStart(home.paths(), seam));
        QCOMPARE(counter(home), 5); // not written: the next start tries again
        QVERIFY(!QFile::exists(home.paths().database()));
    }

    void brokenCounterEndsTheStart()
    {
        TempHome home;
        QFile f(home.paths().config());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(("[" + TIniFileRM::EncodeName(cfg::kOther) + "]\r\n" + TIniFileRM::EncodeName(cfg::kBootCount)
                 + "=ab12cdef\r\n").toLatin1());
        f.close();
        ScriptedSeam seam;
        QVERIFY_THROWS_EXCEPTION(IniError, desktopStart(home.paths(), seam));
    }

    // The upkeep moves a file of an earlier version (1 KiB pages) to 4 KiB
    // pages under the same key: the queue is emptied as always, every other
    // row stays, and an index on the queue that a crash left out is back. A
    // compaction alone keeps the queue too.
    void upkeepMovesOldFilesToFourKiBPages()
    {
        TempHome home(true);
        keyConfig(home);
        {
            Connection c(home.paths().database(), home.password());
            test::fillQueue(c, {QStringLiteral("13800000001")});
            SendJournal(c).claim(QStringLiteral("run"), "key", {QStringLiteral("part")}, {},
                                 {QStringLiteral("13900000009")}, {0},
                                 [](const QStringList &n) { return n.join(u','); });
            test::copyWithPageSize(c, home.file(QStringLiteral("old.db")), home.password(), 1024);
        }
        QVERIFY(QFile::remove(home.paths().database()));
        QVERIFY(QFile::rename(home.file(QStringLiteral("old.db")), home.paths().database()));
        ScriptedSeam seam;
        QVERIFY(CompactDatabaseFile(home.paths(), home.password(), seam));
        {
            Connection c(home.paths().database(), home.password());
            c.open();
            QCOMPARE(c.pageSize(), 4096);
            QCOMPARE(test::queueNumbers(c), QStringList{QStringLiteral("13800000001")});
            dropQueueIndex(c); // as an import killed in the middle leaves it
            test::copyWithPageSize(c, home.file(QStringLiteral("old.db")), home.password(), 1024);
        }
        QVERIFY(QFile::remove(home.paths().database()));
        QVERIFY(QFile::rename(home.file(QStringLiteral("old.db")), home.paths().database()));

        TIniFileRM(home.paths().config()).WriteInteger(cfg::kOther, cfg::kBootCount, 5);
        seam.answers = {true};
        desktopStart(home.paths(), seam);
        QCOMPARE(counter(home), 0);
        QCOMPARE(seam.messages.size(), size_t(1)); // the question about the one number
        Connection c(home.paths().database(), home.password());
        c.open();
        QCOMPARE(c.pageSize(), 4096);
        QVERIFY(test::queueNumbers(c).isEmpty());
        QVERIFY(queueIndexExists(c));
        QCOMPARE(SendJournal(c).openEntries().size(), size_t(1));
        Statement s = c.prepare(QStringLiteral("SELECT count(*) FROM SectionNum"));
        QVERIFY(s.next());
        QCOMPARE(s.integer(0), 8);
    }

    // While another qunfa process holds the home, a start counts but leaves
    // the list and the file alone; the first start with the home to itself
    // does the upkeep that waited.
    void busyHomeDefersTheUpkeep()
    {
        TempHome home;
        keyConfig(home);
        {
            Connection c(home.paths().database(), home.password());
            test::fillQueue(c, {QStringLiteral("13800000001")});
        }
        TIniFileRM(home.paths().config()).WriteInteger(cfg::kOther, cfg::kBootCount, 5);
        ScriptedSeam seam;
        {
            // Another process's share: a lock of this process conflicts like one.
            const std::unique_ptr<HomeLock> other = HomeLock::shared(home.paths(), 1000);
            const ino_t file = inode(home.paths().database());
            desktopStart(home.paths(), seam);
            QCOMPARE(counter(home), 6);
            desktopStart(home.paths(), seam);
            QCOMPARE(counter(home), 7);
            QCOMPARE(queue(home), QStringList{QStringLiteral("13800000001")});
            QCOMPARE(inode(home.paths().database()), file);
            // Nobody may take the home alone while it is shared.
            QVERIFY(!HomeLock::alone(home.paths()));
        }
        QVERIFY(seam.messages.empty());
        seam.answers = {true};
        desktopStart(home.paths(), seam);
        QCOMPARE(counter(home), 0);
        QVERIFY(queue(home).isEmpty());
        QCOMPARE(seam.messages.size(), size_t(1));
    }

    // The compacted file takes the place of info.db readable by its owner
    // only, whatever info.db allowed, and, where root compacts someone
    // else's file, with its owner.
    void compactionIsOwnerOnlyAndKeepsOwner()
    {
        TempHome home;
        keyConfig(home);
        const QByteArray db = QFile::encodeName(home.paths().database());
        QCOMPARE(::chmod(db.constData(), 0640), 0);
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(db.constData(), 65534, 65534), 0);
        const ino_t before = inode(home.paths().database());
        ScriptedSeam seam;
        QVERIFY(RunUpkeep(home.paths(), seam, [](qint64) { return true; }));
        QVERIFY(inode(home.paths().database()) != before); // really replaced
        struct stat st = {};
        QCOMPARE(::stat(db.constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        if (!root)
            QSKIP("only root can give the file to another owner; the mode was checked");
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
    }

    // The window keeps its connection open for its whole run. A sixth start
    // in another process must not pull info.db from under it: the rows it
    // writes afterwards are in the file that a third process reads. Once the
    // window is gone, the next start does the upkeep.
    void sixthStartBesideAnOpenWindow()
    {
        TempHome home;
        keyConfig(home);
        TIniFileRM(home.paths().config()).WriteInteger(cfg::kOther, cfg::kBootCount, 5);
        const QStringList first{QStringLiteral("13800000001"), QStringLiteral("13800000002")};
        const QStringList typed{QStringLiteral("13900000003"), QStringLiteral("13900000004")};
        const ino_t file = inode(home.paths().database());
        {
            // As the window holds it.
            const std::unique_ptr<HomeLock> held = HomeLock::forStart(home.paths(), 1000);
            held->share();
            Connection conn(home.paths().database(), home.password());
            ListQuery list(conn);
            list.open();
            list.appendAll(first);

            Window sixth(home.path());
            QTRY_COMPARE_WITH_TIMEOUT(counter(home), 6, 60000);
            QCOMPARE(sixth.process.state(), QProcess::Running);
            QCOMPARE(inode(home.paths().database()), file);
            QVERIFY(!QFile::exists(home.paths().compactCopy()));

            list.appendAll(typed);
            QCOMPARE(list.rowCount(), 4);
            QCOMPARE(cli(home.path(), {QStringLiteral("list")}), first + typed);
        }
        // The window and the other start have ended (the kill released its lock).
        QCOMPARE(queue(home), first + typed);
        // An empty list: the next start has nothing to ask before it compacts.
        QVERIFY(!cli(home.path(), {QStringLiteral("clear")}).value(0).startsWith(QStringLiteral("failed")));
        Window next(home.path());
        QTRY_COMPARE_WITH_TIMEOUT(counter(home), 0, 60000);
        QCOMPARE(cli(home.path(), {QStringLiteral("count")}), QStringList{QStringLiteral("0")});
        QVERIFY(inode(home.paths().database()) != file);
    }

    // A second window on the same home asks the first to come to the front
    // and ends, without counting a start.
    void secondWindowBringsTheFirstForward()
    {
        TempHome home;
        keyConfig(home);
        ScriptedSeam seam;
        WindowGuard first(home.paths());
        QVERIFY(first.claim(seam));
        int asked = 0;
        first.onActivate = [&asked] { ++asked; };
        QProcess second;
        second.start(binary(QStringLiteral("qunfa")), {QStringLiteral("--home"), home.path()});
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(asked, 1);
        QCOMPARE(counter(home), -1);
        QVERIFY(seam.messages.empty());
        // The same home by another spelling of its path is the same window.
        QCOMPARE(WindowGuard::serverName(AppPaths(home.path() + QStringLiteral("/./"))),
                 WindowGuard::serverName(home.paths()));
    }

    // A window that holds the home but does not answer: the later start
    // says that the program is open and ends.
    void silentFirstWindowIsReported()
    {
        TempHome home;
        const std::unique_ptr<FileLock> held =
            FileLock::tryLock(home.paths().lockFile(), FileLock::Exclusive, lockslot::kWindow);
        QVERIFY(held);
        ScriptedSeam seam;
        WindowGuard second(home.paths());
        QVERIFY(!second.claim(seam));
        QCOMPARE(seam.texts(), QStringList{QStringLiteral("短信群发工具已经打开（数据文件夹 %1）")
                                               .arg(QDir::toNativeSeparators(home.paths().home()))});
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
