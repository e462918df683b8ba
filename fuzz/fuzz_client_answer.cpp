// The client's reading of the gateway's answers over any body and status:
// the code, and the per-number answer of a submission. A hostile or broken
// gateway gets a malformed-answer code, never a success it did not give.
#include "fuzz_check.h"
#include "gateway/gateway_protocol.h"

#include <QJsonObject>
#include <QLocale>
#include <cmath>
#include <QSet>

using namespace qunfa::gateway;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const int kStatuses[] = {200, 400, 404, 405, 408, 413, 417, 429, 500, 503};
    const int status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
    const int numbers = 1 + data[1] % 8;
    const QByteArray body(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));

    QJsonObject object;
    const int code = answerCode(body, status, &object);
    FUZZ_CHECK(code <= 0);
    if (code == Ok)
        FUZZ_CHECK(status == 200);
    if (code != MalformedAnswer)
        FUZZ_CHECK(object.value(QLatin1String("code")).toDouble() == code);
    if (code != Ok)
        return 0;

    SubmitAnswer a;
    if (!parseSubmitAnswer(body, numbers, a))
        return 0;
    FUZZ_CHECK(a.count >= 0 && a.count <= numbers);
    // Nothing negative, infinite or unreadable is ever charged.
    bool ok = false;
    const double price = QLocale::c().toDouble(a.price, &ok);
    FUZZ_CHECK(isPriceText(a.price) && ok && std::isfinite(price) && price >= 0);
    if (a.messageIds.isEmpty()) {
        // No per-number fields: the whole batch was delivered.
        FUZZ_CHECK(a.count == numbers && a.refused.isEmpty());
        return 0;
    }
    FUZZ_CHECK(a.messageIds.size() == numbers);
    QSet<int> refused;
    for (const NumberRefusal &r : a.refused) {
        FUZZ_CHECK(r.index >= 0 && r.index < numbers && r.code < 0 && r.code >= -99);
        FUZZ_CHECK(!refused.contains(r.index));
        refused.insert(r.index);
    }
    int delivered = 0;
    for (int i = 0; i < numbers; ++i) {
        FUZZ_CHECK(a.messageIds[i].isEmpty() == refused.contains(i));
        delivered += refused.contains(i) ? 0 : 1;
    }
    FUZZ_CHECK(delivered == a.count);
    return 0;
}
