// The HTTP gateway client against stand-in servers: addresses, transport
// failures, hostile answers, the signature and the idempotency key.
#include "canned_server.h"
#include "fake_gateway.h"
#include "gateway/comma_text.h"
#include "gateway/gateway_protocol.h"
#include "gateway/http_gateway.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace qunfa;
using namespace qunfa::gateway;

namespace {

// Both texts hold characters outside ASCII, so the tests also cover the UTF-8 bytes that are
// signed and the percent-encoding of the account header.
const QString kAccount = QStringLiteral("帐号7");
const QString kPassword = QStringLiteral("s3cret-密码");

// A failed comparison marks the running test as failed but returns only from this helper, so the
// caller carries on.
void pointAt(HttpGateway &gw, quint16 port)
{
    QCOMPARE(gw.setAddress(QStringLiteral("127.0.0.1"), port), 0);
}

SubmitResult submit(HttpGateway &gw, const QStringList &numbers, const QString &part = QStringLiteral("你好"))
{
    return test::submitNumbers(gw, numbers, part, {kAccount, kPassword});
}

// The balance, or the error code in its place.
double balanceOf(HttpGateway &gw)
{
    // A refusal with code -3 comes back as -3.0, which lets a single column of a data table state
    // either outcome. This works because the client is expected to turn a negative balance into an
    // error.
    const BalanceResult r = gw.balance({kAccount, kPassword});
    return r.code != 0 ? double(r.code) : r.balance;
}

} // namespace

// Each test function builds its own HttpGateway, and its own CannedServer where it needs one, so
// no address, idempotency key or recorded request carries over from one data row to the next.
class GatewayClientTest : public QObject {
    Q_OBJECT
private slots:
    void address_data();
    void address();
    void withoutAddressNothingIsSent();
    void transportFailures_data();
    void transportFailures();
    void hostileBalanceAnswers_data();
    void hostileBalanceAnswers();
    void submitAnswers_data();
    void submitAnswers();
    void statusAnswers_data();
    void statusAnswers();
    void reportAnswers_data();
    void reportAnswers();
    void requestsAreSignedAndPasswordsStayHome();
    void idempotencyKeyFollowsTheSubmission();
};

void GatewayClientTest::address_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("url");
    QTest::newRow("ip") << "127.0.0.1" << 8080 << 0 << "http://127.0.0.1:8080";
    QTest::newRow("host, spaces") << "  gw.example.com " << 80 << 0 << "http://gw.example.com:80";
    // A port written in the address wins over the port argument: 81 is kept although 80 is passed.
    QTest::newRow("host with port") << "gw.example.com:81" << 80 << 0 << "http://gw.example.com:81";
    QTest::newRow("http url keeps its port") << "http://gw.example.com:9000/sms/" << 80 << 0
                                             << "http://gw.example.com:9000/sms";
    // Without a port in the URL the argument fills it in, and the result spells out even the
    // default port of the scheme. The scheme itself comes back in lower case.
    QTest::newRow("https url takes the port") << "HTTPS://gw.example.com" << 443 << 0 << "https://gw.example.com:443";
    // The brackets keep the address apart from the port; ::1:8080 without them would read as a
    // longer IPv6 address.
    QTest::newRow("bare ipv6") << "::1" << 8080 << 0 << "http://[::1]:8080";
    // Nothing but blanks counts as no address at all. Text that is there but cannot be used gives
    // InvalidAddress instead, as in the rows further down.
    QTest::newRow("empty") << "" << 80 << int(NoAddress) << "";
    QTest::newRow("blank") << "   " << 80 << int(NoAddress) << "";
    QTest::newRow("other scheme") << "ftp://gw.example.com" << 21 << int(InvalidAddress) << "";
    QTest::newRow("port zero") << "gw.example.com" << 0 << int(InvalidAddress) << "";
    QTest::newRow("port too big") << "gw.example.com" << 70000 << int(InvalidAddress) << "";
    QTest::newRow("no host") << "http://" << 80 << int(InvalidAddress) << "";
    QTest::newRow("query") << "http://gw.example.com/?a=1" << 80 << int(InvalidAddress) << "";
    QTest::newRow("user info") << "http://u:p@gw.example.com" << 80 << int(InvalidAddress) << "";
}

