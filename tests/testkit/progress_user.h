#pragma once
// A user at a progress window: finds the visible one while a run pumps its
// messages and cancels it by mouse or keyboard. Every gesture goes through the
// window's own QWindow, as the window system delivers it, so a modal dialog
// that blocks the window swallows it as it would a real user's.
#include "gui/progress_form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace qunfa::test {

enum CancelGesture { ClickCancel, PressEscape, PressAltC };

// Rows for a _data function: one per gesture, in the column "gesture" (int).
inline void addCancelGestures()
{
    QTest::addColumn<int>("gesture");
    QTest::newRow("click 取 消") << int(ClickCancel);
    QTest::newRow("Esc") << int(PressEscape);
    QTest::newRow("Alt+C") << int(PressAltC);
}

inline TProgressForm *visibleProgressForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<TProgressForm *>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Looks at every pass over pending messages; once a progress window shows
// (and, for keys, is the active window), it delivers the gesture once.
class ProgressCanceller : public QObject {
public:
    explicit ProgressCanceller(int gesture) : m_gesture(CancelGesture(gesture)) { look(); }
    ~ProgressCanceller() override { m_active = false; }

    QPointer<TProgressForm> form;
    bool delivered = false;
    int positionAtDelivery = -1;
    bool buttonClicked = false; // the cancel button reported a click after the gesture
    // When set, the gesture waits until this says the run is under way.
    std::function<bool(TProgressForm *)> ready;

private:
    void look()
    {
        if (!m_active)
            return;
        if (!delivered) {
            TProgressForm *p = visibleProgressForm();
            if (p && p != m_watched) {
                // Alt+C clicks the button once its press animation ends.
                m_watched = p;
                QObject::connect(p->SpeedButton1, &QPushButton::clicked, this, [this] {
                    if (m_sending)
                        buttonClicked = true;
                });
            }
            if (p && (!ready || ready(p)) && tryDeliver(p)) {
                form = p;
                delivered = true;
                positionAtDelivery = p->ProgressBar1->value();
            }
        }
        QTimer::singleShot(0, this, [this] { look(); });
    }

    bool tryDeliver(TProgressForm *p)
    {
        QWindow *window = p->windowHandle();
        if (!window || m_sending)
            return false;
        if (m_gesture != ClickCancel && QGuiApplication::focusWindow() != window) {
            // Keys go to the active window; the user clicks the window first
            // where it did not take the focus by itself.
            if (!m_activated)
                p->activateWindow();
            m_activated = true;
            return false;
        }
        m_sending = true;
        switch (m_gesture) {
        case ClickCancel:
            QTest::mouseClick(window, Qt::LeftButton, {},
                              p->SpeedButton1->mapTo(p, p->SpeedButton1->rect().center()));
            return true;
        case PressEscape:
            QTest::keyClick(window, Qt::Key_Escape);
            return true;
        case PressAltC: {
            QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
            // The shortcut clicks the button once its press animation ends;
            // the run waits here for it, as it would behind a slow user, so
            // that a fast run cannot end before the click.
            const QPointer<TProgressForm> shown(p);
            QElapsedTimer waited;
            waited.start();
            while (!buttonClicked && shown && waited.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return true;
        }
        }
        return false;
    }

    CancelGesture m_gesture;
    bool m_active = true;
    bool m_sending = false;
    bool m_activated = false;
    QPointer<TProgressForm> m_watched;
};

} // namespace qunfa::test
