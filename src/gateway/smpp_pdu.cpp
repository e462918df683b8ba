/*
 * Turns SMPP PDUs into octets and back, without touching a socket or keeping state between calls.
 * On the way in, frameLength() finds where a PDU ends in a buffer, readHeader() takes its four
 * header words, and a decoder for the command reads the body through Reader. On the way out, a
 * body builder's result goes to encode(), which puts the header in front. The builders report a
 * field that does not fit with an empty array, the decoders a malformed body with nullopt. Receipt
 * text and message text are parsed apart from the PDU, from octets already taken out of it.
 */
#include "gateway/smpp_pdu.h"

#include "gateway/sms_text.h"

#include <QStringDecoder>

namespace qunfa::smpp {

namespace {

quint32 be32(const char *p)
{
    // Each char goes through quint8 first: where char is signed, an octet such as 0x80 would
    // otherwise widen to a negative number and set the higher bits of the result.
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8)
        | quint32(quint8(p[3]));
}

void put32(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24));
    out.append(char(v >> 16));
    out.append(char(v >> 8));
    out.append(char(v));
}

// A C-octet string of at most max octets before its NUL, none of them NUL.
bool putCString(QByteArray &out, const QByteArray &value, int max)
{
    // A value that is too long is refused, not cut. A NUL inside it would end the field early for
    // the receiver and shift every field after it.
    if (value.size() > max || value.contains('\0'))
        return false;
    out.append(value);
    out.append('\0');
    return true;
}

// Reads a body from the front, every step checked against what is left.
class Reader {
public:
    // Keeps a reference, not a copy, so the array must outlive the reader.
    explicit Reader(const QByteArray &data) : m_data(data) {}

    bool byte(quint8 &out)
    {
        if (m_at >= m_data.size())
            return fail();
        out = quint8(m_data[m_at++]);
        return true;
    }
    bool u16(quint16 &out)
    {
        // Compares what is left with what is needed, so no sum of position and length can
        // overflow.
        if (m_data.size() - m_at < 2)
            return fail();
        out = quint16((quint8(m_data[m_at]) << 8) | quint8(m_data[m_at + 1]));
        m_at += 2;
        return true;
    }
    // A C-octet string of at most max octets before its NUL.
    bool cstring(QByteArray &out, int max)
    {
        // The position moves past the NUL, which is not part of the value. With max 5, "abcde" and
        // its NUL pass; six octets before the NUL fail.
        const qsizetype end = m_data.indexOf('\0', m_at);
        if (end < 0 || end - m_at > max)
            return fail();
        out = m_data.mid(m_at, end - m_at);
        m_at = end + 1;
        return true;
    }
    bool octets(QByteArray &out, qsizetype n)
    {
        if (n < 0 || m_data.size() - m_at < n)
            return fail();
        out = m_data.mid(m_at, n);
        m_at += n;
        return true;
    }
    bool skip(qsizetype n)
    {
        if (n < 0 || m_data.size() - m_at < n)
            return fail();
        m_at += n;
        return true;
    }
    bool atEnd() const { return m_at >= m_data.size(); }
    bool ok() const { return m_ok; }

private:
    bool fail()
    {
        // Stays false once set, so a caller can chain reads and ask ok() once at the end. A failed
        // read does not move the position.
        m_ok = false;
        return false;
    }
    const QByteArray &m_data;
    qsizetype m_at = 0;
    bool m_ok = true;
};

} // namespace

// Returns the whole PDU's length once it is all in the buffer, 0 while more octets are needed, and
// -1 for a length that can't be right. A PDU announcing 20 gives 0 with 19 octets there and 20
// with 25, the other 5 belonging to the next PDU.
int frameLength(const char *data, qsizetype size)
{
    if (size < 4)
        return 0;
    const quint32 length = be32(data);
    if (length < quint32(kHeaderSize) || length > quint32(kMaxPdu))
        return -1;
    return size >= qsizetype(length) ? int(length) : 0;
}

// Reads 16 octets unchecked, so the caller must know they are there, as after a positive
// frameLength().
Header readHeader(const char *data)
{
    return {be32(data), be32(data + 4), be32(data + 8), be32(data + 12)};
}

