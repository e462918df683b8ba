// The send engine against a scripted gateway: planning, batching, the
// failure question, cancel, removal and the balance.
#include "storage/ini_file_rm.h"
#include "send_rig.h"
#include "storage/settings.h"
#include "gateway/gateway_settings.h"

#include <QRegularExpression>
#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// The tests compare these texts in full, line breaks included. A stopped run shows kStopped
// followed by at most one of the two suffixes built below, so the expected text of a row is a
// plain concatenation.
const QString kStopped = QStringLiteral("短信发送被终止\r\n列表里剩余的号码为发送失败或未发送的号码，您可以再次进行发送");
const QString kEnded = QStringLiteral("短信发送结束\r\n列表里剩余的号码为发送失败或未发送的号码，您可以再次进行发送");
const QString kSent = QStringLiteral("短信发送成功");

// Suffix for numbers that a stopped run neither delivered in full nor gave back to the list. With
// three numbers whose part 1 was accepted and whose part 2 was refused, the run ends with kStopped
// + unsettled(3) and the list stays empty.
QString unsettled(int n)
{
    return QStringLiteral("\r\n另有%1个号码的发送结果尚未得到网关确认，下次发送时将先向网关询问，不会重复发送").arg(n);
}

// A batch whose every attempt proved that nothing went out is back in the list.
QString returned(int n)
{
    return QStringLiteral("\r\n其中%1个号码确认没有发出，已放回发送列表").arg(n);
}

// The queue IDs that a run took, in order.
QList<qint64> takenIds(const QStringList &deletes)
{
    // Static, so the pattern is compiled once. A statement without "ID = digits" yields an empty
    // capture, which converts to 0 and so makes the comparison of IDs fail instead of being
    // skipped.
    static const QRegularExpression id(QStringLiteral("ID = (\\d+)"));
    QList<qint64> out;
    for (const QString &d : deletes)
        out << id.match(d).captured(1).toLongLong();
    return out;
}

// The code arrives negative and appears twice, first with its sign turned: -7 reads 原因7(-7). The
// batch and part numbers count from 1.
QString question(int batch, int part, int code)
{
    return QStringLiteral("第%1-%2短信发送失败。原因：原因%3(%4)\r\n是否继续重发该条?选择'是'继续发送，选择'否'结束发送")
        .arg(batch)
        .arg(part)
        .arg(-code)
        .arg(code);
}

