// The import wizard, driven through its pages as the operator would.
#include "gui/excel_import_form.h"
#include "import_env.h"
#include "gui/progress_form.h"
#include "gui/recipient_model.h"
#include "progress_user.h"
#include "core/text_codec.h"
#include "xls_writer.h"
#include "xlsx_writer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// One button carries both captions: it reads kNext on pages 0 and 1 and kStart on page 2, where a
// click starts the import. The tests compare the caption to make sure it changes in both
// directions.
const QString kNext = QStringLiteral("下一步(&N)");
const QString kStart = QStringLiteral("开始导入");
const QString kFileError = QStringLiteral("文件错误");

// The numbers come in both forms a sheet can hold: two as numeric cells and one as text with a
// blank on either side. The tests expect 13900139000 without the blanks, so this one fixture
// covers number formatting and trimming. 手机 is the second column, hence index 1 in the tests. The
// second sheet is there to give the table page a real choice.
QByteArray workbook()
{
    return makeXls({{QStringLiteral("Sheet1"),
                     {{QStringLiteral("姓名"), QStringLiteral("手机")},
                      {QStringLiteral("张三"), 13800138000.0},
                      {QStringLiteral("李四"), QStringLiteral(" 13900139000 ")},
                      {QStringLiteral("王五"), 13700137000.0}}},
                    {QStringLiteral("备用"), {{QStringLiteral("x")}}}});
}

// The same workbook as an .xlsx file.
QByteArray xlsxWorkbook()
{
    // The directory is deleted with its contents on return. The bytes are read into the result
    // before that, and f, declared later, is closed first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.xlsx"));
    writeXlsx(path, {{QStringLiteral("Sheet1"),
                      {{0, {shared(QStringLiteral("姓名")), shared(QStringLiteral("手机"))}},
                       {0, {shared(QStringLiteral("张三")), num(13800138000.0)}},
                       {0, {shared(QStringLiteral("李四")), shared(QStringLiteral(" 13900139000 "))}},
                       {0, {shared(QStringLiteral("王五")), num(13700137000.0)}}}},
                     {QStringLiteral("备用"), {{0, {inl(QStringLiteral("x"))}}}}});
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// These are the records of workbook() in GB18030, with a blank left before the second number, so
// the CSV route and the workbook routes can be held to the same three results.
const QByteArray kCsv = toGb18030(QStringLiteral("姓名,手机\r\n张三,13800138000\r\n李四, 13900139000\r\n王五,13700137000\r\n"));

// The fixture a test file name stands for.
QByteArray fixture(const QString &name)
{
    // The comparison is case-sensitive and any other name falls through to the .xls bytes, so
    // "a.CSV" would get a workbook here. routesByExtension therefore passes its contents itself.
    if (name.endsWith(QStringLiteral(".csv")))
        return kCsv;
    return name.endsWith(QStringLiteral(".xlsx")) ? xlsxWorkbook() : workbook();
}

// The order of construction matters: the base sets up the database and ws, then comes seam, then
// form, which takes both. Destruction runs the other way, so the form goes while what it was given
// still exists.
struct Wizard : ImportEnv {
    // The form is shown without exec(), so control returns to the test. It has to be shown,
    // because the tests check isVisible() on it and on its child widgets.
    Wizard() : form(nullptr, ws, seam) { form.show(); }
    // Types the path into the box and goes on.
    void next(const QString &path)
    {
        // click() runs the button's handler before it returns, so a test can check the page or the
        // messages on its next line.
        form.fileEdit->setText(path);
        form.nextButton->click();
    }
    int page() const { return form.pages->currentIndex(); }
    QStringList entries(QComboBox *box) const
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    ScriptedSeam seam;
    TExcelImportForm form;
};

// Presses the cancel button of the progress window as soon as it shows.
void cancelWhenProgressShows()
{
    // The timer is queued before the start click and fires when the import handles events. It
    // looks once: if no progress window is visible at that moment, nothing is pressed and the
    // import runs to its end.
    QTimer::singleShot(0, qApp, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TProgressForm *>(w); p && p->isVisible())
                p->SpeedButton1->click();
    });
}

