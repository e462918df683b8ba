// The menu side of the clean-up commands: the processing window around a
// statement, the re-read of the list, and the condition filter with its
// messages.
#include "gui/progress_form.h"
#include "progress_user.h"
#include "gui/queue_command_runner.h"
#include "storage/schema.h"
#include "gui/search_form.h"
#include "testkit.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace qunfa;
using namespace qunfa::test;

namespace {

struct Added {
    QString comparison;
    QString keyword;
    bool orRelation = false;
};
using AddedList = QList<Added>;

struct Fixture {
    TempHome home;
    Connection conn{home.paths().database(), home.password()};
    ListQuery list{conn};
    Command command{conn};
    Workspace ws{home.paths(), conn, list, command};
    QWidget owner;
    ScriptedSeam seam;
    explicit Fixture(const QStringList &numbers)
    {
        conn.open();
        fillQueue(conn, numbers);
        list.open();
        owner.resize(600, 400);
        owner.show();
    }
};

struct WindowState {
    bool seen = false;
    bool visible = false;
    QString title;
    QString text;
    bool barHidden = false;
    bool busyBar = false;
    bool buttonHidden = false;
    bool onTop = false;
    bool modal = false;
};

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
    void cancelLeavesTheListAsItWas_data() { addCancelGestures(); }
    void cancelLeavesTheListAsItWas();
    void cancelledDuplicateFilterLeavesTheListAsItWas_data() { addCancelGestures(); }
    void cancelledDuplicateFilterLeavesTheListAsItWas();
    void clicksElsewhereAreDroppedWhileItWorks();
};

namespace {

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
    Fixture f({"13800000000", "13800000000", "13900000000"});
    WindowState state;
    watchWindow(f, state);
    runCommandInWindow(&f.owner, f.ws, QueueCommand::RemoveDuplicates);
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
    QVERIFY_THROWS_EXCEPTION(DbError, runStatementInWindow(&f.owner, f.ws, QStringLiteral(
        "DELETE FROM sendqueue WHERE Mobile = '13800000000'; DELETE FROM no_such_table")));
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
    QTest::newRow("listed conditions only")
        << true << AddedList{{eq, "1380"}, {eq, "15600000000", true}} << eq << "13'8" << "共过滤2个号码"
        << QStringList{"13800000000", "13812345678", "13800001380", "13'8"};
    QTest::newRow("expanded, empty list: said in plain words, nothing removed")
        << true << AddedList{} << like << "138" << kNoConditionsText << all;
    QTest::newRow("control character in the keyword")
        << false << AddedList{} << eq << QStringLiteral("13%1; DELETE FROM sendqueue").arg(QChar(0))
        << "*查询失败 原因：" << all;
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
    filterInWindow(&f.owner, f.ws, f.seam, [&](TSearchForm &form) {
        form.show();
        if (form.CBE_Field->currentText() != QStringLiteral("手机号码"))
            return 0;
        if (expand)
            form.SpeedButton1->click();
        for (const Added &a : added) {
            form.CB_Cond->setCurrentText(a.comparison);
            form.setKeyword(a.keyword);
            (a.orRelation ? form.RG_CondOr : form.RG_CondAnd)->setChecked(true);
            form.BB_Add->click();
        }
        form.CB_Cond->setCurrentText(comparison);
        form.setKeyword(typed);
        form.BB_Query->click();
        return form.result();
    });
    QCOMPARE(f.seam.messages.size(), size_t(1));
    if (message.startsWith(u'*')) {
        QVERIFY2(f.seam.last().startsWith(message.mid(1)), qPrintable(f.seam.last()));
        QVERIFY2(f.seam.last().size() > message.size() - 1, "the engine's reason follows");
    } else {
        QCOMPARE(f.seam.last(), message);
    }
    QCOMPARE(queueNumbers(f.conn), left);
    QCOMPARE(f.list.rowCount(), left.size());
}

void TestQueueRunner::filterClosedRemovesNothing()
{
    Fixture f({"13800000000", "13900000000"});
    // The real modal loop, closed with the close button once it runs.
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *form = qobject_cast<TSearchForm *>(modal)) {
            form->setKeyword(QStringLiteral("138"));
            form->BB_Close->click();
            closed = true;
        } else if (modal) {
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
    ProgressCanceller user(gesture);
    QVERIFY(!shuffleInWindow(&f.owner, f.ws));
    QVERIFY(user.delivered);
    QVERIFY(user.buttonClicked);
    QVERIFY(f.seam.messages.empty());
    QCOMPARE(queueNumbers(f.conn), numbers);
    QCOMPARE(f.list.rowCount(), numbers.size());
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
    const QStringList numbers = half + half;
    Fixture f(numbers);
    ProgressCanceller user(gesture);
    QVERIFY(!runCommandInWindow(&f.owner, f.ws, QueueCommand::RemoveDuplicates));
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
    connect(&poll, &QTimer::timeout, [&] {
        ++passes;
        if (!clickedWhileWorking && passes >= 2 && visibleProgressForm()) {
            clickedWhileWorking = true;
            QTest::mouseClick(f.owner.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        }
    });
    poll.start(0);
    QVERIFY(shuffleInWindow(&f.owner, f.ws));
    QVERIFY2(clickedWhileWorking, "messages were served while the statement ran");
    const int after = passes;
    QTRY_VERIFY(passes > after + 2);
    poll.stop();
    QCOMPARE(clicks, 0);
    QTest::mouseClick(f.owner.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCOMPARE(clicks, 1);
    QCOMPARE(f.list.rowCount(), 200000);
}

QTEST_MAIN(TestQueueRunner)
#include "test_queue_runner.moc"
