// The Kannel client against a stand-in smsbox: what a sendsms request
// carries, how every kind of answer maps to a code, the numbers Kannel would
// drop without a word, and proxies from the environment.
#include "canned_server.h"
#include "fake_gateway.h"
#include "gateway/comma_text.h"
#include "gateway/env_proxy.h"
#include "gateway/gateway_protocol.h"
#include "gateway/http_gateway.h"
#include "gateway/kannel_gateway.h"

#include <QTcpServer>
#include <QTest>

using namespace qunfa;
using namespace qunfa::gateway;

namespace {

// The length is counted from the text, so the client knows where the body ends without waiting for
// the connection to close: "OK" gives Content-Length: 2. The reason phrase is a mere X, since the
// status number and the body carry the meaning.
QByteArray kannelAnswer(int status, const QByteArray &text)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/html\r\nContent-Length: "
        + QByteArray::number(text.size()) + "\r\n\r\n" + text;
}

const QByteArray kAccepted = kannelAnswer(202, "0: Accepted for delivery");

// The password holds '&', '=' and '+', which mean something in a URL, and a character outside
// ASCII, so a wrong encoding on the way to the header shows. The SMS centre is empty here, and a
// test that needs one sets it.
KannelSettings settings()
{
    return {QStringLiteral("tester"), QStringLiteral("p&ss=+中"), QStringLiteral("10690001"), QString(),
            QStringLiteral("0.04")};
}

// The address may be a bare host or a whole URL. A QCOMPARE that fails in here returns from this
// helper only: the test is marked failed, but its next lines still run.
void pointAt(KannelGateway &gw, const QString &address, quint16 port)
{
    gw.configure(settings());
    QCOMPARE(gw.setAddress(address, port), 0);
}

// The credentials passed along are marked as ignored because Kannel's user and password come from
// configure(). That the request names "tester" is checked in the first test.
SubmitResult submit(Gateway &gw, const QStringList &numbers, const QString &part = QStringLiteral("你好"))
{
    return test::submitNumbers(gw, numbers, part, {QStringLiteral("ignored"), QStringLiteral("ignored")});
}

// Gives a test a known proxy environment and puts the old one back at the end of the scope. The
// environment belongs to the whole process, so the guard has to live as long as the requests that
// depend on it.
class EnvGuard {
public:
    explicit EnvGuard(const QHash<QByteArray, QByteArray> &values)
    {
        // These are saved and cleared even when the test sets none of them, so that a proxy
        // configured on the machine cannot change a result.
        for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY"}) {
            m_saved.insert(name, qgetenv(name));
            qunsetenv(name);
        }
        // A name given here must be one of those listed above, as only those are put back
        // afterwards.
        for (auto it = values.begin(); it != values.end(); ++it)
            qputenv(it.key().constData(), it.value());
    }
    ~EnvGuard()
    {
        // qgetenv returns an empty value for an unset variable and for an empty one, so both end
        // up unset.
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it)
            it.value().isEmpty() ? qunsetenv(it.key().constData()) : qputenv(it.key().constData(), it.value());
    }

private:
    QHash<QByteArray, QByteArray> m_saved;
};

} // namespace

// Slots named with _data supply the rows for the slot of the same name, which fetches the columns
// by name. A column renamed or given another type in one of the two must be changed in the other
// as well.
class KannelGatewayTest : public QObject {
    Q_OBJECT
private slots:
    void requestCarriesTheBatch();
    void codingFollowsTheAlphabet_data();
    void codingFollowsTheAlphabet();
    void answers_data();
    void answers();
    void everyNumberDenied();
    void lostAnswersAreOfUnknownOutcome_data();
    void lostAnswersAreOfUnknownOutcome();
    void reportsAskedWithTheirPlace();
    void reportUrlBase_data();
    void reportUrlBase();
    void sendsmsPath();
    void noAccountAtKannel();
    void environmentProxy_data();
    void environmentProxy();
    void bothGatewaysGoThroughTheProxy();
};