bool progressWindowShown()
{
    // Visibility decides, so a progress window that is hidden but not yet destroyed does not count
    // as shown.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TProgressForm *>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name, and each run builds
// its own database and form. Clicks drive the wizard, the seam holds the message boxes it raised
// (kind, text, caption), and committed() reads the numbers over a second connection, so rows left
// in an open transaction do not count as imported.
class TestExcelImportForm : public QObject {
    Q_OBJECT
private slots:
    void startsOnTheFilePage();
    void routesByExtension_data();
    void routesByExtension();
    void refusesOnTheFilePage_data();
    void refusesOnTheFilePage();
    void asksForATable();
    void asksForAField();
    void goesBackFromEachPage();
    void browseFillsThePath();
    void keepsTickedFieldsAndTheGridShowsThem_data();
    void keepsTickedFieldsAndTheGridShowsThem();
    void importsToTheEnd_data();
    void importsToTheEnd();
    void cancelInTheProgressWindow_data();
    void cancelInTheProgressWindow();
    void cancelWhileTheWizardRunsModally_data();
    void cancelWhileTheWizardRunsModally();
    void failingInsertEndsTheImport_data();
    void failingInsertEndsTheImport();
    void cancelButtonClosesTheWizard();
    void startOnTheChosenFieldAtOnce();
    void valuesThatAreNoNumberAreWarnedOf_data();
    void valuesThatAreNoNumberAreWarnedOf();
};

void TestExcelImportForm::startsOnTheFilePage()
{
    Wizard w;
    QCOMPARE(w.form.windowTitle(), QStringLiteral("导入手机号码"));
    QCOMPARE(w.page(), 0);
    QVERIFY(!w.form.backButton->isEnabled());
    QCOMPARE(w.form.nextButton->text(), kNext);
    QCOMPARE(w.form.cancelButton->text(), QStringLiteral("取消(&C)"));
    QCOMPARE(w.form.backButton->text(), QStringLiteral("上一步(&P)"));
    QCOMPARE(w.form.fileLabel->text(), QStringLiteral("请输入要导入的Excel或者CSV文件："));
    // These two widgets are looked up by object name, not by member, so renaming the objects in
    // the form breaks the test even when the members stay the same.
    QVERIFY(w.form.findChild<QLineEdit *>(QStringLiteral("Edit1")));
    QVERIFY(w.form.findChild<QStackedWidget *>(QStringLiteral("Notebook1")));
}

// Page 2 means the field page was reached directly, as for CSV; page 1 is the table page of a
// workbook. entries are the choices expected in that page's box, and chosen is the index the
// wizard picks without help.
void TestExcelImportForm::routesByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("chosen"); // the field chosen when page 2 shows

    QTest::newRow("csv") << "a.csv" << kCsv << 2 << QStringList{"姓名", "手机"} << 1;
    QTest::newRow("CSV in capitals") << "a.CSV" << kCsv << 2 << QStringList{"姓名", "手机"} << 1;
    // The header is split as comma text, where a blank ends an unquoted item: "mobile no,x" gives
    // mobile, no and x. The box thus has three names although the record below has two values.
    QTest::newRow("unquoted blank splits a name") << "a.csv" << QByteArray("mobile no,x\r\n1,2\r\n") << 2
                                                  << QStringList{"mobile", "no", "x"} << 0;
    QTest::newRow("UTF-8 with mark") << "u.csv" << QByteArray("\xEF\xBB\xBF") + QStringLiteral("手机,姓名\n1,2\n").toUtf8()
                                     << 2 << QStringList{"手机", "姓名"} << 0;
    // 编号 comes first and also speaks of a number, but 联系电话 names a telephone and must win, giving
    // index 2.
    QTest::newRow("telephone before other numbers") << "t.csv"
                                                    << QStringLiteral("编号,姓名,联系电话\n1,a,2\n").toUtf8() << 2
                                                    << QStringList{"编号", "姓名", "联系电话"} << 2;
    QTest::newRow("no name speaks of a number: the first") << "n.csv" << QByteArray("a,b\n1,2\n") << 2
                                                           << QStringList{"a", "b"} << 0;
    QTest::newRow("xls") << "b.xls" << workbook() << 1 << QStringList{"Sheet1$", "备用$"} << 0;
    QTest::newRow("txt takes the Excel route") << "b.txt" << workbook() << 1 << QStringList{"Sheet1$", "备用$"} << 0;
    QTest::newRow("xlsx") << "b.xlsx" << xlsxWorkbook() << 1 << QStringList{"Sheet1$", "备用$"} << 0;
    // The extension only separates CSV from the rest. Which workbook format is read depends on the
    // bytes, so the wrong name does no harm.
    QTest::newRow("xlsx named .xls: the content decides") << "c.xls" << xlsxWorkbook() << 1
                                                          << QStringList{"Sheet1$", "备用$"} << 0;
}

