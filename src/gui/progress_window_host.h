#pragma once
// Where the window's long runs (an import, a send run) show their progress:
// a TProgressForm per run, centred on the desktop and on top.
#include "core/progress.h"
#include "gui/progress_form.h"

#include <QPointer>
#include <optional>

class QWidget;

namespace qunfa {

class ProgressWindowHost : public ProgressHost {
public:
    // The windows are owned by owner (none: top-level windows).
    explicit ProgressWindowHost(QWidget *owner) : m_owner(owner) {}
    // A window the run never closed goes with its host.
    ~ProgressWindowHost() override { close(); }
    ProgressWindowHost(const ProgressWindowHost &) = delete;
    ProgressWindowHost &operator=(const ProgressWindowHost &) = delete;

    ProgressSink &open(const QString &caption, const QString &text) override;
    // Closes the window, which then frees itself.
    void close() override;

private:
    QPointer<QWidget> m_owner;
    QPointer<TProgressForm> m_form;
    std::optional<ProgressWindowSink> m_sink;
};

} // namespace qunfa
