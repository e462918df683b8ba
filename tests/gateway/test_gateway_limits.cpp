// qunfa-gateway under clients that do not play along: hundreds of slow
// ones, conflicting and unusual heads, stop signals in the middle of a
// request; and its access log and health endpoint.
#include "gateway_process.h"
#include "gateway_protocol.h"
#include "http_gateway.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>
#include <vector>

using namespace qunfa;
using namespace qunfa::gateway;

namespace {

const QString kAccount = QStringLiteral("1001");
const QString kPassword = QStringLiteral("secret-口令");
const QString kCard = QStringLiteral("C1");
const QString kCardPassword = QStringLiteral("c1pass");

bool writeSetup(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(R"({"accounts": [{"account": "1001", "password": "secret-口令", "balance": "100", "price": "0.08"},
                            {"account": "1002", "password": "other", "balance": "5", "price": "0.08"}],
               "cards": [{"card": "C1", "password": "c1pass", "value": "50"},
                         {"card": "C2", "password": "c2pass", "value": "20"}]})");
    return true;
}

// What came back on a raw connection: the bytes, and whether the server
// closed it.
struct Raw {
    QByteArray bytes;
    bool closed = false;
    int status() const { return bytes.startsWith("HTTP/1.1 ") ? bytes.mid(9, 3).toInt() : 0; }
    // The body of the last answer.
    QByteArray body() const { return bytes.mid(bytes.lastIndexOf("\r\n\r\n") + 4); }
};

// Reads until `until` appears in what came back, the server closes, or the
// time is up.
void readFor(QTcpSocket &s, Raw &r, int ms, const QByteArray &until = {})
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && (until.isEmpty() || !r.bytes.contains(until))) {
        if (s.state() != QAbstractSocket::ConnectedState && !s.bytesAvailable()) {
            r.closed = true;
            break;
        }
        s.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(50, ms - t.elapsed()))));
        r.bytes += s.readAll();
    }
    r.bytes += s.readAll();
    if (s.state() != QAbstractSocket::ConnectedState)
        r.closed = true;
}

Raw exchange(quint16 port, const QByteArray &bytes, int ms = 3000, const QByteArray &until = "}")
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    Raw r;
    if (!s.waitForConnected(5000))
        return r;
    s.write(bytes);
    readFor(s, r, ms, until);
    return r;
}

SignedRequest balanceRequest()
{
    SignedRequest req;
    req.account = kAccount;
    req.password = kPassword;
    return req;
}

// The protocol code of the answer to a request sent from a loopback address
// of its own (127.0.0.N), as a client on another machine would.
int codeFrom(int n, quint16 port, const QByteArray &bytes)
{
    QTcpSocket s;
    if (!s.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(n))))
        return 1;
    s.connectToHost(QHostAddress::LocalHost, port);
    Raw r;
    if (!s.waitForConnected(5000))
        return 1;
    s.write(bytes);
    readFor(s, r, 5000, "}");
    return QJsonDocument::fromJson(r.body()).object().value("code").toInt(1);
}

int balanceFrom(int n, quint16 port, const QString &account, const QString &password)
{
    SignedRequest req;
    req.account = account;
    req.password = password;
    return codeFrom(n, port, req.bytes());
}

int rechargeFrom(int n, quint16 port, const QString &card, const QString &cardPassword)
{
    SignedRequest req = balanceRequest();
    req.path = kRechargePath;
    req.nonce = randomToken();
    req.body = QJsonDocument(QJsonObject{{"card", card},
                                         {"cardProof", QString::fromLatin1(cardProof(cardPassword, card, req.nonce))}})
                   .toJson(QJsonDocument::Compact);
    return codeFrom(n, port, req.bytes());
}

} // namespace

class GatewayLimitsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void slowClientsDoNotKeepOthersOut();
    void heads_data();
    void heads();
    void continueBeforeTheBody();
    void headAnswerHasNoBody();
    void accessLogHasALinePerRequestAndNoSecrets();
    void stopSignalFinishesRequestsUnderWay_data();
    void stopSignalFinishesRequestsUnderWay();
    void passwordGuessesFromOnePeer();
    void passwordGuessesFromManyPeers();
    void cardGuesses();

private:
    bool start(const QStringList &extra = {});
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<GatewayProcess> m_server;
};

// Every test on a fresh state file and log.
void GatewayLimitsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeSetup(m_dir->filePath(QStringLiteral("setup.json"))));
    m_server = std::make_unique<GatewayProcess>(m_dir->path());
}

void GatewayLimitsTest::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