QList<int> repeated(int value, int times)
{
    // The parentheses matter: braces would build a list of the two elements times and value.
    return QList<int>(times, value);
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. Each test that runs the engine builds its own Rig inside the function,
// so rows share no queue, balance or script.
class TestSendEngine : public QObject {
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void allAcceptedEmptiesTheList();
    void pacedOnTheTestClock_data();
    void pacedOnTheTestClock();
    void stopWhileWaitingGivesTheBatchBack();
    void refusals_data();
    void refusals();
    void cancel_data();
    void cancel();
    void cancelDuringAttemptsWaitsForTheQuestion();
    void entryBoxRemoval_data();
    void entryBoxRemoval();
    void removeFirstMatches_data();
    void removeFirstMatches();
    void mixedQueueAndEntryBox();
    void deduction_data();
    void deduction();
    void sendButton_data();
    void sendButton();
    void sendBatchKeepsAtMost500();
    void configFailureIsReportedAndNothingIsResent();
};

// Which numbers and which slice of the message every submission carries.
void TestSendEngine::plan_data()
{
    QTest::addColumn<QStringList>("queue");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("planned");
    // The four lists below run in parallel, with one entry per submission: index i describes the
    // gateway's call number i. Each must hold as many entries as the planned count.
    QTest::addColumn<QList<int>>("sizes");      // batch size of each submission
    QTest::addColumn<QList<int>>("starts");     // first code unit of its part
    QTest::addColumn<QList<int>>("lengths");    // code units of its part
    QTest::addColumn<QStringList>("firsts");    // first number of its batch

    const QStringList m = mobiles(1001);
    // 1001 numbers make batches of 500, 500 and 1, and 100 code units make parts of 70 and 30, so
    // 3 x 2 = 6 submissions. All parts of one batch go out before the next batch starts.
    QTest::newRow("1001 mobiles, 100 characters")
        << m << QStringList() << 100 << 6 << QList<int>{500, 500, 500, 500, 1, 1} << QList<int>{0, 70, 0, 70, 0, 70}
        << QList<int>{70, 30, 70, 30, 70, 30} << QStringList{m[0], m[0], m[500], m[500], m[1000], m[1000]};
    // Mobiles go first even though the fixed line is ahead in the queue. The mobile takes all 70
    // units in one part, while the fixed line is cut at 56, which leaves 56 + 14: three
    // submissions in all.
    QTest::newRow("70 characters, a mobile and an 11-digit fixed line")
        << QStringList{QStringLiteral("01012345678"), QStringLiteral("13800000000")} << QStringList() << 70 << 3
        << QList<int>{1, 1, 1} << QList<int>{0, 0, 56} << QList<int>{70, 56, 14}
        << QStringList{QStringLiteral("13800000000"), QStringLiteral("01012345678"), QStringLiteral("01012345678")};
    // Pins the bound from both sides: six characters get the 70-unit part and so one submission of
    // 60, seven characters get the 56-unit part and so 56 + 4.
    QTest::newRow("6 characters not beginning with 1 go with the mobiles")
        << QStringList{QStringLiteral("6543210"), QStringLiteral("654321")} << QStringList() << 60 << 3
        << QList<int>{1, 1, 1} << QList<int>{0, 0, 56} << QList<int>{60, 56, 4}
        << QStringList{QStringLiteral("654321"), QStringLiteral("6543210"), QStringLiteral("6543210")};
    // Three and four characters would both pass as short if characters were counted. Only a count
    // of bytes puts them on different sides of the bound, the shorter one sent as a single part of
    // 57 and the longer one as 56 + 1.
    QTest::newRow("length of a short number counted in bytes")
        << QStringList() << QStringList{QStringLiteral("一二三四"), QStringLiteral("一二三")} << 57 << 3
        << QList<int>{1, 1, 1} << QList<int>{0, 0, 56} << QList<int>{57, 56, 1}
        << QStringList{QStringLiteral("一二三"), QStringLiteral("一二三四"), QStringLiteral("一二三四")};
    const QStringList f = fixedLines(501);
    // Both limits are met exactly: 56 units still fit one part, and the 501st number opens a
    // second batch.
    QTest::newRow("fixed lines only, 56 characters")
        << f << QStringList() << 56 << 2 << QList<int>{500, 1} << QList<int>{0, 0} << QList<int>{56, 56}
        << QStringList{f[0], f[500]};
    QTest::newRow("one character")
        << QStringList{QStringLiteral("13800000000")} << QStringList() << 1 << 1 << QList<int>{1} << QList<int>{0}
        << QList<int>{1} << QStringList{QStringLiteral("13800000000")};
}

void TestSendEngine::plan()
{
    QFETCH(QStringList, queue);
    QFETCH(QStringList, lines);
    QFETCH(int, length);
    QFETCH(int, planned);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, starts);
    QFETCH(QList<int>, lengths);
    QFETCH(QStringList, firsts);

    // A part cut at the wrong offset shows up only if the text does not repeat itself, because the
    // parts are compared with slices of this same message.
    const QString message = distinctText(length);
    Rig rig(queue, lines, message);
    rig.engine.start();

    // The progress range is the number of submissions, not of phone numbers: 1001 mobiles with a
    // two-part message give 6.
    QCOMPARE(rig.window.maximum, planned);
    QCOMPARE(int(rig.gateway.calls.size()), planned);
    QStringList expectedTexts{QStringLiteral("正在发送,请稍等...")};
    for (int i = 0; i < planned; ++i) {
        const auto &call = rig.gateway.calls[i];
        QCOMPARE(int(call.numbers.size()), sizes[i]);
        QCOMPARE(call.numbers.first(), firsts[i]);
        QCOMPARE(call.part, message.mid(starts[i], lengths[i]));
        // Each submission gets a fresh key. With nothing refused there is one call per submission,
        // so the key is simply the call's position counted from 1.
        QCOMPARE(call.key, i + 1);
        expectedTexts << QStringLiteral("短信正在发送....(%1/%2)").arg(i + 1).arg(planned);
    }
    QCOMPARE(rig.window.texts, expectedTexts);
    QCOMPARE(rig.window.positions.size(), planned);
    QCOMPARE(rig.window.positions.last(), planned);
    // Every queue row is taken once, and the list is read once, at the end.
    QCOMPARE(rig.deletes.size(), queue.size());
    QCOMPARE(rig.openings, 1);
    QVERIFY(rig.queue().isEmpty());
    QVERIFY(rig.box.content.isEmpty());
}