void GatewayClientTest::address()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(int, result);
    QFETCH(QString, url);
    HttpGateway gw;
    gw.setAddress(QStringLiteral("127.0.0.1"), 80); // a previous address must not linger
    QCOMPARE(gw.setAddress(address, port), result);
    QCOMPARE(gw.baseUrl().toString(), url);
    // A rejected address leaves the base URL empty, and a later call reports the same code that
    // setAddress() gave, so the reason is not lost when the caller ignored the first result.
    if (result != 0) {
        QCOMPARE(balanceOf(gw), double(result));
    }
}

void GatewayClientTest::withoutAddressNothingIsSent()
{
    HttpGateway gw;
    QCOMPARE(balanceOf(gw), double(NoAddress));
    QCOMPARE(gw.recharge({kAccount, kPassword}, QStringLiteral("C1"), QStringLiteral("p")).code, int(NoAddress));
    const SubmitResult s = submit(gw, {QStringLiteral("13800000000")});
    QCOMPARE(s.code, int(NoAddress));
    // A submission that failed must not leave a count or a price behind from which a caller could
    // charge the batch.
    QCOMPARE(s.count, 0);
    QVERIFY(s.price.isEmpty());
    QCOMPARE(gw.describe(s.code), QStringLiteral("未设置网关服务器地址"));
}

void GatewayClientTest::transportFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << "refused" << int(ConnectionRefused);
    QTest::newRow("silent server") << "silent" << int(Timeout);
    QTest::newRow("closed unanswered") << "closed" << int(ConnectionLost);
    // The network library gives up on a stream that is no HTTP as on a lost connection.
    QTest::newRow("not http") << "garbage" << int(ConnectionLost);
    QTest::newRow("unknown host") << "nohost" << int(HostNotFound);
}

void GatewayClientTest::transportFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    HttpGateway gw;
    // Keeps the silent row short: its server never answers, so the call lasts until this timeout
    // runs out.
    gw.setTimeout(300);
    CannedServer fake;
    // The silent kind has no branch below. The server's defaults, an empty reply and no closing,
    // already make it read the request and leave it unanswered.
    quint16 port = fake.port();
    if (kind == u"refused") {
        // Listening once and closing again yields a port that was free a moment ago and has no
        // listener now, so a connection to it is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
    } else if (kind == u"closed") {
        // With an empty reply the server records the request, writes nothing and disconnects.
        fake.closeAfter = true;
    } else if (kind == u"garbage") {
        fake.reply = "SSH-2.0-OpenSSH\r\n\r\nnot an answer at all";
        fake.closeAfter = true;
    }
    // The .invalid domain is reserved and does not resolve. The address is still accepted with 0,
    // since the name is looked up only when a request is made.
    if (kind == u"nohost")
        QCOMPARE(gw.setAddress(QStringLiteral("gateway.invalid"), 80), 0);
    else
        QCOMPARE(gw.setAddress(QStringLiteral("127.0.0.1"), port), 0);
    QCOMPARE(balanceOf(gw), double(code));
    // Shows that the code stands for a missing answer and not for a request that never left the
    // client.
    if (kind == u"silent" || kind == u"closed")
        QVERIFY(!fake.requests.isEmpty()); // the request did reach the server
}

