// qunfa-cli fed what an attacker would feed it: files built to break the
// readers or to take all memory, and standard input that never ends. Every
// case ends with its message and exit status, the list as the one rule says
// (the rows before the failure, or none when the file is refused before its
// first row), and the program's memory bounded. The limits are lowered
// through QUNFA_INPUT_LIMITS where a small file shows the same thing.
#include "cli_process.h"
#include "xls_writer.h"
#include "xlsx_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// Under AddressSanitizer memory is the sanitizer's: figures are shown, not judged.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kMemoryJudged = false;
#else
constexpr bool kMemoryJudged = true;
#endif

// The numbers the list holds before each case.
const QStringList kBefore{QStringLiteral("13000000000")};

QStringList goodNumbers(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::number(13800000000LL + i);
    return out;
}

// What a run of qunfa-cli took: its peak resident size in MB, as the
// launcher below measured it.
double g_peakMb = 0;

// Runs qunfa-cli on a home with standard input from a file (or none),
// through this program as its launcher (see main).
CliRun runWith(const CliHome &h, const QStringList &args, const QString &stdinFile, const QString &limits)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    if (!limits.isEmpty())
        e.insert(QStringLiteral("QUNFA_INPUT_LIMITS"), limits);
    QProcess p;
    p.setProcessEnvironment(e);
    if (!stdinFile.isEmpty())
        p.setStandardInputFile(stdinFile);
    else
        p.setStandardInputFile(QProcess::nullDevice());
    const QString peakFile = h.home.file(QStringLiteral("peak.txt"));
    QFile::remove(peakFile);
    p.start(QCoreApplication::applicationFilePath(),
            QStringList{QStringLiteral("--measure"), peakFile,
                        QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
                        QStringLiteral("--home"), h.home.path()}
                + args);
    if (!p.waitForStarted(10000))
        return {};
    const CliRun r = test::collectCli(p, 300000);
    QFile peak(peakFile);
    g_peakMb = peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().toDouble() / 1024.0 : -1;
    return r;
}

QString xlsxFile(const CliHome &h, const QString &name, std::vector<XlsxRow> rows, qint64 generated = 0,
                 std::function<void(qint64, XlsxRow &)> generate = {})
{
    rows.insert(rows.begin(), XlsxRow{0, {shared(QStringLiteral("手机"))}});
    const QString path = h.home.file(name);
    XlsxSheet sheet{QStringLiteral("S"), std::move(rows), generated, std::move(generate)};
    return writeXlsx(path, {sheet}) ? path : QString();
}

std::vector<XlsxRow> goodRows(int n)
{
    std::vector<XlsxRow> rows;
    for (const QString &number : goodNumbers(n))
        rows.push_back({0, {num(number.toDouble())}});
    return rows;
}

// Writes a CSV file: the header, good rows, then `tail` (written in pieces).
QString csvFile(const CliHome &h, const QString &name, const QByteArray &header, int good, qint64 tailBytes,
                const QByteArray &after = {})
{
    const QString path = h.home.file(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(header + '\n');
    for (const QString &n : goodNumbers(good))
        f.write(n.toLatin1() + '\n');
    const QByteArray piece(1 << 20, 'x');
    for (qint64 left = tailBytes; left > 0; left -= piece.size())
        f.write(piece.constData(), qMin<qint64>(left, piece.size()));
    if (tailBytes > 0)
        f.write("\n");
    f.write(after);
    return path;
}

QString nested(int depth)
{
    return QStringLiteral("<a>").repeated(depth) + QStringLiteral("x") + QStringLiteral("</a>").repeated(depth);
}

} // namespace

