/*
 * Reads a workbook through a separate reader process, joined by a socket pair, so a damaged file
 * can crash or stall that process and not this one. open starts the reader and takes its unasked
 * first reply, the sheet names; openTable then selects a sheet and value serves its cells, with
 * fetch filling one cached run of cells per column. These go through exchange, which sends a
 * framed request and waits for one framed answer, so calls must not overlap. A broken answer ends
 * the reader, and further exchanges then throw.
 */
#include "sources/xls_reader.h"

#include "core/app_paths.h"
#include "core/build_config.h"
#include "core/input_limits.h"
#include "sources/xlsread/xls_wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <freexl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char **environ;

namespace qunfa {

namespace {

using namespace xlswire;

// Both settings are shared by all workbooks of the process. An empty path stands for the bundled
// helper program.
QString g_program;
int g_timeoutMs = 30000;
// Cells per answer of the reader: a few thousand numbers.
constexpr uint32_t kChunkBytes = 64 * 1024;

QString readerProgram()
{
    if (!g_program.isEmpty())
        return g_program;
    return qunfa::AppPaths::helperProgram(QStringLiteral("qunfa-xlsread"));
}

qunfa::Text reason(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return qunfa::Text::say("文件不存在或无法读取");
    case FREEXL_INSUFFICIENT_MEMORY:
        return qunfa::Text::say("内存不足");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return qunfa::Text::say("不是Excel 97-2003工作簿（.xls），或文件已损坏");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    case FREEXL_BIFF_INVALID_BOF:
        return qunfa::Text::say("文件中没有可以读取的工作簿");
    default:
        return qunfa::Text::say("工作簿已损坏或格式不受支持（错误代码%1）").arg(rc);
    }
}

const qunfa::Text kDamaged = qunfa::Text::say("工作簿已损坏，无法读取");
const qunfa::Text kTooSlow = qunfa::Text::say("读取工作簿超时，文件可能已损坏");

bool sendAll(int fd, const std::string &data)
{
    // send may take part of the data, so the loop goes on from what was accepted. MSG_NOSIGNAL
    // turns a reader that has gone into an error return; without it SIGPIPE would by default end
    // the whole program.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

enum class Got { All, Closed, Late };

// Reads exactly n bytes before the deadline.
Got receive(int fd, char *p, size_t n, const QElapsedTimer &clock, int timeoutMs)
{
    while (n > 0) {
        // The time left is worked out anew on each round, so a reader that trickles single bytes
        // cannot stretch the wait beyond the limit.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return Got::Late;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Got::Late;
        if (ready < 0)
            return Got::Closed;
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return Got::Closed;
        p += got;
        n -= size_t(got);
    }
    return Got::All;
}

QString cellText(Reader &in)
{
    // An unreadable or unknown kind gives an empty text instead of an error. Callers test atEnd
    // once their cells are read, to catch a reply with bytes left over.
    uint8_t kind = 0;
    if (!in.u8(kind))
        return {};
    switch (kind) {
    case Int: {
        uint32_t v = 0;
        in.u32(v);
        // The wire carries the bits unsigned; the cast brings back the sign, so 0xFFFFFFFF becomes
        // -1.
        return QString::number(int32_t(v));
    }
    case Double: {
        double d = 0;
        in.f64(d);
        // Fifteen significant digits, as the sheet shows them: a phone number
        // stored as a number comes out as its digits, without exponent or ".0".
        if (std::abs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qint64(d)); // the same digits, much faster
        return QString::number(d, 'g', 15);
    }
    case CellKind::Text: {
        std::string_view t;
        in.text(t);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    default:
        return {};
    }
}

} // namespace

void XlsWorkbook::setReaderProgram(const QString &path)
{
    g_program = path;
}

void XlsWorkbook::setReaderTimeout(int ms)
{
    g_timeoutMs = ms;
}

XlsWorkbook::~XlsWorkbook()
{
    close();
}

void XlsWorkbook::close()
{
    endReader();
    m_tables.clear();
    m_sheet = -1;
    m_fields.clear();
    m_records = 0;
    m_columns.clear();
}

void XlsWorkbook::endReader() const
{
    // Closing comes before waiting: the reader would otherwise still see an open input and have no
    // cue to end.
    if (m_fd >= 0)
        ::close(m_fd); // the reader takes the end of its input as its end
    m_fd = -1;
    if (m_pid <= 0)
        return;
    // A reader that does not end at once is ended.
    for (int i = 0; i < 200; ++i) {
        // Polls about once a millisecond, some 200 times, before the kill. An error other than
        // EINTR means there is no child left to wait for, so it also ends the wait.
        const pid_t r = ::waitpid(m_pid, nullptr, WNOHANG);
        if (r == m_pid || (r < 0 && errno != EINTR)) {
            m_pid = -1;
            return;
        }
        ::usleep(1000);
    }
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

void XlsWorkbook::fail(const qunfa::Text &message) const
{
    // After a bad answer the position in the stream cannot be relied on, so the reader is ended
    // before the throw and m_fd is -1 for later calls.
    endReader();
    throw XlsError(message);
}

void XlsWorkbook::open(const QString &path)
{
    close();
    int sv[2];
    // SOCK_CLOEXEC keeps both original descriptors out of the started program; the copies made by
    // dup2 on 0 and 1 do not carry the flag. Thus the reader holds no copy of this side's end, and
    // closing m_fd really gives it the end of its input.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        throw XlsError(qunfa::Text::say("无法启动工作簿读取程序"));
    QByteArray program = QFile::encodeName(readerProgram());
    QByteArray file = QFile::encodeName(path);
    char *argv[] = {program.data(), file.data(), nullptr};
    // The reader gets no environment: nothing of the program's settings can
    // end up in what a damaged workbook makes it read. Only the sanitizers'
    // options pass, for the builds that use them.
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0 || std::strncmp(*e, "UBSAN_OPTIONS=", 14) == 0
            || std::strncmp(*e, "LSAN_OPTIONS=", 13) == 0)
            env.push_back(*e);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        throw XlsError(qunfa::Text::say("无法启动工作簿读取程序（%1）").arg(QString::fromLocal8Bit(program)));
    }
    m_pid = pid;
    m_fd = sv[0];

    // An empty request sends nothing and just waits for the reply that follows the start.
    const std::string reply = exchange({});
    Reader in(reply);
    uint32_t count = 0;
    in.u32(count);
    QStringList tables;
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view name;
        if (!in.text(name))
            fail(kDamaged);
        tables.append(QString::fromUtf8(name.data(), qsizetype(name.size())) + u'$');
    }
    if (!in.atEnd())
        fail(kDamaged);
    // Set after the whole reply has been checked, so a failed open leaves the table list empty, as
    // close made it.
    m_tables = tables;
}

