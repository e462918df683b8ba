#pragma once
// One HTTP request on a connection of its own, written once. Unlike
// QNetworkAccessManager, which writes a request again when the connection
// closes before the answer (harmless under an idempotency key, a second copy
// of every message for Kannel), nothing here is ever repeated, and a failure
// tells whether the request went out at all.
#include "gateway/http_call.h"

#include <QList>
#include <QPair>
#include <optional>
#include <QSslCertificate>
#include <QUrl>

namespace qunfa::gateway {

struct OnceRequest {
    QByteArray method = "GET";
    // Fields besides Host, User-Agent, Accept, Connection and Content-Length;
    // names and values without line breaks or other control characters.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // sent with its Content-Length when the method is not GET
};

// url: http:// or https://, with path and query as they go on the wire. The
// proxy of the environment applies. Failures before the request was written
// (refused, no such host, the proxy or TLS failing, no connection in time,
// a header that cannot go on the wire: MalformedRequest) have codes that
// outcomeOf() calls NothingSent; after it, Timeout, ConnectionLost or
// MalformedAnswer.
HttpExchange httpOnce(const QUrl &url, const OnceRequest &request, int timeoutMs, qint64 maxBody,
                      const QList<QSslCertificate> &extraCas = {});
inline HttpExchange httpGetOnce(const QUrl &url, int timeoutMs, qint64 maxBody,
                                const QList<QSslCertificate> &extraCas = {})
{
    return httpOnce(url, OnceRequest(), timeoutMs, maxBody, extraCas);
}

// An answer as it arrives on the wire, read by httpOnce: feed() what came,
// then ask whether it is complete or malformed. A body larger than maxBody,
// a head larger than 16 KiB, and a chunk size beyond maxBody make it
// malformed at once.
class AnswerParser {
public:
    explicit AnswerParser(qint64 maxBody) : m_maxBody(maxBody) {}
    // closed: the peer has closed the connection (ends a body without length).
    void feed(const QByteArray &bytes, bool closed = false);
    bool complete() const { return m_complete; }
    bool malformed() const { return m_malformed; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }

private:
    void parseHead();
    bool dechunk();
    void update(bool closed);
    qint64 m_maxBody;
    QByteArray m_bytes;
    bool m_headParsed = false;
    bool m_malformed = false;
    bool m_complete = false;
    int m_status = 0;
    qint64 m_bodyStart = 0;
    std::optional<qint64> m_length;
    bool m_chunked = false;
    QByteArray m_body;
};

} // namespace qunfa::gateway