void TestSendEngine::allAcceptedEmptiesTheList()
{
    // Queue rows and box lines are all mobiles, so they share one batch, with the queue ahead of
    // the box.
    Rig rig({QStringLiteral("13800000001"), QStringLiteral("13800000002"), QStringLiteral("13800000003")},
            {QStringLiteral("13900000001"), QStringLiteral("13900000002")}, QStringLiteral("你好\n世界"));
    rig.setBalance(10);
    rig.gateway.price = QStringLiteral("0.1");
    rig.engine.start();

    QCOMPARE(rig.gateway.calls.size(), size_t(1));
    const auto &call = rig.gateway.calls.front();
    QCOMPARE(call.account, QStringLiteral("acct"));
    QCOMPARE(call.password, QStringLiteral("secret"));
    // The line feed typed in the message reaches the gateway as CR LF.
    QCOMPARE(call.part, QStringLiteral("你好\r\n世界"));
    QVERIFY(call.extra.isEmpty());
    QVERIFY(call.reserved.isEmpty());
    QCOMPARE(call.reservedInt, 0);
    QCOMPARE(call.numbers, QStringList({QStringLiteral("13800000001"), QStringLiteral("13800000002"),
                                        QStringLiteral("13800000003"), QStringLiteral("13900000001"),
                                        QStringLiteral("13900000002")}));

    QCOMPARE(rig.seam.texts(), QStringList{kSent});
    QVERIFY(rig.queue().isEmpty());
    QCOMPARE(rig.list.rowCount(), 0);
    QVERIFY(rig.box.content.isEmpty());
    QCOMPARE(rig.host.cleared, 1);
    // Success clears the message as well as the list; a stopped run keeps it so that the operator
    // can send again.
    QVERIFY(rig.host.message.isEmpty());
    QCOMPARE(rig.host.balanceRefreshes, 1);
    QCOMPARE(rig.host.measures, 1);
    // The host is disabled once for the run and enabled once after it, in that order.
    QCOMPARE(rig.host.enabled, QList<bool>({false, true}));
    QCOMPARE(rig.window.caption, QStringLiteral("发送进度"));
    QCOMPARE(rig.window.opened, 1);
    QCOMPARE(rig.window.shown, 1);
    QCOMPARE(rig.window.closed, 1);
    QVERIFY(rig.pauses.isEmpty());
    // Five numbers and one part at 0.1 each cost 0.5, so 9.5 of the 10 is left.
    QCOMPARE(rig.storedFloat(cfg::kBalance), 10 - 5 * 0.1);
    // Only the three queue rows produce deletes; the two numbers from the entry box are removed
    // from the box itself.
    QCOMPARE(takenIds(rig.deletes), QList<qint64>({1, 2, 3}));
}

void TestSendEngine::refusals_data()
{
    QTest::addColumn<QStringList>("queue");
    QTest::addColumn<int>("length");
    // One scripted result per attempt, not per submission. When the script runs out, the gateway
    // accepts, which is why a row can list four refusals and still expect a fifth call that
    // succeeds.
    QTest::addColumn<QList<int>>("results");
    // Answers to the question whether to repeat, true for Yes. The run must ask exactly as often
    // as there are answers here.
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QList<int>>("keys");       // BeginSubmission count at each call
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<QString>("final");
    QTest::addColumn<bool>("balanceRefreshed");

    const QStringList three = mobiles(3);
    // Part 1 is call 1 with key 1, and part 2 is tried four times under key 2. Since the numbers
    // already have half the message, No does not put them back in the list, and the accepted part
    // makes the balance worth refreshing.
    QTest::newRow("part 1 accepted, part 2 refused, No")
        << three << 100 << QList<int>{0} + repeated(-7, 4) << QList<bool>{false} << QList<int>{1} + repeated(2, 4)
        << QStringList{question(1, 2, -7)} << 0 << kStopped + unsettled(3) << true;
    // Every attempt was refused outright, so the 500 numbers taken return and join the one never
    // taken: 501 remain. Nothing was accepted, so the balance is not refreshed.
    QTest::newRow("part 1 of the first batch refused, No")
        << mobiles(501) << 10 << repeated(-12, 4) << QList<bool>{false} << repeated(1, 4)
        << QStringList{question(1, 1, -12)} << 501 << kStopped + returned(500) << false;
    // Differs from the row above only in the code. An unanswered submission may have gone out, so
    // its 500 numbers must not return to the list, where they could be sent twice; just the
    // untouched 501st remains.
    QTest::newRow("part 1 of the first batch unanswered, No: it waits for the next run")
        << mobiles(501) << 10 << repeated(-103, 4) << QList<bool>{false} << repeated(1, 4)
        << QStringList{question(1, 1, -103)} << 1 << kStopped + unsettled(500) << false;
    // Retries on the way do not make a run that delivered everything less than a success.
    QTest::newRow("refused, Yes, then accepted")
        << three << 10 << repeated(-3, 4) << QList<bool>{true} << repeated(1, 5) << QStringList{question(1, 1, -3)} << 0
        << kSent << true;
    QTest::newRow("refused twice, accepted at the third attempt")
        << three << 10 << QList<int>{-2, -2} << QList<bool>{} << repeated(1, 3) << QStringList{} << 0 << kSent << true;
    // Each Yes grants four more attempts under the same key, so there are 1 + 12 calls but only
    // keys 1 and 2, and the same question is asked three times.
    QTest::newRow("Yes twice, then No on part 2")
        << three << 100 << QList<int>{0} + repeated(-4, 12) << QList<bool>{true, true, false}
        << QList<int>{1} + repeated(2, 12) << QStringList(3, question(1, 2, -4)) << 0 << kStopped + unsettled(3)
        << true;
    // The first 500 are delivered, the second 500 are taken and returned, and the last one was
    // never taken: 500 + 1 = 501 remain.
    QTest::newRow("second batch refused, No: the first is gone, the rest stays")
        << mobiles(1001) << 10 << QList<int>{0} + repeated(-6, 4) << QList<bool>{false} << QList<int>{1} + repeated(2, 4)
        << QStringList{question(2, 1, -6)} << 501 << kStopped + returned(500) << true;
    // The question names batch 1 again although this is the second submission, whose key goes on
    // to 2. Labels restart with the fixed lines; keys do not.
    QTest::newRow("batches of the fixed lines count from 1 again")
        << QStringList{QStringLiteral("01012345678"), QStringLiteral("13800000000")} << 10
        << QList<int>{0} + repeated(-8, 4) << QList<bool>{false} << QList<int>{1} + repeated(2, 4)
        << QStringList{question(1, 1, -8)} << 1 << kStopped + returned(1) << true;
}

