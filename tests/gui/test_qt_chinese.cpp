// Qt's own texts in the program's language: the buttons of every message box,
// the file dialog, the context menu of an edit box.
#include "gui/qt_chinese.h"
#include "gui/qt_message_seam.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

// Builds real Qt dialogs and reads the texts they show. Modal boxes block their caller, so those
// tests queue a timer first, which inspects and answers the box from inside its event loop and
// leaves the results in local variables for checking afterwards.
class TestQtChinese : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots, so the dialogs below are built with the
    // translations already in place on the application.
    void initTestCase() { QVERIFY(qunfa::installQtChineseTranslations(*qApp)); }

    void standardButtons_data()
    {
        // The button travels as int, which is also the type exec() returns, and is cast back where
        // the enum is needed.
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("OK") << int(QMessageBox::Ok) << "确定";
        QTest::newRow("Yes") << int(QMessageBox::Yes) << "是";
        QTest::newRow("No") << int(QMessageBox::No) << "否";
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "取消";
        QTest::newRow("Open") << int(QMessageBox::Open) << "打开";
    }

    // A question box as the operator meets it: shown with exec(), answered by a click.
    void standardButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::Question, QStringLiteral("短信群发工具"), QStringLiteral("继续?"),
                        QMessageBox::StandardButton(button));
        QString shown;
        // Queued before exec() and run once its loop starts. The text is copied before the click,
        // since the click ends the box and makes exec() return that button's value.
        QTimer::singleShot(0, &box, [&] {
            QAbstractButton *b = box.button(QMessageBox::StandardButton(button));
            shown = b ? b->text() : QString();
            if (b)
                QTest::mouseClick(b, Qt::LeftButton);
        });
        QCOMPARE(box.exec(), button);
        // The mnemonic mark is removed and only the beginning compared, so a label such as "是(&Y)"
        // becomes "是(Y)" and still matches "是".
        QVERIFY2(shown.remove(QLatin1Char('&')).startsWith(text), qPrintable(shown));
    }

    void fileDialogAndContextMenu()
    {
        QFileDialog dialog;
        // Qt's own dialog is required here: a native one would not offer its buttons as child
        // widgets to search.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        auto *box = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(box);
        QPushButton *open = box->button(QDialogButtonBox::Open);
        QVERIFY(open);
        QVERIFY2(open->text().contains(QStringLiteral("打开")), qPrintable(open->text()));

        QLineEdit edit;
        // createStandardContextMenu() hands the menu to its caller, so the unique_ptr has to
        // delete it.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        QVERIFY2(texts.join(u' ').contains(QStringLiteral("粘贴")), qPrintable(texts.join(u' ')));
        // The Chinese word alone would not rule out an English entry beside it, so the English one
        // must be absent too. Joining the texts lets one search cover the whole menu.
        QVERIFY2(!texts.join(u' ').contains(QStringLiteral("Paste")), qPrintable(texts.join(u' ')));
    }

    void messageBoxShowsItsWholeCaption_data()
    {
        QTest::addColumn<QString>("caption");
        // An empty caption makes the box fall back to kAppTitle, which is what the test then
        // expects as the title.
        QTest::newRow("the program's title") << QString();
        QTest::newRow("a dialog's caption") << QStringLiteral("导入退订号码时文件错误");
    }

    // A box with a short text is wide enough for its caption in the title bar.
    void messageBoxShowsItsWholeCaption()
    {
        QFETCH(QString, caption);
        qunfa::QtMessageSeam seam;
        int width = 0, needed = 0;
        QString title;
        // The box is created inside inform(), so the test has no pointer to it and finds it as the
        // active modal widget. Return answers it, and only then does inform() come back; title and
        // widths are therefore copied out first.
        QTimer::singleShot(0, qApp, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            // The caption in the box's font, bold, plus the title bar's buttons.
            QFont bold = box->font();
            bold.setBold(true);
            needed = QFontMetrics(bold).horizontalAdvance(title) + 100;
            width = box->width();
            QTest::keyClick(box, Qt::Key_Return);
        });
        seam.inform(QStringLiteral("好"), caption);
        QCOMPARE(title, caption.isEmpty() ? qunfa::kAppTitle : caption);
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }

    // Qt's file dialog lists a folder in Chinese: headers, the folder's type
    // and the dates, also where the system's locale is another.
    void fileListInChinese()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("客户")));
        QFile file(dir.filePath(QStringLiteral("a.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mobile\n");
        // Closing writes out the buffered line, so the file's modification time is settled before
        // the dialog lists it and the test reads it again.
        file.close();

        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        qunfa::localizeFileDialog(dialog);
        // The type and date columns belong to the detail view, which is the tree view looked up
        // below.
        dialog.setViewMode(QFileDialog::Detail);
        dialog.setDirectory(dir.path());
        dialog.show();
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(view);
        // Qt's file system model fills itself in the background, so the two rows, one folder and
        // one file, have to be waited for before any cell is read.
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 2);
        QStringList headers;
        for (int c = 0; c < 4; ++c)
            headers << view->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"名称", "体积", "类型", "修改日期"}));
        // Named outright instead of taken from the default locale, so the expected dates are
        // Chinese whatever system the test runs on.
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        for (int r = 0; r < 2; ++r) {
            // The row's name decides what is expected, so the test does not depend on whether the
            // folder or the file is listed first.
            const QString name = view->model()->index(r, 0, view->rootIndex()).data().toString();
            const QString type = view->model()->index(r, 2, view->rootIndex()).data().toString();
            const QString date = view->model()->index(r, 3, view->rootIndex()).data().toString();
            const QDateTime modified = QFileInfo(dir.filePath(name)).lastModified();
            QCOMPARE(date, chinese.toString(modified, QLocale::ShortFormat));
            // The folder's type has one exact text. For the CSV file only the English words "File"
            // and "text" are ruled out, which leaves its Chinese wording open.
            if (name == QStringLiteral("客户"))
                QCOMPARE(type, QStringLiteral("文件夹"));
            else
                QVERIFY2(!type.contains(QStringLiteral("File")) && !type.contains(QStringLiteral("text")), qPrintable(type));
        }
    }
};

QTEST_MAIN(TestQtChinese)
#include "test_qt_chinese.moc"