void TestExcelImportForm::routesByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, page);
    QFETCH(QStringList, entries);
    QFETCH(int, chosen);

    Wizard w;
    w.next(w.writeFile(name, content));
    QVERIFY(w.seam.messages.empty());
    QCOMPARE(w.page(), page);
    QVERIFY(w.form.backButton->isEnabled());
    // csvMode has to agree with the page, since it tells the two routes apart once both have
    // arrived at the field page.
    QCOMPARE(w.form.csvMode, page == 2);
    if (page == 2) {
        QCOMPARE(w.entries(w.form.fieldCombo), entries);
        QCOMPARE(w.form.fieldCombo->currentIndex(), chosen);
        QCOMPARE(w.form.nextButton->text(), kStart);
    } else {
        QCOMPARE(w.entries(w.form.sheetCombo), entries);
        QCOMPARE(w.form.sheetCombo->currentIndex(), chosen);
        QCOMPARE(w.form.nextButton->text(), kNext);
    }
}

// In the content column a null array means that no file is written, while the other rows supply
// bytes to write. "mem.csv" is null as well but gets a link, so the test body has to look at the
// name first.
void TestExcelImportForm::refusesOnTheFilePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text"); // %1 stands for the path
    QTest::addColumn<QString>("caption");

    const QString missing = QStringLiteral("文件不存在，请重新输入");
    QTest::newRow("empty box") << "" << QByteArray() << "inform" << missing << "";
    QTest::newRow("no such file") << "gone.csv" << QByteArray() << "inform" << missing << "";
    QTest::newRow("folder") << "folder.csv/" << QByteArray() << "inform" << missing << "";
    QTest::newRow("unreadable CSV") << "mem.csv" << QByteArray() << "error" << "%1文件打开失败\r\n文件不存在或无法读取"
                                    << kFileError;
    // 1 << 20 is 1048576, the limit quoted in the message, so this header is exactly one character
    // too long.
    QTest::newRow("CSV field names past the record limit")
        << "long.csv" << QByteArray((1 << 20) + 1, 'a').append("\n13800138000\n") << "error"
        << "%1文件打开失败\r\n第1行（字段名）太长（一条记录最多1048576个字符），无法读取" << kFileError;
    // The file holds three bytes, the UTF-8 mark, and decodes to an empty text. It exists and can
    // be read, so it gets a message of its own instead of the one for a missing file.
    QTest::newRow("CSV without a line") << "empty.csv" << QByteArray("\xEF\xBB\xBF") << "error"
                                        << "%1文件是空的，没有可以导入的内容" << kFileError;
    QTest::newRow("not a workbook") << "plain.txt" << QByteArray("mobile\r\n138\r\n") << "error"
                                    << "%1文件打开失败\r\n不是Excel 97-2003工作簿（.xls），或文件已损坏" << kFileError;
    QTest::newRow("workbook without a sheet") << "none.xls" << makeXls({}) << "inform" << "找不到相关的表" << "";
    // The content opens with the signature of a zip archive, the container of .xlsx, and goes on
    // with 500 filler bytes, so it looks like a workbook at the start but cannot be unpacked.
    QTest::newRow("damaged xlsx") << "bad.xlsx" << QByteArray("PK\x03\x04").append(500, 'x') << "error"
                                  << "%1文件打开失败\r\n不是Excel工作簿（.xlsx），或文件已损坏" << kFileError;
}

