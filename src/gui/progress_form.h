#pragma once
// TProgressForm: the small borderless window that long operations show.
#include "core/progress.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace Ui { class TProgressForm; }
class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;
class QKeyEvent;
class QWindow;

namespace qunfa {

class TProgressForm : public QWidget {
    Q_OBJECT
public:
    // Owner: the calling window; the progress window dies with it at the latest.
    TProgressForm(QWidget *Owner, bool DesktopCenter, bool StayOnTop);
    ~TProgressForm() override;

    bool Cancelled = false;
    const bool StayOnTop;

    QFrame *Panel1;
    QLabel *Label1;
    QFrame *Bevel1;
    QPushButton *SpeedButton1;
    QProgressBar *ProgressBar1;
    // 暂停/继续, shown for runs that can wait between batches.
    QPushButton *PauseButton, *ResumeButton;

    // Puts the caller's own click handler on the cancel button; a close
    // request then runs it as well, and Cancelled is no longer set.
    void setCancelHandler(std::function<void()> handler);
    // Offers 暂停/继续: handler(true) on 暂停, handler(false) on 继续.
    void setPauseHandler(std::function<void(bool)> handler);
    // The run waits now: 已暂停 stays until it goes on.
    void showWaiting(bool waiting);
    // Shows the window and lets pending messages run once so that it is painted.
    void showAndPaint();
    // Closes the window, which then frees itself.
    void Close();

    void SpeedButton1Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeWindow();
    void followModalWindow();
    bool overLaterModalWindow() const;
    std::unique_ptr<Ui::TProgressForm> ui;
    QPointer<QWidget> m_owner;
    bool m_desktopCenter;
    bool m_closing = false;
    QPoint m_dragOffset;
    bool m_dragging = false;
    QMetaObject::Connection m_click;
    std::function<void(bool)> m_pauseHandler;
    void pauseClicked(bool pause);
    QPointer<QWindow> m_adopted; // the modal window the progress window stands over
    QMetaObject::Connection m_adoptedHidden, m_adoptedDestroyed;
};

// Reports a long operation's progress to a progress window.
class ProgressWindowSink : public ProgressSink {
public:
    explicit ProgressWindowSink(TProgressForm *form) : m_form(form) {}
    void setMaximum(qint64 maximum) override;
    void setPosition(qint64 position) override;
    void setText(const QString &text) override;
    void pump() override;
    bool cancelled() const override { return m_form && m_form->Cancelled; }
    void setCancelHandler(std::function<void()> handler) override;
    void bringToFront() override;
    void setPauseHandler(std::function<void(bool)> handler) override;
    void setPaused(bool waiting) override;

private:
    QPointer<TProgressForm> m_form;
};

} // namespace qunfa