void KannelGatewayTest::requestCarriesTheBatch()
{
    CannedServer server;
    server.reply = kAccepted;
    KannelGateway gw;
    pointAt(gw, QStringLiteral("127.0.0.1"), server.port());
    KannelSettings s = settings();
    // A blank and Chinese characters in the SMS centre's name: a header value goes out as UTF-8,
    // not cut or escaped.
    s.smsc = QStringLiteral("移动 1");
    gw.configure(s);

    // A blank would split a number in two and other characters make Kannel
    // drop it silently: those are refused here; a number named twice gets one
    // message from Kannel and is named once.
    const QStringList batch{QStringLiteral("+8613800000001"), QStringLiteral("138 0000 0002"),
                            QStringLiteral("138-0000-0003"), QStringLiteral("+8613800000001"), QStringLiteral("1380000000x"),
                            QStringLiteral("13800000004")};
    // The signs '&', '%', '=' and '?' would be altered or cut by a wrong URL encoding. The body is
    // compared with this text in full below.
    const QString part = QStringLiteral("第一部分：你好，世界 & 100% = ok?");
    const SubmitResult r = submit(gw, batch, part);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.price, QStringLiteral("0.04"));
    // Six entries, less two refused and one named twice, leave three messages.
    QCOMPARE(r.count, 3);
    const QList<NumberRefusal> refused = r.refused;
    // The index is the place in the caller's list, not among the numbers sent: 1 is the one with
    // blanks, 4 the one ending in x. The repeated number at 3 is neither counted nor refused.
    QCOMPARE(refused.size(), 2);
    QCOMPARE(refused[0].index, 1);
    QCOMPARE(refused[0].code, int(BadNumber));
    QCOMPARE(refused[1].index, 4);

    // The whole batch goes in one request, not one request for each number.
    QCOMPARE(server.requests.size(), 1);
    const SeenRequest &req = server.requests.first();
    // A POST: the text is the body, the rest rides in headers, and no URL
    // holds the password for a proxy or an access log to keep.
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, QByteArray("/cgi-bin/sendsms"));
    // The request line is all that comes before the first line break of the raw bytes.
    QVERIFY(!req.raw.left(req.raw.indexOf("\r\n")).contains("p&ss"));
    QCOMPARE(req.headers.value("content-type"), QByteArray("text/plain; charset=UTF-8"));
    QCOMPARE(req.headers.value("x-kannel-username"), QByteArray("tester"));
    QCOMPARE(QString::fromUtf8(req.headers.value("x-kannel-password")), QStringLiteral("p&ss=+中"));
    QCOMPARE(req.headers.value("x-kannel-from"), QByteArray("10690001"));
    // Blanks separate the numbers here, which is why a number with a blank inside is refused. The
    // plus sign and the hyphens are left as written, and the order is that of the batch.
    QCOMPARE(req.headers.value("x-kannel-to"), QByteArray("+8613800000001 138-0000-0003 13800000004"));
    QCOMPARE(QString::fromUtf8(req.body), part);
    // Coding 2 is UCS-2, needed here for the Chinese text.
    QCOMPARE(req.headers.value("x-kannel-coding"), QByteArray("2"));
    QCOMPARE(QString::fromUtf8(req.headers.value("x-kannel-smsc")), QStringLiteral("移动 1"));

    // Nothing to send when no number is left: no request, each one refused.
    const SubmitResult none = submit(gw, {QStringLiteral("a b"), QString()});
    // The code is 0 although no message went out, so a caller has to read the count and the
    // refusals as well. An empty number is refused like a malformed one.
    QCOMPARE(none.code, 0);
    QCOMPARE(none.count, 0);
    QCOMPARE(none.refused.size(), 2);
    QCOMPARE(server.requests.size(), 1);

    // No sender: Kannel's default sender applies, "from" is left out.
    s.sender.clear();
    // With no SMS centre its header is left out as well, not sent with an empty value.
    s.smsc.clear();
    gw.configure(s);
    QCOMPARE(submit(gw, {QStringLiteral("13800000005")}).code, 0);
    QVERIFY(!server.requests.last().headers.contains("x-kannel-from"));
    QVERIFY(!server.requests.last().headers.contains("x-kannel-smsc"));

    // A setting that cannot be a header is refused here, and nothing is sent.
    for (const QString &bad : {QStringLiteral("pw\r\nX-Kannel-To: 10086"), QStringLiteral("pw\n"), QStringLiteral("p\x01w")}) {
        // The first value would end its own header and start a second X-Kannel-To, the second
        // holds a lone newline, the third another control character. In that one the escape ends
        // after 01, as 'w' is no hex digit.
        s.password = bad;
        gw.configure(s);
        const SubmitResult refused = submit(gw, {QStringLiteral("13800000006")});
        QCOMPARE(refused.code, int(MalformedRequest));
        QVERIFY(outcomeOf(refused.code) == Outcome::NothingSent);
        QCOMPARE(gw.describe(refused.code), QStringLiteral("Kannel网关的用户名、密码、发送号码或短信中心含有换行等控制字符，无法发送"));
    }
    // The two are the first batch and the one without a sender. The batch with no usable number
    // and the three bad passwords added none.
    QCOMPARE(server.requests.size(), 2);
}

