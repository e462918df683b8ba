// The list's commands of the real qunfa-cli on both backends: the home's
// info.db and a PostgreSQL database (--db) of a throwaway cluster. Each case
// runs the same commands on both and the lists and answers must agree.
#include "cli_process.h"
#include "pg_cluster.h"
#include "storage/postgres.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// The list as list --json gives it: number and kept fields per row.
QString listOf(const CliRun &r)
{
    QStringList rows;
    const QJsonArray numbers = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("numbers")).toArray();
    for (const QJsonValue &v : numbers) {
        const QJsonObject o = v.toObject();
        rows.append(o.value(QStringLiteral("number")).toString() + u'|'
                    + QString::fromUtf8(QJsonDocument(o.value(QStringLiteral("fields")).toObject()).toJson(
                        QJsonDocument::Compact)));
    }
    return rows.join(u'\n');
}

struct Step {
    QStringList args;
    QByteArray input;
};

const QByteArray kMixed = "mobile,name\n"
                          "13800000001,a\n"
                          " 8613800000002,b\n"
                          "+8615600000001,c\n"
                          "ABC,d\n"
                          "abc,e\n"
                          "13800000001,f\n"
                          "0571888888,g\n"
                          "13312345678,h\n"
                          "1560000\t,i\n"
                          "it's,j\n";

const QStringList kImport{QStringLiteral("import"), QStringLiteral("-"), QStringLiteral("--field"),
                          QStringLiteral("mobile"), QStringLiteral("--keep"), QStringLiteral("name")};

} // namespace

class CliPostgresTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PgCluster> m_cluster;
    int m_databases = 0;

    QString freshDatabase() { return m_cluster->createDatabase(QStringLiteral("list%1").arg(++m_databases)); }

