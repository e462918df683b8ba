// The menu side of the clean-up commands: the processing window around a
// clean-up, the re-read of the list, the condition filter with its messages,
// and the same rows gone as with qunfa-cli.
#include "gui/progress_form.h"
#include "progress_user.h"
#include "gui/queue_command_runner.h"
#include "storage/schema.h"
#include "gui/search_form.h"
#include "testkit.h"
#include "cli_process.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// One condition to be put into the search form's list with its add button. orRelation selects the
// "or" radio button before the condition is added, otherwise "and" is selected.
struct Added {
    QString comparison;
    QString keyword;
    bool orRelation = false;
};
using AddedList = QList<Added>;

// The members are built in the order they are declared, and the later ones refer to the earlier
// ones: list and command hold on to conn, and ws ties all of them together. Moving a member up
// past one that it takes would hand it an object not yet built.
struct Fixture {
    TempHome home;
    Connection conn{home.paths().database(), home.password()};
    ListQuery list{conn};
    Command command{conn};
    Workspace ws{home.paths(), conn, list, command};
    QWidget owner;
    ScriptedSeam seam;
    // The order matters: the queue is filled on an open connection, and the list is read after
    // that, so rowCount() matches the numbers from the start. The owner is shown because a test
    // sends clicks to its native window handle.
    explicit Fixture(const QStringList &numbers)
    {
        conn.open();
        fillQueue(conn, numbers);
        list.open();
        owner.resize(600, 400);
        owner.show();
    }
};

// A copy of the window's properties, since the form itself may be gone when the command returns.
// The values are filled by position in watchWindow, so the order of the fields counts.
struct WindowState {
    // Stays false when the list was not read again, or when there was not exactly one processing
    // window at that moment.
    bool seen = false;
    bool visible = false;
    QString title;
    QString text;
    bool barHidden = false;
    // Taken from a maximum of 0, with which QProgressBar shows a moving bar instead of a
    // percentage.
    bool busyBar = false;
    bool buttonHidden = false;
    bool onTop = false;
    bool modal = false;
};

// Hidden windows are counted too, because topLevelWidgets() lists them as well. An empty result
// therefore means that the form was destroyed, not merely hidden.
QList<TProgressForm *> progressWindows()
{
    QList<TProgressForm *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TProgressForm *>(w))
            out << f;
    return out;
}

// Records the processing window as it is while the list is re-read, that is
// while the command runs.
void watchWindow(Fixture &f, WindowState &state)
{
    // Fixture has already opened the list once before this hook is set, so the first call comes
    // from a re-read. The state is captured by reference and must outlive the re-reads that
    // follow.
    f.list.afterOpen = [&state] {
        const QList<TProgressForm *> forms = progressWindows();
        if (forms.size() != 1)
            return;
        TProgressForm *p = forms.first();
        state = {true,
                 p->isVisible(),
                 p->windowTitle(),
                 p->Label1->text(),
                 p->ProgressBar1->isHidden(),
                 p->ProgressBar1->maximum() == 0,
                 p->SpeedButton1->isHidden(),
                 p->StayOnTop,
                 p->windowModality() == Qt::ApplicationModal};
    };
}

// processEvents() alone does not deliver deferred deletes, so they are sent first. Without this a
// form given up with deleteLater() would still show up in progressWindows().
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

Q_DECLARE_METATYPE(AddedList)

class TestQueueRunner : public QObject {
    Q_OBJECT
private slots:
    void commandRunsUnderProcessingWindow();
    void failureClosesWindowAndSkipsReread();
    void shuffleUnderProcessingWindow();
    void filter_data();
    void filter();
    void filterClosedRemovesNothing();
    // The data function adds one row for each way of cancelling, and the gesture column is handed
    // on to ProgressCanceller.
    void cancelLeavesTheListAsItWas_data() { addCancelGestures(); }
    void cancelLeavesTheListAsItWas();
    void cancelledDuplicateFilterLeavesTheListAsItWas_data() { addCancelGestures(); }
    void cancelledDuplicateFilterLeavesTheListAsItWas();
    void clicksElsewhereAreDroppedWhileItWorks();
    void windowAndCliRemoveTheSameRows_data();
    void windowAndCliRemoveTheSameRows();
    void cancelledAndKilledDedupeLeaveTheListThenAgreeOnTheRows();
};

