// The .xls path over any bytes: what qunfa-xlsread does with a workbook
// (FreeXL underneath), request by request. Under libFuzzer this finds the
// files that break the library; the program itself only ever runs this
// code in the separate reader process.
#include "fuzz_check.h"
#include "sources/xlsread/xls_source.h"
#include "sources/xlsread/xls_wire.h"

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace qunfa;
using namespace qunfa::xlswire;

namespace {

std::string request(Op op, std::initializer_list<uint32_t> args)
{
    std::string out;
    putU8(out, op);
    for (uint32_t a : args)
        putU32(out, a);
    return out;
}

// Walks the cells of a reply to a column read; their count.
uint32_t cells(std::string_view reply)
{
    Reader in(reply);
    uint8_t status = 0;
    uint32_t n = 0;
    FUZZ_CHECK(in.u8(status));
    if (status != Ok)
        return 0;
    FUZZ_CHECK(in.u32(n));
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t kind = 0;
        FUZZ_CHECK(in.u8(kind));
        uint32_t v;
        double d;
        std::string_view t;
        if (kind == Int)
            FUZZ_CHECK(in.u32(v));
        else if (kind == Double)
            FUZZ_CHECK(in.f64(d));
        else if (kind == Text)
            FUZZ_CHECK(in.text(t));
        else
            FUZZ_CHECK(kind == Empty);
    }
    FUZZ_CHECK(in.atEnd());
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = [] {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/qunfa-fuzz-xls-" + std::to_string(getpid()) + ".xls";
    }();
    FILE *f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    xlsread::XlsSource source;
    const std::string opened = source.open(path.c_str());
    Reader in(opened);
    uint8_t status = 0;
    uint32_t sheets = 0;
    FUZZ_CHECK(in.u8(status));
    if (status != Ok || !source.opened())
        return 0;
    FUZZ_CHECK(in.u32(sheets));
    for (uint32_t s = 0; s < sheets && s < 4; ++s) {
        const std::string sheet = source.handle(request(SelectSheet, {s}));
        Reader si(sheet);
        uint32_t rows = 0, columns = 0;
        FUZZ_CHECK(si.u8(status));
        if (status != Ok)
            continue;
        FUZZ_CHECK(si.u32(rows) && si.u32(columns));
        // A few columns from the top, in pieces, as the import reads them.
        for (uint32_t c = 0; c < columns && c < 8; ++c) {
            uint32_t row = 1, read = 0;
            while (row < rows && read < 4096) {
                const uint32_t n = cells(source.handle(request(ReadColumn, {c, row, 512})));
                if (n == 0)
                    break;
                row += n;
                read += n;
            }
        }
        // Requests out of range are refused, not read.
        FUZZ_CHECK(Reader(source.handle(request(ReadColumn, {columns, 0, 64}))).u8(status) && status == Bad);
    }
    FUZZ_CHECK(Reader(source.handle(request(SelectSheet, {sheets}))).u8(status) && status == Bad);
    return 0;
}
