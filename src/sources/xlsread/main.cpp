// qunfa-xlsread FILE: reads one .xls workbook for the program that started
// it, over its standard input and output (frames of xls_wire.h). A workbook
// may be hostile and FreeXL has read out of bounds on crafted files, so the
// reading happens here, in a process of its own with its memory, CPU time
// and files limited: whatever goes wrong ends this process, not the caller.
#include "sources/xlsread/xls_source.h"
#include "sources/xlsread/xls_wire.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUNFA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUNFA_ASAN 1
#endif
#endif

using namespace qunfa;

namespace {

// Memory for the largest real sheets (65536 rows × 256 columns of cells)
// with room to spare; CPU time far beyond what reading such a sheet takes.
constexpr rlim_t kMemoryBytes = rlim_t(1) << 30;
constexpr rlim_t kCpuSeconds = 60;

void limit(int resource, rlim_t value)
{
    const rlimit r{value, value};
    setrlimit(resource, &r);
}

void limitSelf()
{
    // Dies with the program that reads through it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        _exit(1);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
#ifndef QUNFA_ASAN
    // AddressSanitizer reserves far more address space than this; the
    // sanitizer build goes without the cap.
    limit(RLIMIT_AS, kMemoryBytes);
#endif
    limit(RLIMIT_CPU, kCpuSeconds);
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_FSIZE, 0);
    limit(RLIMIT_NPROC, 0);
}

bool readAll(int fd, char *p, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const std::string &data)
{
    const char *p = data.data();
    size_t n = data.size();
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // An internal helper: its answers are binary frames for the program that
    // started it, never text for a terminal.
    if (argc != 2 || isatty(1) || std::string_view(argv[1]) == "--help") {
        std::fprintf(stderr, "qunfa-xlsread is an internal helper of qunfa and qunfa-cli: they start it to read\n"
                             ".xls workbooks and talk to it over a pipe. It is not meant to be run by hand.\n");
        return 2;
    }
    limitSelf();
    xlsread::XlsSource source;
    if (!writeAll(1, xlswire::frame(source.open(argv[1]))))
        return 1;
    while (source.opened()) {
        char head[4];
        if (!readAll(0, head, 4))
            return 0; // the caller is done
        uint32_t length = 0;
        xlswire::Reader(std::string_view(head, 4)).u32(length);
        if (length > xlswire::kMaxFrame)
            return 1;
        std::string request(length, '\0');
        if (!readAll(0, request.data(), length))
            return 1;
        if (!writeAll(1, xlswire::frame(source.handle(request))))
            return 1;
    }
    return 0;
}
