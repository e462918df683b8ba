/*
 * Drives the real main window through its widgets, menus and dialogs and checks what the operator
 * sees, what reaches the gateway and what ends up in the database and the settings. A test first
 * prepares a temporary home (settings, queued numbers, word list) and then calls create(), which
 * builds the window on that home with a scripted message seam and a fake gateway. Scripted answers
 * and gateway replies have to be set before the click that uses them, because a click runs its
 * whole handler before it returns. Results are read back from labels and recorded messages, and
 * often through a second database connection, so that stored rows are checked and not just the
 * grid.
 */
#include "fake_gateway.h"
#include "gui/config_form.h"
#include "gateway/gateway_settings.h"
#include "gateway/kannel_gateway.h"
#include "storage/ini_file_rm.h"
#include "gateway/gateway_protocol.h"
#include "gui/main_form.h"
#include "gui/signature_form.h"
#include "gui/pending_form.h"
#include "sending/send_journal.h"
#include "gui/excel_import_form.h"
#include "gui/opt_out_form.h"
#include "sources/number_entry.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QRadioButton>
#include <QLabel>
#include <QTextBlock>
#include <QTextLayout>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTableView>
#include <QTest>

using namespace qunfa;
using test::ScriptedSeam;
using test::TempHome;

namespace {

// Holds what one window needs to live. The form keeps using the seam and the home, so it is
// declared after them: members are destroyed in reverse order, and the window goes while both
// still exist.
struct Fixture {
    explicit Fixture(bool withDb = true) : home(false)
    {
        // The password goes into the settings before the window exists, since create() opens the
        // database at once and the tests' own connections use the same password.
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        // Without its file the database cannot be opened, which is how a test gets a failing start
        // while the settings stay readable.
        if (!withDb)
            QFile::remove(home.paths().database());
    }
    // Called after the test has prepared its settings and rows, because openListAndSettings()
    // reads them here. The window is returned hidden; a test that depends on focus, layout or the
    // live measure shows it itself.
    TMainForm &create()
    {
        auto sdk = std::make_unique<test::FakeGateway>();
        // Refuses every submission and balance query until a test says otherwise.
        sdk->describeWith = [](int code) { return QString::number(code); };
        sdk->otherCode = -1;
        sdk->balanceAnswer = {-1};
        sdk->rechargeCode = -1;
        // The plain pointer is taken before the move, which leaves sdk empty. The form owns the
        // gateway from then on, so this pointer is good only as long as the form lives.
        gateway = sdk.get();
        form = std::make_unique<TMainForm>(home.paths(), seam, std::move(sdk));
        // The result is kept instead of being checked here, because one test expects the opening
        // to fail.
        opened = form->openListAndSettings();
        return *form;
    }
    TempHome home;
    ScriptedSeam seam;
    test::FakeGateway *gateway = nullptr;
    std::unique_ptr<TMainForm> form;
    bool opened = false;
};

} // namespace

