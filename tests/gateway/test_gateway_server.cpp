// The client against the real qunfa-gateway on loopback: the operations,
// every refusal, injected faults, restarts and TLS.
#include "fake_gateway.h"
#include "gateway/comma_text.h"
#include "gateway_process.h"
#include "gateway/gateway_protocol.h"
#include "gateway/http_gateway.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace qunfa;
using namespace qunfa::gateway;

namespace {

// The setup JSON in initTestCase spells this account and its password out as literals, so a change
// here has to be made there too. The Chinese characters take the password through UTF-8 on both
// the client and the server side.
const QString kAccount = QStringLiteral("1001");
const QString kPassword = QStringLiteral("secret-口令");
const QString kPoorAccount = QStringLiteral("1002");
const QString kPoorPassword = QStringLiteral("低余额");

// Returns n consecutive numbers as decimal text: numbersFrom(13600000000, 4) gives 13600000000 to
// 13600000003. With n of zero the list is empty.
QStringList numbersFrom(qint64 first, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::number(first + i);
    return out;
}

SubmitResult submitTo(Gateway &gw, const QStringList &numbers, const QString &part, const QString &account,
                   const QString &password)
{
    // No new submission is begun here. The caller picks the key with beginSubmission or
    // useSubmissionKey, and two calls in a row without either are two attempts under one key.
    return test::submitNumbers(gw, numbers, part, {account, password});
}

// The balance, or the error code in its place.
double balanceOf(Gateway &gw, const QString &account, const QString &password)
{
    // Folding the code into the number lets a test check success with a plain >= 0, which holds
    // only as long as error codes are negative.
    const BalanceResult r = gw.balance({account, password});
    return r.code != 0 ? double(r.code) : r.balance;
}

// Takes the key as a parameter because the status question is about a submission's key. Tests
// change single fields of the result before calling bytes(), which fixes the request as it goes
// over the wire.
SignedRequest statusRequest(const QByteArray &key, const QString &account = kAccount,
                            const QString &password = kPassword)
{
    SignedRequest req;
    req.path = kStatusPath;
    req.account = account;
    req.password = password;
    req.key = key;
    return req;
}

SignedRequest submitRequest(const QByteArray &key, const QStringList &numbers, const QString &part)
{
    SignedRequest req;
    req.path = kSubmitPath;
    req.account = kAccount;
    req.password = kPassword;
    req.key = key;
    // Compact JSON ends in the closing brace with no newline after it. textsPerNumber depends on
    // that when it chops one byte off to add a field.
    req.body = QJsonDocument(QJsonObject{{"part", part}, {"numbers", toCommaText(numbers)}})
                   .toJson(QJsonDocument::Compact);
    return req;
}

} // namespace

// Qt Test runs the private slots in declaration order, and most of them share one server, its
// stored state and one client. The order therefore matters: balanceAndSubmission must find the
// untouched 100.0, recharge uses up cards C1 and C2 for later tests, and
// lostRechargeAnswerIsNoFailure needs C3 unused. The other tests read the balance or the log size
// first and check the difference, so a new test should do the same, and should leave the faults,
// the client's timeout and account 1002's balance of 0.1 as it found them.
class GatewayServerTest : public QObject {
    Q_OBJECT
private slots:
    void helpAndExitStatuses();
    void initTestCase();
    void balanceAndSubmission();
    void recharge_data();
    void recharge();
    void clientRefusals_data();
    void clientRefusals();
    void rawRefusals_data();
    void rawRefusals();
    void textsPerNumber_data();
    void textsPerNumber();
    void replayedRequestIsRefused();
    void statusRequests_data();
    void statusRequests();
    void statusThroughTheClient_data();
    void statusThroughTheClient();
    void refusedAttemptsKeepTheKey();
    void droppedAnswerIsDeliveredOnce();
    void badNumbersAreRefusedOneByOne();
    void lostRechargeAnswerIsNoFailure();
    void repeatedKeyGetsTheFirstAnswer();
    void slowAnswerTimesOut();
    void connectionsAreServedSideBySide();
    void restartKeepsState();
    void tls();

private:
    // Returns the error code as a number when the query fails, as balanceOf does.
    double balance(const QString &account = kAccount, const QString &password = kPassword);
    SubmitResult submit(const QStringList &numbers, const QString &part, const QString &account = kAccount,
                     const QString &password = kPassword);
    // Delivered rows of one part text.
    QStringList delivered(const QString &part) const;

    // Declared before m_server and so destroyed after it: the directory handed to the process
    // wrapper exists for as long as the wrapper does.
    QTemporaryDir m_dir;
    // Null until initTestCase, which Qt Test calls before the first test function wherever it is
    // declared.
    std::unique_ptr<GatewayProcess> m_server;
    // Shared by the tests, so its submission key, address and timeout carry over from one to the
    // next. A test that sends a new batch has to set a key first, or it repeats the previous
    // submission's key.
    HttpGateway m_gw;
};

// Account 1002 is added by separate runs of the program before the server starts; account 1001 and
// the three cards come from the setup file passed at the start. A failure here makes Qt Test skip
// the test functions.
void GatewayServerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<GatewayProcess>(m_dir.path());
    const QString setup = m_dir.filePath(QStringLiteral("setup.json"));
    QFile f(setup);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Amounts are given both as JSON text ("50") and as JSON numbers (20.5 and 7), so that both
    // forms are read. The pass through QJsonDocument would turn a typing error in the literal into
    // an empty file.
    f.write(QJsonDocument::fromJson(R"({
        "accounts": [{"account": "1001", "password": "secret-口令", "balance": "100", "price": "0.08"}],
        "cards": [{"card": "C1", "password": "c1pass", "value": "50"},
                  {"card": "C2", "password": "c2pass", "value": 20.5},
                  {"card": "C3", "password": "c3pass", "value": 7}]})")
                .toJson());
    // Closing flushes the file, which the server process has to find complete when it starts.
    f.close();
    // An account from the command line, its password on standard input.
    int exit = -1;
    // The password goes in as one line of UTF-8 on standard input, so it does not appear among the
    // process arguments.
    m_server->run({QStringLiteral("add-account"), QStringLiteral("--account"), kPoorAccount,
                   QStringLiteral("--balance"), QStringLiteral("0.1"), QStringLiteral("--price"),
                   QStringLiteral("0.05")},
                  kPoorPassword.toUtf8() + '\n', &exit);
    QCOMPARE(exit, 0);
    // The same account again is refused and changes nothing.
    m_server->run({QStringLiteral("add-account"), QStringLiteral("--account"), kPoorAccount,
                   QStringLiteral("--balance"), QStringLiteral("900"), QStringLiteral("--price"),
                   QStringLiteral("0.05")},
                  "other\n", &exit);
    // The status alone does not show that nothing changed; the balance read at the end of this
    // function does.
    QVERIFY(exit != 0);
    QVERIFY(m_server->start({QStringLiteral("--setup"), setup}));
    QCOMPARE(m_gw.setAddress(QStringLiteral("127.0.0.1"), m_server->port()), 0);
    // Signing in with the first password and reading 0.1 shows that neither the 900 nor the
    // password "other" of the refused call was stored.
    QCOMPARE(balance(kPoorAccount, kPoorPassword), 0.1);
}

