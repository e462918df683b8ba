// The receiver of Kannel's delivery reports over real HTTP, fed what Kannel
// sends and what nobody should: every request leaves the delivery log's
// counts exactly as the reports with the home's secret make them.
#include "gateway/http_server.h"
#include "sending/delivery_log.h"
#include "sending/report_receiver.h"
#include "storage/settings.h"
#include "storage/sqlite.h"
#include "testkit.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// Sixty-four characters, sixteen repeated four times. The rows below cut one off or add one, and
// the log check also searches for the first sixteen.
const QByteArray kSecret = QByteArray("0123456789abcdef").repeated(4);
// Home puts the first two runs in the delivery log. The third stays unknown until a test accepts a
// message for it.
const QString kRun1 = QStringLiteral("11111111111111111111111111111111");
const QString kRun2 = QStringLiteral("22222222222222222222222222222222");
const QString kRun3 = QStringLiteral("33333333333333333333333333333333");
// Waits for peers go on for this long at most; nothing is timed.
constexpr int kPatienceMs = 120000;

// What the receiver wrote to its log.
QStringList g_log;

// Replaces the message handler of the whole process once initTestCase has installed it, so text of
// other categories is dropped here and not passed on.
void keepLog(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    // The category pointer may be null, hence the test before it. The view compares the
    // characters; comparing the bare pointers would not.
    if (context.category && QByteArrayView(context.category) == "qunfa.reports")
        g_log << text;
}

// Sends raw bytes on a connection of their own and returns the status of
// the answer (0: none came).
int exchange(quint16 port, const QByteArray &raw)
{
    // The socket is driven by an event loop instead of blocking waits, so a receiver living in
    // this same thread can accept, read and answer while the request is out.
    QTcpSocket s;
    QByteArray got;
    QEventLoop loop;
    QObject::connect(&s, &QTcpSocket::connected, &s, [&] { s.write(raw); });
    QObject::connect(&s, &QTcpSocket::readyRead, &s, [&] { got += s.readAll(); });
    // The answer counts as finished when the peer closes; no length is parsed. A server that kept
    // the connection open would hold this call until the patience timer fires.
    QObject::connect(&s, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&s, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(kPatienceMs, &loop, &QEventLoop::quit);
    s.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    got += s.readAll();
    // The prefix is nine characters long, so the status stands at positions 9 to 11: "HTTP/1.1 403
    // ..." gives 403. Silence, or an answer of another shape, gives 0.
    if (!got.startsWith("HTTP/1.1 "))
        return 0;
    return got.mid(9, 3).toInt();
}

QByteArray get(const QByteArray &target, const QByteArray &method = "GET")
{
    // "Connection: close" is what ends the loop in exchange(). The zero length tells the server
    // that no body follows, which the POST row needs as well.
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// A report URL as Kannel fetches it: the secret and the fields.
QByteArray report(const QByteArray &fields, const QByteArray &secret = kSecret)
{
    // Nothing is escaped here: callers pass values already percent-encoded, and the rows use that
    // to send odd queries. The key comes first, so a second key inside the fields arrives after
    // it.
    return "/kannel/dlr?key=" + secret + '&' + fields;
}

QByteArray fields(const QString &run, int part, const QByteArray &number, int type, const QByteArray &reply = {})
{
    // The report time is fixed, and the stored time is compared with it later. An empty reply is
    // still sent, as "reply=" with no value.
    return "run=" + run.toLatin1() + "&part=" + QByteArray::number(part) + "&to=" + number
        + "&type=" + QByteArray::number(type) + "&reply=" + reply + "&at=1700000000";
}

void accept(Connection &conn, const QString &run, int part, int parts, const QStringList &numbers)
{
    // The log entry is written inside a transaction and committed before returning, so a report
    // sent afterwards can find its message.
    Transaction t(conn);
    DeliveryLog(conn).accepted(run, part, parts, numbers, {}, {}, 1700000000);
    t.commit();
}

// The -1 values mean that no row was found. The query turns a missing time into 0, so an existing
// row without a time can be told from no row.
struct Stored {
    int state = -1;
    int error = -1;
    qint64 at = -1;
};

Stored stored(Connection &conn, const QString &run, const QString &number, int part)
{
    // Part 0 keeps its state in the delivery row itself, later parts in delivery_msg, so ?3 picks
    // the place to read. Error and time come from the delivery row for either. Rows without a
    // message id are left out.
    Statement s = conn.prepare(QStringLiteral(
        "SELECT CASE WHEN ?3 = 0 THEN d.msg_state"
        " ELSE (SELECT m.state FROM delivery_msg m WHERE m.row = d.id AND m.part = ?3) END, d.error, coalesce(d.at, 0)"
        " FROM delivery_runs r JOIN delivery d ON d.run = r.id WHERE r.run = ?1 AND d.number = ?2 AND d.msg_id IS NOT NULL"));
    s.bind(1, run).bind(2, number).bind(3, qint64(part));
    if (!s.next())
        return {};
    return {int(s.integer(0)), int(s.integer(1)), s.integer(2)};
}

QString show(const DeliveryCounts &c)
{
    return QStringLiteral("delivered %1 failed %2 expired %3 waiting %4").arg(c.delivered).arg(c.failed).arg(c.expired).arg(c.waiting);
}

bool operator==(const DeliveryCounts &a, const DeliveryCounts &b)
{
    return a.delivered == b.delivered && a.failed == b.failed && a.expired == b.expired && a.waiting == b.waiting;
}

// Run 1 has four numbers of one part each, so its four counts add up to 4 after every row of the
// table, as in {1, 2, 0, 1}. Run 2 has one number and can reach only a waiting count while its
// second part is missing.
struct Home {
    Home()
    {
        conn.open();
        accept(conn, kRun1, 0, 1,
               {QStringLiteral("13800000001"), QStringLiteral("13800000002"), QStringLiteral("13800000003"),
                QStringLiteral("13800000004")});
        // Two parts, the second never sent.
        accept(conn, kRun2, 0, 2, {QStringLiteral("+8613900000005")});
    }
    // The order of these two members matters: conn is built from home's paths and password, and it
    // is destroyed first, before the temporary home goes.
    TempHome home;
    Connection conn{home.paths().database(), home.password()};
};

} // namespace

class TestReportReceiver : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void badInputLeavesCountsRight();
    void earlyReportsWaitForTheirMessage();
    void floodKeepsNoReportOut();
    void settingsAndSecret();
};

