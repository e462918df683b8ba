/*
 * Receives Kannel's delivery reports as HTTP GET requests and applies them to the delivery log.
 * handle() checks a request and applies its report at once, or puts it in m_waiting while the
 * connection is inside a transaction. A report that matches no sent message goes to m_held, where
 * a timer tries it again until its deadline. Applied reports are counted in the tally and
 * announced together by a delayed signal. start() sets the connection and secret that handle()
 * needs; stop() gives both queues a last try before it drops them.
 */
#include "sending/report_receiver.h"

#include "core/app_paths.h"
#include "gateway/http_server.h"
#include "gateway/kannel_gateway.h"
#include "storage/settings.h"
#include "storage/sqlite.h"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>

namespace qunfa {

// Info: every report ignored and why; warning: what info.db did not take.
// The access log of the server is debug.
Q_LOGGING_CATEGORY(lcReports, "qunfa.reports", QtInfoMsg)

namespace {

// The error codes of the delivery log's reasons (DeliveryLog::reason).
constexpr int kSwitchedOff = 2;
constexpr int kBlocked = 3;
constexpr int kSmscRefused = 4;
constexpr int kUndelivered = 5;

// Kannel's report types (its %d).
constexpr int kDlrDelivered = 1;
constexpr int kDlrFailed = 2;
constexpr int kDlrBuffered = 4;
constexpr int kDlrSmscSubmit = 8;
constexpr int kDlrSmscReject = 16;

// The highest part index, counted from 0; describe() prints it one higher.
constexpr int kMaxPart = 999;
constexpr int kMaxNumberChars = 32;
// Seconds a report's own time may lie ahead of ours.
constexpr qint64 kClockSlack = 86400;
constexpr int kRetryMs = 1000;
constexpr int kSignalMs = 250;

http::HttpResponse answer(int status)
{
    // The body carries 0 for success and else the negated status: 404 gives {"code":-404}.
    return {status, QByteArrayLiteral("{\"code\":") + QByteArray::number(status == 200 ? 0 : -status) + '}'};
}

// The target without its query, where the secret is.
QByteArray withoutQuery(const QByteArray &target)
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q) + "?...";
}

// A failure's reason from the SMS centre's words, where Kannel passes on an
// SMPP receipt ("... stat:EXPIRD err:..."); else the fixed one.
int failureCode(const QByteArray &reply)
{
    // From "stat:EXPIRD err:001" the text after the five signs of "stat:" up to the next blank is
    // EXPIRD. A reply without "stat:", or with a state not named here, counts as undelivered.
    const qsizetype at = reply.indexOf("stat:");
    const QByteArray stat = at < 0 ? QByteArray() : reply.mid(at + 5).split(' ').value(0).toUpper();
    if (stat == "EXPIRD")
        return kSwitchedOff;
    if (stat == "REJECTD")
        return kBlocked;
    return kUndelivered;
}

// key is filled even when why is set, so that handle() can check the secret before it tells what
// is wrong with the report.
struct Parsed {
    DeliveryReport report;
    QByteArray key;
    QByteArray why; // empty: a report
};

// The query's fields, decoded, each by its first value; false when one is
// named twice, which makes the report ambiguous.
bool fields(QByteArrayView query, QHash<QByteArray, QByteArray> &out)
{
    // A repeated name does not end the loop: the remaining fields are still read, the key among
    // them.
    bool unique = true;
    for (const QByteArray &pair : query.toByteArray().split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Must come before the percent decoding, or an encoded plus would turn into a blank:
        // "%2B86+1" becomes "+86 1".
        value.replace('+', ' ');
        if (out.contains(name))
            unique = false;
        else
            out.insert(name, QByteArray::fromPercentEncoding(value));
    }
    return unique;
}

