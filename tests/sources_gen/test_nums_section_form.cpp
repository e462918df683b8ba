/*
 * Drives the section dialog with simulated mouse and key events over a temporary database, then
 * checks what it lists, how many sections it lets the user select and which rows reach the send
 * queue. FormFixture joins the workspace, the seam that collects messages and the dialog; its
 * open() has to come before its clicks. A click on the add button returns only when the whole run
 * is over, so anything to be seen or done during the run goes through a ProgressProbe or
 * ProgressCanceller set up before that click. Afterwards the tests compare the queue, the reported
 * count and the dialog's result.
 */
#include "gen_fixture.h"
#include "gui/nums_section_form.h"
#include "gui/progress_form.h"
#include "progress_user.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// The numbers in the text belong together: a section yields 10000 numbers, so 50 sections yield
// 500000.
const QString kCapNotice = QStringLiteral("每次最多只能生成500000个号码，您已经选择了50个号段，将会生成500000个号码。");

// Watches the progress window from inside the run's message pumps: a posted
// call runs once per pump and posts itself again.
class ProgressProbe : public QObject {
public:
    // The zero timer fires when events are next processed. With the probe as its context object, a
    // call still pending dies with the probe.
    void start() { QTimer::singleShot(0, this, [this] { look(); }); }
    // Cancels nothing already posted: such a call still fires once, finds the flag down and does
    // not post itself again.
    void stop() { m_active = false; }

    // Becomes null by itself when the window is destroyed, so a test can tell a hidden progress
    // window from a deleted one.
    QPointer<TProgressForm> form;
    QString title;
    QString firstLabel;
    QString lastLabel;
    // Stays -1 if no progress window was ever seen.
    int maximum = -1;
    // Runs once, at the first pump after a number was written.
    std::function<void(TProgressForm *)> whileImporting;
    // Bar position at the moment whileImporting ran. Negative means not yet, which is also what
    // keeps the callback to a single call.
    qint64 importingAt = -1;

private:
    void look()
    {
        if (!m_active)
            return;
        // The progress window is created inside the run and no pointer to it is handed out, so it
        // is looked for among the visible top-level windows.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *p = qobject_cast<TProgressForm *>(w);
            if (!p || !p->isVisible())
                continue;
            // Title and first label are taken at the first sighting only; maximum and lastLabel
            // are overwritten at each look and so end with the values of the last one.
            if (!form) {
                form = p;
                title = p->windowTitle();
                firstLabel = p->Label1->text();
            }
            maximum = p->ProgressBar1->maximum();
            lastLabel = p->Label1->text();
            if (importingAt < 0 && lastLabel.startsWith(QStringLiteral("数据导入中..."))) {
                importingAt = p->ProgressBar1->value();
                if (whileImporting)
                    whileImporting(p);
            }
        }
        // Posting the next call last keeps look() from nesting: while whileImporting handles
        // events of its own, no further look is queued.
        start();
    }
    bool m_active = true;
};

// form is declared last and therefore destroyed first, while the workspace and the seam it was
// given still exist.
struct FormFixture {
    GenWorkspace g;
    ScriptedSeam seam;
    std::unique_ptr<TNumsSectionForm> form;

