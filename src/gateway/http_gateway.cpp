#include "gateway/http_gateway.h"

#include "gateway/comma_text.h"
#include "gateway/gateway_protocol.h"
#include "gateway/http_call.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qunfa {

using namespace gateway;

HttpGateway::HttpGateway()
    : m_nam(std::make_unique<QNetworkAccessManager>()), m_addressError(NoAddress)
{
    setUpGatewayNetwork(*m_nam);
}

HttpGateway::~HttpGateway() = default;

int HttpGateway::setAddress(const QString &address, int port)
{
    m_addressError = gatewayBaseUrl(address, port, m_base);
    return m_addressError;
}

Text HttpGateway::describe(int code) const
{
    return gateway::describe(code);
}

void HttpGateway::beginSubmission()
{
    m_key.clear();
    m_keyContent.clear();
}

void HttpGateway::useSubmissionKey(const QByteArray &key)
{
    m_key = key;
    m_keyContent.clear();
}

BalanceResult HttpGateway::balance(const Credentials &credentials)
{
    const Answer a = call(kBalancePath, credentials, QJsonObject(), randomToken());
    if (a.code != Ok)
        return {a.code};
    const QJsonValue v = a.body.value(QLatin1String("balance"));
    const double b = v.toDouble(-1.0);
    if (!v.isDouble() || !std::isfinite(b) || b < 0)
        return {MalformedAnswer};
    return {Ok, b};
}

RechargeResult HttpGateway::recharge(const Credentials &credentials, const QString &cardNo,
                                     const QString &cardPassword)
{
    // One key for the attempts of this recharge: when an answer is lost, the
    // next attempt gets the stored outcome instead of a used card or a
    // replayed request, and the card is credited once.
    const QByteArray key = randomToken();
    for (int attempt = 0;; ++attempt) {
        // The card password proves itself without travelling, like the account's.
        const QByteArray nonce = randomToken();
        const QJsonObject body{{QLatin1String("card"), cardNo},
                               {QLatin1String("cardProof"),
                                QString::fromLatin1(cardProof(cardPassword, cardNo, nonce))}};
        const int code = call(kRechargePath, credentials, body, nonce, key).code;
        const bool answerLost = code == Timeout || code == ConnectionLost;
        if (!answerLost || attempt + 1 >= kRechargeAttempts)
            return {code};
    }
}

SubmitResult HttpGateway::submit(const Submission &s)
{
    // A key belongs to one content: a call with other content than the key
    // was first used for is a new submission even without beginSubmission.
    const QStringList content = QStringList{s.credentials.account, s.part, s.extra, s.numbers, s.reserved,
                                            QString::number(s.reservedInt)}
        + s.texts;
    if (m_key.isEmpty() || (!m_keyContent.isEmpty() && content != m_keyContent))
        m_key = randomToken();
    m_keyContent = content;
    QJsonObject body{{QLatin1String("part"), s.part},
                     {QLatin1String("extra"), s.extra},
                     {QLatin1String("numbers"), s.numbers},
                     {QLatin1String("reserved"), s.reserved},
                     {QLatin1String("reservedInt"), s.reservedInt}};
    // A server that knows no texts finds the part empty and sends nothing.
    if (!s.texts.isEmpty())
        body.insert(QLatin1String("texts"), QJsonArray::fromStringList(s.texts));
    const Answer a = call(kSubmitPath, s.credentials, body, randomToken(), m_key);
    if (a.code != Ok)
        return {a.code};
    bool ok = false;
    const int batch = int(fromCommaText(s.numbers, &ok).size());
    SubmitAnswer parsed;
    if (!ok || !parseSubmitAnswer(a.raw, batch, parsed))
        return {MalformedAnswer};
    return {Ok, parsed.price, parsed.messages, parsed.refused, parsed.messageIds};
}

