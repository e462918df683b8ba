/*
 * Decides when a run's next batch may go and makes the run wait until then. QuietHours does the
 * time arithmetic on a daily window, and RunGate combines it with the pause flag and the optional
 * pauseSource into one reason text, where empty means go. waitBeforeBatch polls that reason,
 * reading the time through the injected clock and sleeping through the injected wait function.
 * waitUntil is a separate loop of the same kind for a fixed moment.
 */
#include "sending/run_gate.h"

#include "core/app_paths.h"
#include "core/progress.h"

#include <QThread>

namespace qunfa {

QDateTime systemClock()
{
    return QDateTime::currentDateTime();
}

QuietHours QuietHours::stored(const AppPaths &paths)
{
    const QuietHoursValues v = Settings(paths).quietHours();
    return {v.on, v.start, v.end};
}

void QuietHours::store(const AppPaths &paths) const
{
    Settings(paths).setQuietHours({on, start, end});
}

bool QuietHours::covers(const QTime &t) const
{
    // Without this case equal times would reach the last line, which is then true for every t.
    if (start == end)
        return false;
    if (start < end)
        return t >= start && t < end;
    // Across midnight either side is enough: with 21:00 to 08:00, 23:00 passes the first test,
    // 07:59 the second, and 08:00 neither.
    return t >= start || t < end;
}

QDateTime QuietHours::endAfter(const QDateTime &at) const
{
    if (!covers(at.time()))
        return at;
    // At 02:00 an end of 08:00 is still ahead on the same date; at 23:00 it has passed, so the end
    // falls on the next day.
    QDateTime end_(at.date(), end);
    if (end_ <= at)
        end_ = QDateTime(at.date().addDays(1), end);
    return end_;
}

QString QuietHours::range() const
{
    return start.toString(QStringLiteral("HH:mm")) + QStringLiteral("–") + end.toString(QStringLiteral("HH:mm"));
}

QTime QuietHours::parseTime(const QString &text)
{
    const QString t = text.trimmed();
    QTime time = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!time.isValid())
        time = QTime::fromString(t, QStringLiteral("HH:mm"));
    return time;
}

RunGate::RunGate(Clock clock, PauseFunction wait) : m_clock(std::move(clock)), m_wait(std::move(wait))
{
    if (!m_wait)
        m_wait = [](int ms) { QThread::msleep(ulong(ms)); };
}

bool RunGate::pausedNow() const
{
    // Every source is read, so that one that acts on its reading (a signal
    // that stops the process) does so.
    const bool asked = pauseSource && pauseSource();
    return m_paused || asked;
}

Text RunGate::holdReason() const
{
    // A pause is reported ahead of quiet hours, and ignoreQuietHours does not lift it.
    if (pausedNow())
        return pausedText();
    const QDateTime at = now();
    if (!ignoreQuietHours && quietHours.hold(at))
        return quietText(quietHours, quietHours.endAfter(at));
    return {};
}

bool RunGate::waitBeforeBatch(ProgressSink &progress, const std::function<bool()> &pumpStopped)
{
    if (m_attached != &progress) {
        m_attached = &progress;
        progress.setPauseHandler([this](bool on) { setPaused(on); });
    }
    Text reason = holdReason();
    if (reason.isEmpty())
        return !pumpStopped();
    Text shown;
    bool stopped = false;
    while (!reason.isEmpty()) {
        // Told again only when the reason changes, such as a pause lifted inside quiet hours.
        if (!(reason == shown)) {
            if (onHold)
                onHold(reason);
            progress.setText(reason.toString());
            progress.setPaused(true);
            shown = reason;
        }
        if ((stopped = pumpStopped()))
            break;
        int step = pollMs;
        // A pause has no known end, so it takes the full step. Quiet hours with 50 ms left wait
        // just 50; the lower bound of 1 covers hours that ended since the last look.
        if (!pausedNow()) {
            const QDateTime at = now();
            step = int(qBound(qint64(1), at.msecsTo(quietHours.endAfter(at)), qint64(pollMs)));
        }
        m_wait(step);
        if ((stopped = pumpStopped()))
            break;
        reason = holdReason();
    }
    progress.setPaused(false);
    // A stopped run gets no empty text, since it does not go on.
    if (!stopped && onHold)
        onHold({});
    return !stopped;
}

Text RunGate::startQuestion() const
{
    return Text::say("现在是静默时段（%1），发送将等到 %2 才开始。\r\n选择“是”现在就发送（本次不受静默时段限制）；"
                     "选择“否”仍等静默时段结束。")
        .arg(quietHours.range(), quietHours.endAfter(now()).toString(QStringLiteral("HH:mm")));
}

Text RunGate::pausedText()
{
    return Text::say("已暂停");
}

Text RunGate::quietText(const QuietHours &hours, const QDateTime &until)
{
    return Text::say("静默时段（%1），%2 继续发送").arg(hours.range(), until.toString(QStringLiteral("HH:mm")));
}

Text RunGate::resumedText()
{
    return Text::say("继续发送");
}

bool waitUntil(const QDateTime &at, const Clock &clock, const PauseFunction &wait,
               const std::function<bool()> &stopped, int pollMs)
{
    for (;;) {
        if (stopped())
            return false;
        // The clock is read anew each round, so a changed system time counts. The minimum is taken
        // in 64 bits because a moment more than about 24 days off overflows an int of
        // milliseconds.
        const qint64 left = clock().msecsTo(at);
        if (left <= 0)
            return true;
        wait(int(qMin<qint64>(left, pollMs)));
    }
}

} // namespace qunfa