void TestSendEngine::refusals()
{
    QFETCH(QStringList, queue);
    QFETCH(int, length);
    QFETCH(QList<int>, results);
    QFETCH(QList<bool>, answers);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, questions);
    QFETCH(int, remaining);
    QFETCH(QString, final);
    QFETCH(bool, balanceRefreshed);

    const QString message = distinctText(length);
    Rig rig(queue, {}, message);
    rig.gateway.results.assign(results.begin(), results.end());
    rig.seam.answers.assign(answers.begin(), answers.end());
    rig.engine.start();

    QList<int> callKeys;
    for (const auto &c : rig.gateway.calls)
        callKeys << c.key;
    // A repeat after a refusal must keep its submission's key, and only the next submission may
    // raise it. A fresh key for a repeat would show here.
    QCOMPARE(callKeys, keys);
    QStringList asked;
    for (const auto &msg : rig.seam.messages)
        if (msg.kind == QLatin1String("ask"))
            asked << msg.text;
    QCOMPARE(asked, questions);
    // Nothing may be left over: an unused answer means that the run asked too few questions.
    QVERIFY(rig.seam.answers.empty());
    QCOMPARE(rig.seam.last(), final);
    // A pause after every refused attempt, the fourth included.
    qsizetype refused = 0;
    for (int r : results)
        refused += r != 0;
    // One pause of 1000 ms follows each refused attempt, also the one just before the question.
    // Two refusals and then an acceptance give two pauses.
    QCOMPARE(rig.pauses, QList<int>(refused, 1000));
    // The progress window is brought forward again after each Yes, and not after a No.
    QCOMPARE(rig.window.fronts, int(answers.count(true)));
    // A repeat leaves the label and the position where they were.
    QCOMPARE(rig.window.positions.size(), keys.isEmpty() ? 0 : keys.last());
    QCOMPARE(rig.queue().size(), remaining);
    QCOMPARE(rig.host.message.isEmpty(), final == kSent);
    QCOMPARE(rig.host.balanceRefreshes, balanceRefreshed ? 1 : 0);
    // The flag stays set after a stopped run, so the next run has to clear it itself.
    QCOMPARE(rig.engine.stopRequested, final.startsWith(kStopped));
    QCOMPARE(rig.host.enabled, QList<bool>({false, true}));
}

// The cancel button is pressed while the run lets messages run before
// submission `at` (0: right after the window was shown).
void TestSendEngine::cancel_data()
{
    // Compared with the number of positions set so far. The position moves before the submission
    // is made, so a cancel at 1 still lets submission 1 go out.
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<bool>("balanceRefreshed");
    QTest::addColumn<int>("waiting"); // numbers whose second part is left for the next run

    QTest::addColumn<bool>("byFlag"); // a progress without a cancel button: qunfa-cli's Ctrl+C

    for (const bool byFlag : {false, true}) {
        const char *how = byFlag ? ", by the flag" : "";
        // The message has two parts and there are three batches of 500, so six submissions are
        // possible. Here none is made and all 1500 numbers stay.
        QTest::addRow("before anything was sent%s", how) << 0 << 0 << 1500 << false << 0 << byFlag;
        // Part 1 goes out and part 2 does not: batch 1 has left the list, 1000 numbers remain, and
        // its 500 wait for their second part.
        QTest::addRow("before part 1 of batch 1%s", how) << 1 << 1 << 1000 << true << 500 << byFlag;
        // The submission under way completes batch 1, so the run stops between batches and no
        // number is left half sent.
        QTest::addRow("before part 2 of batch 1%s", how) << 2 << 2 << 1000 << true << 0 << byFlag;
        QTest::addRow("before part 1 of batch 2%s", how) << 3 << 3 << 500 << true << 500 << byFlag;
    }
}

