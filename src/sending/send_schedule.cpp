/*
 * Holds one planned send, a time and its message, in the settings and judges it against a clock
 * passed in. Nothing is cached: each question reads the settings again, so a change stored by
 * another object is seen at the next call. Asking due does not use the schedule up; it stays due
 * until clear or set replaces it.
 */
#include "sending/send_schedule.h"

#include "storage/settings.h"

namespace qunfa {

namespace {

QString shown(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

SendSchedule::SendSchedule(AppPaths paths, Clock clock) : m_paths(std::move(paths)), m_clock(std::move(clock)) {}

QDateTime SendSchedule::at() const
{
    return Settings(m_paths).schedule().at;
}

QString SendSchedule::message() const
{
    return Settings(m_paths).schedule().message;
}

Text SendSchedule::set(const QDateTime &at, const QString &message)
{
    if (!at.isValid())
        return Text::say("定时发送的时间无效");
    // A time equal to now is refused because due already counts it as reached. An empty Text means
    // the schedule was stored.
    if (at <= m_clock())
        return pastText(at);
    Settings(m_paths).setSchedule({at, message});
    return {};
}

void SendSchedule::clear()
{
    Settings(m_paths).setSchedule({});
}

bool SendSchedule::due() const
{
    const QDateTime when = at();
    // Qt orders an invalid time before all valid ones, so without the validity check an absent
    // schedule would look due.
    return when.isValid() && when <= m_clock();
}

bool SendSchedule::late() const
{
    const QDateTime when = at();
    // A send exactly kLateSecs behind is not late yet.
    return when.isValid() && when.secsTo(m_clock()) > kLateSecs;
}

Text SendSchedule::countdown() const
{
    const QDateTime when = at();
    if (!when.isValid())
        return {};
    // Rounds up to whole seconds, so 1 ms left still shows 00:00:01 and zero appears only once the
    // time has come; a time already past stays at zero.
    const qint64 left = qMax<qint64>(0, (m_clock().msecsTo(when) + 999) / 1000);
    // 93784 seconds give 02:03:04 here, and the branch below adds the 1 day.
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg((left / 3600) % 24, 2, 10, QLatin1Char('0'))
                              .arg((left / 60) % 60, 2, 10, QLatin1Char('0'))
                              .arg(left % 60, 2, 10, QLatin1Char('0'));
    if (left >= 86400)
        return Text::say("定时 %1 发送，还有%2天 %3").arg(shown(when)).arg(left / 86400).arg(clock);
    return Text::say("定时 %1 发送，还有 %2").arg(shown(when), clock);
}

Text SendSchedule::keptQuestion() const
{
    const QDateTime when = at();
    if (due())
        return Text::say("定时在 %1 的发送没有按时发出。\r\n选择“是”现在发送；选择“否”取消这次定时发送。")
            .arg(shown(when));
    return Text::say("已设定在 %1 定时发送。\r\n选择“是”保留这次定时发送；选择“否”取消它。").arg(shown(when));
}

QDateTime SendSchedule::parse(const QString &text)
{
    const QString t = text.trimmed();
    // The whole text has to match a format, so the order of trying does not matter. The single H
    // admits 9:30, and the times are read as local time.
    for (const char *format : {"yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd H:mm", "yyyy-MM-dd'T'HH:mm",
                               "yyyy-MM-dd'T'HH:mm:ss"}) {
        const QDateTime at = QDateTime::fromString(t, QString::fromLatin1(format));
        if (at.isValid())
            return at;
    }
    return {};
}

Text SendSchedule::pastText(const QDateTime &at)
{
    return Text::say("定时发送的时间 %1 已经过去，请选一个以后的时间").arg(shown(at));
}

Text SendSchedule::waitingText(const QDateTime &at)
{
    return Text::say("等到 %1 发送（按 Ctrl+C 取消）").arg(shown(at));
}

} // namespace qunfa