double GatewayServerTest::balance(const QString &account, const QString &password)
{
    return balanceOf(m_gw, account, password);
}

SubmitResult GatewayServerTest::submit(const QStringList &numbers, const QString &part, const QString &account,
                                    const QString &password)
{
    return submitTo(m_gw, numbers, part, account, password);
}

// Numbers come back in log order, and the list is empty when no row has this text. Rows are
// matched by the exact part text over the whole log, so a test that compares the full list needs a
// text no other test sends.
QStringList GatewayServerTest::delivered(const QString &part) const
{
    QStringList numbers;
    for (const QJsonObject &row : m_server->log())
        if (row.value("part").toString() == part)
            numbers << row.value("number").toString();
    return numbers;
}

void GatewayServerTest::balanceAndSubmission()
{
    const double before = balance();
    // Holds only while no earlier test spends from or credits this account.
    QCOMPARE(before, 100.0);
    // The line break and the full-width punctuation must survive the JSON and the log unchanged,
    // because delivered() compares the text for equality.
    const QString part = QStringLiteral("第一条短信，含\r\n换行");
    const QStringList batch{QStringLiteral("13800000000"), QStringLiteral("13800000001"), QStringLiteral("075512345678")};
    m_gw.beginSubmission();
    const SubmitResult s = submit(batch, part);
    QCOMPARE(s.code, 0);
    QCOMPARE(s.price, QStringLiteral("0.08"));
    QCOMPARE(s.count, 3);
    QCOMPARE(delivered(part), batch);
    // The log is in order of delivery, so the last row belongs to the last number of the batch.
    const QJsonObject row = m_server->log().constLast();
    QCOMPARE(row.value("account").toString(), kAccount);
    QVERIFY(QDateTime::fromString(row.value("time").toString(), Qt::ISODate).isValid());
    // Three numbers at 0.08 cost 0.24, which leaves 99.76. QCOMPARE allows doubles a small
    // relative difference, so rounding in the last digits does not matter.
    QCOMPARE(balance(), before - 3 * 0.08);

    // A full batch of 500 goes through as one submission.
    m_gw.beginSubmission();
    // Exactly the limit; clientRefusals sends 501 to cover the other side of it.
    const QStringList full = numbersFrom(13900000000, kMaxNumbers);
    const SubmitResult big = submit(full, QStringLiteral("满批"));
    QCOMPARE(big.code, 0);
    QCOMPARE(big.count, kMaxNumbers);
    QCOMPARE(delivered(QStringLiteral("满批")), full);
    // Both submissions together are 3 + 500 = 503 numbers, so 40.24 is gone and 59.76 is left.
    QVERIFY(qAbs(balance() - (before - 503 * 0.08)) < 1e-9);
}

// The rows depend on each other and must stay in this order: "good" uses up C1, and the two "used"
// rows after it need that. Run on its own, the "used" row would credit the card instead.
void GatewayServerTest::recharge_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("credit");
    // An unknown card and a wrong password are answered alike.
    QTest::newRow("unknown card") << "C9" << "c1pass" << int(CardWrongPassword) << 0.0;
    // c2pass is the right password of another card, so this also shows that a password counts only
    // for its own card.
    QTest::newRow("wrong password") << "C1" << "c2pass" << int(CardWrongPassword) << 0.0;
    // The two failed tries on C1 before this row must not have used the card up.
    QTest::newRow("good") << "C1" << "c1pass" << 0 << 50.0;
    QTest::newRow("used") << "C1" << "c1pass" << int(CardUsed) << 0.0;
    // The password decides before the used state does: without the right one, the answer does not
    // tell that the card has been used.
    QTest::newRow("used, wrong password") << "C1" << "guess" << int(CardWrongPassword) << 0.0;
    // The setup file gives this card's value as a JSON number, where C1 has its value as text.
    QTest::newRow("card from a number value") << "C2" << "c2pass" << 0 << 20.5;
}

void GatewayServerTest::recharge()
{
    QFETCH(QString, card);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(double, credit);
    const double before = balance();
    QCOMPARE(m_gw.recharge({kAccount, kPassword}, card, password).code, code);
    // A refused card has a credit of 0, so one check covers both outcomes. After
    // balanceAndSubmission the "good" row takes the balance from 59.76 to 109.76, and the C2 row
    // takes it on to 130.26.
    QVERIFY(qAbs(balance() - (before + credit)) < 1e-9);
}

void GatewayServerTest::clientRefusals_data()
{
    // Selects the branch in clientRefusals(). Balance and recharge rows do not use the numbers and
    // the part, and carry them only to fill the columns.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("code");
    const QStringList two{QStringLiteral("13800000000"), QStringLiteral("13800000001")};
    const QString part = QStringLiteral("被拒");
    QTest::newRow("wrong password, balance") << "balance" << kAccount << "nope" << two << part << int(BadSignature);
    QTest::newRow("wrong password, submit") << "submit" << kAccount << "nope" << two << part << int(BadSignature);
    QTest::newRow("wrong password, recharge") << "recharge" << kAccount << "nope" << two << part
                                              << int(BadSignature);
    // An unknown account and a wrong password are answered alike.
    QTest::newRow("unknown account") << "balance" << "9999" << kPassword << two << part << int(BadSignature);
    // One number more than a full batch, with everything else in order.
    QTest::newRow("501 numbers") << "submit" << kAccount << kPassword << numbersFrom(13700000000, 501) << part
                                 << int(TooManyNumbers);
    QTest::newRow("no numbers") << "submit" << kAccount << kPassword << QStringList() << part << int(EmptyNumbers);
    QTest::newRow("empty part") << "submit" << kAccount << kPassword << two << QString() << int(EmptyPart);
    // Twenty thousand 15-digit numbers with their commas come to about 320,000 bytes. The list
    // also breaks the limit of 500 numbers, but the size has to be the reason given.
    QTest::newRow("oversized list") << "submit" << kAccount << kPassword << numbersFrom(100000000000000, 20000)
                                    << part << int(RequestTooLarge);
    // Three numbers at 0.05 cost 0.15 and the account holds 0.1. Two of them could be paid for,
    // yet the whole batch is refused and the balance stays at 0.1.
    QTest::newRow("insufficient balance") << "submit" << kPoorAccount << kPoorPassword
                                          << QStringList{"1", "2", "3"} << part << int(InsufficientBalance);
}