std::string XlsWorkbook::exchange(const std::string &request) const
{
    if (m_fd < 0)
        throw XlsError(qunfa::Text::say("工作簿没有打开"));
    if (!request.empty() && !sendAll(m_fd, frame(request)))
        fail(kDamaged);
    // One clock covers both the length and the payload, so the limit holds for the whole answer.
    QElapsedTimer clock;
    clock.start();
    char head[4];
    Got got = receive(m_fd, head, 4, clock, g_timeoutMs);
    uint32_t length = 0;
    Reader(std::string_view(head, 4)).u32(length);
    // The length is checked before it sizes the buffer. Zero is refused because an answer has at
    // least its status byte.
    if (got == Got::All && (length == 0 || length > kMaxFrame))
        fail(kDamaged);
    std::string payload(got == Got::All ? length : 0, '\0');
    if (got == Got::All)
        got = receive(m_fd, payload.data(), length, clock, g_timeoutMs);
    // Killed first, since endReader would otherwise give a stalled reader its grace period.
    if (got == Got::Late) {
        ::kill(m_pid, SIGKILL);
        fail(kTooSlow);
    }
    if (got == Got::Closed) {
        // Ended by its CPU limit, or crashed.
        int status = 0;
        ::close(m_fd);
        m_fd = -1;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        // SIGXCPU is the signal for a used-up CPU limit, so it is told as a timeout; other endings
        // count as damage.
        throw XlsError(WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU ? kTooSlow : kDamaged);
    }
    Reader in(payload);
    uint8_t status = Bad;
    in.u8(status);
    switch (status) {
    case Ok:
        return payload.substr(1);
    case Failed: {
        uint32_t rc = 0;
        in.u32(rc);
        // The reader ends after a workbook it could not open.
        if (request.empty())
            endReader();
        // For a later request the reader stays up, so another table can still be tried.
        throw XlsError(reason(int(rc)));
    }
    case Password:
        fail(qunfa::Text::say("工作簿设有密码保护，无法读取"));
    default:
        fail(kDamaged);
    }
}

