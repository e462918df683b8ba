#pragma once
// Reading HTTP/1.1 requests out of the bytes a connection has received: no
// sockets here, so that the server and the fuzz target run the same code.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>

namespace qunfa::http {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case; repeated fields joined by ", "
    QByteArray body;
    QHostAddress peer;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// Largest request head (request line and header fields) the server reads.
inline constexpr qsizetype kMaxRequestHead = 16 * 1024;

struct RequestHead {
    enum Status { Complete, Refused };
    Status status = Refused;
    HttpRequest request;      // without body and peer
    qint64 bodyLength = 0;    // from Content-Length
    bool keepAlive = false;   // the connection stays open after the answer
    bool expectContinue = false; // the client waits for "100 Continue" before its body
    int httpStatus = 400;     // when refused: the answer's status ...
    int code = 0;             // ... and the protocol's code
};

// The length of the head at the start of `buffer`, through the empty line
// that ends it, or -1 while it has not ended. A line ends with LF, a CR
// before it is dropped. `scanned` keeps how far earlier calls looked, so that
// a head arriving a byte at a time is not searched again from its start;
// set it to 0 for every new request.
qsizetype findHeadEnd(QByteArrayView buffer, qsizetype *scanned);

// Reads the requests of one connection from the bytes as they arrive,
// one request at a time: blank lines before a request are skipped, a head
// over kMaxRequestHead or a body over the protocol's limit is refused.
class RequestReader {
public:
    enum State {
        Waiting, // no byte of a request yet
        InHead,  // part of a head
        InBody,  // the head is read (head() tells it), the body is not complete
        Ready,   // a whole request: take() it
        Refused, // head() tells the status and the code
    };
    void append(QByteArrayView data) { m_buffer.append(data.data(), data.size()); }
    // Looks at what has arrived; call after append() and after take().
    State advance();
    State state() const { return m_state; }
    const RequestHead &head() const { return m_head; }
    // The Ready request with its body; the reader starts on the next one.
    HttpRequest take();
    qsizetype buffered() const { return m_buffer.size(); }
    // Bytes of the Ready request, head and body.
    qint64 requestSize() const { return m_headLength + m_head.bodyLength; }

private:
    State refuse(int httpStatus, int code);
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
    qsizetype m_headLength = -1;
    RequestHead m_head;
    State m_state = Waiting;
};

// Parses a complete head (as findHeadEnd delimits it). Refuses what would be
// read in more than one way: bare CRs, folded or malformed fields, a
// Transfer-Encoding, Content-Length values that disagree, expectations other
// than 100-continue.
RequestHead parseRequestHead(QByteArrayView head);

} // namespace qunfa::http