private slots:
    void initTestCase()
    {
        m_cluster = std::make_unique<PgCluster>();
        if (!m_cluster->running())
            QSKIP(qPrintable(m_cluster->reason()));
    }

    void cleanupTestCase() { m_cluster.reset(); }

    void listCommandsAgree_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<bool>("ordered"); // false: the same rows in any order
        const Step import{kImport, kMixed};
        auto step = [](std::initializer_list<const char *> words) {
            Step s;
            for (const char *w : words)
                s.args.append(QString::fromUtf8(w));
            return s;
        };
        QTest::newRow("import keeps fields") << QList<Step>{import} << true;
        QTest::newRow("dedupe, case folded, newest stays") << QList<Step>{import, step({"dedupe"})} << true;
        QTest::newRow("remove mobile") << QList<Step>{import, step({"remove", "mobile"})} << true;
        QTest::newRow("remove unicom") << QList<Step>{import, step({"remove", "unicom"})} << true;
        QTest::newRow("remove phs") << QList<Step>{import, step({"remove", "phs"})} << true;
        QTest::newRow("filter contains") << QList<Step>{import, step({"filter", "--where", "手机号码 含有 000"})} << true;
        QTest::newRow("filter quote is a value")
            << QList<Step>{import, step({"filter", "--where", "手机号码 等于 it's"})} << true;
        QTest::newRow("filter or, no case")
            << QList<Step>{import, step({"filter", "--where", "手机号码 等于 abc", "--or", "手机号码 小于 14"})} << true;
        QTest::newRow("filter and")
            << QList<Step>{import, step({"filter", "--where", "手机号码 含有 1", "--and", "手机号码 不等于 13800000001"})}
            << true;
        QTest::newRow("generate and add")
            << QList<Step>{step({"generate", "1380001"}), step({"generate", "1560001"}), step({"add", "13900000000"}),
                           step({"remove", "unicom"})}
            << true;
        QTest::newRow("shuffle") << QList<Step>{import, step({"generate", "1330001"}), step({"shuffle"})} << false;
        QTest::newRow("clear") << QList<Step>{import, step({"clear"}), step({"add", "13900000000"})} << true;
    }

    void listCommandsAgree()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(bool, ordered);
        CliHome home;
        const QString db = freshDatabase();
        const QStringList server{QStringLiteral("--db"), db};
        for (const Step &s : steps) {
            const CliRun file = home.run(s.args, s.input);
            const CliRun pg = home.run(server + s.args, s.input);
            QCOMPARE(pg.code, file.code);
            QCOMPARE(file.code, 0);
            QCOMPARE(pg.text(), file.text());
            QCOMPARE(pg.err, file.err);
        }
        const QStringList list{QStringLiteral("list"), QStringLiteral("--json")};
        const QString onFile = listOf(home.run(list));
        const QString onServer = listOf(home.run(server + list));
        QVERIFY(!onFile.isEmpty());
        if (ordered) {
            QCOMPARE(onServer, onFile);
        } else {
            QStringList a = onServer.split(u'\n'), b = onFile.split(u'\n');
            QVERIFY(a != QStringList(b)); // a shuffle of 10,010 rows keeps no order
            a.sort();
            b.sort();
            QCOMPARE(a, b);
        }
        // The server's table holds what qunfa-cli said.
        QCOMPARE(m_cluster->psql(db.section(u'/', -1), QStringLiteral("SELECT count(*) FROM sendqueue")).toInt(),
                 onServer.split(u'\n').size());
    }

    // The address stored in the settings is the list's database of
    // qunfa-cli's list commands; --db names another for one run.
    void storedAddressAndDbOverride()
    {
        CliHome home;
        const QString stored = freshDatabase(), given = freshDatabase();
        TIniFileRM(home.home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabaseServer, stored);
        auto rows = [this](const QString &db) {
            return m_cluster->psql(db.section(u'/', -1), QStringLiteral("SELECT string_agg(Mobile::text, ',') FROM sendqueue"));
        };
        QCOMPARE(home.run({QStringLiteral("add"), QStringLiteral("13900000001")}).code, 0);
        QCOMPARE(home.run({QStringLiteral("--db"), given, QStringLiteral("add"), QStringLiteral("13900000002")}).code, 0);
        QCOMPARE(rows(stored), QStringLiteral("13900000001"));
        QCOMPARE(rows(given), QStringLiteral("13900000002"));
        QVERIFY(home.queue().isEmpty());
        QCOMPARE(home.run({QStringLiteral("count")}).text().trimmed(), QStringLiteral("1"));
    }

    // An address with a password, on the command line of either program or
    // in config.dat, is refused in the same words before anything connects.
    void passwordInTheAddressIsRefused()
    {
        const QString address = m_cluster->url(QStringLiteral("postgres")).replace(
            QStringLiteral("qunfa@"), QStringLiteral("qunfa:secret@"));
        const QString sentence = QStringLiteral("数据库的地址中不能有密码：请把密码放在 PGPASSFILE 指定的文件中");
        CliHome home;
        const CliRun given = home.run({QStringLiteral("--db"), address, QStringLiteral("count")});
        QCOMPARE(given.code, 2);
        QVERIFY2(given.err.contains(sentence), qPrintable(given.err));
        TIniFileRM(home.home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabaseServer, address);
        const CliRun stored = home.run({QStringLiteral("count")});
        QCOMPARE(stored.code, 1);
        QVERIFY2(stored.err.contains(sentence), qPrintable(stored.err));
        QVERIFY(!stored.err.contains(QStringLiteral("secret")));

        QProcess window;
        window.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa")),
                     {QStringLiteral("--home"), home.home.path(), QStringLiteral("--db"), address});
        QVERIFY(window.waitForFinished(120000));
        QCOMPARE(window.exitCode(), 2);
        QVERIFY2(QString::fromUtf8(window.readAllStandardError()).contains(sentence), "qunfa --db");
    }

    // A station with an older program must not write into tables it does
    // not know; the database is left as it was.
    void newerSchemaIsRefused()
    {
        CliHome home;
        const QString db = freshDatabase();
        const QString name = db.section(u'/', -1);
        QCOMPARE(home.run({QStringLiteral("--db"), db, QStringLiteral("count")}).code, 0);
        m_cluster->psql(name, QStringLiteral("UPDATE qunfa_schema SET version = version + 1"));
        const QString before = m_cluster->psql(name, QStringLiteral("SELECT version FROM qunfa_schema"));
        const CliRun r = home.run({QStringLiteral("--db"), db, QStringLiteral("add"), QStringLiteral("13900000000")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("比本程序")), qPrintable(r.err));
        QCOMPARE(m_cluster->psql(name, QStringLiteral("SELECT version FROM qunfa_schema")), before);
        QCOMPARE(m_cluster->psql(name, QStringLiteral("SELECT count(*) FROM sendqueue")), QStringLiteral("0"));
    }

    // Two stations opening an empty database at once: one makes the tables,
    // the other finds them.
    void twoStationsMigrateOnce()
    {
        CliHome a, b;
        const QString db = freshDatabase();
        QProcess pa, pb;
        const QString cli = QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli"));
        pa.start(cli, {QStringLiteral("--home"), a.home.path(), QStringLiteral("--db"), db, QStringLiteral("add"),
                       QStringLiteral("13900000001")});
        pb.start(cli, {QStringLiteral("--home"), b.home.path(), QStringLiteral("--db"), db, QStringLiteral("add"),
                       QStringLiteral("13900000002")});
        const CliRun ra = collectCli(pa, 120000), rb = collectCli(pb, 120000);
        QCOMPARE(ra.code, 0);
        QCOMPARE(rb.code, 0);
        QCOMPARE(m_cluster->psql(db.section(u'/', -1), QStringLiteral("SELECT count(*) FROM sendqueue")),
                 QStringLiteral("2"));
    }

    // A home's list, records and opt-outs go to an empty database and come
    // back to another home unchanged; the counts say what went.
    void copyThereAndBack()
    {
        CliHome from;
        QCOMPARE(from.run(kImport, kMixed).code, 0);
        QCOMPARE(from.run({QStringLiteral("optout"), QStringLiteral("add"), QStringLiteral("13900000009"),
                           QStringLiteral("13900000008")})
                     .code,
                 0);
        QCOMPARE(from.run({QStringLiteral("template"), QStringLiteral("save"), QStringLiteral("Promo"),
                           QStringLiteral("--message"), QStringLiteral("尊敬的{name}，新品到货")})
                     .code,
                 0);
        {
            Connection c(from.home.paths().database(), from.home.password());
            c.exec(QStringLiteral(
                "INSERT INTO send_runs (run, started, ended, message, planned, delivered, refused, opted_out, parts,"
                " messages, cost, outcome, gateways) VALUES ('r1', '2026-01-02T03:04:05', NULL, 'hello', 3, 2, 1, 0,"
                " 1, 2, 0.125, 'done', NULL);"
                "INSERT INTO send_refused (at, number, part, code, reason, run) VALUES"
                " ('2026-01-02T03:04:06', '13800000001', 1, 7, 'blocked', 'r1')"));
        }
        const QString db = freshDatabase();
        const CliRun there = from.run({QStringLiteral("db"), QStringLiteral("copy"), QStringLiteral("--to"), db});
        QCOMPARE(there.code, 0);
        QVERIFY2(there.text().contains(QStringLiteral("号码10个（附加列1个），发送记录1条，被拒号码1个，退订号码2个，模板1个")),
                 qPrintable(there.text() + there.err));
        const QStringList list{QStringLiteral("list"), QStringLiteral("--json")};
        const QStringList server{QStringLiteral("--db"), db};
        QCOMPARE(listOf(from.run(server + list)), listOf(from.run(list)));
        // New rows come after the copied ones.
        QCOMPARE(from.run(server + QStringList{QStringLiteral("add"), QStringLiteral("13900000000")}).code, 0);
        QVERIFY(listOf(from.run(server + list)).endsWith(QStringLiteral("13900000000|{\"name\":\"\"}")));

        // A target that holds data is refused and stays as it was.
        const CliRun again = from.run({QStringLiteral("db"), QStringLiteral("copy"), QStringLiteral("--to"), db});
        QCOMPARE(again.code, 1);
        QCOMPARE(m_cluster->psql(db.section(u'/', -1), QStringLiteral("SELECT count(*) FROM optout")),
                 QStringLiteral("2"));

        CliHome back;
        QCOMPARE(back.run({QStringLiteral("clear")}).code, 0);
        const CliRun home = back.run({QStringLiteral("db"), QStringLiteral("copy"), QStringLiteral("--from"), db});
        QCOMPARE(home.code, 0);
        QVERIFY2(home.text().contains(QStringLiteral("号码11个")), qPrintable(home.text() + home.err));
        QCOMPARE(listOf(back.run(list)), listOf(from.run(server + list)));
        const QStringList optouts{QStringLiteral("optout"), QStringLiteral("list")};
        QCOMPARE(back.run(optouts).text(), from.run(optouts).text());
        const QStringList history{QStringLiteral("history"), QStringLiteral("--json")};
        QCOMPARE(back.run(history).text(), from.run(history).text());
        QVERIFY(back.run(history).text().contains(QStringLiteral("0.125")));
        // The name still matches without Latin case after the round trip.
        const QStringList show{QStringLiteral("template"), QStringLiteral("show"), QStringLiteral("PROMO")};
        QCOMPARE(back.run(show).text(), from.run(show).text());
        QVERIFY(back.run(show).text().contains(QStringLiteral("新品到货")));
        QCOMPARE(m_cluster->psql(db.section(u'/', -1),
                                 QStringLiteral("SELECT count(*) FROM saved_templates WHERE name = 'pROMO'")),
                 QStringLiteral("1"));
    }

    // Open submissions belong to the station that sent them.
    void copyRefusesOpenSubmissions()
    {
        CliHome from;
        {
            Connection c(from.home.paths().database(), from.home.password());
            c.exec(QStringLiteral("INSERT INTO send_journal (run, created, idem_key, parts, extra, size, comma_text,"
                                  " queue_ids) VALUES ('r', 't', 'k', '[\"a\"]', '', 1, '13800000001', '0')"));
        }
        const QString db = freshDatabase();
        const CliRun r = from.run({QStringLiteral("db"), QStringLiteral("copy"), QStringLiteral("--to"), db});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("pending")), qPrintable(r.err));
        // Refused before the server was touched: not even its tables were made.
        QCOMPARE(m_cluster->psql(db.section(u'/', -1), QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'send_runs'")),
                 QStringLiteral("0"));
    }

    // Commands that work on the home's file alone, or name their own
    // database, do not take --db.
    void homeCommandsAreRefusedOnServer_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("upkeep") << QStringList{QStringLiteral("upkeep")};
        QTest::newRow("db copy") << QStringList{QStringLiteral("db"), QStringLiteral("copy"), QStringLiteral("--to"),
                                                m_cluster->url(QStringLiteral("postgres"))};
    }

    void homeCommandsAreRefusedOnServer()
    {
        QFETCH(QStringList, args);
        CliHome home;
        const CliRun r = home.run(QStringList{QStringLiteral("--db"), m_cluster->url(QStringLiteral("postgres"))} + args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--db 不用于 %1 命令").arg(args.first())), qPrintable(r.err));
    }

    void addressRules_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("loopback stays") << "postgresql://u@127.0.0.1:5432/d" << "postgresql://u@127.0.0.1:5432/d";
        QTest::newRow("socket stays") << "postgresql:///d?host=/run/postgresql" << "postgresql:///d?host=/run/postgresql";
        QTest::newRow("remote is verified") << "postgresql://u@db.example.com/d"
                                            << "postgresql://u@db.example.com/d?sslmode=verify-full";
        QTest::newRow("remote with a query") << "postgresql://u@10.0.0.5/d?connect_timeout=5"
                                             << "postgresql://u@10.0.0.5/d?connect_timeout=5&sslmode=verify-full";
        QTest::newRow("a chosen mode stays") << "postgresql://u@db.example.com/d?sslmode=require"
                                             << "postgresql://u@db.example.com/d?sslmode=require";
        QTest::newRow("one remote of two") << "postgresql://u@localhost,db.example.com/d"
                                           << "postgresql://u@localhost,db.example.com/d?sslmode=verify-full";
    }

    void addressRules()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        qunsetenv("PGSSLMODE");
        qunsetenv("PGHOST");
        QCOMPARE(pgConnectionString(given), expected);
    }

    // A password never travels on the command line, where others read it,
    // nor into a message.
    void passwordStaysOffTheCommandLine()
    {
        CliHome home;
        const CliRun r = home.run({QStringLiteral("--db"), QStringLiteral("postgresql://u:hunter2@127.0.0.1:1/d"),
                                   QStringLiteral("count")});
        QCOMPARE(r.code, 2);
        QVERIFY(!r.err.contains(QStringLiteral("hunter2")));
        QCOMPARE(pgDisplayName(QStringLiteral("postgresql://u:hunter2@h/d?password=hunter2")).contains(
                     QStringLiteral("hunter2")),
                 false);
    }
};

QTEST_GUILESS_MAIN(CliPostgresTest)
#include "test_cli_pg.moc"
