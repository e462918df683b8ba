#include "gui/progress_form.h"

#include "ui_progress_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace qunfa {

TProgressForm::TProgressForm(QWidget *Owner, bool DesktopCenter, bool stayOnTop)
    : QWidget(nullptr), StayOnTop(stayOnTop), ui(std::make_unique<Ui::TProgressForm>()), m_owner(Owner),
      m_desktopCenter(DesktopCenter)
{
    ui->setupUi(this);
    Panel1 = ui->Panel1;
    Label1 = ui->Label1;
    Bevel1 = ui->Bevel1;
    SpeedButton1 = ui->SpeedButton1;
    ProgressBar1 = ui->ProgressBar1;
    PauseButton = ui->PauseButton;
    ResumeButton = ui->ResumeButton;
    // Only runs that can wait between batches offer them.
    PauseButton->hide();
    ResumeButton->hide();
    QFont statusFont = Label1->font();
    statusFont.setPixelSize(13);
    Label1->setFont(statusFont);

    // A top-level window of its own, but it dies with its owner at the latest.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (StayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(272, 68);
    if (Owner)
        connect(Owner, &QObject::destroyed, this, &QObject::deleteLater);

    m_click = connect(SpeedButton1, &QPushButton::clicked, this, &TProgressForm::SpeedButton1Click);
    connect(PauseButton, &QPushButton::clicked, this, [this] { pauseClicked(true); });
    connect(ResumeButton, &QPushButton::clicked, this, [this] { pauseClicked(false); });
    Panel1->installEventFilter(this);
    Label1->installEventFilter(this);
}

TProgressForm::~TProgressForm() = default;

void TProgressForm::SpeedButton1Click()
{
    Cancelled = true;
}

void TProgressForm::setCancelHandler(std::function<void()> handler)
{
    disconnect(m_click);
    m_click = connect(SpeedButton1, &QPushButton::clicked, this, [h = std::move(handler)] { h(); });
}

void TProgressForm::setPauseHandler(std::function<void(bool)> handler)
{
    m_pauseHandler = std::move(handler);
    // The bar makes room for the button.
    ProgressBar1->setFixedWidth(PauseButton->x() - ProgressBar1->x() - 6);
    PauseButton->setVisible(bool(m_pauseHandler));
    ResumeButton->setVisible(false);
}

void TProgressForm::pauseClicked(bool pause)
{
    if (!m_pauseHandler)
        return;
    PauseButton->setVisible(!pause);
    ResumeButton->setVisible(pause);
    // The batch under way finishes first.
    if (pause)
        Label1->setText(QStringLiteral("本批发完后暂停……"));
    m_pauseHandler(pause);
}

void TProgressForm::showWaiting(bool waiting)
{
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, waiting ? QColor(0x80, 0, 0) : QColor(Qt::black));
    Label1->setPalette(palette);
}

