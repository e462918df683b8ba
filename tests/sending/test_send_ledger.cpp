// The send ledger's promise, checked from the gateway's own log: whatever
// happens to a run, once a later run has ended every number received every
// part exactly once and nothing is left to send.
#include "gateway/comma_text.h"
#include "processing/cleanup.h"
#include "sending/opt_out.h"
#include "sending/send_journal.h"
#include "sending/send_records.h"
#include "storage/ini_file_rm.h"
#include "storage/recipient_fields.h"
#include "storage/schema.h"
#include "send_rig.h"
#include "storage/settings.h"

#include <QDir>
#include <QMap>
#include <QSet>
#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// Stands in for a kill: nothing after it runs.
struct Crash {};

// A gateway with the server's rules: a known key with the same content gets
// the first answer and nothing is delivered again; numbers it cannot take are
// refused one by one. Its log is what recipients received.
FakeGateway ledgerGateway()
{
    FakeGateway gw;
    gw.keepsKeys = true;
    gw.statusQuery = true;
    gw.refusesNumber = [](const QString &n) { return n.isEmpty() || n.size() > 40 || n.contains(u' '); };
    return gw;
}

// A gateway without idempotency keys, like Kannel: every call that reaches
// it is delivered, a repeat too.
FakeGateway noKeyGateway()
{
    FakeGateway gw;
    gw.idempotency = false;
    return gw;
}

qint64 asked(const ScriptedSeam &seam)
{
    return std::count_if(seam.messages.begin(), seam.messages.end(),
                         [](const SeamMessage &m) { return m.kind == QLatin1String("ask"); });
}

QStringList partsOf(const QString &message, int length)
{
    QStringList out;
    for (int i = 0; i < message.size(); i += length)
        out << message.mid(i, length);
    return out;
}

qint64 openEntries(Connection &conn)
{
    return SendJournal(conn).openEntries().size();
}

} // namespace

class TestSendLedger : public QObject {
    Q_OBJECT
private slots:
    void exactlyOnce_data();
    void exactlyOnce();
    void refusedNumberIsRecordedAndTheRestDelivered();
    void optOutNumbersNeverReceiveTheMessage();
    void runRecordKeepsWhatARunDid();
    void finalRefusalGivesTheBatchBack();
    void givenBackNumbersBringTheirFields_data();
    void givenBackNumbersBringTheirFields();
    void surrogatePairsStayWhole();
    void withoutIdempotencyALostAnswerIsTheOperators_data();
    void withoutIdempotencyALostAnswerIsTheOperators();
    void unknownColumnComesToAnOlderJournal();
    void provenUnsentGoesBackAndNoOldTextLater_data();
    void provenUnsentGoesBackAndNoOldTextLater();
    void acceptedBeforeTheAnswerWasLostIsClosedByAsking();
    void unreachableGatewayLeavesItToTheOperator();
    void firstPartAcceptedSecondOpenIsTheOperators();
};

// Each case breaks the first run somewhere; a second run on the same files
// then finishes the job.
void TestSendLedger::exactlyOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("boxed");
    QTest::newRow("killed after the gateway accepted") << "kill" << 1200 << 0;
    QTest::newRow("config.dat cannot be written after an acceptance") << "config" << 1200 << 0;
    QTest::newRow("the journal cannot be written after an acceptance") << "journal" << 1200 << 3;
    QTest::newRow("four lost answers, then No") << "lost" << 1200 << 3;
    QTest::newRow("another program shuffles the list mid-run") << "shuffle" << 1200 << 0;
    QTest::newRow("another program removes duplicates mid-run") << "dedupe" << 1200 << 0;
    QTest::newRow("a number with a blank in the second batch") << "bad" << 1200 << 3;
}

