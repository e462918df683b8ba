#pragma once
// The raw baseline's import loop, shared by the in-process bench and the bare
// child process: the file read in large blocks, the second field of every line
// after the header bound straight from the buffer into st. Returns the rows
// inserted.
#include <sqlite3.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {

inline long long rawInsertSecondFields(std::FILE *f, sqlite3_stmt *st)
{
    std::vector<char> buf(1 << 20);
    size_t held = 0;
    long long rows = 0;
    bool header = true;
    for (;;) {
        const size_t got = std::fread(buf.data() + held, 1, buf.size() - held, f);
        held += got;
        size_t start = 0;
        for (size_t i = 0; i < held; ++i) {
            if (buf[i] != '\n')
                continue;
            if (header) {
                header = false;
            } else {
                const char *line = buf.data() + start;
                const char *end = buf.data() + i;
                const char *a = static_cast<const char *>(std::memchr(line, ',', size_t(end - line)));
                const char *b = a ? static_cast<const char *>(std::memchr(a + 1, ',', size_t(end - a - 1))) : nullptr;
                if (a && b) {
                    sqlite3_bind_text(st, 1, a + 1, int(b - a - 1), SQLITE_STATIC);
                    sqlite3_step(st);
                    sqlite3_reset(st);
                    ++rows;
                }
            }
            start = i + 1;
        }
        std::memmove(buf.data(), buf.data() + start, held - start);
        held -= start;
        if (got == 0)
            break;
    }
    return rows;
}

} // namespace bench