// A text may go out in the 7-bit alphabet only if each of its characters is accepted for it. A
// single one that is not makes the whole message UCS-2.
void KannelGatewayTest::codingFollowsTheAlphabet_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("ucs2");
    // Besides plain letters this holds the signs that take an escape in the GSM alphabet, such as
    // {, ], ~ and |, and those with other codes there than in ASCII: @, $ and _. None of them
    // calls for UCS-2.
    QTest::newRow("ascii") << QStringLiteral("Hello, world! 100% {ok} [x] ~^|\\ @$_\r\n") << false;
    QTest::newRow("chinese") << QStringLiteral("你好") << true;
    // ASCII, but not in the GSM alphabet, so being ASCII is not enough.
    QTest::newRow("backquote") << QStringLiteral("a`b") << true;
    // The GSM alphabet does have this letter, yet UCS-2 is expected: the choice is stricter than
    // the alphabet alone.
    QTest::newRow("latin") << QStringLiteral("café") << true;
    QTest::newRow("tab") << QStringLiteral("a\tb") << true;
    // A character outside the basic plane, two units in a QString. The body must still arrive as
    // proper UTF-8.
    QTest::newRow("emoji") << QStringLiteral("ok 😀") << true;
}

void KannelGatewayTest::codingFollowsTheAlphabet()
{
    QFETCH(QString, part);
    QFETCH(bool, ucs2);
    CannedServer server;
    server.reply = kAccepted;
    KannelGateway gw;
    pointAt(gw, QStringLiteral("127.0.0.1"), server.port());
    QCOMPARE(submit(gw, {QStringLiteral("13800000001")}, part).code, 0);
    const SeenRequest &req = server.requests.first();
    // The body is UTF-8 whichever coding is chosen. The coding header tells Kannel how to send the
    // text on, not how the request is written.
    QCOMPARE(QString::fromUtf8(req.body), part);
    QCOMPARE(req.headers.value("content-type"), QByteArray("text/plain; charset=UTF-8"));
    QCOMPARE(req.headers.contains("x-kannel-coding"), ucs2);
}