bool GatewayLimitsTest::start(const QStringList &extra)
{
    return m_server->start(QStringList{QStringLiteral("--setup"), m_dir->filePath(QStringLiteral("setup.json")),
                                       QStringLiteral("--access-log"), m_dir->filePath(QStringLiteral("access.log"))}
                           + extra);
}

void GatewayLimitsTest::slowClientsDoNotKeepOthersOut()
{
    // 256 open files: the connection cap lies below them, and 300 clients
    // that send a byte every 200 ms would hold every connection forever if
    // each byte bought them time.
    m_server->setOpenFileLimit(256);
    QVERIFY(start({QStringLiteral("--head-timeout"), QStringLiteral("3000")}));
    constexpr int kSlow = 300;
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<QTcpSocket>());
        slow.back()->connectToHost(QHostAddress::LocalHost, m_server->port());
    }
    QTimer trickle;
    int sent = 0;
    const QByteArray head = "POST /v1/balance HTTP/1.1\r\nHost: x\r\nX-Filler: ";
    connect(&trickle, &QTimer::timeout, this, [&] {
        for (auto &s : slow)
            if (s->state() == QAbstractSocket::ConnectedState)
                s->write(sent < head.size() ? head.mid(sent, 1) : QByteArray("f"));
        ++sent;
    });
    trickle.start(200);
    QTest::qWait(1500);
    int connected = 0;
    for (auto &s : slow)
        connected += s->state() == QAbstractSocket::ConnectedState;
    QVERIFY2(connected > 200, qPrintable(QString::number(connected)));

    // A real client among them is answered at once.
    HttpGateway gw;
    gw.setTimeout(5000);
    int r = 1;
    gw.SetGatewayAddress(QStringLiteral("127.0.0.1"), m_server->port(), r);
    QElapsedTimer clock;
    clock.start();
    double balance = -1;
    gw.QueryBalance(kAccount, kPassword, balance);
    const qint64 ms = clock.elapsed();
    qInfo("a real request among %d trickling clients answered in %lld ms", kSlow, ms);
    QCOMPARE(balance, 100.0);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));

    // The head deadline ends the ones that are left: none outlives it.
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(slow.begin(), slow.end(),
                                          [](auto &s) { return s->state() == QAbstractSocket::ConnectedState; }),
                             6000);
    trickle.stop();
    gw.QueryBalance(kAccount, kPassword, balance);
    QCOMPARE(balance, 100.0);
}

void GatewayLimitsTest::heads_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("closes");
    const QByteArray signedBalance = balanceRequest().bytes();
    QByteArray sameTwice = signedBalance;
    sameTwice.replace("Content-Length: 2\r\n", "Content-Length: 2\r\nContent-Length: 2\r\n");
    QByteArray conflicting = signedBalance;
    conflicting.replace("Content-Length: 2\r\n", "Content-Length: 2\r\nContent-Length: 3\r\n");
    QByteArray conflictingList = signedBalance;
    conflictingList.replace("Content-Length: 2\r\n", "Content-Length: 2, 3\r\n");
    QByteArray folded = signedBalance;
    folded.replace("Host: x\r\n", "Host: x\r\n continued\r\n");

    QTest::newRow("signed balance") << signedBalance << 200 << 0 << false;
    QTest::newRow("the same Content-Length twice") << sameTwice << 200 << 0 << false;
    QTest::newRow("conflicting Content-Length fields") << conflicting << 400 << int(MalformedRequest) << true;
    QTest::newRow("conflicting Content-Length list") << conflictingList << 400 << int(MalformedRequest) << true;
    QTest::newRow("folded field") << folded << 400 << int(MalformedRequest) << true;
    QTest::newRow("blank before the colon") << QByteArray("GET /healthz HTTP/1.1\r\nHost : x\r\n\r\n") << 400
                                            << int(MalformedRequest) << true;
    QTest::newRow("bare CR") << QByteArray("GET /healthz HTTP/1.1\rHost: x\r\n\r\n") << 400 << int(MalformedRequest)
                             << true;
    QTest::newRow("bare LF lines") << QByteArray("GET /healthz HTTP/1.1\nHost: x\n\n") << 200 << 0 << false;
    QTest::newRow("health") << QByteArray("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n") << 200 << 0 << false;
    QTest::newRow("health, POST") << QByteArray("POST /healthz HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << 405
                                  << int(UnknownOperation) << false;
    QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /healthz HTTP/1.0\r\n\r\n") << 200 << 0 << true;
    QTest::newRow("unknown expectation") << QByteArray("POST /v1/balance HTTP/1.1\r\nExpect: 200-ok\r\n"
                                                       "Content-Length: 2\r\n\r\n{}")
                                         << 417 << int(MalformedRequest) << true;
    QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << 400 << int(MalformedRequest)
                                    << true;
}

