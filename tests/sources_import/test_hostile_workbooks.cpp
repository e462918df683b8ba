// Workbooks that break the reading library: the reader process crashes or
// hangs, and the wizard ends with its message, the list untouched and no
// reader process left behind.
#include "gui/excel_import_form.h"
#include "import_env.h"
#include "sources/xls_reader.h"
#include "xls_writer.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace qunfa;
using namespace qunfa::test;

namespace {

const QString kFileError = QStringLiteral("文件错误");

// A header row and two records. The numbers are doubles because 13800138000 does not fit a 32-bit
// int.
QByteArray workbook()
{
    return makeXls({{QStringLiteral("Sheet1"),
                     {{QStringLiteral("姓名"), QStringLiteral("手机")},
                      {QStringLiteral("张三"), 13800138000.0},
                      {QStringLiteral("李四"), 13900139000.0}}}});
}

QString binDir()
{
    return qEnvironmentVariable("QUNFA_BIN_DIR");
}

// The processes this one has started and not yet reaped (zombies included).
QStringList childProcesses()
{
    QStringList out;
    const QByteArray self = QByteArray::number(::getpid());
    DIR *proc = ::opendir("/proc");
    while (dirent *e = proc ? ::readdir(proc) : nullptr) {
        // Process directories are named by their pid, so entries such as "self" or "meminfo" drop
        // out on their first character.
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        char buf[512];
        const int fd = ::open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY);
        const ssize_t n = fd < 0 ? -1 : ::read(fd, buf, sizeof buf);
        if (fd >= 0)
            ::close(fd);
        // A process can end between readdir and open or read; its entry is then passed over.
        if (n <= 0)
            continue;
        // pid (comm) state ppid ...
        const QByteArray line(buf, n);
        // The command name may itself hold spaces and brackets, so the split starts after the last
        // ')'. "812 (a b) S 77 ..." leaves "S 77 ...", where rest[0] is the state and rest[1] the
        // parent's pid.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self)
            out << QLatin1String(e->d_name);
    }
    if (proc)
        ::closedir(proc);
    return out;
}

// A reader that fails as its name tells, for the workbooks opened while it
// is in place.
struct FakeReader {
    FakeReader(const QString &mode, int timeoutMs = 30000)
    {
        const QString link = dir.filePath(mode);
        // The mode becomes the file name of the link, which is how it reaches the fake program. A
        // QVERIFY that fails returns from the constructor, so the reader settings below then stay
        // as they were.
        QVERIFY(QFile::link(QDir(binDir()).filePath(QStringLiteral("fake_xlsread")), link));
        XlsWorkbook::setReaderProgram(link);
        XlsWorkbook::setReaderTimeout(timeoutMs);
    }
    ~FakeReader()
    {
        // Both settings are static and outlive this object, so they are reset for the tests that
        // follow. The member dir deletes the link after this body has run, when the setting no
        // longer points to it.
        XlsWorkbook::setReaderProgram(QString());
        XlsWorkbook::setReaderTimeout(30000);
    }
    QTemporaryDir dir;
};

// The base, seam and form are built in that order, which form needs because it takes ws and seam.
// The one number put in the queue lets a test tell an untouched list from an emptied one.
struct Wizard : ImportEnv {
    Wizard() : form(nullptr, ws, seam)
    {
        fillQueue(conn, {QStringLiteral("13000000000")});
        list.reopen();
        form.show();
    }
    void next(const QString &path)
    {
        form.fileEdit->setText(path);
        form.nextButton->click();
    }
    ScriptedSeam seam;
    TExcelImportForm form;
};

// The workbooks that crashed the reading library under the fuzzer.
QStringList crashingWorkbooks()
{
    QStringList out;
    QDirIterator it(QStringLiteral(QUNFA_SOURCE_DIR "/fuzz/regressions/freexl"), QDir::Files);
    while (it.hasNext())
        out << it.next();
    // The iterator promises no order; sorting makes each run take the files in the same sequence.
    out.sort();
    return out;
}

} // namespace

// FakeReader picks the moment of failure in the first two tests; the others use the reader set by
// default. After a failure the wizard tests compare the message, the committed numbers and the
// child processes, which must be none.
class TestHostileWorkbooks : public QObject {
    Q_OBJECT
private slots:
    void failingReaderWhileOpening_data();
    void failingReaderWhileOpening();
    void failingReaderDuringTheImport();
    void crashingWorkbookInTheWizard();
    void everyCrashingWorkbookIsContained();
    void readerEndsWithTheWorkbook();
};

void TestHostileWorkbooks::failingReaderWhileOpening_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("reason");
    // The first value is the link name handed to FakeReader, the second the last line of the
    // expected message.
    QTest::newRow("crash") << "crash-open" << "工作簿已损坏，无法读取";
    QTest::newRow("hang") << "hang-open" << "读取工作簿超时，文件可能已损坏";
}

