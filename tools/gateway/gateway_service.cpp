/*
 * Answers the gateway's HTTP requests from the accounts, cards, keys and reports in the store. A
 * request passes from handle to route, which checks its form, the throttle, the signature and the
 * clock, and then hands it to one operation. Each operation claims the nonce itself, because
 * submissions and recharges must first see whether their idempotency key is known. Those two end
 * in accepted, where a test can have the connection dropped after the work is done. The injected
 * faults and the report simulation are shared state that changes later requests.
 */
#include "gateway_service.h"

#include "gateway/comma_text.h"
#include "gateway/gateway_protocol.h"
#include "core/text_codec.h"
#include "sending/message_parts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <cmath>

namespace qunfa::gw {

using namespace gateway;

namespace {

// The outcome is told by "code" in the body; the HTTP status stays 200 unless the caller passes
// another.
HttpResponse answer(const QJsonObject &body, int status = 200)
{
    return {status, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

HttpResponse failure(int code, int status = 200)
{
    return answer({{QLatin1String("code"), code}}, status);
}

// The store counts money in ten-thousandths, so 12345 units become 1.2345.
double yuan(qint64 units)
{
    return double(units) / 10000.0;
}

// At most 18 digits always fit a qint64, so the later toLongLong cannot overflow; a sign or a
// blank is refused as well.
bool isDigits(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Accepts lower case only; route lowers the signature header before asking.
bool isHex64(const QByteArray &text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A number is printable text without separators, as a phone number is.
bool isNumber(const QString &n)
{
    if (n.isEmpty() || n.size() > 40)
        return false;
    for (QChar c : n)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace() || c == u',' || c == u'"')
            return false;
    return true;
}

// Reads an optional text field; false when it is there but no text.
// The SMS one number's own text takes: the parts the client cuts for it.
qint64 textMessages(const QString &text, const QString &number)
{
    // The text is counted with its line ends converted by toCrLf, and the length of a part depends
    // on the number it goes to.
    return messagePartCount(toCrLf(text), takesFirstPartLength(number) ? kFirstPartLength : kSecondPartLength);
}

// A missing field leaves out as it was and passes. JSON null counts as present and is refused like
// any other value that is not text.
bool optionalText(const QJsonObject &o, const char *name, QString &out)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined())
        return true;
    out = v.toString();
    return v.isString();
}

} // namespace

// Turns every request into a response, a StoreError included, which becomes a 500 with
// ServerFailure. The clock is read once here, so all checks in seconds for one request use the
// same now.
HttpResponse GatewayService::handle(const HttpRequest &req)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    HttpResponse resp;
    try {
        // m_lastPurge starts at 0, so the first request purges, and after that at most one a
        // minute does. The time is noted only after purge returns, so a purge that throws is tried
        // again with the next request.
        if (now - m_lastPurge > 60) {
            m_store.purge(now);
            m_lastPurge = now;
        }
        resp = route(req, now);
    } catch (const StoreError &e) {
        qWarning("qunfa-gateway: %s", e.what());
        resp = failure(ServerFailure, 500);
    }
    // Admin requests are never delayed, so a test can lift a long delay without waiting for it.
    if (!req.path.startsWith("/admin/"))
        resp.delayMs = faults.delayMs;
    return resp;
}

// The order of the checks decides which code a client sees: path and method, form of the headers,
// throttle, signature, clock, and last the operation's own checks.
HttpResponse GatewayService::route(const HttpRequest &req, qint64 now)
{
    if (req.path.startsWith("/admin/"))
        return admin(req);
    const bool known = req.path == kBalancePath || req.path == kRechargePath || req.path == kSubmitPath
        || req.path == kStatusPath || req.path == kReportsPath;
    if (!known)
        return failure(UnknownOperation, 404);
    if (req.method != "POST")
        return failure(UnknownOperation, 405);

    // The header carries the account name percent-encoded; the signature is computed over the
    // decoded bytes.
    const QByteArray accountBytes = QByteArray::fromPercentEncoding(req.header(kAccountHeader));
    const QByteArray timestamp = req.header(kTimestampHeader);
    const QByteArray nonce = req.header(kNonceHeader);
    const QByteArray signature = req.header(kSignatureHeader).toLower();
    const QByteArray key = req.header(kIdempotencyHeader);
    if (accountBytes.isEmpty() || !isDigits(timestamp) || !isToken(nonce) || !isHex64(signature))
        return failure(MalformedRequest);
    // Asked before the store is read and the signature computed, so a throttled request costs
    // neither.
    if (m_throttle.refuses(req.peer, accountBytes, now))
        return failure(TooManyAttempts, 429);
    // An unknown account is answered as a wrong password is, after the same work.
    const std::optional<Account> account = m_store.account(QString::fromUtf8(accountBytes));
    const QByteArray expected = sign(account ? account->password : QString(),
                                     canonicalRequest(req.method, req.path, accountBytes, timestamp, nonce, key, req.body));
    // The account is tested again here because an unknown one was checked against an empty
    // password, and a signature made with that would match.
    if (!sameBytes(signature, expected) || !account) {
        m_throttle.badSignature(req.peer, accountBytes, now);
        return failure(BadSignature);
    }
    // The difference counts both ways: a client clock that runs ahead is refused like one that
    // lags. Only a correctly signed request learns that its clock is off.
    if (std::abs(now - timestamp.toLongLong()) > kMaxClockSkewSecs)
        return failure(StaleTimestamp);

    if (req.path == kSubmitPath)
        return submit(req, *account, now);
    if (req.path == kRechargePath)
        return recharge(req, *account, now);
    if (req.path == kStatusPath)
        return status(req, *account, now);
    if (req.path == kReportsPath)
        return reports(req, *account, now);
    // Of the known paths only the balance is left here. It has no idempotency key, so the nonce
    // can be claimed straight away.
    if (!m_store.claimNonce(account->name, nonce, now))
        return failure(ReplayedNonce);
    return answer({{QLatin1String("code"), Ok}, {QLatin1String("balance"), yuan(account->balance)}});
}

// Works in a fixed order: form, known key, nonce, injected refusal, content, delivery. The
// refusals from the nonce check up to the delivery store nothing under the key, so a client can
// correct the request and send it again under the same key with a new nonce.
HttpResponse GatewayService::submit(const HttpRequest &req, const Account &account, qint64 now)
{
    const QByteArray key = req.header(kIdempotencyHeader);
    const QJsonDocument doc = QJsonDocument::fromJson(req.body);
    const QJsonObject body = doc.object();
    QString part, numbers, extra, reserved;
    const QJsonValue reservedInt = body.value(QLatin1String("reservedInt"));
    // "part" must be present as text even when "texts" is used; it is then empty. A missing
    // reservedInt reads as 0, so leaving it out and sending 0 give the same content.
    if (!isToken(key) || !doc.isObject() || !body.value(QLatin1String("part")).isString()
        || !body.value(QLatin1String("numbers")).isString() || !optionalText(body, "extra", extra)
        || !optionalText(body, "reserved", reserved) || !(reservedInt.isUndefined() || reservedInt.isDouble()))
        return failure(MalformedRequest);
    part = body.value(QLatin1String("part")).toString();
    numbers = body.value(QLatin1String("numbers")).toString();
    // A text per number, in the order of the numbers, instead of the part.
    QStringList texts;
    const QJsonValue textsValue = body.value(QLatin1String("texts"));
    if (!textsValue.isUndefined()) {
        // An empty array is refused rather than taken as "no texts", and texts together with a
        // part are refused too.
        if (!textsValue.isArray() || !part.isEmpty() || textsValue.toArray().isEmpty())
            return failure(MalformedRequest);
        for (const QJsonValue &t : textsValue.toArray()) {
            if (!t.isString())
                return failure(MalformedRequest);
            texts.append(t.toString());
        }
    }

    const QByteArray content = submissionContent(part, extra, numbers, reserved, reservedInt.toDouble(), texts);

    // A repeated key gets the first answer and nothing else happens. This
    // comes before the nonce check: a resent copy of an accepted request
    // (a client library retrying on a dropped connection) is harmless. A key
    // that a status request found unknown is refused for good.
    if (std::optional<HttpResponse> answer = knownKey(req, account, key, content, now))
        return *answer;
    if (!m_store.claimNonce(account.name, req.header(kNonceHeader), now))
        return failure(ReplayedNonce);
    // Sits after the key lookup, so a repeat of an accepted submission gets its stored answer and
    // does not use up one of the refusals.
    if (faults.refuse > 0) {
        --faults.refuse;
        return failure(faults.refuseCode);
    }

    bool ok = false;
    const QStringList list = fromCommaText(numbers, &ok);
    if (!ok)
        return failure(MalformedRequest);
    if (list.isEmpty())
        return failure(EmptyNumbers);
    if (list.size() > kMaxNumbers)
        return failure(TooManyNumbers);
    // Texts and numbers are paired by position, so their counts must agree before the loop below
    // reads texts[i].
    if (!texts.isEmpty() && texts.size() != list.size())
        return failure(MalformedRequest);
    if (texts.isEmpty() && part.isEmpty())
        return failure(EmptyPart);
    for (const QString &t : texts)
        if (t.isEmpty())
            return failure(EmptyPart);

    // One bad number does not hold back the rest: it is answered on its own.
    QStringList valid, validTexts;
    // Maps each place in valid to its place in the client's list. For a good, a bad and a good
    // number it holds 0 and 2, while refused gets index 1.
    std::vector<int> validIndex;
    QJsonArray refused;
    // Each number's text is charged as the SMS it takes.
    qint64 messages = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (isNumber(list[i])) {
            valid.append(list[i]);
            validIndex.push_back(i);
            if (!texts.isEmpty()) {
                validTexts.append(texts[i]);
                messages += textMessages(texts[i], list[i]);
            }
        } else {
            refused.append(QJsonObject{{QLatin1String("index"), i}, {QLatin1String("code"), int(BadNumber)}});
        }
    }
    // With one part for all, each valid number is charged as a single message.
    if (texts.isEmpty())
        messages = valid.size();
    // If no number is valid, the cost is 0 and the answer is still Ok, with count 0 and each
    // number listed in refused.
    const Delivered done = m_store.deliver(
        account.name, key, content, part, valid, account.price * messages, now,
        [&](qint64 first) {
            // The valid numbers get consecutive ids from first on, and a refused one an empty
            // text, so ids lines up with the client's list. With first 500 and the middle one of
            // three refused, the result is "500", "", "501". Ids travel as text because a JSON
            // number read as a double is exact only up to 2^53.
            QJsonArray ids;
            qsizetype next = 0;
            for (int i = 0; i < list.size(); ++i) {
                if (next < qsizetype(validIndex.size()) && validIndex[size_t(next)] == i)
                    ids.append(QString::number(first + next++));
                else
                    ids.append(QString());
            }
            QJsonObject o{{QLatin1String("code"), Ok},
                          {QLatin1String("price"), formatMoney(account.price)},
                          {QLatin1String("count"), int(valid.size())},
                          {QLatin1String("ids"), ids},
                          {QLatin1String("refused"), refused}};
            if (!texts.isEmpty())
                o.insert(QLatin1String("messages"), messages);
            return QJsonDocument(o).toJson(QJsonDocument::Compact);
        },
        plan(), validTexts);
    // The key may turn out withdrawn here although the earlier lookup found it new, so the store's
    // own result decides.
    if (done.result == Delivered::Withdrawn)
        return failure(SubmissionWithdrawn);
    if (done.result == Delivered::ShortBalance)
        return failure(InsufficientBalance);
    return accepted(done.answer);
}