void GatewayClientTest::hostileBalanceAnswers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("balance");
    QTest::newRow("good") << CannedServer::http(R"({"code":0,"balance":12.5})") << 12.5;
    QTest::newRow("zero") << CannedServer::http(R"({"code":0,"balance":0})") << 0.0;
    // The code in the JSON body counts for a refusal even when the HTTP status is an error, so -3
    // under status 401 stays -3.
    QTest::newRow("server code under error status") << CannedServer::http(R"({"code":-3})", 401) << -3.0;
    QTest::newRow("unknown negative code passes") << CannedServer::http(R"({"code":-77})") << -77.0;
    QTest::newRow("not json") << CannedServer::http("<html>hello</html>") << double(MalformedAnswer);
    QTest::newRow("empty body") << CannedServer::http("") << double(MalformedAnswer);
    QTest::newRow("array") << CannedServer::http("[0, 12.5]") << double(MalformedAnswer);
    QTest::newRow("code as text") << CannedServer::http(R"({"code":"0","balance":1})") << double(MalformedAnswer);
    // Must not be cut down to -1, which would pass for a real refusal.
    QTest::newRow("code fraction") << CannedServer::http(R"({"code":-1.5})") << double(MalformedAnswer);
    QTest::newRow("code positive") << CannedServer::http(R"({"code":7})") << double(MalformedAnswer);
    // Far outside the range of int, so the value has to be checked before it is converted.
    QTest::newRow("code huge") << CannedServer::http(R"({"code":-1e300})") << double(MalformedAnswer);
    QTest::newRow("no code") << CannedServer::http(R"({"balance":3})") << double(MalformedAnswer);
    QTest::newRow("balance missing") << CannedServer::http(R"({"code":0})") << double(MalformedAnswer);
    QTest::newRow("balance text") << CannedServer::http(R"({"code":0,"balance":"5"})") << double(MalformedAnswer);
    QTest::newRow("balance negative") << CannedServer::http(R"({"code":0,"balance":-4})") << double(MalformedAnswer);
    // A refusal may come under an error status, but a success may not: code 0 with status 500
    // contradicts itself, and the balance of 5 is not taken.
    QTest::newRow("success under error status") << CannedServer::http(R"({"code":0,"balance":5})", 500)
                                                << double(MalformedAnswer);
    // Announces 900000000 bytes, sends 1 MiB and leaves the connection open. The client has to
    // give up because of the size; if it waited for the rest, the result would be Timeout instead
    // of MalformedAnswer.
    QTest::newRow("huge declared body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 900000000\r\n\r\n") + QByteArray(1 << 20, '{')
        << double(MalformedAnswer);
    // The body has no declared length and ends when the connection closes. It is valid JSON with a
    // balance of 1, so its size of over 1 MiB is the one thing that can make it malformed.
    QTest::newRow("huge body until close")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"code\":0,\"balance\":1,\"x\":\"")
            + QByteArray(1 << 20, 'x') + "\"}"
        << double(MalformedAnswer);
    // A parser that follows the brackets by recursion would go 20000 levels deep here unless it
    // stops at a limit of its own.
    QTest::newRow("deep nesting") << CannedServer::http(QByteArray(20000, '[') + QByteArray(20000, ']'))
                                  << double(MalformedAnswer);
}

void GatewayClientTest::hostileBalanceAnswers()
{
    QFETCH(QByteArray, reply);
    QFETCH(double, balance);
    CannedServer fake;
    fake.reply = reply;
    // The server closes only for the row whose head announces it. The row with the huge declared
    // length depends on the connection staying open.
    fake.closeAfter = reply.contains("Connection: close");
    HttpGateway gw;
    gw.setTimeout(5000);
    pointAt(gw, fake.port());
    QCOMPARE(balanceOf(gw), balance);
}

