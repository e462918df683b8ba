/*
 * Holds the parts of the gateway protocol that need no connection: texts for codes, request
 * signing, the judgement whether a message may have gone out, and strict parsing of JSON answers.
 * canonicalRequest builds the bytes that sign authenticates. answerCode extracts an answer's code,
 * while parseSubmitAnswer and parseReportsAnswer check the remaining fields against what was
 * asked. These two parsers clear their output first and may leave it partly filled on failure, so
 * it counts only when they return true.
 */
#include "gateway/gateway_protocol.h"

#include <QDateTime>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <vector>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace qunfa::gateway {

// Codes named in the switch return at once. Others are tried as an SMS centre's status and finally
// reported by number, so a code without an entry still gets a text.
Text describe(int code)
{
    switch (code) {
    case Ok: return Text::say("操作成功");
    case BadSignature: return Text::say("帐号或密码错误");
    case UnknownAccount: return Text::say("帐号不存在");
    case StaleTimestamp: return Text::say("请求时间与服务器时间相差超过5分钟，请校准本机时钟");
    case ReplayedNonce: return Text::say("重复的请求，已被服务器拒绝");
    case MalformedRequest: return Text::say("请求格式错误");
    case TooManyNumbers: return Text::say("号码数量超过500个");
    case EmptyNumbers: return Text::say("号码列表为空");
    case InsufficientBalance: return Text::say("帐户余额不足");
    case CardUnknown: return Text::say("充值卡号不存在");
    case CardUsed: return Text::say("充值卡已被使用");
    case CardWrongPassword: return Text::say("充值卡号或密码错误");
    case Refused: return Text::say("网关拒绝发送");
    case EmptyPart: return Text::say("短信内容为空");
    case RequestTooLarge: return Text::say("请求数据过大");
    case ServerFailure: return Text::say("网关服务器内部错误");
    case UnknownOperation: return Text::say("网关不支持该操作");
    case KeyConflict: return Text::say("提交编号已用于其他内容");
    case BadNumber: return Text::say("号码格式错误");
    case TooManyAttempts: return Text::say("密码错误次数过多，请稍后再试");
    case SubmissionWithdrawn: return Text::say("该提交已确认未发送并已撤销，网关不再接受");
    case NoAddress: return Text::say("未设置网关服务器地址");
    case ConnectionRefused: return Text::say("无法连接网关服务器（连接被拒绝）");
    case Timeout: return Text::say("网关服务器响应超时");
    case MalformedAnswer: return Text::say("网关服务器的应答无法识别");
    case TlsFailure: return Text::say("与网关服务器的安全连接失败（证书无效或加密协商失败）");
    case NetworkError: return Text::say("网络错误，无法与网关服务器通信");
    case HostNotFound: return Text::say("找不到网关服务器（地址无法解析）");
    case InvalidAddress: return Text::say("网关服务器地址或端口无效");
    case ConnectionLost: return Text::say("与网关服务器的连接中断");
    case NotConnected: return Text::say("无法与网关服务器建立连接");
    case ProxyFailure: return Text::say("无法通过代理服务器连接网关（请检查 http_proxy、https_proxy 设置）");
    case KannelAuthFailed: return Text::say("Kannel网关的用户名或密码错误");
    case KannelNoSender: return Text::say("Kannel网关要求填写发送号码");
    case KannelDenied: return Text::say("号码被Kannel网关的黑名单或白名单拒绝");
    case KannelTemporary: return Text::say("Kannel网关暂时无法发送，请稍后再试");
    case KannelNotRoutable: return Text::say("Kannel网关找不到可以发送该短信的短信中心");
    case KannelRejected: return Text::say("Kannel网关拒绝了发送请求");
    case KannelSendFailed: return Text::say("Kannel网关发送失败");
    case KannelServerError: return Text::say("Kannel网关内部错误，短信可能已经发出，也可能没有");
    case NoBalanceQuery: return Text::say("该网关不支持余额查询");
    case NoRecharge: return Text::say("该网关不支持充值");
    case SmppBindRefused: return Text::say("短信中心拒绝登录（system_id或密码错误）");
    case SmppNoBind: return Text::say("短信中心没有回应登录请求");
    case SmppTextTooLong: return Text::say("短信内容过长，超过一条长短信最多255段的限制");
    case SmppBadSetting: return Text::say("SMPP的system_id、密码、system_type或发送号码超出协议允许的长度");
    }
    if (const int status = smppStatusOf(code); status >= 0) {
        // Pads to eight hex digits: status 0x58 is shown as 0x00000058.
        const QString hex = QStringLiteral("0x%1").arg(status, 8, 16, QLatin1Char('0'));
        switch (status) {
        case 0x0A: return Text::say("短信中心拒绝：发送号码无效（%1）").arg(hex);
        case 0x0B: return Text::say("短信中心拒绝：目的号码无效（%1）").arg(hex);
        case 0x14: return Text::say("短信中心队列已满（%1）").arg(hex);
        case 0x45: return Text::say("短信中心拒绝：提交失败（%1）").arg(hex);
        case 0x58: return Text::say("短信中心限速（%1）").arg(hex);
        default: return Text::say("短信中心拒绝（状态%1）").arg(hex);
        }
    }
    return Text::say("未知错误（代码%1）").arg(code);
}

