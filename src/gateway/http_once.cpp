/*
 * Writes a hand-built HTTP/1.1 request to a fresh socket and decodes the answer from the raw
 * bytes. httpOnce checks the header fields, chooses between a direct, tunnelled or absolute-form
 * request, and then waits in a local event loop. Socket signals send the request once the
 * connection is ready and feed what arrives to AnswerParser, which keeps the bytes and decodes the
 * body again from its start on each feed. Whether the request was handed to the socket decides
 * which group of failure codes applies.
 */
#include "gateway/http_once.h"

#include "gateway/env_proxy.h"
#include "gateway/gateway_protocol.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <optional>

namespace qunfa::gateway {

namespace {

// Bounds the head and also a single chunk-size line, and is the allowance for bytes beyond the
// body in feed().
constexpr qint64 kMaxHead = 16 * 1024;

// A header name or value as it may go on the wire.
bool fitsHeader(const QByteArray &text)
{
    // CR or LF would end the field and begin another. The cast matters where char is signed: bytes
    // above 0x7F would otherwise compare as negative and be refused.
    for (const char c : text)
        if ((uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7F)
            return false;
    return true;
}

// A chunk size: hexadecimal digits, no more than `max`; -1 otherwise.
qint64 chunkSize(QByteArrayView text, qint64 max)
{
    if (text.isEmpty())
        return -1;
    qint64 size = 0;
    for (const char c : text) {
        // Setting bit 0x20 folds upper case into lower, so B and b both give 11.
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                    : -1;
        if (digit < 0)
            return -1;
        // Checked before it grows, so that no limit lets it overflow: a size
        // past the limit is refused at once.
        if (max < digit || size > (max - digit) / 16)
            return -1;
        // With max 100, "64" passes since 6 is not above (100 - 4) / 16 = 6, giving 100; "65" is
        // refused since 6 is above (100 - 5) / 16 = 5.
        size = size * 16 + digit;
    }
    return size;
}

} // namespace

void AnswerParser::feed(const QByteArray &bytes, bool closed)
{
    // A verdict is final. One close can be reported by two socket signals, and the second feed
    // must not disturb a finished answer.
    if (m_malformed || m_complete)
        return;
    m_bytes += bytes;
    update(closed);
    // This counts raw bytes, so head and chunk framing use up the allowance too: with maxBody 1000
    // an unfinished answer may hold 17384 bytes.
    if (!m_complete && m_bytes.size() > m_maxBody + kMaxHead)
        m_malformed = true;
}

void AnswerParser::parseHead()
{
    const qsizetype end = m_bytes.indexOf("\r\n\r\n");
    if (end < 0 || end > kMaxHead) {
        // No blank line within the limit just means waiting for more bytes: m_headParsed stays
        // false and the next feed tries again.
        m_malformed = m_bytes.size() > kMaxHead;
        return;
    }
    const QList<QByteArray> lines = m_bytes.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    bool ok = false;
    // value() gives an empty array for a missing field, so a status line without a number fails
    // the conversion instead of reading out of range.
    m_status = first.value(1).toInt(&ok);
    if (!first.value(0).startsWith("HTTP/1.") || !ok || m_status < 100 || m_status > 599) {
        m_malformed = true;
        return;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") {
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0) {
                m_malformed = true;
                return;
            }
            m_length = n;
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            m_chunked = true;
        }
    }
    m_headParsed = true;
    m_bodyStart = end + 4;
}

