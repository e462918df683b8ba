#pragma once
#include <QElapsedTimer>
#include <QString>
#include <functional>

namespace qunfa {

// What a long operation reports to; the window behind it is the caller's.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setMaximum(qint64 maximum) = 0;
    virtual void setPosition(qint64 position) = 0;
    virtual void setText(const QString &text) = 0;
    // Let pending window messages run (repaints, the cancel button).
    virtual void pump() = 0;
    // The cancel request of the window (false where nobody can cancel).
    virtual bool cancelled() const = 0;
    // For a run that must stop the moment the operator asks (the cancel
    // button, a close request) rather than when it next reads cancelled():
    // the window runs handler in place of setting the flag. A sink without
    // a window keeps its flag, so such a run reads cancelled() as well.
    virtual void setCancelHandler(std::function<void()> handler) { (void)handler; }
    // Raises the window above the others again (after a question box).
    virtual void bringToFront() {}
    // A run that can wait between its steps: the window offers 暂停/继续,
    // which run handler with true (pause) or false (go on).
    virtual void setPauseHandler(std::function<void(bool pause)> handler) { (void)handler; }
    // The run waits now (true) or goes on again (false).
    virtual void setPaused(bool waiting) { (void)waiting; }
};

// Where a long run opens its progress: a window, the terminal's status line,
// or a recording one in tests.
class ProgressHost {
public:
    virtual ~ProgressHost() = default;
    // Shows the progress with its caption and first status text, lets
    // pending messages run once, and returns where to report.
    virtual ProgressSink &open(const QString &caption, const QString &text) = 0;
    virtual void close() = 0;
};

// A sink that shows nothing and is never cancelled, unless told so.
class NullProgress : public ProgressSink {
public:
    void setMaximum(qint64) override {}
    void setPosition(qint64) override {}
    void setText(const QString &) override {}
    void pump() override {}
    bool cancelled() const override { return cancelFlag; }
    bool cancelFlag = false;
};

// Passes per-row updates on to a sink no more often than every ~16 ms, so that
// a run of half a million rows is not dominated by repaints. The position and
// the text are always current when the run asks the sink to pump, and the
// cancel flag is read on every row.
class ThrottledProgress {
public:
    explicit ThrottledProgress(ProgressSink &sink, int intervalMs = 16);
    // Reports the position and lazily built text; pumps when the interval passed.
    void step(qint64 position, const std::function<QString()> &text);
    // Reports the current state at once (end of a run, before a question box).
    void flush(qint64 position, const QString &text);
    bool cancelled() const { return m_sink.cancelled(); }
    ProgressSink &sink() { return m_sink; }

private:
    ProgressSink &m_sink;
    QElapsedTimer m_timer;
    int m_interval;
};

} // namespace qunfa
