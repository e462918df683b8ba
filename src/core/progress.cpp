#include "core/progress.h"

namespace qunfa {

ThrottledProgress::ThrottledProgress(ProgressSink &sink, int intervalMs)
    : m_sink(sink), m_interval(intervalMs)
{
    m_timer.start();
}

void ThrottledProgress::step(qint64 position, const std::function<QString()> &text)
{
    if (m_timer.elapsed() < m_interval)
        return;
    flush(position, text());
}

void ThrottledProgress::flush(qint64 position, const QString &text)
{
    m_sink.setPosition(position);
    m_sink.setText(text);
    m_sink.pump();
    m_timer.restart();
}

} // namespace qunfa