// Each row is a complete raw answer with the code it must become. "final" and "unknown" are both
// false only for success. They decide what a caller may do next: after a final failure the batch
// can be sent again, after an unknown one that could deliver it twice.
void KannelGatewayTest::answers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("final");   // nothing was sent
    QTest::addColumn<bool>("unknown"); // it may have been sent
    QTest::addColumn<QString>("reason");
    QTest::newRow("accepted") << kAccepted << 0 << false << false << QString();
    // Success does not hang on the leading 0: "3:" with status 202 means the message is queued,
    // and it counts as sent. The line break at the end is allowed.
    QTest::newRow("queued") << kannelAnswer(202, "3: Queued for later delivery\n") << 0 << false << false << QString();
    QTest::newRow("auth") << kannelAnswer(403, "Authorization failed for sendsms") << int(KannelAuthFailed) << true
                          << false << QStringLiteral("Kannel网关的用户名或密码错误");
    QTest::newRow("sender") << kannelAnswer(400, "Sender missing and no global set, rejected") << int(KannelNoSender)
                            << true << false << QStringLiteral("Kannel网关要求填写发送号码");
    // The same status 403 as the failed login above, so the text of the answer has to tell the two
    // apart.
    QTest::newRow("routing") << kannelAnswer(403, "Not routable. Do not try again.") << int(KannelNotRoutable) << true
                             << false << QStringLiteral("Kannel网关找不到可以发送该短信的短信中心");
    QTest::newRow("temporary") << kannelAnswer(503, "Temporal failure, try again later.") << int(KannelTemporary)
                               << true << false << QStringLiteral("Kannel网关暂时无法发送，请稍后再试");
    // The control character is dropped before the server's words are shown to the user.
    QTest::newRow("other 4xx") << kannelAnswer(404, "Not\x01 found") << int(KannelRejected) << true << false
                               << QStringLiteral("Kannel网关拒绝了发送请求（Not found）");
    // A 500 may come after part of the work was done, so it cannot be taken as proof that nothing
    // went out.
    QTest::newRow("sending failed") << kannelAnswer(500, "Sending failed.") << int(KannelServerError) << false << true
                                    << QStringLiteral("Kannel网关内部错误，短信可能已经发出，也可能没有（Sending failed.）");
    // An answer from a server in front of Kannel says nothing of what Kannel did with the request.
    // The empty reason means that the wording is not checked.
    QTest::newRow("front server") << kannelAnswer(502, "<html>Bad Gateway</html>") << int(KannelServerError) << false
                                  << true << QString();
    // Kannel accepts with 202 and a numbered text. A plain 200 comes from something else, and as
    // the request was read by someone, the outcome is unknown.
    QTest::newRow("not kannel") << kannelAnswer(200, "OK") << int(MalformedAnswer) << false << true << QString();
    // Begins like a success, but the body is far too long for an answer of Kannel's and is not
    // accepted on its first words.
    QTest::newRow("huge") << kannelAnswer(202, "0: " + QByteArray(100000, 'x')) << int(MalformedAnswer) << false
                          << true << QString();
    const QByteArray chunkedHead = "HTTP/1.1 202 X\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The sizes are hexadecimal: f is the 15 bytes of "0: Accepted for", and 09 the 9 bytes of "
    // delivery" with its leading blank. The leading zero and the extension after the semicolon
    // must not disturb the reading. Joined, the chunks give the usual text of success.
    QTest::newRow("chunked") << chunkedHead + "f\r\n0: Accepted for\r\n09;ext=1\r\n delivery\r\n0\r\n\r\n" << 0 << false
                             << false << QString();
    // Malformed at once, not after the wait for the rest of a body that large.
    QTest::newRow("chunk size that overflows") << chunkedHead + "7FFFFFFFFFFFFFFF\r\n0: Accepted" << int(MalformedAnswer)
                                               << false << true << QString();
    // Hexadecimal 1001 is 4097 bytes, already too many. Only the first few arrive, so the answer
    // has to be judged by the announced size, and what is there must not pass for a success.
    QTest::newRow("chunk size past the answer limit") << chunkedHead + "1001\r\n0: Accepted" << int(MalformedAnswer)
                                                      << false << true << QString();
    // Neither chunk is too large alone: 0x800 is 2048 and 0x801 is 2049, together 4097. The data
    // of the second never comes, so the sum has to be checked as soon as its size is read.
    QTest::newRow("chunks that add up past the limit")
        << chunkedHead + "800\r\n" + QByteArray(0x800, 'x') + "\r\n801\r\n" << int(MalformedAnswer) << false << true
        << QString();
    // A parser that allows a sign would read a negative length here.
    QTest::newRow("chunk size that is no number") << chunkedHead + "-5\r\n0: Accepted" << int(MalformedAnswer) << false
                                                  << true << QString();
}

void KannelGatewayTest::answers()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    QFETCH(bool, final);
    QFETCH(bool, unknown);
    QFETCH(QString, reason);
    CannedServer server;
    server.reply = reply;
    KannelGateway gw;
    pointAt(gw, QStringLiteral("127.0.0.1"), server.port());
    const SubmitResult r = submit(gw, {QStringLiteral("13800000001"), QStringLiteral("13800000002")});
    QCOMPARE(r.code, code);
    // The outcome is derived from the code alone, so each code belongs to one kind of outcome for
    // good.
    QCOMPARE(outcomeOf(code) == Outcome::NothingSent, final);
    QCOMPARE(outcomeOf(code) == Outcome::Unknown, unknown);
    // The price is the one from the settings, as Kannel's answer names none. On failure both price
    // and count stay empty, so nothing is booked for messages that may not exist.
    if (code == 0) {
        QCOMPARE(r.count, 2);
        QCOMPARE(r.price, QStringLiteral("0.04"));
        QVERIFY(r.refused.isEmpty());
    } else {
        QCOMPARE(r.count, 0);
        QVERIFY(r.price.isEmpty());
    }
    // Some descriptions quote the server's words, as in the "Not found" row, so the question goes
    // to the same gateway object that made the request.
    if (!reason.isEmpty()) {
        QCOMPARE(gw.describe(code), reason);
    }
}

