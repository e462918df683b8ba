#pragma once
// When a run's next batch may go: the operator's pause and the quiet hours
// hold it. The run asks before it claims a batch, so a run that waits here
// has no submission of its own open behind it.
#include "core/text.h"
#include "sending/submitter.h"
#include "storage/settings.h"

#include <QDateTime>
#include <QTime>
#include <functional>

namespace qunfa {

class AppPaths;
class ProgressSink;

// Where a run and a schedule read the time; tests put in a clock of their own.
using Clock = std::function<QDateTime()>;
QDateTime systemClock();

// The hours in which no batch goes out: from start up to (not including)
// end, across midnight when end comes before start. start == end: none.
struct QuietHours {
    bool on = false;
    QTime start{21, 0};
    QTime end{8, 0};

    static QuietHours stored(const AppPaths &paths);
    void store(const AppPaths &paths) const;
    // Whether t lies inside them, on or off.
    bool covers(const QTime &t) const;
    // On, and covering the moment.
    bool hold(const QDateTime &at) const { return on && covers(at.time()); }
    // The first moment after at that lies outside them (at itself when it does).
    QDateTime endAfter(const QDateTime &at) const;
    // "21:00–08:00"
    QString range() const;
    // A time as the settings and qunfa-cli write it (HH:MM); invalid when it is none.
    static QTime parseTime(const QString &text);
};

class RunGate {
public:
    // wait: how the run waits a moment between two looks (keeping the
    // windows painted, or a sleep in the terminal).
    explicit RunGate(Clock clock = systemClock, PauseFunction wait = {});

    QuietHours quietHours;
    // The operator chose to send through the quiet hours (a run started inside them).
    bool ignoreQuietHours = false;
    // Further pause requests, read at every look: a pause file, a signal.
    std::function<bool()> pauseSource;
    // Told when the run starts to wait, with the reason, and when it goes
    // on again (an empty text).
    std::function<void(const Text &reason)> onHold;
    // Longest wait between two looks, so that a pause, a resume and a
    // cancel take effect soon.
    int pollMs = 200;

    // The 暂停/继续 buttons.
    void setPaused(bool on) { m_paused = on; }
    bool paused() const { return m_paused; }

    QDateTime now() const { return m_clock(); }
    // Why the next batch may not go now; empty when it may.
    Text holdReason() const;
    // Waits until the next batch may go, showing the reason on progress
    // and running pumpStopped (which lets the window's messages run and
    // says whether the run is to stop) between looks. false: it is to stop.
    bool waitBeforeBatch(ProgressSink &progress, const std::function<bool()> &pumpStopped);
    // A run about to start inside the quiet hours asks first.
    bool insideQuietHours() const { return !ignoreQuietHours && quietHours.hold(now()); }
    Text startQuestion() const;

    static Text pausedText();
    static Text quietText(const QuietHours &hours, const QDateTime &until);
    static Text resumedText();

private:
    bool pausedNow() const;
    Clock m_clock;
    PauseFunction m_wait;
    bool m_paused = false;
    ProgressSink *m_attached = nullptr;
};

// Waits by the clock until at, waiting at most pollMs at a time; false
// when stopped() says so first.
bool waitUntil(const QDateTime &at, const Clock &clock, const PauseFunction &wait,
               const std::function<bool()> &stopped, int pollMs = 200);

} // namespace qunfa
