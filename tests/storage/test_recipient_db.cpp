/*
 * Tests the recipient database on real files: opening and refusing them, migrating old schemas,
 * reading the queue through ListQuery, changing it through Command and SendQueue, and copying it
 * whole. Tests that need a file make their own home or folder, so they share no state and can run
 * in any order. Most build a file in a known condition, open it through a Connection, and then
 * compare the queue's numbers or the text of the DbError. A ListQuery shows the table as it was at
 * its last opening, so the list tests call reopen() before they expect changes made elsewhere.
 */
#include "storage/recipient_db.h"
#include "storage/recipient_fields.h"
#include "storage/schema.h"
#include "storage/send_queue.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace qunfa;
using qunfa::test::TempHome;

// Inner braces in the tests are there for lifetime: a Connection, Transaction or Savepoint has to
// be gone before the next step looks at the file or at the outer transaction.
class TestRecipientDb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What qunfa makes in a home is its owner's alone, whatever the file it
    // came from allowed: the copy of the shipped info.db a first start
    // makes, and the log and index the engine keeps beside a copy the user
    // made with cp.
    void filesInAHomeAreOwnerOnly()
    {
        // A failed stat gives 07777, a mode no check expects, so a file that does not exist cannot
        // pass for one with the right permissions.
        const auto mode = [](const QString &path) {
            struct stat st = {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
        };
        TempHome shipped;
        // The source is made readable to everybody first. A copy that took its mode over would
        // then be 0644 and fail the check for 0600.
        QCOMPARE(::chmod(QFile::encodeName(shipped.paths().database()).constData(), 0644), 0);
        QTemporaryDir dir;
        const AppPaths seeded = AppPaths::forProgram(dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("user")),
                                                     {shipped.paths().database()});
        // No Connection has been opened yet, so the file in the user folder can only come from the
        // setup of the paths.
        QVERIFY(QFile::exists(seeded.database()));
        QCOMPARE(mode(seeded.database()), mode_t(0600));

        // The second case skips that setup: the copy and its 0644 mode are made by hand, and only
        // opening it can narrow the mode.
        const QString copy = dir.filePath(QStringLiteral("info.db"));
        QVERIFY(QFile::copy(shipped.paths().database(), copy));
        QCOMPARE(::chmod(QFile::encodeName(copy).constData(), 0644), 0);
        // A log left by an earlier run with the wide mode.
        QFile stale(copy + QStringLiteral("-shm"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QCOMPARE(::chmod(QFile::encodeName(stale.fileName()).constData(), 0644), 0);
        Connection c(copy, shipped.password());
        c.open();
        // A write puts content into the log, so that the -wal file is there to be checked.
        c.exec(QStringLiteral("INSERT INTO SendQueue (Mobile) VALUES ('13800000000')"));
        // This runs while the connection is still open, because SQLite normally deletes the -wal
        // and -shm files when the last connection closes. The mode is printed in octal.
        for (const QString &file : {copy, copy + QStringLiteral("-wal"), copy + QStringLiteral("-shm")})
            QVERIFY2(mode(file) == 0600, qPrintable(file + QStringLiteral(": ") + QString::number(mode(file), 8)));
    }

    void refusesMissingForeignOrWronglyKeyedFiles()
    {
        TempHome home;
        {
            // SQLite can create a missing file when it opens one. Here open() must throw and leave
            // nothing behind; making a file is the job of create().
            Connection missing(home.file(QStringLiteral("nothing.db")), home.password());
            QVERIFY_THROWS_EXCEPTION(DbError, missing.open());
            QVERIFY(!QFile::exists(home.file(QStringLiteral("nothing.db"))));
        }
        {
            Connection wrong(home.paths().database(), QStringLiteral("not-the-key"));
            try {
                wrong.open();
                QFAIL("opened with a wrong key");
            } catch (const DbError &e) {
                QVERIFY(e.message().contains(QStringLiteral("密码")));
            }
            // After a failed open the object must report itself closed, not half open with a
            // handle that cannot read anything.
            QVERIFY(!wrong.isOpen());
        }
        {
            // The key is right this time and the file is a sound database, but it holds only a
            // table t. It is refused for its content.
            Connection foreign(home.file(QStringLiteral("other.db")), home.password());
            foreign.create();
            foreign.exec(QStringLiteral("CREATE TABLE t(x)"));
            foreign.close();
            QVERIFY_THROWS_EXCEPTION(DbError, foreign.open());
        }
        // The refused attempt with the wrong key must not have changed the file, so the right key
        // still opens it.
        Connection right(home.paths().database(), home.password());
        right.open();
        QVERIFY(right.isOpen());
    }

    // Each way an open of info.db fails has a message of its own that names
    // the file: a full disk or a read-only folder is not a wrong password,
    // and after the cause is gone the same file opens with its rows.
    void openFailuresAreToldApart_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << "wrong password" << QStringLiteral("数据库密码错误，或者它不是本程序的数据库文件");
        // Random bytes and a file under another key cannot be told apart by reading them, so these
        // two rows expect the same text, which names both possibilities.
        QTest::newRow("not a database") << "not a database" << QStringLiteral("数据库密码错误，或者它不是本程序的数据库文件");
        QTest::newRow("missing file") << "missing file" << QStringLiteral("不存在");
        QTest::newRow("read-only folder") << "read-only folder" << QStringLiteral("不可写入");
        QTest::newRow("read-only file") << "read-only file" << QStringLiteral("文件是只读的");
        QTest::newRow("disk full") << "disk full" << QStringLiteral("磁盘已满");
    }
    void openFailuresAreToldApart()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        TempHome home;
        {
            // One known number goes in before anything is broken, so that the end of the test can
            // tell whether a failed open lost data.
            Connection c(home.paths().database(), home.password());
            test::fillQueue(c, {QStringLiteral("13800000001")});
        }
        // These start as a pair that works, and each branch spoils one thing only, so the message
        // can be traced to a single cause.
        QString file = home.paths().database();
        QString password = home.password();
        // Declared before the connections, the folder and the small file system are destroyed
        // after them and stay usable for as long as a file in them may be open.
        std::unique_ptr<test::ReadOnlyFolder> readOnly;
        std::unique_ptr<test::SmallFilesystem> disk;
        if (cause == QStringLiteral("wrong password")) {
            password = QStringLiteral("not-the-key");
        } else if (cause == QStringLiteral("not a database")) {
            file = home.file(QStringLiteral("noise.db"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file object ends with this branch, which writes out its buffer, so all 4096
            // bytes are on disk before the open below.
            for (int i = 0; i < 4096; ++i)
                f.putChar(char(QRandomGenerator::global()->bounded(256)));
        } else if (cause == QStringLiteral("missing file")) {
            file = home.file(QStringLiteral("nothing.db"));
        } else if (cause == QStringLiteral("read-only folder")) {
            readOnly = std::make_unique<test::ReadOnlyFolder>(QStringList{file});
            if (!readOnly->isReady())
                QSKIP(qPrintable(readOnly->reason()));
            file = QDir(readOnly->path()).filePath(QStringLiteral("info.db"));
        } else if (cause == QStringLiteral("read-only file")) {
            // Permission bits do not stop root from writing, so the open would not fail for this
            // cause.
            if (::geteuid() == 0)
                QSKIP("root writes read-only files; the read-only folder row covers root");
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
        } else if (cause == QStringLiteral("disk full")) {
            disk = std::make_unique<test::SmallFilesystem>(1024);
            if (!disk->mounted())
                QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + disk->reason()));
            file = QDir(disk->path()).filePath(QStringLiteral("info.db"));
            // The copy has to come before fill(), which leaves no room for it.
            QVERIFY(QFile::copy(home.paths().database(), file));
            QVERIFY(disk->fill());
        }
        Connection conn(file, password);
        try {
            conn.open();
            QFAIL("opened");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(file)), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
        QVERIFY(!conn.isOpen());
        // This holds for every row, but it matters for the missing file: the failed open must not
        // have created it.
        QVERIFY(!QFile::exists(home.file(QStringLiteral("nothing.db"))));
        // Nothing was lost: with the cause gone the rows are there.
        if (disk)
            QVERIFY(QFile::remove(QDir(disk->path()).filePath(QStringLiteral("filler"))));
        if (cause == QStringLiteral("read-only file"))
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The other rows have nothing to reopen: two of them never had a database, and the
        // read-only folder stays as it is until the end. The key is taken from home again, because
        // the wrong password row changed the local variable.
        if (disk || cause == QStringLiteral("read-only file") || cause == QStringLiteral("wrong password")) {
            Connection again(file, home.password());
            QCOMPARE(test::queueNumbers(again), QStringList{QStringLiteral("13800000001")});
        }
    }

    // New files have 4 KiB pages. A file of an earlier version (1 KiB pages)
    // still opens with its key, and a compacted copy of it has 4 KiB pages
    // and every row.
    void pageSizes()
    {
        TempHome home(true);
        Connection conn(home.paths().database(), home.password());
        test::fillQueue(conn, {QStringLiteral("13800000001"), QStringLiteral("13800000002")});
        QCOMPARE(conn.pageSize(), 4096);
        // The engine is asked as well, so that pageSize() is compared with what SQLite itself
        // reports.
        Statement size = conn.prepare(QStringLiteral("PRAGMA page_size"));
        QVERIFY(size.next());
        QCOMPARE(size.integer(0), 4096);
        size = Statement(conn, nullptr);

        const QString old = home.file(QStringLiteral("old.db"));
        test::copyWithPageSize(conn, old, home.password(), 1024);
        // The first pass always runs, since the inserts further down need the filler table. Later
        // passes run only while the size is still a multiple of 4096. Two blobs of 600 bytes do
        // not fit in one page of 1024, so the file grows in small steps.
        for (int i = 0; i < 4 && (i == 0 || QFileInfo(old).size() % 4096 == 0); ++i) {
            // A page more at a time: a size that is no multiple of 4096 bytes.
            Connection grow(old, home.password());
            grow.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS filler(x); INSERT INTO filler VALUES (zeroblob(600))"));
        }
        // Such a size rules out 4 KiB pages without a read. The first round below needs this
        // starting point.
        QVERIFY(QFileInfo(old).size() % 4096 != 0);
        // Round 0 opens a file whose size gives the small pages away. Its end pads the file, so
        // round 1 and the opening after the loop see a size that would suit both page sizes.
        for (int round = 0; round < 2; ++round) {
            Connection c(old, home.password());
            c.open();
            QCOMPARE(c.pageSize(), 1024);
            QCOMPARE(test::queueNumbers(c).size(), 2);
            c.exec(QStringLiteral("INSERT INTO filler VALUES (zeroblob(%1))").arg(900 * (round + 1)));
            // Closed first, so that the changes are in the main file and no connection holds it
            // while its size is read and altered.
            c.close();
            // Grown to a multiple of 4096 bytes: the size does not tell, the first read does.
            QFile f(old);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (f.size() % 4096 != 0)
                QVERIFY(f.resize((f.size() / 4096 + 1) * 4096));
        }
        Connection oldConn(old, home.password());
        oldConn.open();
        QCOMPARE(oldConn.pageSize(), 1024);
        QCOMPARE(test::queueNumbers(oldConn), (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000002")}));
        // Here the size leaves the page size open and no page size makes the key fit. The failure
        // must still be reported as a wrong password.
        Connection wrong(old, QStringLiteral("not-the-key"));
        try {
            wrong.open();
            QFAIL("opened with a wrong key");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("数据库密码错误")), qPrintable(e.message()));
        }

        const QString moved = home.file(QStringLiteral("moved.db"));
        oldConn.exportTo(moved);
        Connection movedConn(moved, home.password());
        movedConn.open();
        QCOMPARE(movedConn.pageSize(), 4096);
        QCOMPARE(test::queueNumbers(movedConn), test::queueNumbers(oldConn));
        // The queue was compared above. This count shows that the other tables came into the copy
        // too.
        Statement sections = movedConn.prepare(QStringLiteral("SELECT count(*) FROM SectionNum"));
        QVERIFY(sections.next());
        QCOMPARE(sections.integer(0), 8);
    }

    // A large list is counted at its opening and read as far as it is looked
    // at: the first screen first, everything for a walk over all of it.
    // Rows another program deletes meanwhile end it early; rows the list
    // appends itself come last.
    void rowsAreReadAsFarAsTheyAreAskedFor()
    {
        TempHome home;
        Connection conn(home.paths().database(), home.password());
        QStringList numbers;
        // The numbers rise with the row, so numbers[i] is what row i must show. The LL is needed
        // because the value does not fit in 32 bits.
        for (int i = 0; i < 10000; ++i)
            numbers << QString::number(13800000000LL + i);
        test::fillQueue(conn, numbers);
        ListQuery query(conn);
        query.open();
        QCOMPARE(query.rowCount(), 10000);
        // Opening only counts. The bounds that follow let the size of a read step change, as long
        // as one look costs at most 1000 rows and row 5000 does not pull in the whole table.
        QCOMPARE(query.rowsRead(), 0);
        QCOMPARE(query.mobile(0), numbers[0]);
        QVERIFY(query.rowsRead() > 0 && query.rowsRead() <= 1000);
        QCOMPARE(query.mobile(5000), numbers[5000]);
        QVERIFY(query.rowsRead() > 5000 && query.rowsRead() < 10000);
        QStringList walked;
        for (qsizetype row = 0; row < query.rowCount(); ++row)
            walked << query.mobile(row);
        QCOMPARE(walked, numbers);
        QVERIFY(query.id(0) < query.id(9999));

        // Another program empties the end of the table before it is read.
        query.reopen();
        // After the reopen only the beginning is read again, so the rows deleted next are counted
        // but not yet in memory.
        QCOMPARE(query.mobile(10), numbers[10]);
        {
            Connection other(home.paths().database(), home.password());
            // Mobile is text, but all numbers have 11 digits, so text order is number order. The
            // rows 9000 to 9999 go, 1000 in all.
            other.exec(QStringLiteral("DELETE FROM sendqueue WHERE Mobile >= '13800009000'"));
        }
        QCOMPARE(query.rowCount(), 10000); // as counted
        // Asking for a row that has vanished is no error: the number is empty, isNull() is true
        // and the ID is 0. This read also finds the real end, which is why the count is checked
        // before it and again after it.
        QCOMPARE(query.mobile(9500), QString());
        QVERIFY(query.isNull(9500));
        QCOMPARE(query.id(9500), 0);
        QCOMPARE(query.rowCount(), 9000); // ends where the table does
        QCOMPARE(query.mobile(8999), numbers[8999]);

        // Appended rows come after the rest, read or not.
        query.reopen();
        QCOMPARE(query.mobile(0), numbers[0]);
        QCOMPARE(query.appendAll({QStringLiteral("13900000001")}), 1);
        QCOMPARE(query.rowCount(), 9001);
        QCOMPARE(query.mobile(9000), QStringLiteral("13900000001"));
        // Row 8999 had not been read when the new number was appended. Fetching it later must not
        // shift the appended row or take its place.
        QCOMPARE(query.mobile(8999), numbers[8999]);
    }

    void snapshotFollowsTheTableOnlyAfterReopen()
    {
        TempHome home;
        Connection conn(home.paths().database(), home.password());
        ListQuery query(conn);
        int opened = 0;
        // Counts the openings. The hook runs for the first open() and again for a reopen().
        query.afterOpen = [&] { ++opened; };
        query.open(); // opens the connection as well
        QVERIFY(conn.isOpen());
        QCOMPARE(query.rowCount(), 0);
        QCOMPARE(opened, 1);

        test::fillQueue(conn, {QStringLiteral("13800000001"), QStringLiteral("13800000002"), QStringLiteral("13800000001")});
        // The rows went in over the same connection, and still the list keeps the count of its
        // last opening.
        QCOMPARE(query.rowCount(), 0);
        query.reopen();
        QCOMPARE(opened, 2);
        QCOMPARE(query.rowCount(), 3);
        QVERIFY(query.id(0) < query.id(1) && query.id(1) < query.id(2)); // same number twice, later ID higher
        QCOMPARE(query.mobile(2), QStringLiteral("13800000001"));

        Command cmd(conn);
        // Names in other letter case reach the same table and columns.
        QCOMPARE(cmd.execute(QStringLiteral("DELETE FROM SendQueue WHERE id IN(%1)").arg(query.id(0))), 1);
        QCOMPARE(query.rowCount(), 3);
        query.reopen();
        QCOMPARE(query.rowCount(), 2);
        QCOMPARE(query.mobile(0), QStringLiteral("13800000002"));
    }

    void appendPostsAtOnceAndIdsKeepGrowing()
    {
        TempHome home;
        Connection conn(home.paths().database(), home.password());
        ListQuery query(conn);
        query.open();
        // The second entry has Chinese characters and a quote, so it comes back unchanged only if
        // it is never pasted into the SQL unquoted.
        QCOMPARE(query.appendAll({QStringLiteral("13900000000"), QStringLiteral("号码'x")}), 2);
        const qint64 a = query.id(0);
        const qint64 b = query.id(1);
        QCOMPARE(query.rowCount(), 2);
        QCOMPARE(query.mobile(1), QStringLiteral("号码'x"));
        Command(conn).execute(QStringLiteral("DELETE FROM sendqueue WHERE ID=?"), {b});
        QCOMPARE(query.appendAll({QStringLiteral("13900000002")}), 1);
        // The list has not been reopened, so the deleted row still stands at index 1 and the new
        // one is at 2. Without AUTOINCREMENT SQLite would take the highest remaining ID plus one,
        // which here is b again.
        const qint64 c = query.id(2);
        QVERIFY(a < b && b < c); // a deleted newest ID is never reused
        query.reopen();
        QCOMPARE(test::queueNumbers(conn), (QStringList{QStringLiteral("13900000000"), QStringLiteral("13900000002")}));
    }

    void literalsAndBoundValuesCannotChangeAStatement()
    {
        TempHome home;
        Connection conn(home.paths().database(), home.password());
        conn.open();
        Command cmd(conn);
        // Pasted between quotes as it is, this text would end the literal, close the INSERT and
        // empty the table.
        const QString hostile = QStringLiteral("1'); DELETE FROM sendqueue; --");
        cmd.execute(QStringLiteral("insert into SendQueue (Mobile) values(") + sqlLiteral(hostile) + u')');
        cmd.execute(QStringLiteral("insert into SendQueue (Mobile) values(?)"), {hostile});
        // Both ways, quoted into the text and bound to a parameter, must store the whole string.
        // Had the DELETE run, fewer than two rows would be left.
        QCOMPARE(test::queueNumbers(conn), (QStringList{hostile, hostile}));
        // Each of the three quotes inside is doubled and one is put at each end, so b is followed
        // by four quotes and the closing one.
        QCOMPARE(sqlLiteral(QStringLiteral("a'b''")), QStringLiteral("'a''b'''''"));
    }

    void transactionsCommitAndRollBack()
    {
        TempHome home;
        Connection conn(home.paths().database(), home.password());
        conn.open();
        Command cmd(conn);
        {
            // This one leaves its block without commit(), so the row 'a' is taken back and only
            // 'b' is found at the end.
            Transaction t(conn, Transaction::Deferred);
            cmd.execute(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES ('a')"));
            QVERIFY(conn.inTransaction());
        }
        {
            Transaction t(conn, Transaction::Deferred);
            cmd.execute(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES ('b')"));
            t.commit();
        }
        QVERIFY(!conn.inTransaction());
        QCOMPARE(test::queueNumbers(conn), QStringList{QStringLiteral("b")});
        QVERIFY_THROWS_EXCEPTION(DbError, cmd.execute(QStringLiteral("DELETE FROM nosuchtable")));
    }

    // Rolled back unless committed: a transaction left by an exception, and
    // a savepoint inside a transaction that goes on.
    void transactionAndSavepointRollBackUnlessCommitted()
    {
        TempHome home;
        Connection conn(home.paths().database(), home.password());
        Command cmd(conn);
        try {
            Transaction t(conn);
            cmd.execute(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES ('lost')"));
            // Unwinding destroys t before the handler is entered, so the rollback is finished when
            // inTransaction() is asked.
            throw DbError(QStringLiteral("failure"));
        } catch (const DbError &) {
        }
        QVERIFY(!conn.inTransaction());
        {
            Transaction t(conn, Transaction::Deferred);
            cmd.execute(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES ('kept')"));
            {
                // Left without release(), the savepoint undoes its own insert only; 'kept' was
                // written before it and stays.
                Savepoint inner(conn, QStringLiteral("inner"));
                cmd.execute(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES ('undone')"));
            }
            {
                // The same name can be used again because the first savepoint has ended. This one
                // is released, and its row becomes part of the outer transaction.
                Savepoint inner(conn, QStringLiteral("inner"));
                cmd.execute(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES ('released')"));
                inner.release();
            }
            // Releasing a savepoint commits nothing by itself: the transaction is still active and
            // needs its own commit().
            QVERIFY(t.active());
            t.commit();
            QVERIFY(!t.active());
        }
        QCOMPARE(test::queueNumbers(conn), (QStringList{QStringLiteral("kept"), QStringLiteral("released")}));
    }

    // A file made before the schema had numbered steps (version 0: the
    // queue and the reference tables, and an early journal without its later
    // columns) is brought to the newest version by its first opening,
    // keeping every row; later openings change nothing.
    void oldFileIsMigratedWhenOpened()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("info.db"));
        {
            Connection old(file, QStringLiteral("pw"));
            // create() makes a file without the program's tables, so the old shape can be written
            // by hand. The version is still 0 afterwards, which marks it as a file to migrate.
            old.create();
            old.exec(QStringLiteral(
                "CREATE TABLE sendqueue (ID INTEGER PRIMARY KEY AUTOINCREMENT, Mobile TEXT COLLATE NOCASE);"
                "CREATE INDEX sendqueue_mobile ON sendqueue(Mobile);"
                "CREATE TABLE province (ID INTEGER PRIMARY KEY, provName TEXT NOT NULL);"
                "CREATE TABLE city (ID INTEGER PRIMARY KEY, provid INTEGER NOT NULL REFERENCES province(ID),"
                " CityName TEXT NOT NULL);"
                "CREATE TABLE SectionNum (mob_head TEXT NOT NULL, CityId INTEGER NOT NULL REFERENCES city(ID),"
                " mob_type INTEGER NOT NULL);"
                "CREATE TABLE CarrierPrefix (prefix TEXT PRIMARY KEY, mob_type INTEGER NOT NULL);"
                "CREATE TABLE send_journal (id INTEGER PRIMARY KEY, run TEXT NOT NULL, created TEXT NOT NULL,"
                " idem_key TEXT NOT NULL, parts TEXT NOT NULL, extra TEXT NOT NULL, size INTEGER NOT NULL,"
                " comma_text TEXT NOT NULL, queue_ids TEXT NOT NULL);"
                "CREATE TABLE send_progress (entry INTEGER PRIMARY KEY, next_part INTEGER NOT NULL, done INTEGER NOT NULL);"
                "CREATE TABLE send_refused (id INTEGER PRIMARY KEY, at TEXT NOT NULL, number TEXT,"
                " part INTEGER NOT NULL, code INTEGER NOT NULL, reason TEXT NOT NULL);"
                "INSERT INTO sendqueue (Mobile) VALUES ('13800000001'), ('13800000002');"
                "INSERT INTO province VALUES (1, '甲省');"
                "INSERT INTO send_journal VALUES (1, 'r', 't', 'k', '[\"a\"]', '', 1, '139', '0');"
                "INSERT INTO send_progress VALUES (1, 0, 0);"
                "INSERT INTO send_refused VALUES (1, 't', '138', 1, -18, 'bad');"));
            QCOMPARE(schemaVersion(old), 0);
        }
        // The first round migrates, and the second opens a file that is already at the newest
        // version. Both must find the same rows, so a step that ran twice and added or dropped
        // something would show.
        for (int round = 0; round < 2; ++round) {
            Connection conn(file, QStringLiteral("pw"));
            conn.open();
            QCOMPARE(schemaVersion(conn), kSchemaVersion);
            QCOMPARE(test::queueNumbers(conn), (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000002")}));
            // One row collects a value from each old table of interest. Columns added by the
            // migration are NULL for old rows, which coalesce turns into -1 and 'none'. The last
            // value adds up the counts of three tables the old file lacked: the statement fails if
            // one is missing, and the sum is 0 if they are empty.
            Statement s = conn.prepare(QStringLiteral(
                "SELECT (SELECT provName FROM province), (SELECT queue_ids FROM send_journal),"
                " (SELECT coalesce(in_flight, -1) FROM send_progress), (SELECT coalesce(run, 'none') FROM send_refused),"
                " (SELECT count(*) FROM optout) + (SELECT count(*) FROM send_runs) + (SELECT count(*) FROM send_charges)"));
            QVERIFY(s.next());
            QCOMPARE(s.text(0), QStringLiteral("甲省"));
            QCOMPARE(s.text(1), QStringLiteral("0"));
            QCOMPARE(s.integer(2), qint64(-1));
            QCOMPARE(s.text(3), QStringLiteral("none"));
            QCOMPARE(s.integer(4), qint64(0));
        }
    }

    // A file of the version before the kept columns: its queue has no
    // Fields and there are no names. Opening it adds both, empty; its rows
    // read as numbers only, and the first import that keeps columns works.
    void previousVersionOpensWithoutFields()
    {
        TempHome home(true);
        const QString file = home.paths().database();
        {
            // Opening comes first, so the tables this test does not rebuild are in their current
            // form. Then the queue is replaced and the version number set back.
            Connection conn(file, home.password());
            conn.open();
            // Back to the previous version's shape, as such a file is.
            conn.exec(QStringLiteral(
                "DROP INDEX sendqueue_mobile; DROP TABLE sendqueue; DROP TABLE queue_fields;"
                "CREATE TABLE sendqueue (ID INTEGER PRIMARY KEY AUTOINCREMENT, Mobile TEXT COLLATE NOCASE);"
                "CREATE INDEX sendqueue_mobile ON sendqueue(Mobile);"
                "INSERT INTO sendqueue (Mobile) VALUES ('13800000001'), (NULL), ('13800000003');"));
            // Version 4: the last before the list kept further columns.
            conn.exec(QStringLiteral("PRAGMA user_version = 4"));
        }
        Connection conn(file, home.password());
        // This open finds version 4 and has to bring the file forward before the list below can
        // ask for names and fields.
        conn.open();
        QCOMPARE(schemaVersion(conn), kSchemaVersion);
        ListQuery list(conn);
        list.open();
        QVERIFY(list.fieldNames().isEmpty());
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(list.mobile(0), QStringLiteral("13800000001"));
        // The row without a number was NULL before the migration and must stay NULL, not become an
        // empty string.
        QVERIFY(list.isNull(1));
        QCOMPARE(list.mobile(2), QStringLiteral("13800000003"));
        Statement nulls = conn.prepare(QStringLiteral("SELECT count(*) FROM sendqueue WHERE Fields IS NULL"));
        QVERIFY(nulls.next());
        QCOMPARE(nulls.integer(0), qint64(3));
        // The count was stepped once and not to its end. The reset ends that read before the queue
        // is written.
        nulls.reset();

        SendQueue queue(conn);
        RecipientFields::addNames(conn, {QStringLiteral("姓名")});
        // The second argument is the stored form of the fields. For a single value without a
        // separator that is the value itself.
        queue.appendWithFields(QStringLiteral("13800000004"), QStringLiteral("张三"));
        list.reopen();
        QCOMPARE(list.fieldNames(), QStringList{QStringLiteral("姓名")});
        // An old row has NULL for its fields, but the list returns one empty string for each known
        // name, so callers can index by name position.
        QCOMPARE(list.fields(0), QStringList{QString()});
        QCOMPARE(list.fields(3), QStringList{QStringLiteral("张三")});
        // Clearing forgets the names with the rows.
        queue.clear();
        QVERIFY(RecipientFields::names(conn).isEmpty());
    }

    // Values hold no separator and no line break once stored; fewer values
    // than names read as empty ones.
    void fieldsEncodeAndDecode_data()
    {
        // A row holds the values given, the text expected in the column, and what decoding
        // returns. The last differs from the first where characters were replaced by blanks.
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("read");
        const QString sep(QChar(RecipientFields::kSeparator));
        QTest::newRow("plain") << QStringList{"张三", "A1"} << QString("张三" + sep + "A1") << QStringList{"张三", "A1"};
        QTest::newRow("separator inside") << QStringList{"a" + sep + "b", "c"} << QString("a b" + sep + "c")
                                          << QStringList{"a b", "c"};
        // Each character is replaced on its own: "\r\n" becomes two blanks, not one.
        QTest::newRow("line break and tab") << QStringList{"第一行\r\n第二行", "x\ty"}
                                            << QString("第一行  第二行" + sep + "x y")
                                            << QStringList{"第一行  第二行", "x y"};
        QTest::newRow("empty in the middle") << QStringList{"a", "", "c"} << QString("a" + sep + sep + "c")
                                             << QStringList{"a", "", "c"};
        // Storage keeps just "a". Decoding is told that there are three names and fills the
        // missing two with empty strings.
        QTest::newRow("trailing empties dropped") << QStringList{"a", "", ""} << QString("a")
                                                  << QStringList{"a", "", ""};
        QTest::newRow("all empty is NULL") << QStringList{"", ""} << QString() << QStringList{"", ""};
    }
    void fieldsEncodeAndDecode()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, stored);
        QFETCH(QStringList, read);
        const QString encoded = RecipientFields::encode(values);
        QCOMPARE(encoded, stored);
        // QString treats a null and an empty string as equal, so the line above cannot tell NULL
        // from an empty text in the column. This one can.
        QCOMPARE(encoded.isNull(), stored.isNull());
        QCOMPARE(RecipientFields::decode(encoded, values.size()), read);
        // The import's encoder, values given in another order than the names.
        QList<int> positions;
        std::vector<QStringView> views;
        // Going backwards gives values in reverse together with their places: for "a", "", "c" the
        // positions are 2, 1, 0 and the views "c", "", "a". The encoder has to put them in the
        // order of the names and reach the same text as encode(). The views point into values,
        // which outlives them.
        for (qsizetype i = values.size() - 1; i >= 0; --i) {
            positions.append(int(i));
            views.push_back(values[i]);
        }
        QCOMPARE(RecipientFields::Encoder(positions).encode(views.data()), stored);
    }

    void exportKeepsDataAndKey()
    {
        TempHome home(true);
        const QString copy = home.file(QStringLiteral("copy.db"));
        {
            Connection conn(home.paths().database(), home.password());
            test::fillQueue(conn, {QStringLiteral("1"), QStringLiteral("2")});
            conn.exportTo(copy);
        }
        // The copy opens with the password of the source, so the export carries the key over
        // without being given one.
        Connection c(copy, home.password());
        c.open();
        QCOMPARE(test::queueNumbers(c), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        // The queue alone would not show that the rest was exported, so v_SectionNum is counted
        // too: 6 rows for ProvId 1.
        Statement s = c.prepare(QStringLiteral("SELECT count(*) FROM v_SectionNum WHERE ProvId=1"));
        QVERIFY(s.next());
        QCOMPARE(s.integer(0), 6);
        // The checks above would also pass for a copy that opens with any password. This one needs
        // a copy that is really bound to its key.
        Connection wrong(copy, QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(DbError, wrong.open());
    }
};

QTEST_GUILESS_MAIN(TestRecipientDb)
#include "test_recipient_db.moc"
