#include "processing/engine_progress.h"

namespace qunfa {

namespace {
// Virtual machine steps between two looks at the clock: a look costs far less
// than the steps, and steps are short enough that a pump is never late.
constexpr int kSteps = 4000;
} // namespace

EngineProgress::EngineProgress(Connection &conn, ProgressSink &sink, bool cancellable, int intervalMs)
    : m_sink(sink), m_cancellable(cancellable), m_interval(intervalMs),
      m_handler(conn, kSteps, &EngineProgress::onProgress, this)
{
    m_timer.start(); // before any statement can call back
}

EngineProgress::~EngineProgress() = default;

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
