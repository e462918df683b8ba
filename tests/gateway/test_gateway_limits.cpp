// qunfa-gateway under clients that do not play along: hundreds of slow
// ones, conflicting and unusual heads, stop signals in the middle of a
// request; and its access log and health endpoint.
#include "gateway_process.h"
#include "gateway/gateway_protocol.h"
#include "gateway/http_gateway.h"
#include "throttle.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <deque>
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
    void makingRoomTakesTheOldestWaiting();
    void idleHandshakesAndChurnDoNotShutTheServer_data();
    void idleHandshakesAndChurnDoNotShutTheServer();
    void throttleMemoryIsBoundedInBytes();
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
    // From ten addresses, each within what one address may hold.
    constexpr int kSlow = 300;
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(slow.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 10))));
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
    gw.setAddress(QStringLiteral("127.0.0.1"), m_server->port());
    QElapsedTimer clock;
    clock.start();
    BalanceResult balance = gw.balance({kAccount, kPassword});
    const qint64 ms = clock.elapsed();
    qInfo("a real request among %d trickling clients answered in %lld ms", kSlow, ms);
    QCOMPARE(balance.code, 0);
    QCOMPARE(balance.balance, 100.0);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));

    // The head deadline ends the ones that are left: none outlives it.
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(slow.begin(), slow.end(),
                                          [](auto &s) { return s->state() == QAbstractSocket::ConnectedState; }),
                             6000);
    trickle.stop();
    balance = gw.balance({kAccount, kPassword});
    QCOMPARE(balance.code, 0);
    QCOMPARE(balance.balance, 100.0);
}

// Which connection goes when room is needed: of one address past its cap,
// its own oldest; past the server's cap, the one that has waited longest
// for its request, so that a client that has just connected keeps its place
// however many come after it, as long as older ones wait.
void GatewayLimitsTest::makingRoomTakesTheOldestWaiting()
{
    QVERIFY(start({QStringLiteral("--max-connections"), QStringLiteral("24"), QStringLiteral("--max-per-address"),
                   QStringLiteral("8")}));
    const quint16 port = m_server->port();
    std::vector<std::unique_ptr<QTcpSocket>> held;
    const auto waiting = [&](const QString &address) {
        auto s = std::make_unique<QTcpSocket>();
        if (!s->bind(QHostAddress(address)))
            return false;
        s->connectToHost(QHostAddress::LocalHost, port);
        if (!s->waitForConnected(5000))
            return false;
        s->write("P");
        s->waitForBytesWritten(1000);
        held.push_back(std::move(s));
        QTest::qWait(20); // in the order they came
        return true;
    };
    const auto open = [&](size_t from, size_t to) {
        qsizetype n = 0;
        for (size_t i = from; i < to; ++i) {
            held[i]->waitForReadyRead(0);
            n += held[i]->state() == QAbstractSocket::ConnectedState;
        }
        return n;
    };

    // One address past its cap: its own oldest make room, the others stay.
    for (int i = 0; i < 12; ++i)
        QVERIFY(waiting(QStringLiteral("127.0.0.5")));
    QTRY_COMPARE(open(0, 4), 0);
    QTest::qWait(300);
    QCOMPARE(open(4, 12), 8);
    // Its next real request makes room the same way and is answered.
    QCOMPARE(balanceFrom(5, port, kAccount, kPassword), 0);

    // 24 in all: a client that connects now and sends its request only
    // after ten more have come still has its place.
    for (int i = 0; i < 16; ++i)
        QVERIFY(waiting(QStringLiteral("127.0.0.%1").arg(6 + i % 2)));
    QTcpSocket client;
    QVERIFY(client.bind(QHostAddress(QStringLiteral("127.0.0.9"))));
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    QTest::qWait(300);
    for (int i = 0; i < 10; ++i)
        QVERIFY(waiting(QStringLiteral("127.0.0.%1").arg(10 + i % 2)));
    Raw r;
    client.write(balanceRequest().bytes());
    readFor(client, r, 10000, "}");
    QCOMPARE(r.status(), 200);
    QCOMPARE(QJsonDocument::fromJson(r.body()).object().value("balance").toDouble(), 100.0);
}

void GatewayLimitsTest::idleHandshakesAndChurnDoNotShutTheServer_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

namespace {

// A churn of new connections, as fast as a thread of its own can open them,
// from 200 loopback addresses, each with one byte of a request (or of a TLS
// hello) written and then left waiting; the latest 400 stay open.
class Churn {
public:
    explicit Churn(quint16 port) : m_thread([this, port] { run(port); }) {}
    Churn(const Churn &) = delete;
    ~Churn()
    {
        m_stop = true;
        m_thread.join();
    }
    int made() const { return m_made; }

private:
    void run(quint16 port)
    {
        std::deque<int> open;
        for (quint32 i = 0; !m_stop; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000100u + 1 + i % 200); // 127.0.1.1 ...
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const timeval wait{0, 200000}; // a full backlog does not hold the thread
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
                && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0
                && ::send(fd, "P", 1, MSG_NOSIGNAL) == 1)
                ++m_made;
            open.push_back(fd);
            while (open.size() > 400) {
                ::close(open.front());
                open.pop_front();
            }
        }
        for (const int fd : open)
            ::close(fd);
    }
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_made{0};
    std::thread m_thread;
};

} // namespace