void KannelGatewayTest::everyNumberDenied()
{
    // Kannel sends nothing and names no number: each is a refused number,
    // so that the batch does not come back to the list to be refused again.
    CannedServer server;
    // The status is 400, as for a missing sender. Only the text shows that the numbers were the
    // reason.
    server.reply = kannelAnswer(400, "Number(s) has/have been denied by white- and/or black-lists.");
    KannelGateway gw;
    pointAt(gw, QStringLiteral("127.0.0.1"), server.port());
    const SubmitResult r = submit(gw, {QStringLiteral("13900000001"), QStringLiteral("x y"), QStringLiteral("13900000002")});
    // The code is 0 because the batch is settled: each number has its own verdict, and there is
    // nothing left to try again.
    QCOMPARE(r.code, 0);
    QCOMPARE(r.count, 0);
    const QList<NumberRefusal> refused = r.refused;
    QCOMPARE(refused.size(), 3);
    // Numbers denied by Kannel and those refused before sending are merged in the order of the
    // caller's list: 0 and 2 come from Kannel, 1 never left.
    QCOMPARE(refused[0].index, 0);
    QCOMPARE(refused[0].code, int(KannelDenied));
    QCOMPARE(refused[1].index, 1);
    QCOMPARE(refused[1].code, int(BadNumber));
    QCOMPARE(refused[2].index, 2);
    QCOMPARE(gw.describe(KannelDenied), QStringLiteral("号码被Kannel网关的黑名单或白名单拒绝"));
}

void KannelGatewayTest::lostAnswersAreOfUnknownOutcome_data()
{
    QTest::addColumn<bool>("silent"); // the server reads and never answers
    QTest::newRow("connection closed") << false;
    QTest::newRow("no answer") << true;
}

void KannelGatewayTest::lostAnswersAreOfUnknownOutcome()
{
    QFETCH(bool, silent);
    CannedServer server;
    // No reply is set in either row. The server reads the request and then either closes the
    // connection or keeps silent until the client gives up.
    server.closeAfter = !silent;
    KannelGateway gw;
    // Milliseconds. Short, because the silent row has to wait the whole time out.
    gw.setTimeout(300);
    pointAt(gw, QStringLiteral("127.0.0.1"), server.port());
    const SubmitResult r = submit(gw, {QStringLiteral("13800000001")});
    QVERIFY(r.code != 0);
    // The two rows may end in different codes, so only the kind of outcome is fixed, and the code
    // is printed when it is wrong.
    QVERIFY2(outcomeOf(r.code) == Outcome::Unknown, qPrintable(QString::number(r.code)));
    // One request and no more: a client that tried again by itself after a lost answer could send
    // the messages twice.
    QCOMPARE(server.requests.size(), 1);

    // A refused connection proves that nothing was sent.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    // Port 0 lets the system choose a free one. It has to be read before close(), after which the
    // server reports 0. With the listener gone, a connection to that port is refused.
    const quint16 port = probe.serverPort();
    probe.close();
    KannelGateway closed;
    pointAt(closed, QStringLiteral("127.0.0.1"), port);
    const SubmitResult refused = submit(closed, {QStringLiteral("13800000001")});
    QCOMPARE(refused.code, int(ConnectionRefused));
    QVERIFY(outcomeOf(refused.code) == Outcome::NothingSent);
}