QByteArray encode(quint32 command, quint32 status, quint32 sequence, const QByteArray &body)
{
    QByteArray out;
    out.reserve(kHeaderSize + body.size());
    // The length counts the header too: a PDU without a body announces 16, not 0.
    put32(out, quint32(kHeaderSize + body.size()));
    put32(out, command);
    put32(out, status);
    put32(out, sequence);
    out.append(body);
    return out;
}

QByteArray bindBody(const Bind &bind)
{
    QByteArray out;
    if (!putCString(out, bind.systemId, 15) || !putCString(out, bind.password, 8)
        || !putCString(out, bind.systemType, 12))
        return {};
    out.append(char(0x34)); // interface_version
    out.append(char(0));    // addr_ton
    out.append(char(0));    // addr_npi
    out.append('\0');       // address_range
    return out;
}

QByteArray submitBody(const Submit &s)
{
    QByteArray out;
    out.reserve(64 + s.shortMessage.size());
    if (!putCString(out, s.serviceType, 5))
        return {};
    out.append(char(s.sourceTon));
    out.append(char(s.sourceNpi));
    if (!putCString(out, s.source, 20))
        return {};
    out.append(char(s.destTon));
    out.append(char(s.destNpi));
    // The length goes out as one octet below, so the limit must be checked before anything is
    // written for it.
    if (!putCString(out, s.destination, 20) || s.shortMessage.size() > 254)
        return {};
    out.append(char(s.esmClass));
    out.append(char(0)); // protocol_id
    out.append(char(0)); // priority_flag
    out.append('\0');    // schedule_delivery_time: now
    out.append('\0');    // validity_period: the SMSC's default
    out.append(char(s.registeredDelivery));
    out.append(char(0)); // replace_if_present_flag
    out.append(char(s.dataCoding));
    out.append(char(0)); // sm_default_msg_id
    out.append(char(s.shortMessage.size()));
    out.append(s.shortMessage);
    return out;
}

std::optional<Submit> decodeSubmit(const QByteArray &body)
{
    Reader r(body);
    Submit s;
    quint8 ignored = 0, length = 0;
    QByteArray time;
    // The reads follow the order of the fields on the wire, and && stops at the first failure.
    // Both time fields are read only to get past them.
    r.cstring(s.serviceType, 5) && r.byte(s.sourceTon) && r.byte(s.sourceNpi) && r.cstring(s.source, 20)
        && r.byte(s.destTon) && r.byte(s.destNpi) && r.cstring(s.destination, 20) && r.byte(s.esmClass)
        && r.byte(ignored) && r.byte(ignored) && r.cstring(time, 16) && r.cstring(time, 16)
        && r.byte(s.registeredDelivery) && r.byte(ignored) && r.byte(s.dataCoding) && r.byte(ignored)
        && r.byte(length) && r.octets(s.shortMessage, length);
    // sm_length is at most 254.
    if (!r.ok() || length > 254)
        return std::nullopt;
    return s;
}

std::optional<QByteArray> decodeSubmitResp(const QByteArray &body)
{
    // An empty body gives an empty ID, not an error: a response with an error status may come
    // without one.
    if (body.isEmpty())
        return QByteArray();
    Reader r(body);
    QByteArray id;
    if (!r.cstring(id, 64))
        return std::nullopt;
    return id;
}

std::optional<QByteArray> decodeBindResp(const QByteArray &body)
{
    if (body.isEmpty())
        return QByteArray();
    Reader r(body);
    QByteArray id;
    // TLVs (sc_interface_version) may follow: not needed.
    if (!r.cstring(id, 15))
        return std::nullopt;
    return id;
}

