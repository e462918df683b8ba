/*
 * Sends SMS over one SMPP session that stays open between calls, and collects what the centre
 * delivers on it. submit makes one item of each SMS for each number, writes them within a window
 * and a pace, and matches the answers by sequence number. pump does all the reading: it cuts the
 * stream into PDUs for handlePdu, which files answers in m_answers and deliveries in m_inbound.
 * reports hands the deliveries out and answers them only once a later call brings its cursor back.
 * The session can end inside pump, which then returns false with m_socket and m_answers emptied.
 */
#include "gateway/smpp_gateway.h"

#include "gateway/per_number.h"
#include "gateway/comma_text.h"
#include "gateway/gateway_protocol.h"
#include "gateway/sms_text.h"
#include "gateway/smpp_pdu.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QThread>

namespace qunfa {

using namespace gateway;

namespace {

// Pending waits in the queue, Written has been put in a PDU and awaits its answer, Accepted and
// Refused are the centre's verdicts. Unknown may have gone out before its session ended; Unsent
// did not. submit derives each number's outcome from these.
enum class ItemState { Pending, Written, Accepted, Refused, Unknown, Unsent };

// The UDH of one SMS of a concatenated message: 8-bit reference.
QByteArray udh(int ref, int total, int seq)
{
    // Example: ref 0x12A, total 3, seq 2 gives 05 00 03 2A 03 02. Five octets follow the first;
    // the phone joins the parts that share a reference.
    QByteArray h;
    h.append(char(0x05));
    h.append(char(0x00));
    h.append(char(0x03));
    h.append(char(ref & 0xFF));
    h.append(char(total));
    h.append(char(seq));
    return h;
}

// A destination as SMPP takes it: digits, "+" first for an international
// number (TON 1), at most 20 octets.
bool destinationOf(const QString &number, QByteArray &address, quint8 &ton)
{
    // Example: "+4470" gives address "4470" with ton 1, "4470" the same address with ton 0. On
    // false the address is untouched, though ton may be set already.
    QString digits = number;
    ton = 0;
    if (digits.startsWith(u'+')) {
        digits.remove(0, 1);
        ton = 1;
    }
    if (digits.isEmpty() || digits.size() > 20)
        return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    address = digits.toLatin1();
    return true;
}

// The numeric state decides when it is 1 to 8; otherwise the word in the receipt's text does.
// Whatever neither settles, such as ACCEPTD, counts as still at the centre, so that no final
// outcome is claimed without evidence.
DeliveryState stateOfReceipt(int messageState, const QByteArray &stat)
{
    switch (messageState) {
    case 2: return DeliveryState::Delivered;
    case 3: return DeliveryState::Expired;
    case 4: case 5: case 7: case 8: return DeliveryState::Failed;
    case 1: case 6: return DeliveryState::AtSmsc;
    default: break;
    }
    if (stat.startsWith("DELIVRD"))
        return DeliveryState::Delivered;
    if (stat.startsWith("EXPIRED"))
        return DeliveryState::Expired;
    if (stat.startsWith("UNDELIV") || stat.startsWith("REJECTD") || stat.startsWith("DELETED")
        || stat.startsWith("UNKNOWN"))
        return DeliveryState::Failed;
    return DeliveryState::AtSmsc;
}

// "YYMMDDhhmm" or with seconds, the centre's local time.
qint64 receiptTime(const QByteArray &date)
{
    // Another length or an impossible date gives 0, meaning no time. Example: "2403051230" parses
    // as 5 March 1924, 12:30, and the added century makes it 2024.
    if (date.size() != 10 && date.size() != 12)
        return 0;
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(date),
                                              date.size() == 12 ? QStringLiteral("yyMMddHHmmss") : QStringLiteral("yyMMddHHmm"));
    if (!t.isValid())
        return 0;
    // Two-digit years are read as 19xx.
    return t.addYears(100).toSecsSinceEpoch();
}

} // namespace

// One SMS of a batch: one segment of the text for one number. submit refers to items by their
// index in its vector, from both the queue and the outstanding table.
struct SmppGateway::Item {
    int number = 0;  // place in the batch
    int segment = 0;
    ItemState state = ItemState::Pending;
    // The sequence of the latest submit_sm that carried this SMS; sending it again gives it a new
    // one.
    quint32 sequence = 0;
    quint32 status = 0;
    QString id;
    // generic_nack answers so far, kept across sessions; the third makes the item Refused.
    int nacks = 0;
};