void GatewayServerTest::clientRefusals()
{
    QFETCH(QString, op);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QStringList, numbers);
    QFETCH(QString, part);
    QFETCH(int, code);
    const double before = balance();
    const qsizetype logged = m_server->log().size();
    int result = 1;
    if (op == u"balance") {
        // A failed query yields the code itself here. It is compared as a double before the cut to
        // int could hide a fraction.
        const double b = balanceOf(m_gw, account, password);
        result = int(b);
        QCOMPARE(b, double(code));
    } else if (op == u"recharge") {
        // C2 was already used by recharge(), and the expected answer is still BadSignature: the
        // account's password is judged before the card is.
        result = m_gw.recharge({account, password}, QStringLiteral("C2"), QStringLiteral("c2pass")).code;
    } else {
        m_gw.beginSubmission();
        const SubmitResult s = submit(numbers, part, account, password);
        result = s.code;
        // A refused submission must not report a count or a price that a caller could take for a
        // charge.
        QCOMPARE(s.count, 0);
        QVERIFY(s.price.isEmpty());
    }
    QCOMPARE(result, code);
    // The client's wording for the code it returned must be the same as that of the shared
    // describe() function.
    QCOMPARE(m_gw.describe(result), describe(code));
    // Nothing was delivered or charged, and the server still serves.
    QCOMPARE(m_server->log().size(), logged);
    QCOMPARE(balance(), before);
    QCOMPARE(balance(kPoorAccount, kPoorPassword), 0.1);
}

// A text per number: what the server refuses before delivering anything,
// and an accepted one charged for each number's own SMS (70 a part to a
// mobile, 56 to a fixed line), its texts in the log; the same key with
// other texts is a conflict.
void GatewayServerTest::textsPerNumber_data()
{
    // Raw JSON, spliced into the body as it stands, so that a row can send wrong types and wrong
    // lengths.
    QTest::addColumn<QByteArray>("texts");
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("messages");
    QTest::newRow("texts beside a part") << QByteArray(R"(["a","b","c"])") << "x" << int(MalformedRequest) << 0;
    QTest::newRow("one text short") << QByteArray(R"(["a","b"])") << "" << int(MalformedRequest) << 0;
    QTest::newRow("a text that is no text") << QByteArray(R"(["a",2,"c"])") << "" << int(MalformedRequest) << 0;
    QTest::newRow("no texts") << QByteArray("[]") << "" << int(MalformedRequest) << 0;
    // An empty text within the list gets the code of an empty part, while a list with no texts at
    // all counts as malformed.
    QTest::newRow("an empty text") << QByteArray(R"(["a","","c"])") << "" << int(EmptyPart) << 0;
    // Each text is one character over what a single SMS holds for its kind of number, 71 against
    // 70 and 57 against 56, so each takes two.
    const QByteArray longer = QString(71, u'长').toUtf8(), fixed = QString(57, u'固').toUtf8();
    // One SMS for the short text and two for each of the long ones make 5 messages for 3 numbers,
    // or 0.40 in all.
    QTest::newRow("charged per SMS") << QByteArray("[\"短\",\"" + longer + "\",\"" + fixed + "\"]") << "" << 0 << 5;
}

void GatewayServerTest::textsPerNumber()
{
    QFETCH(QByteArray, texts);
    QFETCH(QString, part);
    QFETCH(int, code);
    QFETCH(int, messages);
    // Gives every row its own numbers: the first row uses 13800007000, 13800007100 and
    // 01088887200, and the next row counts each up by one. The third number, with its leading 0,
    // is the fixed line.
    static int round = 0;
    const QStringList numbers{QStringLiteral("1380000%1").arg(7000 + round), QStringLiteral("1380000%1").arg(7100 + round),
                              QStringLiteral("0108888%1").arg(7200 + round)};
    ++round;
    const qsizetype logged = m_server->log().size();
    const double before = balance();
    SignedRequest req = submitRequest(randomToken(), numbers, part);
    // Takes off the closing brace, so that the next line can add the texts as a last field and
    // close the object again: ...,"part":""} becomes ...,"part":"","texts":["a","b"]}.
    req.body.chop(1);
    req.body += ",\"texts\":" + texts + "}";
    const RawAnswer a = rawExchange(m_server->port(), req.bytes());
    QCOMPARE(a.code, code);
    // Refused rows end here, once it is clear that not even the numbers with good texts were
    // delivered or charged.
    if (code != 0) {
        QCOMPARE(m_server->log().size(), logged);
        QCOMPARE(balance(), before);
        return;
    }
    QCOMPARE(a.body.value("count").toInt(), 3);
    QCOMPARE(a.body.value("messages").toInt(), messages);
    // The charge follows the messages, not the numbers: 5 times 0.08 is 0.40, where three numbers
    // alone would be 0.24.
    QCOMPARE(balance(), before - messages * 0.08);
    // Skips the rows of earlier tests, so the indexes below match the order of the numbers sent.
    const QList<QJsonObject> log = m_server->log().mid(logged);
    QCOMPARE(log.size(), 3);
    const QJsonArray sent = QJsonDocument::fromJson(texts).array();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(log[i].value("number").toString(), numbers[i]);
        QCOMPARE(log[i].value("part").toString(), sent[i].toString());
    }
    // The same key with other texts.
    req.body.replace("短", "长");
    // The key has to be what the server objects to, so this request must not go out with a nonce
    // it has already seen. The new first text is also a single character, so only the content
    // differs, not the number of messages.
    req.nonce.clear();
    QCOMPARE(rawExchange(m_server->port(), req.bytes()).code, int(KeyConflict));
    QCOMPARE(m_server->log().size(), logged + 3);
}