void TestSendEngine::cancel()
{
    QFETCH(int, at);
    QFETCH(int, calls);
    QFETCH(int, remaining);
    QFETCH(bool, balanceRefreshed);
    QFETCH(int, waiting);
    QFETCH(bool, byFlag);

    Rig rig(mobiles(1500), {}, distinctText(100));
    // Runs whenever the run lets messages through, so it can fire more than once at the same
    // position; repeated requests must have the effect of one.
    rig.window.onPump = [&] {
        if (rig.window.positions.size() != at)
            return;
        if (byFlag)
            rig.window.cancelRequested = true;
        else if (rig.window.cancel)
            rig.window.cancel();
    };
    rig.engine.start();

    QCOMPARE(int(rig.gateway.calls.size()), calls);
    QCOMPARE(rig.queue().size(), remaining);
    // A batch that was completed or never started adds nothing to the text. Only numbers with an
    // outstanding part earn the suffix.
    QCOMPARE(rig.seam.texts(), QStringList{waiting ? kStopped + unsettled(waiting) : kStopped});
    QCOMPARE(rig.host.balanceRefreshes, balanceRefreshed ? 1 : 0);
    QCOMPARE(rig.host.message, distinctText(100));
    QCOMPARE(rig.window.closed, 1);
}

void TestSendEngine::cancelDuringAttemptsWaitsForTheQuestion()
{
    Rig rig(mobiles(2), {}, QStringLiteral("短信"));
    rig.gateway.results = {-9, -9, -9, -9};
    rig.seam.answers = {true};
    // Cancels in every pause, that is after each of the four refused attempts, before the question
    // is asked.
    rig.onPause = [&] { rig.window.cancel(); };
    rig.engine.start();

    // All four attempts, the question, and the repeat it asked for, are
    // made; that repeat delivered everything, so the run is a success.
    QCOMPARE(rig.gateway.calls.size(), size_t(5));
    QCOMPARE(rig.seam.texts(), QStringList({question(1, 1, -9), kSent}));
    QVERIFY(rig.queue().isEmpty());
}

void TestSendEngine::entryBoxRemoval_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("editedTo"); // the box after the operator's edit during the run
    QTest::addColumn<QStringList>("expected");

    const QString a = QStringLiteral("13800000001"), b = QStringLiteral("13800000002"), c = QStringLiteral("13800000003");
    // No edit here. Both copies were sent, so both lines go: a number is removed as often as it
    // was sent.
    QTest::newRow("the same number on two lines") << QStringList{a, a, b} << QStringList() << QStringList();
    // The line for a is already gone when the batch is taken. Removal goes by content and not by
    // position, so only b is removed and c survives.
    QTest::newRow("a line deleted during the run takes no other")
        << QStringList{a, b} << QStringList{b, c} << QStringList{c};
    // Two copies were sent and three are there after the edit. The first two are removed, which
    // leaves c and the last a.
    QTest::newRow("a copy added during the run stays")
        << QStringList{a, a} << QStringList{a, c, a, a} << QStringList{c, a};
    QTest::newRow("letters compared without regard to case")
        << QStringList{QStringLiteral("1380000000a")} << QStringList{c, QStringLiteral("1380000000A")} << QStringList{c};
    QTest::newRow("a changed number is left alone")
        << QStringList{a} << QStringList{QStringLiteral("13800000009")} << QStringList{QStringLiteral("13800000009")};
}

void TestSendEngine::entryBoxRemoval()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, editedTo);
    QFETCH(QStringList, expected);

    Rig rig({}, lines);
    // The operator edits the box after the run read it, before its batch is taken.
    bool edited = false;
    // Set only for rows with an edit. An empty editedTo assigned to the box would clear it and
    // make the first row pass without any removal by the engine.
    if (!editedTo.isEmpty())
        rig.window.onPump = [&] {
            // Edits once only; a second assignment at a later pump would bring back lines that the
            // run had already removed.
            if (!edited) {
                rig.box.content = editedTo;
                edited = true;
            }
        };
    rig.engine.start();
    QCOMPARE(rig.box.content, expected);
    QVERIFY(rig.deletes.isEmpty());
}

void TestSendEngine::removeFirstMatches_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("missing");

    // The order of the numbers does not decide which lines go: b takes the line at index 1 and a
    // the line at index 0, leaving a, c, b.
    QTest::newRow("first of each") << QStringList{"a", "b", "a", "c", "b"} << QStringList{"b", "a"}
                                   << QStringList{"a", "c", "b"} << 0;
    QTest::newRow("as often as asked") << QStringList{"a", "b", "a", "a"} << QStringList{"a", "a"}
                                       << QStringList{"b", "a"} << 0;
    // The first a is found, the second a and x are not, so two are missing. A number that is not
    // found removes no other line.
    QTest::newRow("more asked than there are") << QStringList{"a", "b"} << QStringList{"a", "a", "x"}
                                               << QStringList{"b"} << 2;
    // Both numbers match all three lines, so the first two lines go. The expected list is compared
    // with regard to case, which proves that the third line is the one left.
    QTest::newRow("case folded both ways") << QStringList{"Ab", "aB", "ab"} << QStringList{"AB", "ab"}
                                           << QStringList{"ab"} << 0;
    // An empty number matches an empty line, and only the first of them.
    QTest::newRow("empty lines count as lines") << QStringList{"", "a", ""} << QStringList{""}
                                                << QStringList{"a", ""} << 0;
}

