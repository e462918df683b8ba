#pragma once
// When `send` sends: --at waits for a time, the quiet hours refuse or wait,
// and a pause (SIGTSTP, --pause-file) holds the run between batches.
#include "cli/session.h"
#include "sending/run_gate.h"

#include <QDateTime>
#include <QSet>
#include <optional>

namespace qunfa::cli {

class Args;

struct RunWhen {
    QDateTime at; // invalid: now
    bool ignoreQuiet = false;
    bool waitQuiet = false;
    std::optional<QString> pauseFile;

    // The options of send that it reads.
    static QSet<QString> valued();
    static QSet<QString> flags();
    // Throws UsageError: a time that is none or not in the future, both
    // quiet-hours options.
    static RunWhen parse(const Args &a);
};

// The gate of one `send` run and the signal it pauses on, for the run's lifetime.
class RunWhenScope {
public:
    RunWhenScope(Session &s, RunWhen when);
    ~RunWhenScope();
    RunWhenScope(const RunWhenScope &) = delete;
    RunWhenScope &operator=(const RunWhenScope &) = delete;

    RunGate &gate() { return m_gate; }
    // Before the run, inside an InterruptScope: waits for --at, then reads
    // the quiet hours. An exit status when the run is not to start
    // (interrupted, or refused inside the quiet hours); nothing when it may.
    std::optional<int> beforeRun();
    // Why beforeRun ended the run, as it was said.
    const Text &notNow() const { return m_notNow; }

private:
    Session &m_s;
    RunWhen m_when;
    RunGate m_gate;
    Text m_notNow;
    struct sigaction m_oldTstp;
};

} // namespace qunfa::cli