// Decodes what has come of a chunked body; false when it is no such body.
bool AnswerParser::dechunk()
{
    // Decoding starts over at the first chunk each time, so m_body is replaced, not appended to,
    // and holds whole chunks only.
    QByteArray out;
    qsizetype at = m_bodyStart;
    for (;;) {
        const qsizetype eol = m_bytes.indexOf("\r\n", at);
        if (eol < 0)
            return m_bytes.size() - at <= kMaxHead; // a size line still arriving
        if (eol - at > kMaxHead)
            return false;
        const QByteArrayView line = QByteArrayView(m_bytes).sliced(at, eol - at);
        const qsizetype extension = line.indexOf(';');
        // Anything after a semicolon is dropped, so "1a;x=y" means 26. The limit is the room left:
        // with maxBody 100 and 60 bytes decoded, a chunk of 41 is refused before its data arrives.
        const qint64 size = chunkSize(line.first(extension < 0 ? line.size() : extension).trimmed(),
                                      m_maxBody - out.size());
        if (size < 0)
            return false;
        if (size == 0) {
            m_complete = true;
            break;
        }
        // A chunk is taken only with its closing CRLF: size 5 needs 7 bytes after the size line.
        // Stopping here is no failure; the answer stays incomplete.
        if (m_bytes.size() - (eol + 2) < size + 2)
            break;
        out += m_bytes.mid(eol + 2, size);
        at = eol + 2 + size + 2;
    }
    m_body = out;
    return true;
}

void AnswerParser::update(bool closed)
{
    // Loops because the final head may have arrived in the same bytes as an interim one.
    for (;;) {
        if (!m_headParsed && !m_malformed)
            parseHead();
        if (!m_headParsed)
            return;
        // 101 ends the HTTP exchange although it is below 200, so no further head is awaited.
        if (m_status >= 200 || m_status == 101)
            break;
        // An interim answer (100 Continue): the real one follows.
        m_bytes.remove(0, m_bodyStart);
        // What the interim head said about length or chunking must not be applied to the answer
        // that follows.
        m_headParsed = false;
        m_length.reset();
        m_chunked = false;
    }
    // Chunked coding takes precedence over a Content-Length in the same head.
    if (m_chunked) {
        m_malformed = !dechunk();
    } else if (m_length) {
        if (*m_length > m_maxBody) {
            m_malformed = true;
            return;
        }
        m_body = m_bytes.mid(m_bodyStart, *m_length);
        // Bytes past the length are left out of the body, and a length of 0 completes at once.
        m_complete = m_bytes.size() - m_bodyStart >= *m_length;
    } else {
        m_body = m_bytes.mid(m_bodyStart);
        m_malformed = m_body.size() > m_maxBody;
        // With neither length nor chunks, only the close marks the end of the body.
        m_complete = closed && !m_malformed;
    }
}

