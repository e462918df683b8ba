// Sending through an SMS centre over SMPP at a window of 1, 10 and 100: the
// whole qunfa-cli send process (home, list and journal included) against a
// bare client on our PDU codec over a blocking socket, which binds, keeps
// `window` submit_sm unanswered and reads the answers, nothing else. The
// centre is the scripted Net::SMPP one of the end-to-end test, without
// receipts. The two run in turn, pair after pair; the figures are medians
// (the ratio the median of each pair's own). Each side's CPU per PDU, and
// the centre's: a centre on a CPU (busy) or ready and waiting for one
// (cpu_wait, on a shared machine) near all of the wall time is the limit.
// Every run is checked against the centre's log: each number accepted
// exactly once, so a fast wrong run cannot pass.
//
// QUNFA_SMPP_BENCH_PAIRS and QUNFA_SMPP_BENCH_N change the pairs and the
// numbers of a case (for a quick look or a profile); QUNFA_SMPP_BENCH_WRAP
// puts a profiler in front of each qunfa-cli send.
#include "bench.h"
#include "smsc_rig.h"

#include "gateway/smpp_pdu.h"
#include "gateway/sms_text.h"
#include "storage/sqlite.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace qunfa;
using bench::median;

namespace {

const QString kText = QStringLiteral("【群发】性能测试短信：一条以内的完整短信内容，谢谢。");
const char kSystemId[] = "bench";
const char kPassword[] = "bench-pw";
const char kSource[] = "10690001";

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The time a process has run on a CPU and waited for one: from
// /proc/PID/schedstat in ns (on a shared machine the wait says whether it
// was held back), else its utime + stime from /proc/PID/stat in ticks.
struct SchedTimes {
    double cpu = 0;
    double waiting = 0;
};

SchedTimes schedTimes(qint64 pid)
{
    SchedTimes t;
    QFile sched(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (sched.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = sched.readAll().trimmed().split(' ');
        if (fields.size() >= 2 && fields[0].toLongLong() > 0) {
            t.cpu = fields[0].toDouble() / 1e9;
            t.waiting = fields[1].toDouble() / 1e9;
            return t;
        }
    }
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QByteArray all = f.readAll();
    // The fields after the command name, which may hold spaces: state is the
    // third field, utime the 14th, stime the 15th.
    const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
    if (fields.size() >= 13)
        t.cpu = (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    return t;
}

// The centre, started by hand from the rig's command line so that its
// process id (and so its CPU time) is at hand.
class Centre {
public:
    explicit Centre(const QString &dir) : m_dir(dir)
    {
        test::SmscRig::Options o;
        o.systemId = QString::fromLatin1(kSystemId);
        o.password = QString::fromLatin1(kPassword);
        m_rig = std::make_unique<test::SmscRig>(dir, o);
    }
    ~Centre()
    {
        QFile stop(QDir(m_dir).filePath(QStringLiteral("smsc.stop")));
        if (m_proc.state() != QProcess::NotRunning && stop.open(QIODevice::WriteOnly)) {
            stop.close();
            if (!m_proc.waitForFinished(5000)) {
                m_proc.terminate();
                m_proc.waitForFinished(5000);
            }
        }
    }

    bool start(QString *why)
    {
        m_proc.setStandardOutputFile(QDir(m_dir).filePath(QStringLiteral("smsc.out")));
        m_proc.setStandardErrorFile(QDir(m_dir).filePath(QStringLiteral("smsc.err")));
        m_proc.start(QStandardPaths::findExecutable(QStringLiteral("perl")), m_rig->arguments());
        if (!m_proc.waitForStarted(10000)) {
            *why = m_proc.errorString();
            return false;
        }
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && m_proc.state() == QProcess::Running) {
            QFile f(QDir(m_dir).filePath(QStringLiteral("smsc.port")));
            if (f.open(QIODevice::ReadOnly) && (m_port = quint16(f.readAll().trimmed().toUInt())) != 0)
                return true;
            QThread::msleep(20);
        }
        *why = QStringLiteral("fake_smsc.pl did not listen; see ") + m_dir;
        return false;
    }
    quint16 port() const { return m_port; }
    SchedTimes times() const { return schedTimes(m_proc.processId()); }
    qint64 logSize() const { return QFileInfo(m_rig->logPath()).size(); }

    // Whether the log from byte `from` on says that numbers first..first+count-1
    // were each accepted exactly once as one SMS, and nothing else was submitted.
    bool exactlyOnce(qint64 from, qint64 first, int count, QString *why) const
    {
        QFile f(m_rig->logPath());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) {
            *why = QStringLiteral("no log");
            return false;
        }
        const QByteArray all = f.readAll();
        std::vector<quint8> seen(size_t(count), 0);
        qint64 others = 0, accepted = 0;
        for (qsizetype at = 0, end; (end = all.indexOf('\n', at)) >= 0; at = end + 1) {
            const QByteArrayView line(all.constData() + at, end - at);
            if (!line.startsWith("{\"ev\":\"submit\""))
                continue;
            const qsizetype d = line.indexOf("\"dest\":\"");
            const qsizetype s = line.indexOf("\"status\":0,\"id\"");
            const qsizetype e = d < 0 ? -1 : line.indexOf('"', d + 8);
            bool ok = false;
            const qint64 n = e < 0 ? -1 : line.sliced(d + 8, e - d - 8).toLongLong(&ok) - first;
            if (s < 0 || !ok || n < 0 || n >= count || !line.contains("\"esm\":0,")) {
                ++others;
                continue;
            }
            ++accepted;
            ++seen[size_t(n)];
        }
        const qint64 once = std::count(seen.begin(), seen.end(), quint8(1));
        if (once == count && others == 0 && accepted == count)
            return true;
        *why = QStringLiteral("%1 numbers once of %2, %3 accepted, %4 other submits")
                   .arg(once).arg(count).arg(accepted).arg(others);
        return false;
    }

private:
    QString m_dir;
    std::unique_ptr<test::SmscRig> m_rig;
    QProcess m_proc;
    quint16 m_port = 0;
};

struct Run {
    double seconds = 0;
    double cpu = 0;     // the client's
    double smscCpu = 0;     // the centre's over the same time
    double smscWaiting = 0; // the centre ready to run, waiting for a CPU
    bool exact = false;
    QString why;
};

// --- B: the bare client ----------------------------------------------------

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype off = 0; off < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + off, size_t(bytes.size() - off));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += n;
    }
    return true;
}