void GatewayClientTest::submitAnswers_data()
{
    // Every row answers the same batch of two numbers, sent by submitAnswers(), so the valid
    // places are 0 and 1. Rows that expect an error also expect an empty price, a count of 0 and
    // no refused places.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("refused"); // places of the numbers refused one by one
    QTest::newRow("accepted") << CannedServer::http(R"({"code":0,"price":"0.08","count":2})") << 0 << "0.08" << 2
                              << QList<int>();
    QTest::newRow("per number, both delivered")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":2,"ids":["7","8"],"refused":[]})") << 0 << "0.08" << 2
        << QList<int>();
    // The three parts have to agree: place 1 is listed as refused, its ID is empty, and the count
    // is 2 - 1 = 1. The malformed rows below each break one of these links.
    QTest::newRow("per number, the second refused")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":1,"ids":["7",""],"refused":[{"index":1,"code":-18}]})")
        << 0 << "0.08" << 1 << QList<int>{1};
    QTest::newRow("refused place with an ID")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":1,"ids":["7","8"],"refused":[{"index":1,"code":-18}]})")
        << int(MalformedAnswer) << "" << 0 << QList<int>();
    QTest::newRow("an ID too few")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":1,"ids":["7"],"refused":[]})") << int(MalformedAnswer)
        << "" << 0 << QList<int>();
    // Places count from 0, so index 2 lies just past a batch of two.
    QTest::newRow("refused place outside the batch")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":2,"ids":["7","8"],"refused":[{"index":2,"code":-18}]})")
        << int(MalformedAnswer) << "" << 0 << QList<int>();
    QTest::newRow("count disagrees with the IDs")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":2,"ids":["7",""],"refused":[{"index":1,"code":-18}]})")
        << int(MalformedAnswer) << "" << 0 << QList<int>();
    QTest::newRow("a refusal that is a success")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":1,"ids":["7",""],"refused":[{"index":1,"code":0}]})")
        << int(MalformedAnswer) << "" << 0 << QList<int>();
    QTest::newRow("refused") << CannedServer::http(R"({"code":-8})") << -8 << "" << 0 << QList<int>();
    QTest::newRow("price as number") << CannedServer::http(R"({"code":0,"price":0.08,"count":2})")
                                     << int(MalformedAnswer) << "" << 0 << QList<int>();
    // A price is what the client deducts per number: only decimal text,
    // never negative, infinite or unreadable.
    QTest::newRow("whole price") << CannedServer::http(R"({"code":0,"price":"3","count":2})") << 0 << "3" << 2
                                 << QList<int>();
    // These cover a sign, an exponent, the special values, hexadecimal, a leading blank, a decimal
    // comma and no text at all. "0." and ".5" show that a decimal point needs digits on both
    // sides. Several of them would get through an ordinary conversion to double.
    for (const char *bad : {"-1000", "-0.08", "1e3", "inf", "NaN", "0x10", " 0.08", "0,08", "", "0.", ".5", "+1"}) {
        const QByteArray json = R"({"code":0,"price":")" + QByteArray(bad) + R"(","count":2})";
        QTest::addRow("price \"%s\"", bad) << CannedServer::http(json) << int(MalformedAnswer) << "" << 0 << QList<int>();
    }
    QTest::newRow("count missing") << CannedServer::http(R"({"code":0,"price":"0.1"})") << int(MalformedAnswer) << ""
                                   << 0 << QList<int>();
    QTest::newRow("count negative") << CannedServer::http(R"({"code":0,"price":"0.1","count":-2})")
                                    << int(MalformedAnswer) << "" << 0 << QList<int>();
    // Without IDs and refusals nothing tells which number was left out, so an answer of this older
    // form must count the whole batch: 1 of 2 is not accepted.
    QTest::newRow("old answer with fewer delivered") << CannedServer::http(R"({"code":0,"price":"0.1","count":1})")
                                                     << int(MalformedAnswer) << "" << 0 << QList<int>();
    // Texts per number: the SMS charged come as messages, between one and
    // 255 a delivered number; the count the client takes is the SMS.
    QTest::newRow("messages of own texts")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":2,"ids":["7","8"],"refused":[],"messages":5})") << 0
        << "0.08" << 5 << QList<int>();
    QTest::newRow("messages fewer than the numbers")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":2,"ids":["7","8"],"refused":[],"messages":1})")
        << int(MalformedAnswer) << "" << 0 << QList<int>();
    // Two delivered numbers allow at most 2 * 255 = 510 messages, so 511 is the first value above
    // the limit.
    QTest::newRow("messages beyond a long message each")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":2,"ids":["7","8"],"refused":[],"messages":511})")
        << int(MalformedAnswer) << "" << 0 << QList<int>();
    QTest::newRow("messages as text")
        << CannedServer::http(R"({"code":0,"price":"0.08","count":2,"ids":["7","8"],"refused":[],"messages":"5"})")
        << int(MalformedAnswer) << "" << 0 << QList<int>();
}