void XlsWorkbook::openTable(const QString &name)
{
    const qsizetype index = m_tables.indexOf(name);
    if (!isOpen() || index < 0)
        throw XlsError(qunfa::Text::say("工作簿中没有表%1").arg(name));
    // The old selection goes before the request, so after a failure value refuses cells instead of
    // serving those of the former table.
    m_sheet = -1;
    m_fields.clear();
    m_records = 0;
    m_columns.clear();
    std::string request;
    putU8(request, SelectSheet);
    putU32(request, uint32_t(index));
    const std::string reply = exchange(request);
    Reader in(reply);
    uint32_t rows = 0, columns = 0;
    if (!in.u32(rows) || !in.u32(columns) || columns > 0xFFFF)
        fail(kDamaged);
    QStringList fields;
    for (uint32_t c = 0; c < columns; ++c) {
        const QString name = cellText(in);
        // A column without a heading is named by its position from 1: the third becomes F3.
        fields.append(name.isEmpty() ? QStringLiteral("F%1").arg(c + 1) : name);
    }
    if (!in.atEnd())
        fail(kDamaged);
    m_sheet = int(index);
    m_fields = fields;
    // The first row holds the field names and is no record: 1 row gives 0 records, 101 rows give
    // 100.
    m_records = rows == 0 ? 0 : qint64(rows) - 1;
}

QString XlsWorkbook::value(qint64 record, int field) const
{
    if (m_sheet < 0 || record < 0 || record >= m_records || field < 0 || field >= m_fields.size())
        throw XlsError(qunfa::Text::say("表中没有这个单元格"));
    auto cached = m_columns.constFind(field);
    // With first 3000 and 500 cells, records 3000 to 3499 come from the cache; 3500 or 2999 makes
    // fetch replace the run.
    if (cached == m_columns.cend() || record < cached->first || record >= cached->first + cached->cells.size()) {
        fetch(record, field);
        cached = m_columns.constFind(field);
    }
    const QString &text = cached->cells.at(record - cached->first);
    // The same limit as for the cells of other workbooks (the format itself
    // stops at 65535 characters).
    if (text.size() > inputLimits().cellChars)
        throw XlsError(qunfa::Text::say("第%1行的单元格文字太长（最多%2个字符），无法读取")
                           .arg(record + 2)
                           .arg(inputLimits().cellChars));
    return text;
}

// The cells of a column from a record on, as many as one answer holds.
void XlsWorkbook::fetch(qint64 record, int field) const
{
    m_columns.remove(field);
    std::string request;
    putU8(request, ReadColumn);
    putU32(request, uint32_t(field));
    // Record 0 is sheet row 1 counted from 0, after the header. The message in value adds 2
    // because users count rows from 1.
    putU32(request, uint32_t(record + 1));
    putU32(request, kChunkBytes);
    const std::string reply = exchange(request);
    Reader in(reply);
    uint32_t n = 0;
    // An empty run is refused, as value takes the asked record from the first cell right after.
    if (!in.u32(n) || n == 0)
        fail(kDamaged);
    QStringList cells;
    // The count comes from the reader, so the space set aside ahead is capped at 65536 cells; the
    // list still grows if more arrive.
    cells.reserve(qsizetype(qMin<uint32_t>(n, 1u << 16)));
    for (uint32_t i = 0; i < n; ++i)
        cells.append(cellText(in));
    if (!in.atEnd())
        fail(kDamaged);
    m_columns.insert(field, {record, cells});
}

} // namespace qunfa