HttpExchange httpOnce(const QUrl &url, const OnceRequest &once, int timeoutMs, qint64 maxBody,
                      const QList<QSslCertificate> &extraCas)
{
    // Checked before a socket exists, so a refusal means nothing was sent. A colon in a name would
    // move the point where the receiver splits name from value.
    for (const auto &[name, value] : once.headers)
        if (name.isEmpty() || !fitsHeader(name) || name.contains(':') || !fitsHeader(value))
            return {MalformedRequest};
    if (!fitsHeader(once.method) || once.method.contains(' '))
        return {MalformedRequest};
    const bool tls = url.scheme() == u"https";
    const QString host = url.host();
    const int port = url.port(tls ? 443 : 80);
    const QNetworkProxy proxy = environmentProxy(url);
    // Plain HTTP through an HTTP proxy goes to the proxy in absolute form;
    // everything else through a tunnel (CONNECT or SOCKS) the socket makes.
    const bool absoluteForm = !tls && proxy.type() == QNetworkProxy::HttpProxy;

    // An IPv6 host needs its brackets back to keep its colons apart from the port: ::1 with port
    // 8080 gives [::1]:8080. A port the URL does not name is left out.
    QByteArray hostHeader = url.host(QUrl::FullyEncoded).toUtf8();
    if (hostHeader.contains(':'))
        hostHeader = '[' + hostHeader + ']';
    if (url.port() > 0)
        hostHeader += ':' + QByteArray::number(url.port());
    const QByteArray target = absoluteForm ? url.toEncoded() : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    QByteArray request = once.method + ' ' + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\nHost: "
        + hostHeader + "\r\nUser-Agent: qunfa\r\nAccept: */*\r\nConnection: close\r\n";
    // In absolute form the socket does not know it talks to a proxy, so the credentials must
    // travel in the request; for a tunnel the socket takes them from the proxy object.
    if (absoluteForm && !proxy.user().isEmpty())
        request += "Proxy-Authorization: Basic "
            + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64() + "\r\n";
    for (const auto &[name, value] : once.headers)
        request += name + ": " + value + "\r\n";
    if (once.method != "GET")
        request += "Content-Length: " + QByteArray::number(once.body.size()) + "\r\n\r\n" + once.body;
    else
        request += "\r\n";

    QSslSocket socket;
    // The proxy is itself the host connected to here; setting it on the socket as well would ask
    // it for a tunnel to itself.
    if (absoluteForm) {
        socket.setProxy(QNetworkProxy::NoProxy);
    } else {
        socket.setProxy(proxy);
    }
    bool written = false, timedOut = false, closed = false;
    std::optional<QAbstractSocket::SocketError> error;
    AnswerParser answer(maxBody);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Marked before the write, so any later failure counts as one where the request may have gone
    // out.
    const auto send = [&] {
        written = true;
        socket.write(request);
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        // A close by the peer may be the regular end of a body, so the remaining bytes are fed
        // before judging; of other errors the first is kept.
        if (e == QAbstractSocket::RemoteHostClosedError) {
            closed = true;
            answer.feed(socket.readAll(), true);
        } else if (!error) {
            error = e;
        }
        loop.quit();
    });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, [&] {
        closed = true;
        answer.feed(socket.readAll(), true);
        loop.quit();
    });
    QObject::connect(&socket, &QIODevice::readyRead, &loop, [&] {
        answer.feed(socket.readAll());
        if (answer.complete() || answer.malformed())
            loop.quit();
    });
    if (tls) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!extraCas.isEmpty())
            config.addCaCertificates(extraCas);
        socket.setSslConfiguration(config);
        // The request waits for encrypted, not connected, so nothing is written before the
        // handshake has succeeded.
        QObject::connect(&socket, &QSslSocket::encrypted, &loop, send);
        socket.connectToHostEncrypted(host, quint16(port));
    } else {
        QObject::connect(&socket, &QAbstractSocket::connected, &loop, send);
        if (absoluteForm)
            socket.connectToHost(proxy.hostName(), proxy.port());
        else
            socket.connectToHost(host, quint16(port));
    }
    timer.start(timeoutMs);
    // The state is tested before each wait, because a quit() issued before exec() starts has no
    // effect.
    while (!timedOut && !closed && !error && !answer.complete() && !answer.malformed())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    socket.abort();

    // A complete answer wins over a timeout or socket error noted meanwhile.
    if (answer.complete()) {
        if (answer.body().size() > maxBody)
            return {MalformedAnswer};
        return {Ok, answer.status(), answer.body()};
    }
    if (!written) {
        if (error == QAbstractSocket::ConnectionRefusedError)
            return {ConnectionRefused};
        if (error == QAbstractSocket::HostNotFoundError)
            return {HostNotFound};
        // Must precede the proxy test: SslHandshakeFailedError lies inside that numeric range of
        // Qt's enum and would be reported as ProxyFailure. After a timeout error is empty, matches
        // none of these tests and ends as NotConnected.
        if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
            || error == QAbstractSocket::SslInvalidUserDataError)
            return {TlsFailure};
        if (error && *error >= QAbstractSocket::ProxyAuthenticationRequiredError
            && *error <= QAbstractSocket::ProxyProtocolError)
            return {ProxyFailure};
        // Nothing went out: no connection in time, or none at all.
        return {NotConnected};
    }
    if (answer.malformed())
        return {MalformedAnswer};
    if (timedOut)
        return {Timeout};
    // A body that stops short of its Content-Length or last chunk ends here.
    if (closed)
        return {ConnectionLost};
    return {NetworkError};
}

} // namespace qunfa::gateway
