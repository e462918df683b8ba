// Every code of both gateway kinds: what it proves about a submission
// (nothing sent, sent, unknown) and the Chinese reason shown for it.
#include "gateway/gateway_protocol.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace qunfa::gateway;

Q_DECLARE_METATYPE(qunfa::gateway::Outcome)

namespace {

struct Row {
    const char *name;
    int code;
    Outcome outcome;
};

// What each code proves, as the ledger needs to know it.
QList<Row> table()
{
    QList<Row> rows;
    const auto row = [&rows](const char *name, int code, Outcome outcome) { rows.append({name, code, outcome}); };
    const Outcome none = Outcome::NothingSent, sent = Outcome::Sent, unknown = Outcome::Unknown;
    row("ok", Ok, sent);
    // The qunfa server refuses these before it keeps the key, or after it
    // found nothing under it.
    row("bad signature", BadSignature, none);
    row("unknown account", UnknownAccount, none);
    row("stale timestamp", StaleTimestamp, none);
    row("replayed nonce", ReplayedNonce, none);
    row("malformed request", MalformedRequest, none);
    row("too many numbers", TooManyNumbers, none);
    row("no numbers", EmptyNumbers, none);
    row("balance too low", InsufficientBalance, none);
    row("card unknown", CardUnknown, none);
    row("card used", CardUsed, none);
    row("card password", CardWrongPassword, none);
    row("refused", Refused, none);
    row("empty part", EmptyPart, none);
    row("request too large", RequestTooLarge, none);
    // A front server may say so after the gateway took the request.
    row("server failure", ServerFailure, unknown);
    row("unknown operation", UnknownOperation, none);
    row("key for other content", KeyConflict, none);
    row("bad number", BadNumber, none);
    row("throttled", TooManyAttempts, none);
    row("withdrawn by a status request", SubmissionWithdrawn, none);
    // The client's own: the request never left, or its answer was lost.
    row("no address", NoAddress, none);
    row("connection refused", ConnectionRefused, none);
    row("timeout", Timeout, unknown);
    row("malformed answer", MalformedAnswer, unknown);
    row("tls", TlsFailure, none);
    row("network error", NetworkError, unknown);
    row("host not found", HostNotFound, none);
    row("invalid address", InvalidAddress, none);
    row("connection lost", ConnectionLost, unknown);
    row("proxy", ProxyFailure, none);
    row("not connected", NotConnected, none);
    // Kannel's answers.
    row("kannel auth", KannelAuthFailed, none);
    row("kannel sender", KannelNoSender, none);
    row("kannel lists", KannelDenied, none);
    row("kannel temporary", KannelTemporary, none);
    row("kannel routing", KannelNotRoutable, none);
    row("kannel other 4xx", KannelRejected, none);
    row("kannel sending failed", KannelSendFailed, unknown);
    row("kannel server error", KannelServerError, unknown);
    row("kannel balance", NoBalanceQuery, none);
    row("kannel recharge", NoRecharge, none);
    // An SMPP session and the command statuses of an SMS centre.
    row("smpp bind refused", SmppBindRefused, none);
    row("smpp no bind answer", SmppNoBind, none);
    row("smpp text too long", SmppTextTooLong, none);
    row("smpp setting too long", SmppBadSetting, none);
    row("smpp status base", SmppStatusBase, none);
    row("smpp wrong destination", smppStatusCode(0x0B), none);
    row("smpp vendor status", smppStatusCode(0x400), none);
    return rows;
}

} // namespace

class GatewayCodesTest : public QObject {
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
    void everyCodeIsTabled();
};

void GatewayCodesTest::codes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<Outcome>("outcome");
    for (const Row &r : table())
        QTest::newRow(r.name) << r.code << r.outcome;
}

void GatewayCodesTest::codes()
{
    QFETCH(int, code);
    QFETCH(Outcome, outcome);
    QCOMPARE(int(outcomeOf(code)), int(outcome));
    const QString text = describe(code).zh();
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))), qPrintable(text));
    QVERIFY2(text != describe(-9999).zh().replace(QStringLiteral("-9999"), QString::number(code)), qPrintable(text));
    // Two codes with one text would hide which one happened.
    static QHash<QString, int> seen;
    QVERIFY2(!seen.contains(text) || seen.value(text) == code, qPrintable(text));
    seen.insert(text, code);
}

// A code added to the enumeration without a row here fails: only a row says
// whether numbers may go back to the list after it.
void GatewayCodesTest::everyCodeIsTabled()
{
    QFile header(QStringLiteral(QUNFA_GATEWAY_PROTOCOL_H));
    QVERIFY2(header.open(QIODevice::ReadOnly), QUNFA_GATEWAY_PROTOCOL_H);
    const QString text = QString::fromUtf8(header.readAll());
    const qsizetype begin = text.indexOf(QStringLiteral("enum Code"));
    const qsizetype end = text.indexOf(QStringLiteral("};"), begin);
    QVERIFY(begin >= 0 && end > begin);
    static const QRegularExpression enumerator(QStringLiteral("\\b(\\w+)\\s*=\\s*(-?\\d+)\\s*,"));
    QSet<int> codes;
    for (const Row &r : table())
        // An SMS centre's statuses are codes below the base, not enumerators.
        if (smppStatusOf(r.code) <= 0)
            codes.insert(r.code);
    int found = 0;
    for (const QRegularExpressionMatch &m : enumerator.globalMatch(text.mid(begin, end - begin))) {
        ++found;
        QVERIFY2(codes.contains(m.captured(2).toInt()), qPrintable(m.captured(1)));
    }
    QCOMPARE(found, codes.size());
    // A code that no gateway sends proves nothing.
    QCOMPARE(int(outcomeOf(-77)), int(Outcome::Unknown));
    QCOMPARE(describe(-77), QStringLiteral("未知错误（代码-77）"));
}

QTEST_GUILESS_MAIN(GatewayCodesTest)
#include "test_gateway_codes.moc"
