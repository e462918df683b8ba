// The HTTP server's request reading (qunfa-gateway's and the report
// receiver's) over any bytes, as they would arrive on one connection: in one
// piece and in small pieces the requests read must be the same, and every
// request read must be well formed.
#include "fuzz_check.h"
#include "gateway/gateway_protocol.h"
#include "gateway/http_request.h"

using namespace qunfa::http;

namespace {

struct Outcome {
    QList<HttpRequest> requests;
    RequestReader::State last = RequestReader::Waiting;
    int status = 0;
};

bool same(const HttpRequest &a, const HttpRequest &b)
{
    return a.method == b.method && a.path == b.path && a.headers == b.headers && a.body == b.body;
}

void check(const HttpRequest &r, const RequestHead &head)
{
    FUZZ_CHECK(!r.method.isEmpty() && r.path.startsWith('/'));
    FUZZ_CHECK(r.body.size() == head.bodyLength && head.bodyLength <= qunfa::gateway::kMaxRequestBody);
    for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty() && it.key() == it.key().toLower());
        for (char c : it.key() + it.value())
            FUZZ_CHECK(c != '\r' && c != '\n' && c != '\0');
    }
}

// Feeds the bytes in pieces of `piece` bytes (all at once when 0), reading
// requests the way a connection does.
Outcome run(QByteArrayView bytes, qsizetype piece)
{
    Outcome out;
    RequestReader reader;
    qsizetype at = 0;
    do {
        const qsizetype n = piece == 0 ? bytes.size() : qMin(piece, bytes.size() - at);
        reader.append(bytes.sliced(at, n));
        at += n;
        for (;;) {
            out.last = reader.advance();
            if (out.last == RequestReader::Ready) {
                const RequestHead head = reader.head();
                const HttpRequest r = reader.take();
                check(r, head);
                out.requests << r;
                continue;
            }
            break;
        }
        if (out.last == RequestReader::Refused) {
            out.status = reader.head().httpStatus;
            FUZZ_CHECK(out.status >= 400 && out.status < 500);
            return out;
        }
    } while (at < bytes.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 7;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const Outcome whole = run(bytes, 0);
    const Outcome pieces = run(bytes, piece);
    // A refusal for a head that is too long may come earlier in pieces, so
    // only requests read before it are compared then.
    FUZZ_CHECK(whole.requests.size() == pieces.requests.size() || whole.status == 413 || pieces.status == 413);
    for (qsizetype i = 0; i < qMin(whole.requests.size(), pieces.requests.size()); ++i)
        FUZZ_CHECK(same(whole.requests[i], pieces.requests[i]));
    if (whole.status != 413 && pieces.status != 413) {
        FUZZ_CHECK(whole.last == pieces.last);
        FUZZ_CHECK(whole.status == pieces.status);
    }
    return 0;
}