void GatewayServerTest::rawRefusals_data()
{
    // Names the request that rawRefusals() builds. Requests whose HTTP form, path and method are
    // in order are answered with status 200 and the refusal in the code; the others get an HTTP
    // error status as well as a code.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::newRow("stale timestamp") << "stale" << 200 << int(StaleTimestamp);
    QTest::newRow("future timestamp") << "future" << 200 << int(StaleTimestamp);
    QTest::newRow("signature over another body") << "tampered" << 200 << int(BadSignature);
    QTest::newRow("malformed json") << "badjson" << 200 << int(MalformedRequest);
    QTest::newRow("body not an object") << "array" << 200 << int(MalformedRequest);
    QTest::newRow("numbers not text") << "numbertype" << 200 << int(MalformedRequest);
    QTest::newRow("unclosed quote in numbers") << "badcomma" << 200 << int(MalformedRequest);
    QTest::newRow("no idempotency key") << "nokey" << 200 << int(MalformedRequest);
    QTest::newRow("no nonce") << "nononce" << 200 << int(MalformedRequest);
    QTest::newRow("key reused for other numbers") << "conflict" << 200 << int(KeyConflict);
    QTest::newRow("unknown path") << "path" << 404 << int(UnknownOperation);
    QTest::newRow("wrong method") << "get" << 405 << int(UnknownOperation);
    QTest::newRow("admin needs loopback and flag") << "adminpath" << 404 << int(UnknownOperation);
    QTest::newRow("chunked body") << "chunked" << 400 << int(MalformedRequest);
    QTest::newRow("not http") << "garbage" << 400 << int(MalformedRequest);
    QTest::newRow("body over the limit") << "bigbody" << 413 << int(RequestTooLarge);
    QTest::newRow("head over the limit") << "bighead" << 413 << int(RequestTooLarge);
}

// Each kind either changes fields of req, which is then signed as usual, or fills bytes with a
// request that a proper client would not send. Both go over the same raw connection at the end.
void GatewayServerTest::rawRefusals()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(int, code);
    const qsizetype logged = m_server->log().size();
    SignedRequest req;
    req.account = kAccount;
    req.password = kPassword;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Takes the number list as finished text, so that a row can send one that is not valid comma
    // text.
    const auto submitBody = [](const QString &numbers) {
        return QJsonDocument(QJsonObject{{"part", "raw"}, {"numbers", numbers}}).toJson(QJsonDocument::Compact);
    };
    QByteArray bytes;
    if (kind == u"stale" || kind == u"future") {
        // The extra 60 seconds keep the time outside the allowed range even if the test runs
        // slowly. That matters most for the future time, which the server's clock moves towards.
        req.timestamp = now + (kind == u"stale" ? -1 : 1) * (kMaxClockSkewSecs + 60);
    } else if (kind == u"tampered") {
        // The request is signed first and the body swapped afterwards. Both bodies are two bytes
        // long, so Content-Length still fits and the signature is the one thing that no longer
        // does.
        bytes = req.bytes();
        bytes.replace("\r\n\r\n{}", "\r\n\r\n[]");
    } else if (kind == u"badjson" || kind == u"array" || kind == u"numbertype" || kind == u"badcomma"
               || kind == u"nokey" || kind == u"conflict") {
        req.path = kSubmitPath;
        req.key = randomToken();
        // Every body here is signed correctly, so the refusal comes from its content. The last
        // alternative is a valid body, used by "nokey" and "conflict", where the key is what
        // matters.
        req.body = kind == u"badjson"      ? QByteArray("{\"part\":\"x\",")
            : kind == u"array"             ? QByteArray("[\"x\"]")
            : kind == u"numbertype"        ? QByteArray(R"({"part":"x","numbers":13800000000})")
            : kind == u"badcomma"          ? submitBody(QStringLiteral("138,\"139"))
                                           : submitBody(QStringLiteral("13800000000"));
        if (kind == u"nokey")
            req.key.clear();
        // The first use of the key has to succeed, and it delivers one number. The request sent at
        // the end then has the same key with another number.
        if (kind == u"conflict") {
            QCOMPARE(rawExchange(m_server->port(), req.bytes()).code, 0);
            req.body = submitBody(QStringLiteral("13800000001"));
        }
    } else if (kind == u"nononce") {
        bytes = req.bytes();
        // Cuts out the whole header line: from the start of its name up to and including the line
        // break that ends it, which is what the + 2 is for.
        const qsizetype at = bytes.indexOf("X-Qunfa-Nonce");
        bytes.remove(at, bytes.indexOf("\r\n", at) + 2 - at);
    } else if (kind == u"path") {
        req.path = "/v1/steal";
    } else if (kind == u"get") {
        // Replaces the four letters of POST and leaves the rest of the request as it was.
        bytes = req.bytes();
        bytes.replace(0, 4, "GET");
    } else if (kind == u"adminpath") {
        bytes = "POST /admin/other HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
    } else if (kind == u"chunked") {
        // The chunks themselves are well formed, a two-byte {} and the closing zero chunk, so it
        // is the transfer encoding that gets refused.
        bytes = "POST /v1/balance HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
    } else if (kind == u"garbage") {
        bytes = "HELLO THERE\r\n\r\n";
    } else if (kind == u"bigbody") {
        req.path = kSubmitPath;
        req.key = randomToken();
        // The number text alone is as long as the limit, so the JSON around it takes the body
        // over.
        req.body = submitBody(QString(int(kMaxRequestBody), u'1'));
    } else if (kind == u"bighead") {
        bytes = "POST /v1/balance HTTP/1.1\r\nX-Filler: " + QByteArray(64 * 1024, 'f') + "\r\n\r\n";
    }
    // Kinds that only changed fields of req have no bytes yet and are signed and written out here.
    if (bytes.isEmpty())
        bytes = req.bytes();
    const RawAnswer a = rawExchange(m_server->port(), bytes);
    QCOMPARE(a.status, status);
    QCOMPARE(a.code, code);
    if (kind == u"conflict")
        QCOMPARE(m_server->log().size(), logged + 1); // only the first use delivered
    else
        QCOMPARE(m_server->log().size(), logged);
    // A failed query would come back as a negative code, so this also shows that the server still
    // answers after a broken request.
    QVERIFY(balance() >= 0); // still up
}