namespace {

// Keeps the NULL flag apart from the text, so that a row without a number and a row with an empty
// text do not compare equal. With the ID included, equal vectors mean that the very same copies of
// repeated numbers stayed.
struct IdRow {
    qint64 id;
    QString mobile;
    bool null;
    bool operator==(const IdRow &) const = default;
};

std::vector<IdRow> idRows(Connection &conn)
{
    std::vector<IdRow> out;
    Statement s = conn.prepare(QStringLiteral("SELECT ID, Mobile FROM sendqueue ORDER BY ID"));
    while (s.next())
        out.push_back({s.integer(0), s.text(1), s.isNull(1)});
    return out;
}

// A home like the window's fixture (the prefix list built into the program)
// that qunfa-cli opens.
struct CliSide {
    TempHome home;
    Connection conn{home.paths().database(), home.password()};
    // The password goes into the config of this home, because qunfa-cli gets nothing but --home
    // and the command. The queue is filled through a connection of its own, which stays open while
    // the program works on the same file.
    explicit CliSide(const QStringList &numbers)
    {
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        conn.open();
        fillQueue(conn, numbers);
    }
    QStringList args(const QStringList &command) const { return QStringList{QStringLiteral("--home"), home.path()} + command; }
    CliRun run(const QStringList &command) const { return runCli(args(command)); }
};

// Repeats in every case and order, numbers of every carrier written in
// several ways, PHS numbers, texts and rows without a number.
QStringList mixedNumbers()
{
    // The last entry is a null QString, which fillQueue writes as NULL; the "" before it is stored
    // as an empty text.
    const QStringList kinds{"13412345678", "13491234567", "13912345678", "15612345678", "18612345678", "18912345678",
                            "  13812345678", "+8613812345678", "8618612345678", "01012345678", "0755123456",
                            "abc", "ABC", "", " 138", "10086", QString()};
    QStringList out;
    // Steps of 7 through 17 kinds reach each kind once in 17 rows, and i / 5 shifts the sequence
    // so that the order changes from round to round. For i = 4 the index is 28 % 17 = 11, "abc";
    // for i = 5 it is (35 + 1) % 17 = 2, "13912345678".
    for (int i = 0; i < 400; ++i)
        out << kinds[(i * 7 + i / 5) % kinds.size()];
    return out;
}

// The numbers are distinct and not in rising order. 7919 shares no factor with 100000000, so
// nothing repeats before i reaches 100000000. i = 1 gives 13000007919, and i = 12628 is the first
// to wrap round, to 13000001132. Callers rely on the distinctness when they count duplicates.
QStringList manyNumbers(int n)
{
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << QString::number(13000000000LL + (i * 7919LL) % 100000000LL);
    return out;
}

} // namespace

void TestQueueRunner::commandRunsUnderProcessingWindow()
{
    // Two equal numbers and a different one: one row has to go, which leaves the 2 rows checked
    // below.
    Fixture f({"13800000000", "13800000000", "13900000000"});
    WindowState state;
    watchWindow(f, state);
    removeDuplicatesInWindow(&f.owner, f.ws);
    QVERIFY(state.seen);
    QVERIFY(state.visible);
    QCOMPARE(state.title, QStringLiteral("正在处理"));
    QCOMPARE(state.text, QStringLiteral("正在处理数据，请稍等..."));
    // A moving bar and the cancel button; the other windows wait.
    QVERIFY(!state.barHidden && state.busyBar);
    QVERIFY(!state.buttonHidden);
    QVERIFY(state.onTop);
    QVERIFY(state.modal);
    QCOMPARE(f.list.rowCount(), 2);
    settle();
    QVERIFY(progressWindows().isEmpty());
}

void TestQueueRunner::failureClosesWindowAndSkipsReread()
{
    Fixture f({"13800000000", "13900000000"});
    WindowState state;
    watchWindow(f, state);
    QVERIFY_THROWS_EXCEPTION(DbError, runInProcessingWindow(&f.owner, f.ws, [&] {
        f.conn.exec(QStringLiteral("DELETE FROM sendqueue WHERE Mobile = '13800000000'; DELETE FROM no_such_table"));
    }));
    // The state is filled from the hook of the re-read, so an unseen state shows that the list was
    // not opened again. It still reports the 2 rows it read at the start.
    QVERIFY(!state.seen);
    QCOMPARE(f.list.rowCount(), 2);
    settle();
    QVERIFY(progressWindows().isEmpty());
}

