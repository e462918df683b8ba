/*
 * Turns the bytes of one connection into requests. RequestReader::advance() drops leading blank
 * lines, lets findHeadEnd() look for the end of the head, hands that head to parseRequestHead()
 * and then waits until the declared body has arrived. Its position lives in the buffer, the scan
 * offset and the head length, which take() resets together, leaving bytes of a following request
 * in place. Callers append, advance until Ready, read what they need from head() and only then
 * call take(), because take() clears it.
 */
#include "gateway/http_request.h"

#include "gateway/gateway_protocol.h"

namespace qunfa::http {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    }
    return false;
}

// Blanks, colons and bytes above 0x7F are no token characters, so a field name followed by a
// blank, or a folded line starting with one, fails here.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t'))
        v.chop(1);
    return v;
}

// The comma-separated elements of a field value, blanks around them dropped.
QList<QByteArrayView> elements(QByteArrayView value)
{
    QList<QByteArrayView> out;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        // The index runs one past the end so that the last element is closed too; "a, ,b" gives a
        // and b, the blank one being dropped. The views point into the caller's value, which must
        // outlive them.
        if (i == value.size() || value[i] == ',') {
            const QByteArrayView e = trimmed(value.sliced(from, i - from));
            if (!e.isEmpty())
                out << e;
            from = i + 1;
        }
    }
    return out;
}

bool hasElement(QByteArrayView value, QByteArrayView wanted)
{
    for (QByteArrayView e : elements(value))
        if (e.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

RequestHead refused(int httpStatus, int code)
{
    RequestHead h;
    h.status = RequestHead::Refused;
    h.httpStatus = httpStatus;
    h.code = code;
    return h;
}

} // namespace

qsizetype findHeadEnd(QByteArrayView buffer, qsizetype *scanned)
{
    qsizetype i = *scanned;
    for (; i < buffer.size(); ++i) {
        if (buffer[i] != '\n')
            continue;
        // The line this LF ends is empty when the byte before it (after a
        // dropped CR) ends the line before.
        qsizetype j = i;
        // For "GET / HTTP/1.1\r\n\r\n" the LF at 17 steps back over the CR at 16, finds the LF at
        // 15 and returns 18. Looking back into the buffer also works when CR and LF came in
        // separate reads.
        if (j > 0 && buffer[j - 1] == '\r')
            --j;
        if (j == 0 || buffer[j - 1] == '\n') {
            *scanned = i + 1;
            return i + 1;
        }
    }
    *scanned = i;
    return -1;
}

RequestHead parseRequestHead(QByteArrayView head)
{
    using namespace gateway;
    const RequestHead malformed = refused(400, MalformedRequest);
    QList<QByteArrayView> lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] != '\n')
            continue;
        QByteArrayView line = head.sliced(from, i - from);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
        from = i + 1;
    }
    // The last line is the empty one that ends the head.
    if (from != head.size() || lines.size() < 2 || !lines.back().isEmpty())
        return malformed;
    lines.removeLast();
    // One CR per line was dropped above, so one still here did not belong to a line end.
    for (QByteArrayView line : lines)
        for (char c : line)
            if (c == '\r' || c == '\0')
                return malformed;

    RequestHead h;
    h.status = RequestHead::Complete;
    // request-line = method SP request-target SP HTTP-version
    const QByteArrayView first = lines.front();
    const qsizetype sp1 = first.indexOf(' ');
    // Counted from behind the first space: "GET / HTTP/1.1" gives sp1 3 and sp2 1, so the version
    // starts at 6. Zero means an empty target.
    const qsizetype sp2 = sp1 < 0 ? -1 : first.sliced(sp1 + 1).indexOf(' ');
    if (sp1 <= 0 || sp2 <= 0)
        return malformed;
    const QByteArrayView method = first.first(sp1);
    const QByteArrayView target = first.sliced(sp1 + 1, sp2);
    const QByteArrayView version = first.sliced(sp1 + 1 + sp2 + 1);
    if (!isToken(method) || method.size() > 32 || !target.startsWith('/'))
        return malformed;
    // The cast keeps bytes above 0x7F from turning negative where char is signed and being refused
    // as controls.
    for (char c : target)
        if (uchar(c) <= 0x20 || c == 0x7F)
            return malformed;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return malformed;
    const bool http11 = version == "HTTP/1.1";
    h.request.method = method.toByteArray();
    h.request.path = target.toByteArray();

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        // A field folded over lines (obsolete) or a blank before the colon
        // is refused: proxies read such fields in more than one way.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)))
            return malformed;
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArray value = trimmed(line.sliced(colon + 1)).toByteArray();
        auto it = h.request.headers.find(name);
        if (it == h.request.headers.end())
            h.request.headers.insert(name, value);
        else
            *it += ", " + value;
    }
    const auto &headers = h.request.headers;

    // Only Content-Length bodies: a chunked one is refused, not misread.
    if (headers.contains("transfer-encoding"))
        return malformed;
    if (auto it = headers.find("content-length"); it != headers.end()) {
        // Repeated (as fields or as a list) only with one value.
        const QList<QByteArrayView> values = elements(*it);
        if (values.isEmpty())
            return malformed;
        for (QByteArrayView v : values) {
            // Eighteen digits always fit a qint64, so the conversion cannot overflow. Values are
            // compared as text: "5, 5" passes, "5, 05" does not.
            if (v.size() > 18 || v != values.front())
                return malformed;
            for (char c : v)
                if (c < '0' || c > '9')
                    return malformed;
        }
        h.bodyLength = values.front().toLongLong();
    }
    // Judged by the declared length, before the body has to arrive.
    if (h.bodyLength > kMaxRequestBody)
        return refused(413, RequestTooLarge);

    const QByteArray connection = headers.value("connection");
    // Without a Connection field, HTTP/1.1 stays open and HTTP/1.0 closes.
    h.keepAlive = http11 ? !hasElement(connection, "close") : hasElement(connection, "keep-alive");
    // An HTTP/1.0 client cannot take "100 Continue"; its expectations are ignored.
    if (http11 && headers.contains("expect")) {
        if (headers.value("expect").compare("100-continue", Qt::CaseInsensitive) != 0)
            return refused(417, MalformedRequest);
        h.expectContinue = true;
    }
    return h;
}