// Without failures or expiries p.outcome is left unset and only the due time is given.
ReportPlan GatewayService::plan() const
{
    ReportPlan p;
    p.dueMs = QDateTime::currentMSecsSinceEpoch() + reportSimulation.delayMs;
    // The lambda holds this copy, so later changes to reportSimulation do not reach a plan already
    // made.
    const ReportSimulation sim = reportSimulation;
    if (sim.failPercent <= 0 && sim.expirePercent <= 0)
        return p;
    p.outcome = [sim]() {
        // The roll lies from 0 up to but not including 100. With failPercent 10 and expirePercent
        // 5, a roll of 9.9 fails, 12 expires and 15 is delivered.
        const double roll = QRandomGenerator::global()->generateDouble() * 100.0;
        if (roll < sim.failPercent)
            // 1 no such number, 2 switched off or out of reach, 3 blocked by the carrier.
            return std::pair{ReportOutcome::Failed, 1 + int(QRandomGenerator::global()->bounded(3))};
        if (roll < sim.failPercent + sim.expirePercent)
            return std::pair{ReportOutcome::Expired, 0};
        return std::pair{ReportOutcome::Delivered, 0};
    };
    return p;
}

HttpResponse GatewayService::reports(const HttpRequest &req, const Account &account, qint64 now)
{
    const QJsonDocument doc = QJsonDocument::fromJson(req.body);
    const QJsonObject body = doc.object();
    const QJsonValue after = body.value(QLatin1String("after"));
    const QJsonValue limit = body.value(QLatin1String("limit"));
    bool cursorOk = true;
    // A missing or empty cursor means from the start. A value that is not text also becomes 0
    // here, but the check below refuses it.
    const qint64 cursor = after.isUndefined() || after.toString().isEmpty() ? 0 : after.toString().toLongLong(&cursorOk);
    const double l = limit.toDouble(-1);
    // The limit must be a whole number of at least 1, so 0 and 2.5 are refused, while one that is
    // too large is only cut down to the page maximum.
    if (!doc.isObject() || !(after.isUndefined() || after.isString()) || !cursorOk || cursor < 0
        || !(limit.isUndefined() || (limit.isDouble() && l >= 1 && l == std::trunc(l))))
        return failure(MalformedRequest);
    if (!m_store.claimNonce(account.name, req.header(kNonceHeader), now))
        return failure(ReplayedNonce);
    // The minimum is taken as doubles, since converting a limit such as 1e12 to int first would
    // overflow.
    const int pageSize = limit.isUndefined() ? kMaxReportsPage : int(std::min<double>(l, kMaxReportsPage));
    // Starts at the client's cursor, so the client gets its own cursor back unless the store moves
    // it.
    qint64 next = cursor;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    QJsonArray list;
    // A report without a time of its own is given the present time.
    for (const Report &r : m_store.reports(account.name, cursor, pageSize, nowMs, &next))
        list.append(QJsonObject{
            {QLatin1String("id"), QString::number(r.id)},
            {QLatin1String("number"), r.number},
            {QLatin1String("state"), r.outcome == ReportOutcome::Failed ? QLatin1String("failed") : QLatin1String("delivered")},
            {QLatin1String("error"), r.error},
            {QLatin1String("time"),
             QDateTime::fromMSecsSinceEpoch(r.atMs > 0 ? r.atMs : nowMs, Qt::UTC).toString(Qt::ISODate)}});
    return answer({{QLatin1String("code"), Ok},
                   {QLatin1String("reports"), list},
                   {QLatin1String("next"), QString::number(next)},
                   {QLatin1String("window"), reportSimulation.windowSecs}});
}