void TestSendLedger::exactlyOnce()
{
    QFETCH(QString, fault);
    QFETCH(int, queued);
    QFETCH(int, boxed);

    FakeGateway gw = ledgerGateway();
    const QString message = distinctText(100); // two parts of 70 and 30
    QStringList queue = mobiles(queued);
    const QString bad = QStringLiteral("138 0000 0600");
    if (fault == QLatin1String("bad"))
        queue[600] = bad;
    const QStringList box = mobiles(boxed, 900000);
    Rig first(queue, box, message, &gw);
    first.setBalance(1000);
    Connection other(first.home.paths().database(), first.home.password());
    other.open();

    if (fault == QLatin1String("kill")) {
        gw.afterDelivery = [](int n) {
            if (n == 3)
                throw Crash{};
        };
    } else if (fault == QLatin1String("config")) {
        // config.dat turns into something no write can replace.
        gw.afterDelivery = [&](int n) {
            if (n == 2) {
                QFile::remove(first.home.paths().config());
                QVERIFY(QDir().mkdir(first.home.paths().config()));
            }
        };
    } else if (fault == QLatin1String("journal")) {
        gw.afterDelivery = [&](int n) {
            if (n == 3)
                first.conn.exec(QStringLiteral(
                    "CREATE TEMP TRIGGER no_close BEFORE DELETE ON send_journal BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                    "CREATE TEMP TRIGGER no_step BEFORE UPDATE ON send_journal BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
        };
    } else if (fault == QLatin1String("lost")) {
        gw.afterDelivery = [&](int n) {
            if (n == 2)
                gw.loseAnswers = 4;
        };
        first.seam.answers = {false};
    } else if (fault == QLatin1String("shuffle")) {
        gw.afterDelivery = [&](int n) {
            if (n == 2)
                shuffleList(other);
        };
    } else if (fault == QLatin1String("dedupe")) {
        fillQueue(first.conn, mobiles(5, 1100)); // copies of numbers of the last batch
        first.list.reopen();
        gw.afterDelivery = [&](int n) {
            if (n == 2)
                removeDuplicates(other);
        };
    }

    bool threw = false;
    try {
        first.engine.start();
    } catch (const Crash &) {
        threw = true;
    } catch (const DbError &) {
        threw = true;
    }
    QCOMPARE(threw, fault == QLatin1String("kill") || fault == QLatin1String("journal"));
    if (fault == QLatin1String("config")) {
        QCOMPARE(first.seam.messages.back().kind, QStringLiteral("warn"));
        QVERIFY(QDir().rmdir(first.home.paths().config()));
    }
    if (fault == QLatin1String("journal"))
        first.conn.exec(QStringLiteral("DROP TRIGGER no_close; DROP TRIGGER no_step;"));
    gw.afterDelivery = nullptr;
    // A killed program's entry box is gone; after a failed write it is still there.
    if (fault == QLatin1String("kill"))
        first.box.content.clear();

    // The next run on the same files. The gateway answers for what it took;
    // a batch that got its first part only is the operator's, who resends
    // the rest.
    first.seam.messages.clear();
    first.decide = [](const std::vector<JournalEntry> &open, qint64) {
        for (const JournalEntry &e : open)
            if (!e.partial())
                return PendingChoice::Cancel;
        return PendingChoice::Resend;
    };
    first.engine.start();
    const QString last = first.seam.last();
    QVERIFY2(last == QStringLiteral("短信发送成功") || last == QStringLiteral("发送列表为空，无法发送"), qPrintable(last));
    QVERIFY(first.queue().isEmpty());
    QVERIFY(first.box.content.isEmpty());
    QCOMPARE(openEntries(first.conn), 0);
    // The gateway's log: every number, every part, once.
    QStringList everyone = queue + box;
    everyone.removeDuplicates();
    if (fault == QLatin1String("bad")) {
        // Refused on its own, recorded, and gone from the list with its batch.
        everyone.removeAll(bad);
        const std::vector<RefusedNumber> refused = SendJournal(first.conn).refusedNumbers();
        QCOMPARE(refused.size(), size_t(2)); // once for each part
        QCOMPARE(refused[0].number, bad);
    }
    const QStringList parts = partsOf(message, 70);
    QCOMPARE(gw.received.size(), everyone.size());
    for (const QString &n : everyone)
        QVERIFY2(gw.received.value(n) == parts, qPrintable(n + QStringLiteral(": ") + gw.received.value(n).join(u'|')));
    // Every charge the gateway made is in the local balance, a kill's too.
    if (fault != QLatin1String("config")) {
        qint64 messages = 0;
        for (const QStringList &got : std::as_const(gw.received))
            messages += got.size();
        QVERIFY2(qAbs(first.storedFloat(cfg::kBalance) - (1000 - messages * 0.05)) < 1e-6,
                 qPrintable(QString::number(first.storedFloat(cfg::kBalance))));
    }
    // How each run ended, as its record says (the stand-in kill is an
    // exception, which the run sees as a failure).
    const std::vector<RunRecord> runs = SendRecords(first.conn).runs();
    QCOMPARE(runs.back().outcome, fault == QLatin1String("kill") || fault == QLatin1String("journal") ? QStringLiteral("failed")
                                  : fault == QLatin1String("lost")    ? QStringLiteral("stopped")
                                  // another program took rows the run had read: not everything went
                                  : fault == QLatin1String("shuffle") || fault == QLatin1String("dedupe") ? QStringLiteral("ended")
                                                                      : QStringLiteral("done"));
    QCOMPARE(runs.front().outcome, runs.size() == 1 ? runs.back().outcome : QStringLiteral("done"));
}

void TestSendLedger::refusedNumberIsRecordedAndTheRestDelivered()
{
    FakeGateway gw = ledgerGateway();
    QStringList queue = mobiles(500);
    queue[7] = QStringLiteral("138 0000 0007");
    queue[300] = QString(41, u'1');
    Rig rig(queue, {}, QStringLiteral("通知"), &gw);
    rig.setBalance(100);
    rig.engine.start();

    QCOMPARE(gw.received.size(), 498);
    QVERIFY(rig.queue().isEmpty());
    QVERIFY(rig.seam.last().startsWith(QStringLiteral("短信发送成功")));
    QVERIFY2(rig.seam.last().contains(QStringLiteral("2个号码被网关拒绝")), qPrintable(rig.seam.last()));
    // Charged for the delivered numbers only.
    QCOMPARE(rig.storedFloat(cfg::kBalance), 100 - 498 * 0.05);
    const std::vector<RefusedNumber> refused = SendJournal(rig.conn).refusedNumbers();
    QCOMPARE(refused.size(), size_t(2));
    QCOMPARE(refused[0].number, queue[7]);
    QCOMPARE(refused[0].code, int(gateway::BadNumber));
    QCOMPARE(refused[0].reason, gateway::describe(gateway::BadNumber));
    QCOMPARE(refused[1].number, queue[300]);
}

// Opted-out numbers, from the queue and the entry box, in any spelling, and
// one added while the run goes: none receives anything, all leave the list.
void TestSendLedger::optOutNumbersNeverReceiveTheMessage()
{
    FakeGateway gw = ledgerGateway();
    QStringList queue = mobiles(1200);
    const QString early = queue[3], late = queue[1100];
    queue[10] = QStringLiteral("+86 ") + queue[10];
    Rig rig(queue, {QStringLiteral("13912345678"), QStringLiteral("13912345679")}, QStringLiteral("通知"), &gw);
    OptOutList list(rig.conn);
    list.add({early, queue[10].mid(4), QStringLiteral("8613912345678")});
    // After the first batch, the operator adds one more in another program.
    gw.afterDelivery = [&](int n) {
        if (n == 1) {
            Connection other(rig.home.paths().database(), rig.home.password());
            other.open();
            OptOutList(other).add({late});
        }
    };
    const SendRunSummary summary = rig.engine.start();

    QCOMPARE(summary.optedOut, qint64(4));
    QCOMPARE(gw.received.size(), 1202 - 4);
    for (const QString &n : {early, queue[10], late, QStringLiteral("13912345678")})
        QVERIFY2(!gw.received.contains(n), qPrintable(n));
    QVERIFY(gw.received.contains(QStringLiteral("13912345679")));
    QVERIFY(rig.queue().isEmpty());
    QVERIFY(rig.box.content.isEmpty());
    QVERIFY2(rig.seam.last().startsWith(QStringLiteral("短信发送成功")), qPrintable(rig.seam.last()));
    QVERIFY(rig.seam.last().contains(QStringLiteral("其中4个号码在退订名单中")));
    const std::vector<RunRecord> runs = SendRecords(rig.conn).runs();
    QCOMPARE(runs.size(), size_t(1));
    QCOMPARE(runs[0].optedOut, qint64(4));
    QCOMPARE(runs[0].delivered, qint64(1198));
    QCOMPARE(runs[0].planned, qint64(1202));
    QCOMPARE(runs[0].outcome, QStringLiteral("done"));
}

// A run's record: figures, cost and refusals with their reasons; a run that
// is stopped and the later run that finishes its batch have one record each.
void TestSendLedger::runRecordKeepsWhatARunDid()
{
    FakeGateway gw = ledgerGateway();
    QStringList queue = mobiles(700);
    queue[5] = QStringLiteral("138 0000 0005");
    const QString message = distinctText(80); // two parts
    Rig rig(queue, {}, message, &gw);
    rig.setBalance(100);
    rig.seam.answers = {false};
    // The second part of the first batch is refused and the run is stopped.
    gw.afterDelivery = [&](int n) {
        if (n == 1) {
            gw.results.assign(4, gateway::InsufficientBalance);
        }
    };
    rig.engine.start();
    gw.afterDelivery = {};
    rig.decide = [](const std::vector<JournalEntry> &, qint64) { return PendingChoice::Resend; };
    rig.engine.start();
    // Only the batch that got its first part was the operator's to decide.
    QCOMPARE(rig.pendingShown.size(), size_t(1));
    QCOMPARE(rig.pendingShown[0].size(), size_t(1));
    QVERIFY(rig.pendingShown[0][0].partial());

    const std::vector<RunRecord> runs = SendRecords(rig.conn).runs();
    QCOMPARE(runs.size(), size_t(2));
    const RunRecord &first = runs[1], &second = runs[0];
    QCOMPARE(first.outcome, QStringLiteral("stopped"));
    QCOMPARE(first.outcomeText(), QStringLiteral("被终止"));
    QCOMPARE(first.planned, qint64(700));
    QCOMPARE(first.parts, 2);
    QCOMPARE(first.delivered, qint64(0));
    QCOMPARE(first.messages, qint64(499));
    QCOMPARE(first.refused, qint64(1));
    QCOMPARE(second.outcome, QStringLiteral("done"));
    QCOMPARE(second.planned, qint64(700));   // the open batch and the rest of the list
    QCOMPARE(second.delivered, qint64(699));
    QCOMPARE(second.messages, qint64(499 + 2 * 200));
    QCOMPARE(second.refused, qint64(1));     // the same number, in the second part
    QVERIFY(qAbs(first.cost + second.cost - 1398 * 0.05) < 1e-9);
    QVERIFY(!second.ended.isEmpty() && second.started <= second.ended);
    QCOMPARE(first.message, message);

    const std::vector<RefusedNumber> refused = SendRecords(rig.conn).refused(first.run);
    QCOMPARE(refused.size(), size_t(1));
    QCOMPARE(refused[0].number, queue[5]);
    QCOMPARE(refused[0].part, 1);
    const QByteArray csv = refusedCsv(refused);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    QVERIFY2(csv.contains("\r\n138 0000 0005,1,-18," + gateway::describe(gateway::BadNumber).zh().toUtf8()), csv.constData());
}

// A refusal that proves the gateway holds nothing under the key puts the
// batch back where it was; a later run sends it under a new key.
void TestSendLedger::finalRefusalGivesTheBatchBack()
{
    FakeGateway gw = ledgerGateway();
    gw.results.assign(4, gateway::InsufficientBalance);
    const QStringList queue = mobiles(600);
    Rig rig(queue, {QStringLiteral("13912345678")}, QStringLiteral("通知"), &gw);
    rig.setBalance(100);
    rig.seam.answers = {false};
    rig.engine.start();

    QVERIFY(rig.seam.last().startsWith(QStringLiteral("短信发送被终止")));
    QCOMPARE(rig.queue(), queue);
    QCOMPARE(rig.box.content, QStringList{QStringLiteral("13912345678")});
    QCOMPARE(openEntries(rig.conn), 0);

    rig.engine.start();
    QCOMPARE(rig.seam.last(), QStringLiteral("短信发送成功"));
    QCOMPARE(gw.received.size(), 601);
}

void TestSendLedger::givenBackNumbersBringTheirFields_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("final refusal") << QStringLiteral("refused");
    QTest::newRow("proven unsent") << QStringLiteral("unsent");
    QTest::newRow("answer lost, the operator returns it") << QStringLiteral("returned");
}

// A batch that leaves the list and comes back brings each number's fields,
// under its former ID.
void TestSendLedger::givenBackNumbersBringTheirFields()
{
    QFETCH(QString, way);
    FakeGateway gw = way == QLatin1String("returned") ? noKeyGateway() : ledgerGateway();
    if (way == QLatin1String("refused"))
        gw.results.assign(4, gateway::InsufficientBalance);
    else if (way == QLatin1String("unsent"))
        gw.results.assign(4, gateway::ConnectionRefused);
    else
        gw.afterDelivery = [&](int n) {
            if (n == 1)
                gw.loseAnswers = 1;
        };
    Rig rig(mobiles(600), {}, QStringLiteral("通知"), &gw);
    rig.setBalance(100);
    rig.seam.answers = {false};
    RecipientFields::addNames(rig.conn, {QStringLiteral("姓名"), QStringLiteral("单号")});
    // Every third row without fields, as rows of an earlier import are.
    rig.conn.exec(QStringLiteral("UPDATE sendqueue SET Fields = '客户' || ID || char(31) || 'D' || ID WHERE ID % 3 <> 0"));
    rig.list.reopen();
    auto rows = [&] {
        QStringList out;
        Statement s = rig.conn.prepare(QStringLiteral("SELECT ID, Mobile, Fields FROM sendqueue ORDER BY ID"));
        while (s.next())
            out << s.text(0) + u'|' + s.text(1) + u'|' + (s.isNull(2) ? QStringLiteral("NULL") : s.text(2));
        return out;
    };
    const QStringList before = rows();

    rig.engine.start();
    if (way == QLatin1String("returned")) {
        QCOMPARE(rig.queue().size(), 100);
        QCOMPARE(SendJournal(rig.conn).unknownNumbers(), qint64(500));
        rig.decide = [](const std::vector<JournalEntry> &, qint64) { return PendingChoice::Return; };
        rig.engine.start();
    }
    QCOMPARE(openEntries(rig.conn), 0);
    QCOMPARE(rows(), before);
}

void TestSendLedger::surrogatePairsStayWhole()
{
    // A character outside the BMP on the 70-unit boundary moves whole into part 2.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    const QString message = QString(69, u'a') + smile + QStringLiteral("b");
    QCOMPARE(messagePartCount(message, 70), 2);
    QCOMPARE(messagePart(message, 0, 70), QString(69, u'a'));
    QCOMPARE(messagePart(message, 1, 70), smile + QStringLiteral("b"));
    const QString exact = QString(68, u'a') + smile;
    QCOMPARE(messagePartCount(exact, 70), 1);

    FakeGateway gw = ledgerGateway();
    Rig rig({QStringLiteral("13800000000")}, {}, message, &gw);
    rig.engine.start();
    QCOMPARE(gw.received.value(QStringLiteral("13800000000")),
             QStringList({QString(69, u'a'), smile + QStringLiteral("b")}));
}


// Without idempotency keys a lost answer is never repeated behind the
// operator's back: the run stops, the journal marks the submission as of
// unknown outcome, and the next run shows it to the operator, who resends
// it, puts its numbers back in the list, or gives them up.
void TestSendLedger::withoutIdempotencyALostAnswerIsTheOperators_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("choice");
    QTest::newRow("lost answer, resend") << "lost" << "resend";
    QTest::newRow("lost answer, drop") << "lost" << "drop";
    QTest::newRow("lost answer, back to the list") << "lost" << "return";
    QTest::newRow("killed during the call, drop") << "kill" << "drop";
    QTest::newRow("killed during the call, resend") << "kill" << "resend";
    QTest::newRow("refused connection is no unknown") << "refused" << "";
}