void KannelGatewayTest::reportsAskedWithTheirPlace()
{
    CannedServer server;
    server.reply = kAccepted;
    KannelGateway gw;
    pointAt(gw, QStringLiteral("127.0.0.1"), server.port());
    const QString run = QStringLiteral("0123456789abcdef0123456789abcdef");

    // No report URL: nothing asked.
    gw.setReportTarget(run, 0);
    // A place was set but no URL, and the submission goes out as usual without either of the
    // report headers.
    QCOMPARE(submit(gw, {QStringLiteral("13800000001")}).code, 0);
    QVERIFY(!server.requests.last().headers.contains("x-kannel-dlr-mask"));
    QVERIFY(!server.requests.last().headers.contains("x-kannel-dlr-url"));

    // Every kind of report, to a URL with the run, the part, and Kannel's
    // escapes for the number, the type, the SMS centre's words and the time.
    const QByteArray secret(64, 'a');
    // The base ends with the key, so the run, the part and the escapes can be appended with '&'.
    const QString base = KannelGateway::reportUrlBase(QStringLiteral("127.0.0.1"), 13080, secret);
    gw.setReportUrl(base);
    // The place belongs to the submission that follows: the 1 comes back as part=1 in the URL
    // below.
    gw.setReportTarget(run, 1);
    QCOMPARE(submit(gw, {QStringLiteral("13800000002")}).code, 0);
    const SeenRequest &req = server.requests.last();
    // 31 is 1 + 2 + 4 + 8 + 16, one bit for each kind of report Kannel knows.
    QCOMPARE(req.headers.value("x-kannel-dlr-mask"), QByteArray("31"));
    // The percent signs must arrive unescaped, since Kannel replaces %p, %d, %A and %T itself when
    // it calls the URL. Any other percent sign in the URL would be taken for such an escape.
    QCOMPARE(req.headers.value("x-kannel-dlr-url"),
             "http://127.0.0.1:13080/kannel/dlr?key=" + secret + "&run=" + run.toLatin1()
                 + "&part=1&to=%p&type=%d&reply=%A&at=%T");
    // The URL stays out of the request line, where access logs would keep it.
    QVERIFY(!req.raw.left(req.raw.indexOf("\r\n")).contains(secret));

    // A run that is no token of the engine's could hold a '%' for Kannel to
    // misread: no report asked then.
    gw.setReportTarget(QStringLiteral("run%20x"), 0);
    // The message still goes out. Only the report is given up.
    QCOMPARE(submit(gw, {QStringLiteral("13800000003")}).code, 0);
    QVERIFY(!server.requests.last().headers.contains("x-kannel-dlr-url"));
}

// An empty base means that no usable URL can be made, and a gateway without a URL asks for no
// reports. The host and the key go in unescaped, so whatever would need escaping is turned down.
void KannelGatewayTest::reportUrlBase_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("base");
    const QByteArray s(64, 'f');
    const QString tail = QStringLiteral("/kannel/dlr?key=") + QString::fromLatin1(s);
    QTest::newRow("IPv4") << "127.0.0.1" << 13080 << s << QStringLiteral("http://127.0.0.1:13080") + tail;
    // An IPv6 address takes brackets, or its colons would run into the one before the port.
    QTest::newRow("IPv6") << "::1" << 13080 << s << QStringLiteral("http://[::1]:13080") + tail;
    // The port is written out even when it is the default of http.
    QTest::newRow("host name") << "reports.lan" << 80 << s << QStringLiteral("http://reports.lan:80") + tail;
    QTest::newRow("no host") << "" << 13080 << s << QString();
    QTest::newRow("blank in host") << "a b" << 13080 << s << QString();
    // The scope is set off by a percent sign, which Kannel would read as one of its escapes.
    QTest::newRow("scope in host") << "fe80::1%eth0" << 13080 << s << QString();
    QTest::newRow("port 0") << "127.0.0.1" << 0 << s << QString();
    QTest::newRow("secret needs escaping") << "127.0.0.1" << 13080 << QByteArray("ab%cd") << QString();
}

void KannelGatewayTest::reportUrlBase()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QByteArray, secret);
    QFETCH(QString, base);
    QCOMPARE(KannelGateway::reportUrlBase(host, port, secret), base);
}

void KannelGatewayTest::sendsmsPath()
{
    CannedServer server;
    server.reply = kAccepted;
    KannelGateway gw;
    // The port inside the URL wins over the argument: 1 is passed, yet the request reaches the
    // server. The slash at the end of the path is dropped, and the path replaces the default
    // /cgi-bin/sendsms.
    pointAt(gw, QStringLiteral("http://127.0.0.1:%1/gw/send/").arg(server.port()), 1);
    QCOMPARE(gw.sendsmsUrl().path(), QStringLiteral("/gw/send"));
    QCOMPARE(submit(gw, {QStringLiteral("13800000001")}).code, 0);
    QCOMPARE(server.requests.first().path, QByteArray("/gw/send"));

    KannelGateway none;
    // Without an address the submission fails before any connection is tried.
    QCOMPARE(submit(none, {QStringLiteral("13800000001")}).code, int(NoAddress));
    // Another scheme than http is turned down when the address is set, not at the first
    // submission.
    QCOMPARE(none.setAddress(QStringLiteral("ftp://127.0.0.1"), 13013), int(InvalidAddress));
}