HttpResponse GatewayService::status(const HttpRequest &req, const Account &account, qint64 now)
{
    const QByteArray key = req.header(kIdempotencyHeader);
    const QJsonDocument doc = QJsonDocument::fromJson(req.body);
    // The key comes from the header; the body only has to be a JSON object, and its fields are not
    // read.
    if (!isToken(key) || !doc.isObject())
        return failure(MalformedRequest);
    // Unlike a submission's, a replayed status request is refused: asking
    // anew costs nothing, and nothing under the key changes by it.
    if (!m_store.claimNonce(account.name, req.header(kNonceHeader), now))
        return failure(ReplayedNonce);
    // Asking has an effect: a key without an answer is closed, and a late submission under it gets
    // SubmissionWithdrawn. The client can then send the messages under a new key without having
    // them delivered twice.
    const std::optional<QByteArray> stored = m_store.settle(account.name, key, now);
    if (!stored)
        return answer({{QLatin1String("code"), Ok}, {QLatin1String("state"), QLatin1String("unknown")}});
    // The stored reply is parsed again so that it is nested as an object and not as quoted text.
    return answer({{QLatin1String("code"), Ok},
                   {QLatin1String("state"), QLatin1String("accepted")},
                   {QLatin1String("answer"), QJsonDocument::fromJson(*stored).object()}});
}

