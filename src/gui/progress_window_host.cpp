/*
 * Gives each run a progress window of its own, closing the previous one first; the returned sink
 * belongs to the host and the next open replaces it.
 */
#include "gui/progress_window_host.h"

#include <QLabel>

namespace qunfa {

ProgressSink &ProgressWindowHost::open(const QString &caption, const QString &text)
{
    close();
    m_form = new TProgressForm(m_owner.data(), true, true);
    m_form->setWindowTitle(caption);
    m_form->Label1->setText(text);
    m_sink.emplace(m_form);
    m_form->showAndPaint();
    return *m_sink;
}

void ProgressWindowHost::close()
{
    if (m_form)
        m_form->Close();
    m_form.clear();
}

} // namespace qunfa
