// qunfa-cli for scripts: standard input wherever a file is read, --json
// output, the language from the environment and --version. The real binary
// on a temporary home, against the real qunfa-gateway.
#include "gateway_process.h"
#include "storage/ini_file_rm.h"
#include "storage/schema.h"
#include "storage/settings.h"
#include "cli_process.h"
#include "testkit.h"
#include "xls_writer.h"
#include "xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringEncoder>
#include <QFileInfo>
#include <QThread>
#include <QTest>
#include <csignal>

using namespace qunfa;

namespace {

using Env = QMap<QString, QString>;
using test::CliRun;
using test::runCli;

// Standard output of a --json run: exactly one line holding one object.
QJsonObject onlyJson(const CliRun &r)
{
    if (!r.out.endsWith('\n') || r.out.count('\n') != 1)
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
    return doc.isObject() ? doc.object() : QJsonObject();
}

using Home = test::CliHome;

QByteArray xlsxBytes(const QStringList &column)
{
    using namespace test;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.xlsx"));
    XlsxSheet sheet{QStringLiteral("号码"), {{0, {shared(QStringLiteral("手机"))}}}};
    for (const QString &n : column)
        sheet.rows.push_back({0, {inl(n)}});
    if (!writeXlsx(path, {sheet}))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray xlsBytes(const QStringList &column)
{
    test::XlsSheet sheet{QStringLiteral("号码"), {{QVariant(QStringLiteral("手机"))}}};
    for (const QString &n : column)
        sheet.rows.push_back({QVariant(n)});
    return test::makeXls({sheet});
}

const QString kGatewaySetup = QStringLiteral(
    R"({"accounts":[{"account":"7001","password":"acct-pw","balance":"100","price":"0.05"}],"cards":[]})");

} // namespace

class TestCliIo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // "-" reads standard input: the numbers of add, the file of import in
    // each of its three kinds (told apart by content), and what is refused.
    void standardInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("queue");
        const QStringList two{"13800138000", "02088886666"};
        QTest::newRow("add lines") << QStringList{"add", "--from-file", "-"} << QByteArray("13800138000\r\n\n02088886666\n")
                                   << 0 << two;
        QTest::newRow("add stops at a bad number")
            << QStringList{"add", "--from-file", "-"} << QByteArray("13800138000\n1380013800\n02088886666\n") << 1
            << QStringList{"13800138000"};
        QTest::newRow("import CSV") << QStringList{"import", "-", "--field", "手机"}
                                    << QString("姓名,手机\n张三,13800138000\n李四, 02088886666 \n").toUtf8() << 0 << two;
        QStringEncoder gb18030("GB18030");
        QTest::newRow("import CSV in GB18030") << QStringList{"import", "-", "--field", "手机"}
                                               << QByteArray(gb18030(QString("姓名,手机\n张三,13800138000\n李四,02088886666\n")))
                                               << 0 << two;
        QTest::newRow("import .xlsx") << QStringList{"import", "-", "--field", "手机", "--sheet", "号码"} << xlsxBytes(two) << 0
                                      << two;
        QTest::newRow("import .xls") << QStringList{"import", "-", "--field", "手机"} << xlsBytes(two) << 0 << two;
        QTest::newRow("import CSV with --sheet") << QStringList{"import", "-", "--field", "手机", "--sheet", "x"}
                                                 << QByteArray("手机\n13800138000\n") << 1 << QStringList{};
        QTest::newRow("import, no such field") << QStringList{"import", "-", "--field", "电话"}
                                               << QByteArray("手机\n13800138000\n") << 1 << QStringList{};
        QTest::newRow("import, empty input") << QStringList{"import", "-", "--field", "手机"} << QByteArray() << 1
                                             << QStringList{};
    }
    void standardInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QStringList, queue);
        Home h;
        const CliRun r = h.run(args, input);
        QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        QCOMPARE(h.queue(), queue);
    }

    // The message of send from standard input, and the run's figures as
    // JSON: only the JSON on standard output, the final message on standard
    // error; a second run with nothing left says so in its figures.
    void sendFromStdinWithJson()
    {
        Home h;
        GatewayProcess gw(h.home.path());
        const QString setup = h.home.file(QStringLiteral("setup.json"));
        QFile f(setup);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(kGatewaySetup.toUtf8()) > 0);
        f.close();
        QVERIFY(gw.start({QStringLiteral("--setup"), setup}));
        QCOMPARE(h.run({"server", "127.0.0.1", QString::number(gw.port())}).code, 0);
        QCOMPARE(h.run({"account", "7001", "--password-file", "-"}, "acct-pw\n").code, 0);
        h.fill({"13800138000", "13900139000", "02088886666"});
        // The balance as JSON; it becomes the local estimate the send lowers.
        CliRun r = h.run({"balance", "--json"});
        QCOMPARE(r.code, 0);
        QCOMPARE(onlyJson(r).keys(), QStringList{"balance"});
        QCOMPARE(onlyJson(r).value("balance").toDouble(), 100.0);

        r = h.run({"send", "--message-file", "-", "--json"}, QString("会议改到周五\n").toUtf8());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonObject run = onlyJson(r);
        QVERIFY2(!run.isEmpty(), r.out.constData());
        QCOMPARE(run.value("ran").toBool(), true);
        QCOMPARE(run.value("recipients").toInteger(), 3);
        QCOMPARE(run.value("planned").toInteger(), 2); // one batch of mobiles, one of fixed lines
        QCOMPARE(run.value("submissions").toInteger(), 2);
        QCOMPARE(run.value("refused").toInteger(), 0);
        QCOMPARE(run.value("delivered").toInteger(), 3);
        QCOMPARE(run.value("messages").toInteger(), 3);
        QCOMPARE(run.value("cost").toDouble(), 3 * 0.05);
        QVERIFY(!run.value("run").toString().isEmpty());
        QCOMPARE(run.value("left").toInteger(), 0);
        QCOMPARE(run.value("stopped").toBool(), false);
        QCOMPARE(run.value("done").toBool(), true);
        QCOMPARE(run.value("balance").toDouble(), 100 - 3 * 0.05);
        QVERIFY(!r.err.isEmpty()); // the final message moved there
        const QList<QJsonObject> log = gw.log();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.first().value("part").toString(), QStringLiteral("会议改到周五"));

        r = h.run({"send", "--message", "x", "--json"});
        QCOMPARE(r.code, 1);
        const QJsonObject none = onlyJson(r);
        QCOMPARE(none.value("ran").toBool(true), false);
        QCOMPARE(none.value("recipients").toInteger(-1), 0);
        QCOMPARE(none.value("done").toBool(true), false);

        // The gateway's refusal as JSON too.
        r = h.run({"balance", "--json"});
        QCOMPARE(r.code, 0);
        QCOMPARE(onlyJson(r).value("balance").toDouble(), 100 - 3 * 0.05);
        QCOMPARE(h.run({"account", "7001", "--password-file", "-"}, "wrong\n").code, 0);
        r = h.run({"balance", "--json"});
        QCOMPARE(r.code, 3);
        const QJsonObject refused = onlyJson(r);
        QCOMPARE(refused.value("status").toInt(), 3);
        QVERIFY2(refused.value("error").toInteger() < 0, r.out.constData());
        QVERIFY(!refused.value("reason").toString().isEmpty());
    }

    // count and list as JSON; numbers are stored as imported, so the list
    // must escape what JSON cannot carry bare.
    void listAndCount_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("plain") << QStringList{"13800138000", "02088886666", "13800138000"};
        QTest::newRow("quotes, backslash, control, CJK")
            << QStringList{"138\"001", "a\\b", QString("tab\there"), QString("电话13800138000"), QString(QChar(0x1F))};
    }
    void listAndCount()
    {
        QFETCH(QStringList, numbers);
        Home h;
        h.fill(numbers);
        CliRun r = h.run({"count", "--json"});
        QCOMPARE(r.code, 0);
        const QJsonObject count = onlyJson(r);
        QCOMPARE(count.keys(), QStringList{"count"});
        QCOMPARE(count.value("count").toInteger(-1), numbers.size());
        r = h.run({"list", "--json"});
        QCOMPARE(r.code, 0);
        const QJsonObject list = onlyJson(r);
        QVERIFY2(!list.isEmpty(), r.out.constData());
        QCOMPARE(list.value("count").toInteger(), numbers.size());
        QCOMPARE(list.value("numbers").toVariant().toStringList(), numbers);
        // Without --json: the text forms stay as they were.
        QCOMPARE(h.run({"count"}).out, QByteArray::number(numbers.size()) + '\n');
    }

    // The language of the program's own texts follows the environment;
    // --lang still decides when given.
    void language_data()
    {
        QTest::addColumn<Env>("env");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("english");
        QTest::newRow("none") << Env{} << QStringList{} << false;
        QTest::newRow("zh_CN") << Env{{"LANG", "zh_CN.UTF-8"}} << QStringList{} << false;
        QTest::newRow("C.UTF-8") << Env{{"LANG", "C.UTF-8"}} << QStringList{} << false;
        QTest::newRow("POSIX") << Env{{"LANG", "POSIX"}} << QStringList{} << false;
        QTest::newRow("en_US") << Env{{"LANG", "en_US.UTF-8"}} << QStringList{} << true;
        QTest::newRow("de_DE") << Env{{"LANG", "de_DE.UTF-8"}} << QStringList{} << true;
        QTest::newRow("LC_ALL before LANG") << Env{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}} << QStringList{} << false;
        QTest::newRow("LC_MESSAGES before LANG") << Env{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}
                                                 << QStringList{} << true;
        QTest::newRow("--lang zh over LANG") << Env{{"LANG", "en_US.UTF-8"}} << QStringList{"--lang", "zh"} << false;
        QTest::newRow("--lang en over LANG") << Env{{"LANG", "zh_CN.UTF-8"}} << QStringList{"--lang", "en"} << true;
    }
    void language()
    {
        QFETCH(Env, env);
        QFETCH(QStringList, options);
        QFETCH(bool, english);
        const CliRun r = runCli(options + QStringList{QStringLiteral("no-such-command")}, {}, env);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(english ? QStringLiteral("unknown command no-such-command")
                                        : QStringLiteral("未知的命令 no-such-command")),
                 qPrintable(r.err));
    }

    // Every --json command answers in JSON when it fails too, with the exit
    // status of the one table.
    void failuresInJson_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // part of the message
        QTest::newRow("count without info.db") << QStringList{"count", "--json"} << false << 1 << "info.db";
        QTest::newRow("list without info.db") << QStringList{"list", "--json"} << false << 1 << "info.db";
        QTest::newRow("opt-out list without info.db") << QStringList{"optout", "list", "--json"} << false << 1 << "info.db";
        QTest::newRow("history of no such run") << QStringList{"history", "--json", "--run", "nope"} << true << 1 << "nope";
        QTest::newRow("usage") << QStringList{"count", "--json", "--all"} << true << 2 << "--all";
        QTest::newRow("unknown command") << QStringList{"counts", "--json"} << true << 2 << "counts";
        QTest::newRow("gateway usage") << QStringList{"gateway", "list", "--json", "--all"} << true << 2 << "--all";
        QTest::newRow("quiet usage") << QStringList{"quiet", "set", "25:00", "08:00", "--json"} << true << 2 << "HH:MM";
        QTest::newRow("signature usage") << QStringList{"signature", "--first", "--last", "--json"} << true << 2 << "--first";
    }
    void failuresInJson()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, withDatabase);
        QFETCH(int, code);
        QFETCH(QString, said);
        Home h;
        if (!withDatabase)
            QVERIFY(QFile::remove(h.home.paths().database()));
        const CliRun r = h.run(args);
        QCOMPARE(r.code, code);
        const QJsonObject failure = onlyJson(r);
        QVERIFY2(!failure.isEmpty(), r.out.constData());
        QCOMPARE(failure.value("status").toInt(), code);
        QVERIFY2(failure.value("message").toString().contains(said), qPrintable(failure.value("message").toString()));
        QVERIFY(r.err.contains(said)); // and said where people read it
    }

    // Output that cannot be written (a full disk) is a failure, said on
    // standard error, whatever the command did.
    void writeErrorsFail_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{"list"};
        QTest::newRow("list --json") << QStringList{"list", "--json"};
        QTest::newRow("count") << QStringList{"count"};
        QTest::newRow("help") << QStringList{"--help"};
        // Commands that qunfa-cli hands to its helper end the same way.
        QTest::newRow("quiet") << QStringList{"quiet"};
        QTest::newRow("signature --json") << QStringList{"signature", "--json"};
        QTest::newRow("opt-out words") << QStringList{"optout", "words"};
        QTest::newRow("help of gateway") << QStringList{"gateway", "--help"};
    }
    void writeErrorsFail()
    {
        QFETCH(QStringList, args);
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        Home h;
        h.fill({"13800138000", "13900139000"});
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
                QStringList{"--home", h.home.path()} + args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("无法写入标准输出")), qPrintable(err));
    }

    // Ctrl+C during a long import stops it as its cancel button would: what
    // arrived stays, and the exit status says it was interrupted.
    void interruptedImportEndsWith130()
    {
        Home h;
        QByteArray csv = "m\n";
        for (int i = 0; i < 400000; ++i)
            csv += QByteArray::number(13000000000LL + i) + '\n';
        const QString file = h.write(QStringLiteral("big.csv"), csv);
        QProcess p;
        p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
                {"--home", h.home.path(), "import", file, "--field", "m"});
        QVERIFY(p.waitForStarted(10000));
        // At work once it has put the Mobile index aside for the rows it brings.
        Connection watch(h.home.paths().database(), h.home.password());
        watch.open();
        bool working = false;
        for (int i = 0; i < 6000 && !working && p.state() == QProcess::Running; ++i) {
            QThread::msleep(5);
            working = !queueIndexExists(watch);
        }
        QVERIFY2(working && p.state() == QProcess::Running, "the import ended before it was seen at work");
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        const qsizetype kept = h.queue().size();
        QVERIFY2(kept > 0 && kept < 400000, qPrintable(QString::number(kept)));
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("导入被中断")));
    }

    // COMMAND --help (and help COMMAND) says what the command does, with its
    // options, exit status and an example, in the language asked for.
    void commandHelp_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("import") << "import" << "zh" << QStringList{"--on-mismatch", "退出状态", "示例：qunfa-cli import"};
        QTest::newRow("import, English") << "import" << "en" << QStringList{"--on-mismatch", "exit status", "example: qunfa-cli import"};
        QTest::newRow("send") << "send" << "en" << QStringList{"qunfa-cli pending", "4 numbers left", "130"};
        QTest::newRow("history") << "history" << "zh" << QStringList{"ISO 8601", "--refused-csv"};
        QTest::newRow("optout") << "optout" << "en" << QStringList{"list [--json]", "example:"};
    }
    void commandHelp()
    {
        QFETCH(QString, command);
        QFETCH(QString, lang);
        QFETCH(QStringList, said);
        const CliRun r = runCli({"--lang", lang, command, "--help"});
        QCOMPARE(r.code, 0);
        for (const QString &s : said)
            QVERIFY2(r.text().contains(s), qPrintable(s + QStringLiteral(" in:\n") + r.text()));
        QCOMPARE(runCli({"--lang", lang, "help", command}).out, r.out);
    }

    // Every command has a help of its own beyond its usage line.
    void everyCommandHasHelp()
    {
        const CliRun all = runCli({"--lang", "en", "--help"});
        QStringList commands;
        bool listing = false;
        for (const QString &l : all.text().split(u'\n')) {
            if (l == QStringLiteral("commands:"))
                listing = true;
            else if (listing && l.startsWith(QStringLiteral("  ")) && !l.startsWith(QStringLiteral("   ")))
                commands << l.trimmed().section(u' ', 0, 0);
            else if (listing && l.isEmpty())
                break;
        }
        QVERIFY(commands.size() > 10);
        for (const QString &c : commands) {
            const CliRun r = runCli({"--lang", "en", c, "--help"});
            QCOMPARE(r.code, 0);
            QVERIFY2(r.text().contains(QStringLiteral("example: qunfa-cli ") + c), qPrintable(r.text()));
        }
    }

    void version()
    {
        const CliRun r = runCli({QStringLiteral("--version")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("qunfa-cli " QUNFA_TEST_VERSION "\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliIo)
#include "test_cli_io.moc"
