// A workbook reader that fails on purpose, standing in for qunfa-xlsread:
// the real reader, except that it crashes or hangs where the name it was
// started under says (crash-open, hang-open, crash-read; tests link it under
// those names).
#include "sources/xlsread/xls_source.h"
#include "sources/xlsread/xls_wire.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace qunfa;

namespace {

[[noreturn]] void crash()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::raise(SIGSEGV);
    std::abort();
}

bool readAll(char *p, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(0, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

void writeAll(const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(1, s.data() + done, s.size() - done);
        if (n <= 0)
            std::exit(1);
        done += size_t(n);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string m = argv[0];
    m = m.substr(m.rfind('/') + 1);
    if (m == "crash-open")
        crash();
    if (m == "hang-open")
        for (;;)
            ::pause();
    if (argc != 2)
        return 2;
    xlsread::XlsSource source;
    writeAll(xlswire::frame(source.open(argv[1])));
    for (;;) {
        char head[4];
        if (!readAll(head, 4))
            return 0;
        uint32_t length = 0;
        xlswire::Reader(std::string_view(head, 4)).u32(length);
        std::string request(length, '\0');
        if (!readAll(request.data(), length))
            return 1;
        if (m == "crash-read" && !request.empty() && request[0] == xlswire::ReadColumn)
            crash();
        writeAll(xlswire::frame(source.handle(request)));
    }
}