// An empty result tells the caller to go on as with a new request; anything else is the final
// answer.
std::optional<HttpResponse> GatewayService::knownKey(const HttpRequest &req, const Account &account,
                                                     const QByteArray &key, const QByteArray &content, qint64 now)
{
    const KeyRecord known = m_store.key(account.name, key);
    if (known.state == KeyRecord::Withdrawn) {
        // The result is ignored on purpose: a fresh nonce gets used up, and one that was used
        // before still gets the same answer.
        m_store.claimNonce(account.name, req.header(kNonceHeader), now);
        return failure(SubmissionWithdrawn);
    }
    if (known.state == KeyRecord::Stored) {
        // The same key with other content is no repeat, so the stored answer is not given out for
        // it.
        if (known.content != content)
            return failure(KeyConflict);
        m_store.claimNonce(account.name, req.header(kNonceHeader), now);
        return accepted(known.answer);
    }
    return std::nullopt;
}

HttpResponse GatewayService::accepted(const QByteArray &reply)
{
    HttpResponse resp{200, reply};
    // The store has done its work by now, so a dropped answer leaves the client unsure, and
    // repeating the key brings the stored reply.
    if (faults.drop > 0) {
        --faults.drop;
        resp.drop = true;
    }
    return resp;
}

// Unlike a submission, a recharge may come without a key; it then skips the lookup, and a repeat
// is judged by the state of the card.
HttpResponse GatewayService::recharge(const HttpRequest &req, const Account &account, qint64 now)
{
    const QByteArray key = req.header(kIdempotencyHeader);
    const QJsonDocument doc = QJsonDocument::fromJson(req.body);
    const QJsonValue cardNo = doc.object().value(QLatin1String("card"));
    const QJsonValue proof = doc.object().value(QLatin1String("cardProof"));
    if (!doc.isObject() || !cardNo.isString() || !proof.isString() || (!key.isEmpty() && !isToken(key)))
        return failure(MalformedRequest);
    // A recharge under a known key was made already: its answer is repeated
    // and the card is not looked at again. The proof is left out of the
    // content, since each attempt proves the card anew with its own nonce.
    const QByteArray content = submissionContent(QStringLiteral("recharge"), cardNo.toString(), {}, {}, 0);
    if (!key.isEmpty()) {
        if (std::optional<HttpResponse> answer = knownKey(req, account, key, content, now))
            return *answer;
    }
    if (!m_store.claimNonce(account.name, req.header(kNonceHeader), now))
        return failure(ReplayedNonce);
    if (m_throttle.refusesCard(cardNo.toString().toUtf8(), now))
        return failure(TooManyAttempts, 429);
    // The password is checked before the card's state, and an unknown card
    // is answered as a wrong password is, so that guessing learns nothing
    // about cards one does not hold.
    const std::optional<Card> card = m_store.card(cardNo.toString());
    // The proof covers the request's nonce, so one made for an earlier request does not fit this
    // one. An unknown card is computed with an empty password and refused by the !card test below.
    const QByteArray expectedProof
        = cardProof(card ? card->password : QString(), cardNo.toString(), req.header(kNonceHeader));
    if (!sameBytes(proof.toString().toLatin1(), expectedProof) || !card) {
        // The failure is counted with the peer, the account and the card number, and refusesCard
        // above asks by the card number.
        m_throttle.badCardProof(req.peer, account.name.toUtf8(), cardNo.toString().toUtf8(), now);
        return failure(CardWrongPassword);
    }
    if (card->used)
        return failure(CardUsed);
    // The reply is built inside redeem from the balance the store passes in, because
    // account.balance was read before the recharge.
    const QByteArray reply = m_store.redeem(card->number, account.name, now, key, content, [](qint64 balance) {
        return QJsonDocument(QJsonObject{{QLatin1String("code"), Ok}, {QLatin1String("balance"), yuan(balance)}})
            .toJson(QJsonDocument::Compact);
    });
    return accepted(reply);
}