void GatewayServerTest::replayedRequestIsRefused()
{
    SignedRequest req;
    req.account = kAccount;
    req.password = kPassword;
    // Built once and sent twice, so both requests have the same nonce, timestamp and signature.
    const QByteArray bytes = req.bytes();
    QCOMPARE(rawExchange(m_server->port(), bytes).code, 0);
    QCOMPARE(rawExchange(m_server->port(), bytes).code, int(ReplayedNonce));

    // A replayed recharge cannot credit a card twice either.
    const QByteArray nonce = randomToken();
    // The nonce is set by hand because the card proof is computed from it, and the proof must use
    // the nonce the request is sent with.
    req.path = kRechargePath;
    req.nonce = nonce;
    req.body = QJsonDocument(QJsonObject{{"card", "C9"},
                                         {"cardProof", QString::fromLatin1(cardProof("x", "C9", nonce))}})
                   .toJson(QJsonDocument::Compact);
    const QByteArray recharge = req.bytes();
    // No card C9 exists, so the first try is refused; the second is refused for its nonce all the
    // same. A request uses up its nonce even when it fails.
    QCOMPARE(rawExchange(m_server->port(), recharge).code, int(CardWrongPassword));
    QCOMPARE(rawExchange(m_server->port(), recharge).code, int(ReplayedNonce));
}

void GatewayServerTest::statusRequests_data()
{
    QTest::addColumn<bool>("submitted"); // a submission under the key came first
    QTest::addColumn<QString>("asking");  // how the status request is made
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("later");       // a submission under the key afterwards ...
    QTest::addColumn<bool>("delivers");   // ... and whether it delivers
    // The later submission repeats an accepted one, so it is answered with 0 from the stored
    // outcome and delivers nothing new.
    QTest::newRow("accepted key") << true << "" << 0 << "accepted" << 0 << false;
    // The key is closed: a copy of the submission stuck in the network is
    // refused when it arrives, so that "unknown" stays true.
    QTest::newRow("unknown key") << false << "" << 0 << "unknown" << int(SubmissionWithdrawn) << false;
    QTest::newRow("unknown key, asked twice") << false << "twice" << 0 << "unknown" << int(SubmissionWithdrawn)
                                              << false;
    // The first sending closes the key and the repeat is refused for its nonce, which does not
    // open the key again. That is why the later submission is still withdrawn.
    QTest::newRow("replayed request") << false << "replay" << int(ReplayedNonce) << "" << int(SubmissionWithdrawn)
                                      << false;
    // Keys belong to an account: another one's question closes nothing of it.
    QTest::newRow("another account's key") << true << "other account" << 0 << "unknown" << 0 << false;
    // A refused status request closes nothing.
    QTest::newRow("wrong password") << false << "password" << int(BadSignature) << "" << 0 << true;
    // Here the key is still open, so the later submission is the first one under it and really
    // delivers.
    QTest::newRow("stale timestamp") << false << "stale" << int(StaleTimestamp) << "" << 0 << true;
    QTest::newRow("no key") << false << "nokey" << int(MalformedRequest) << "" << 0 << true;
}

void GatewayServerTest::statusRequests()
{
    QFETCH(bool, submitted);
    QFETCH(QString, asking);
    QFETCH(int, code);
    QFETCH(QString, state);
    QFETCH(int, later);
    QFETCH(bool, delivers);
    static qint64 first = 13200000000;
    // The middle number contains a space and is refused on its own, so an accepted submission
    // delivers and charges 2 of the 3. Stepping first by 10 keeps the numbers of different rows
    // apart.
    const QStringList batch{QString::number(first), QStringLiteral("138 0000"), QString::number(first + 1)};
    first += 10;
    const QString part = QStringLiteral("状态查询");
    const QByteArray key = randomToken();
    // The whole answer is kept, because the status request and the repeated submission must both
    // give back exactly this object.
    QJsonObject stored;
    if (submitted) {
        const RawAnswer a = rawExchange(m_server->port(), submitRequest(key, batch, part).bytes());
        QCOMPARE(a.code, 0);
        stored = a.body;
        QCOMPARE(stored.value("count").toInt(), 2);
    }
    // Read after the first submission, so the checks below measure what the status request and the
    // later submission do.
    const double before = balance();
    const qsizetype logged = m_server->log().size();

    SignedRequest req = statusRequest(key);
    if (asking == u"other account")
        req = statusRequest(key, kPoorAccount, kPoorPassword);
    else if (asking == u"password")
        req.password = QStringLiteral("nope");
    else if (asking == u"stale")
        req.timestamp = QDateTime::currentSecsSinceEpoch() - kMaxClockSkewSecs - 60;
    else if (asking == u"nokey")
        req.key.clear();
    // Fixed here so that the "replay" row sends exactly these bytes twice.
    QByteArray bytes = req.bytes();
    if (asking == u"replay")
        QCOMPARE(rawExchange(m_server->port(), bytes).body.value("state").toString(), QStringLiteral("unknown"));
    // Asks with a newly built request, not the bytes above, so the second question is no replay
    // and must be answered "unknown" again.
    if (asking == u"twice")
        QCOMPARE(rawExchange(m_server->port(), statusRequest(key).bytes()).code, 0);
    const RawAnswer a = rawExchange(m_server->port(), bytes);
    QCOMPARE(a.status, 200);
    QCOMPARE(a.code, code);
    QCOMPARE(a.body.value("state").toString(), state);
    // An accepted key also returns the answer first given to the submission; in the other cases
    // the field must be absent.
    if (state == u"accepted")
        QCOMPARE(a.body.value("answer").toObject(), stored);
    else
        QVERIFY(!a.body.contains("answer"));
    // Asking never delivers or charges.
    QCOMPARE(m_server->log().size(), logged);
    QCOMPARE(balance(), before);

    // The same key, numbers and part as at the start, now arriving after the question. Its outcome
    // shows whether the question closed the key.
    const RawAnswer again = rawExchange(m_server->port(), submitRequest(key, batch, part).bytes());
    QCOMPARE(again.code, later);
    if (submitted && later == 0)
        QCOMPARE(again.body, stored);
    // Two new rows when the key was still open, and 0.16 less on the balance; otherwise neither
    // changes.
    QCOMPARE(m_server->log().size(), logged + (delivers ? 2 : 0));
    QVERIFY(qAbs(balance() - (before - (delivers ? 2 * 0.08 : 0))) < 1e-9);
    // The refused late submission must not count as a submission under the key: asking again still
    // gives "unknown".
    if (later == SubmissionWithdrawn)
        QCOMPARE(rawExchange(m_server->port(), statusRequest(key).bytes()).body.value("state").toString(),
                 QStringLiteral("unknown"));
}

