#include "processing/engine_progress.h"

#include <sqlite3.h>

namespace qunfa {

namespace {
// Virtual machine steps between two looks at the clock: a look costs far less
// than the steps, and steps are short enough that a pump is never late.
constexpr int kSteps = 4000;
} // namespace

EngineProgress::EngineProgress(Connection &conn, ProgressSink &sink, bool cancellable, int intervalMs)
    : m_conn(conn), m_sink(sink), m_cancellable(cancellable), m_interval(intervalMs)
{
    m_timer.start();
    if (m_conn.handle())
        sqlite3_progress_handler(m_conn.handle(), kSteps, &EngineProgress::onProgress, this);
}

EngineProgress::~EngineProgress()
{
    if (m_conn.handle())
        sqlite3_progress_handler(m_conn.handle(), 0, nullptr, nullptr);
}

int EngineProgress::onProgress(void *self)
{
    auto *p = static_cast<EngineProgress *>(self);
    if (p->m_timer.elapsed() >= p->m_interval) {
        p->m_sink.pump();
        p->m_timer.restart();
    }
    if (p->m_cancellable && p->m_sink.cancelled()) {
        p->m_interrupted = true;
        return 1;
    }
    return 0;
}

} // namespace qunfa