void TestSendLedger::withoutIdempotencyALostAnswerIsTheOperators()
{
    QFETCH(QString, fault);
    QFETCH(QString, choice);
    FakeGateway gw = noKeyGateway();
    const QString message = distinctText(100);
    const QStringList parts = partsOf(message, 70);
    const QStringList queue = mobiles(1200);
    Rig rig(queue, {}, message, &gw);
    rig.setBalance(1000);

    // The third submission is batch 2, part 1 (numbers 500 to 999).
    if (fault == QLatin1String("lost")) {
        gw.afterDelivery = [&](int n) {
            if (n == 3)
                gw.loseAnswers = 1;
        };
    } else if (fault == QLatin1String("kill")) {
        gw.afterDelivery = [](int n) {
            if (n == 3)
                throw Crash{};
        };
    } else {
        gw.afterDelivery = [&](int n) {
            if (n == 2)
                gw.results.assign(4, gateway::ConnectionRefused);
        };
        rig.seam.answers = {false};
    }
    try {
        rig.engine.start();
    } catch (const Crash &) {
        QCOMPARE(fault, QStringLiteral("kill"));
    }
    gw.afterDelivery = nullptr;
    const qint64 unknownAfterFirst = SendJournal(rig.conn).unknownNumbers();
    if (fault == QLatin1String("refused")) {
        // Four attempts, the failure question, and nothing of unknown
        // outcome: the batch is back in the list where it stood.
        QCOMPARE(int(gw.calls.size()), 2 + 4);
        QCOMPARE(asked(rig.seam), 1);
        QCOMPARE(unknownAfterFirst, 0);
        QCOMPARE(rig.queue(), queue.mid(500));
        QCOMPARE(openEntries(rig.conn), 0);
    } else {
        // One call only: a second attempt could have sent a second copy.
        QCOMPARE(int(gw.calls.size()), 3);
        QCOMPARE(unknownAfterFirst, 500);
        QCOMPARE(asked(rig.seam), 0);
    }
    if (fault == QLatin1String("lost")) {
        // The run ends there: the third batch waits in the list.
        QVERIFY(rig.seam.last().startsWith(QStringLiteral("短信发送结束")));
        QVERIFY2(rig.seam.last().contains(QStringLiteral("500个号码的短信没有得到网关的应答")), qPrintable(rig.seam.last()));
        QCOMPARE(rig.queue(), queue.mid(1000));
    }

    // Undecided, nothing is sent, whatever the list holds.
    const int callsBefore = int(gw.calls.size());
    if (fault != QLatin1String("refused")) {
        rig.decide = [](const std::vector<JournalEntry> &, qint64) { return PendingChoice::Cancel; };
        const SendRunSummary undecided = rig.engine.start();
        QVERIFY(undecided.cancelled);
        QCOMPARE(int(gw.calls.size()), callsBefore);
        QCOMPARE(openEntries(rig.conn), 1);
        QCOMPARE(rig.pendingShown.back().size(), size_t(1));
        QCOMPARE(rig.pendingShown.back()[0].numbers, queue.mid(500, 500));
        QVERIFY(rig.pendingShown.back()[0].outcomeUnknown());
    }
    const double balanceAfterFirst = rig.storedFloat(cfg::kBalance);

    rig.seam.messages.clear();
    rig.decide = [&](const std::vector<JournalEntry> &, qint64) {
        return choice == QLatin1String("resend") ? PendingChoice::Resend
            : choice == QLatin1String("return")  ? PendingChoice::Return
                                                 : PendingChoice::Drop;
    };
    rig.engine.start();
    if (choice == QLatin1String("return")) {
        // Back in the list where they stood, for the operator to look at first.
        QCOMPARE(rig.seam.last(), SendEngine::returnedText(500));
        QCOMPARE(rig.queue(), queue.mid(500));
        rig.engine.start();
    }
    QCOMPARE(rig.seam.last(), QStringLiteral("短信发送成功"));
    QVERIFY(rig.queue().isEmpty());
    QCOMPARE(openEntries(rig.conn), 0);
    QCOMPARE(asked(rig.seam), 0);

    QCOMPARE(gw.received.size(), queue.size());
    for (int i = 0; i < queue.size(); ++i) {
        QStringList expected = parts;
        if (fault != QLatin1String("refused") && i >= 500 && i < 1000) {
            if (choice == QLatin1String("resend"))
                expected = QStringList{parts[0], parts[0], parts[1]};
            else if (choice == QLatin1String("return"))
                expected = QStringList{parts[0], parts[0], parts[1]};
            else
                expected = QStringList{parts[0]}; // given up: what went out stays all they get
        }
        QVERIFY2(gw.received.value(queue[i]) == expected, qPrintable(queue[i] + u' ' + gw.received.value(queue[i]).join(u'|')));
    }
    // What was charged: every part the gateway accepted with an answer.
    const double charged = balanceAfterFirst - rig.storedFloat(cfg::kBalance);
    const int acceptedLater = fault == QLatin1String("refused") ? 1400
        : choice == QLatin1String("drop")                      ? 400
                                                               : 1400;
    QVERIFY2(qAbs(charged - acceptedLater * 0.05) < 1e-9, qPrintable(QString::number(charged)));
}

