#include "gateway/kannel_gateway.h"

#include "gateway/per_number.h"
#include "gateway/comma_text.h"
#include "gateway/gateway_protocol.h"
#include "gateway/http_call.h"
#include "gateway/http_once.h"

#include <QSet>
#include <cctype>

namespace qunfa {

using namespace gateway;

namespace {

// Kannel's answers are one short line of text.
constexpr qint64 kMaxKannelAnswer = 4096;

} // namespace

KannelGateway::KannelGateway() : m_addressError(NoAddress) {}

KannelGateway::~KannelGateway() = default;

BalanceResult KannelGateway::balance(const Credentials &)
{
    return {NoBalanceQuery};
}

RechargeResult KannelGateway::recharge(const Credentials &, const QString &, const QString &)
{
    return {NoRecharge};
}

Text KannelGateway::describe(int code) const
{
    if (code == MalformedRequest && m_badSetting)
        return Text::say("Kannel网关的用户名、密码、发送号码或短信中心含有换行等控制字符，无法发送");
    Text text = gateway::describe(code);
    if ((code == KannelRejected || code == KannelServerError) && !m_lastAnswer.isEmpty())
        text = text + Text(QStringLiteral("（") + m_lastAnswer + QStringLiteral("）"));
    return text;
}

int KannelGateway::setAddress(const QString &address, int port)
{
    QUrl base;
    m_addressError = gatewayBaseUrl(address, port, base);
    if (m_addressError != Ok) {
        m_url.clear();
        return m_addressError;
    }
    if (base.path().isEmpty())
        base.setPath(QLatin1String(kSendsmsPath));
    m_url = base;
    return Ok;
}

void KannelGateway::setReportTarget(const QString &run, int part)
{
    m_reportRun = run;
    m_reportPart = part;
}

QString KannelGateway::reportUrlBase(const QString &host, int port, const QByteArray &secret)
{
    // Kannel reads every '%' of the URL as the start of one of its escapes,
    // so nothing in it may need percent-encoding.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.host().contains(u'%') || port <= 0 || port > 65535
        || secret.isEmpty())
        return {};
    for (char c : secret)
        if (!std::isalnum(uchar(c)))
            return {};
    url.setPort(port);
    url.setPath(QLatin1String(kReportPath));
    return url.toString(QUrl::FullyEncoded) + u'?' + QLatin1String(kReportKey) + u'=' + QString::fromLatin1(secret);
}

QString KannelGateway::reportUrl(const QString &base, const QString &run, int part)
{
    return base + QStringLiteral("&%1=%2&%3=%4&%5=%p&%6=%d&%7=%A&%8=%T")
                      .arg(QLatin1String(kReportRun), run, QLatin1String(kReportPart), QString::number(part),
                           QLatin1String(kReportNumber), QLatin1String(kReportType), QLatin1String(kReportReply),
                           QLatin1String(kReportTime));
}

bool KannelGateway::acceptsNumber(const QString &number)
{
    if (number.isEmpty())
        return false;
    for (QChar c : number)
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-'))
            return false;
    return true;
}

bool KannelGateway::needsUcs2(const QString &part)
{
    // Printable ASCII is in the GSM alphabet, except the backquote.
    for (QChar c : part) {
        const char16_t u = c.unicode();
        if (!((u >= 0x20 && u < 0x7f && u != u'`') || u == u'\n' || u == u'\r'))
            return true;
    }
    return false;
}

int KannelGateway::segments(const QString &text)
{
    const qsizetype n = text.size();
    if (needsUcs2(text))
        return n <= 70 ? 1 : int((n + 66) / 67);
    // GSM 7-bit: the characters of the extension table take two septets,
    // which Kannel never parts across two SMS.
    const auto septets = [](QChar c) { return QStringView(u"^{}\\[]~|").contains(c) ? 2 : 1; };
    qsizetype total = 0;
    for (QChar c : text)
        total += septets(c);
    if (total <= 160)
        return 1;
    int parts = 1;
    int used = 0;
    for (QChar c : text) {
        if (used + septets(c) > 153) {
            ++parts;
            used = 0;
        }
        used += septets(c);
    }
    return parts;
}