void TestQueueRunner::shuffleUnderProcessingWindow()
{
    QStringList numbers;
    for (int i = 0; i < 50; ++i)
        numbers << QString::number(13800000000LL + i);
    Fixture f(numbers);
    WindowState state;
    watchWindow(f, state);
    shuffleInWindow(&f.owner, f.ws);
    QVERIFY(state.seen && state.visible);
    QCOMPARE(state.title, QStringLiteral("正在处理"));
    QStringList listed;
    // The order on screen is compared with the queue before sorting, which shows that the list was
    // read after the shuffle. Once sorted it must equal numbers, which was built in rising order,
    // so no number was lost or doubled.
    for (qsizetype i = 0; i < f.list.rowCount(); ++i)
        listed << f.list.mobile(i);
    QCOMPARE(listed, queueNumbers(f.conn));
    listed.sort();
    QCOMPARE(listed, numbers);
    settle();
    QVERIFY(progressWindows().isEmpty());
}

void TestQueueRunner::filter_data()
{
    // When expand is set, the conditions in added are entered one by one; comparison and typed are
    // what stands in the fields when the query button is pressed.
    QTest::addColumn<bool>("expand");
    QTest::addColumn<AddedList>("added");
    QTest::addColumn<QString>("comparison"); // of the typed keyword
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");    // a leading * matches any rest
    QTest::addColumn<QStringList>("left");

    const QStringList all{"13800000000", "13812345678", "13800001380", "1380", "13'8", "15600000000"};
    const QString like = QStringLiteral("含有");
    const QString eq = QStringLiteral("等于(=)");
    const QString ne = QStringLiteral("不等于(<>)");

    QTest::newRow("collapsed, typed keyword used at once")
        << false << AddedList{} << like << "1381" << "共过滤1个号码"
        << QStringList{"13800000000", "13800001380", "1380", "13'8", "15600000000"};
    // Four numbers contain 138, and the second condition spares 1380 itself, which leaves 3 to
    // remove. 13800001380 goes although it ends in 1380, because the unequal comparison looks at
    // the whole number.
    QTest::newRow("138 and not 1380")
        << true << AddedList{{like, "138"}, {ne, "1380"}} << like << "" << "共过滤3个号码"
        << QStringList{"1380", "13'8", "15600000000"};
    QTest::newRow("nothing matches") << false << AddedList{} << eq << "10086" << "共过滤0个号码" << all;
    QTest::newRow("quote in the keyword")
        << false << AddedList{} << eq << "13'8" << "共过滤1个号码"
        << QStringList{"13800000000", "13812345678", "13800001380", "1380", "15600000000"};
    QTest::newRow("statement in the keyword")
        << false << AddedList{} << like << "'; DELETE FROM sendqueue; --" << "共过滤0个号码" << all;
    QTest::newRow("or in the keyword") << false << AddedList{} << eq << "x' OR '1'='1" << "共过滤0个号码" << all;
    // The "or" joins the two equalities, so 1380 and 15600000000 both go. The typed 13'8 was not
    // added to the list and its row stays: once the form is expanded, the listed conditions
    // decide.
    QTest::newRow("listed conditions only")
        << true << AddedList{{eq, "1380"}, {eq, "15600000000", true}} << eq << "13'8" << "共过滤2个号码"
        << QStringList{"13800000000", "13812345678", "13800001380", "13'8"};
    QTest::newRow("expanded, empty list: said in plain words, nothing removed")
        << true << AddedList{} << like << "138" << kNoConditionsText << all;
    // Bound as a value, a NUL cannot cut the statement short: it matches nothing.
    QTest::newRow("control character in the keyword")
        << false << AddedList{} << eq << QStringLiteral("13%1; DELETE FROM sendqueue").arg(QChar(0))
        << "共过滤0个号码" << all;
}