Parsed parse(QByteArrayView query, qint64 nowSecs)
{
    Parsed p;
    QHash<QByteArray, QByteArray> f;
    const bool unique = fields(query, f);
    // Taken before the first check that can return early.
    p.key = f.value(KannelGateway::kReportKey);
    if (!unique) {
        p.why = "a field named twice";
        return p;
    }
    const QByteArray run = f.value(KannelGateway::kReportRun);
    if (!gateway::isToken(run)) {
        p.why = "no run";
        return p;
    }
    bool ok = false;
    // A missing field is an empty value, for which toInt() clears ok, so it is refused like a
    // malformed one.
    const int part = f.value(KannelGateway::kReportPart).toInt(&ok);
    if (!ok || part < 0 || part > kMaxPart) {
        p.why = "no part";
        return p;
    }
    const QString number = QString::fromUtf8(f.value(KannelGateway::kReportNumber));
    if (number.size() > kMaxNumberChars || !KannelGateway::acceptsNumber(number)) {
        p.why = "no number";
        return p;
    }
    const int type = f.value(KannelGateway::kReportType).toInt(&ok);
    DeliveryReport &r = p.report;
    // Types are compared as whole values, not as bits: 3 is no known type, though it is 1 and 2
    // together. A field that is no number becomes -1 and falls to the default.
    switch (ok ? type : -1) {
    case kDlrDelivered: r.state = DeliveryState::Delivered; break;
    case kDlrFailed:
        r.state = DeliveryState::Failed;
        r.error = failureCode(f.value(KannelGateway::kReportReply));
        break;
    case kDlrBuffered:
    // Both mean that the message is on its way but has no final result, so they share one state.
    case kDlrSmscSubmit: r.state = DeliveryState::AtSmsc; break;
    case kDlrSmscReject:
        r.state = DeliveryState::Failed;
        r.error = kSmscRefused;
        break;
    default: p.why = "no report type"; return p;
    }
    r.run = QString::fromLatin1(run);
    r.part = part;
    r.number = number;
    // Kannel's time of the report, where it is one; else when it came.
    const qint64 at = f.value(KannelGateway::kReportTime).toLongLong(&ok);
    // 0 stands for no usable time. A stamp 90000 seconds ahead exceeds the slack of 86400 and is
    // dropped; one 60 seconds ahead is kept.
    r.at = ok && at > 0 && at <= nowSecs + kClockSlack ? at : 0;
    return p;
}

enum class Outcome { Applied, Repeated, Unknown };

Outcome applyOne(Connection &conn, const DeliveryReport &r)
{
    // A batch of one, so the counts tell what became of this report: neither applied nor repeated
    // means that the log knows no such message.
    const ApplyResult a = DeliveryLog(conn).apply({r}, QDateTime::currentSecsSinceEpoch());
    return a.applied > 0 ? Outcome::Applied : a.repeated > 0 ? Outcome::Repeated : Outcome::Unknown;
}

QString describe(const DeliveryReport &r)
{
    return QStringLiteral("run %1 part %2 number %3 state %4").arg(r.run).arg(r.part + 1).arg(r.number).arg(int(r.state));
}

} // namespace

ReportReceiver::ReportReceiver(QObject *parent) : QObject(parent), m_limits(std::make_unique<http::ServerLimits>())
{
    // Every connection is Kannel's smsbox, from one address.
    m_limits->maxConnections = 256;
    m_limits->maxPerAddress = 256;
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ReportReceiver::retryHeld);
    // Single shot, because noteApplied() starts it again when there is something new to announce.
    m_signal.setSingleShot(true);
    m_signal.setInterval(kSignalMs);
    connect(&m_signal, &QTimer::timeout, this, &ReportReceiver::signalApplied);
}

ReportReceiver::~ReportReceiver()
{
    stop();
}

void ReportReceiver::setLimits(const http::ServerLimits &limits)
{
    *m_limits = limits;
}

bool ReportReceiver::start(Connection &conn, const QString &address, quint16 port, const QByteArray &secret)
{
    // A receiver already running is closed first, with a last try for its queues on the old
    // connection, before the new one is taken.
    stop();
    m_error = {};
    // QHostAddress reads address literals only, so a host name such as "localhost" ends in the
    // error below.
    const QHostAddress host(address.trimmed());
    if (host.isNull()) {
        m_error = Text::say("Kannel回执接收地址“%1”不是IP地址").arg(address);
        return false;
    }
    if (secret.isEmpty()) {
        m_error = Text::say("无法读取本机的回执密钥");
        return false;
    }
    auto server = std::make_unique<http::HttpServer>([this](const http::HttpRequest &req) { return handle(req); });
    server->setLimits(*m_limits);
    server->setLoggedTarget(withoutQuery);
    server->setAccessLog([](const QByteArray &line) { qCDebug(lcReports).noquote() << line; });
    if (!server->listen(host, port)) {
        m_error = Text::say("无法在 %1 端口 %2 上接收Kannel回执：%3").arg(host.toString()).arg(port).arg(server->errorString());
        return false;
    }
    // The members are set only after listen() has succeeded: a failed start leaves the receiver
    // stopped, with the reason in m_error.
    m_server = std::move(server);
    m_conn = &conn;
    m_secret = secret;
    // Cleared here and not in stop(), so the counts of a finished run can still be read until the
    // next start.
    m_tally = {};
    return true;
}