void TestHostileWorkbooks::failingReaderWhileOpening()
{
    QFETCH(QString, mode);
    QFETCH(QString, reason);
    // Declared before the wizard, so it is still in place while the wizard is destroyed. The
    // timeout of 1500 ms ends the "hang" row soon, well within the bound of 10000 ms checked
    // below.
    FakeReader fake(mode, 1500);
    Wizard w;
    const QString path = w.writeFile(QStringLiteral("b.xls"), workbook());
    QElapsedTimer clock;
    clock.start();
    w.next(path);
    QVERIFY2(clock.elapsed() < 10000, "the wait for a hanging reader is bounded");

    QCOMPARE(w.seam.texts(), QStringList{path + QStringLiteral("文件打开失败\r\n") + reason});
    QCOMPARE(w.seam.messages[0].kind, QStringLiteral("error"));
    QCOMPARE(w.seam.messages[0].caption, kFileError);
    QCOMPARE(w.form.pages->currentIndex(), 0);
    QCOMPARE(w.committed(), QStringList{QStringLiteral("13000000000")});
    QVERIFY(childProcesses().isEmpty());
}

void TestHostileWorkbooks::failingReaderDuringTheImport()
{
    // This mode gets past opening and the table page, so the failure falls into the running import
    // and the message carries a count, here 0.
    FakeReader fake(QStringLiteral("crash-read"));
    Wizard w;
    w.next(w.writeFile(QStringLiteral("b.xls"), workbook()));
    w.form.nextButton->click(); // the table page: the reader still answers
    w.form.fieldCombo->setCurrentIndex(1);
    w.form.nextButton->click(); // the cells: it crashes

    QCOMPARE(w.seam.texts(), QStringList{QStringLiteral("导入失败：工作簿已损坏，无法读取\r\n共导入0个号码")});
    QCOMPARE(w.seam.messages[0].kind, QStringLiteral("error"));
    QCOMPARE(w.committed(), QStringList{QStringLiteral("13000000000")});
    // A failed import closes the wizard, whereas a failed opening leaves it on page 0.
    QVERIFY(!w.form.isVisible());
    QVERIFY(childProcesses().isEmpty());
}

void TestHostileWorkbooks::crashingWorkbookInTheWizard()
{
    const QString crafted = QStringLiteral(QUNFA_SOURCE_DIR "/fuzz/regressions/freexl/" QUNFA_CRASHING_XLS);
    Wizard w;
    const QString path = w.home.file(QStringLiteral("crafted.xls"));
    QVERIFY(QFile::copy(crafted, path));
    w.next(path);

    QCOMPARE(w.seam.texts(), QStringList{path + QStringLiteral("文件打开失败\r\n工作簿已损坏，无法读取")});
    QCOMPARE(w.seam.messages[0].caption, kFileError);
    QCOMPARE(w.form.pages->currentIndex(), 0);
    QCOMPARE(w.committed(), QStringList{QStringLiteral("13000000000")});
    QVERIFY(childProcesses().isEmpty());

    // The wizard goes on working with a sound workbook.
    w.seam.messages.clear();
    w.next(w.writeFile(QStringLiteral("good.xls"), workbook()));
    // Page 1 is reached only if a new reader could be started after the crash of the first.
    QCOMPARE(w.form.pages->currentIndex(), 1);
    QVERIFY(w.seam.messages.empty());
}

void TestHostileWorkbooks::everyCrashingWorkbookIsContained()
{
    const QStringList files = crashingWorkbooks();
    // With no files the loop below would pass without having tested anything.
    QVERIFY(!files.isEmpty());
    for (const QString &file : files) {
        // Whatever the library does with it, this process gets an answer:
        // a refusal, or tables it can read to the end.
        XlsWorkbook book;
        try {
            book.open(file);
            for (const QString &table : book.tableNames()) {
                book.openTable(table);
                // The values are dropped: what counts is that each call returns or throws
                // XlsError.
                for (qint64 r = 0; r < book.recordCount(); ++r)
                    for (int f = 0; f < book.fieldNames().size(); ++f)
                        book.value(r, f);
            }
        } catch (const XlsError &e) {
            QVERIFY2(!e.message().isEmpty(), qPrintable(file));
        }
        // Reached after a refusal as well as after a full read. The book is still in scope here,
        // so its reader must be ended by this call before the children are counted.
        book.close();
        QVERIFY2(childProcesses().isEmpty(), qPrintable(file));
    }
}

void TestHostileWorkbooks::readerEndsWithTheWorkbook()
{
    ImportEnv env;
    const QString path = env.writeFile(QStringLiteral("b.xls"), workbook());
    {
        XlsWorkbook book;
        book.open(path);
        QCOMPARE(childProcesses().size(), 1);
        book.openTable(QStringLiteral("Sheet1$"));
        // Rows count from 0 below the header, so (1, 1) is the number of the second record.
        QCOMPARE(book.value(1, 1), QStringLiteral("13900139000"));
        // Opening another workbook ends the first reader.
        book.open(path);
        QCOMPARE(childProcesses().size(), 1);
    }
    // Leaving the block destroys the book, which must also reap its reader: a zombie would still
    // be listed.
    QVERIFY(childProcesses().isEmpty());
}

// The wizard is made of widgets, so this main has to create a QApplication.
QTEST_MAIN(TestHostileWorkbooks)
#include "test_hostile_workbooks.moc"