void GatewayServerTest::statusThroughTheClient_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("count");
    // Zero-based places in the submitted batch, not the numbers themselves.
    QTest::addColumn<QList<int>>("refused");
    QTest::newRow("accepted, a number refused") << "accepted" << 0 << true << 2 << QList<int>{1};
    // An unknown key is a successful query with code 0, so a caller has to look at accepted as
    // well as at the code.
    QTest::newRow("unknown key") << "unknown" << 0 << false << 0 << QList<int>();
    QTest::newRow("wrong password") << "password" << int(BadSignature) << false << 0 << QList<int>();
    // The stored answer is for 3 numbers, not 5: it proves nothing.
    QTest::newRow("answer of another batch size") << "size" << int(MalformedAnswer) << false << 0 << QList<int>();
    QTest::newRow("server not listening") << "closed" << int(ConnectionRefused) << false << 0 << QList<int>();
}

void GatewayServerTest::statusThroughTheClient()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(bool, accepted);
    QFETCH(int, count);
    QFETCH(QList<int>, refused);
    static qint64 first = 13100000000;
    const QStringList batch{QString::number(first), QStringLiteral("a b"), QString::number(first + 1)};
    first += 10;
    const QString part = QStringLiteral("客户端查询");
    const QByteArray key = randomToken();
    // The test picks the key itself, so that it can ask about it later without reading it back
    // from the client.
    m_gw.useSubmissionKey(key);
    // In every case but "unknown" the submission has really been accepted. The "password", "size"
    // and "closed" rows thus show that a failed query is not reported as accepted.
    if (kind != u"unknown")
        QCOMPARE(submit(batch, part).code, 0);
    const qsizetype logged = m_server->log().size();
    const double before = balance();

    HttpGateway closed;
    if (kind == u"closed") {
        // Listening on port 0 gets a free port from the system. Once the probe is closed nothing
        // should be listening there, so a connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        closed.setAddress(QStringLiteral("127.0.0.1"), port);
    }
    Gateway &gw = kind == u"closed" ? static_cast<Gateway &>(closed) : m_gw;
    QVERIFY(gw.hasStatusQuery());
    // The caller says how many numbers it sent, and the client checks the stored answer against
    // that. The "size" row claims 5 for a batch of 3 and gets MalformedAnswer.
    const SubmissionStatus st = gw.status({kAccount, kind == u"password" ? QStringLiteral("nope") : kPassword}, key,
                                          kind == u"size" ? 5 : int(batch.size()));
    QCOMPARE(st.code, code);
    QCOMPARE(st.accepted, accepted);
    QCOMPARE(st.count, count);
    // The price is filled in only for an accepted submission, so a failed query leaves nothing to
    // charge by.
    QCOMPARE(st.price, accepted ? QStringLiteral("0.08") : QString());
    QList<int> places;
    for (const NumberRefusal &r : st.refused)
        places << r.index;
    QCOMPARE(places, refused);
    QCOMPARE(m_server->log().size(), logged);
    QCOMPARE(balance(), before);

    if (kind == u"unknown") {
        // The engine's old attempt under the key, arriving after the answer.
        m_gw.useSubmissionKey(key);
        const SubmitResult s = submit(batch, part);
        QCOMPARE(s.code, int(SubmissionWithdrawn));
        QCOMPARE(s.count, 0);
        QCOMPARE(m_gw.describe(s.code), describe(SubmissionWithdrawn));
        QCOMPARE(m_server->log().size(), logged);
        QCOMPARE(balance(), before);
    }
}

// One bad number does not hold back the rest of its batch: the others are
// delivered and charged, each with a message ID, and it is answered on its own.
void GatewayServerTest::badNumbersAreRefusedOneByOne()
{
    const double before = balance();
    const QString part = QStringLiteral("逐个号码");
    // Bad are the empty text at 1, the number with spaces at 3 and the one with 41 digits at 4.
    // The good ones at 0, 2 and 5 lie between them, so a mix-up of places would show.
    const QStringList batch{QStringLiteral("13811110000"), QString(), QStringLiteral("13811110001"),
                            QStringLiteral("138 1111 0002"), QString(41, u'9'), QStringLiteral("13811110003")};
    m_gw.beginSubmission();
    const SubmitResult s = submit(batch, part);
    // Refused numbers do not make the submission fail: the code is 0, and a caller has to read the
    // refused list to learn of them.
    QCOMPARE(s.code, 0);
    QCOMPARE(s.count, 3);
    const QList<NumberRefusal> refused = s.refused;
    QCOMPARE(refused.size(), 3);
    QList<int> places;
    for (const NumberRefusal &r : refused) {
        places << r.index;
        QCOMPARE(r.code, int(BadNumber));
    }
    QCOMPARE(places, QList<int>({1, 3, 4}));
    QCOMPARE(delivered(part), QStringList({batch[0], batch[2], batch[5]}));
    // Three of the six numbers are charged, 0.24 in all.
    QCOMPARE(balance(), before - 3 * 0.08);

    // A batch of bad numbers only: accepted, nothing delivered or charged.
    m_gw.beginSubmission();
    const SubmitResult none = submit({QStringLiteral("a b")}, part);
    QCOMPARE(none.code, 0);
    QCOMPARE(none.count, 0);
    QCOMPARE(none.refused.size(), 1);
    QCOMPARE(balance(), before - 3 * 0.08);
}