void GatewayClientTest::submitAnswers()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    QFETCH(QString, price);
    QFETCH(int, count);
    QFETCH(QList<int>, refused);
    CannedServer fake;
    fake.reply = reply;
    HttpGateway gw;
    pointAt(gw, fake.port());
    const SubmitResult s = submit(gw, {QStringLiteral("13800000000"), QStringLiteral("13900000000")});
    QCOMPARE(s.code, result);
    QCOMPARE(s.price, price);
    QCOMPARE(s.count, count);
    QList<int> places;
    // Only the places are compared; the code of each refusal is not checked here.
    for (const NumberRefusal &r : s.refused)
        places << r.index;
    QCOMPARE(places, refused);
}

void GatewayClientTest::statusAnswers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("price");
    QTest::addColumn<int>("count");
    // A submit answer for two numbers with the second refused. It is the one row answer with a
    // count of 1 that is accepted, which statusAnswers() uses to expect exactly one refusal.
    const QByteArray good = R"({"code":0,"price":"0.08","count":1,"ids":["7",""],"refused":[{"index":1,"code":-18}]})";
    // Puts a whole submit answer as a JSON object inside the status answer, so the inner answer
    // can be spoiled while the outer one stays well formed.
    const auto accepted = [](const QByteArray &answer) {
        return CannedServer::http(R"({"code":0,"state":"accepted","answer":)" + answer + "}");
    };
    QTest::newRow("accepted") << accepted(good) << 0 << true << "0.08" << 1;
    QTest::newRow("accepted, older answer") << accepted(R"({"code":0,"price":"0.1","count":2})") << 0 << true
                                            << "0.1" << 2;
    // The query itself succeeds with code 0 although the submission is not known, so a caller has
    // to look at accepted as well as at the code.
    QTest::newRow("unknown") << CannedServer::http(R"({"code":0,"state":"unknown"})") << 0 << false << "" << 0;
    QTest::newRow("refused") << CannedServer::http(R"({"code":-1})") << -1 << false << "" << 0;
    QTest::newRow("no state") << CannedServer::http(R"({"code":0})") << int(MalformedAnswer) << false << "" << 0;
    // The enclosed answer is a good one, so the unfamiliar state alone must keep the submission
    // from being taken as accepted.
    QTest::newRow("other state") << CannedServer::http(R"({"code":0,"state":"sent","answer":)" + good + "}")
                                 << int(MalformedAnswer) << false << "" << 0;
    QTest::newRow("state not text") << CannedServer::http(R"({"code":0,"state":1})") << int(MalformedAnswer) << false
                                    << "" << 0;
    QTest::newRow("accepted without answer") << CannedServer::http(R"({"code":0,"state":"accepted"})")
                                             << int(MalformedAnswer) << false << "" << 0;
    QTest::newRow("answer as text") << CannedServer::http(R"({"code":0,"state":"accepted","answer":"{}"})")
                                    << int(MalformedAnswer) << false << "" << 0;
    // An accepted submission cannot hold a refusal. The inner -8 must not come out as the result
    // of the query, where it would look like a refusal of the query itself.
    QTest::newRow("answer a refusal") << accepted(R"({"code":-8})") << int(MalformedAnswer) << false << "" << 0;
    QTest::newRow("answer without code") << accepted(R"({"price":"0.08","count":2})") << int(MalformedAnswer) << false
                                         << "" << 0;
    // Well formed in itself, but it covers three numbers while statusAnswers() asks about a batch
    // of two.
    QTest::newRow("answer of another batch")
        << accepted(R"({"code":0,"price":"0.08","count":3,"ids":["7","8","9"],"refused":[]})") << int(MalformedAnswer)
        << false << "" << 0;
    QTest::newRow("not json") << CannedServer::http("accepted") << int(MalformedAnswer) << false << "" << 0;
}