void TestSendEngine::removeFirstMatches()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, expected);
    QFETCH(int, missing);

    // Works on a copy, because the function changes the list it is given and the box below needs
    // the original lines.
    QStringList onePass = lines;
    QCOMPARE(int(qunfa::removeFirstMatches(onePass, numbers)), missing);
    QCOMPARE(onePass, expected);
    // The same as removing the first match of each number in turn.
    FakeBox box;
    box.content = lines;
    QCOMPARE(int(box.removeFirstLinesEqual(numbers)), missing);
    QCOMPARE(box.content, expected);
}

void TestSendEngine::mixedQueueAndEntryBox()
{
    const QString fixedRow = QStringLiteral("02112345678"), fixedLine = QStringLiteral("02187654321");
    Rig rig({QStringLiteral("13800000001"), fixedRow, QStringLiteral("13800000002")},
            {QStringLiteral("13800000002"), fixedLine, QStringLiteral("13800000003")}, QStringLiteral("短信"));
    rig.engine.start();

    QCOMPARE(rig.gateway.calls.size(), size_t(2));
    // 13800000002 is both in the queue and in the box and is sent twice: duplicates are not
    // merged. Within each kind of number the queue comes before the box.
    QCOMPARE(rig.gateway.calls[0].numbers,
             QStringList({QStringLiteral("13800000001"), QStringLiteral("13800000002"), QStringLiteral("13800000002"),
                          QStringLiteral("13800000003")}));
    QCOMPARE(rig.gateway.calls[1].numbers, QStringList({fixedRow, fixedLine}));
    // Rows 1 and 3 are taken with the mobile batch and row 2 only later with the fixed lines, so
    // the deletes follow the sending order and not the queue order.
    QCOMPARE(takenIds(rig.deletes), QList<qint64>({1, 3, 2}));
    QVERIFY(rig.queue().isEmpty());
    QVERIFY(rig.box.content.isEmpty());
}

void TestSendEngine::deduction_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("unitPrice");

    // Charged per number and per part: 500 x 0.08 = 40 for each of two parts, so 100 falls to 20.
    QTest::newRow("500 numbers at 0.08, two parts") << "0.08" << 500 << 100 << 100.0 << 20.0 << 0.08;
    // An unusable price falls back to 0.1, and 3 x 0.1 is taken from an empty balance: it may go
    // below zero.
    QTest::newRow("price not a number") << "abc" << 3 << 10 << 0.0 << -0.3 << 0.1;
    QTest::newRow("no price") << "" << 2 << 10 << 1.0 << 0.8 << 0.1;
    // A parser can accept "nan" as a number, and one such price would turn the stored balance into
    // nan too. It has to be rejected as not finite and replaced by 0.1.
    QTest::newRow("not a finite number") << "nan" << 1 << 10 << 1.0 << 0.9 << 0.1;
    QTest::newRow("spaces around the price") << " 0.05 " << 4 << 10 << 1.0 << 0.8 << 0.05;
}

void TestSendEngine::deduction()
{
    QFETCH(QString, price);
    QFETCH(int, count);
    QFETCH(int, length);
    QFETCH(double, start);
    QFETCH(double, balance);
    QFETCH(double, unitPrice);

    Rig rig(mobiles(count), {}, distinctText(length));
    rig.setBalance(start);
    rig.gateway.price = price;
    rig.engine.start();
    QCOMPARE(rig.storedFloat(cfg::kBalance), balance);
    // The price actually used is stored, so after a fallback the setting holds 0.1 and not the
    // gateway's text.
    QCOMPARE(rig.storedFloat(cfg::kUnitPrice), unitPrice);
    QCOMPARE(rig.host.balanceRefreshes, 1);
}

