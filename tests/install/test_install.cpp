// The installed layout, staged with `cmake --install` into a temporary
// prefix: what lies where, that the installed programs run from there and
// find their helper and data, where they keep their data. The .deb itself is
// scripts/package.sh's (it runs lintian on it).
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"
#include "xls_writer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <vector>

using namespace qunfa;

namespace {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &args, const QMap<QString, QString> &env = {},
        const QByteArray &input = {})
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(300000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray sha(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

const QStringList kPrograms{"qunfa", "qunfa-cli", "qunfa-gateway", "qunfa-mkinfodb"};
const QList<int> kIconSizes{16, 24, 32, 48, 64, 128, 256};

// The permission bits of owner, group and others.
QFile::Permissions modeOf(const QFileInfo &info)
{
    return info.permissions() & QFile::Permissions(0x7077);
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_prefix;

    QString staged(const QString &relative) const { return m_prefix + u'/' + relative; }
    // qunfa-cli as installed, with a home and XDG_DATA_HOME of the test's own.
    Run cli(const QStringList &args, const QMap<QString, QString> &env, const QString &program = {}) const
    {
        QMap<QString, QString> all{{"HOME", m_dir.filePath("home")}, {"LANG", "C.UTF-8"}};
        all.insert(env);
        return run(program.isEmpty() ? staged("bin/qunfa-cli") : program, args, all);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_prefix = m_dir.filePath("stage/usr");
        const Run r = run(QStringLiteral(QUNFA_TEST_CMAKE),
                          {"--install", QStringLiteral(QUNFA_TEST_BUILD_DIR), "--prefix", m_prefix});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(QDir().mkpath(m_dir.filePath("home")));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        for (const QString &p : kPrograms) {
            QTest::newRow(qPrintable(p)) << "bin/" + p << true;
            QTest::newRow(qPrintable(p + " man page")) << "share/man/man1/" + p + ".1.gz" << false;
        }
        QTest::newRow("info.db") << "share/qunfa/info.db" << false;
        QTest::newRow("demo setup") << "share/qunfa/demo-setup.json" << false;
        QTest::newRow("desktop entry") << "share/applications/qunfa.desktop" << false;
        QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/qunfa.svg" << false;
        for (int size : kIconSizes)
            QTest::newRow(qPrintable(QString("icon %1").arg(size)))
                << QString("share/icons/hicolor/%1x%1/apps/qunfa.png").arg(size) << false;
        QTest::newRow("README") << "share/doc/qunfa/README.md" << false;
        QTest::newRow("command line guide") << "share/doc/qunfa/cli.md" << false;
        QTest::newRow("copyright") << "share/doc/qunfa/copyright" << false;
        QTest::newRow("changelog") << "share/doc/qunfa/changelog.gz" << false;
        QTest::newRow("workbook reader") << "lib/qunfa/qunfa-xlsread" << true;
        QTest::newRow("whole command line") << "lib/qunfa/qunfa-cli-full" << true;
        for (const char *name : {"provinces.csv", "cities.csv", "carriers.csv"})
            QTest::newRow(name) << QString("share/qunfa/data/") + name << false;
        QTest::newRow("reference data formats") << "share/doc/qunfa/reference-data.md" << false;
        QTest::newRow("bash completion") << "share/bash-completion/completions/qunfa-cli" << false;
        QTest::newRow("zsh completion") << "share/zsh/vendor-completions/_qunfa-cli" << false;
    }
    void layout()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(staged(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QVERIFY(info.size() > 0);
        QCOMPARE(info.isExecutable(), executable);
        // Readable by everybody, writable by the owner only.
        QVERIFY(info.permission(QFile::ReadOther));
        QVERIFY(!info.permission(QFile::WriteOther) && !info.permission(QFile::WriteGroup));
    }

    // Nothing of the build's own lands in bin/: no tests, no bench, no data,
    // no helper that only the programs start.
    void binHoldsOnlyThePrograms()
    {
        QStringList names = QDir(staged("bin")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        QStringList expected = kPrograms;
        expected.sort();
        QCOMPARE(names, expected);
    }

    // The licence as Debian wants it, and a changelog in Debian's format
    // whose entry is this version.
    void copyrightAndChangelog()
    {
        QFile copyright(staged("share/doc/qunfa/copyright"));
        QVERIFY(copyright.open(QIODevice::ReadOnly));
        const QByteArray text = copyright.readAll();
        QVERIFY(text.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
        QVERIFY(text.contains("License: Expat"));
        QVERIFY(text.contains("Permission is hereby granted, free of charge"));
        const Run r = run("gzip", {"-dc", staged("share/doc/qunfa/changelog.gz")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith("qunfa (" QUNFA_TEST_VERSION ") "), r.out.constData());
        QVERIFY(r.out.contains("\n -- "));
    }

    // The installed qunfa-cli reads a workbook through the helper in lib/qunfa.
    void installedProgramFindsItsHelper()
    {
        const QString book = m_dir.filePath("book.xls");
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(test::makeXls({{"Sheet1", {{QStringLiteral("手机")}, {13800138000.0}, {13900139000.0}}}}));
        f.close();
        const QMap<QString, QString> env{{"XDG_DATA_HOME", m_dir.filePath("helper-xdg")}};
        const Run r = cli({"import", book, "--field", "手机"}, env);
        QVERIFY2(r.code == 0, (r.out + r.err).constData());
        QCOMPARE(cli({"list"}, env).out, QByteArray("13800138000\n13900139000\n"));
    }

    // qunfa-mkinfodb as installed builds an info.db from the shipped data,
    // and the programs open it.
    void installedMkinfodbIsUsable()
    {
        const QString home = m_dir.filePath("built");
        QVERIFY(QDir().mkpath(home));
        QFile sections(m_dir.filePath("sections.csv"));
        QVERIFY(sections.open(QIODevice::WriteOnly));
        sections.write("1380013,北京市,移动\n");
        sections.close();
        Run r = run(staged("bin/qunfa-mkinfodb"), {"--out", home + "/info.db", "--sections", sections.fileName()});
        QVERIFY2(r.code == 0, r.err.constData());
        r = cli({"--home", home, "generate", "--city", "北京市"}, {});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(cli({"--home", home, "count"}, {}).out, QByteArray("10000\n"));
        // A command beyond the list's runs in the helper, on the same home.
        r = cli({"--home", home, "history", "--json"}, {});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.out.startsWith("["), r.out.constData());
    }

    // The list's commands start without the network stack: qunfa-cli does
    // not even load it, while the helper that sends does.
    void listCommandsLoadNoNetwork()
    {
        auto needed = [&](const QString &program) {
            const Run r = run("readelf", {"-d", staged(program)});
            return r.code == 0 ? r.out : QByteArray();
        };
        const QByteArray cli = needed("bin/qunfa-cli");
        const QByteArray full = needed("lib/qunfa/qunfa-cli-full");
        QVERIFY(cli.contains("libsqlcipher"));
        QVERIFY(!cli.contains("libQt6Network"));
        QVERIFY(full.contains("libQt6Network"));
    }

    // Completion offers every command that qunfa-cli --help lists, and the
    // values of an option, as bash completes them at a prompt.
    void bashCompletion_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("commands") << "qunfa-cli co" << QStringList{"count"};
        QTest::newRow("options of a command") << "qunfa-cli send --on" << QStringList{"--on-failure"};
        QTest::newRow("after a global option") << "qunfa-cli --home /tmp im" << QStringList{"import"};
        QTest::newRow("values of an option") << "qunfa-cli import a.csv --on-mismatch s" << QStringList{"skip", "stop"};
        QTest::newRow("opt-out actions") << "qunfa-cli optout l" << QStringList{"list"};
        QTest::newRow("json of the opt-out list") << "qunfa-cli optout list --j" << QStringList{"--json"};
        QTest::newRow("opt-out word changes") << "qunfa-cli optout words ''" << QStringList{"add", "remove"};
        QTest::newRow("the SMPP kind") << "qunfa-cli server smsc 2775 --kind s" << QStringList{"smpp"};
        QTest::newRow("SMPP options") << "qunfa-cli server smsc 2775 --source-" << QStringList{"--source-npi", "--source-ton"};
        QTest::newRow("TLS off") << "qunfa-cli server smsc 2775 --no" << QStringList{"--no-tls"};
        QTest::newRow("the pause file is a file") << "qunfa-cli send --pause-file /dev/nul" << QStringList{"/dev/null"};
        QTest::newRow("a rate is typed") << "qunfa-cli send --rate ''" << QStringList{};
        QTest::newRow("a time is typed") << "qunfa-cli send --at ''" << QStringList{};
        QTest::newRow("kept columns are typed") << "qunfa-cli import a.csv --keep ''" << QStringList{};
    }
    void bashCompletion()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, offered);
        const QString script = staged("share/bash-completion/completions/qunfa-cli");
        const Run r = run("bash", {"-c", QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
                                                        " _qunfa_cli; printf '%s\\n' \"${COMPREPLY[@]}\"")
                                             .arg(script, line)});
        QVERIFY2(r.code == 0, r.err.constData());
        QStringList got = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        got.sort();
        QCOMPARE(got, offered);
    }

    void completionKnowsEveryCommand()
    {
        const Run help = cli({"--lang", "en", "--help"}, {});
        QCOMPARE(help.code, 0);
        QStringList commands;
        bool inCommands = false;
        for (const QString &l : QString::fromUtf8(help.out).split(u'\n')) {
            if (l == QStringLiteral("commands:"))
                inCommands = true;
            else if (inCommands && l.startsWith(QStringLiteral("  ")) && !l.startsWith(QStringLiteral("   ")))
                commands << l.trimmed().section(u' ', 0, 0);
            else if (inCommands && l.isEmpty())
                break;
        }
        QVERIFY(commands.size() > 10);
        const QString bash = staged("share/bash-completion/completions/qunfa-cli");
        for (const QString &c : commands) {
            const Run r = run("bash", {"-c", QStringLiteral("source '%1'; COMP_WORDS=(qunfa-cli %2); COMP_CWORD=1;"
                                                            " _qunfa_cli; printf '%s\\n' \"${COMPREPLY[@]}\"")
                                                 .arg(bash, c)});
            QVERIFY2(QString::fromUtf8(r.out).split(u'\n').contains(c), qPrintable(c));
        }
        QFile zsh(staged("share/zsh/vendor-completions/_qunfa-cli"));
        QVERIFY(zsh.open(QIODevice::ReadOnly));
        const QString zshText = QString::fromUtf8(zsh.readAll());
        for (const QString &c : commands)
            QVERIFY2(zshText.contains(QStringLiteral("'%1:").arg(c)), qPrintable(c));
        const QString zshell = QStandardPaths::findExecutable("zsh");
        if (!zshell.isEmpty())
            QCOMPARE(run(zshell, {"-n", zsh.fileName()}).code, 0);
    }

    void iconsHaveTheirSizes()
    {
        for (int size : kIconSizes) {
            const QImage image(staged(QString("share/icons/hicolor/%1x%1/apps/qunfa.png").arg(size)));
            QCOMPARE(image.size(), QSize(size, size));
            // Drawn, not blank: the corner is transparent, the middle is not.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) > 0);
        }
    }

    void desktopEntry()
    {
        const QString entry = staged("share/applications/qunfa.desktop");
        QSettings desktop(entry, QSettings::IniFormat);
        desktop.beginGroup("Desktop Entry");
        QCOMPARE(desktop.value("Type").toString(), QStringLiteral("Application"));
        // It starts an installed program and names an installed icon.
        QVERIFY(QFileInfo(staged("bin/" + desktop.value("Exec").toString().section(u' ', 0, 0))).isExecutable());
        QVERIFY(QFileInfo::exists(staged("share/icons/hicolor/scalable/apps/" + desktop.value("Icon").toString() + ".svg")));
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
        const Run r = run(validator, {entry});
        QVERIFY2(r.code == 0 && r.out.isEmpty(), (r.out + r.err).constData());
    }

    // help2man's pages: each names its program, carries the version, the
    // program's options and the sections a man page has, and points at
    // installed files, never at the source tree.
    void manPages_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::newRow("qunfa") << "qunfa" << "--home";
        QTest::newRow("qunfa-cli") << "qunfa-cli" << "--json";
        QTest::newRow("qunfa-gateway") << "qunfa-gateway" << "--port";
        QTest::newRow("qunfa-mkinfodb") << "qunfa-mkinfodb" << "--sections";
    }
    void manPages()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        const Run r = run("gzip", {"-dc", staged("share/man/man1/" + program + ".1.gz")});
        QCOMPARE(r.code, 0);
        const QString page = QString::fromUtf8(r.out);
        QVERIFY2(page.contains(".TH " + program.toUpper() + " \"1\""), qPrintable(page.left(400)));
        QVERIFY(page.contains(QStringLiteral(QUNFA_TEST_VERSION)));
        // help2man escapes the dashes of options.
        QVERIFY2(page.contains(QString(option).replace("-", "\\-")), qPrintable(option));
        for (const char *section : {".SH \"EXIT STATUS\"", ".SH FILES", ".SH EXAMPLES", ".SH \"SEE ALSO\""})
            QVERIFY2(page.contains(QLatin1String(section)), section);
        QVERIFY2(page.contains(QStringLiteral("130")) || program == QStringLiteral("qunfa-mkinfodb"), "Ctrl+C");
        QVERIFY2(!page.contains(QRegularExpression(QStringLiteral("(^|[^/])docs/"))), "a source path");
        // Options only the tests use are not offered.
        if (program == QStringLiteral("qunfa-gateway"))
            QVERIFY(!page.contains(QStringLiteral("\\-\\-refuse")) && !page.contains(QStringLiteral("\\-\\-drop")));
    }

    void version_data()
    {
        QTest::addColumn<QString>("program");
        for (const QString &p : kPrograms)
            QTest::newRow(qPrintable(p)) << p;
    }
    void version()
    {
        QFETCH(QString, program);
        // The window program answers without a display.
        const Run r = run(staged("bin/" + program), {"--version"}, {{"QT_QPA_PLATFORM", "offscreen"}});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, (program + " " QUNFA_TEST_VERSION "\n").toUtf8());
    }

    // The installed program cannot keep its data beside itself: the first
    // start gives the user a copy of the shipped info.db in
    // $XDG_DATA_HOME/qunfa, later starts use it, the shipped file stays as
    // it was; without XDG_DATA_HOME the folder is ~/.local/share/qunfa.
    void firstStartSeedsTheUserFolder()
    {
        const QString shipped = staged("share/qunfa/info.db");
        const QByteArray before = sha(shipped);
        const QString xdg = m_dir.filePath("xdg");
        const QMap<QString, QString> env{{"XDG_DATA_HOME", xdg}};
        Run r = cli({"count"}, env);
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("0\n"));
        const QFileInfo db(xdg + "/qunfa/info.db");
        QVERIFY(db.isFile());
        QCOMPARE(modeOf(db), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(modeOf(QFileInfo(xdg + "/qunfa")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(cli({"add", "13800138000"}, env).code, 0);
        QCOMPARE(cli({"list"}, env).out, QByteArray("13800138000\n"));
        QCOMPARE(sha(shipped), before);
        QVERIFY(!QFileInfo::exists(staged("bin/info.db")) && !QFileInfo::exists(staged("bin/config.dat")));
        QCOMPARE(QDir(xdg + "/qunfa").entryList({"*.seed*"}, QDir::Files), QStringList());

        // A relative XDG_DATA_HOME is not valid and falls back like none.
        r = cli({"count"}, {{"XDG_DATA_HOME", "relative/path"}});
        QCOMPARE(r.out, QByteArray("0\n"));
        QVERIFY(QFileInfo(m_dir.filePath("home/.local/share/qunfa/info.db")).isFile());

        // --home still wins, and nothing is seeded there.
        test::TempHome other;
        TIniFileRM(other.paths().config()).WriteString(qunfa::cfg::kDatabase, qunfa::cfg::kDatabasePassword, other.password());
        {
            qunfa::Connection c(other.paths().database(), other.password());
            c.open();
            test::fillQueue(c, {"13900139000", "13900139001"});
        }
        r = cli({"--home", other.path(), "count"}, {{"XDG_DATA_HOME", m_dir.filePath("unused")}});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("2\n"));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("unused")));
    }

    // Several programs starting at once on a new user folder: each finds one
    // complete info.db, none fails.
    void simultaneousFirstStarts()
    {
        const QString xdg = m_dir.filePath("together");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", xdg);
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 6; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(env);
            runs.back()->start(staged("bin/qunfa-cli"), {"add", QString("1380013800%1").arg(i)});
        }
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QCOMPARE(cli({"count"}, {{"XDG_DATA_HOME", xdg}}).out, QByteArray("6\n"));
    }

    // A portable copy (the program with info.db beside it, in a folder it may
    // write) keeps its data there, as a build does.
    void portableCopyKeepsItsData()
    {
        const QString folder = m_dir.filePath("portable");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(staged("bin/qunfa-cli"), folder + "/qunfa-cli"));
        QVERIFY(QFile::copy(staged("share/qunfa/info.db"), folder + "/info.db"));
        const QString xdg = m_dir.filePath("portable-xdg");
        QCOMPARE(cli({"add", "13800138000"}, {{"XDG_DATA_HOME", xdg}}, folder + "/qunfa-cli").code, 0);
        QCOMPARE(cli({"list"}, {{"XDG_DATA_HOME", xdg}}, folder + "/qunfa-cli").out, QByteArray("13800138000\n"));
        QVERIFY(!QFileInfo::exists(xdg));
    }

    // A copy on a folder it may not write (read-only media): the data moves
    // to the user folder, seeded from the info.db beside the program.
    void readOnlyProgramFolder()
    {
        const qint64 program = QFileInfo(staged("bin/qunfa-cli")).size() + QFileInfo(staged("share/qunfa/info.db")).size();
        test::SmallFilesystem fs(int(program / 1024) + 4096);
        if (!fs.mounted())
            QSKIP(qPrintable(fs.reason()));
        QVERIFY(QFile::copy(staged("bin/qunfa-cli"), fs.path() + "/qunfa-cli"));
        QVERIFY(QFile::copy(staged("share/qunfa/info.db"), fs.path() + "/info.db"));
        QVERIFY(fs.remount(true));
        const QString xdg = m_dir.filePath("ro-xdg");
        const Run r = cli({"add", "13800138000"}, {{"XDG_DATA_HOME", xdg}}, fs.path() + "/qunfa-cli");
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(cli({"list"}, {{"XDG_DATA_HOME", xdg}}, fs.path() + "/qunfa-cli").out, QByteArray("13800138000\n"));
        QVERIFY(QFileInfo(xdg + "/qunfa/info.db").isFile());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