int KannelGateway::answerCode(int status, const QByteArray &body)
{
    const QByteArray text = body.trimmed();
    if (status >= 200 && status < 300) {
        // "0: Accepted for delivery", "3: Queued for later delivery" (the
        // SMS centre is not connected; bearerbox sends it later).
        if (text.startsWith("0:") || text.startsWith("3:"))
            return Ok;
        return MalformedAnswer;
    }
    if (status >= 400 && status < 500) {
        if (text.contains("Authorization failed"))
            return KannelAuthFailed;
        if (text.contains("Sender missing"))
            return KannelNoSender;
        if (text.contains("denied by white- and/or black-lists"))
            return KannelDenied;
        if (text.contains("Not routable"))
            return KannelNotRoutable;
        return KannelRejected;
    }
    if (status == 503 && text.contains("Temporal failure"))
        return KannelTemporary;
    // "Sending failed." and anything from a front server: some receivers
    // may have been queued.
    return KannelServerError;
}

SubmitResult KannelGateway::submit(const Submission &submission)
{
    // Kannel sends one text to all its receivers: own texts go one by one.
    if (!submission.texts.isEmpty())
        return submitPerNumber(submission, [this](const Submission &single) { return submit(single); });
    const QString &part = submission.part;
    m_lastAnswer.clear();
    m_badSetting = false;
    if (m_addressError != Ok)
        return {m_addressError};
    QStringList batch;
    if (const int code = readBatch(submission.numbers, batch); code != Ok)
        return {code};
    // Kannel drops a receiver with other characters without a word, and
    // sends one message to a number named twice: refuse the first here, and
    // name the second once.
    QList<NumberRefusal> refused;
    QStringList receivers;
    QSet<QString> named;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const QString &n = batch[i];
        if (!acceptsNumber(n))
            refused.append({int(i), BadNumber});
        else if (!named.contains(n)) {
            named.insert(n);
            receivers.append(n);
        }
    }
    if (receivers.isEmpty())
        return {Ok, m_settings.price, 0, refused};

    // A POST whose body is the text and whose headers carry the rest, as
    // Kannel's sendsms takes it: no URL holds the password, so no proxy or
    // access log keeps it.
    OnceRequest request;
    request.method = "POST";
    request.headers = {{"Content-Type", "text/plain; charset=UTF-8"},
                       {"X-Kannel-Username", m_settings.user.toUtf8()},
                       {"X-Kannel-Password", m_settings.password.toUtf8()},
                       {"X-Kannel-To", receivers.join(u' ').toUtf8()}};
    if (!m_settings.sender.isEmpty())
        request.headers.append(qMakePair(QByteArray("X-Kannel-From"), m_settings.sender.toUtf8()));
    if (needsUcs2(part))
        request.headers.append(qMakePair(QByteArray("X-Kannel-Coding"), QByteArray("2")));
    if (!m_settings.smsc.isEmpty())
        request.headers.append(qMakePair(QByteArray("X-Kannel-SMSC"), m_settings.smsc.toUtf8()));
    // The run is one of the engine's tokens (letters and digits): Kannel
    // would take a '%' in it for an escape.
    if (!m_reportBase.isEmpty() && m_reportPart >= 0 && isToken(m_reportRun.toLatin1())) {
        request.headers.append(qMakePair(QByteArray("X-Kannel-DLR-Mask"), QByteArray::number(kReportMask)));
        request.headers.append(qMakePair(QByteArray("X-Kannel-DLR-Url"),
                                         reportUrl(m_reportBase, m_reportRun, m_reportPart).toUtf8()));
    }
    request.body = part.toUtf8();

    const HttpExchange x = httpOnce(m_url, request, m_timeoutMs, kMaxKannelAnswer, m_extraCas);
    if (x.code != Ok) {
        // Nothing went out: a setting with a line break cannot be a header.
        m_badSetting = x.code == MalformedRequest;
        return {x.code};
    }
    int result = answerCode(x.status, x.body);
    if (result == KannelDenied) {
        // Every receiver was denied and nothing was sent: each one is a
        // refused number, like the bad ones.
        for (qsizetype i = 0; i < batch.size(); ++i)
            if (acceptsNumber(batch[i]))
                refused.append({int(i), KannelDenied});
        std::sort(refused.begin(), refused.end(),
                  [](const NumberRefusal &a, const NumberRefusal &b) { return a.index < b.index; });
        receivers.clear();
        result = Ok;
    }
    if (result != Ok) {
        // Kannel's own words, without control characters, for the reason text.
        QString answer = QString::fromUtf8(x.body.left(200)).simplified();
        answer.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        m_lastAnswer = answer;
        return {result};
    }
    // Every receiver is charged each SMS that Kannel makes of the text.
    return {Ok, m_settings.price, int(receivers.size()) * segments(part), refused};
}

} // namespace qunfa