void TestSendEngine::sendButton_data()
{
    QTest::addColumn<int>("queued");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("refusal"); // empty: the run goes ahead
    QTest::addColumn<QString>("part");    // what the gateway receives

    QTest::newRow("empty list") << 0 << QStringList() << "你好" << "发送列表为空，无法发送" << "";
    QTest::newRow("empty message") << 1 << QStringList() << "" << "请先输入短信内容" << "";
    // Numbers in the box alone count as a list, so the complaint is about the message and not
    // about an empty list.
    QTest::newRow("empty message, numbers only in the box")
        << 0 << QStringList{QStringLiteral("13800000000")} << "" << "请先输入短信内容" << "";
    // The message is not trimmed, neither for the check nor for what is sent.
    QTest::newRow("spaces are a message") << 1 << QStringList() << "  " << "" << "  ";
    QTest::newRow("a line break is a message") << 0 << QStringList{QStringLiteral("13800000000")} << "\n" << ""
                                               << "\r\n";
    // A lone LF, a CR LF pair and a lone CR each become exactly one CR LF; the pair must not be
    // doubled.
    QTest::newRow("line breaks travel as CR LF") << 1 << QStringList() << "ab\ncd\r\nef\ref" << ""
                                                 << "ab\r\ncd\r\nef\r\nef";
}

void TestSendEngine::sendButton()
{
    QFETCH(int, queued);
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    QFETCH(QString, refusal);
    QFETCH(QString, part);

    Rig rig(mobiles(queued), lines, message);
    rig.engine.stopRequested = true; // left over from an earlier run
    rig.engine.start();
    // A refusal comes before anything is touched: no window opened, no control disabled, nothing
    // measured or sent.
    if (!refusal.isEmpty()) {
        QCOMPARE(rig.seam.texts(), QStringList{refusal});
        QCOMPARE(rig.window.opened, 0);
        QVERIFY(rig.gateway.calls.empty());
        QVERIFY(rig.host.enabled.isEmpty());
        QCOMPARE(rig.host.measures, 0);
        return;
    }
    QCOMPARE(rig.gateway.calls.size(), size_t(1));
    QCOMPARE(rig.gateway.calls[0].part, part);
    QCOMPARE(rig.seam.texts(), QStringList{kSent});
}

void TestSendEngine::sendBatchKeepsAtMost500()
{
    Rig rig;
    rig.setBalance(100);
    rig.gateway.price = QStringLiteral("0.1");
    // sendBatch is called directly here, without start(), so the test opens the submission itself.
    rig.gateway.beginSubmission();
    QCOMPARE(rig.engine.sendBatch(mobiles(501), QStringLiteral("x"), QStringLiteral("extra")), 0);
    QCOMPARE(rig.gateway.calls.size(), size_t(1));
    // The 501st number is dropped, and the charge follows what was sent: 500 x 0.1 = 50 of the
    // 100.
    QCOMPARE(rig.gateway.calls[0].numbers, mobiles(500));
    QCOMPARE(rig.gateway.calls[0].extra, QStringLiteral("extra"));
    QCOMPARE(rig.storedFloat(cfg::kBalance), 50.0);

    rig.gateway.results = {-1, -2, -3, -4};
    // After four refusals the code of the last attempt is returned, -4 and not -1. The accepted
    // batch before it added no pause, and refused attempts cost nothing.
    QCOMPARE(rig.engine.sendBatch(mobiles(2), QStringLiteral("x"), QString()), -4);
    QCOMPARE(rig.pauses, QList<int>(4, 1000));
    QCOMPARE(rig.storedFloat(cfg::kBalance), 50.0);
}

// The gateway took the batches: a balance that cannot be stored is reported,
// and nothing goes out again because of it.
void TestSendEngine::configFailureIsReportedAndNothingIsResent()
{
    Rig rig(mobiles(3), {}, QStringLiteral("短信"));
    // A balance edited by hand so that it no longer decodes.
    QFile file(rig.home.paths().config());
    // WriteOnly truncates the file, so the section and the key written next are its whole content.
    // Their names are encoded as the reader expects; only the value is unreadable.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("[" + TIniFileRM::EncodeName(cfg::kSms) + "]\n" + TIniFileRM::EncodeName(cfg::kBalance) + "=abcd\n")
                   .toLatin1());
    file.close();

    rig.engine.start();
    QCOMPARE(rig.gateway.calls.size(), size_t(1));
    QVERIFY(rig.queue().isEmpty());
    QCOMPARE(rig.window.closed, 1);
    QCOMPARE(rig.host.enabled, QList<bool>({false, true}));
    // The success message still comes first, and the storage failure follows as a warning of its
    // own: the sending did not fail.
    QCOMPARE(rig.seam.messages.size(), size_t(2));
    QCOMPARE(rig.seam.messages[0].text, kSent);
    QCOMPARE(rig.seam.messages[1].kind, QStringLiteral("warn"));
    QVERIFY(rig.seam.messages[1].text.startsWith(QStringLiteral("短信已发送，但余额无法保存到配置文件：")));

    // The second run proves that the numbers really left the list: it is refused as empty and the
    // gateway sees no further call.
    rig.engine.start();
    QCOMPARE(rig.gateway.calls.size(), size_t(1));
    QCOMPARE(rig.seam.last(), QStringLiteral("发送列表为空，无法发送"));
}