// The token opens every cursor that reports gives out. Serials count per object, so a cursor from
// another object must not acknowledge deliveries here.
SmppGateway::SmppGateway() : m_addressError(NoAddress), m_token(randomToken().left(8))
{
    m_nextRef = QRandomGenerator::global()->bounded(256u);
}

SmppGateway::~SmppGateway()
{
    close();
}

void SmppGateway::configure(const SmppSettings &settings)
{
    // Compared before the new settings are stored. Only values that the open session was bound
    // with end it; source, window and pace are read afresh by each submit.
    if (m_bound && (settings.systemId != m_settings.systemId || settings.password != m_settings.password
                    || settings.systemType != m_settings.systemType || settings.tls != m_settings.tls))
        close();
    m_settings = settings;
}

BalanceResult SmppGateway::balance(const Credentials &)
{
    return {NoBalanceQuery};
}

RechargeResult SmppGateway::recharge(const Credentials &, const QString &, const QString &)
{
    return {NoRecharge};
}

int SmppGateway::setAddress(const QString &address, int port)
{
    const QString host = address.trimmed();
    if (host.isEmpty())
        return m_addressError = NoAddress;
    // A colon is allowed only inside an IPv6 address: "::1" passes, while "host:2775" is refused,
    // since the port comes separately.
    const bool ipv6 = !QHostAddress(host).isNull() && host.contains(u':');
    if (host.contains(u'/') || (host.contains(u':') && !ipv6) || host.contains(u' ') || port <= 0 || port > 65535)
        return m_addressError = InvalidAddress;
    if (host != m_host || port != m_port)
        close();
    m_host = host;
    m_port = port;
    return m_addressError = Ok;
}

Text SmppGateway::describe(int code) const
{
    return gateway::describe(code);
}

// One counter serves every request, and a new session does not reset it, so an answer's sequence
// points to one request.
quint32 SmppGateway::nextSequence()
{
    // 1 to 0x7FFFFFFF.
    m_sequence = m_sequence >= 0x7FFFFFFF ? 1 : m_sequence + 1;
    return m_sequence;
}

// True means that the socket's buffer took the bytes, not that the centre has them. That is why a
// written SMS whose session ends becomes Unknown. Restarting m_lastSent also puts off the next
// enquire_link.
bool SmppGateway::writePdu(const QByteArray &pdu)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->write(pdu) != pdu.size())
        return false;
    m_socket->flush();
    m_lastSent.start();
    return true;
}

void SmppGateway::answer(quint32 command, quint32 status, quint32 sequence, const QByteArray &body)
{
    writePdu(smpp::encode(command, status, sequence, body));
}

void SmppGateway::answerDelivery(quint32 command, quint32 status, quint32 sequence)
{
    // The single NUL is the empty message_id that the body of a delivery's answer holds.
    answer(command | smpp::RespBit, status, sequence, QByteArray(1, '\0'));
}

// Ends the session at once, without an unbind, and may be called when there is none. Deliveries
// already handed out stay in m_inbound, since the caller has them; acknowledge later removes them
// without an answer.
void SmppGateway::dropSession()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_rx.clear();
    m_answers.clear();
    m_bound = false;
    // What came on the old session and was not answered comes again.
    std::erase_if(m_inbound, [this](const Inbound &in) { return in.generation == m_generation && !in.handedOut; });
}

void SmppGateway::close()
{
    if (m_bound && m_socket) {
        // unbind, and its answer for a moment: the centre then knows that
        // nothing more comes.
        const quint32 seq = nextSequence();
        if (writePdu(smpp::encode(smpp::Unbind, 0, seq))) {
            QElapsedTimer t;
            t.start();
            // Ends with the answer, with the loss of the session, or after about a second; the
            // destructor can block that long too.
            while (!m_answers.contains(seq) && t.elapsed() < 1000 && pump(100)) {
            }
        }
    }
    dropSession();
}