void TestQueueRunner::filter()
{
    QFETCH(bool, expand);
    QFETCH(AddedList, added);
    QFETCH(QString, comparison);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QStringList, left);

    Fixture f({"13800000000", "13812345678", "13800001380", "1380", "13'8", "15600000000"});
    // The callback takes the place of the modal loop: it works the form's controls directly and
    // returns the dialog's result, from which filterInWindow goes on.
    filterInWindow(&f.owner, f.ws, f.seam, [&](TSearchForm &form) {
        form.show();
        // The rows rely on the number field being selected already, as nothing here chooses a
        // field.
        if (form.fieldCombo->currentText() != QStringLiteral("手机号码"))
            return 0;
        if (expand)
            form.expandButton->click();
        // Comparison, keyword and relation must all be set before the add button is clicked, since
        // the click takes the condition as it then stands.
        for (const Added &a : added) {
            form.comparisonCombo->setCurrentText(a.comparison);
            form.setKeyword(a.keyword);
            (a.orRelation ? form.orRadio : form.andRadio)->setChecked(true);
            form.addButton->click();
        }
        form.comparisonCombo->setCurrentText(comparison);
        form.setKeyword(typed);
        form.queryButton->click();
        return form.result();
    });
    // One message is expected in each case, also when nothing matched or no condition was listed.
    QCOMPARE(f.seam.messages.size(), size_t(1));
    QCOMPARE(f.seam.last(), message);
    QCOMPARE(queueNumbers(f.conn), left);
    QCOMPARE(f.list.rowCount(), left.size());
}

void TestQueueRunner::filterClosedRemovesNothing()
{
    Fixture f({"13800000000", "13900000000"});
    // The real modal loop, closed with the close button once it runs.
    bool closed = false;
    QTimer poll;
    // The timer has to run before filterInWindow is called, because that call does not return
    // until the form is closed. A usable keyword is typed first, so it is the closing that keeps
    // the rows and not an empty condition.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *form = qobject_cast<TSearchForm *>(modal)) {
            form->setKeyword(QStringLiteral("138"));
            form->closeButton->click();
            closed = true;
        } else if (modal) {
            // Any other modal window is closed as well, otherwise the call would wait for it
            // without end.
            modal->close();
        }
    });
    poll.start(10);
    filterInWindow(&f.owner, f.ws, f.seam);
    poll.stop();
    QVERIFY(closed);
    QVERIFY(f.seam.messages.empty());
    QCOMPARE(queueNumbers(f.conn), (QStringList{"13800000000", "13900000000"}));
}

// A shuffle of a long list, cancelled in the processing window by mouse or
// keyboard: the engine rolls it back and the list stays as it was.
void TestQueueRunner::cancelLeavesTheListAsItWas()
{
    QFETCH(int, gesture);
    const QStringList numbers = manyNumbers(200000);
    Fixture f(numbers);
    // Must exist before the command starts, because shuffleInWindow returns only when the work is
    // over. The 200000 rows give the gesture time to arrive while the shuffle still runs.
    ProgressCanceller user(gesture);
    QVERIFY(!shuffleInWindow(&f.owner, f.ws));
    QVERIFY(user.delivered);
    QVERIFY(user.buttonClicked);
    QVERIFY(f.seam.messages.empty());
    QCOMPARE(queueNumbers(f.conn), numbers);
    QCOMPARE(f.list.rowCount(), numbers.size());
    // The shuffle works with a scratch table and drops the index on its way, so equal numbers
    // alone would not prove the rollback. The table must be gone and the index back.
    Statement scratch = f.conn.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sendqueue_temp'"));
    QVERIFY(scratch.next());
    QCOMPARE(scratch.integer(0), 0);
    QVERIFY(queueIndexExists(f.conn));
    settle();
    QVERIFY(progressWindows().isEmpty());
}

// The duplicate filter reads, remembers and deletes in steps of its own; a
// cancel in any of them takes every deletion back.
void TestQueueRunner::cancelledDuplicateFilterLeavesTheListAsItWas()
{
    QFETCH(int, gesture);
    const QStringList half = manyNumbers(150000);
    // Each of the 150000 numbers appears twice, so half of the 300000 rows are due for deletion
    // and there is plenty to take back.
    const QStringList numbers = half + half;
    Fixture f(numbers);
    ProgressCanceller user(gesture);
    QVERIFY(!removeDuplicatesInWindow(&f.owner, f.ws));
    QVERIFY(user.delivered);
    QVERIFY(user.buttonClicked);
    QVERIFY(f.seam.messages.empty());
    QCOMPARE(queueNumbers(f.conn), numbers);
    QCOMPARE(f.list.rowCount(), numbers.size());
    settle();
    QVERIFY(progressWindows().isEmpty());
}