// Connections that never say a word (over TLS: never start the handshake),
// more than a listener's queue holds, others that close before they do, and
// a churn of new connections: every real request among them is answered,
// and once they are gone the server takes connections as before.
void GatewayLimitsTest::idleHandshakesAndChurnDoNotShutTheServer()
{
    QFETCH(bool, tls);
    // The deadlines are far off: only making room keeps the server open.
    QStringList extra{QStringLiteral("--max-connections"), QStringLiteral("24"), QStringLiteral("--handshake-timeout"),
                      QStringLiteral("600000"), QStringLiteral("--head-timeout"), QStringLiteral("600000")};
    QString url = QStringLiteral("127.0.0.1");
    QList<QSslCertificate> ca;
    if (tls) {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            QSKIP("the openssl command is needed to make a certificate");
        const QString cert = m_dir->filePath(QStringLiteral("cert.pem")), key = m_dir->filePath(QStringLiteral("key.pem"));
        QProcess mk;
        mk.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                           "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(mk.waitForFinished(60000));
        QCOMPARE(mk.exitCode(), 0);
        extra << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
        ca = QSslCertificate::fromPath(cert);
    }
    QVERIFY(start(extra));
    const quint16 port = m_server->port();
    if (tls)
        url = QStringLiteral("https://127.0.0.1:%1").arg(port);
    HttpGateway gw;
    gw.setExtraCaCertificates(ca);
    gw.setTimeout(60000);
    QCOMPARE(gw.setAddress(url, port), 0);
    // The balance, or the error code in its place.
    const auto balance = [&gw] {
        const BalanceResult b = gw.balance({kAccount, kPassword});
        return b.code != 0 ? double(b.code) : b.balance;
    };
    const auto connectFrom = [port](const QString &address) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(address));
        s->connectToHost(QHostAddress::LocalHost, port);
        return s;
    };

    // More than a listener's queue holds, and more than the server itself holds.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(connectFrom(QStringLiteral("127.0.0.2")));
        QVERIFY(idle.back()->waitForConnected(5000));
    }
    QCOMPARE(balance(), 100.0);
    for (int i = 0; i < 40; ++i) {
        auto gone = connectFrom(QStringLiteral("127.0.0.3"));
        QVERIFY(gone->waitForConnected(5000));
        gone->abort();
    }
    QCOMPARE(balance(), 100.0);

    int answered = 0;
    int made = 0;
    {
        // Three threads: more new connections than the server accepts.
        Churn a(port), b(port), c(port);
        const auto churned = [&] { return a.made() + b.made() + c.made(); };
        // Well past what the server holds before the first real request.
        QTRY_VERIFY_WITH_TIMEOUT(churned() >= 1000, 120000);
        for (int i = 0; i < 20; ++i) {
            const double b = balance();
            answered += b == 100.0;
            if (b != 100.0)
                qWarning("request %d: %g", i, b);
        }
        made = churned();
    }
    qInfo("%d churning connections made", made);
    QCOMPARE(answered, 20);

    idle.clear();
    QCOMPARE(balance(), 100.0);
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
    gw.setAddress(QStringLiteral("127.0.0.1"), m_server->port());
    const BalanceResult balance = gw.balance({kAccount, kPassword});
    QCOMPARE(balance.code, 0);
    QCOMPARE(balance.balance, 100.0);
    gw.balance({kAccount, QStringLiteral("wrong")});
    QCOMPARE(gw.recharge({kAccount, kPassword}, kCard, kCardPassword).code, 0);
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
    gw.setAddress(QStringLiteral("127.0.0.1"), m_server->port());
    const qint64 pid = m_server->processId();
    QTimer::singleShot(300, [pid, signal] { ::kill(pid_t(pid), signal); });
    const BalanceResult balance = gw.balance({kAccount, kPassword}); // answered 1.5 s later, after the signal
    QCOMPARE(balance.code, 0);
    QCOMPARE(balance.balance, 100.0);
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

// Account names are the client's to choose: a flood of new, long ones
// takes a bounded number of bytes, and each name still counts on its own.
void GatewayLimitsTest::throttleMemoryIsBoundedInBytes()
{
    const auto residentKb = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return qint64(-1);
    };
    gw::FailureCounter counter(50, 900);
    const qint64 before = residentKb();
    QByteArray name(15000, 'n');
    qint64 now = 1000;
    for (int i = 0; i < 20000; ++i) {
        std::memcpy(name.data(), &i, sizeof i);
        counter.fail(name, now);
    }
    // Short ones, more than fit: those that failed longest ago go first.
    for (int i = 0; i < 200000; ++i)
        counter.fail("k" + QByteArray::number(i), ++now);
    const qint64 grown = residentKb() - before;
    qInfo("%lld keys, %lld bytes counted, %lld KiB grown", qint64(counter.keys()), counter.bytes(), grown);
    QVERIFY(counter.bytes() <= (qint64(16) << 20) + 4096);
    QVERIFY(counter.keys() < 200000);
#ifndef __SANITIZE_ADDRESS__ // whose own bookkeeping grows with every allocation
    QVERIFY2(grown < 96 * 1024, qPrintable(QString::number(grown))); // 300 MB and more when keys were kept whole
#endif

    QByteArray a(15000, 'a'), b = a;
    b[14999] = 'b';
    for (int i = 0; i < 50; ++i)
        counter.fail(a, now);
    QVERIFY(counter.blocked(a, now));
    QVERIFY(!counter.blocked(b, now));
    QVERIFY(counter.blocked("k199999", now) == false); // one failure is not enough
    for (int i = 0; i < 49; ++i)
        counter.fail("k199999", now);
    QVERIFY(counter.blocked("k199999", now));
}

QTEST_MAIN(GatewayLimitsTest)
#include "test_gateway_limits.moc"
