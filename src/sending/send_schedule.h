#pragma once
// A run set for a later time: kept in config.dat so that it outlives the
// window, offered again when the window starts, and never sent after its
// time without asking.
#include "core/app_paths.h"
#include "core/text.h"
#include "sending/run_gate.h"

#include <QDateTime>
#include <optional>

namespace qunfa {

class SendSchedule {
public:
    explicit SendSchedule(AppPaths paths, Clock clock = systemClock);

    // The kept time; invalid when none is kept.
    QDateTime at() const;
    // The message the editor held when the time was set.
    QString message() const;
    // Keeps the time and message; a time that is not in the future is
    // refused with the reason (nothing is kept then).
    Text set(const QDateTime &at, const QString &message);
    void clear();
    bool due() const;
    // Due for longer than a run waits for its turn (the machine slept, the
    // window was closed): sent only when the operator says so.
    bool late() const;
    static constexpr int kLateSecs = 120;
    // The countdown the window shows: the time and what is left of it.
    Text countdown() const;
    // Asked when the window starts with a kept time (before it or after it).
    Text keptQuestion() const;

    // "YYYY-MM-DD HH:MM" (seconds may follow); invalid when it is none.
    static QDateTime parse(const QString &text);
    static Text pastText(const QDateTime &at);
    static Text waitingText(const QDateTime &at);

private:
    AppPaths m_paths;
    Clock m_clock;
};

} // namespace qunfa