// An info.db whose journal came before the unknown-outcome mark gets the
// column, keeps its open entries, and stays readable.
void TestSendLedger::unknownColumnComesToAnOlderJournal()
{
    Rig rig(mobiles(3));
    // The file as that version left it: no numbered steps, the journal without the mark.
    rig.conn.exec(QStringLiteral(
        "DROP TABLE send_journal; DROP TABLE send_progress; PRAGMA user_version = 0;"
        "CREATE TABLE send_journal (id INTEGER PRIMARY KEY, run TEXT NOT NULL, created TEXT NOT NULL,"
        " idem_key TEXT NOT NULL, parts TEXT NOT NULL, extra TEXT NOT NULL, size INTEGER NOT NULL,"
        " comma_text TEXT NOT NULL, queue_ids TEXT NOT NULL);"
        "CREATE TABLE send_progress (entry INTEGER PRIMARY KEY, next_part INTEGER NOT NULL, done INTEGER NOT NULL);"
        "INSERT INTO send_journal VALUES (1, 'r', 't', 'k0123456789abcdef', '[\"a\",\"b\"]', '', 1, '139', '0');"
        "INSERT INTO send_progress VALUES (1, 1, 0);"));
    rig.conn.close();
    rig.conn.open();
    rig.conn.close();
    rig.conn.open(); // twice is harmless
    QCOMPARE(schemaVersion(rig.conn), kSchemaVersion);
    SendJournal journal(rig.conn);
    std::vector<JournalEntry> open = journal.openEntries();
    QCOMPARE(open.size(), size_t(1));
    QCOMPARE(open[0].nextPart, 1);
    QCOMPARE(open[0].inFlight, -1);
    QVERIFY(!open[0].outcomeUnknown());
    journal.markInFlight(open[0], 1);
    QCOMPARE(journal.unknownNumbers(), 1);
    QVERIFY(journal.openEntries()[0].outcomeUnknown());
    journal.accept(open[0], 1, {});
    QCOMPARE(journal.unknownNumbers(), 0);
    QCOMPARE(journal.openEntries().size(), size_t(0));
}

