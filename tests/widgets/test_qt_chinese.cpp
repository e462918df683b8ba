// Qt's own texts in the program's language: the buttons of every message box,
// the file dialog, the context menu of an edit box.
#include "qt_chinese.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The checks read the texts off real widgets, so they cover both the loading of the translations
// and their use by Qt.
class TestQtChinese : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots; if it fails, QtTest runs none of them. The translations
    // must be in place before a widget is built, as Qt fetches the texts then.
    void initTestCase() { QVERIFY(qunfa::installQtChineseTranslations(*qApp)); }

    void standardButtons_data()
    {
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
        // Queued before exec() blocks, the timer fires inside the box's own event loop, where the
        // button can be read and clicked.
        QTimer::singleShot(0, &box, [&] {
            QAbstractButton *b = box.button(QMessageBox::StandardButton(button));
            shown = b ? b->text() : QString();
            if (b)
                QTest::mouseClick(b, Qt::LeftButton);
        });
        QCOMPARE(box.exec(), button);
        // The mnemonic mark is removed and only the beginning compared, so "是(&Y)" becomes "是(Y)"
        // and still matches "是".
        QVERIFY2(shown.remove(QLatin1Char('&')).startsWith(text), qPrintable(shown));
    }

    void fileDialogAndContextMenu()
    {
        QFileDialog dialog;
        // A native dialog would have no Qt child widgets for findChild to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        auto *box = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(box);
        QPushButton *open = box->button(QDialogButtonBox::Open);
        QVERIFY(open);
        QVERIFY2(open->text().contains(QStringLiteral("打开")), qPrintable(open->text()));

        QLineEdit edit;
        // The caller owns the menu that createStandardContextMenu returns.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        QVERIFY2(texts.join(u' ').contains(QStringLiteral("粘贴")), qPrintable(texts.join(u' ')));
        // Looks for the English word too, so a menu that is only partly translated fails.
        QVERIFY2(!texts.join(u' ').contains(QStringLiteral("Paste")), qPrintable(texts.join(u' ')));
    }
};

QTEST_MAIN(TestQtChinese)
#include "test_qt_chinese.moc"
