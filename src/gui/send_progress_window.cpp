/*
 * Lets a send run drive a progress dialog through the SendWindow interface without knowing its
 * widget class. The factory remembers the owner and builds a new adapter on each call; the adapter
 * passes captions, text, figures and the cancel handler on to its form. The form can be gone
 * before the run is, so it is held by a guarded pointer, and calls that come later do nothing.
 */
#include "gui/send_progress_window.h"

#include "gui/progress_form.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

namespace qunfa {

namespace {

class ProgressFormWindow : public SendWindow {
public:
    explicit ProgressFormWindow(QWidget *owner) : m_form(new TProgressForm(owner, true, true)) {}
    // The form frees itself once closed; one the run never closed goes now.
    ~ProgressFormWindow() override { close(); }

    void setCaption(const QString &caption) override
    {
        if (m_form)
            m_form->setWindowTitle(caption);
    }
    void setText(const QString &text) override
    {
        if (m_form)
            m_form->Label1->setText(text);
    }
    void setMaximum(int maximum) override
    {
        if (m_form)
            m_form->ProgressBar1->setMaximum(maximum);
    }
    void setPosition(int position) override
    {
        if (m_form)
            m_form->ProgressBar1->setValue(position);
    }
    void setCancelHandler(std::function<void()> handler) override
    {
        if (m_form)
            m_form->setCancelHandler(std::move(handler));
    }
    void show() override
    {
        if (m_form)
            m_form->showAndPaint();
    }
    void pump() override { QCoreApplication::processEvents(); }
    void bringToFront() override
    {
        if (m_form) {
            m_form->raise();
            m_form->activateWindow();
        }
    }
    void close() override
    {
        if (m_form)
            m_form->Close();
        // Once cleared, a second close, such as the destructor's after an explicit one, finds no
        // form and does nothing.
        m_form.clear();
    }

private:
    QPointer<TProgressForm> m_form;
};

} // namespace

SendWindowFactory progressFormFactory(QWidget *owner)
{
    // If the owner is destroyed before the factory is called, the guard gives null and the form is
    // made without an owner.
    QPointer<QWidget> guard(owner);
    return [guard] { return std::unique_ptr<SendWindow>(new ProgressFormWindow(guard.data())); };
}

} // namespace qunfa