// Binds, sends one SMS to each of count numbers from first with at most
// window unanswered, unbinds. Its figures are its own thread's CPU time.
Run rawClient(quint16 port, int window, qint64 first, int count, QString *why)
{
    Run run;
    const sms::Split text = sms::split(kText);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        *why = QStringLiteral("connect failed");
        ::close(fd);
        return run;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    quint32 sequence = 0;
    std::vector<char> in(1 << 16);
    qsizetype have = 0;
    // Reads what came and counts the answers of `command`; false when the
    // stream ended.
    qint64 accepted = 0, refused = 0;
    int outstanding = 0;
    const auto readAnswers = [&](quint32 command, bool *failed) {
        const ssize_t n = ::read(fd, in.data() + have, in.size() - size_t(have));
        if (n <= 0)
            return false;
        have += n;
        qsizetype at = 0;
        for (int len; (len = smpp::frameLength(in.data() + at, have - at)) > 0; at += len) {
            const smpp::Header h = smpp::readHeader(in.data() + at);
            if (h.command == command) {
                --outstanding;
                (h.status == smpp::ROk ? accepted : refused) += 1;
            } else if (h.command == smpp::EnquireLink) {
                writeAll(fd, smpp::encode(smpp::EnquireLink | smpp::RespBit, smpp::ROk, h.sequence));
            } else if (h.command == smpp::GenericNack) {
                *failed = true;
            }
        }
        std::memmove(in.data(), in.data() + at, size_t(have - at));
        have -= at;
        return true;
    };

    bool failed = false;
    const QByteArray bind = smpp::bindBody({kSystemId, kPassword, {}});
    writeAll(fd, smpp::encode(smpp::BindTransceiver, 0, ++sequence, bind));
    outstanding = 1;
    while (outstanding > 0 && readAnswers(smpp::BindTransceiver | smpp::RespBit, &failed)) {
    }
    if (accepted != 1) {
        *why = QStringLiteral("bind refused");
        ::close(fd);
        return run;
    }
    accepted = 0;

    smpp::Submit s;
    s.source = kSource;
    s.sourceNpi = 1;
    s.destNpi = 1;
    s.registeredDelivery = 1; // as qunfa asks; the centre sends none here
    s.dataCoding = text.coding;
    s.shortMessage = text.segments.at(0);
    int next = 0;
    QByteArray out;
    while (!failed && (next < count || outstanding > 0)) {
        out.clear();
        for (; next < count && outstanding < window; ++next, ++outstanding) {
            s.destination = QByteArray::number(first + next);
            out += smpp::encode(smpp::SubmitSm, 0, ++sequence, smpp::submitBody(s));
        }
        if ((!out.isEmpty() && !writeAll(fd, out)) || !readAnswers(smpp::SubmitSm | smpp::RespBit, &failed))
            break;
    }
    writeAll(fd, smpp::encode(smpp::Unbind, 0, ++sequence));
    outstanding = 1;
    const qint64 beforeUnbind = accepted;
    while (outstanding > 0 && readAnswers(smpp::Unbind | smpp::RespBit, &failed)) {
    }
    ::close(fd);
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.cpu = threadCpuSeconds() - cpu0;
    if (beforeUnbind != count || refused != 0 || failed)
        *why = QStringLiteral("raw client: %1 accepted, %2 refused").arg(beforeUnbind).arg(refused);
    return run;
}

