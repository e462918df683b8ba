// The comma text of a batch of numbers: any list survives the way through
// its text, and any text either reads or is refused without harm.
#include "gateway/comma_text.h"
#include "fuzz_check.h"

using namespace qunfa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // UTF-16 units as they come, lone surrogates included.
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));

    bool ok = false;
    const QStringList read = fromCommaText(text, &ok);
    if (ok) {
        bool again = false;
        FUZZ_CHECK(fromCommaText(toCommaText(read), &again) == read && again);
    }

    // The same units as a list: items end at U+FFFF.
    const QStringList items = text.isEmpty() ? QStringList() : text.split(QChar(0xFFFF));
    bool back = false;
    FUZZ_CHECK(fromCommaText(toCommaText(items), &back) == items && back);
    return 0;
}