ReportsResult HttpGateway::reports(const Credentials &credentials, const QString &cursor, int limit)
{
    limit = std::clamp(limit, 1, kMaxReportsPage);
    const Answer a = call(kReportsPath, credentials,
                          QJsonObject{{QLatin1String("after"), cursor}, {QLatin1String("limit"), limit}}, randomToken(), {});
    if (a.code != Ok)
        return {a.code, {}, {}, -1};
    ReportsAnswer parsed;
    if (!parseReportsAnswer(a.body, limit, parsed))
        return {MalformedAnswer, {}, {}, -1};
    ReportsResult out{Ok, {}, parsed.next, parsed.windowSecs};
    out.reports.reserve(size_t(parsed.reports.size()));
    for (const ReportItem &r : parsed.reports) {
        DeliveryReport d;
        d.messageId = r.id;
        d.number = r.number;
        d.error = r.error;
        d.at = r.at;
        // A state this client does not know is no final word: it keeps waiting.
        d.state = r.state == u"delivered" ? DeliveryState::Delivered
            : r.state == u"failed"        ? DeliveryState::Failed
            : r.state == u"expired"       ? DeliveryState::Expired
                                          : DeliveryState::Waiting;
        out.reports.push_back(std::move(d));
    }
    return out;
}

SubmissionStatus HttpGateway::status(const Credentials &credentials, const QByteArray &key, int numbers)
{
    SubmissionStatus status;
    const Answer a = call(kStatusPath, credentials, QJsonObject(), randomToken(), key);
    status.code = a.code;
    if (a.code != Ok)
        return status;
    const QJsonValue state = a.body.value(QLatin1String("state"));
    if (state.isString() && state.toString() == u"unknown")
        return status;
    // The stored answer must be that of a submission of this many numbers:
    // anything else proves nothing about what went out.
    const QJsonObject stored = a.body.value(QLatin1String("answer")).toObject();
    const QJsonValue storedCode = stored.value(QLatin1String("code"));
    SubmitAnswer parsed;
    if (!state.isString() || state.toString() != u"accepted" || !storedCode.isDouble() || storedCode.toDouble() != 0
        || !parseSubmitAnswer(QJsonDocument(stored).toJson(QJsonDocument::Compact), numbers, parsed)) {
        status.code = MalformedAnswer;
        return status;
    }
    status.accepted = true;
    status.price = parsed.price;
    status.count = parsed.messages;
    status.refused = parsed.refused;
    status.messageIds = parsed.messageIds;
    return status;
}

HttpGateway::Answer HttpGateway::call(const char *path, const Credentials &credentials, const QJsonObject &body,
                                      const QByteArray &nonce, const QByteArray &idempotencyKey)
{
    if (m_addressError != Ok)
        return {m_addressError, {}};

    QUrl url = m_base;
    url.setPath(m_base.path() + QLatin1String(path));
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray accountBytes = credentials.account.toUtf8();
    const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    const QByteArray signature = sign(credentials.password, canonicalRequest("POST", url.path(QUrl::FullyEncoded).toUtf8(),
                                                                 accountBytes, timestamp, nonce,
                                                                 idempotencyKey, payload));

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Header values are Latin-1 on the wire; the account travels percent-encoded.
    req.setRawHeader(kAccountHeader, QUrl::toPercentEncoding(credentials.account));
    req.setRawHeader(kTimestampHeader, timestamp);
    req.setRawHeader(kNonceHeader, nonce);
    req.setRawHeader(kSignatureHeader, signature);
    if (!idempotencyKey.isEmpty())
        req.setRawHeader(kIdempotencyHeader, idempotencyKey);
    const HttpExchange x = blockingHttp(*m_nam, req, "POST", payload, m_timeoutMs, kMaxAnswerBody, m_extraCas);
    if (x.code != Ok)
        return {x.code, {}};
    const int status = x.status;
    const QByteArray &data = x.body;

    // Any answer with an HTTP status is judged by its body: the gateway puts
    // its code there whatever the status.
    QJsonObject object;
    const int code = answerCode(data, status, &object);
    if (code == MalformedAnswer)
        return {MalformedAnswer, {}};
    return {code, object, data};
}

} // namespace qunfa