int SmppGateway::connectAndBind()
{
    // Must come before the generation goes up: dropSession forgets the unread deliveries of the
    // current generation, which has to be the old session's.
    dropSession();
    ++m_generation;
    smpp::Bind bind{m_settings.systemId.toUtf8(), m_settings.password.toUtf8(), m_settings.systemType.toUtf8()};
    const QByteArray body = smpp::bindBody(bind);
    if (body.isEmpty())
        return SmppBadSetting;
    m_socket = std::make_unique<QSslSocket>();
    if (m_settings.tls) {
        m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket->connectToHostEncrypted(m_host, quint16(m_port));
    } else {
        m_socket->connectToHost(m_host, quint16(m_port));
    }
    if (!(m_settings.tls ? m_socket->waitForEncrypted(kAnswerTimeoutMs) : m_socket->waitForConnected(kAnswerTimeoutMs))) {
        // Read first, because dropSession destroys the socket that holds the error.
        const auto error = m_socket->error();
        dropSession();
        switch (error) {
        case QAbstractSocket::HostNotFoundError: return HostNotFound;
        case QAbstractSocket::ConnectionRefusedError: return ConnectionRefused;
        case QAbstractSocket::SslHandshakeFailedError: return TlsFailure;
        default: return NotConnected;
        }
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const quint32 seq = nextSequence();
    if (!writePdu(smpp::encode(smpp::BindTransceiver, 0, seq, body))) {
        dropSession();
        return NotConnected;
    }
    QElapsedTimer t;
    t.start();
    while (!m_answers.contains(seq)) {
        // Each round waits only for what is left of the timeout. Other PDUs may arrive before the
        // bind's answer, and pump handles them as usual.
        if (t.elapsed() >= kAnswerTimeoutMs || !pump(int(kAnswerTimeoutMs - t.elapsed()))) {
            dropSession();
            return SmppNoBind;
        }
    }
    const Answer a = m_answers.take(seq);
    // The centre answered and said no. submit stops on this code, whereas it tries again after a
    // connection failure or a missing answer.
    if (a.command == smpp::GenericNack || a.status != smpp::ROk) {
        dropSession();
        return SmppBindRefused;
    }
    m_bound = true;
    ++m_binds;
    m_lastHeard.start();
    return Ok;
}

// Returns Ok with a session fit for use, reusing the open one where it can. An error code comes
// from the address check or from connectAndBind.
int SmppGateway::ensureBound()
{
    if (m_addressError != Ok)
        return m_addressError;
    if (m_bound && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        // Takes in what arrived since the last call. An unbind or a closed connection among it
        // clears m_bound, hence the second look at it below.
        pump(0);
        if (m_bound && m_lastSent.isValid() && m_lastSent.elapsed() >= kEnquireMs) {
            // An idle session may have died quietly: ask before trusting it.
            const quint32 seq = nextSequence();
            if (writePdu(smpp::encode(smpp::EnquireLink, 0, seq))) {
                QElapsedTimer t;
                t.start();
                while (m_bound && !m_answers.contains(seq) && t.elapsed() < kAnswerTimeoutMs
                       && pump(int(kAnswerTimeoutMs - t.elapsed()))) {
                }
                // An answer of whatever status proves the session alive. Without one, control
                // falls through to connectAndBind, which drops the silent session and opens
                // another.
                if (m_answers.remove(seq) > 0)
                    return Ok;
            }
        } else if (m_bound) {
            return Ok;
        }
    }
    return connectAndBind();
}

// Waits up to waitMs when nothing is buffered, then handles each complete PDU. With 0 it takes
// only what is there already. After false there is no session, and the answers filed on it are
// gone.
bool SmppGateway::pump(int waitMs)
{
    if (!m_socket)
        return false;
    if (m_socket->bytesAvailable() == 0 && waitMs > 0 && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(waitMs);
    const QByteArray in = m_socket->readAll();
    if (!in.isEmpty()) {
        m_rx.append(in);
        m_lastHeard.start();
    }
    qsizetype at = 0;
    for (;;) {
        const int length = smpp::frameLength(m_rx.constData() + at, m_rx.size() - at);
        if (length < 0) {
            // No PDU stream: nothing more read from it can be trusted.
            dropSession();
            return false;
        }
        // The PDU is not complete yet. Example: PDUs of 16 and 40 octets and 10 octets of a third
        // move `at` to 56; the 10 stay in m_rx for the next call.
        if (length == 0)
            break;
        handlePdu(m_rx.mid(at, length));
        // An unbind makes handlePdu drop the session, which empties m_rx, so `at` no longer points
        // into it.
        if (!m_socket)
            return false;
        at += length;
    }
    m_rx.remove(0, at);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        dropSession();
        return false;
    }
    return true;
}

void SmppGateway::handlePdu(const QByteArray &pdu)
{
    const smpp::Header h = smpp::readHeader(pdu.constData());
    const QByteArray body = pdu.mid(smpp::kHeaderSize);
    if (h.command & smpp::RespBit) {
        // Only filed here: whoever sent the request finds the answer by its sequence.
        m_answers.insert(h.sequence, {h.command, h.status, body});
        return;
    }
    switch (h.command) {
    case smpp::EnquireLink:
        answer(smpp::EnquireLink | smpp::RespBit, smpp::ROk, h.sequence);
        return;
    case smpp::Unbind:
        answer(smpp::Unbind | smpp::RespBit, smpp::ROk, h.sequence);
        m_socket->flush();
        dropSession();
        return;
    case smpp::DeliverSm:
    case smpp::DataSm: {
        const std::optional<smpp::Deliver> d = smpp::decodeDeliver(body, h.command == smpp::DataSm);
        if (!d) {
            // Taken apart it is nothing: answered so that it does not come back forever.
            answerDelivery(h.command, smpp::RInvMsgLen, h.sequence);
            return;
        }
        Inbound in;
        // Serials rise in order of arrival and go on across sessions, so one number can
        // acknowledge everything up to it.
        in.serial = ++m_inboundSerial;
        in.sequence = h.sequence;
        in.generation = m_generation;
        in.command = h.command;
        in.message.at = QDateTime::currentSecsSinceEpoch();
        if (d->isReceipt()) {
            in.isReport = true;
            const std::optional<smpp::ReceiptText> text = smpp::parseReceiptText(d->text());
            // The separate ID field comes first, the one in the receipt's text second. With
            // neither, no SMS can be matched to the receipt, so it is answered at once and not
            // kept.
            QByteArray id = d->receiptedMessageId.value_or(QByteArray());
            if (id.isEmpty() && text)
                id = text->id;
            if (id.isEmpty()) {
                answerDelivery(h.command, smpp::ROk, h.sequence);
                return;
            }
            in.report.messageId = QString::fromLatin1(id);
            in.report.state = stateOfReceipt(d->messageState, text ? text->stat : QByteArray());
            bool ok = false;
            const int err = text ? text->err.toInt(&ok) : 0;
            in.report.error = ok ? err : 0;
            in.report.at = text ? receiptTime(text->doneDate) : 0;
        } else {
            in.message.from = QString::fromLatin1(d->source);
            in.message.text = smpp::decodeText(d->text(), d->dataCoding, d->esmClass & smpp::kEsmUdhi);
        }
        // Kept without an answer: the centre gets it from acknowledge, once the caller has
        // returned the cursor.
        m_inbound.push_back(std::move(in));
        return;
    }
    default:
        answer(smpp::GenericNack, smpp::RInvCmdId, h.sequence);
        return;
    }
}

// Blocks until each SMS has an outcome. An error code comes back only when this call wrote
// nothing; after that the code is Ok, and the refused, unknown and unsent lists tell how each
// number fared.
SubmitResult SmppGateway::submit(const Submission &submission)
{
    // A submit_sm has one text: own texts go one number at a time.
    if (!submission.texts.isEmpty())
        return submitPerNumber(submission, [this](const Submission &single) { return submit(single); });
    if (m_addressError != Ok)
        return {m_addressError};
    QStringList batch;
    if (const int code = readBatch(submission.numbers, batch); code != Ok)
        return {code};
    const sms::Split text = sms::split(submission.part);
    if (text.segments.empty())
        return {EmptyPart};
    const int segments = int(text.segments.size());
    if (segments > sms::kMaxSegments)
        return {SmppTextTooLong};
    const QByteArray source = m_settings.source.toUtf8();
    if (source.size() > 20 || source.contains('\0'))
        return {SmppBadSetting};

    SubmitResult result;
    result.price = m_settings.price;
    // Per number: its reference, and the SMS its earlier attempts got through.
    std::vector<Resume> notes(size_t(batch.size()));
    std::vector<QByteArray> addresses(size_t(batch.size()));
    std::vector<quint8> tons(size_t(batch.size()), 0);
    std::vector<bool> badNumber(size_t(batch.size()), false);
    std::deque<int> queue; // items not yet written, in order
    int acceptedBefore = 0; // SMS an earlier attempt got through: charged then
    std::vector<Item> items;
    items.reserve(size_t(batch.size()) * size_t(segments));
    for (qsizetype i = 0; i < batch.size(); ++i) {
        Resume &note = notes[size_t(i)];
        if (i < submission.resume.size() && !submission.resume[i].isEmpty())
            note = parseResume(submission.resume[i], segments);
        // An earlier attempt's reference is kept, so that the phone joins its SMS with those sent
        // now. A new one is the counter's low 8 bits: 300 gives 44.
        if (note.ref < 0)
            note.ref = int(m_nextRef++ & 0xFF);
        note.ids.resize(size_t(segments));
        if (!destinationOf(batch[i], addresses[size_t(i)], tons[size_t(i)])) {
            badNumber[size_t(i)] = true;
            continue;
        }
        for (int s = 0; s < segments; ++s) {
            Item item;
            item.number = int(i);
            item.segment = s;
            // Example: the note "17:a1," for a text of two SMS marks the first as Accepted with ID
            // a1 and queues only the second, under reference 17.
            if (!note.ids[size_t(s)].isEmpty()) {
                item.state = ItemState::Accepted;
                item.id = note.ids[size_t(s)];
                ++acceptedBefore;
            } else {
                queue.push_back(int(items.size()));
            }
            items.push_back(item);
        }
    }

    // Nothing is queued when the numbers are all bad or their SMS all got through earlier; the
    // result then needs no session.
    int code = queue.empty() ? Ok : ensureBound();
    if (code != Ok)
        return {code};

    // What every submit_sm of the batch shares.
    smpp::Submit common;
    common.sourceTon = quint8(m_settings.sourceTon);
    common.sourceNpi = quint8(m_settings.sourceNpi);
    common.source = source;
    common.destNpi = 1;
    common.registeredDelivery = 1;
    common.dataCoding = text.coding;
    common.esmClass = segments > 1 ? smpp::kEsmUdhi : 0;
    // At least 1, or the loop below could never write. For the pace, a throughput of 50 gives an
    // interval of 20 ms.
    const int window = qBound(1, m_settings.window, SmppSettings::kMaxWindow);
    const double interval = m_settings.throughput > 0 ? 1000.0 / m_settings.throughput : 0;
    QElapsedTimer clock;
    clock.start();
    double nextAt = 0;        // ms on clock when the next submit_sm may go
    int backoffMs = 0;        // after a throttle answer
    qint64 holdUntil = 0;
    QHash<quint32, int> outstanding; // sequence -> item
    int reconnects = 0;
    bool anyWritten = false;

    const auto markLost = [&] {
        // The session ended with these unanswered: they may have gone out.
        for (auto it = outstanding.cbegin(); it != outstanding.cend(); ++it)
            items[size_t(it.value())].state = ItemState::Unknown;
        outstanding.clear();
    };
    // Touches only queued items. SMS of the number already written stay outstanding, and their
    // answers still count.
    const auto skipRest = [&](int number) {
        // A number with a refused SMS gets none of its later ones.
        std::erase_if(queue, [&](int k) {
            if (items[size_t(k)].number != number)
                return false;
            items[size_t(k)].state = ItemState::Unsent;
            return true;
        });
    };

    while (!queue.empty() || !outstanding.isEmpty()) {
        if (!m_bound) {
            // Only the queue moves to a new session. An SMS written but not answered is not
            // repeated, as the receiver might get it twice.
            markLost();
            if (queue.empty())
                break;
            // Connect again, waiting longer each time; what was not written
            // yet goes on the new session.
            if (reconnects >= kReconnectAttempts) {
                code = NotConnected;
                break;
            }
            // The wait doubles each time: 1000 ms would become 2000, then 4000. A successful bind
            // does not reset the count, so the limit holds for the whole batch.
            QThread::msleep(ulong(m_reconnectMs) << reconnects);
            ++reconnects;
            code = connectAndBind();
            // Another attempt would meet the same refusal. After other failures m_bound is still
            // false, and the next round tries again.
            if (code == SmppBindRefused || code == SmppBadSetting)
                break;
            continue;
        }
        // Write while the window and the pace allow, all in one write: a
        // system call per PDU would cost more than the PDU.
        const qint64 now = clock.elapsed();
        QByteArray out;
        std::vector<int> round;
        while (!queue.empty() && outstanding.size() < window && now >= holdUntil && (interval == 0 || now >= nextAt)) {
            const int k = queue.front();
            Item &item = items[size_t(k)];
            smpp::Submit s = common;
            s.destTon = tons[size_t(item.number)];
            s.destination = addresses[size_t(item.number)];
            if (segments > 1) {
                s.shortMessage = udh(notes[size_t(item.number)].ref, segments, item.segment + 1)
                    + text.segments[size_t(item.segment)];
            } else {
                s.shortMessage = text.segments[0];
            }
            item.sequence = nextSequence();
            // Marked first: once bytes may have left, only an answer proves anything.
            item.state = ItemState::Written;
            outstanding.insert(item.sequence, k);
            queue.pop_front();
            round.push_back(k);
            out += smpp::encode(smpp::SubmitSm, 0, item.sequence, smpp::submitBody(s));
            // An idle spell earns no burst. Example: interval 20, now 100, nextAt 60: the first
            // SMS moves nextAt to max(60, 80) + 20 = 100, so a second may go; that one moves it to
            // 120 and the round ends.
            if (interval > 0)
                nextAt = qMax(nextAt, double(now) - interval) + interval;
        }
        if (!out.isEmpty()) {
            if (writePdu(out)) {
                anyWritten = true;
            } else {
                // The socket took none of it: they wait for the next session.
                for (auto it = round.rbegin(); it != round.rend(); ++it) {
                    // Taken out of outstanding so that markLost does not call them Unknown. The
                    // round is walked from its end, so that pushing to the front restores the
                    // order: 6, 5, 4 go back as 4, 5, 6.
                    outstanding.remove(items[size_t(*it)].sequence);
                    items[size_t(*it)].state = ItemState::Pending;
                    queue.push_front(*it);
                }
                dropSession();
            }
        }
        if (!m_bound)
            continue;
        if (queue.empty() && outstanding.isEmpty())
            break;
        // Wait for answers, or until the pace lets the next one go.
        int waitMs = 50;
        // With a full window or an empty queue only an answer helps, so the full 50 ms stand.
        // Otherwise the wait ends when the next SMS may go: due at 130 with the clock at 118, it
        // is 12 ms.
        if (outstanding.size() < window && !queue.empty()) {
            const qint64 until = qMax<qint64>(holdUntil, qint64(nextAt));
            waitMs = int(qBound(qint64(0), until - clock.elapsed(), qint64(50)));
        }
        if (!pump(waitMs)) {
            continue; // the session is gone: markLost at the top
        }
        // Measures the silence of the session, not the age of one SMS: whatever octets arrive
        // restart m_lastHeard.
        if (m_lastHeard.elapsed() >= kAnswerTimeoutMs && !outstanding.isEmpty()) {
            // Nothing heard for too long with answers due: the session is dead.
            dropSession();
            continue;
        }
        // The loop below discards the answer, but its arrival restarts m_lastHeard and so keeps a
        // live session from being dropped.
        if (m_lastSent.elapsed() >= kEnquireMs) {
            const quint32 seq = nextSequence();
            writePdu(smpp::encode(smpp::EnquireLink, 0, seq));
        }
        for (auto it = m_answers.begin(); it != m_answers.end();) {
            const auto found = outstanding.find(it.key());
            if (found == outstanding.end()) {
                // enquire_link_resp and answers to nothing of ours.
                it = m_answers.erase(it);
                continue;
            }
            const int k = found.value();
            Item &item = items[size_t(k)];
            const Answer a = it.value();
            it = m_answers.erase(it);
            outstanding.erase(found);
            if (a.command == smpp::GenericNack) {
                // The centre could not read it: nothing of it went out. A
                // fresh session, and it goes again.
                if (++item.nacks >= 3) {
                    item.state = ItemState::Refused;
                    item.status = a.status;
                    skipRest(item.number);
                } else {
                    item.state = ItemState::Pending;
                    queue.push_front(k);
                }
                // The item at fault has left outstanding already, so it keeps its state, while the
                // others become Unknown. dropSession then clears m_answers, which ends the use of
                // `it`: hence the break.
                markLost();
                dropSession();
                break;
            }
            if (a.status == smpp::ROk) {
                const std::optional<QByteArray> id = smpp::decodeSubmitResp(a.body);
                item.state = ItemState::Accepted;
                item.id = id ? QString::fromLatin1(*id) : QString();
                backoffMs = 0;
                continue;
            }
            if (a.status == smpp::RThrottled || a.status == smpp::RMsgQFul) {
                // Not taken: the same SMS again, after a pause that grows.
                item.state = ItemState::Pending;
                queue.push_front(k);
                // The pause goes 100, 200, 400 and so on up to 5000 ms and holds back the whole
                // queue, not just this SMS. An accepted SMS sets it back to the start.
                backoffMs = backoffMs == 0 ? 100 : qMin(backoffMs * 2, 5000);
                holdUntil = clock.elapsed() + backoffMs;
                continue;
            }
            item.state = ItemState::Refused;
            item.status = a.status;
            skipRest(item.number);
        }
    }
    // Reached through a break, when no session could be had. What was written stays open, and what
    // was still queued surely did not go out.
    if (!queue.empty() || !outstanding.isEmpty()) {
        markLost();
        for (int k : queue)
            items[size_t(k)].state = ItemState::Unsent;
        queue.clear();
    }
    // Nothing left in this call, so the plain error is the answer. Had anything been written, the
    // code would hide which numbers got their SMS.
    if (!anyWritten && code != Ok)
        return {code};

    // Each number's outcome from its SMS.
    result.messageIds.resize(batch.size());
    // One list for each SMS after the first: list 0 holds the IDs of the second SMS, with a place
    // for every number.
    result.moreIds.assign(size_t(segments - 1), QStringList(batch.size(), QString()));
    std::vector<int> refusedStatus(size_t(batch.size()), -1);
    std::vector<bool> unknown(size_t(batch.size()), false), unsent(size_t(batch.size()), false);
    int charged = 0;
    for (const Item &item : items) {
        const size_t n = size_t(item.number);
        switch (item.state) {
        case ItemState::Accepted:
            notes[n].ids[size_t(item.segment)] = item.id;
            ++charged;
            break;
        case ItemState::Refused:
            // Items run in segment order, so the number's earliest refused SMS gives the reason.
            if (refusedStatus[n] < 0)
                refusedStatus[n] = int(item.status);
            break;
        case ItemState::Unknown:
        case ItemState::Written:
            unknown[n] = true;
            break;
        case ItemState::Pending:
        case ItemState::Unsent:
            unsent[n] = true;
            break;
        }
    }
    // Example: of three SMS one got through in an earlier attempt and two now: 3 - 1 = 2 are
    // charged. Accepted SMS of a number that ends as refused or unknown count too.
    result.count = charged - acceptedBefore;
    // The worst outcome names the number: a refusal outweighs an open outcome, and that outweighs
    // unsent. Example: SMS 1 accepted, 2 unknown, 3 unsent gives unknown, with a note that holds
    // the ID of SMS 1.
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const size_t n = size_t(i);
        if (badNumber[n]) {
            result.refused.append({int(i), BadNumber});
        } else if (refusedStatus[n] >= 0) {
            result.refused.append({int(i), smppStatusCode(quint32(refusedStatus[n]))});
        } else if (unknown[n]) {
            result.unknown.append({int(i), resumeText(notes[n])});
        } else if (unsent[n]) {
            result.unsent.append({int(i), resumeText(notes[n])});
        } else {
            result.messageIds[i] = notes[n].ids[0];
            for (int s = 1; s < segments; ++s)
                result.moreIds[size_t(s - 1)][i] = notes[n].ids[size_t(s)];
        }
    }
    result.code = Ok;
    return result;
}