void TestReportReceiver::initTestCase()
{
    // Turns the category's debug lines on, so that keepLog gets those too and the checks on g_log
    // have something to look at.
    QLoggingCategory::setFilterRules(QStringLiteral("qunfa.reports.debug=true"));
    qInstallMessageHandler(keepLog);
}

void TestReportReceiver::badInputLeavesCountsRight()
{
    Home h;
    ReportReceiver receiver;
    // Without a hold, reports that match no message are counted as unknown at once, so the tally
    // can be read before stop(). The next test keeps the default hold and sees them wait.
    receiver.setHoldMs(0);
    // Port 0 lets the system pick a free port, which receiver.port() then tells.
    QVERIFY2(receiver.start(h.conn, QStringLiteral("127.0.0.1"), 0, kSecret), qPrintable(receiver.errorText().zh()));
    QSignalSpy applied(&receiver, &ReportReceiver::reportsApplied);
    g_log.clear();

    // The rows run in order against one home, so the counts are cumulative. Moving or adding a row
    // changes the expected counts below it and the tallies at the end.
    struct Row {
        const char *name;
        QByteArray raw;
        int status;
        DeliveryCounts run1; // after the row
    };
    const QByteArray n1 = "13800000001", n2 = "13800000002", n3 = "13800000003", n4 = "13800000004";
    const QByteArray wrong = QByteArray("fedcba9876543210").repeated(4);
    // In a query a bare plus stands for a space, so the plus of +86 travels as %2B while the reply
    // text uses plain pluses between its words. Number two stays open through all the bad rows: if
    // one of them were applied, waiting would drop from 1 to 0.
    const std::vector<Row> rows = {
        {"delivered", get(report(fields(kRun1, 0, n1, 1))), 200, {1, 0, 0, 3}},
        {"the same again", get(report(fields(kRun1, 0, n1, 1))), 200, {1, 0, 0, 3}},
        {"failed after delivered", get(report(fields(kRun1, 0, n1, 2))), 200, {1, 0, 0, 3}},
        {"buffered after delivered", get(report(fields(kRun1, 0, n1, 4))), 200, {1, 0, 0, 3}},
        {"at the SMS centre", get(report(fields(kRun1, 0, n2, 8, "ACK%2F"))), 200, {1, 0, 0, 3}},
        {"refused by the SMS centre", get(report(fields(kRun1, 0, n3, 16))), 200, {1, 1, 0, 2}},
        {"failed, switched off", get(report(fields(kRun1, 0, n4, 2, "id%3A7+stat%3AEXPIRD+err%3A001"))), 200, {1, 2, 0, 1}},
        {"wrong secret", get(report(fields(kRun1, 0, n2, 1), wrong)), 403, {1, 2, 0, 1}},
        {"no secret", get("/kannel/dlr?" + fields(kRun1, 0, n2, 1)), 403, {1, 2, 0, 1}},
        {"secret cut short", get(report(fields(kRun1, 0, n2, 1), kSecret.chopped(1))), 403, {1, 2, 0, 1}},
        {"secret with more", get(report(fields(kRun1, 0, n2, 1), kSecret + '0')), 403, {1, 2, 0, 1}},
        {"wrong secret first", get(report("key=" + kSecret + '&' + fields(kRun1, 0, n2, 1), wrong)), 403, {1, 2, 0, 1}},
        {"unknown run", get(report(fields(kRun3, 0, n2, 1))), 200, {1, 2, 0, 1}},
        {"unknown number", get(report(fields(kRun1, 0, "13800009999", 1))), 200, {1, 2, 0, 1}},
        {"part never sent", get(report(fields(kRun2, 1, "%2B8613900000005", 1))), 200, {1, 2, 0, 1}},
        {"part out of range", get(report(fields(kRun1, 1000, n2, 1))), 400, {1, 2, 0, 1}},
        {"part no number", get(report("run=" + kRun1.toLatin1() + "&part=x&to=" + n2 + "&type=1")), 400, {1, 2, 0, 1}},
        {"no such type", get(report(fields(kRun1, 0, n2, 3))), 400, {1, 2, 0, 1}},
        {"no type", get(report("run=" + kRun1.toLatin1() + "&part=0&to=" + n2)), 400, {1, 2, 0, 1}},
        {"number with a letter", get(report(fields(kRun1, 0, "1380000000x", 1))), 400, {1, 2, 0, 1}},
        {"number too long", get(report(fields(kRun1, 0, QByteArray(40, '1'), 1))), 400, {1, 2, 0, 1}},
        {"field twice", get(report(fields(kRun1, 0, n2, 1) + "&type=1")), 400, {1, 2, 0, 1}},
        {"run no token", get(report(fields(QStringLiteral("run%25x"), 0, n2, 1))), 400, {1, 2, 0, 1}},
        {"empty query", get(report({})), 400, {1, 2, 0, 1}},
        {"other path", get("/kannel/dlrx?key=" + kSecret + '&' + fields(kRun1, 0, n2, 1)), 404, {1, 2, 0, 1}},
        {"root", get("/"), 404, {1, 2, 0, 1}},
        {"POST", get(report(fields(kRun1, 0, n2, 1)), "POST"), 405, {1, 2, 0, 1}},
        {"huge query", get(report(fields(kRun1, 0, n2, 1) + "&x=" + QByteArray(20000, 'x'))), 413, {1, 2, 0, 1}},
        {"no HTTP", QByteArray("hello there\r\n\r\n"), 400, {1, 2, 0, 1}},
        {"two lengths", "GET " + report(fields(kRun1, 0, n2, 1)) + " HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n",
         400, {1, 2, 0, 1}},
        {"delivered after the SMS centre", get(report(fields(kRun1, 0, n2, 1))), 200, {2, 2, 0, 0}},
        {"first of two parts, +86", get(report(fields(kRun2, 0, "%2B8613900000005", 1))), 200, {2, 2, 0, 0}},
    };
    DeliveryLog log(h.conn);
    for (const Row &row : rows) {
        // The counts are read as soon as the connection has closed. With no transaction open, a
        // 200 must therefore mean that the report is already in the log.
        const int status = exchange(receiver.port(), row.raw);
        QVERIFY2(status == row.status, qPrintable(QStringLiteral("%1: status %2").arg(QLatin1String(row.name)).arg(status)));
        const DeliveryCounts now = log.counts(kRun1);
        QVERIFY2(now == row.run1, qPrintable(QLatin1String(row.name) + QStringLiteral(": ") + show(now)));
    }
    // The second run's number waits for its second part.
    QVERIFY(log.counts(kRun2) == (DeliveryCounts{0, 0, 0, 1}));
    // The number still counts as waiting, yet its first part is stored as delivered: a number is
    // settled by its parts together, a message by its own report.
    QCOMPARE(stored(h.conn, kRun2, QStringLiteral("+8613900000005"), 0).state, int(DeliveryState::Delivered));

    // Each message's state, reason and time as the reports had them.
    const Stored s1 = stored(h.conn, kRun1, QString::fromLatin1(n1), 0);
    QCOMPARE(s1.state, int(DeliveryState::Delivered));
    QCOMPARE(s1.at, qint64(1700000000));
    QCOMPARE(stored(h.conn, kRun1, QString::fromLatin1(n2), 0).state, int(DeliveryState::Delivered));
    // This report came with an empty reply, so the reason has to follow from type 16 alone.
    const Stored s3 = stored(h.conn, kRun1, QString::fromLatin1(n3), 0);
    QCOMPARE(s3.state, int(DeliveryState::Failed));
    QCOMPARE(DeliveryLog::reason(DeliveryState::Failed, s3.error), Text::say("短信中心拒收"));
    // The reply decodes to "id:7 stat:EXPIRD err:001". Type 2 still decides the state, so the
    // number counts as failed and not as expired; the reply only supplies the reason.
    const Stored s4 = stored(h.conn, kRun1, QString::fromLatin1(n4), 0);
    QCOMPARE(DeliveryLog::reason(DeliveryState::Failed, s4.error), Text::say("关机或不在服务区"));

    const ReceiverTally &t = receiver.tally();
    // Four first reports for run 1, the later delivery of number two and the first part of run 2.
    // The one from the SMS centre is included although it moved no count.
    QCOMPARE(t.applied, 6);
    // The three further reports for number one, which was already delivered: the same again,
    // failed and buffered.
    QCOMPARE(t.repeated, 3);
    QCOMPARE(t.unknown, 3);
    // Five requests with a bad or missing secret, two with another path and the POST.
    QCOMPARE(t.refused, 8);
    // The nine rows with the right secret but bad fields. The huge query, the text that is no HTTP
    // and the doubled length get an error status but appear in none of these tallies.
    QCOMPARE(t.malformed, 9);
    QCOMPARE(t.busy, 0);
    // A window hears of every change, a few at a time.
    QTRY_VERIFY_WITH_TIMEOUT(!applied.isEmpty(), kPatienceMs);
    // One signal may carry several reports, so the first arguments are added up instead of
    // counting signals. The sum is taken after the stop, when whatever was still being gathered
    // must have been announced.
    receiver.stop();
    qint64 signalled = 0;
    for (const QList<QVariant> &args : applied)
        signalled += args.at(0).toLongLong();
    QCOMPARE(signalled, 6);

    // What was ignored is in the log, the secret nowhere.
    QVERIFY(!g_log.isEmpty());
    // The first sixteen characters also occur in the shortened and lengthened keys of the refused
    // rows, so logging one of those would be caught too.
    for (const QString &line : std::as_const(g_log))
        QVERIFY2(!line.contains(QString::fromLatin1(kSecret)) && !line.contains(QString::fromLatin1(kSecret.left(16))),
                 qPrintable(line));
    // One line for each report counted as unknown above.
    QVERIFY(g_log.filter(QStringLiteral("no such message sent")).size() == 3);
    QVERIFY(!g_log.filter(QStringLiteral("/kannel/dlr")).isEmpty());
}