void GatewayClientTest::statusAnswers()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    QFETCH(bool, accepted);
    QFETCH(QString, price);
    QFETCH(int, count);
    CannedServer fake;
    fake.reply = reply;
    HttpGateway gw;
    pointAt(gw, fake.port());
    const QByteArray key = randomToken();
    // The 2 is the size of the batch the key was used for; the enclosed answer is checked against
    // it.
    const SubmissionStatus st = gw.status({kAccount, kPassword}, key, 2);
    QCOMPARE(st.code, code);
    QCOMPARE(st.accepted, accepted);
    QCOMPARE(st.price, price);
    QCOMPARE(st.count, count);
    QCOMPARE(st.refused.size(), accepted && count == 1 ? 1 : 0);
    // One signed request for the key, which sends nothing.
    QCOMPARE(fake.requests.size(), 1);
    const SeenRequest &req = fake.requests.first();
    QCOMPARE(req.path, QByteArray(kStatusPath));
    QCOMPARE(req.headers.value("idempotency-key"), key);
    QCOMPARE(req.body, QByteArray("{}"));
    // The header is percent-encoded but the signature covers the plain bytes, so the account is
    // decoded before the signature is computed again.
    const QByteArray account = QByteArray::fromPercentEncoding(req.headers.value("x-qunfa-account"));
    QCOMPARE(req.headers.value("x-qunfa-signature"),
             sign(kPassword, canonicalRequest("POST", req.path, account, req.headers.value("x-qunfa-timestamp"),
                                              req.headers.value("x-qunfa-nonce"), key, req.body)));
}

void GatewayClientTest::reportAnswers_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("states"); // the reports' states, as read
    QTest::addColumn<QString>("next");
    // Wraps the reports in a full page. The second parameter replaces the closing fields, which
    // lets a row leave out or spoil next or window while its reports stay good.
    const auto page = [](const QByteArray &reports, const QByteArray &rest = R"("next":"9","window":60)") {
        return CannedServer::http(R"({"code":0,"reports":[)" + reports + "]," + rest + "}");
    };
    const QByteArray delivered = R"({"id":"7","number":"138","state":"delivered","error":0,"time":"2024-06-10T08:00:00Z"})";
    const QByteArray failed = R"({"id":"8","number":"139","state":"failed","error":2,"time":"2024-06-10T08:00:01Z"})";
    // The states are compared as the numbers of their enum values: delivered reads as 2, failed as
    // 3 and, in the row further down, an unfamiliar state as 0.
    QTest::newRow("two reports") << page(delivered + ',' + failed) << 0 << "2,3" << "9";
    QTest::newRow("none yet") << page("") << 0 << "" << "9";
    // An unfamiliar state does not spoil the page: the report is kept with state 0 and next still
    // moves on. Its ID and time equal those of the delivered report because reportAnswers() checks
    // them for the first report of every good page.
    QTest::newRow("unknown state waits")
        << page(R"({"id":"7","number":"1","state":"buffered","error":0,"time":"2024-06-10T08:00:00Z"})") << 0 << "0"
        << "9";
    QTest::newRow("refused") << CannedServer::http(R"({"code":-1})") << -1 << "" << "";
    QTest::newRow("no next") << page(delivered, R"("window":60)") << int(MalformedAnswer) << "" << "";
    QTest::newRow("no window") << page(delivered, R"("next":"9")") << int(MalformedAnswer) << "" << "";
    QTest::newRow("negative window") << page(delivered, R"("next":"9","window":-1)") << int(MalformedAnswer) << ""
                                     << "";
    QTest::newRow("empty id") << page(R"({"id":"","number":"1","state":"delivered","error":0,"time":"2024-06-10T08:00:00Z"})")
                              << int(MalformedAnswer) << "" << "";
    QTest::newRow("id a number") << page(R"({"id":7,"number":"1","state":"delivered","error":0,"time":"2024-06-10T08:00:00Z"})")
                                 << int(MalformedAnswer) << "" << "";
    QTest::newRow("bad time") << page(R"({"id":"7","number":"1","state":"delivered","error":0,"time":"yesterday"})")
                              << int(MalformedAnswer) << "" << "";
    // The element of the array is a JSON string where an object is required.
    QTest::newRow("report not an object") << page(R"("7")") << int(MalformedAnswer) << "" << "";
    QByteArray flood;
    // Four good reports, one more than the limit of 3 that reportAnswers() asks for, so the number
    // of them is the only thing wrong with the page.
    for (int i = 0; i < 4; ++i)
        flood += (i ? "," : "") + delivered;
    QTest::newRow("more than asked for") << page(flood) << int(MalformedAnswer) << "" << "";
    QTest::newRow("not json") << CannedServer::http("reports") << int(MalformedAnswer) << "" << "";
}