void TestSendEngine::pacedOnTheTestClock_data()
{
    QTest::addColumn<QString>("runRate");
    QTest::addColumn<QString>("gatewayRate");
    QTest::addColumn<int>("numbers");
    QTest::addColumn<QList<int>>("batches");
    QTest::addColumn<int>("waitedMs");
    // A full bucket lets the first second's worth out at once.
    QTest::newRow("a batch a second") << "500/s" << "" << 1200 << QList<int>{500, 500, 200} << 1400;
    QTest::newRow("smaller batches below a batch a second") << "100/s" << "" << 250 << QList<int>{100, 100, 50} << 1500;
    // 120 a minute is 2 a second, so batches shrink to 2. The second batch waits 1000 ms and the
    // last number 500 ms.
    QTest::newRow("per minute") << "120/min" << "" << 5 << QList<int>{2, 2, 1} << 1500;
    // The lower of the two rates sets both the batch size and the waits: 50 at once, 50 after 1000
    // ms, 20 after 400 ms.
    QTest::newRow("the gateway's lower rate") << "100/s" << "50/s" << 120 << QList<int>{50, 50, 20} << 1400;
    QTest::newRow("the gateway's rate alone") << "" << "200/s" << 500 << QList<int>{200, 200, 100} << 1500;
    QTest::newRow("no limit") << "" << "" << 1200 << QList<int>{500, 500, 200} << 0;
}

// The run's pace on a clock the test moves by each wait: the submissions
// are about a second's worth, and the waits add up to what the rate allows.
void TestSendEngine::pacedOnTheTestClock()
{
    QFETCH(QString, runRate);
    QFETCH(QString, gatewayRate);
    QFETCH(int, numbers);
    QFETCH(QList<int>, batches);
    QFETCH(int, waitedMs);
    const QStringList list = mobiles(numbers);
    Rig rig(list);
    // Written before start() so that the run finds it. An empty text must parse to a value meaning
    // no limit, since the result is dereferenced unchecked.
    writeGatewayRate(rig.home.paths(), *MessageRate::parse(gatewayRate));
    qint64 now = 0;
    rig.engine.clock = [&now] { return now; };
    // Only the recorded waits move the clock, so its final value is their sum and no real time
    // enters the result. A pause must be in the list before this hook runs, because the hook reads
    // the last one.
    rig.onPause = [&] { now += rig.pauses.last(); };
    rig.engine.rate = *MessageRate::parse(runRate);
    rig.engine.start();

    QList<int> sizes;
    QStringList sent;
    for (const auto &call : rig.gateway.calls) {
        sizes << int(call.numbers.size());
        sent += call.numbers;
    }
    QCOMPARE(sizes, batches);
    // Splitting into paced batches must neither reorder, lose nor repeat a number.
    QCOMPARE(sent, list);
    QCOMPARE(int(now), waitedMs);
    // Waited in short steps, so that a stop comes through at once.
    for (int ms : rig.pauses)
        QVERIFY(ms > 0 && ms <= 200);
    QVERIFY(rig.queue().isEmpty());
    // Under a limit the progress says the pace and the time left.
    const bool limited = !runRate.isEmpty() || !gatewayRate.isEmpty();
    QCOMPARE(rig.window.texts.last().contains(QStringLiteral("剩余时间")), limited);
}

// A stop while the run waits for the rate: the batch it took is given back
// to the list, and no journal entry stays open.
void TestSendEngine::stopWhileWaitingGivesTheBatchBack()
{
    const QStringList list = mobiles(30);
    Rig rig(list);
    qint64 now = 0;
    rig.engine.clock = [&now] { return now; };
    rig.onPause = [&] {
        now += rig.pauses.last();
        // At 10 a second the first ten leave at once and the second ten would need 1000 ms, so a
        // stop at 400 ms falls in the middle of their wait.
        if (now >= 400)
            rig.engine.cancel();
    };
    rig.engine.rate = *MessageRate::parse(QStringLiteral("10/s"));
    rig.engine.start();
    QCOMPARE(rig.gateway.calls.size(), size_t(1));
    QCOMPARE(rig.gateway.calls.front().numbers, list.mid(0, 10));
    // The ten numbers taken for the second batch are back in front of the ten never taken, in
    // their old order.
    QCOMPARE(rig.queue(), list.mid(10));
    Statement open = rig.conn.prepare(QStringLiteral("SELECT count(*) FROM send_journal"));
    QVERIFY(open.next());
    // An entry left here would make the returned batch count as unsettled although it never
    // reached the gateway.
    QCOMPARE(open.integer(0), 0);
}

// Starts a QCoreApplication without a GUI, so no test here may create a real widget; the progress
// window, the questions and the entry box come from the rig.
QTEST_GUILESS_MAIN(TestSendEngine)
#include "test_send_engine.moc"