void TestExcelImportForm::refusesOnTheFilePage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, caption);

    Wizard w;
    QString path;
    if (name.isEmpty()) {
        path.clear();
    } else if (name.endsWith(u'/')) {
        // The trailing slash only marks the row as a folder. It is cut off, so the wizard sees an
        // existing path that ends in .csv and still has to refuse it.
        path = w.home.file(name.chopped(1));
        QVERIFY(QDir().mkpath(path));
    } else if (name == QStringLiteral("mem.csv")) {
        // A file that opens but cannot be read, even for root.
        path = w.home.file(name);
        // This needs Linux's /proc. The link exists and opens, so the wizard gets past its check
        // for a missing file and fails at reading, which calls for the error box.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
    } else if (content.isNull()) {
        path = w.home.file(name);
    } else {
        path = w.writeFile(name, content);
    }
    // The focus is put elsewhere first. Otherwise the check at the end could pass merely because
    // the path box had the focus from the start.
    w.form.browseButton->setFocus();
    w.next(path);

    QCOMPARE(w.seam.messages.size(), size_t(1));
    QCOMPARE(w.seam.messages[0].kind, kind);
    // The path is filled in only where the text has a place for it, because QString::arg prints a
    // warning when it finds no marker.
    QCOMPARE(w.seam.last(), text.contains(u'%') ? text.arg(path) : text);
    QCOMPARE(w.seam.messages[0].caption, caption);
    QCOMPARE(w.page(), 0);
    QVERIFY(!w.form.backButton->isEnabled());
    if (text == QStringLiteral("文件不存在，请重新输入"))
        QCOMPARE(w.form.focusWidget(), w.form.fileEdit);
}

void TestExcelImportForm::asksForATable()
{
    Wizard w;
    w.next(w.writeFile(QStringLiteral("b.xls"), workbook()));
    QCOMPARE(w.page(), 1);
    // The wizard preselects the first table, so the choice has to be taken away to reach the
    // refusal.
    w.form.sheetCombo->setCurrentIndex(-1);
    w.form.nextButton->click();
    QCOMPARE(w.seam.texts(), QStringList{"请先选择一个表"});
    QCOMPARE(w.page(), 1);
    QCOMPARE(w.form.focusWidget(), w.form.sheetCombo);

    w.form.sheetCombo->setCurrentIndex(0);
    w.form.nextButton->click();
    QCOMPARE(w.page(), 2);
    QCOMPARE(w.entries(w.form.fieldCombo), (QStringList{"姓名", "手机"}));
    QCOMPARE(w.form.fieldCombo->currentIndex(), 1); // named like the numbers
    QCOMPARE(w.form.nextButton->text(), kStart);
}

void TestExcelImportForm::asksForAField()
{
    Wizard w;
    w.next(w.writeFile(QStringLiteral("a.csv"), kCsv));
    // 手机 is already chosen when the page shows, so the test clears the box to get the request for
    // a field.
    w.form.fieldCombo->setCurrentIndex(-1);
    w.form.nextButton->click();
    QCOMPARE(w.seam.texts(), QStringList{"请选择一个保存手机号码的字段"});
    QCOMPARE(w.page(), 2);
    QCOMPARE(w.form.focusWidget(), w.form.fieldCombo);
    // The refusal must leave the wizard open on the same page with nothing imported, so that the
    // operator can choose and go on.
    QVERIFY(w.form.isVisible());
    QVERIFY(w.committed().isEmpty());
}