    // Waits until the window is exposed and opens all branches, because clickNode() needs an item
    // that is laid out on screen to find its rectangle.
    void open()
    {
        form = std::make_unique<TNumsSectionForm>(nullptr, g.ws, seam);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->regionTree->expandAll();
    }
    // Both arguments are positions in the tree, not database keys; a negative city means the
    // province node itself.
    QTreeWidgetItem *node(int province, int city) const
    {
        QTreeWidgetItem *item = form->regionTree->topLevelItem(province);
        return city < 0 ? item : item->child(city);
    }
    // Scrolling comes first, since visualItemRect() gives viewport coordinates and a row outside
    // the visible part could not be hit. The click goes to the viewport for the same reason.
    void clickNode(int province, int city)
    {
        QTreeWidgetItem *item = node(province, city);
        form->regionTree->scrollToItem(item);
        QTest::mouseClick(form->regionTree->viewport(), Qt::LeftButton, {},
                          form->regionTree->visualItemRect(item).center());
    }
    // A plain click without modifiers. The tests rely on it changing this one row and leaving the
    // rest of the selection as it was.
    void toggle(int row)
    {
        QListWidgetItem *item = form->sectionList->item(row);
        form->sectionList->scrollToItem(item);
        QTest::mouseClick(form->sectionList->viewport(), Qt::LeftButton, {},
                          form->sectionList->visualRect(form->sectionList->indexFromItem(item)).center());
    }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < form->sectionList->count(); ++i)
            out << form->sectionList->item(i)->text();
        return out;
    }
    int selectedCount() const { return int(form->sectionList->selectedItems().size()); }
};

} // namespace

class TestNumsSectionForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensWithTheTreeAndNothingChosen()
    {
        FormFixture f;
        f.open();
        TNumsSectionForm &form = *f.form;
        QCOMPARE(form.windowTitle(), QStringLiteral("手机号码号段列表"));
        QCOMPARE(form.size(), QSize(800, 600));
        QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
        // findChild() searches by object name, which differs from the member names used elsewhere
        // here, so both ways of reaching a control are covered.
        for (const char *name : {"GroupBox1", "RadioButton1", "RadioButton2", "RadioButton3", "Label1", "TreeView1",
                                 "Label2", "Label4", "ListBox1", "Label5", "Button1", "Button2"})
            QVERIFY2(form.findChild<QWidget *>(QString::fromLatin1(name)), name);

        QCOMPARE(form.regionTree->topLevelItemCount(), 2);
        QCOMPARE(f.node(0, -1)->text(0), QStringLiteral("甲省"));
        QCOMPARE(f.node(0, -1)->childCount(), 2);
        QCOMPARE(f.node(0, 1)->text(0), QStringLiteral("甲二市"));
        QCOMPARE(f.node(1, -1)->text(0), QStringLiteral("乙省"));
        QCOMPARE(f.node(1, 0)->text(0), QStringLiteral("乙一市"));
        QCOMPARE(f.node(1, 0)->childCount(), 0);
        QVERIFY(form.regionTree->selectedItems().isEmpty());
        QCOMPARE(form.sectionList->count(), 0);
        QVERIFY(form.allCarriersRadio->isChecked());
        QCOMPARE(form.sectionCountLabel->text(), QStringLiteral("[共0个号段]"));
        QCOMPARE(form.selectionLabel->text(), QStringLiteral("[已选中0个号段，共可生成0个号码]"));
        QCOMPARE(form.listColumns(), 8);
        QVERIFY(form.addButton->isDefault());
        QVERIFY(f.seam.messages.empty());
    }

    // Each expected list is in ascending order, so the test sorts what the dialog shows before
    // comparing. The first two columns are tree positions.
    void nodeAndRadioButtonChooseTheQuery_data()
    {
        QTest::addColumn<int>("province");
        QTest::addColumn<int>("city"); // -1: the province node itself
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("province, all") << 0 << -1 << "RadioButton1"
                                       << QStringList{"1300011", "1310012", "1310013", "1380011", "1380012", "1390012"};
        QTest::newRow("province, 移动") << 0 << -1 << "RadioButton2" << QStringList{"1380011", "1380012", "1390012"};
        QTest::newRow("province, 联通") << 0 << -1 << "RadioButton3" << QStringList{"1300011", "1310012", "1310013"};
        QTest::newRow("city, all") << 0 << 0 << "RadioButton1" << QStringList{"1300011", "1380011", "1380012"};
        QTest::newRow("city, 移动") << 0 << 0 << "RadioButton2" << QStringList{"1380011", "1380012"};
        QTest::newRow("city, 联通") << 0 << 1 << "RadioButton3" << QStringList{"1310012", "1310013"};
        QTest::newRow("other province, 联通") << 1 << -1 << "RadioButton3" << QStringList{"1860021"};
    }

    void nodeAndRadioButtonChooseTheQuery()
    {
        QFETCH(int, province);
        QFETCH(int, city);
        QFETCH(QString, radio);
        QFETCH(QStringList, expected);
        FormFixture f;
        f.open();
        // The radio button re-runs the query for the node already chosen...
        f.clickNode(province, city);
        // Compared unsorted: with all carriers chosen, the dialog has to keep the order in which
        // loadSections() returns the rows. Level 0 reads by province key, level 1 by city key, and
        // the key is stored in the node's user data.
        const QStringList all = loadSections(f.g.connection, city < 0 ? 0 : 1,
                                             f.node(province, city)->data(0, Qt::UserRole).toLongLong(), Carrier::All);
        QCOMPARE(f.listed(), all);
        QTest::mouseClick(f.form->findChild<QRadioButton *>(radio), Qt::LeftButton);
        QStringList shown = f.listed();
        shown.sort();
        QCOMPARE(shown, expected);
        QCOMPARE(f.form->sectionCountLabel->text(), QStringLiteral("[共有%1个号段]").arg(expected.size()));

        // ...and a node chosen afterwards is listed under the same filter.
        f.clickNode(1, 0);
        // The step to node (1, 0) makes this click a real change of node; no data row uses (1, 0)
        // itself.
        f.clickNode(province, city);
        QStringList again = f.listed();
        again.sort();
        QCOMPARE(again, expected);
    }

    // The city has three sections, two of them 联通. If the radio button ran a query without a node
    // chosen, the list would shrink to two or go empty; it has to stay at three.
    void aRadioButtonWithoutANodeLeavesTheList()
    {
        FormFixture f;
        f.open();
        f.clickNode(0, 1);
        const QStringList before = f.listed();
        QCOMPARE(before.size(), 3);
        f.form->regionTree->clearSelection();
        QTest::mouseClick(f.form->unicomRadio, Qt::LeftButton);
        QVERIFY(f.form->unicomRadio->isChecked());
        QCOMPARE(f.listed(), before);
        QCOMPARE(f.form->sectionCountLabel->text(), QStringLiteral("[共有3个号段]"));
        QVERIFY(f.seam.messages.empty());
    }

    void theFiftyFirstSectionIsRefused()
    {
        FormFixture f;
        f.g.connection.exec(QStringLiteral("INSERT INTO city VALUES (22, 2, '乙二市')"));
        // Pads the counter to five digits, giving the seven-character sections 1500000 to 1500059.
        // Sixty are enough to go past the limit of fifty. They are added before open(), so that
        // the new city is in the tree as node (1, 1).
        for (int i = 0; i < 60; ++i)
            f.g.connection.exec(QStringLiteral("INSERT INTO SectionNum VALUES ('15%1', 22, 0)").arg(i, 5, 10, QLatin1Char('0')));
        f.open();
        f.clickNode(1, 1);
        QCOMPARE(f.form->sectionList->count(), 60);

        for (int row = 0; row < 50; ++row)
            f.toggle(row);
        QCOMPARE(f.selectedCount(), 50);
        QCOMPARE(f.form->selectionLabel->text(), QStringLiteral("[已选中50个号段，共可生成500000个号码]"));
        QVERIFY(f.seam.messages.empty());

        // The 51st choice: the notice appears once, row 55 falls back to unselected and the fifty
        // earlier rows keep their selection.
        f.toggle(55);
        QCOMPARE(f.seam.messages.size(), size_t(1));
        QCOMPARE(f.seam.messages[0].text, kCapNotice);
        QCOMPARE(f.seam.messages[0].caption, QStringLiteral("提示"));
        QVERIFY(!f.form->sectionList->item(55)->isSelected());
        QVERIFY(f.form->sectionList->item(49)->isSelected());
        QCOMPARE(f.selectedCount(), 50);
        QCOMPARE(f.form->selectionLabel->text(), QStringLiteral("[已选中50个号段，共可生成500000个号码]"));

        // Each click toggles one item; a freed place can be taken again.
        f.toggle(3);
        QCOMPARE(f.form->selectionLabel->text(), QStringLiteral("[已选中49个号段，共可生成490000个号码]"));
        f.toggle(55);
        QVERIFY(f.form->sectionList->item(55)->isSelected());
        QVERIFY(!f.form->sectionList->item(3)->isSelected());
        QCOMPARE(f.form->selectionLabel->text(), QStringLiteral("[已选中50个号段，共可生成500000个号码]"));

        // Selecting everything at once keeps the fifty chosen before.
        f.form->sectionList->setFocus();
        // Row 3 was given up above, so it tells two behaviours apart: selecting the first fifty
        // rows would include it, keeping the existing choice leaves it out. The many refused rows
        // together bring one more notice, not one each.
        QTest::keyClick(f.form->sectionList, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.selectedCount(), 50);
        QVERIFY(!f.form->sectionList->item(3)->isSelected());
        QCOMPARE(f.seam.messages.size(), size_t(2));
        QCOMPARE(f.seam.messages[1].text, kCapNotice);
    }

    // The four rows fit whole division, width / 80 + 1: 1039 / 80 = 12 gives 13 columns and 1040 /
    // 80 = 13 gives 14, so the last two rows sit on either side of a step.
    void listColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("listWidth");
        QTest::addColumn<int>("columns");
        QTest::newRow("633") << 633 << 8;
        QTest::newRow("800") << 800 << 11;
        QTest::newRow("1039") << 1039 << 13;
        QTest::newRow("1040") << 1040 << 14;
    }

    void listColumnsFollowTheWidth()
    {
        QFETCH(int, listWidth);
        QFETCH(int, columns);
        FormFixture f;
        f.open();
        TNumsSectionForm &form = *f.form;
        // Widens or narrows the window by the pixels the list is off its target. The check on the
        // next line makes sure the list took up the whole difference before the columns are
        // counted.
        form.resize(form.width() + listWidth - form.sectionList->width(), form.height());
        QCOMPARE(form.sectionList->width(), listWidth);
        QCOMPARE(form.listColumns(), columns);
    }

    void addsTheSelectedSectionsUnderTheProgressWindow()
    {
        FormFixture f;
        // A number already in the queue shows that the run appends: it has to stay first, ahead of
        // the generated ones.
        fillQueue(f.g.connection, {QStringLiteral("13912345678")});
        f.open();
        f.clickNode(0, -1);
        // Selection order does not matter: numbers follow the order of the list.
        const QStringList listed = f.listed();
        // Row 4 is chosen before row 1, yet the expected queue below has the numbers of row 1
        // first.
        f.toggle(4);
        f.toggle(1);
        QCOMPARE(f.form->selectionLabel->text(), QStringLiteral("[已选中2个号段，共可生成20000个号码]"));

        ProgressProbe probe;
        // Has to come before the click, which does not return until the run has ended.
        probe.start();
        QTest::mouseClick(f.form->addButton, Qt::LeftButton);
        probe.stop();

        QCOMPARE(probe.title, QStringLiteral("导入进度"));
        QCOMPARE(probe.firstLabel, QStringLiteral("开始导入..."));
        QCOMPARE(probe.maximum, 20000);
        QCOMPARE(probe.lastLabel, QStringLiteral("数据导入中...20000/20000"));
        // The window is hidden by now but not yet destroyed, so its fields can still be read.
        QVERIFY(probe.form && probe.form->StayOnTop);
        QVERIFY(!probe.form->isVisible());

        const QStringList queue = queueNumbers(f.g.connection);
        QCOMPARE(queue, QStringList{QStringLiteral("13912345678")} + sectionNumbers(listed[1]) + sectionNumbers(listed[4]));
        // The list is opened again once for the whole run, not once per section. It then shows the
        // old number plus 20000 new ones.
        QCOMPARE(f.g.reopened, 1);
        QCOMPARE(f.g.list.rowCount(), 20001);
        QCOMPARE(f.seam.messages.size(), size_t(1));
        QCOMPARE(f.seam.messages[0].kind, QStringLiteral("inform"));
        QCOMPARE(f.seam.messages[0].text, QStringLiteral("共生成20000个号码"));
        QVERIFY(f.seam.messages[0].caption.isEmpty()); // the program's title
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
        QVERIFY(!f.form->isVisible());
        // Deferred deletions wait for an event loop, so they are delivered by hand here; after
        // that the QPointer has to be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!probe.form);
    }

    // An empty selection is no error: the count of 0 is reported, the dialog is accepted and the
    // list is not opened again.
    void nothingSelectedAddsNothing()
    {
        FormFixture f;
        f.open();
        f.clickNode(0, 0);
        QTest::mouseClick(f.form->addButton, Qt::LeftButton);
        QVERIFY(queueNumbers(f.g.connection).isEmpty());
        QCOMPARE(f.g.reopened, 0);
        QCOMPARE(f.seam.texts(), QStringList{QStringLiteral("共生成0个号码")});
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
    }

    void theCancelButtonStopsTheRunAndTheCountIsExact()
    {
        FormFixture f;
        f.open();
        f.clickNode(0, -1);
        for (int row = 0; row < f.form->sectionList->count(); ++row)
            f.toggle(row);
        ProgressProbe probe;
        // Runs inside one of the run's own pumps, so the click lands in the middle of the work.
        // All six sections are selected, 60000 numbers, which leaves plenty to cut off.
        probe.whileImporting = [](TProgressForm *p) { QTest::mouseClick(p->SpeedButton1, Qt::LeftButton); };
        probe.start();
        QTest::mouseClick(f.form->addButton, Qt::LeftButton);
        probe.stop();

        QVERIFY(probe.importingAt > 0);
        QVERIFY(probe.form && probe.form->Cancelled);
        // The bar position seen when cancel was pressed has to equal the rows in the table:
        // nothing is written after that pump, and nothing counted is lost.
        QCOMPARE(queueNumbers(f.g.connection).size(), probe.importingAt);
        QCOMPARE(f.g.list.rowCount(), probe.importingAt);
        QCOMPARE(f.seam.texts(), QStringList{QStringLiteral("共生成%1个号码").arg(probe.importingAt)});
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
    }

    void cancelWhileTheDialogRunsModally_data() { addCancelGestures(); }

    // The dialog as the main window runs it, with exec(); the user cancels in
    // the progress window with the mouse or the keyboard.
    void cancelWhileTheDialogRunsModally()
    {
        QFETCH(int, gesture);
        FormFixture f;
        // 400,000 numbers: long enough that the gesture (Alt+C clicks after
        // the button's press animation) lands mid-run on a busy machine too.
        f.g.connection.exec(QStringLiteral("INSERT INTO city VALUES (22, 2, '乙二市')"));
        for (int i = 0; i < 40; ++i)
            f.g.connection.exec(QStringLiteral("INSERT INTO SectionNum VALUES ('15%1', 22, 0)").arg(i, 5, 10, QLatin1Char('0')));
        // The dialog is built without open(), because exec() shows it.
        f.form = std::make_unique<TNumsSectionForm>(nullptr, f.g.ws, f.seam);
        std::unique_ptr<ProgressCanceller> user;
        qint64 total = 0;
        // Fires once exec() has its event loop running. The click at the end of the lambda lasts
        // for the whole run, after which the accepted dialog lets exec() return.
        QTimer::singleShot(0, f.form.get(), [&] {
            QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
            f.form->regionTree->expandAll();
            f.clickNode(1, 1);
            for (int row = 0; row < f.form->sectionList->count(); ++row)
                f.toggle(row);
            total = qint64(f.selectedCount()) * 10000;
            // Created before the click so that it is in place during the run, and owned outside
            // the lambda so that its fields can be read after exec().
            user = std::make_unique<ProgressCanceller>(gesture);
            QTest::mouseClick(f.form->addButton, Qt::LeftButton);
        });
        QCOMPARE(f.form->exec(), int(QDialog::Accepted));
        QVERIFY(user);
        QVERIFY(user->delivered);
        QVERIFY(user->buttonClicked);
        // The run stops at its next check after the gesture took effect (Alt+C
        // clicks the button after the press animation).
        const qsizetype rows = queueNumbers(f.g.connection).size();
        // The lower bound shows that numbers counted before the gesture were kept, the upper bound
        // that the run really was cut short.
        QVERIFY2(rows >= user->positionAtDelivery && rows < total,
                 qPrintable(QStringLiteral("%1 of %2 generated").arg(rows).arg(total)));
        QCOMPARE(f.seam.texts(), QStringList{QStringLiteral("共生成%1个号码").arg(rows)});
    }

    void theDialogIsNotWorkedDuringTheRun()
    {
        FormFixture f;
        f.open();
        f.clickNode(0, 0);
        f.toggle(0);
        f.toggle(1);
        // Copied before the run, because the callback also clicks another node and the expected
        // numbers must not depend on the list afterwards.
        const QStringList chosen{f.listed()[0], f.listed()[1]};
        TNumsSectionForm *form = f.form.get();
        // Starts as true so that the check below fails if the callback never ran.
        bool enabledDuringRun = true;
        ProgressProbe probe;
        // Tries each way of disturbing the dialog: adding again, cancelling, Escape, closing and
        // choosing another node. A second run would show as a second message or extra rows, a
        // closed dialog as a result other than Accepted.
        probe.whileImporting = [&](TProgressForm *) {
            enabledDuringRun = form->addButton->isEnabled();
            QTest::mouseClick(form->addButton, Qt::LeftButton);
            QTest::mouseClick(form->cancelButton, Qt::LeftButton);
            QTest::keyClick(form, Qt::Key_Escape);
            form->close();
            f.clickNode(1, -1);
        };
        probe.start();
        QTest::mouseClick(form->addButton, Qt::LeftButton);
        probe.stop();

        QVERIFY(probe.importingAt > 0);
        QVERIFY(!enabledDuringRun);
        QCOMPARE(f.seam.texts(), QStringList{QStringLiteral("共生成20000个号码")});
        QCOMPARE(queueNumbers(f.g.connection), sectionNumbers(chosen[0]) + sectionNumbers(chosen[1]));
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QVERIFY(form->isEnabled());
    }

    void aDatabaseErrorIsReportedBeforeTheCount()
    {
        FormFixture f;
        // The trigger refuses the eighth number of the section, so 0000 to 0006 go in and the
        // reported count is 7. Its text reaches the user after the fixed prefix.
        f.g.connection.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sendqueue"
                                           " WHEN NEW.Mobile = '13800110007' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        f.open();
        f.clickNode(0, 0);
        // The row is looked up by its text, so the test does not depend on the order of the list.
        const int row = int(f.listed().indexOf(QStringLiteral("1380011")));
        QVERIFY(row >= 0);
        f.toggle(row);
        QTest::mouseClick(f.form->addButton, Qt::LeftButton);
        QCOMPARE(f.seam.texts(), QStringList({QStringLiteral("号码生成错误\r\n系统提示错误原因:disk full"),
                                              QStringLiteral("共生成7个号码")}));
        QCOMPARE(queueNumbers(f.g.connection), sectionNumbers(QStringLiteral("1380011"), 0, 6));
    }
};

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestNumsSectionForm)
#include "test_nums_section_form.moc"
