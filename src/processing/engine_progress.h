#pragma once
// Progress from inside the database engine for statements over the whole list.
#include "core/progress.h"
#include "storage/recipient_db.h"

#include <QElapsedTimer>

namespace qunfa {

// While alive, a long statement on conn lets the sink pump at most every
// ~16 ms from inside the engine (repaints, the cancel button), and, when
// cancellable, a cancel request interrupts the statement, which the engine
// then rolls back. The pump must not use conn: the engine is mid-statement.
class EngineProgress {
public:
    EngineProgress(Connection &conn, ProgressSink &sink, bool cancellable, int intervalMs = 16);
    ~EngineProgress();
    EngineProgress(const EngineProgress &) = delete;
    EngineProgress &operator=(const EngineProgress &) = delete;

    // The statement was stopped by a cancel request.
    bool interrupted() const { return m_interrupted; }

private:
    static int onProgress(void *self);
    ProgressSink &m_sink;
    bool m_cancellable;
    int m_interval;
    bool m_interrupted = false;
    QElapsedTimer m_timer;
    ProgressHandler m_handler; // last: it calls back into the members above
};

} // namespace qunfa
