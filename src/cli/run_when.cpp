/*
 * Reads a sending command's timing options into a RunWhen, then ties a RunGate to them for the
 * length of one run. RunWhenScope installs a SIGTSTP handler and gives the gate two callbacks: one
 * is asked whether to hold, the other tells the terminal about a hold or its end. beforeRun waits
 * for the set time and then loads the quiet hours into the gate, so it has to come before the gate
 * is used for sending. Handler and pause callback share one process-wide flag, so two scopes must
 * not live at once.
 */
#include "cli/run_when.h"

#include "cli/args.h"
#include "core/exit_status.h"
#include "sending/send_schedule.h"

#include <QFile>
#include <QThread>
#include <csignal>

namespace qunfa::cli {

namespace {

// Set in a signal handler and read in normal code: sig_atomic_t makes the store indivisible,
// volatile makes each read look at memory again.
volatile std::sig_atomic_t g_pauseAsked = 0;

extern "C" void onTerminalStop(int)
{
    g_pauseAsked = 1;
}

const QString kAt = QStringLiteral("at");
const QString kPauseFile = QStringLiteral("pause-file");
const QString kIgnoreQuiet = QStringLiteral("ignore-quiet-hours");
const QString kWaitQuiet = QStringLiteral("wait-quiet-hours");

void sleepMs(int ms)
{
    QThread::msleep(ulong(ms));
}

} // namespace

QSet<QString> RunWhen::valued()
{
    return {kAt, kPauseFile};
}

QSet<QString> RunWhen::flags()
{
    return {kIgnoreQuiet, kWaitQuiet};
}

RunWhen RunWhen::parse(const Args &a)
{
    RunWhen when;
    if (const std::optional<QString> at = a.value(kAt)) {
        when.at = SendSchedule::parse(*at);
        if (!when.at.isValid())
            throw UsageError(Text::tr("--at 的时间应写成 \"YYYY-MM-DD HH:MM\"，如 \"2030-01-31 09:30\"：%1").arg(*at));
        // A time equal to now is refused too, so a valid `at` lies in the future when parsing
        // ends.
        if (when.at <= QDateTime::currentDateTime())
            throw UsageError(SendSchedule::pastText(when.at));
    }
    when.ignoreQuiet = a.has(kIgnoreQuiet);
    when.waitQuiet = a.has(kWaitQuiet);
    if (when.ignoreQuiet && when.waitQuiet)
        throw UsageError(Text::tr("--ignore-quiet-hours 和 --wait-quiet-hours 只能给一个"));
    when.pauseFile = a.value(kPauseFile);
    if (when.pauseFile && when.pauseFile->isEmpty())
        throw UsageError(Text::tr("--pause-file 需要文件名"));
    return when;
}

RunWhenScope::RunWhenScope(Session &s, RunWhen when) : m_s(s), m_when(std::move(when)), m_gate(systemClock, sleepMs)
{
    // Drops a request left by an earlier scope, which would otherwise stop this run at its first
    // check.
    g_pauseAsked = 0;
    // Ctrl+Z stops the run between two batches rather than inside one:
    // the handler only notes it, the gate stops the process there.
    struct sigaction action = {};
    action.sa_handler = onTerminalStop;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a Ctrl+Z could make a blocking system call fail with EINTR in the middle
    // of a batch.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, &m_oldTstp);

    const std::optional<QString> file = m_when.pauseFile;
    Console &console = s.console;
    m_gate.pauseSource = [file, &console] {
        if (g_pauseAsked) {
            console.clearBar();
            console.message(stderr, Text::tr("已暂停（SIGTSTP）：fg 或 kill -CONT 继续"));
            // Stopped until SIGCONT; the signal's default action does just that.
            std::raise(SIGSTOP);
            // Reached after SIGCONT; several presses noted before the stop count as one pause.
            g_pauseAsked = 0;
            console.message(stderr, RunGate::resumedText());
        }
        return file && QFile::exists(*file);
    };
    m_gate.onHold = [this, &console](const Text &reason) {
        console.clearBar();
        // An empty reason means that the hold is over.
        if (reason.isEmpty()) {
            console.message(stderr, RunGate::resumedText());
        } else if (reason == RunGate::pausedText() && m_when.pauseFile) {
            console.message(stderr, Text::tr("已暂停：%1 存在，删除它即继续").arg(*m_when.pauseFile));
        } else {
            console.message(stderr, reason);
        }
    };
}

RunWhenScope::~RunWhenScope()
{
    sigaction(SIGTSTP, &m_oldTstp, nullptr);
}

std::optional<int> RunWhenScope::beforeRun()
{
    if (m_when.at.isValid()) {
        m_s.console.message(stderr, SendSchedule::waitingText(m_when.at));
        // A Ctrl+Z while waiting stops the process at once: nothing is under way.
        if (!waitUntil(m_when.at, systemClock, sleepMs, [this] {
                // Called for its SIGSTOP; the result is dropped, so an existing pause file does
                // not delay this wait.
                m_gate.pauseSource();
                return InterruptScope::interrupted();
            })) {
            m_notNow = Text::tr("定时发送被 Ctrl+C 取消");
            return exit_status::kInterrupted;
        }
    }
    // Loaded after the wait, so the hours stored at sending time are the ones that count.
    m_gate.quietHours = QuietHours::stored(m_s.paths);
    m_gate.ignoreQuietHours = m_when.ignoreQuiet;
    if (m_gate.insideQuietHours() && !m_when.waitQuiet) {
        m_notNow = Text::tr("现在是静默时段（%1），没有发送。现在就发送请加 --ignore-quiet-hours，"
                            "等到静默时段结束再发送请加 --wait-quiet-hours")
                       .arg(m_gate.quietHours.range());
        m_s.console.message(stderr, m_notNow);
        return exit_status::kUsage;
    }
    return std::nullopt;
}

} // namespace qunfa::cli