void TestExcelImportForm::goesBackFromEachPage()
{
    Wizard w;
    const QString xls = w.writeFile(QStringLiteral("b.xls"), workbook());
    w.next(xls);
    w.form.nextButton->click();
    QCOMPARE(w.page(), 2);

    w.form.backButton->click(); // page 2 of a workbook: back to the tables
    QCOMPARE(w.page(), 1);
    QVERIFY(w.form.backButton->isEnabled());
    QCOMPARE(w.form.nextButton->text(), kNext);

    w.form.backButton->click();
    QCOMPARE(w.page(), 0);
    QVERIFY(!w.form.backButton->isEnabled());

    w.next(w.writeFile(QStringLiteral("a.csv"), kCsv));
    QCOMPARE(w.page(), 2);
    w.form.backButton->click(); // page 2 of a CSV file: straight back to the file
    QCOMPARE(w.page(), 0);
    QVERIFY(!w.form.backButton->isEnabled());
    QCOMPARE(w.form.nextButton->text(), kNext);

    // The way forward still works after going back.
    w.next(xls);
    QCOMPARE(w.page(), 1);
    // The CSV file in between had switched csvMode on. Choosing the workbook again must switch it
    // off, since the way back from page 2 differs between the two kinds.
    QVERIFY(!w.form.csvMode);
    QVERIFY(w.seam.messages.empty());
}

void TestExcelImportForm::browseFillsThePath()
{
    Wizard w;
    const QString path = w.writeFile(QStringLiteral("a.csv"), kCsv);
    // askOpenPath takes the place of the file dialog, so the test can give the answer without a
    // modal window.
    w.form.askOpenPath = [&] { return path; };
    w.form.browseButton->click();
    QCOMPARE(w.form.fileEdit->text(), path);

    // An empty path stands for a cancelled dialog and must leave the path entered before
    // untouched.
    w.form.askOpenPath = [] { return QString(); }; // the operator cancelled
    w.form.browseButton->click();
    QCOMPARE(w.form.fileEdit->text(), path);
}

void TestExcelImportForm::keepsTickedFieldsAndTheGridShowsThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("CSV") << "a.csv";
    QTest::newRow("xlsx workbook") << "b.xlsx";
}

void TestExcelImportForm::keepsTickedFieldsAndTheGridShowsThem()
{
    QFETCH(QString, name);
    Wizard w;
    RecipientModel grid(w.list);
    // The list reports its changes through this callback, and the grid follows the import through
    // it. Without it the model would still show its state from before the import.
    w.list.changed = [&](bool appended) { grid.refresh(appended); };
    QCOMPARE(grid.columnCount(), 1);
    w.next(w.writeFile(name, fixture(name)));
    if (!name.endsWith(QStringLiteral(".csv")))
        w.form.nextButton->click();
    QListWidget *keep = w.form.findChild<QListWidget *>(QStringLiteral("LB_Keep"));
    QVERIFY(keep && keep->isVisible());
    QCOMPARE(keep->count(), 2);
    // The number's field (chosen already) cannot be ticked as well.
    QCOMPARE(w.form.fieldCombo->currentIndex(), 1);
    // The tick list has one item for each field in the order of the box, so item 1 is 手机, the
    // field taken for the number.
    QVERIFY(!(keep->item(1)->flags() & Qt::ItemIsEnabled));
    keep->setFocus();
    // Space toggles the current item, so the row has to be made current before the key is sent.
    keep->setCurrentRow(0);
    QTest::keyClick(keep, Qt::Key_Space);
    QCOMPARE(keep->item(0)->checkState(), Qt::Checked);
    // The import runs inside this click, so the rows and the grid can be checked as soon as it
    // returns.
    w.form.nextButton->click();

    QCOMPARE(w.committed(), (QStringList{"13800138000", "13900139000", "13700137000"}));
    // The grid: the number, then the kept column under its name.
    QCOMPARE(grid.columnCount(), 2);
    QCOMPARE(grid.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("手机号码"));
    QCOMPARE(grid.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("姓名"));
    QStringList shown;
    for (int r = 0; r < grid.rowCount(); ++r)
        shown << grid.data(grid.index(r, 0), Qt::DisplayRole).toString() + u' '
                     + grid.data(grid.index(r, 1), Qt::DisplayRole).toString();
    QCOMPARE(shown, (QStringList{"13800138000 张三", "13900139000 李四", "13700137000 王五"}));
}