// Tests that need a window build their own Fixture, so settings, rows and messages do not carry
// over from one to the next. The clipboard is the exception: it belongs to the application, and a
// test that depends on it has to set it first.
class TestMainForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshStartShowsDesignAndZeroes()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        QVERIFY(fx.opened);
        QCOMPARE(f.windowTitle(), QStringLiteral("短信群发工具"));
        QCOMPARE(f.size(), QSize(738, 541));
        for (const char *name : {"Panel6", "Panel4", "Panel2", "Panel5", "Panel11", "Panel3", "Panel7", "Image1",
                                 "Label1", "Label3", "Label4", "Label7", "Label22", "Splitter1", "Splitter2"})
            QVERIFY2(f.findChild<QWidget *>(QString::fromLatin1(name)), name);
        QCOMPARE(f.findChild<QLabel *>(QStringLiteral("Label2"))->text(), QStringLiteral("共0条"));
        // Nothing stored: no balance is known yet, which 0.00元 would hide.
        QCOMPARE(f.findChild<QLabel *>(QStringLiteral("Label13"))->text(), QStringLiteral("未查询"));
        QCOMPARE(f.findChild<QLabel *>(QStringLiteral("Label4"))->text(), QStringLiteral("字数：    内容条数：  总条数："));
        QCOMPARE(f.findChild<QPushButton *>(QStringLiteral("Button1"))->text(), QStringLiteral("立即发送(&S)"));
        const QStringList captions{QStringLiteral("生成号码"), QStringLiteral("号码处理"), QStringLiteral("导入号码"),
                                   QStringLiteral("软件设置"), QStringLiteral("清空号码")};
        for (int i = 1; i <= 5; ++i) {
            auto *b = f.findChild<QPushButton *>(QStringLiteral("NewSpeedButton%1").arg(i));
            QCOMPARE(b->text(), captions[i - 1]);
            // A button without focus policy leaves the focus where it is when clicked. This
            // matters because the entry box hands over its lines as soon as it loses the focus.
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(f.listView->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("手机号码"));
        QCOMPARE(int(fx.gateway->addresses.size()), 1); // an empty address is handed over as well
        // With no port stored, 80 is what the gateway gets.
        QCOMPARE(fx.gateway->addresses.last().second, 80);
        QVERIFY(fx.seam.messages.empty());
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // The sizes are read after the window is exposed, as the splitter has its final layout
        // only then. Neither pane may start narrower than 60 pixels.
        const auto sizes = f.findChild<QSplitter *>(QStringLiteral("Splitter1"))->sizes();
        QCOMPARE(sizes.size(), 2);
        QVERIFY(sizes[0] >= 60 && sizes[1] >= 60);
    }

    void databaseFailureSkipsTheRestOfCreation()
    {
        Fixture fx(false);
        // The stored 50 is a marker: had the settings been read after the failed opening, the
        // label would show 50.00元 and not the 0元 expected below.
        TIniFileRM(fx.home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 50);
        TMainForm &f = fx.create();
        // The program ends with a failure instead of showing the window.
        QVERIFY(!fx.opened);
        QCOMPARE(fx.seam.messages.size(), size_t(1));
        QCOMPARE(fx.seam.messages[0].kind, QStringLiteral("error"));
        QVERIFY(fx.seam.messages[0].text.contains(QStringLiteral("info.db")));
        QCOMPARE(f.countLabel->text(), QStringLiteral("共0条"));
        QCOMPARE(f.balanceLabel->text(), QStringLiteral("0元"));
        QCOMPARE(int(fx.gateway->addresses.size()), 0);
        // The failed opening must not leave a new, empty database behind, which the next start
        // would take for the operator's own.
        QVERIFY(!QFile::exists(fx.home.paths().database()));
    }

    void settingsReachTheWindowAndTheGateway()
    {
        Fixture fx;
        TIniFileRM ini(fx.home.paths().config());
        ini.WriteFloat(cfg::kSms, cfg::kBalance, 100);
        ini.WriteString(cfg::kServer, cfg::kServerIp, QStringLiteral("gw.example"));
        ini.WriteInteger(cfg::kServer, cfg::kServerPort, 8080);
        ini.WriteString(cfg::kAccount, cfg::kAccountNumber, QStringLiteral("acct"));
        ini.WriteString(cfg::kAccount, cfg::kAccountPassword, QStringLiteral("secret"));
        TMainForm &f = fx.create();
        QCOMPARE(f.balanceLabel->text(), QStringLiteral("100.00元"));
        QCOMPARE(fx.gateway->addresses.last().first, QStringLiteral("gw.example"));
        QCOMPARE(fx.gateway->addresses.last().second, 8080);
        QCOMPARE(f.accountNumber, QStringLiteral("acct"));
        QCOMPARE(f.accountPassword, QStringLiteral("secret"));
        // The value is changed in the file behind the window's back. The label follows on
        // refreshBalanceLabel(), which shows that the balance is read from the settings again and
        // not from a copy made at start.
        ini.WriteFloat(cfg::kSms, cfg::kBalance, -3);
        f.refreshBalanceLabel();
        QCOMPARE(f.balanceLabel->text(), QStringLiteral("-3.00元"));
    }

    // The rows pin two decimals at any size: 123456.789 becomes 123456.79, and 98765432.10 keeps
    // its ten digits, where a format limited to eight significant digits would round the end away.
    void balanceFormat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("half") << 12.5 << "12.50";
        QTest::newRow("negative") << -3.0 << "-3.00";
        QTest::newRow("eight digits") << 123456.789 << "123456.79";
        QTest::newRow("rounded to the fen") << 1234567.891 << "1234567.89";
        QTest::newRow("no digit lost past eight") << 98765432.10 << "98765432.10";
        QTest::newRow("nine integer digits") << 123456789.0 << "123456789.00";
        QTest::newRow("negative with fen") << -0.1 << "-0.10";
    }
    void balanceFormat()
    {
        QFETCH(double, value);
        QFETCH(QString, shown);
        QCOMPARE(formatBalance(value), shown);
    }

    // Pairs the widest values the two labels have to hold. The columns are independent of each
    // other; a row's total is not worked out from its balance.
    void valueLabelsShowEveryDigit_data()
    {
        QTest::addColumn<double>("balance");
        QTest::addColumn<qint64>("total");
        QTest::newRow("zero") << 0.0 << qint64(0);
        QTest::newRow("thousands") << 1000.0 << qint64(200000);
        QTest::newRow("a million numbers, two parts") << 100000.0 << qint64(2000000);
        QTest::newRow("eight digits") << 12345678.91 << qint64(99999999);
        QTest::newRow("eight digits below zero") << -99999999.0 << qint64(10000000);
    }

    // 总条数 and the balance with its 元 are read in full, next to their captions.
    void valueLabelsShowEveryDigit()
    {
        QFETCH(double, balance);
        QFETCH(qint64, total);
        Fixture fx;
        TIniFileRM(fx.home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, balance);
        TMainForm &f = fx.create();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // A one-part message to as many recipients as the count label says.
        f.showRecipientCount(total);
        // The count is handed to the window directly, so 99999999 recipients need no rows in the
        // table. With a one-part text the total must then be the same number.
        QCOMPARE(f.countLabel->text(), QStringLiteral("共%1条").arg(total));
        f.messageEdit->setPlainText(QStringLiteral("x"));
        QCOMPARE(f.totalLabel->text(), QString::number(total));
        QVERIFY(f.balanceLabel->text().endsWith(QStringLiteral("元")));

        // Compares the width of the text in the label's own font with the label's width, and
        // checks that the label lies inside its parent, since either can cut off digits. The
        // height of 1 is a filler; only the width is used.
        auto fits = [](QLabel *label) {
            const QRect text(label->pos(), QSize(label->fontMetrics().horizontalAdvance(label->text()), 1));
            return label->width() >= text.width() && label->parentWidget()->rect().contains(label->geometry());
        };
        QVERIFY2(fits(f.totalLabel), qPrintable(f.totalLabel->text()));
        QVERIFY2(fits(f.balanceLabel), qPrintable(f.balanceLabel->text()));
        auto *caption = f.findChild<QLabel *>(QStringLiteral("Label4"));
        // Measured from the caption's text and not from its widget, which may be wider than what
        // is drawn in it.
        const int captionEnd = caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
        // The value may cover the blank right half of the full-width colon, as designed.
        QVERIFY(f.totalLabel->x() >= captionEnd - caption->fontMetrics().horizontalAdvance(QStringLiteral("：")) / 2);
        auto *balanceCaption = f.findChild<QLabel *>(QStringLiteral("Label7"));
        // QRect::right() is x + width - 1, so this lets the caption's last pixel column meet the
        // value's first one, but no further overlap.
        QVERIFY(balanceCaption->geometry().right() < f.balanceLabel->x() + 1);
        QVERIFY(balanceCaption->width() >= balanceCaption->fontMetrics().horizontalAdvance(balanceCaption->text()));
        QVERIFY(balanceCaption->x() > f.settingsButton->geometry().right());
    }

    void clearKeepsTheEntryBoxLines()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            QStringList many;
            for (int i = 0; i < 1000; ++i)
                many << QString::number(13800000000LL + i);
            test::fillQueue(c, many);
        }
        TMainForm &f = fx.create();
        QCOMPARE(f.countLabel->text(), QStringLiteral("共1000条"));
        QCOMPARE(f.listView->model()->rowCount(), 1000);
        f.entryBox->setPlainText(QStringLiteral("1\n2\n3\n"));
        // The answers are used in order: the first click is refused, the second one confirmed.
        fx.seam.answers = {false, true};
        f.clearButton->click(); // 否: nothing goes
        // The question names the 1000 rows of the table and not the three lines in the entry box,
        // because clearing does not touch those.
        QCOMPARE(fx.seam.texts(), QStringList{TMainForm::clearQuestion(1000)});
        QVERIFY(fx.seam.last().contains(QStringLiteral("1000")));
        QCOMPARE(f.listView->model()->rowCount(), 1000);
        f.clearButton->click();
        QCOMPARE(f.listView->model()->rowCount(), 0);
        // The table is empty now, so the 3 are the lines in the box. The line break at the end
        // does not count as a fourth one.
        QCOMPARE(f.countLabel->text(), QStringLiteral("共3条"));
        QCOMPARE(f.entryBox->toPlainText(), QStringLiteral("1\n2\n3\n"));
    }

    void editMenuEnablingAndDelete()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        // Whether paste is enabled depends on the clipboard, which may still hold text from
        // elsewhere.
        QApplication::clipboard()->clear();
        // The enabled states are worked out when this is called, so it is repeated before each
        // check; setting a selection alone is not relied on to update them.
        f.updateMessageMenu();
        QVERIFY(!f.undoAction->isEnabled() && !f.cutAction->isEnabled() && !f.copyAction->isEnabled() && !f.deleteAction->isEnabled());
        QVERIFY(!f.pasteAction->isEnabled());
        QVERIFY(f.selectAllAction->isEnabled());

        f.messageEdit->setPlainText(QStringLiteral("abcdef"));
        QTextCursor c = f.messageEdit->textCursor();
        // Positions 1 to 3 of "abcdef" select "bc", so deleting leaves "adef" with the cursor at
        // 1.
        c.setPosition(1);
        c.setPosition(3, QTextCursor::KeepAnchor);
        f.messageEdit->setTextCursor(c);
        // Text is put on the clipboard before the delete, so that a delete carried out as a cut
        // would show by replacing it.
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        f.updateMessageMenu();
        QVERIFY(f.cutAction->isEnabled() && f.copyAction->isEnabled() && f.deleteAction->isEnabled() && f.pasteAction->isEnabled());
        f.deleteAction->trigger();
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("adef"));
        QCOMPARE(f.messageEdit->textCursor().position(), 1);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));

        c.setPosition(0);
        c.setPosition(2, QTextCursor::KeepAnchor);
        f.messageEdit->setTextCursor(c);
        f.cutAction->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ad"));
        // Undo is available now because delete and cut are edits; setPlainText() alone clears the
        // undo history.
        f.updateMessageMenu();
        QVERIFY(f.undoAction->isEnabled());
    }

    void menusHoldTheirEntries()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        QStringList two;
        for (QAction *a : f.processMenu->actions())
            two << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(two, (QStringList{QStringLiteral("重复号码过滤"), QStringLiteral("按条件过滤"), QStringLiteral("-"),
                                   QStringLiteral("清除移动号码"), QStringLiteral("清除联通号码"),
                                   QStringLiteral("清除小灵通号码"), QStringLiteral("-"), QStringLiteral("打乱号码顺序")}));
        QStringList three;
        for (QAction *a : f.settingsMenu->actions())
            three << a->text();
        // Compares the first three entries only, so commands further down can change without
        // touching this test.
        QCOMPARE(three.mid(0, 3), (QStringList{QStringLiteral("服务器设置"), QStringLiteral("充值"), QStringLiteral("余额查询")}));
    }

    void typedLettersNeverEnterTheBox()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        f.show();
        // Focus changes and key routing work only in an active window, so tests that type or move
        // the focus wait for activation and not just for exposure.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.entryBox->setFocus();
        // The keys go in one by one. Of "13a8 0-0+1" the letter, the blank, the hyphen and the
        // plus are dropped, which leaves 138001.
        QTest::keyClicks(f.entryBox, QStringLiteral("13a8 0-0+1"));
        QCOMPARE(f.entryBox->toPlainText(), QStringLiteral("138001"));
        QTest::keyClick(f.entryBox, Qt::Key_Backspace);
        QTest::keyClick(f.entryBox, Qt::Key_Return);
        QTest::keyClicks(f.entryBox, QStringLiteral("7"));
        QCOMPARE(f.entryBox->toPlainText(), QStringLiteral("13800\n7"));
    }

    void leavingTheBoxMovesValidLines()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.entryBox->setFocus();
        // Pasted text enters unfiltered and is tested on exit.
        f.entryBox->setPlainText(QStringLiteral("13800000001\n\n0101234567\n138 0000 0002\n13800000003\n"));
        // Moving the focus away starts the transfer, which works from the top: the first number is
        // stored, the blank line dropped, 0101234567 stored, and the line with blanks stops it.
        // That line and everything after it stay in the box, even though 13800000003 is valid,
        // because it has not been reached yet.
        f.messageEdit->setFocus();
        QCOMPARE(fx.seam.texts(), QStringList{QStringLiteral("号码列表里包含有无效的号码:138 0000 0002，请重新输入该号码")});
        QCOMPARE(f.entryBox->toPlainText(), QStringLiteral("138 0000 0002\n13800000003\n"));
        // The focus returns to the box with the refused line selected, so that typing replaces it.
        QVERIFY(f.entryBox->hasFocus());
        QCOMPARE(f.entryBox->textCursor().selectedText(), QStringLiteral("138 0000 0002"));
        QCOMPARE(f.listView->model()->rowCount(), 2);
        // Two stored, two still in the box: counted at once, not at the next refresh.
        QCOMPARE(f.countLabel->text(), QStringLiteral("共4条"));

        // Corrected lines go through without a new message. The count stays at 4, since the two
        // numbers only move from the box to the table.
        f.entryBox->setPlainText(QStringLiteral("13800000002\n13800000003\n"));
        f.messageEdit->setFocus();
        QCOMPARE(fx.seam.messages.size(), size_t(1));
        QVERIFY(f.entryBox->toPlainText().isEmpty());
        QCOMPARE(f.countLabel->text(), QStringLiteral("共4条"));
        Connection c(fx.home.paths().database(), fx.home.password());
        // The table keeps the order in which the lines were entered, across both transfers.
        QCOMPARE(test::queueNumbers(c), (QStringList{QStringLiteral("13800000001"), QStringLiteral("0101234567"),
                                                     QStringLiteral("13800000002"), QStringLiteral("13800000003")}));
    }

    // Tab leaves the box as the keyboard user expects, and leaving it moves the lines.
    void tabLeavesTheBox()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.entryBox->setFocus();
        QTest::keyClicks(f.entryBox, QStringLiteral("13800000001"));
        // The key is sent to the window and not to the widget, so it takes the route of a real key
        // press and lands on whatever has the focus.
        QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
        QVERIFY(!f.entryBox->hasFocus());
        QVERIFY(f.entryBox->toPlainText().isEmpty());
        QCOMPARE(f.countLabel->text(), QStringLiteral("共1条"));
        QTest::keyClick(f.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(f.entryBox->hasFocus());
        QVERIFY(f.entryBox->toPlainText().isEmpty()); // no tab character went in
        Connection c(fx.home.paths().database(), fx.home.password());
        QCOMPARE(test::queueNumbers(c), QStringList{QStringLiteral("13800000001")});
    }

    // What the operator sees while typing numbers and a message: the count
    // and 总条数 follow every change of the list, an invalid line included.
    void countsFollowTypingAndCleaning()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            // The same number is queued twice, so that the clean-up further down has exactly one
            // row to remove.
            test::fillQueue(c, {QStringLiteral("13900000001"), QStringLiteral("13900000001")});
        }
        TMainForm &f = fx.create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.messageEdit->setFocus();
        QTest::keyClicks(f.messageEdit, QStringLiteral("hi"));
        // Two recipients with a one-part text make a total of 2.
        QCOMPARE(f.totalLabel->text(), QStringLiteral("2"));

        f.entryBox->setFocus();
        QTest::keyClicks(f.entryBox, QStringLiteral("13800000001"));
        QTest::keyClick(f.entryBox, Qt::Key_Return);
        QTest::keyClicks(f.entryBox, QStringLiteral("12345678")); // no such number
        QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
        QCOMPARE(fx.seam.texts(), QStringList{invalidNumberMessage(QStringLiteral("12345678")).zh()});
        // Two rows from the start, one number moved from the box and the refused line still in it
        // make 4. Leaving that line out would show 3 until it was corrected.
        QCOMPARE(f.countLabel->text(), QStringLiteral("共4条"));
        QCOMPARE(f.totalLabel->text(), QStringLiteral("4"));

        f.dedupeAction->trigger(); // the duplicate goes
        // Polls for the result, so the clean-up may finish after trigger() has returned.
        QTRY_COMPARE(f.countLabel->text(), QStringLiteral("共3条"));
        QCOMPARE(f.totalLabel->text(), QStringLiteral("3"));
        fx.seam.answers = {true};
        QTest::mouseClick(f.clearButton, Qt::LeftButton);
        QCOMPARE(f.countLabel->text(), QStringLiteral("共1条")); // the line left in the box
        QCOMPARE(f.totalLabel->text(), QStringLiteral("1"));
    }

    // Tab in the message editor moves on instead of writing a tab that would be sent.
    void tabLeavesTheMessageEditor()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.messageEdit->setFocus();
        QTest::keyClicks(f.messageEdit, QStringLiteral("ab"));
        // Sent through the window, since focus navigation is what is under test here and not the
        // editor's own key handling.
        QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
        QVERIFY(!f.messageEdit->hasFocus());
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("ab"));
        QCOMPARE(f.charactersLabel->text(), QStringLiteral("2"));
        QTest::keyClick(f.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(f.messageEdit->hasFocus());
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("ab"));
    }

    // From 100000 rows each clean-up asks before it deletes; 否 leaves the list.
    void largeListCleanUpsAskFirst()
    {
        Fixture fx;
        // Exactly the threshold, so the test also fails if the question only starts one row later.
        const qint64 rows = TMainForm::kConfirmCleanUpFrom;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            // One recursive statement creates the rows, which is far quicker than inserting them
            // one at a time. i runs from 0 to rows - 1, so the numbers are distinct and, for
            // 100000 rows, go from 13000000000 to 13000099999, all with the prefix 130.
            c.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1)"
                                  " INSERT INTO sendqueue (Mobile) SELECT 13000000000 + i FROM n").arg(rows));
        }
        TMainForm &f = fx.create();
        for (QAction *action : {f.dedupeAction, f.removeMobileAction, f.removeUnicomAction, f.removePhsAction}) {
            // Each command gets its own refusal. The question carries the menu text and the row
            // count, and the row count afterwards shows that nothing was deleted.
            fx.seam.answers = {false};
            action->trigger();
            QCOMPARE(fx.seam.last(), TMainForm::cleanUpQuestion(action->text(), rows));
            QCOMPARE(f.listView->model()->rowCount(), int(rows));
        }
        fx.seam.answers = {true};
        f.removeUnicomAction->trigger(); // 130…: China Unicom's, every one
        QTRY_COMPARE(f.listView->model()->rowCount(), 0);
        // Four refused questions and the confirmed one; the clean-up itself reports nothing.
        QCOMPARE(fx.seam.messages.size(), size_t(5));
    }

    void rechargeShowsTheNewBalance()
    {
        Fixture fx;
        TIniFileRM(fx.home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 10);
        TMainForm &f = fx.create();
        fx.gateway->rechargeCode = 0;
        // This is the balance after the recharge and not the amount added: the label has to go
        // from 10 to 60, not to 70.
        fx.gateway->balanceAfterRecharge = 60;
        f.show();
        // trigger() opens a modal dialog and returns only once it is closed. The timer is
        // therefore set up first and fires inside the dialog's own event loop, where it fills in
        // the card and presses the button.
        QTimer::singleShot(0, &f, [] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            auto *card = dialog->findChild<QLineEdit *>(QStringLiteral("Edit1"));
            auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("Edit2"));
            QTest::keyClicks(card, QStringLiteral("8800001"));
            QTest::keyClicks(password, QStringLiteral("123456"));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
        });
        f.rechargeAction->trigger();
        QCOMPARE(fx.seam.texts(), QStringList{QStringLiteral("充值成功\r\n目前帐户余额有：60元")});
        QCOMPARE(f.balanceLabel->text(), QStringLiteral("60.00元"));
    }

    // A gateway without a balance (Kannel): the estimate starts unknown and
    // going below zero is said, and shown in red.
    void estimateBelowZeroIsSaid()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            test::fillQueue(c, {QStringLiteral("13800000001"), QStringLiteral("13800000002")});
        }
        TMainForm &f = fx.create();
        fx.gateway->accountOperations = false;
        fx.gateway->otherCode = 0;
        // The window was created while the gateway still had its default account operations, so
        // the label is refreshed after the switch.
        f.refreshBalanceLabel();
        QCOMPARE(f.balanceLabel->text(), TMainForm::kBalanceNotQueried);
        f.show();
        f.messageEdit->setPlainText(QStringLiteral("hi"));
        // An unknown balance counts from zero: two numbers with one part each at 0.05 give -0.10.
        // The run succeeds all the same, and the warning follows its success message.
        f.sendButton->click();
        QCOMPARE(fx.seam.texts().size(), 2);
        QCOMPARE(fx.seam.messages[0].text, QStringLiteral("短信发送成功"));
        QCOMPARE(fx.seam.messages[1].kind, QStringLiteral("warn"));
        QCOMPARE(fx.seam.messages[1].text, f.balanceBelowZeroText(-0.1));
        QVERIFY(fx.seam.messages[1].text.contains(QStringLiteral("-0.10元")));
        QCOMPARE(f.balanceLabel->text(), QStringLiteral("-0.10元"));
        QCOMPARE(f.balanceLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(f.balanceLabel->toolTip(), f.balanceBelowZeroText(-0.1));

        // A second run below zero says nothing more.
        test::fillQueue(f.connection, {QStringLiteral("13800000003")});
        // The row was inserted past the list, so the list has to be reopened to see it.
        f.list.reopen();
        f.messageEdit->setPlainText(QStringLiteral("hi"));
        f.sendButton->click();
        // Two messages from the first run and only the success message from the second, although
        // the balance fell further, from -0.10 to -0.15.
        QCOMPARE(fx.seam.texts().size(), 3);
        QCOMPARE(f.balanceLabel->text(), QStringLiteral("-0.15元"));
    }

    // The opt-out list as the operator reaches it from the menu: typed text
    // that is no number is refused, and an import says once what the list
    // kept, in a wizard that names the list it fills.
    void optOutTypingAndImport()
    {
        Fixture fx;
        QFile csv(fx.home.file(QStringLiteral("stops.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // A heading and four rows, chosen to reach each count in the closing message: two new
        // numbers, one repeated and one that is no number.
        csv.write(QStringLiteral("手机\n13000000001\n13000000002\n13000000001\n张三\n").toUtf8());
        csv.close();
        TMainForm &f = fx.create();
        f.show();
        QString wizardTitle;
        QStringList listed;
        // Runs inside the opt-out dialog's event loop. The lambda may capture the locals by
        // reference, because trigger() does not return before the dialog is closed.
        QTimer::singleShot(0, &f, [&] {
            auto *dialog = qobject_cast<TOptOutForm *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTest::keyClicks(dialog->numberEdit, QStringLiteral("abc1"));
            QTest::mouseClick(dialog->addButton, Qt::LeftButton);
            QCOMPARE(dialog->numberList->count(), 0);
            dialog->numberEdit->clear();
            // A typed number may carry a country code, blanks and hyphens; it is listed below as
            // 13000000009.
            QTest::keyClicks(dialog->numberEdit, QStringLiteral("+86 130-0000-0009"));
            QTest::mouseClick(dialog->addButton, Qt::LeftButton);
            // Set up before the click on the import button, which blocks in turn until the wizard
            // has closed. Its lambda runs in that second, inner event loop.
            QTimer::singleShot(0, dialog, [&] {
                auto *wizard = qobject_cast<TExcelImportForm *>(QApplication::activeModalWidget());
                QVERIFY(wizard);
                wizardTitle = wizard->windowTitle();
                wizard->fileEdit->setText(csv.fileName());
                // The first click reads the file and offers its headings, with 手机 already chosen;
                // the second click carries out the import and ends the wizard.
                QTest::mouseClick(wizard->nextButton, Qt::LeftButton);
                QCOMPARE(wizard->fieldCombo->currentText(), QStringLiteral("手机"));
                QTest::mouseClick(wizard->nextButton, Qt::LeftButton);
            });
            QTest::mouseClick(dialog->importButton, Qt::LeftButton);
            for (int i = 0; i < dialog->numberList->count(); ++i)
                listed << dialog->numberList->item(i)->text();
            // Without this click trigger() would never return and the test would hang.
            QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
        });
        f.optOutAction->trigger();
        QCOMPARE(wizardTitle, QStringLiteral("导入退订号码"));
        // The list is in ascending order and not in the order of entry: 13000000009 was added
        // first and comes last.
        QCOMPARE(listed, (QStringList{"13000000001", "13000000002", "13000000009"}));
        QCOMPARE(fx.seam.texts(), (QStringList{QStringLiteral("“abc1”不是号码，请重新输入"),
                                               QStringLiteral("导入完成，退订名单新增2个号码，1个已在名单中，1个不是号码")}));
        QCOMPARE(f.listView->model()->rowCount(), 0); // the send list is not touched
    }

    void toolbarClickDoesNotEndTheEntry()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.entryBox->setFocus();
        QTest::keyClicks(f.entryBox, QStringLiteral("123"));
        // The table is empty, so the one number counted at the end is the line still being typed.
        // A click that took the focus from the box for good would have ended the entry.
        QTest::mouseClick(f.clearButton, Qt::LeftButton);
        // The processing window took the focus meanwhile; it comes back to the box.
        QTRY_VERIFY(f.entryBox->hasFocus());
        QCOMPARE(f.entryBox->toPlainText(), QStringLiteral("123"));
        QCOMPARE(f.countLabel->text(), QStringLiteral("共1条"));
    }

    void failedPostKeepsTheLineAndTheRest()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            // Lets the database itself refuse one particular number. ABORT undoes only the failing
            // insert, so the row stored before it stays.
            c.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sendqueue WHEN NEW.Mobile='13800000002'"
                                  " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        TMainForm &f = fx.create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.entryBox->setFocus();
        f.entryBox->setPlainText(QStringLiteral("13800000001\n13800000002\n13800000003"));
        f.messageEdit->setFocus();
        QCOMPARE(fx.seam.messages.size(), size_t(1));
        QCOMPARE(fx.seam.messages[0].kind, QStringLiteral("error"));
        QVERIFY(fx.seam.messages[0].text.contains(QStringLiteral("refused")));
        // The box keeps the refused number and the one after it. Nothing typed is lost, and the
        // number already stored is gone from the box, so a new attempt does not store it twice.
        QCOMPARE(f.entryBox->toPlainText(), QStringLiteral("13800000002\n13800000003"));
        Connection c(fx.home.paths().database(), fx.home.password());
        QCOMPARE(test::queueNumbers(c), QStringList{QStringLiteral("13800000001")});
        QCOMPARE(f.listView->model()->rowCount(), 1);
    }

    void sendButtonSendsQueueAndEntryBox()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            test::fillQueue(c, {QStringLiteral("13800000001"), QStringLiteral("13800000002")});
        }
        TIniFileRM(fx.home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 10);
        TMainForm &f = fx.create();
        fx.gateway->otherCode = 0;
        f.show();
        // The lines are set without giving the box the focus, so no focus change moves them; the
        // send button has to collect them itself.
        f.entryBox->setPlainText(QStringLiteral("13900000001\n13900000002\n"));
        f.messageEdit->setPlainText(QStringLiteral("hi"));
        f.sendButton->click();
        QCOMPARE(fx.seam.texts(), QStringList{QStringLiteral("短信发送成功")});
        // Two queued and two typed numbers go out together in a single submission.
        QCOMPARE(int(fx.gateway->calls.size()), 1);
        QVERIFY(f.entryBox->toPlainText().isEmpty());
        QVERIFY(f.messageEdit->toPlainText().isEmpty());
        QCOMPARE(f.countLabel->text(), QStringLiteral("共0条"));
        // Four numbers with one part each at 0.05 cost 0.20, so 10 becomes 9.80.
        QCOMPARE(f.balanceLabel->text(), QStringLiteral("9.80元"));
        QVERIFY(f.sendButton->isEnabled());
    }

    // A word of the home's list is marked while the operator types it, and
    // the send button asks before a message holding it goes anywhere.
    void sensitiveWordsAreMarkedAndAsked()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            test::fillQueue(c, {QStringLiteral("13800000001")});
        }
        QFile words(fx.home.file(QStringLiteral("sensitive-words.txt")));
        QVERIFY(words.open(QIODevice::WriteOnly));
        words.write("发票\n");
        words.close();
        TMainForm &f = fx.create();
        fx.gateway->otherCode = 0;
        f.show();
        f.messageEdit->setFocus();
        // Chinese text arrives as the commit string of an input method and not as single key
        // presses, so the event is built by hand.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("您好，可开发票"));
        QCoreApplication::sendEvent(f.messageEdit, &typed);
        // The marks are read from the block's layout. Formats placed there affect only the drawing
        // and leave the text and its character formats unchanged.
        const QList<QTextLayout::FormatRange> marks = f.messageEdit->document()->firstBlock().layout()->formats();
        QCOMPARE(marks.size(), 1);
        // Counted from 0, 您好，可开 takes positions 0 to 4, so 发票 starts at 5 and is two characters
        // long.
        QCOMPARE(marks[0].start, 5);
        QCOMPARE(marks[0].length, 2);
        QCOMPARE(marks[0].format.foreground().color(), QColor(Qt::red));

        // Refusing sends nothing and keeps the text, so the operator can reword it. The same text
        // then goes out after a yes.
        fx.seam.answers = {false};
        f.sendButton->click();
        QVERIFY2(fx.seam.texts().join(u'|').contains(QStringLiteral("短信中含有敏感词：发票")), qPrintable(fx.seam.texts().join(u'|')));
        QCOMPARE(int(fx.gateway->calls.size()), 0);
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("您好，可开发票"));

        fx.seam.answers = {true};
        f.sendButton->click();
        QCOMPARE(int(fx.gateway->calls.size()), 1);
    }

    // The signature and opt-out text set in their dialog count in the measure
    // at once and go out with the message.
    void signatureDialogFramesTheMessage()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            test::fillQueue(c, {QStringLiteral("13800000001")});
        }
        TMainForm &f = fx.create();
        fx.gateway->otherCode = 0;
        f.show();
        f.messageEdit->setPlainText(QStringLiteral("您好"));
        QCOMPARE(f.charactersLabel->text(), QStringLiteral("2"));
        QTimer::singleShot(0, &f, [] {
            auto *dialog = qobject_cast<TSignatureForm *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->signatureEdit->setFocus();
            QInputMethodEvent typed;
            typed.setCommitString(QStringLiteral("示例公司"));
            QCoreApplication::sendEvent(dialog->signatureEdit, &typed);
            QTest::mouseClick(dialog->lastButton, Qt::LeftButton);
            // The click lands near the left edge, on the check mark. A click in the middle of a
            // wide box could fall beside its caption, where it has no effect.
            QTest::mouseClick(dialog->optOutBox, Qt::LeftButton, {}, QPoint(4, dialog->optOutBox->height() / 2));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("OkButton")), Qt::LeftButton);
        });
        f.signatureAction->trigger();
        // The 2 characters of the text, 4 of the signature and 6 more: the four of 回T退订 and the
        // two brackets 【】 around the signature.
        QCOMPARE(f.charactersLabel->text(), QString::number(2 + 4 + 6));
        // Read through a new Settings object, so this checks what was stored and not what the
        // dialog still holds.
        const MessageFrameValues stored = Settings(fx.home.paths()).messageFrame();
        QCOMPARE(stored.signature, QStringLiteral("示例公司"));
        QVERIFY(stored.signatureLast && stored.optOutTextOn);
        f.sendButton->click();
        QCOMPARE(int(fx.gateway->calls.size()), 1);
        // With the signature set to come last, the opt-out text stands between the message and the
        // signature.
        QCOMPARE(fx.gateway->calls[0].part, QStringLiteral("您好回T退订【示例公司】"));
    }

    // A submission an earlier run left open is never sent by the send
    // button on its own: the window shows it, and the operator's click
    // decides. Cancel sends nothing; back to the list puts the numbers in
    // the grid; giving up asks once more.
    void openSubmissionIsShownAndDecidedByClicks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("cancel") << "Button4";
        QTest::newRow("back to the list") << "Button2";
        QTest::newRow("give up") << "Button3";
    }

    void openSubmissionIsShownAndDecidedByClicks()
    {
        QFETCH(QString, button);
        Fixture fx;
        const QStringList old{QStringLiteral("13700000001"), QStringLiteral("13700000002")};
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            // Claims the two numbers and takes no further step, which leaves them open in the
            // journal as an interrupted run would. They are not in the send list.
            SendJournal(c).claim(QStringLiteral("earlier"), gateway::randomToken(), {QStringLiteral("旧短信")}, {}, old,
                                 {0, 0}, [](const QStringList &n) { return n.join(u','); });
        }
        TMainForm &f = fx.create();
        fx.gateway->otherCode = 0;
        f.show();
        // An empty list and an empty editor.
        QString label, cells;
        // The click on the send button blocks while the dialog is open, so the dialog is read and
        // answered from a timer. If another window is active the lambda just returns; label and
        // cells then stay empty and the checks after the click fail.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TPendingForm *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            label = dialog->summaryLabel->text();
            // The cells are joined with a bar after each, so "|2|" matches a cell that holds
            // exactly 2 and not a 2 within a phone number or a time.
            for (int c = 0; c < dialog->entryTable->columnCount(); ++c)
                cells += dialog->entryTable->item(0, c)->text() + u'|';
            QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        });
        // Giving up is the one choice here that asks again, so only that row scripts an answer.
        if (button == QLatin1String("Button3"))
            fx.seam.answers = {true};
        QTest::mouseClick(f.sendButton, Qt::LeftButton);

        QVERIFY2(label.contains(QStringLiteral("发送列表为空")), qPrintable(label));
        QVERIFY2(cells.contains(QStringLiteral("|2|")) && cells.contains(QStringLiteral("旧短信")), qPrintable(cells));
        // Holds for all three buttons: none of these decisions submits anything.
        QCOMPARE(int(fx.gateway->calls.size()), 0);
        Connection c(fx.home.paths().database(), fx.home.password());
        const qint64 open = SendJournal(c).openNumbers();
        if (button == QLatin1String("Button4")) {
            // Cancel leaves both numbers open in the journal and out of the send list, so the
            // decision is only put off.
            QCOMPARE(open, 2);
            QVERIFY(test::queueNumbers(c).isEmpty());
        } else if (button == QLatin1String("Button2")) {
            QCOMPARE(open, 0);
            // The numbers leave the journal and enter the list in their old order, so they are
            // never held in both places.
            QCOMPARE(test::queueNumbers(c), old);
            QCOMPARE(f.listView->model()->rowCount(), 2);
            QVERIFY(fx.seam.last().contains(QStringLiteral("已放回发送列表")));
        } else {
            QCOMPARE(open, 0);
            QVERIFY(test::queueNumbers(c).isEmpty());
            QCOMPARE(fx.seam.messages.front().text, QStringLiteral("确定放弃这2个号码吗？它们不会再收到这条短信"));
        }
        QVERIFY(f.sendButton->isEnabled());
    }

    void processingMenuRunsOnTheQueue()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            test::fillQueue(c, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")});
        }
        TMainForm &f = fx.create();
        f.dedupeAction->trigger();
        QTRY_COMPARE(f.listView->model()->rowCount(), 2);
        QCOMPARE(f.countLabel->text(), QStringLiteral("共2条"));
        // Three rows are far below the threshold for asking, so the duplicate goes without a
        // question.
        QVERIFY(fx.seam.messages.empty());
    }

    // The carrier commands from the menu on an info.db whose prefix table is
    // empty (one made before it was filled): the built-in prefixes apply, as
    // on the command line, instead of an error.
    void carrierMenuWorksWithoutAFilledPrefixTable()
    {
        Fixture fx;
        {
            Connection c(fx.home.paths().database(), fx.home.password());
            // One number for each carrier: 138 is China Mobile's, 189 China Telecom's and 186
            // China Unicom's. The two commands must each take one row and leave the 189 number.
            test::fillQueue(c, {QStringLiteral("13800138000"), QStringLiteral("18912345678"), QStringLiteral("18612345678")});
        }
        TMainForm &f = fx.create();
        f.removeMobileAction->trigger();
        // Waits for the first command's result before the second is triggered, so each removal is
        // seen on its own.
        QTRY_COMPARE(f.listView->model()->rowCount(), 2);
        f.removeUnicomAction->trigger();
        QTRY_COMPARE(f.listView->model()->rowCount(), 1);
        QCOMPARE(f.listView->model()->index(0, 0).data().toString(), QStringLiteral("18912345678"));
        QVERIFY2(fx.seam.messages.empty(), qPrintable(fx.seam.last()));
    }

    void balanceQueryRefreshesTheLabel()
    {
        Fixture fx;
        TIniFileRM(fx.home.paths().config()).WriteString(cfg::kAccount, cfg::kAccountNumber, QStringLiteral("acct"));
        TMainForm &f = fx.create();
        // Code 0 with a balance replaces the fixture's refusal. The query has to pass on the
        // account number stored in the settings.
        fx.gateway->balanceAnswer = {0, 42.5};
        f.balanceAction->trigger();
        QCOMPARE(fx.gateway->balanceAccounts.last(), QStringLiteral("acct"));
        QCOMPARE(f.balanceLabel->text(), QStringLiteral("42.50元"));
        QCOMPARE(fx.seam.messages.size(), size_t(1));
    }

    // There are three recipients throughout, so the total is three times the parts. A part holds
    // 70 characters, Latin or Chinese alike: 140 still fit in two, 141 need a third. An empty text
    // counts as one part, hence a total of 3, and a line break counts as two characters, so
    // "ab\ncd" measures 6.
    void measureFollowsTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("chars");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QString>("total");
        QTest::newRow("empty") << QString() << "0" << "1" << "3";
        QTest::newRow("70") << QString(70, u'短') << "70" << "1" << "3";
        QTest::newRow("71") << QString(71, u'a') << "71" << "2" << "6";
        QTest::newRow("140") << QString(140, u'a') << "140" << "2" << "6";
        QTest::newRow("141") << QString(141, u'a') << "141" << "3" << "9";
        QTest::newRow("line break counts 2") << QStringLiteral("ab\ncd") << "6" << "1" << "3";
    }
    void measureFollowsTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, chars);
        QFETCH(QString, parts);
        QFETCH(QString, total);
        Fixture fx;
        TMainForm &f = fx.create();
        f.entryBox->setPlainText(QStringLiteral("1\n2\n3"));
        f.refreshRecipientCount();
        f.messageEdit->setPlainText(QStringLiteral("x"));
        QCOMPARE(f.charactersLabel->text(), QStringLiteral("0")); // hidden: nothing runs
        f.show();
        // A text one character longer goes in first, so the labels have to come back down: in the
        // row "70" from 71 characters in two parts to 70 in one.
        f.messageEdit->setPlainText(text + u'x');
        f.messageEdit->setPlainText(text);
        QCOMPARE(f.charactersLabel->text(), chars);
        QCOMPARE(f.partsLabel->text(), parts);
        QCOMPARE(f.totalLabel->text(), total);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestMainForm)
#include "test_main_form.moc"