class TestCliHostile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hostileInput_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("limits");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("messages"); // each on standard error
        QTest::addColumn<int>("kept");              // good rows that join the list
        QTest::addColumn<int>("peakMb");            // the most memory the run may take

        // One rule for every format: a value past the limit after good rows
        // ends the import there, keeps the rows before and says so.
        QTest::newRow("CSV: a record past the limit after good rows")
            << "csv-long-record" << "csv-record-chars=100" << 1
            << QStringList{QStringLiteral("导入失败：第5行的记录太长（一条记录最多100个字符），无法读取"), "共导入3个手机号码"} << 3 << 64;
        QTest::newRow(".xlsx: a cell past the limit after good rows")
            << "xlsx-long-cell" << "cell-chars=100" << 1
            << QStringList{QStringLiteral("导入失败：第5行的单元格文字太长（最多100个字符），无法读取"), "共导入3个号码"} << 3 << 64;
        QTest::newRow(".xls: a cell past the limit after good rows")
            << "xls-long-cell" << "cell-chars=100" << 1
            << QStringList{QStringLiteral("导入失败：第5行的单元格文字太长（最多100个字符），无法读取"), "共导入3个号码"} << 3 << 64;
        // Damage after a whole read-ahead batch and part of the next one.
        QTest::newRow(".xlsx: a shared text that is not there after 5000 rows")
            << "xlsx-bad-index" << "" << 1 << QStringList{QStringLiteral("共享文字999999不存在"), "共导入5000个号码"} << 5000 << 64;

        // Files built against the readers themselves.
        QTest::newRow(".xlsx: a cell nested 100000 elements deep")
            << "xlsx-nested" << "" << 1 << QStringList{QStringLiteral("元素嵌套超过256层"), "共导入3个号码"} << 3 << 64;
        QTest::newRow(".xlsx: one cell that inflates to 16 MB")
            << "xlsx-bomb" << "cell-chars=1000" << 1
            << QStringList{QStringLiteral("第5行的单元格文字太长（最多1000个字符）"), "共导入3个号码"} << 3 << 35;
        QTest::newRow(".xlsx: shared texts past the limit")
            << "xlsx-shared-bomb" << "shared-strings-bytes=100000" << 1
            << QStringList{QStringLiteral("工作簿中的共享文字太多（超过0.1 MB），无法读取")} << 0 << 64;
        QTest::newRow("CSV: a 64 MB line") << "csv-64mb-line" << "" << 1
                                             << QStringList{QStringLiteral("第5行的记录太长"), "共导入3个手机号码"} << 3 << 64;
        QTest::newRow("CSV: field names past the limit")
            << "csv-long-header" << "csv-record-chars=100" << 1
            << QStringList{QStringLiteral("文件打开失败"), QStringLiteral("第1行（字段名）太长（一条记录最多100个字符）")} << 0 << 64;

        // Standard input that never ends, or is larger than it may be.
        QTest::newRow("import - of /dev/zero")
            << "import-zero" << "" << 1 << QStringList{QStringLiteral("第1行（字段名）太长")} << 0 << 64;
        QTest::newRow("import - past the limit")
            << "import-large" << "stdin-file-bytes=10000" << 1 << QStringList{QStringLiteral("标准输入的内容太多（最多10000字节）")}
            << 0 << 64;
        QTest::newRow("add --from-file - of /dev/zero")
            << "add-zero" << "" << 1 << QStringList{QStringLiteral("标准输入的内容太多（最多16777216字节）")} << 0 << 64;
        QTest::newRow("send --message-file - of /dev/zero")
            << "send-zero" << "" << 1 << QStringList{QStringLiteral("标准输入的内容太多（最多65536字节）")} << 0 << 64;
        QTest::newRow("account --password-file /dev/zero")
            << "password-zero" << "" << 1 << QStringList{QStringLiteral("密码文件的第一行太长：/dev/zero（最多4096字节）")} << 0 << 64;
        QTest::newRow("account --password-file - of /dev/zero")
            << "password-stdin-zero" << "" << 1 << QStringList{QStringLiteral("密码文件的第一行太长：标准输入")} << 0 << 64;
    }

    void hostileInput()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, limits);
        QFETCH(int, code);
        QFETCH(QStringList, messages);
        QFETCH(int, kept);
        QFETCH(int, peakMb);
        CliHome h;
        h.fill(kBefore);
        const QStringList import{QStringLiteral("import")};
        const QStringList field{QStringLiteral("--field"), QStringLiteral("手机")};
        QStringList args;
        QString input;
        if (fixture == u"csv-long-record") {
            args = import + QStringList{csvFile(h, "a.csv", "手机", 3, 200, "13900000000\n")} + field;
        } else if (fixture == u"csv-64mb-line") {
            args = import + QStringList{csvFile(h, "a.csv", "手机", 3, qint64(64) << 20, "13900000000\n")} + field;
        } else if (fixture == u"csv-long-header") {
            args = import + QStringList{csvFile(h, "a.csv", QByteArray(200, 'h'), 3, 0)} + field;
        } else if (fixture == u"xlsx-long-cell") {
            std::vector<XlsxRow> rows = goodRows(3);
            rows.push_back({0, {inl(QString(200, u'x'))}});
            rows.push_back({0, {num(13900000000.0)}});
            args = import + QStringList{xlsxFile(h, "a.xlsx", rows)} + field;
        } else if (fixture == u"xls-long-cell") {
            XlsSheet sheet{QStringLiteral("S"), {{QStringLiteral("手机")}}};
            for (const QString &n : goodNumbers(3))
                sheet.rows.push_back({n});
            sheet.rows.push_back({QString(200, u'x')});
            sheet.rows.push_back({QStringLiteral("13900000000")});
            QVERIFY(writeXls(h.home.file("a.xls"), {sheet}));
            args = import + QStringList{h.home.file("a.xls")} + field;
        } else if (fixture == u"xlsx-bad-index") {
            const QString path = xlsxFile(h, "a.xlsx", {}, 5001, [](qint64 i, XlsxRow &row) {
                row.cells = {i < 5000 ? num(double(13800000000LL + i)) : raw(QStringLiteral("s"), QStringLiteral("<v>999999</v>"))};
            });
            args = import + QStringList{path} + field;
        } else if (fixture == u"xlsx-nested") {
            std::vector<XlsxRow> rows = goodRows(3);
            rows.push_back({0, {raw(QStringLiteral("inlineStr"), QStringLiteral("<is><t>") + nested(100000) + QStringLiteral("</t></is>"))}});
            args = import + QStringList{xlsxFile(h, "a.xlsx", rows)} + field;
        } else if (fixture == u"xlsx-bomb") {
            std::vector<XlsxRow> rows = goodRows(3);
            rows.push_back({0, {inl(QString(16 << 20, u'x'))}});
            args = import + QStringList{xlsxFile(h, "a.xlsx", rows)} + field;
        } else if (fixture == u"xlsx-shared-bomb") {
            std::vector<XlsxRow> rows;
            for (const QString &n : goodNumbers(3))
                rows.push_back({0, {shared(n)}});
            for (int i = 0; i < 1000; ++i)
                rows.push_back({0, {shared(QString::number(i).repeated(60))}});
            args = import + QStringList{xlsxFile(h, "a.xlsx", rows)} + field;
        } else if (fixture == u"import-zero") {
            args = import + QStringList{QStringLiteral("-")} + field;
            input = QStringLiteral("/dev/zero");
        } else if (fixture == u"import-large") {
            args = import + QStringList{QStringLiteral("-")} + field;
            input = csvFile(h, "a.csv", "手机", 2000, 0);
        } else if (fixture == u"add-zero") {
            args = QStringList{QStringLiteral("add"), QStringLiteral("--from-file"), QStringLiteral("-")};
            input = QStringLiteral("/dev/zero");
        } else if (fixture == u"send-zero") {
            args = QStringList{QStringLiteral("send"), QStringLiteral("--message-file"), QStringLiteral("-")};
            input = QStringLiteral("/dev/zero");
        } else if (fixture == u"password-zero") {
            args = QStringList{QStringLiteral("account"), QStringLiteral("7001"), QStringLiteral("--password-file"),
                               QStringLiteral("/dev/zero")};
        } else if (fixture == u"password-stdin-zero") {
            args = QStringList{QStringLiteral("account"), QStringLiteral("7001"), QStringLiteral("--password-file"),
                               QStringLiteral("-")};
            input = QStringLiteral("/dev/zero");
        }
        QVERIFY(!args.contains(QString()));

        const CliRun r = runWith(h, args, input, limits);
        QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
        for (const QString &m : messages)
            QVERIFY2(r.err.contains(m), qPrintable(r.err));
        QCOMPARE(h.queue(), kBefore + goodNumbers(kept));

        // Memory stays near what the program takes to start (some 20 MB),
        // whatever the input: 4 GB and more before the limits were checked
        // while reading; twice the bomb when a text run was held whole.
        qInfo("qunfa-cli took %.0f MB at its peak", g_peakMb);
        QVERIFY2(g_peakMb > 0 && (g_peakMb < peakMb || !kMemoryJudged), qPrintable(QString::number(g_peakMb)));
    }
};

// "--measure FILE PROGRAM ARGS...": runs the program as a child of this
// small process, writes its peak resident size (KiB) into FILE and exits as
// it did. A child forked straight from the test would count the test's own
// memory, which it shares until it starts the program.
int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv(argv[3], argv + 3);
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
            return 126;
        if (FILE *f = std::fopen(argv[2], "w")) {
            std::fprintf(f, "%ld\n", usage.ru_maxrss);
            std::fclose(f);
        }
        if (WIFSIGNALED(status))
            std::raise(WTERMSIG(status));
        return WEXITSTATUS(status);
    }
    QCoreApplication app(argc, argv);
    TestCliHostile test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_cli_hostile.moc"