bool ReportReceiver::startConfigured(Connection &conn, const AppPaths &paths)
{
    const ReportReceiverValues r = Settings(paths).reportReceiver();
    if (r.port <= 0) {
        // A receiver running on earlier settings must not go on once the port is 0; the same holds
        // below when the secret cannot be read.
        stop();
        m_error = Text::say("Kannel回执接收已关闭（端口为0）");
        return false;
    }
    QByteArray secret;
    try {
        secret = Settings(paths).kannelReportSecret();
    } catch (const Error &e) {
        stop();
        m_error = e.text();
        return false;
    }
    return start(conn, r.address, quint16(r.port), secret);
}

void ReportReceiver::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop, and guards
    // the use of m_conn below.
    if (!m_server)
        return;
    // A request cut off here is asked again by Kannel (http-request-retry).
    m_server.reset();
    // One more try for what waits; what still names nothing is given up.
    if (!m_conn->inTransaction()) {
        // Runs with the usual hold time, so what matches nothing here can move to m_held. The hold
        // time of 0 then makes retryHeld() give up each report that still matches nothing,
        // whatever its deadline. The old value is put back for the next start.
        applyWaiting();
        const int holdMs = m_holdMs;
        m_holdMs = 0;
        retryHeld();
        m_holdMs = holdMs;
    }
    if (!m_waiting.empty() || !m_held.empty())
        qCInfo(lcReports) << "stopped with" << m_waiting.size() + m_held.size() << "reports not applied";
    m_tally.unknown += qint64(m_held.size());
    m_waiting.clear();
    m_held.clear();
    m_retry.stop();
    m_signal.stop();
    // The timer is stopped by now, so what was applied since the last signal has to be announced
    // here or it would be lost.
    signalApplied();
    m_conn = nullptr;
    m_secret.clear();
}

bool ReportReceiver::isListening() const
{
    return m_server != nullptr;
}

quint16 ReportReceiver::port() const
{
    return m_server ? m_server->port() : 0;
}