// Example: reference 17 with the IDs "a,1" and none gives "17:a%2C1,". The place of each ID tells
// its segment, so empty ones are kept. When no SMS got through there is nothing to resume, and the
// note is empty.
QString SmppGateway::resumeText(const Resume &resume)
{
    bool any = false;
    for (const QString &id : resume.ids)
        any = any || !id.isEmpty();
    if (!any)
        return {};
    // IDs are the centre's C-octet strings: no NUL, and the separators are
    // percent-encoded should an ID hold them.
    QStringList ids;
    for (const QString &id : resume.ids)
        ids.append(QString::fromLatin1(id.toUtf8().toPercentEncoding()));
    return QString::number(resume.ref) + u':' + ids.join(u',');
}

// Reads what resumeText wrote. A malformed note, a reference outside 0 to 255 or a wrong number of
// IDs yields a Resume without IDs, so every SMS of the number is sent.
SmppGateway::Resume SmppGateway::parseResume(const QString &text, int segments)
{
    Resume out;
    const qsizetype colon = text.indexOf(u':');
    bool ok = false;
    const int ref = colon > 0 ? text.left(colon).toInt(&ok) : -1;
    if (!ok || ref < 0 || ref > 255)
        return out;
    const QStringList ids = text.mid(colon + 1).split(u',');
    // A note for another text is no note for this one.
    if (ids.size() != segments)
        return out;
    out.ref = ref;
    for (const QString &id : ids)
        out.ids.push_back(QString::fromUtf8(QByteArray::fromPercentEncoding(id.toLatin1())));
    return out;
}