void TestExcelImportForm::importsToTheEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("message");
    QTest::newRow("CSV") << "a.csv" << true << "导入完成\r\n共导入3个手机号码";
    QTest::newRow("workbook") << "b.xls" << false << "导入完成，共导入3个号码";
    QTest::newRow("xlsx workbook") << "b.xlsx" << false << "导入完成，共导入3个号码";
}

// A workbook takes one more click than a CSV file, to pass the table page. After that both routes
// must end alike: same rows, one message, a closed wizard and a refreshed list.
void TestExcelImportForm::importsToTheEnd()
{
    QFETCH(QString, name);
    QFETCH(bool, csv);
    QFETCH(QString, message);

    Wizard w;
    w.next(w.writeFile(name, fixture(name)));
    if (!csv)
        w.form.nextButton->click();
    w.form.fieldCombo->setCurrentIndex(1);
    w.form.nextButton->click();

    QCOMPARE(w.committed(), (QStringList{"13800138000", "13900139000", "13700137000"}));
    QCOMPARE(w.seam.texts(), QStringList{message});
    QCOMPARE(w.seam.messages[0].kind, QStringLiteral("inform"));
    QCOMPARE(w.form.result(), int(QDialog::Accepted));
    QVERIFY(!w.form.isVisible());
    QVERIFY(!progressWindowShown());
    QCOMPARE(w.list.rowCount(), 3);
}

// The two routes word a cancelled import differently: CSV says it was interrupted, while a
// workbook uses its ordinary closing text with the smaller count.
void TestExcelImportForm::cancelInTheProgressWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("message");
    QTest::newRow("CSV") << "a.csv" << true << "导入被中断\r\n共导入1个手机号码";
    QTest::newRow("workbook") << "b.xls" << false << "导入完成，共导入1个号码";
    QTest::newRow("xlsx workbook") << "b.xlsx" << false << "导入完成，共导入1个号码";
}

void TestExcelImportForm::cancelInTheProgressWindow()
{
    QFETCH(QString, name);
    QFETCH(bool, csv);
    QFETCH(QString, message);

    Wizard w;
    w.next(w.writeFile(name, fixture(name)));
    if (!csv)
        w.form.nextButton->click();
    w.form.fieldCombo->setCurrentIndex(1);
    // The cancel has to be queued before the start click, because that click does not return until
    // the import is over.
    cancelWhenProgressShows();
    w.form.nextButton->click();

    // The import stops after the record during which the button was pressed.
    QCOMPARE(w.committed(), QStringList{"13800138000"});
    QCOMPARE(w.seam.texts(), QStringList{message});
    // A cancelled import still ends the dialog as accepted, because the rows imported so far stay
    // in the database. Rejected is the result of the wizard's own cancel button.
    QCOMPARE(w.form.result(), int(QDialog::Accepted));
    QVERIFY(!progressWindowShown());
}

void TestExcelImportForm::cancelWhileTheWizardRunsModally_data()
{
    // The rows come from the shared helper and carry the gesture as an int, which the test hands
    // on to ProgressCanceller.
    addCancelGestures();
}