// --- A: qunfa-cli -------------------------------------------------------------

QString program(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

struct Child {
    int status = -1;
    double seconds = 0;
    double cpu = 0;
};

// Runs a program to its end with stdout and stderr to files; its own CPU
// time from wait4.
Child runChild(const QString &path, const QStringList &args, const QString &outFile)
{
    std::vector<QByteArray> bytes{QFile::encodeName(path)};
    for (const QString &a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(outFile), err = QFile::encodeName(outFile + QStringLiteral(".err"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child c;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return c;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    c.seconds = t.nsecsElapsed() / 1e9;
    c.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

// A home with the SMPP account at the centre, this window and count numbers
// from first in its list; the message in message.txt.
struct SendHome {
    test::TempHome home{true};
    QString message;
    bool ok = false;

    SendHome(quint16 port, int window, qint64 first, int count)
    {
        TIniFileRM ini(home.paths().config());
        ini.WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        ini.WriteFloat(cfg::kSms, cfg::kBalance, 1e9);
        const QString pw = home.file(QStringLiteral("smpp-pw.txt"));
        message = home.file(QStringLiteral("message.txt"));
        for (const auto &[file, bytes] : {std::pair{pw, QByteArray(kPassword) + '\n'}, std::pair{message, kText.toUtf8()}}) {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return;
        }
        const Child server = runChild(
            program("qunfa-cli"),
            {QStringLiteral("--home"), home.path(), QStringLiteral("server"), QStringLiteral("127.0.0.1"),
             QString::number(port), QStringLiteral("--kind"), QStringLiteral("smpp"), QStringLiteral("--system-id"),
             QString::fromLatin1(kSystemId), QStringLiteral("--password-file"), pw, QStringLiteral("--source"),
             QString::fromLatin1(kSource), QStringLiteral("--window"), QString::number(window), QStringLiteral("--price"),
             QStringLiteral("0.01")},
            home.file(QStringLiteral("server.out")));
        if (server.status != 0)
            return;
        QStringList numbers;
        numbers.reserve(count);
        for (int i = 0; i < count; ++i)
            numbers << QString::number(first + i);
        Connection c(home.paths().database(), home.password());
        c.open();
        test::fillQueue(c, numbers);
        ok = true;
    }
};

Run cliSend(const SendHome &h, QString *why)
{
    Run run;
    const QString out = h.home.file(QStringLiteral("send.out"));
    QStringList args{program("qunfa-cli"), QStringLiteral("--home"), h.home.path(), QStringLiteral("send"),
                     QStringLiteral("--message-file"), h.message, QStringLiteral("--json")};
    // A profiler or tracer in front of the send (its figures then are not
    // to be quoted), e.g. "perf record --call-graph dwarf -o FILE --".
    const QString wrap = qEnvironmentVariable("QUNFA_SMPP_BENCH_WRAP");
    if (!wrap.isEmpty())
        args = wrap.split(u' ', Qt::SkipEmptyParts) + args;
    const QString first = args.takeFirst();
    const Child c = runChild(QStandardPaths::findExecutable(first).isEmpty() ? first : QStandardPaths::findExecutable(first),
                             args, out);
    run.seconds = c.seconds;
    run.cpu = c.cpu;
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    const QByteArray said = f.readAll().trimmed();
    if (c.status != 0)
        *why = QStringLiteral("qunfa-cli send: exit %1: %2").arg(c.status).arg(QString::fromUtf8(said));
    else if (QJsonDocument::fromJson(said).object().isEmpty())
        *why = QStringLiteral("qunfa-cli send said no JSON: ") + QString::fromUtf8(said);
    return run;
}

// --- the case ----------------------------------------------------------------

void smppCase(int window, int defaultCount)
{
    const QString missing = test::SmscRig::missing();
    const QString name = QStringLiteral("smpp_w%1_send").arg(window);
    if (!missing.isEmpty()) {
        std::printf("bench %s skipped: %s\n", qPrintable(name), qPrintable(missing));
        return;
    }
    const int pairs = qEnvironmentVariableIntValue("QUNFA_SMPP_BENCH_PAIRS") > 0
        ? qEnvironmentVariableIntValue("QUNFA_SMPP_BENCH_PAIRS") : 7;
    const int count = qEnvironmentVariableIntValue("QUNFA_SMPP_BENCH_N") > 0
        ? qEnvironmentVariableIntValue("QUNFA_SMPP_BENCH_N") : defaultCount;
    const QString dir = QDir(bench::scratchDir()).filePath(name);
    QDir().mkpath(dir);
    Centre centre(dir);
    QString why;
    if (!centre.start(&why)) {
        std::printf("bench %s: %s\n", qPrintable(name), qPrintable(why));
        return;
    }

    std::vector<double> cliS, rawS, ratio, cliCpu, rawCpu, smscCliCpu, smscRawCpu, smscCliBusy, smscRawBusy,
        smscCliWait, smscRawWait;
    int wrong = 0;
    qint64 first = 13000000000LL;
    // One measured run sending to numbers from `at`: the centre's CPU and
    // log around it, then the check.
    const auto measure = [&](qint64 at, const std::function<Run(QString *)> &fn) {
        const qint64 from = centre.logSize();
        const SchedTimes smsc0 = centre.times();
        QString failure;
        Run r = fn(&failure);
        const SchedTimes smsc1 = centre.times();
        r.smscCpu = smsc1.cpu - smsc0.cpu;
        r.smscWaiting = smsc1.waiting - smsc0.waiting;
        QString inLog;
        r.exact = failure.isEmpty() && centre.exactlyOnce(from, at, count, &inLog);
        if (!r.exact) {
            ++wrong;
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(failure.isEmpty() ? inLog : failure));
        }
        return r;
    };
    for (int p = 0; p < pairs; ++p) {
        // Fresh numbers for each run; the home is made before the pair,
        // outside either's time.
        const qint64 cliFirst = first, rawFirst = first + count;
        first += 2 * count;
        SendHome home(centre.port(), window, cliFirst, count);
        if (!home.ok) {
            std::printf("bench %s: cannot set up the qunfa-cli home\n", qPrintable(name));
            return;
        }
        Run cli, raw;
        // Each goes first in every other pair.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (p % 2 == 0))
                cli = measure(cliFirst, [&](QString *w) { return cliSend(home, w); });
            else
                raw = measure(rawFirst, [&](QString *w) { return rawClient(centre.port(), window, rawFirst, count, w); });
        }
        cliS.push_back(cli.seconds);
        rawS.push_back(raw.seconds);
        ratio.push_back(cli.seconds / raw.seconds);
        cliCpu.push_back(cli.cpu * 1e6 / count);
        rawCpu.push_back(raw.cpu * 1e6 / count);
        smscCliCpu.push_back(cli.smscCpu * 1e6 / count);
        smscRawCpu.push_back(raw.smscCpu * 1e6 / count);
        smscCliBusy.push_back(cli.smscCpu / cli.seconds);
        smscRawBusy.push_back(raw.smscCpu / raw.seconds);
        smscCliWait.push_back(cli.smscWaiting / cli.seconds);
        smscRawWait.push_back(raw.smscWaiting / raw.seconds);
    }

    bench::Result res;
    res.name = name;
    res.rows = count;
    res.seconds = median(cliS);
    res.baseline = median(rawS);
    res.extra = QStringLiteral("pairs=%1 median_ratio=%2 cli_submit_per_s=%3 raw_submit_per_s=%4 "
                               "cli_cpu_us_per_pdu=%5 raw_cpu_us_per_pdu=%6 smsc_cpu_us_per_pdu_cli=%7 "
                               "smsc_cpu_us_per_pdu_raw=%8 smsc_busy_cli=%9 smsc_busy_raw=%10 smsc_cpu_wait_cli=%11 "
                               "smsc_cpu_wait_raw=%12 wrong_runs=%13")
                    .arg(pairs)
                    .arg(median(ratio), 0, 'f', 3)
                    .arg(count / median(cliS), 0, 'f', 0)
                    .arg(count / median(rawS), 0, 'f', 0)
                    .arg(median(cliCpu), 0, 'f', 1)
                    .arg(median(rawCpu), 0, 'f', 1)
                    .arg(median(smscCliCpu), 0, 'f', 1)
                    .arg(median(smscRawCpu), 0, 'f', 1)
                    .arg(median(smscCliBusy), 0, 'f', 2)
                    .arg(median(smscRawBusy), 0, 'f', 2)
                    .arg(median(smscCliWait), 0, 'f', 2)
                    .arg(median(smscRawWait), 0, 'f', 2)
                    .arg(wrong);
    bench::report(res);
}

} // namespace

QUNFA_BENCH("smpp_w1_send")
{
    smppCase(1, 5000);
}

QUNFA_BENCH("smpp_w10_send")
{
    smppCase(10, 20000);
}

QUNFA_BENCH("smpp_w100_send")
{
    smppCase(100, 20000);
}