// A failure that proves nothing went out gives the batch back at once, the
// entry-box lines where they stood; a later run with a new list and a new
// message sends nothing of the old one.
void TestSendLedger::provenUnsentGoesBackAndNoOldTextLater_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("connection refused") << int(gateway::ConnectionRefused);
    QTest::newRow("no address") << int(gateway::NoAddress);
    QTest::newRow("wrong account password") << int(gateway::BadSignature);
    QTest::newRow("no answer, and the gateway holds nothing") << int(gateway::Timeout);
}

void TestSendLedger::provenUnsentGoesBackAndNoOldTextLater()
{
    QFETCH(int, code);
    FakeGateway gw = ledgerGateway();
    gw.results.assign(4, code);
    const QStringList queue = mobiles(2);
    const QStringList box{QStringLiteral("13911111111"), QStringLiteral("13922222222"), QStringLiteral("13933333333")};
    Rig rig(queue, box, QStringLiteral("旧短信"), &gw);
    rig.setBalance(10);
    rig.seam.answers = {false};
    // The operator types a line into the box while the run waits.
    rig.onPause = [&] {
        if (!rig.box.content.contains(QStringLiteral("13944444444")))
            rig.box.content.append(QStringLiteral("13944444444"));
    };
    const SendRunSummary first = rig.engine.start();
    rig.onPause = nullptr;
    QCOMPARE(first.returned, qint64(5));
    QCOMPARE(rig.queue(), queue);
    QCOMPARE(rig.box.content, box + QStringList{QStringLiteral("13944444444")});
    QCOMPARE(openEntries(rig.conn), 0);
    QVERIFY(gw.received.isEmpty());
    QCOMPARE(gw.statusRequests, code == gateway::Timeout ? 1 : 0);

    // A new list and a new message.
    rig.conn.exec(QStringLiteral("DELETE FROM sendqueue"));
    rig.list.reopen();
    rig.box.content = {QStringLiteral("13955555555")};
    rig.host.message = QStringLiteral("新短信");
    rig.seam.messages.clear();
    rig.engine.start();
    QCOMPARE(rig.seam.last(), QStringLiteral("短信发送成功"));
    QCOMPARE(gw.received.size(), 1);
    QCOMPARE(gw.received.value(QStringLiteral("13955555555")), QStringList{QStringLiteral("新短信")});
    QVERIFY(rig.pendingShown.empty());
    QCOMPARE(rig.storedFloat(cfg::kBalance), 10 - 0.05);
}

