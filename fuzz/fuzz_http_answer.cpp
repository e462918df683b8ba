// The HTTP answers the Kannel client reads on a connection of its own, from
// a peer that may send anything: never a body past the limit, and no other
// answer when it comes in two pieces.
#include "fuzz_check.h"
#include "gateway/http_once.h"

using namespace qunfa::gateway;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const qint64 kLimits[] = {0, 16, 4096, 65536};
    const qint64 maxBody = kLimits[data[1] % 4];
    const QByteArray answer(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    const qsizetype split = answer.isEmpty() ? 0 : qsizetype(data[0]) * answer.size() / 256;

    AnswerParser whole(maxBody);
    whole.feed(answer, true);
    AnswerParser pieces(maxBody);
    pieces.feed(answer.left(split));
    pieces.feed(answer.mid(split), true);

    for (const AnswerParser *p : {&whole, &pieces}) {
        FUZZ_CHECK(!(p->complete() && p->malformed()));
        if (p->complete()) {
            FUZZ_CHECK(p->body().size() <= maxBody);
            FUZZ_CHECK(p->status() == 101 || (p->status() >= 200 && p->status() <= 599));
        }
    }
    // Where the pieces meet never changes an answer that both read whole.
    if (whole.complete() && pieces.complete()) {
        FUZZ_CHECK(pieces.status() == whole.status());
        FUZZ_CHECK(pieces.body() == whole.body());
    }
    return 0;
}