RequestReader::State RequestReader::refuse(int httpStatus, int code)
{
    m_head = refused(httpStatus, code);
    return m_state = Refused;
}

RequestReader::State RequestReader::advance()
{
    // Ready holds until take(); Refused is final, as nothing in this class leaves it.
    if (m_state == Ready || m_state == Refused)
        return m_state;
    if (m_headLength < 0) {
        // Blank lines before a request line are skipped.
        qsizetype lead = 0;
        while (lead < m_buffer.size()) {
            if (m_buffer[lead] == '\n')
                lead += 1;
            else if (m_buffer[lead] == '\r' && lead + 1 < m_buffer.size() && m_buffer[lead + 1] == '\n')
                lead += 2;
            else
                break;
        }
        if (lead > 0) {
            m_buffer.remove(0, lead);
            // The offset counted from the old start of the buffer; kept, it could skip the end of
            // the new head.
            m_scanned = 0;
        }
        if (m_buffer.isEmpty())
            return m_state = Waiting;
        const qsizetype end = findHeadEnd(m_buffer, &m_scanned);
        if (end < 0)
            return m_buffer.size() > kMaxRequestHead ? refuse(413, gateway::RequestTooLarge) : (m_state = InHead);
        // A large append can bring an oversized head together with its end, which the check above
        // does not see.
        if (end > kMaxRequestHead)
            return refuse(413, gateway::RequestTooLarge);
        m_head = parseRequestHead(QByteArrayView(m_buffer).first(end));
        if (m_head.status == RequestHead::Refused)
            return m_state = Refused;
        m_headLength = end;
    }
    // With a head of 100 bytes and a body of 50, 149 buffered bytes still wait and 150 are enough.
    if (m_buffer.size() - m_headLength < m_head.bodyLength)
        return m_state = InBody;
    return m_state = Ready;
}

HttpRequest RequestReader::take()
{
    Q_ASSERT(m_state == Ready);
    HttpRequest r = std::move(m_head.request);
    r.body = m_buffer.mid(m_headLength, m_head.bodyLength);
    m_buffer.remove(0, m_headLength + m_head.bodyLength);
    m_head = RequestHead();
    m_headLength = -1;
    m_scanned = 0;
    // Waiting even if another request is already buffered; the next advance() finds it.
    m_state = Waiting;
    return r;
}

} // namespace qunfa::http
