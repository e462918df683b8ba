// Bytes from an SMS centre: the framing either finds a PDU inside the bytes
// or refuses them, and every decoder either reads a body or refuses it.
// What decodes as a submit_sm encodes back to the same body.
#include "gateway/smpp_pdu.h"
#include "fuzz_check.h"

using namespace qunfa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const int length = smpp::frameLength(bytes.constData(), bytes.size());
    FUZZ_CHECK(length == -1 || length == 0 || (length >= smpp::kHeaderSize && length <= bytes.size()));
    if (length > 0) {
        const smpp::Header h = smpp::readHeader(bytes.constData());
        FUZZ_CHECK(h.length == quint32(length));
    }
    const QByteArray body = bytes.size() > smpp::kHeaderSize ? bytes.mid(smpp::kHeaderSize) : bytes;
    for (const QByteArray *b : {&bytes, &body}) {
        if (const auto d = smpp::decodeDeliver(*b)) {
            FUZZ_CHECK(d->shortMessage.size() <= 255);
            smpp::decodeText(d->text(), d->dataCoding, d->esmClass & smpp::kEsmUdhi);
            if (const auto r = smpp::parseReceiptText(d->text()))
                FUZZ_CHECK(!r->id.isEmpty() && r->id.size() <= 64);
        }
        smpp::decodeDeliver(*b, true);
        smpp::decodeSubmitResp(*b);
        smpp::decodeBindResp(*b);
        if (const auto s = smpp::decodeSubmit(*b)) {
            const QByteArray again = smpp::submitBody(*s);
            FUZZ_CHECK(!again.isEmpty());
            const auto back = smpp::decodeSubmit(again);
            FUZZ_CHECK(back && back->destination == s->destination && back->shortMessage == s->shortMessage
                       && back->esmClass == s->esmClass && back->dataCoding == s->dataCoding);
        }
        for (quint8 coding : {quint8(0), quint8(3), quint8(8)})
            smpp::decodeText(*b, coding, true);
    }
    return 0;
}
