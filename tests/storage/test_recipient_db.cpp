#include "recipient_db.h"
#include "schema.h"
#include "testkit.h"

#include <QFile>
#include <QTest>

using namespace qunfa;
using qunfa::test::TempHome;

class TestRecipientDb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusesMissingForeignOrWronglyKeyedFiles()
    {
        TempHome home;
        {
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
            QVERIFY(!wrong.isOpen());
        }
        {
            Connection foreign(home.file(QStringLiteral("other.db")), home.password());
            foreign.create();
            foreign.exec(QStringLiteral("CREATE TABLE t(x)"));
            foreign.close();
            QVERIFY_THROWS_EXCEPTION(DbError, foreign.open());
        }
        Connection right(home.paths().database(), home.password());
        right.open();
        QVERIFY(right.isOpen());
    }

    void snapshotFollowsTheTableOnlyAfterReopen()
    {
        TempHome home;
        Connection conn(home.paths().database(), home.password());
        ListQuery query(conn);
        int opened = 0;
        query.afterOpen = [&] { ++opened; };
        query.open(); // opens the connection as well
        QVERIFY(conn.isOpen());
        QCOMPARE(query.rowCount(), 0);
        QCOMPARE(opened, 1);

        test::fillQueue(conn, {QStringLiteral("13800000001"), QStringLiteral("13800000002"), QStringLiteral("13800000001")});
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
        QCOMPARE(query.appendAll({QStringLiteral("13900000000"), QStringLiteral("号码'x")}), 2);
        const qint64 a = query.id(0);
        const qint64 b = query.id(1);
        QCOMPARE(query.rowCount(), 2);
        QCOMPARE(query.mobile(1), QStringLiteral("号码'x"));
        Command(conn).execute(QStringLiteral("DELETE FROM sendqueue WHERE ID=?"), {b});
        QCOMPARE(query.appendAll({QStringLiteral("13900000002")}), 1);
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
        const QString hostile = QStringLiteral("1'); DELETE FROM sendqueue; --");
        cmd.execute(QStringLiteral("insert into SendQueue (Mobile) values(") + sqlLiteral(hostile) + u')');
        cmd.execute(QStringLiteral("insert into SendQueue (Mobile) values(?)"), {hostile});
        QCOMPARE(test::queueNumbers(conn), (QStringList{hostile, hostile}));
        QCOMPARE(sqlLiteral(QStringLiteral("a'b''")), QStringLiteral("'a''b'''''"));
    }

    void transactionsCommitAndRollBack()
    {
        TempHome home;
        Connection conn(home.paths().database(), home.password());
        conn.open();
        Command cmd(conn);
        conn.begin();
        cmd.execute(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES ('a')"));
        QVERIFY(conn.inTransaction());
        conn.rollback();
        conn.begin();
        cmd.execute(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES ('b')"));
        conn.commit();
        QVERIFY(!conn.inTransaction());
        QCOMPARE(test::queueNumbers(conn), QStringList{QStringLiteral("b")});
        QVERIFY_THROWS_EXCEPTION(DbError, cmd.execute(QStringLiteral("DELETE FROM nosuchtable")));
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
        Connection c(copy, home.password());
        c.open();
        QCOMPARE(test::queueNumbers(c), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        Statement s = c.prepare(QStringLiteral("SELECT count(*) FROM v_SectionNum WHERE ProvId=1"));
        QVERIFY(s.next());
        QCOMPARE(s.integer(0), 6);
        Connection wrong(copy, QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(DbError, wrong.open());
    }
};

QTEST_GUILESS_MAIN(TestRecipientDb)
#include "test_recipient_db.moc"
