#include "ini_file_rm.h"
#include "recipient_db.h"
#include "settings.h"
#include "startup.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace qunfa;
using test::ScriptedSeam;
using test::TempHome;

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
        RunStartupMaintenance(home.paths(), seam);
        QCOMPARE(counter(home), 1);
        QFile f(home.paths().config());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        QVERIFY(!raw.contains("Other") && !raw.contains("BootCount"));
        QVERIFY(seam.messages.empty());
    }

    void sixStartsEmptyTheQueueOnceAndCompact()
    {
        TempHome home(true);
        keyConfig(home);
        {
            Connection c(home.paths().database(), home.password());
            test::fillQueue(c, {QStringLiteral("13800000001"), QStringLiteral("13800000002")});
        }
        ScriptedSeam seam;
        for (int start = 1; start <= 5; ++start) {
            RunStartupMaintenance(home.paths(), seam);
            QCOMPARE(counter(home), start);
            QCOMPARE(queue(home).size(), 2);
        }
        RunStartupMaintenance(home.paths(), seam);
        QCOMPARE(counter(home), 0);
        QVERIFY(queue(home).isEmpty());
        QVERIFY(seam.messages.empty());
        QVERIFY(!QFile::exists(home.paths().compactCopy()));
        // The compacted file keeps its key and the reference data.
        Connection c(home.paths().database(), home.password());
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
        RunStartupMaintenance(home.paths(), seam);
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
        RunStartupMaintenance(home.paths(), seam);
        QCOMPARE(seam.messages.size(), size_t(1));
        QCOMPARE(seam.messages[0].text, QStringLiteral("数据库文件压缩失败"));
        QCOMPARE(seam.messages[0].caption, QStringLiteral("错误"));
        QCOMPARE(counter(home), 6);
        QVERIFY(queue(home).isEmpty()); // emptied before the compaction
        RunStartupMaintenance(home.paths(), seam);
        QCOMPARE(seam.messages.size(), size_t(2));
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
        QVERIFY_THROWS_EXCEPTION(DbError, RunStartupMaintenance(home.paths(), seam));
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
        QVERIFY_THROWS_EXCEPTION(IniError, RunStartupMaintenance(home.paths(), seam));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