// The wizard as the main window runs it, with exec(), over a file long enough
// that the user can cancel in the progress window by mouse or keyboard (Alt+C
// clicks only when the button's press animation has ended, 100 ms later).
void TestExcelImportForm::cancelWhileTheWizardRunsModally()
{
    QFETCH(int, gesture);
    constexpr int kRows = 400000;
    QByteArray csv = toGb18030(QStringLiteral("姓名,手机\r\n"));
    for (int i = 0; i < kRows; ++i)
        csv += "x," + QByteArray::number(13000000000LL + i) + "\r\n";

    // ImportEnv is used without Wizard, whose constructor would show the form beforehand; here
    // exec() must be what shows it.
    ImportEnv env;
    ScriptedSeam seam;
    TExcelImportForm form(nullptr, env.ws, seam);
    const QString path = env.writeFile(QStringLiteral("long.csv"), csv);
    // The canceller is created inside the timer's function but owned out here, so that it is still
    // there to be questioned after exec() has returned.
    std::unique_ptr<ProgressCanceller> user;
    // The function runs once exec() has started its event loop. Its last click blocks for the
    // whole import, so the progress window works inside the wizard's modal loop, as it does for
    // the operator.
    QTimer::singleShot(0, &form, [&] {
        form.fileEdit->setText(path);
        form.nextButton->click();
        form.fieldCombo->setCurrentIndex(1);
        user = std::make_unique<ProgressCanceller>(gesture);
        // The condition waits for the bar to leave zero, so that the cancel falls in the middle of
        // the import and some rows exist by then.
        user->ready = [](TProgressForm *p) { return p->ProgressBar1->value() > 0; };
        form.nextButton->click();
    });
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QVERIFY(user && user->delivered);
    QVERIFY(user->buttonClicked);
    const qsizetype rows = env.committed().size();
    // How many rows get in depends on timing, so any count strictly between none and 400000
    // passes. The message must then name exactly the count found in the database.
    QVERIFY2(rows > 0 && rows < kRows, qPrintable(QString::number(rows)));
    QCOMPARE(seam.texts(), QStringList{QStringLiteral("导入被中断\r\n共导入%1个手机号码").arg(rows)});
    QVERIFY(!progressWindowShown());
}

void TestExcelImportForm::failingInsertEndsTheImport_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("message");
    QTest::newRow("CSV") << "a.csv" << true << "导入失败：refused\r\n共导入1个手机号码";
    QTest::newRow("workbook") << "b.xls" << false << "导入失败：refused\r\n共导入1个号码";
    QTest::newRow("xlsx workbook") << "b.xlsx" << false << "导入失败：refused\r\n共导入1个号码";
}

void TestExcelImportForm::failingInsertEndsTheImport()
{
    QFETCH(QString, name);
    QFETCH(bool, csv);
    QFETCH(QString, message);

    Wizard w;
    // The trigger refuses the second of the three numbers. In SQLite, ABORT undoes the failing
    // statement but not the earlier work of its transaction, so the first number can still be
    // committed. The word "refused" in the expected message is the trigger's own text.
    w.refuse(QStringLiteral("13900139000"), QStringLiteral("ABORT"));
    w.next(w.writeFile(name, fixture(name)));
    if (!csv)
        w.form.nextButton->click();
    w.form.fieldCombo->setCurrentIndex(1);
    w.form.nextButton->click();

    // One row means two things: the number before the failure is kept, and the import does not go
    // on to 13700137000 after it.
    QCOMPARE(w.committed(), QStringList{"13800138000"});
    QCOMPARE(w.seam.texts(), QStringList{message});
    QCOMPARE(w.seam.messages[0].kind, QStringLiteral("error"));
    QVERIFY(!progressWindowShown());
    QVERIFY(!w.form.isVisible());
    QCOMPARE(w.list.rowCount(), 1);
}

// The cancel comes on the field page, with a file already read and a field chosen, and must still
// leave no row and raise no box.
void TestExcelImportForm::cancelButtonClosesTheWizard()
{
    Wizard w;
    w.next(w.writeFile(QStringLiteral("a.csv"), kCsv));
    w.form.cancelButton->click();
    QCOMPARE(w.form.result(), int(QDialog::Rejected));
    QVERIFY(!w.form.isVisible());
    QVERIFY(w.seam.messages.empty());
    QVERIFY(w.committed().isEmpty());
}