// Runs ahead of the account checks in route. With the switch off, from another host or on another
// path, the answer is the same 404 as for an unknown operation.
HttpResponse GatewayService::admin(const HttpRequest &req)
{
    if (!m_admin || !req.peer.isLoopback() || req.path != "/admin/faults")
        return failure(UnknownOperation, 404);
    if (req.method == "POST") {
        const QJsonDocument doc = QJsonDocument::fromJson(req.body);
        if (!doc.isObject())
            return failure(MalformedRequest, 400);
        const QJsonObject o = doc.object();
        // The present value is the default, so a field that is missing or no whole number stays
        // unchanged: {"refuse":2} sets only that counter.
        faults.refuse = o.value(QLatin1String("refuse")).toInt(faults.refuse);
        faults.refuseCode = o.value(QLatin1String("refuseCode")).toInt(faults.refuseCode);
        faults.delayMs = o.value(QLatin1String("delayMs")).toInt(faults.delayMs);
        faults.drop = o.value(QLatin1String("drop")).toInt(faults.drop);
    } else if (req.method != "GET") {
        return failure(UnknownOperation, 405);
    }
    // GET and POST both end here, so a POST answers with the values now in force.
    return answer({{QLatin1String("code"), Ok},
                   {QLatin1String("refuse"), faults.refuse},
                   {QLatin1String("refuseCode"), faults.refuseCode},
                   {QLatin1String("delayMs"), faults.delayMs},
                   {QLatin1String("drop"), faults.drop}});
}

} // namespace qunfa::gw