void TestReportReceiver::earlyReportsWaitForTheirMessage()
{
    Home h;
    ReportReceiver receiver;
    QVERIFY(receiver.start(h.conn, QStringLiteral("127.0.0.1"), 0, kSecret));
    DeliveryLog log(h.conn);

    // Kannel's report can come before its answer to the submission: it is
    // held until the message is in the log.
    QCOMPARE(exchange(receiver.port(), get(report(fields(kRun3, 0, "13700000001", 1)))), 200);
    // The request was answered with 200 although nothing matched. An unknown count of 0 shows that
    // the report is being held, not given up.
    QCOMPARE(receiver.tally().unknown, 0);
    // Nobody tells the receiver about the new message. The wait below runs the event loop until
    // the receiver has found it by itself.
    accept(h.conn, kRun3, 0, 1, {QStringLiteral("13700000001")});
    QTRY_COMPARE_WITH_TIMEOUT(log.counts(kRun3).delivered, 1, kPatienceMs);

    // A report served while the connection's owner is inside a transaction
    // is applied after it.
    {
        // exchange() runs the event loop while this transaction is open, so the receiver gets its
        // request in the middle of the owner's work on the shared connection.
        Transaction t(h.conn);
        QCOMPARE(exchange(receiver.port(), get(report(fields(kRun1, 0, "13800000001", 16)))), 200);
        // A connection sees its own uncommitted changes, so 0 here means that the report has not
        // been applied yet, not merely that it is hidden until the commit.
        QCOMPARE(log.counts(kRun1).failed, 0);
        t.commit();
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.counts(kRun1).failed, 1, kPatienceMs);

    // One that never finds its message is given up at the stop, counted once.
    QCOMPARE(exchange(receiver.port(), get(report(fields(kRun1, 0, "13800009999", 1)))), 200);
    receiver.stop();
    QCOMPARE(receiver.tally().unknown, 1);
    // The held report for run 3 and the one that waited for the transaction. The report given up
    // at the stop is not among them.
    QCOMPARE(receiver.tally().applied, 2);
    QVERIFY(!receiver.isListening());
    QVERIFY(log.counts(kRun1) == (DeliveryCounts{0, 1, 0, 3}));
}