// The gateway took the batch and every answer was lost: asking settles it,
// charged once, and nothing is left for anybody to decide.
void TestSendLedger::acceptedBeforeTheAnswerWasLostIsClosedByAsking()
{
    FakeGateway gw = ledgerGateway();
    gw.loseAnswers = 4;
    const QStringList queue = mobiles(3);
    Rig rig(queue, {}, QStringLiteral("通知"), &gw);
    rig.setBalance(10);
    rig.seam.answers = {false};
    const SendRunSummary run = rig.engine.start();
    QCOMPARE(gw.deliveries, 1);
    QCOMPARE(gw.statusRequests, 1);
    QVERIFY(run.done);
    QCOMPARE(rig.seam.last(), QStringLiteral("短信发送成功"));
    QCOMPARE(openEntries(rig.conn), 0);
    QVERIFY(rig.queue().isEmpty());
    QCOMPARE(rig.storedFloat(cfg::kBalance), 10 - 3 * 0.05);
    QCOMPARE(SendRecords(rig.conn).runs().front().outcome, QStringLiteral("done"));
    for (const QString &n : queue)
        QCOMPARE(gw.received.value(n), QStringList{QStringLiteral("通知")});
}

// While the gateway cannot be asked, the batch stays open and is shown; a
// send with a new list and message sends nothing until the operator
// decides, and giving it up sends the new message alone.
void TestSendLedger::unreachableGatewayLeavesItToTheOperator()
{
    FakeGateway gw = ledgerGateway();
    gw.results.assign(4, gateway::Timeout);
    gw.statusDown = 1000;
    Rig rig(mobiles(3), {}, QStringLiteral("旧短信"), &gw);
    rig.seam.answers = {false};
    rig.engine.start();
    QCOMPARE(openEntries(rig.conn), 1);
    QVERIFY(rig.queue().isEmpty());
    QVERIFY2(rig.seam.last().contains(QStringLiteral("另有3个号码的发送结果尚未得到网关确认")), qPrintable(rig.seam.last()));

    fillQueue(rig.conn, {QStringLiteral("13955555555")});
    rig.list.reopen();
    rig.host.message = QStringLiteral("新短信");
    gw.results.clear();
    rig.decide = [](const std::vector<JournalEntry> &, qint64) { return PendingChoice::Cancel; };
    const SendRunSummary undecided = rig.engine.start();
    QVERIFY(undecided.cancelled);
    QVERIFY(gw.received.isEmpty());
    QCOMPARE(rig.queue(), QStringList{QStringLiteral("13955555555")});
    QCOMPARE(rig.pendingShown.size(), size_t(1));
    QCOMPARE(rig.pendingShown[0][0].parts, QStringList{QStringLiteral("旧短信")});
    QCOMPARE(SendEngine::openReason(rig.pendingShown[0][0]), QStringLiteral("无法向网关确认是否已经收到"));

    rig.decide = [](const std::vector<JournalEntry> &, qint64) { return PendingChoice::Drop; };
    rig.engine.start();
    QCOMPARE(rig.seam.last(), QStringLiteral("短信发送成功"));
    QCOMPARE(openEntries(rig.conn), 0);
    QCOMPARE(gw.received.size(), 1);
    QCOMPARE(gw.received.value(QStringLiteral("13955555555")), QStringList{QStringLiteral("新短信")});
}