void KannelGatewayTest::noAccountAtKannel()
{
    CannedServer server;
    server.reply = kAccepted;
    KannelGateway gw;
    pointAt(gw, QStringLiteral("127.0.0.1"), server.port());
    // Callers ask these two before they rely on repeating a submission under its key or on balance
    // and recharge. For Kannel both are false.
    QVERIFY(!gw.hasIdempotency());
    QVERIFY(!gw.hasAccountOperations());
    const BalanceResult balance = gw.balance({QStringLiteral("a"), QStringLiteral("b")});
    // The calls still return a result when made anyway: a negative code whose description names
    // the operation, so balance and recharge need different codes.
    QVERIFY(balance.code < 0);
    QCOMPARE(gw.describe(balance.code), QStringLiteral("该网关不支持余额查询"));
    const RechargeResult recharged = gw.recharge({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("c"),
                                                 QStringLiteral("d"));
    QCOMPARE(gw.describe(recharged.code), QStringLiteral("该网关不支持充值"));
    // Both were answered locally, without a word to Kannel.
    QVERIFY(server.requests.isEmpty());
    // The other gateway answers yes to the same two questions, so the answers depend on the
    // gateway and are no fixed default.
    HttpGateway qunfaProtocol;
    QVERIFY(qunfaProtocol.hasIdempotency());
    QVERIFY(qunfaProtocol.hasAccountOperations());
}

// An empty proxy column means that the variable is not set. The expected text starts with "socks5"
// for that kind of proxy, so a proxy of the wrong type cannot pass on host and port alone.
void KannelGatewayTest::environmentProxy_data()
{
    QTest::addColumn<QByteArray>("httpProxy");
    QTest::addColumn<QByteArray>("httpsProxy");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // host:port, "socks5 host:port" or empty for none
    QTest::newRow("http") << QByteArray("http://proxy.lan:3128") << QByteArray() << QByteArray()
                          << QStringLiteral("http://sms.example.com:13013/") << QStringLiteral("proxy.lan:3128");
    QTest::newRow("bare host") << QByteArray("proxy.lan:8080") << QByteArray() << QByteArray()
                               << QStringLiteral("http://sms.example.com/") << QStringLiteral("proxy.lan:8080");
    // With no port named it is 1080, not the 80 of http.
    QTest::newRow("default port") << QByteArray("proxy.lan") << QByteArray() << QByteArray()
                                  << QStringLiteral("http://sms.example.com/") << QStringLiteral("proxy.lan:1080");
    QTest::newRow("https uses https_proxy") << QByteArray("http://p1:1") << QByteArray("http://p2:2") << QByteArray()
                                            << QStringLiteral("https://sms.example.com/") << QStringLiteral("p2:2");
    // The http proxy is not borrowed for an https address: without a proxy of its own the
    // connection is direct.
    QTest::newRow("https without one") << QByteArray("http://p1:1") << QByteArray() << QByteArray()
                                       << QStringLiteral("https://sms.example.com/") << QString();
    QTest::newRow("socks") << QByteArray("socks5://s:1081") << QByteArray() << QByteArray()
                           << QStringLiteral("http://sms.example.com/") << QStringLiteral("socks5 s:1081");
    // A gateway on the same machine is reached directly even though no_proxy is empty. The next
    // row asks the same of the name localhost.
    QTest::newRow("loopback") << QByteArray("http://p1:1") << QByteArray() << QByteArray()
                              << QStringLiteral("http://127.0.0.1:13013/") << QString();
    QTest::newRow("localhost") << QByteArray("http://p1:1") << QByteArray() << QByteArray()
                               << QStringLiteral("http://localhost:13013/") << QString();
    // Entries are separated by commas, with blanks allowed. The leading dot takes in the hosts
    // below the domain, and the entry that does not match is passed over.
    QTest::newRow("no_proxy domain") << QByteArray("http://p1:1") << QByteArray() << QByteArray("foo, .example.com")
                                     << QStringLiteral("http://sms.example.com/") << QString();
    // The URL names no port, yet the entry with :80 still covers it.
    QTest::newRow("no_proxy exact") << QByteArray("http://p1:1") << QByteArray() << QByteArray("10.1.2.3:80")
                                    << QStringLiteral("http://10.1.2.3/") << QString();
    // The host does end in these letters, but not at a dot. An entry matches whole labels only, so
    // the proxy stays in use.
    QTest::newRow("no_proxy other") << QByteArray("http://p1:1") << QByteArray() << QByteArray("ample.com")
                                    << QStringLiteral("http://sms.example.com/") << QStringLiteral("p1:1");
    QTest::newRow("no_proxy star") << QByteArray("http://p1:1") << QByteArray() << QByteArray("*")
                                   << QStringLiteral("http://sms.example.com/") << QString();
    // A proxy of an unknown kind is left out and the connection goes direct. It is not tried as an
    // http proxy.
    QTest::newRow("unknown scheme") << QByteArray("ftp://p1:1") << QByteArray() << QByteArray()
                                    << QStringLiteral("http://sms.example.com/") << QString();
}

void KannelGatewayTest::environmentProxy()
{
    QFETCH(QByteArray, httpProxy);
    QFETCH(QByteArray, httpsProxy);
    QFETCH(QByteArray, noProxy);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QHash<QByteArray, QByteArray> env;
    // Left out when empty, so that the variable is absent and not set to an empty value.
    if (!httpProxy.isEmpty())
        env.insert("http_proxy", httpProxy);
    if (!httpsProxy.isEmpty())
        env.insert("https_proxy", httpsProxy);
    if (!noProxy.isEmpty())
        env.insert("no_proxy", noProxy);
    EnvGuard guard(env);
    // Needs the namespace in front: inside the class the plain name finds this test slot, not the
    // function under test.
    const QNetworkProxy p = gateway::environmentProxy(QUrl(url));
    QString got;
    if (p.type() == QNetworkProxy::HttpProxy)
        got = QStringLiteral("%1:%2").arg(p.hostName()).arg(p.port());
    else if (p.type() == QNetworkProxy::Socks5Proxy)
        got = QStringLiteral("socks5 %1:%2").arg(p.hostName()).arg(p.port());
    else
        QCOMPARE(p.type(), QNetworkProxy::NoProxy);
    QCOMPARE(got, expected);
}

void KannelGatewayTest::bothGatewaysGoThroughTheProxy()
{
    // The stand-in is the proxy: a request for a host it is not arrives
    // there in absolute form. 192.0.2.1 is never reached directly.
    CannedServer proxy;
    // Needs the port, so the server comes first. The guard lasts to the end of the test and so
    // covers the direct connection at the end as well.
    EnvGuard guard({{"http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.port())}});

    proxy.reply = kAccepted;
    KannelGateway kannel;
    pointAt(kannel, QStringLiteral("192.0.2.1"), 13013);
    QCOMPARE(submit(kannel, {QStringLiteral("13800000001")}).code, 0);
    QCOMPARE(proxy.requests.size(), 1);
    // A client writes the whole URL in the request line only when it talks to a proxy. A direct
    // request would show the path alone, as in the first test.
    QCOMPARE(proxy.requests[0].path, QByteArray("http://192.0.2.1:13013/cgi-bin/sendsms"));
    QCOMPARE(proxy.requests[0].method, QByteArray("POST"));

    // The same server now has to answer the other protocol, so the reply is exchanged before the
    // next request. The list of requests goes on growing, which makes the new one number 1.
    proxy.reply = CannedServer::http(R"({"code":0,"balance":12.5})");
    HttpGateway qunfaProtocol;
    qunfaProtocol.setAddress(QStringLiteral("192.0.2.1"), 18080);
    const BalanceResult balance = qunfaProtocol.balance({QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(balance.code, 0);
    QCOMPARE(balance.balance, 12.5);
    QCOMPARE(proxy.requests.size(), 2);
    QCOMPARE(proxy.requests[1].path, QByteArray("http://192.0.2.1:18080/v1/balance"));

    // The loopback gateway is reached directly, proxy or not.
    CannedServer local;
    // http_proxy is still set here, and only the loopback address keeps this request off the
    // proxy.
    local.reply = kAccepted;
    KannelGateway direct;
    pointAt(direct, QStringLiteral("127.0.0.1"), local.port());
    QCOMPARE(submit(direct, {QStringLiteral("13800000001")}).code, 0);
    QCOMPARE(local.requests.size(), 1);
    // Still two: the last submission reached the local server and left no trace at the proxy.
    QCOMPARE(proxy.requests.size(), 2);
}

// Sets up the application object before the first slot runs, as Qt's network classes need one for
// their events.
QTEST_MAIN(KannelGatewayTest)
#include "test_kannel_gateway.moc"