void GatewayLimitsTest::heads()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(bool, closes);
    QVERIFY(start());
    QElapsedTimer clock;
    clock.start();
    // A refusal closes after a moment in which the client may finish
    // sending; an answer that closes, at once.
    const bool atOnce = closes && status < 400;
    const Raw r = exchange(m_server->port(), request, 3000, atOnce ? QByteArray() : QByteArray("}"));
    QCOMPARE(r.status(), status);
    QCOMPARE(QJsonDocument::fromJson(r.body()).object().value("code").toInt(1), code);
    QCOMPARE(r.bytes.contains("Connection: close"), closes);
    QCOMPARE(r.bytes.contains("Connection: keep-alive"), !closes);
    if (atOnce)
        QVERIFY(r.closed);
    QVERIFY2(clock.elapsed() < 2000, "answered at once");
}

void GatewayLimitsTest::continueBeforeTheBody()
{
    QVERIFY(start());
    SignedRequest req = balanceRequest();
    QByteArray bytes = req.bytes();
    bytes.replace("Host: x\r\n", "Host: x\r\nExpect: 100-continue\r\n");
    const qsizetype bodyAt = bytes.indexOf("\r\n\r\n") + 4;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(s.waitForConnected(5000));
    s.write(bytes.left(bodyAt));
    Raw r;
    readFor(s, r, 3000, "\r\n\r\n");
    QCOMPARE(r.bytes, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
    s.write(bytes.mid(bodyAt));
    readFor(s, r, 3000, "}");
    QVERIFY(r.bytes.contains("\r\n\r\nHTTP/1.1 200 OK\r\n"));
    QCOMPARE(QJsonDocument::fromJson(r.body()).object().value("balance").toDouble(), 100.0);

    // HTTP/1.0 knows no 100 Continue: the body is simply awaited.
    bytes.replace("HTTP/1.1", "HTTP/1.0");
    Raw old;
    QTcpSocket s10;
    s10.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(s10.waitForConnected(5000));
    s10.write(bytes.left(bodyAt));
    readFor(s10, old, 500);
    QVERIFY(old.bytes.isEmpty());
}

void GatewayLimitsTest::headAnswerHasNoBody()
{
    QVERIFY(start());
    const Raw get = exchange(m_server->port(), "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    const Raw head = exchange(m_server->port(), "HEAD /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 1000, {});
    QCOMPARE(get.status(), 200);
    QCOMPARE(head.status(), 200);
    const qsizetype end = head.bytes.indexOf("\r\n\r\n");
    QVERIFY(end > 0);
    // The length of the body it leaves out, and nothing after the head.
    QVERIFY(head.bytes.left(end).contains("Content-Length: " + QByteArray::number(get.body().size())));
    QCOMPARE(head.bytes.size(), end + 4);
    QVERIFY(!get.body().isEmpty());
}

void GatewayLimitsTest::accessLogHasALinePerRequestAndNoSecrets()
{
    QVERIFY(start());
    HttpGateway gw;
    int r = 1;
    gw.SetGatewayAddress(QStringLiteral("127.0.0.1"), m_server->port(), r);
    double balance = -1;
    gw.QueryBalance(kAccount, kPassword, balance);
    QCOMPARE(balance, 100.0);
    gw.QueryBalance(kAccount, QStringLiteral("wrong"), balance);
    gw.RechargeAccount(kAccount, kPassword, kCard, kCardPassword, r);
    QCOMPARE(r, 0);
    const QByteArray signedBytes = balanceRequest().bytes();
    const QByteArray signature = signedBytes.mid(signedBytes.indexOf("X-Qunfa-Signature: ") + 19, 64);
    QCOMPARE(exchange(m_server->port(), signedBytes).status(), 200);
    QCOMPARE(exchange(m_server->port(), "GARBAGE\r\n\r\n", 3000, {}).status(), 400);

    const auto log = [this] {
        QFile f(m_dir->filePath(QStringLiteral("access.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_COMPARE(log().count('\n'), 5);
    const QList<QByteArray> lines = log().trimmed().split('\n');
    const QList<QByteArray> expected{"\"POST /v1/balance\" 200 0 ", "\"POST /v1/balance\" 200 -1 ",
                                     "\"POST /v1/recharge\" 200 0 ", "\"POST /v1/balance\" 200 0 ", "\"- -\" 400 -5 "};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines[i].contains(expected[i]), lines[i].constData());
        QVERIFY2(lines[i].contains("127.0.0.1"), lines[i].constData());
        for (const QByteArray &secret : {kPassword.toUtf8(), kCardPassword.toUtf8(), signature, QByteArray("cardProof")})
            QVERIFY2(!lines[i].contains(secret), lines[i].constData());
    }
    QVERIFY(lines[0].endsWith(" 1001"));
}

void GatewayLimitsTest::stopSignalFinishesRequestsUnderWay_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status"); // a service stopped ends well; Ctrl+C says so
    QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
}

void GatewayLimitsTest::stopSignalFinishesRequestsUnderWay()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QVERIFY(start({QStringLiteral("--delay"), QStringLiteral("1500")}));
    // A connection that waits for its next request is closed at the stop.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(idle.waitForConnected(5000));

    HttpGateway gw;
    int r = 1;
    gw.SetGatewayAddress(QStringLiteral("127.0.0.1"), m_server->port(), r);
    const qint64 pid = m_server->processId();
    QTimer::singleShot(300, [pid, signal] { ::kill(pid_t(pid), signal); });
    double balance = -1;
    gw.QueryBalance(kAccount, kPassword, balance); // answered 1.5 s later, after the signal
    QCOMPARE(balance, 100.0);
    QCOMPARE(m_server->waitForExit(5000), status);
    QTRY_VERIFY(idle.state() != QAbstractSocket::ConnectedState);
    // Nothing listens any more.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(!late.waitForConnected(1000));
}

// A peer that failed 20 times is refused for a while, the right password
// included; an unknown account is answered and counted as a wrong password.
void GatewayLimitsTest::passwordGuessesFromOnePeer()
{
    QVERIFY(start({QStringLiteral("--throttle-window"), QStringLiteral("4")}));
    const quint16 port = m_server->port();
    for (int i = 0; i < 20; ++i)
        QCOMPARE(balanceFrom(2, port, kAccount, QStringLiteral("guess%1").arg(i)), int(BadSignature));
    QCOMPARE(balanceFrom(2, port, kAccount, kPassword), int(TooManyAttempts));
    QCOMPARE(balanceFrom(2, port, QStringLiteral("1002"), QStringLiteral("other")), int(TooManyAttempts));
    // Another peer is not held up by it.
    QCOMPARE(balanceFrom(3, port, kAccount, kPassword), 0);

    for (int i = 0; i < 20; ++i)
        QCOMPARE(balanceFrom(4, port, QStringLiteral("9999"), QStringLiteral("guess%1").arg(i)), int(BadSignature));
    QCOMPARE(balanceFrom(4, port, QStringLiteral("9999"), kPassword), int(TooManyAttempts));

    // Once the failures age out of the window, the right password works again.
    QTest::qWait(4500);
    QCOMPARE(balanceFrom(2, port, kAccount, kPassword), 0);
}

// Guesses spread over many peers stop at 50 per account: then the account
// is refused from everywhere, others are not.
void GatewayLimitsTest::passwordGuessesFromManyPeers()
{
    QVERIFY(start({QStringLiteral("--throttle-window"), QStringLiteral("60")}));
    const quint16 port = m_server->port();
    for (int i = 0; i < 50; ++i)
        QCOMPARE(balanceFrom(10 + i / 10, port, kAccount, QStringLiteral("guess%1").arg(i)), int(BadSignature));
    QCOMPARE(balanceFrom(20, port, kAccount, kPassword), int(TooManyAttempts));
    QCOMPARE(balanceFrom(20, port, QStringLiteral("1002"), QStringLiteral("other")), 0);
}

// Five bad proofs for a card: the card is refused for a while, the right
// proof included; an unknown card is answered as a wrong password is.
void GatewayLimitsTest::cardGuesses()
{
    QVERIFY(start({QStringLiteral("--throttle-window"), QStringLiteral("4")}));
    const quint16 port = m_server->port();
    QCOMPARE(rechargeFrom(30, port, QStringLiteral("C9"), kCardPassword), int(CardWrongPassword));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(rechargeFrom(31 + i, port, kCard, QStringLiteral("guess%1").arg(i)), int(CardWrongPassword));
    QCOMPARE(rechargeFrom(40, port, kCard, kCardPassword), int(TooManyAttempts));
    QCOMPARE(rechargeFrom(40, port, QStringLiteral("C2"), QStringLiteral("c2pass")), 0);
    QTest::qWait(4500);
    QCOMPARE(rechargeFrom(40, port, kCard, kCardPassword), 0);
    QCOMPARE(balanceFrom(40, port, kAccount, kPassword), 0);
}

QTEST_MAIN(GatewayLimitsTest)
#include "test_gateway_limits.moc"