// Part 1 accepted, part 2 never taken: the gateway says so, the batch is the
// operator's to complete, and the rest goes under a new key.
void TestSendLedger::firstPartAcceptedSecondOpenIsTheOperators()
{
    FakeGateway gw = ledgerGateway();
    const QString message = distinctText(100);
    const QStringList parts = partsOf(message, 70);
    const QStringList queue = mobiles(3);
    Rig rig(queue, {}, message, &gw);
    gw.afterDelivery = [&](int n) {
        if (n == 1) {
            gw.results.assign(4, gateway::Timeout);
        }
    };
    rig.seam.answers = {false};
    rig.engine.start();
    gw.afterDelivery = nullptr;
    QCOMPARE(openEntries(rig.conn), 1);
    QCOMPARE(gw.statusRequests, 1);

    rig.decide = [](const std::vector<JournalEntry> &, qint64) { return PendingChoice::Resend; };
    rig.engine.start();
    QCOMPARE(rig.pendingShown.size(), size_t(1));
    const JournalEntry &shown = rig.pendingShown[0][0];
    QVERIFY(shown.partial());
    QCOMPARE(SendEngine::openReason(shown), QStringLiteral("只收到了短信的前1部分（共2部分）"));
    QVERIFY(SendEngine::pendingQuestion(rig.pendingShown[0], 0).zh().contains(QStringLiteral("3个号码只收到了短信的前一部分")));
    QCOMPARE(rig.seam.last(), QStringLiteral("短信发送成功"));
    QCOMPARE(openEntries(rig.conn), 0);
    for (const QString &n : queue)
        QCOMPARE(gw.received.value(n), parts);
}

QTEST_GUILESS_MAIN(TestSendLedger)
#include "test_send_ledger.moc"