void TProgressForm::placeWindow()
{
    QRect area;
    QWidget *main = m_owner ? m_owner->window() : nullptr;
    if (!m_desktopCenter && main)
        area = main->frameGeometry();
    else if (QScreen *s = main ? main->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void TProgressForm::showAndPaint()
{
    placeWindow();
    winId();
    followModalWindow();
    show();
    if (StayOnTop)
        activateWindow();
    QCoreApplication::processEvents();
}

void TProgressForm::followModalWindow()
{
    // The window has no owner window, yet a modal dialog (the one that started
    // the run, or one opened while it runs) must not block its cancel button:
    // it stands over the owner's window, or over the modal window when that
    // would block it.
    QWindow *self = windowHandle();
    if (!self)
        return;
    QWindow *target = m_owner ? m_owner->window()->windowHandle() : nullptr;
    QWindow *modal = QGuiApplication::modalWindow();
    if (modal && modal != self && modal->isVisible() && !self->isAncestorOf(modal, QWindow::IncludeTransients)
        && !(target && (modal == target || modal->isAncestorOf(target, QWindow::IncludeTransients))))
        target = modal;
    if (target == self || (target && self->isAncestorOf(target, QWindow::IncludeTransients)))
        target = nullptr;
    if (target == m_adopted && self->transientParent() == target)
        return;
    disconnect(m_adoptedHidden);
    disconnect(m_adoptedDestroyed);
    m_adopted = target;
    self->setTransientParent(target);
    if (target && target == modal) {
        // Once that window goes, stand over the owner again (or the next modal one).
        const auto follow = [this] {
            QMetaObject::invokeMethod(this, &TProgressForm::followModalWindow, Qt::QueuedConnection);
        };
        m_adoptedHidden = connect(target, &QWindow::visibleChanged, this, [follow](bool visible) {
            if (!visible)
                follow();
        });
        m_adoptedDestroyed = connect(target, &QObject::destroyed, this, follow);
    }
}

bool TProgressForm::overLaterModalWindow() const
{
    QWindow *owner = m_owner ? m_owner->window()->windowHandle() : nullptr;
    return m_adopted && m_adopted != owner;
}

void TProgressForm::keyPressEvent(QKeyEvent *event)
{
    // Esc is a close request, and a close request acts like the cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        SpeedButton1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TProgressForm::Close()
{
    m_closing = true;
    close();
}

void TProgressForm::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // A close request from the window system acts like the cancel button.
    event->ignore();
    SpeedButton1->click();
}

bool TProgressForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked)
        followModalWindow();
    if (event->type() == QEvent::WindowDeactivate && StayOnTop && isVisible() && !m_closing) {
        QPointer<TProgressForm> self(this);
        QTimer::singleShot(0, this, [self] {
            // A dialog opened over the running work keeps the focus it needs.
            if (self && self->isVisible() && !self->m_closing && !self->overLaterModalWindow()) {
                self->raise();
                self->activateWindow();
            }
        });
    }
    return QWidget::event(event);
}

bool TProgressForm::eventFilter(QObject *watched, QEvent *event)
{
    // Dragging the panel background or the status text moves the window.
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove
                       || type == QEvent::MouseButtonRelease;
    if (mouse && (watched == Panel1 || watched == Label1)) {
        auto *me = static_cast<QMouseEvent *>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            // A press that the bar (or a disabled button) passed on to the
            // panel does not start a move.
            if (watched == Panel1) {
                QWidget *child = Panel1->childAt(me->position().toPoint());
                if (child == ProgressBar1 || child == SpeedButton1)
                    break;
            }
            if (me->button() == Qt::LeftButton) {
                m_dragging = true;
                m_dragOffset = me->globalPosition().toPoint() - frameGeometry().topLeft();
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (m_dragging && (me->buttons() & Qt::LeftButton)) {
                move(me->globalPosition().toPoint() - m_dragOffset);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (me->button() == Qt::LeftButton)
                m_dragging = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProgressWindowSink::setMaximum(qint64 maximum)
{
    if (m_form)
        m_form->ProgressBar1->setMaximum(int(qMin<qint64>(maximum, INT_MAX)));
}

void ProgressWindowSink::setPosition(qint64 position)
{
    if (m_form)
        m_form->ProgressBar1->setValue(int(qMin<qint64>(position, m_form->ProgressBar1->maximum())));
}

void ProgressWindowSink::setText(const QString &text)
{
    if (m_form)
        m_form->Label1->setText(text);
}

void ProgressWindowSink::pump()
{
    QCoreApplication::processEvents();
}

void ProgressWindowSink::setCancelHandler(std::function<void()> handler)
{
    if (m_form)
        m_form->setCancelHandler(std::move(handler));
}

void ProgressWindowSink::setPauseHandler(std::function<void(bool)> handler)
{
    if (m_form)
        m_form->setPauseHandler(std::move(handler));
}

void ProgressWindowSink::setPaused(bool waiting)
{
    if (m_form)
        m_form->showWaiting(waiting);
}

void ProgressWindowSink::bringToFront()
{
    if (m_form) {
        m_form->raise();
        m_form->activateWindow();
    }
}

} // namespace qunfa