int SmppGateway::smsPerRecipient(const QString &text) const
{
    return sms::segmentCount(text);
}

qint64 SmppGateway::heldReports() const
{
    // Handed out and not yet answered counts too: the next reading answers it.
    return qint64(m_inbound.size());
}

// Goes from the oldest on and stops at the first delivery that was not handed out, so nothing the
// caller has not seen is confirmed to the centre.
void SmppGateway::acknowledge(quint64 upTo)
{
    while (!m_inbound.empty() && m_inbound.front().serial <= upTo && m_inbound.front().handedOut) {
        const Inbound &in = m_inbound.front();
        // Answered on the session it came on; one that ended sends it again.
        if (in.generation == m_generation && m_bound)
            answerDelivery(in.command, smpp::ROk, in.sequence);
        m_inbound.pop_front();
    }
}

// Example: serials 5, 6 and 7 wait and limit is 2. The call returns 5 and 6 with a cursor ending
// in ":6"; the call that brings it back answers those two and returns 7.
ReportsResult SmppGateway::reports(const Credentials &, const QString &cursor, int limit)
{
    ReportsResult out;
    out.windowSecs = -1;
    // The cursor names what the caller stored: answered now.
    const QString prefix = QString::fromLatin1(m_token) + u':';
    if (cursor.startsWith(prefix)) {
        bool ok = false;
        const quint64 upTo = cursor.mid(prefix.size()).toULongLong(&ok);
        if (ok)
            acknowledge(upTo);
    }
    // Taken before ensureBound, which sets m_bound.
    const bool fresh = !m_bound;
    const int code = ensureBound();
    if (code != Ok) {
        out.code = code;
        return out;
    }
    // A centre sends what it kept for the account right after the bind.
    pump(fresh ? 300 : 0);
    quint64 last = 0;
    for (Inbound &in : m_inbound) {
        if (in.handedOut)
            continue;
        if (int(out.reports.size() + out.inbound.size()) >= limit)
            break;
        in.handedOut = true;
        last = in.serial;
        if (in.isReport)
            out.reports.push_back(in.report);
        else
            out.inbound.push_back(in.message);
    }
    // With nothing new the caller keeps its cursor; bringing it again is harmless, as its
    // deliveries have left m_inbound.
    out.next = last > 0 ? prefix + QString::number(last) : cursor;
    return out;
}

} // namespace qunfa