http::HttpResponse ReportReceiver::handle(const http::HttpRequest &req)
{
    const qsizetype q = req.path.indexOf('?');
    const QByteArrayView path = QByteArrayView(req.path).first(q < 0 ? req.path.size() : q);
    if (path != KannelGateway::kReportPath) {
        ++m_tally.refused;
        return answer(404);
    }
    if (req.method != "GET") {
        ++m_tally.refused;
        return answer(405);
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Parsed before the secret is checked, since the secret is itself a field of the query;
    // nothing of the result is used until it has matched.
    const Parsed p = parse(q < 0 ? QByteArrayView() : QByteArrayView(req.path).sliced(q + 1), now);
    // The secret first: without it, nothing about the request is told.
    // Compared in a time that does not tell how much of it matched.
    if (m_secret.isEmpty() || !gateway::sameBytes(p.key, m_secret)) {
        ++m_tally.refused;
        qCInfo(lcReports) << "report refused: wrong or no secret, from" << req.peer.toString();
        return answer(403);
    }
    if (!p.why.isEmpty()) {
        ++m_tally.malformed;
        qCInfo(lcReports) << "report ignored:" << p.why.constData();
        return answer(400);
    }
    if (m_conn->inTransaction()) {
        // Served from inside a statement of the connection's owner: kept
        // for the moment after it.
        m_waiting.push_back(p.report);
        // Runs once control is back in the event loop; applyWaiting() looks again whether the
        // transaction is over.
        QTimer::singleShot(0, this, &ReportReceiver::applyWaiting);
        // After this answer Kannel does not repeat the report, so from here on the queues hold the
        // only copy.
        return answer(200);
    }
    try {
        settle(p.report, int(applyOne(*m_conn, p.report)));
    } catch (const Error &e) {
        // Not stored: Kannel asks again (http-request-retry).
        ++m_tally.busy;
        qCWarning(lcReports) << "report not stored:" << e.message();
        return answer(503);
    }
    return answer(200);
}

void ReportReceiver::settle(const DeliveryReport &report, int outcome)
{
    // outcome is an Outcome passed as int, as that type exists only in this source file.
    switch (Outcome(outcome)) {
    case Outcome::Applied: noteApplied(1); break;
    case Outcome::Repeated: ++m_tally.repeated; break;
    case Outcome::Unknown: hold(report); break;
    }
}

void ReportReceiver::applyWaiting()
{
    // A timer set before stop() can still fire after it, when m_conn is null; one of several
    // timers may also find the queue already emptied by another.
    if (!m_conn || m_waiting.empty())
        return;
    if (m_conn->inTransaction()) {
        QTimer::singleShot(50, this, &ReportReceiver::applyWaiting);
        return;
    }
    // The queue is emptied before the loop, so a report that arrives meanwhile lands in a fresh
    // one and not in the container being walked.
    for (const DeliveryReport &r : std::exchange(m_waiting, {})) {
        try {
            settle(r, int(applyOne(*m_conn, r)));
        } catch (const Error &e) {
            // Kannel has its answer: the report is held and tried again.
            qCWarning(lcReports) << "report not stored yet:" << e.message();
            hold(r);
        }
    }
}

void ReportReceiver::signalApplied()
{
    // The count is reset before the signal goes out, so that reports applied while its receivers
    // run belong to the next signal and are not wiped.
    const qint64 n = m_unsignalled;
    m_unsignalled = 0;
    if (n > 0)
        emit reportsApplied(n);
}

void ReportReceiver::hold(const DeliveryReport &report)
{
    // Without a hold time an unmatched report is given up at once.
    if (m_holdMs <= 0) {
        ++m_tally.unknown;
        qCInfo(lcReports) << "report ignored: no such message sent:" << describe(report);
        return;
    }
    // When the queue is full the oldest report makes room, so its size never passes kMaxHeld.
    if (m_held.size() >= size_t(kMaxHeld)) {
        ++m_tally.unknown;
        qCInfo(lcReports) << "report ignored: too many held:" << describe(m_held.front().report);
        m_held.pop_front();
    }
    // The deadline is fixed on arrival: with m_holdMs at 5000, a report held at 10000 may be given
    // up from 15000 on.
    m_held.push_back({report, QDateTime::currentMSecsSinceEpoch() + m_holdMs});
    // Starting a running QTimer begins its interval anew, so a steady flow of held reports would
    // keep putting the retry off.
    if (!m_retry.isActive())
        m_retry.start();
}

void ReportReceiver::retryHeld()
{
    // Nothing is lost by leaving here: the timer keeps running and comes back after its next
    // interval.
    if (!m_conn || m_conn->inTransaction())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::deque<Held> still;
    for (size_t i = 0; i < m_held.size(); ++i) {
        const Held &h = m_held[i];
        Outcome o;
        try {
            o = applyOne(*m_conn, h.report);
        } catch (const Error &e) {
            qCWarning(lcReports) << "held reports not stored:" << e.message();
            // The failed report and those after it stay in their order with their deadlines, and
            // are not counted, even if overdue. Those before it are already settled.
            still.insert(still.end(), m_held.begin() + qsizetype(i), m_held.end());
            break;
        }
        // The deadline is looked at only after the try, so an overdue report can still be applied
        // this once.
        if (o == Outcome::Applied)
            noteApplied(1);
        else if (o == Outcome::Repeated)
            ++m_tally.repeated;
        else if (now >= h.until || m_holdMs <= 0) {
            ++m_tally.unknown;
            qCInfo(lcReports) << "report ignored: no such message sent:" << describe(h.report);
        } else
            still.push_back(h);
    }
    m_held = std::move(still);
    // hold() starts the timer again with the next held report.
    if (m_held.empty())
        m_retry.stop();
}

void ReportReceiver::noteApplied(qint64 n)
{
    m_tally.applied += n;
    // m_tally.applied runs on from start(), while this count covers only what the next signal
    // announces.
    m_unsignalled += n;
    // A running timer is left alone, so a steady stream cannot delay the signal: it is due 250 ms
    // after the first report it covers.
    if (!m_signal.isActive())
        m_signal.start();
}

} // namespace qunfa