// The recharge's answer is lost: the client asks again under the same key and
// gets the stored outcome; the card is credited once and reported as done.
void GatewayServerTest::lostRechargeAnswerIsNoFailure()
{
    const double before = balance();
    QVERIFY(m_server->setFaults({{"drop", 1}}));
    // With one answer set to be dropped, the client's repeat gets through, so the caller sees
    // plain success instead of a lost connection.
    QCOMPARE(m_gw.recharge({kAccount, kPassword}, QStringLiteral("C3"), QStringLiteral("c3pass")).code, 0);
    // C3 is worth 7. Had the repeat been carried out as a new recharge, the balance would be 14
    // higher or the call above would have returned CardUsed.
    QCOMPARE(balance(), before + 7);
    // A new recharge with the used card is refused as before.
    QCOMPARE(m_gw.recharge({kAccount, kPassword}, QStringLiteral("C3"), QStringLiteral("c3pass")).code, int(CardUsed));
    QCOMPARE(balance(), before + 7);
}

void GatewayServerTest::refusedAttemptsKeepTheKey()
{
    // The next two submissions are refused and the third goes through. The balance query on the
    // next line comes after the fault is set, yet does not use up one of the two.
    QVERIFY(m_server->setFaults({{"refuse", 2}, {"refuseCode", -12}}));
    const double before = balance();
    const QStringList batch = numbersFrom(13600000000, 4);
    const QString part = QStringLiteral("两次拒绝");
    // Called once for all three attempts. Calling it again between them would start a new
    // submission under another key.
    m_gw.beginSubmission();
    QCOMPARE(submit(batch, part).code, int(Refused));
    const QByteArray key = m_gw.submissionKey();
    QCOMPARE(submit(batch, part).code, int(Refused));
    const SubmitResult s = submit(batch, part);
    QCOMPARE(s.code, 0);
    QCOMPARE(m_gw.submissionKey(), key);
    QCOMPARE(delivered(part), batch);
    // Three attempts, but one charge: 4 times 0.08 is 0.32.
    QVERIFY(qAbs(balance() - (before - 4 * 0.08)) < 1e-9);
}

void GatewayServerTest::droppedAnswerIsDeliveredOnce()
{
    // Every answer is dropped until told otherwise: the network library
    // quietly repeats a request whose connection closed unanswered, and those
    // repeats must fail too for the attempt to fail.
    QVERIFY(m_server->setFaults({{"drop", 100}}));
    // Read while the fault is on. The last check needs a real balance here and not an error code,
    // so it relies on this fault leaving balance answers alone.
    const double before = balance();
    const QStringList batch = numbersFrom(13500000000, 7);
    const QString part = QStringLiteral("应答丢失");
    m_gw.beginSubmission();
    SubmitResult s = submit(batch, part);
    QCOMPARE(s.code, int(ConnectionLost));
    const QByteArray key = m_gw.submissionKey();
    QCOMPARE(delivered(part), batch); // delivered although the answer was lost
    QVERIFY(m_server->setFaults({{"drop", 0}}));

    // The key is still that of the lost attempt, so the server answers with the stored price and
    // count. The log still has one row per number and 0.56 is charged once.
    s = submit(batch, part); // the send engine's next attempt
    QCOMPARE(s.code, 0);
    QCOMPARE(s.price, QStringLiteral("0.08"));
    QCOMPARE(s.count, 7);
    QCOMPARE(m_gw.submissionKey(), key);
    QCOMPARE(delivered(part), batch);
    QVERIFY(qAbs(balance() - (before - 7 * 0.08)) < 1e-9);
}

void GatewayServerTest::repeatedKeyGetsTheFirstAnswer()
{
    const QStringList batch = numbersFrom(13400000000, 2);
    const QString part = QStringLiteral("重复提交");
    const double before = balance();
    m_gw.beginSubmission();
    QCOMPARE(submit(batch, part).code, 0);
    // No beginSubmission in between, so this goes out under the same key and is answered without a
    // second delivery.
    const SubmitResult again = submit(batch, part);
    QCOMPARE(again.code, 0);
    QCOMPARE(again.count, 2);
    QCOMPARE(delivered(part), batch);
    // A new submission of the same part to the same batch is sent again.
    m_gw.beginSubmission();
    QCOMPARE(submit(batch, part).code, 0);
    // A key marks one submission, not its content: under a new key the same batch and text are
    // delivered a second time. That makes 4 deliveries and a charge of 0.32.
    QCOMPARE(delivered(part), batch + batch);
    QVERIFY(qAbs(balance() - (before - 4 * 0.08)) < 1e-9);
}

void GatewayServerTest::slowAnswerTimesOut()
{
    QVERIFY(m_server->setFaults({{"delayMs", 3000}}));
    // The server holds its answer back for 3000 ms, ten times this limit, so the client gives up
    // well before it comes.
    m_gw.setTimeout(300);
    QCOMPARE(balance(), double(Timeout));
    // The client and the server's delay are shared with the tests that follow, so both are set
    // back before the final query.
    m_gw.setTimeout(15000);
    QVERIFY(m_server->setFaults({{"delayMs", 0}}));
    QVERIFY(balance() >= 0);
}

void GatewayServerTest::connectionsAreServedSideBySide()
{
    // One client stops half-way through its request; another is answered meanwhile.
    SignedRequest req;
    req.account = kAccount;
    req.password = kPassword;
    const QByteArray bytes = req.bytes();
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(slow.waitForConnected(5000));
    // Leaves out the last byte, so the server knows from the headers that more of the body is to
    // come and has to keep waiting on this connection.
    slow.write(bytes.left(bytes.size() - 1));
    QVERIFY(slow.waitForBytesWritten(5000));
    QVERIFY(balance() >= 0);
    // Built from the same fields as the half-sent request. Both are expected to be answered with
    // 0, so they must not have the same nonce.
    QVERIFY(rawExchange(m_server->port(), SignedRequest{req}.bytes()).code == 0);
    // The missing byte completes the first request. It has to be answered normally, although two
    // others were served while it waited.
    slow.write(bytes.right(1));
    QVERIFY(slow.waitForReadyRead(10000));
    QVERIFY(slow.readAll().contains("\"code\":0"));
}