std::optional<Deliver> decodeDeliver(const QByteArray &body, bool dataSm)
{
    Reader r(body);
    Deliver d;
    quint8 ignored = 0, length = 0;
    QByteArray time;
    r.cstring(d.serviceType, 5) && r.byte(d.sourceTon) && r.byte(d.sourceNpi) && r.cstring(d.source, 64)
        && r.byte(d.destTon) && r.byte(d.destNpi) && r.cstring(d.destination, 64) && r.byte(d.esmClass);
    // A data_sm has neither times nor a short message; its text comes as the payload parameter
    // below. If the reads above failed, these may still run, but ok() remains false and the result
    // is dropped.
    if (dataSm) {
        r.byte(ignored) && r.byte(d.dataCoding);
    } else {
        r.byte(ignored) && r.byte(ignored) && r.cstring(time, 16) && r.cstring(time, 16) && r.byte(ignored)
            && r.byte(ignored) && r.byte(d.dataCoding) && r.byte(ignored) && r.byte(length)
            && r.octets(d.shortMessage, length);
    }
    if (!r.ok())
        return std::nullopt;
    // Each optional parameter is a two-octet tag, a two-octet size and the value. One that is cut
    // short refuses the whole PDU; of a repeated tag the last one counts.
    while (!r.atEnd()) {
        quint16 tag = 0, size = 0;
        if (!r.u16(tag) || !r.u16(size))
            return std::nullopt;
        QByteArray value;
        if (!r.octets(value, size))
            return std::nullopt;
        switch (tag) {
        case kTagReceiptedMessageId:
            // A C-octet string; some centres leave out the NUL.
            if (value.endsWith('\0'))
                value.chop(1);
            if (value.contains('\0') || value.size() > 64)
                return std::nullopt;
            d.receiptedMessageId = value;
            break;
        case kTagMessageState:
            if (size != 1)
                return std::nullopt;
            d.messageState = quint8(value[0]);
            break;
        case kTagMessagePayload:
            d.payload = value;
            break;
        case kTagNetworkErrorCode:
            d.networkError = value;
            break;
        default:
            break; // optional parameters qunfa does not use
        }
    }
    return d;
}

std::optional<ReceiptText> parseReceiptText(const QByteArray &text)
{
    // Fields are "name:value" separated by blanks; "submit date" and "done
    // date" have a blank in the name, and text: takes the rest.
    ReceiptText out;
    bool any = false;
    qsizetype at = 0;
    const qsizetype n = text.size();
    while (at < n) {
        while (at < n && text[at] == ' ')
            ++at;
        qsizetype colon = text.indexOf(':', at);
        if (colon < 0)
            break;
        // The name runs up to the colon, not to a blank, which is how "done date" stays whole. In
        // "id:12 done date:2401" the first value ends at the blank at 5, and the next name starts
        // at 6.
        const QByteArray name = text.mid(at, colon - at).toLower();
        // Stops here so that message text which looks like a field can't replace a real one.
        if (name == "text")
            break;
        qsizetype end = text.indexOf(' ', colon + 1);
        if (end < 0)
            end = n;
        const QByteArray value = text.mid(colon + 1, end - colon - 1);
        if (name == "id") {
            out.id = value;
            any = true;
        } else if (name == "stat") {
            out.stat = value.toUpper();
        } else if (name == "err") {
            out.err = value;
        } else if (name == "done date") {
            out.doneDate = value;
        }
        at = end;
    }
    if (!any || out.id.isEmpty() || out.id.size() > 64)
        return std::nullopt;
    return out;
}

QString decodeText(const QByteArray &bytes, quint8 dataCoding, bool udhi)
{
    QByteArray data = bytes;
    if (udhi && !data.isEmpty()) {
        // The first octet counts the header octets after itself: 5 means 6 to skip. A header
        // longer than the data leaves an empty text.
        const int header = quint8(data[0]) + 1;
        data = header <= data.size() ? data.mid(header) : QByteArray();
    }
    switch (dataCoding) {
    case 8: {
        QString out;
        out.reserve(data.size() / 2);
        // UCS-2, high octet first: 4E 2D becomes U+4E2D. An odd last octet is dropped.
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            out.append(QChar(char16_t((quint8(data[i]) << 8) | quint8(data[i + 1]))));
        return out;
    }
    case 1: // IA5 / ASCII
    case 3:
        return QString::fromLatin1(data);
    // Takes 0, the centre's default alphabet, and every coding not listed above.
    default:
        return sms::gsmDecode(data);
    }
}

} // namespace qunfa::smpp