void GatewayClientTest::reportAnswers()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    QFETCH(QString, states);
    QFETCH(QString, next);
    CannedServer fake;
    fake.reply = reply;
    HttpGateway gw;
    pointAt(gw, fake.port());
    const ReportsResult r = gw.reports({kAccount, kPassword}, QStringLiteral("5"), 3);
    QCOMPARE(r.code, code);
    QStringList read;
    for (const DeliveryReport &d : r.reports)
        read << QString::number(int(d.state));
    QCOMPARE(read.join(u','), states);
    QCOMPARE(r.next, next);
    if (code == 0 && !r.reports.empty()) {
        QCOMPARE(r.reports.front().messageId, QStringLiteral("7"));
        // 2024-06-10T08:00:00Z in seconds since the epoch, which shows that the time is read as
        // UTC and not as local time.
        QCOMPARE(r.reports.front().at, qint64(1718006400));
    }
    QCOMPARE(fake.requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(fake.requests.first().body).object();
    QCOMPARE(fake.requests.first().path, QByteArray(kReportsPath));
    QCOMPARE(body.value(QLatin1String("after")).toString(), QStringLiteral("5"));
    QCOMPARE(body.value(QLatin1String("limit")).toInt(), 3);
}

void GatewayClientTest::requestsAreSignedAndPasswordsStayHome()
{
    CannedServer fake;
    // A bare code 0 is a full answer to a recharge but not to a submission, so one canned reply
    // serves both calls below with different results.
    fake.reply = CannedServer::http(R"({"code":0})");
    HttpGateway gw;
    pointAt(gw, fake.port());
    const QString cardPassword = QStringLiteral("card-pw-93");
    QCOMPARE(gw.recharge({kAccount, kPassword}, QStringLiteral("C-1"), cardPassword).code, 0);
    const SubmitResult s = submit(gw, {QStringLiteral("13800000000")});
    QCOMPARE(s.code, int(MalformedAnswer)); // the canned answer lacks price and count
    QCOMPARE(fake.requests.size(), 2);

    // The const view keeps the loop from detaching the shared list, which would copy it.
    for (const SeenRequest &req : std::as_const(fake.requests)) {
        // The raw bytes hold the head and the body, so this covers every header as well as the
        // JSON.
        QVERIFY(!req.raw.contains(kPassword.toUtf8()));
        QVERIFY(!req.raw.contains(cardPassword.toUtf8()));
        QCOMPARE(req.method, QByteArray("POST"));
        const QByteArray account = QByteArray::fromPercentEncoding(req.headers.value("x-qunfa-account"));
        QCOMPARE(QString::fromUtf8(account), kAccount);
        const QByteArray nonce = req.headers.value("x-qunfa-nonce");
        QVERIFY(isToken(nonce));
        const qint64 ts = req.headers.value("x-qunfa-timestamp").toLongLong();
        QVERIFY(qAbs(ts - QDateTime::currentSecsSinceEpoch()) < 60);
        // Built from what arrived and not from what the client meant to send, so a header that
        // differs from the signed value shows up as a wrong signature.
        const QByteArray canonical = canonicalRequest(req.method, req.path, account,
                                                      req.headers.value("x-qunfa-timestamp"), nonce,
                                                      req.headers.value("idempotency-key"), req.body);
        QCOMPARE(req.headers.value("x-qunfa-signature"), sign(kPassword, canonical));
        // Any change to what was signed breaks the signature.
        QVERIFY(sign(kPassword, canonicalRequest(req.method, req.path, account, "1", nonce,
                                                 req.headers.value("idempotency-key"), req.body))
                != req.headers.value("x-qunfa-signature"));
    }
    QCOMPARE(fake.requests[0].path, QByteArray(kRechargePath));
    const QJsonObject recharge = QJsonDocument::fromJson(fake.requests[0].body).object();
    QCOMPARE(recharge.value("card").toString(), QStringLiteral("C-1"));
    // The proof is computed over the nonce of the same request, so it changes from one request to
    // the next while card and password stay the same.
    QCOMPARE(recharge.value("cardProof").toString().toLatin1(),
             cardProof(cardPassword, QStringLiteral("C-1"), fake.requests[0].headers.value("x-qunfa-nonce")));
    QCOMPARE(fake.requests[1].path, QByteArray(kSubmitPath));
    QVERIFY(fake.requests[0].headers.value("x-qunfa-nonce") != fake.requests[1].headers.value("x-qunfa-nonce"));
}