void GatewayServerTest::restartKeepsState()
{
    const double before = balance();
    const qsizetype logged = m_server->log().size();
    SignedRequest req;
    req.account = kAccount;
    req.password = kPassword;
    // Kept as bytes so that the identical request, with its nonce, can be sent again after the
    // restart.
    const QByteArray seen = req.bytes();
    QCOMPARE(rawExchange(m_server->port(), seen).code, 0);
    const QStringList batch = numbersFrom(13300000000, 3);
    m_gw.beginSubmission();
    QCOMPARE(submit(batch, QStringLiteral("重启前")).code, 0);
    const QByteArray closedKey = randomToken();
    // Asking about a key that was never used closes it. The client's own submission key stays as
    // it was, which the repeated submission below depends on.
    QVERIFY(!m_gw.status({kAccount, kPassword}, closedKey, 3).accepted);

    m_server->stop();
    QCOMPARE(balance(), double(ConnectionRefused));
    // No setup file is passed this time, so the accounts, cards, nonces and keys checked below
    // must come from what the first process stored.
    QVERIFY(m_server->start());
    // The port is read again, since the new process need not listen on the same one.
    m_gw.setAddress(QStringLiteral("127.0.0.1"), m_server->port());

    QVERIFY(qAbs(balance() - (before - 3 * 0.08)) < 1e-9);
    QCOMPARE(m_server->log().size(), logged + 3);
    // The timestamp is still recent enough here, so the remembered nonce has to be what refuses
    // the request.
    QCOMPARE(rawExchange(m_server->port(), seen).code, int(ReplayedNonce));
    // The submission's key outlives the restart: its repeat is not sent again.
    QCOMPARE(submit(batch, QStringLiteral("重启前")).code, 0);
    // The count includes the three rows from before the restart, so the log itself is kept as well
    // and the repeat has added nothing.
    QCOMPARE(m_server->log().size(), logged + 3);
    // So does a key that a status request closed.
    m_gw.useSubmissionKey(closedKey);
    // These numbers were never submitted before; the closed key alone is the reason for the
    // refusal.
    QCOMPARE(submit(numbersFrom(13300000010, 3), QStringLiteral("重启前")).code, int(SubmissionWithdrawn));
    QCOMPARE(m_server->log().size(), logged + 3);
    // A used card stays used.
    QCOMPARE(m_gw.recharge({kAccount, kPassword}, QStringLiteral("C1"), QStringLiteral("c1pass")).code, int(CardUsed));
}

void GatewayServerTest::tls()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("the openssl command is needed to make a certificate");
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
    QProcess mk;
    mk.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                       "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    QVERIFY(mk.waitForFinished(60000));
    QCOMPARE(mk.exitCode(), 0);

    // A second server in its own directory: it has its own account 1001 with 7.5 and an empty log,
    // and the shared server is not touched.
    GatewayProcess secure(dir.path());
    int exit = -1;
    secure.run({QStringLiteral("add-account"), QStringLiteral("--account"), kAccount, QStringLiteral("--balance"),
                QStringLiteral("7.5"), QStringLiteral("--price"), QStringLiteral("0.1")},
               kPassword.toUtf8() + '\n', &exit);
    QCOMPARE(exit, 0);
    QVERIFY(secure.start({QStringLiteral("--cert"), cert, QStringLiteral("--key"), key}));

    const QString url = QStringLiteral("https://127.0.0.1:%1").arg(secure.port());
    HttpGateway untrusting;
    // The port is part of the URL, so 0 is passed for it. Setting the address succeeds here, and
    // the certificate is not judged until the first request.
    QCOMPARE(untrusting.setAddress(url, 0), 0);
    QCOMPARE(balanceOf(untrusting, kAccount, kPassword), double(TlsFailure)); // a certificate nobody vouches for

    HttpGateway trusting;
    // A self-signed certificate is its own issuer, so adding it as a CA is enough for the client
    // to accept it.
    trusting.setExtraCaCertificates(QSslCertificate::fromPath(cert));
    trusting.setAddress(url, 0);
    QCOMPARE(balanceOf(trusting, kAccount, kPassword), 7.5);
    trusting.beginSubmission();
    const SubmitResult s = submitTo(trusting, {QStringLiteral("13800000000")}, QStringLiteral("加密"), kAccount, kPassword);
    QCOMPARE(s.code, 0);
    QCOMPARE(secure.log().size(), 1);

    // The right certificate for another name is refused as well.
    HttpGateway wrongName;
    wrongName.setExtraCaCertificates(QSslCertificate::fromPath(cert));
    wrongName.setAddress(QStringLiteral("https://127.0.0.2:%1").arg(secure.port()), 0);
    const double b = balanceOf(wrongName, kAccount, kPassword);
    QVERIFY(b == double(TlsFailure) || b == double(ConnectionRefused));
}

// --help offers what an operator uses, not the switches of the tests; the
// exit statuses follow the one table: 2 for a command line that does not
// fit, 1 for a failure.
void GatewayServerTest::helpAndExitStatuses()
{
    // Runs the program to its end and returns the exit code with both output streams joined. A
    // crash gives -1, which matches none of the expected codes.
    auto gateway = [](const QStringList &args) {
        QProcess p;
        p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-gateway")), args);
        p.waitForFinished(30000);
        return std::make_pair(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                              QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    const auto [helpCode, help] = gateway({QStringLiteral("--help")});
    QCOMPARE(helpCode, 0);
    QVERIFY(help.contains(QStringLiteral("--port")) && help.contains(QStringLiteral("Exit status")));
    // The name is looked for with a space, a line break or a < after it, so that a longer option
    // that merely begins with the same letters does not count as a match.
    for (const char *testOnly : {"--refuse", "--refuse-code", "--delay", "--drop", "--admin"})
        QVERIFY2(!help.contains(QLatin1String(testOnly) + QLatin1Char(' ')) && !help.contains(QLatin1String(testOnly) + QLatin1Char('\n'))
                     && !help.contains(QLatin1String(testOnly) + QLatin1Char('<')),
                 testOnly);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("gw.db"));
    QCOMPARE(gateway({QStringLiteral("--db"), db, QStringLiteral("--no-such-option")}).first, 2);
    QCOMPARE(gateway({QStringLiteral("--port"), QStringLiteral("1")}).first, 2); // no --db
    QCOMPARE(gateway({QStringLiteral("purge"), QStringLiteral("--db"), db}).first, 2);
    // The command line itself fits, but none.json does not exist in the new directory, so this is
    // a failure while running and gives 1, not 2.
    QCOMPARE(gateway({QStringLiteral("setup"), QStringLiteral("--db"), db, QStringLiteral("--file"), dir.filePath("none.json")}).first, 1);
}

// Creates a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(GatewayServerTest)
#include "test_gateway_server.moc"