// The operator goes from file to import with Enter alone: the field that
// holds the numbers is chosen already.
void TestExcelImportForm::startOnTheChosenFieldAtOnce()
{
    Wizard w;
    // Should Enter reach that button all the same, the empty answer leaves the path alone, and the
    // test fails at a later check instead of hanging in a file dialog.
    w.form.askOpenPath = [] { return QString(); }; // Enter must not land on 浏览
    // Keyboard focus belongs to the active window. Without this wait, focusWidget() and the Enter
    // keys below could depend on how fast the window system is.
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    w.form.fileEdit->setFocus();
    QTest::keyClicks(w.form.fileEdit, w.writeFile(QStringLiteral("b.xls"), workbook()));
    QTest::keyClick(w.form.fileEdit, Qt::Key_Return);
    QCOMPARE(w.page(), 1);
    // The key goes to whatever widget the wizard focused on the new page, so the test also fails
    // if a page change leaves the focus where Enter does not lead on.
    QTest::keyClick(w.form.focusWidget(), Qt::Key_Return);
    QCOMPARE(w.page(), 2);
    QCOMPARE(w.form.fieldCombo->currentText(), QStringLiteral("手机"));
    QTest::keyClick(w.form.focusWidget(), Qt::Key_Return);
    QCOMPARE(w.committed(), (QStringList{"13800138000", "13900139000", "13700137000"}));
    QCOMPARE(w.seam.texts(), QStringList{"导入完成，共导入3个号码"});
}

void TestExcelImportForm::valuesThatAreNoNumberAreWarnedOf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // The two arg() calls fill the lowest marker left each time: first %1 with the count of bad
    // values, then %2 with the example.
    const QString note = QStringLiteral("\r\n其中%1个不是有效的电话号码，例如%2；请检查选择的字段是否正确，"
                                        "发送前可以用“按条件过滤”删除它们");
    // 138001380001 has twelve digits, one more than the numbers around it. It is counted as bad,
    // yet the total stays at three because it is imported too.
    QTest::newRow("a digit too many") << "a.csv" << QByteArray("mobile\n13800138000\n138001380001\n13900139000\n")
                                      << QStringLiteral("导入完成\r\n共导入3个手机号码") + note.arg(1).arg("“138001380001”");
    // Of three values two are bad: 123 passes in spite of its length, and the first bad value, 张三,
    // is the one quoted.
    QTest::newRow("names") << "b.csv" << QStringLiteral("手机\n张三\n123\n李四\n").toUtf8()
                           << QStringLiteral("导入完成\r\n共导入3个手机号码") + note.arg(2).arg("“张三”");
    // The empty content makes the test take the fixture for the name. Its first column holds three
    // names, so all three values are bad.
    QTest::newRow("workbook") << "c.xlsx" << QByteArray() << QStringLiteral("导入完成，共导入3个号码") + note.arg(3).arg("“张三”");
}

// Values that no gateway takes are imported as they are (the file is the
// operator's), but the final box says so, with one of them.
void TestExcelImportForm::valuesThatAreNoNumberAreWarnedOf()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    Wizard w;
    w.next(w.writeFile(name, content.isEmpty() ? fixture(name) : content));
    if (!name.endsWith(QStringLiteral(".csv")))
        w.form.nextButton->click();
    // The wizard would pick 手机 in the fixture by itself, so the wrong column has to be set by
    // hand. The other rows keep the field the wizard chose.
    if (content.isEmpty())
        w.form.fieldCombo->setCurrentIndex(0); // the names, by mistake
    w.form.nextButton->click();
    QCOMPARE(w.seam.texts(), QStringList{message});
    // The warning replaces the plain closing box instead of following it, so there is still one
    // message, and its kind alone tells the two endings apart.
    QCOMPARE(w.seam.messages[0].kind, QStringLiteral("warn"));
    QCOMPARE(w.list.rowCount(), 3);
}

// The form is made of widgets, so this main has to create a QApplication before the tests run; the
// variant without an application would not do.
QTEST_MAIN(TestExcelImportForm)
#include "test_excel_import_form.moc"