void GatewayClientTest::idempotencyKeyFollowsTheSubmission()
{
    CannedServer fake;
    fake.reply = CannedServer::http(R"({"code":-12})");
    HttpGateway gw;
    pointAt(gw, fake.port());
    const QStringList batch{QStringLiteral("13800000000"), QStringLiteral("13800000001")};
    // Requests are numbered from 0 in the order they arrived: 0 to 3 are the repeated attempts, 4
    // is the changed text and 5 the new submission.
    const auto keyOf = [&](int i) { return fake.requests.at(i).headers.value("idempotency-key"); };

    gw.beginSubmission();
    // A refusal does not end the submission, so the attempts after it have to carry the key of the
    // first one. That key is what lets a server recognise them as the same batch.
    for (int attempt = 0; attempt < 4; ++attempt)
        QCOMPARE(submit(gw, batch).code, -12);
    submit(gw, batch, QStringLiteral("part two")); // other content without beginSubmission
    gw.beginSubmission();
    submit(gw, batch, QStringLiteral("part two")); // same content, but a new submission
    // 4 + 1 + 1 calls make six requests, so the client does not repeat a refused call by itself; a
    // hidden repeat would also shift the places that keyOf() reads.
    QCOMPARE(fake.requests.size(), 6);

    QVERIFY(isToken(keyOf(0)));
    for (int i = 1; i < 4; ++i)
        QCOMPARE(keyOf(i), keyOf(0));
    // New content gets a new key even without beginSubmission(). The next line checks the other
    // way: the same content after beginSubmission() gets one too.
    QVERIFY(keyOf(4) != keyOf(0));
    QVERIFY(keyOf(5) != keyOf(4));
    QSet<QByteArray> nonces;
    for (const SeenRequest &req : std::as_const(fake.requests))
        nonces.insert(req.headers.value("x-qunfa-nonce"));
    // The key may repeat but the nonce may not: even the four attempts that share a key each need
    // a fresh one.
    QCOMPARE(nonces.size(), 6);
    // The batch travels as the comma text it was given.
    QCOMPARE(QJsonDocument::fromJson(fake.requests[0].body).object().value("numbers").toString(),
             toCommaText(batch));
}

// The sockets need an application object and its event loop, but no window system.
QTEST_GUILESS_MAIN(GatewayClientTest)
#include "test_gateway_client.moc"