// Both ends must build the same bytes, so the order of the fields and the newlines between them
// are fixed. An empty idempotency key still keeps its line. The fields before the hash must not
// contain a newline themselves, or their borders would be lost. The body enters as 64 hex digits,
// whatever its size.
QByteArray canonicalRequest(const QByteArray &method, const QByteArray &path, const QByteArray &account,
                            const QByteArray &timestamp, const QByteArray &nonce,
                            const QByteArray &idempotencyKey, const QByteArray &body)
{
    const QByteArray bodyHash = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    return method + '\n' + path + '\n' + account + '\n' + timestamp + '\n' + nonce + '\n' + idempotencyKey
        + '\n' + bodyHash;
}

QByteArray sign(const QString &password, const QByteArray &canonical)
{
    // Qt takes the message first and the key second. Swapping them would still give 64 hex digits,
    // but a signature the other side cannot match.
    return QMessageAuthenticationCode::hash(canonical, password.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Proves knowledge of the card password without carrying it: the password is the HMAC key, and the
// nonce in the message makes the proof differ from one request to the next.
QByteArray cardProof(const QString &cardPassword, const QString &cardNo, const QByteArray &nonce)
{
    return QMessageAuthenticationCode::hash(cardNo.toUtf8() + '\n' + nonce, cardPassword.toUtf8(),
                                            QCryptographicHash::Sha256)
        .toHex();
}

// Collects the differences of all bytes instead of stopping at the first, so for equal lengths the
// time taken does not tell where two values part.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Four 32-bit words from the system's random source are 16 bytes, hence 32 hex characters, a
// length and alphabet that isToken accepts.
QByteArray randomToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

// Accepts 16 to 64 ASCII letters, digits, "_" and "-". This also shuts out the newline that
// canonicalRequest uses as its separator.
bool isToken(const QByteArray &token)
{
    if (token.size() < 16 || token.size() > 64)
        return false;
    for (char c : token) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace qunfa::gateway

namespace qunfa::gateway {

// Sorts a code by whether an SMS may have left. NothingSent is a firm claim, so a code belongs in
// that list only if it proves that nothing went out; a new code that nobody adds here falls
// through to Unknown, the cautious answer.
Outcome outcomeOf(int code)
{
    switch (code) {
    case Ok:
        return Outcome::Sent;
    // The server answers these before it keeps a key, or looked the key up
    // and found nothing: it holds nothing of the request.
    case BadSignature:
    case UnknownAccount:
    case StaleTimestamp:
    case ReplayedNonce:
    case MalformedRequest:
    case TooManyNumbers:
    case EmptyNumbers:
    case InsufficientBalance:
    case CardUnknown:
    case CardUsed:
    case CardWrongPassword:
    case Refused:
    case EmptyPart:
    case RequestTooLarge:
    case UnknownOperation:
    case KeyConflict:
    case BadNumber:
    case TooManyAttempts:
    case SubmissionWithdrawn:
    // The request was never written: no address, no connection, no TLS.
    case NoAddress:
    case ConnectionRefused:
    case TlsFailure:
    case HostNotFound:
    case InvalidAddress:
    case ProxyFailure:
    case NotConnected:
    // Kannel's refusals come before anything is queued.
    case KannelAuthFailed:
    case KannelNoSender:
    case KannelDenied:
    case KannelTemporary:
    case KannelNotRoutable:
    case KannelRejected:
    case NoBalanceQuery:
    case NoRecharge:
    case SmppBindRefused:
    case SmppNoBind:
    case SmppTextTooLong:
    case SmppBadSetting:
        return Outcome::NothingSent;
    default:
        break;
    }
    // An SMS centre's command status refuses that one SMS.
    if (smppStatusOf(code) >= 0)
        return Outcome::NothingSent;
    // ServerFailure: a front server may answer it after the gateway took the
    // request. Timeout, ConnectionLost, NetworkError, MalformedAnswer,
    // KannelServerError, KannelSendFailed and any code not named here.
    return Outcome::Unknown;
}

// Condenses a submission to a raw 32-byte SHA-256 digest, so that equal contents can be
// recognised. The order and encoding of the fields are part of the result: changing either changes
// the digest of the same submission.
QByteArray submissionContent(const QString &part, const QString &extra, const QString &numbers,
                             const QString &reserved, double reservedInt, const QStringList &texts)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    const auto field = [&h](const QByteArray &bytes) {
        // The length prefix marks where a field ends: "ab" and "c" are hashed as 2:ab1:c, while
        // "a" and "bc" give 1:a2:bc.
        h.addData(QByteArray::number(bytes.size()) + ':');
        h.addData(bytes);
    };
    for (const QString *s : {&part, &extra, &numbers, &reserved})
        field(s->toUtf8());
    // Seventeen significant digits tell any two different finite doubles apart.
    field(QByteArray::number(reservedInt, 'g', 17));
    // Without texts the content is what it always was, so keys kept by an
    // older version still match.
    if (!texts.isEmpty()) {
        field(QByteArray::number(texts.size()));
        for (const QString &t : texts)
            field(t.toUtf8());
    }
    return h.result();
}

// Needs digits on both sides of a point: "0.05" and "12" match, ".5" and "5." do not.
bool isPriceText(const QString &text)
{
    // Decimal digits with a point: no sign, exponent, blank or name of a
    // non-number, so nothing negative or infinite is ever charged.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,12}(\\.[0-9]{1,12})?$"));
    return decimal.match(text).hasMatch();
}

QList<int> refusedIndexes(const QList<NumberRefusal> &refused)
{
    QList<int> out;
    out.reserve(refused.size());
    for (const NumberRefusal &r : refused)
        out.append(r.index);
    return out;
}

// Reads the answer to a batch of `numbers` numbers and accepts it only if its fields agree with
// each other and with the batch size.
bool parseSubmitAnswer(const QByteArray &json, int numbers, SubmitAnswer &out)
{
    out = SubmitAnswer();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonValue price = o.value(QLatin1String("price"));
    const QJsonValue count = o.value(QLatin1String("count"));
    if (!price.isString() || !count.isDouble() || !isPriceText(price.toString()))
        return false;
    const double c = count.toDouble();
    // The range is settled before the conversion to int below, so the cast cannot overflow.
    if (!(c >= 0 && c <= numbers && c == std::trunc(c)))
        return false;
    out.price = price.toString();
    out.count = int(c);
    out.messages = out.count;
    // Texts per number: each delivered number is charged its own SMS, at
    // least one, at most what one concatenated message may hold.
    const QJsonValue messages = o.value(QLatin1String("messages"));
    if (!messages.isUndefined()) {
        // The default of -1 lies below every valid count. With a count of 3, messages may be 3 to
        // 765; with 0, only 0.
        const double m = messages.toDouble(-1);
        if (!messages.isDouble() || m != std::trunc(m) || m < c || m > c * 255)
            return false;
        out.messages = int(m);
    }
    // An answer without the per-number fields delivered the whole batch.
    const QJsonValue ids = o.value(QLatin1String("ids"));
    const QJsonValue refused = o.value(QLatin1String("refused"));
    if (ids.isUndefined() && refused.isUndefined())
        return out.count == numbers;
    // Either field without the other makes the answer malformed.
    if (!ids.isArray() || !refused.isArray())
        return false;
    const QJsonArray idList = ids.toArray();
    if (idList.size() != numbers)
        return false;
    std::vector<bool> isRefused(size_t(numbers), false);
    for (const QJsonValue &r : refused.toArray()) {
        const QJsonValue index = r.toObject().value(QLatin1String("index"));
        const QJsonValue code = r.toObject().value(QLatin1String("code"));
        const double i = index.toDouble(-1), k = code.toDouble(1);
        // The order of these tests matters: isRefused is read last, when i is known to be a whole
        // number inside the batch. Codes must lie between -99 and -1, and an index listed twice
        // fails.
        if (!index.isDouble() || !code.isDouble() || i < 0 || i >= numbers || i != std::trunc(i) || k >= 0
            || k < -99 || k != std::trunc(k) || isRefused[size_t(i)])
            return false;
        isRefused[size_t(i)] = true;
        out.refused.append({int(i), int(k)});
    }
    int delivered = 0;
    out.messageIds.reserve(numbers);
    for (int i = 0; i < numbers; ++i) {
        const QJsonValue id = idList.at(i);
        // An ID must be empty exactly where the number was refused: a delivered number without an
        // ID fails, and so does a refused one with an ID.
        if (!id.isString() || id.toString().isEmpty() == !isRefused[size_t(i)])
            return false;
        delivered += isRefused[size_t(i)] ? 0 : 1;
        out.messageIds.append(id.toString());
    }
    // In a batch of 5 with a count of 3, exactly two numbers must have been refused.
    return delivered == out.count;
}

// Reads one page of reports. A single bad entry or more than `limit` entries rejects the whole
// page. The state is passed on as text, without a check of its value.
bool parseReportsAnswer(const QJsonObject &o, int limit, ReportsAnswer &out)
{
    out = ReportsAnswer();
    const QJsonValue reports = o.value(QLatin1String("reports"));
    const QJsonValue next = o.value(QLatin1String("next"));
    const QJsonValue window = o.value(QLatin1String("window"));
    if (!reports.isArray() || !next.isString() || !window.isDouble() || reports.toArray().size() > limit)
        return false;
    const double w = window.toDouble();
    // At most ten years of 365 days, in whole seconds.
    if (!(w >= 0 && w <= 10.0 * 365 * 86400 && w == std::trunc(w)))
        return false;
    out.windowSecs = qint64(w);
    out.next = next.toString();
    for (const QJsonValue &v : reports.toArray()) {
        const QJsonObject r = v.toObject();
        const QJsonValue id = r.value(QLatin1String("id")), number = r.value(QLatin1String("number")),
                         state = r.value(QLatin1String("state")), error = r.value(QLatin1String("error")),
                         time = r.value(QLatin1String("time"));
        if (!v.isObject() || !id.isString() || id.toString().isEmpty() || !number.isString() || !state.isString()
            || !error.isDouble() || !time.isString())
            return false;
        const double e = error.toDouble();
        const QDateTime at = QDateTime::fromString(time.toString(), Qt::ISODate);
        // The bound of 1e9 keeps the error code within int for the cast below.
        if (e != std::trunc(e) || std::abs(e) > 1e9 || !at.isValid())
            return false;
        out.reports.append({id.toString(), number.toString(), state.toString(), int(e), at.toSecsSinceEpoch()});
    }
    return true;
}

// Returns the answer's own code, or MalformedAnswer if it has no usable one. A negative code is
// accepted under any HTTP status, whereas Ok also needs 200.
int answerCode(const QByteArray &body, int httpStatus, QJsonObject *object)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return MalformedAnswer;
    const QJsonValue v = doc.object().value(QLatin1String("code"));
    // The default is positive, a value that is refused below in any case.
    const double d = v.toDouble(1.0);
    // The lower limit protects the cast to int at the end; the upper side is covered by the
    // refusal of positive codes.
    if (!v.isDouble() || !std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min()))
        return MalformedAnswer;
    // Codes are never positive, and a success under an error status is a
    // contradiction, not a success.
    if (d > 0 || (d == double(Ok) && httpStatus != 200))
        return MalformedAnswer;
    // Filled for error codes too, so the caller can read their other fields; on MalformedAnswer it
    // stays untouched.
    if (object)
        *object = doc.object();
    return int(d);
}

} // namespace qunfa::gateway