void TestReportReceiver::floodKeepsNoReportOut()
{
    Home h;
    ReportReceiver receiver;
    QVERIFY(receiver.start(h.conn, QStringLiteral("127.0.0.1"), 0, kSecret));
    // More idle connections than the receiver keeps, then wrong secrets in a
    // row: Kannel's report still gets in and counts once.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // These sockets connect and then send nothing. The vector keeps them alive to the end of the
    // test, so the receiver has to cope with them during all requests that follow.
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, receiver.port());
    }
    // A socket passes once it is connected or has been turned away; the wait only makes sure that
    // no attempt is still pending when the requests start.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.begin(), idle.end(),
                                         [](const auto &s) { return s->state() != QAbstractSocket::ConnectingState; }),
                             kPatienceMs);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(exchange(receiver.port(), get(report(fields(kRun1, 0, "13800000002", 2), QByteArray(64, 'e')))), 403);
    // The refused requests reported the same number as failed, this one reports it as delivered.
    // The counts below must show one delivered and none failed.
    QCOMPARE(exchange(receiver.port(), get(report(fields(kRun1, 0, "13800000002", 1)))), 200);
    QVERIFY(DeliveryLog(h.conn).counts(kRun1) == (DeliveryCounts{1, 0, 0, 3}));
    // Exactly the 200 wrong secrets: the idle connections made no request and are not counted as
    // refused.
    QCOMPARE(receiver.tally().refused, 200);
}