// While a command works on the whole list, the windows keep being served, but
// a click on the window behind is dropped rather than run afterwards.
void TestQueueRunner::clicksElsewhereAreDroppedWhileItWorks()
{
    Fixture f(manyNumbers(200000));
    auto *button = new QPushButton(QStringLiteral("清空号码"), &f.owner);
    button->setGeometry(10, 10, 80, 24);
    button->show();
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    int passes = 0;
    bool clickedWhileWorking = false;
    QTimer poll;
    // With an interval of 0 the timer fires on each turn of the event loop, so passes counts how
    // often messages are served, also during the shuffle.
    connect(&poll, &QTimer::timeout, [&] {
        ++passes;
        if (!clickedWhileWorking && passes >= 2 && visibleProgressForm()) {
            // Set before the click is sent: should the click itself serve events, a further tick
            // finds the flag and does not click again.
            clickedWhileWorking = true;
            // Sent to the native window, the click passes the check for modal windows like a real
            // one; sent straight to the button it would skip that check. The button is a direct
            // child of the owner, so its geometry is already in window coordinates, here (49, 21).
            QTest::mouseClick(f.owner.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        }
    });
    poll.start(0);
    QVERIFY(shuffleInWindow(&f.owner, f.ws));
    QVERIFY2(clickedWhileWorking, "messages were served while the statement ran");
    const int after = passes;
    // A click that had only been held back would arrive in these further turns of the event loop,
    // before the counter is checked.
    QTRY_VERIFY(passes > after + 2);
    poll.stop();
    QCOMPARE(clicks, 0);
    // The counter-check: the same click at the same spot does reach the button once the processing
    // window is gone, so the 0 above does not come from a missed target.
    QTest::mouseClick(f.owner.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCOMPARE(clicks, 1);
    QCOMPARE(f.list.rowCount(), 200000);
}

enum class WindowCommand { Dedupe, Mobile, Unicom, Phs, Clear, Shuffle, Filter };
Q_DECLARE_METATYPE(WindowCommand)

void TestQueueRunner::windowAndCliRemoveTheSameRows_data()
{
    QTest::addColumn<WindowCommand>("command");
    QTest::addColumn<QStringList>("cli");
    QTest::newRow("duplicates") << WindowCommand::Dedupe << QStringList{"dedupe"};
    QTest::newRow("mobile") << WindowCommand::Mobile << QStringList{"remove", "mobile"};
    QTest::newRow("unicom") << WindowCommand::Unicom << QStringList{"remove", "unicom"};
    QTest::newRow("phs") << WindowCommand::Phs << QStringList{"remove", "phs"};
    QTest::newRow("clear") << WindowCommand::Clear << QStringList{"clear"};
    QTest::newRow("filter") << WindowCommand::Filter << QStringList{"filter", "--where", "手机号码 含有 138"};
}

// One list, one clean-up from the menu and one from qunfa-cli: the same rows
// stay, under the same IDs.
void TestQueueRunner::windowAndCliRemoveTheSameRows()
{
    QFETCH(WindowCommand, command);
    QFETCH(QStringList, cli);
    const QStringList numbers = mixedNumbers();
    Fixture f(numbers);
    CliSide other(numbers);
    const std::vector<IdRow> before = idRows(f.conn);
    // Both sides must start with the same IDs, or the comparison of the kept rows by ID would say
    // nothing.
    QVERIFY(before == idRows(other.conn));

    bool done = false;
    switch (command) {
    case WindowCommand::Dedupe: done = removeDuplicatesInWindow(&f.owner, f.ws); break;
    case WindowCommand::Mobile: done = removeCarrierInWindow(&f.owner, f.ws, NumberKind::Mobile); break;
    case WindowCommand::Unicom: done = removeCarrierInWindow(&f.owner, f.ws, NumberKind::Unicom); break;
    case WindowCommand::Phs: done = removeCarrierInWindow(&f.owner, f.ws, NumberKind::Phs); break;
    case WindowCommand::Clear: done = clearInWindow(&f.owner, f.ws); break;
    case WindowCommand::Shuffle: break;
    case WindowCommand::Filter:
        // The same condition as the --where of the command line. The form is left collapsed, so
        // the typed keyword counts without being added to a list.
        filterInWindow(&f.owner, f.ws, f.seam, [](TSearchForm &form) {
            form.comparisonCombo->setCurrentText(QStringLiteral("含有"));
            form.setKeyword(QStringLiteral("138"));
            form.queryButton->click();
            return form.result();
        });
        // The outcome is read from the message here; the exact count in it is checked at the end.
        done = f.seam.last().startsWith(QStringLiteral("共过滤"));
        break;
    }
    QVERIFY(done);
    const CliRun r = other.run(cli);
    QVERIFY2(r.code == 0, qPrintable(r.err));

    const std::vector<IdRow> kept = idRows(f.conn);
    QVERIFY(kept == idRows(other.conn));
    QCOMPARE(f.list.rowCount(), qsizetype(kept.size()));
    if (command == WindowCommand::Clear)
        QVERIFY(kept.empty());
    else
        QVERIFY2(kept.size() < before.size() && !kept.empty(), "the list shows the rule at work");
    if (command == WindowCommand::Filter)
        QCOMPARE(f.seam.last(), QStringLiteral("共过滤%1个号码").arg(before.size() - kept.size()));
}

// A duplicate filter cancelled in the window and one killed in qunfa-cli while
// it deletes both leave the list as it was; run again, they keep the same rows.
void TestQueueRunner::cancelledAndKilledDedupeLeaveTheListThenAgreeOnTheRows()
{
    const QStringList half = manyNumbers(150000);
    const QStringList numbers = half + half;
    Fixture f(numbers);
    CliSide other(numbers);
    const std::vector<IdRow> before = idRows(f.conn);

    {
        // Lives in a block of its own so that it is gone before the second dedupe in the window,
        // which has to run to its end.
        ProgressCanceller user(ClickCancel);
        QVERIFY(!removeDuplicatesInWindow(&f.owner, f.ws));
        QVERIFY(user.delivered);
    }
    QVERIFY(idRows(f.conn) == before);

    // Started directly instead of through CliSide::run, because the process must be killed while
    // it is still at work.
    QProcess p;
    p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
            other.args({QStringLiteral("dedupe")}));
    QVERIFY(p.waitForStarted(10000));
    // It holds the write lock once it deletes: then it is killed.
    other.conn.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    // With a busy timeout of 0 the probe fails at once when another process holds the lock,
    // instead of waiting until the dedupe is through.
    bool deleting = false;
    bool ended = false;
    while (!deleting && !ended) {
        // An immediate transaction asks SQLite for the write lock. If it gets the lock, the probe
        // ends right away without a commit and the dedupe can go on; a DbError is taken as the
        // sign that the dedupe holds it.
        try {
            Transaction probe(other.conn, Transaction::Immediate);
        } catch (const DbError &) {
            deleting = true;
        }
        // The wait of 2 ms paces the probes, leaves the dedupe room to take the lock and notices
        // when the process has ended.
        if (!deleting)
            ended = p.waitForFinished(2);
    }
    QVERIFY2(deleting && !ended, "the dedupe ended before it was seen at work");
    ::kill(pid_t(p.processId()), SIGKILL);
    // The process must be gone before the rows are read: its lock ends with it, and SQLite then
    // discards the deletions that were not committed.
    QVERIFY(p.waitForFinished(10000));
    QVERIFY(idRows(other.conn) == before);

    QVERIFY(removeDuplicatesInWindow(&f.owner, f.ws));
    QCOMPARE(other.run({QStringLiteral("dedupe")}).code, 0);
    const std::vector<IdRow> kept = idRows(f.conn);
    // 300000 rows with each number twice leave 150000. As the IDs are compared too, window and
    // program must also have kept the same copy of each number.
    QCOMPARE(qsizetype(kept.size()), half.size());
    QVERIFY(kept == idRows(other.conn));
}

// Sets up a QApplication, which the widgets of these tests need.
QTEST_MAIN(TestQueueRunner)
#include "test_queue_runner.moc"