void TestReportReceiver::settingsAndSecret()
{
    Home h;
    ReportReceiver receiver;
    // Off with port 0; an address that is no IP address is said so.
    Settings(h.home.paths()).setReportReceiver({QStringLiteral("127.0.0.1"), 0, QString()});
    // In the settings port 0 means off, whereas start() called with port 0 takes a free port.
    // Being off also returns false and leaves an error text.
    QVERIFY(!receiver.startConfigured(h.conn, h.home.paths()));
    QVERIFY(!receiver.errorText().isEmpty());
    // Host names are not looked up, not even this one. The message has to quote the rejected text
    // so that the operator can find it in the settings.
    QVERIFY(!receiver.start(h.conn, QStringLiteral("localhost"), 0, kSecret));
    QVERIFY(receiver.errorText().zh().contains(QStringLiteral("localhost")));

    // The stored address and port, and the home's own secret.
    quint16 port = 0;
    {
        // Listens only to learn the number of a free port. The block closes it again, which must
        // happen before the receiver can listen there.
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost, 0));
        port = free.serverPort();
    }
    Settings(h.home.paths()).setReportReceiver({QStringLiteral("127.0.0.1"), port, QString()});
    QVERIFY2(receiver.startConfigured(h.conn, h.home.paths()), qPrintable(receiver.errorText().zh()));
    QCOMPARE(receiver.port(), port);
    const QByteArray secret = Settings(h.home.paths()).kannelReportSecret();
    // kSecret has served the other tests but is not this home's secret, so a receiver started from
    // the settings must refuse it.
    QCOMPARE(exchange(port, get(report(fields(kRun1, 0, "13800000001", 1)))), 403);
    QCOMPARE(exchange(port, get(report(fields(kRun1, 0, "13800000001", 1), secret))), 200);
    QCOMPARE(DeliveryLog(h.conn).counts(kRun1).delivered, 1);

    // A port taken: the reason, in the operator's words.
    ReportReceiver second;
    // The first receiver is still listening on this port, so it must stay alive until this check
    // is done.
    QVERIFY(!second.start(h.conn, QStringLiteral("127.0.0.1"), port, secret));
    QVERIFY(second.errorText().zh().contains(QString::number(port)));
}

QTEST_GUILESS_MAIN(TestReportReceiver)
#include "test_report_receiver.moc"
