/*
 * Drives a small frameless progress window through its life: shown with showAndPaint(), cancelled,
 * placed, dragged, focused and closed. The form frees itself after Close(), so the tests hold it
 * in a QPointer and wait for that pointer to turn null. A cancel, by button or by close request,
 * is only noted in Cancelled or passed to the caller's handler, and the window stays up until the
 * caller runs Close(). Each slot builds its own forms, so no state passes from one test to the
 * next.
 */
#include "gui/progress_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <QWindow>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using qunfa::TProgressForm;

class TestProgressForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void designAndDefaults()
    {
        // The QPointer watches the form without owning it, and reads as null once the form is
        // destroyed. There is no delete in this test because Close() leads to that by itself.
        QPointer<TProgressForm> f = new TProgressForm(nullptr, true, true);
        QCOMPARE(f->size(), QSize(272, 68));
        QVERIFY(f->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(f->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(f->SpeedButton1->text(), QStringLiteral("取 消(&C)"));
        QCOMPARE(f->ProgressBar1->maximum(), 100);
        QVERIFY(!f->Cancelled);
        // Looked up by object name, so the panel and the bevel must carry these names as well as
        // exist.
        QVERIFY(f->findChild<QWidget *>(QStringLiteral("Panel1")));
        QVERIFY(f->findChild<QWidget *>(QStringLiteral("Bevel1")));
        f->showAndPaint();
        f->Close();
        QTRY_VERIFY(f.isNull()); // frees itself once closed
    }

    void cancelAndCloseRequests()
    {
        QPointer<TProgressForm> f = new TProgressForm(nullptr, true, true);
        f->showAndPaint();
        // The second click shows that Cancelled is set, not toggled: after two clicks it is still
        // true. The window also remains visible, because cancelling is a request that the working
        // code answers with Close().
        f->SpeedButton1->click();
        f->SpeedButton1->click();
        QVERIFY(f->Cancelled);
        QVERIFY(f->isVisible());

        QPointer<TProgressForm> g = new TProgressForm(nullptr, true, true);
        g->SpeedButton1->hide();
        g->ProgressBar1->hide();
        g->showAndPaint();
        // The lower-case close() is QWidget's and returns false when the close event is refused.
        // Close() with a capital is the form's own way out and is what ends it below.
        QVERIFY(!g->close()); // a close request acts like the button, even hidden
        QVERIFY(g->Cancelled);
        QVERIFY(g->isVisible());
        f->Close();
        g->Close();
        QTRY_VERIFY(f.isNull() && g.isNull());
    }

    void callerHandlerReplacesTheDefault()
    {
        QPointer<TProgressForm> f = new TProgressForm(nullptr, true, true);
        int calls = 0;
        // The handler captures calls by reference, so the counter has to outlive the form. It
        // does, as the test waits for the form to be gone before it returns.
        f->setCancelHandler([&] { ++calls; });
        f->showAndPaint();
        f->SpeedButton1->click();
        QVERIFY(!f->close());
        // One button click plus one refused close request make 2, so both routes reach the same
        // handler. Cancelled stays false because the handler runs in place of the default that
        // would set it.
        QCOMPARE(calls, 2);
        QVERIFY(!f->Cancelled);
        f->Close();
        QTRY_VERIFY(f.isNull());
    }

    void placementOverTheMainWindow()
    {
        QWidget main;
        main.setGeometry(40, 40, 600, 400);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QPointer<TProgressForm> f = new TProgressForm(&main, false, true);
        f->showAndPaint();
        // One pixel of slack absorbs integer halving and frame sizes. Without a frame, main spans
        // x 40 to 639 with its centre at 339, and a form 272 wide starting at 204 ends at 475,
        // which also gives 339.
        QVERIFY(qAbs(f->frameGeometry().center().x() - main.frameGeometry().center().x()) <= 1);
        QVERIFY(qAbs(f->frameGeometry().center().y() - main.frameGeometry().center().y()) <= 1);
        // With the two flags the other way round the form is expected at the centre of the
        // screen's available area, although it has the same owner. Only the horizontal centre is
        // compared here.
        QPointer<TProgressForm> d = new TProgressForm(&main, true, false);
        d->showAndPaint();
        const QPoint screenCenter = main.screen()->availableGeometry().center();
        QVERIFY(qAbs(d->frameGeometry().center().x() - screenCenter.x()) <= 1);
        f->Close();
        d->Close();
        QTRY_VERIFY(f.isNull() && d.isNull());
    }

    void dragsWithTheLeftButtonOnly()
    {
        QPointer<TProgressForm> f = new TProgressForm(nullptr, true, true);
        f->showAndPaint();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        const QPoint start = f->pos();
        // A full press, move and release with the right button must leave the form where it was,
        // even though the pointer travels 20 by 10 pixels.
        QTest::mousePress(f->Label1, Qt::RightButton, {}, QPoint(5, 5));
        QTest::mouseMove(f->Label1, QPoint(25, 15));
        QTest::mouseRelease(f->Label1, Qt::RightButton, {}, QPoint(25, 15));
        QCOMPARE(f->pos(), start);

        QTest::mousePress(f->Panel1, Qt::LeftButton, {}, QPoint(3, 60));
        // Built by hand so that the event reports the left button as held during the move. The
        // pointer goes from (3, 60) to (23, 70) in the panel, so the form must shift by (20, 10).
        // The global point is computed before the form moves, as a real pointer position would be.
        QMouseEvent move(QEvent::MouseMove, QPointF(23, 70), f->Panel1->mapToGlobal(QPointF(23, 70)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f->Panel1, &move);
        QTest::mouseRelease(f->Panel1, Qt::LeftButton, {}, QPoint(23, 70));
        QCOMPARE(f->pos(), start + QPoint(20, 10));

        // The bar passes its presses on to the panel; they move nothing.
        const QPoint onBar = f->ProgressBar1->geometry().center();
        QTest::mousePress(f->ProgressBar1, Qt::LeftButton, {}, f->ProgressBar1->rect().center());
        // The panel gets a move of 30 pixels with the left button held, just as in the drag above,
        // but the press before it began on the bar. If that press had started a drag, the form
        // would end at (50, 10) from its start instead of (20, 10).
        QMouseEvent barMove(QEvent::MouseMove, QPointF(onBar + QPoint(30, 0)), f->Panel1->mapToGlobal(QPointF(onBar + QPoint(30, 0))),
                            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f->Panel1, &barMove);
        QTest::mouseRelease(f->ProgressBar1, Qt::LeftButton, {}, f->ProgressBar1->rect().center());
        QCOMPARE(f->pos(), start + QPoint(20, 10));
        f->Close();
        QTRY_VERIFY(f.isNull());
    }

    void diesWithItsOwner()
    {
        auto *owner = new QWidget;
        QPointer<TProgressForm> f = new TProgressForm(owner, true, true);
        // The form is neither shown nor closed here, so its owner's destruction is the only thing
        // that can free it.
        delete owner;
        QTRY_VERIFY(f.isNull());
    }

    // On top, the window takes the focus back from the window it runs over,
    // but leaves it to a dialog the operator opens while the work runs.
    void focusGoesBackUnlessADialogIsOpen()
    {
        QWidget main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QPointer<TProgressForm> f = new TProgressForm(&main, true, true);
        f->showAndPaint();
        // The form must hold the focus before recording starts, otherwise its first activation
        // would land in the list.
        QTRY_COMPARE(QGuiApplication::focusWindow(), f->windowHandle());
        QList<QWindow *> focused;
        connect(qApp, &QGuiApplication::focusWindowChanged, &main, [&](QWindow *w) { focused << w; });
        main.activateWindow();
        // The whole list is compared: main gets the focus once, then the form takes it back once.
        // A further bounce between the two windows would add entries and fail.
        QTRY_COMPARE(focused, (QList<QWindow *>{main.windowHandle(), f->windowHandle()}));

        QDialog dialog(&main);
        QWindow *focusInDialog = nullptr;
        // exec() blocks, so the check is queued to run inside the dialog's own event loop. The 300
        // ms wait gives the form time to take the focus back if it were going to, and the focus is
        // read before accept() hides the dialog.
        QTimer::singleShot(0, &dialog, [&] {
            QTest::qWait(300);
            focusInDialog = QGuiApplication::focusWindow();
            dialog.accept();
        });
        dialog.exec();
        // Compared out here because a failing QCOMPARE inside the lambda would leave only the
        // lambda, not the test.
        QCOMPARE(focusInDialog, dialog.windowHandle());
        f->Close();
        QTRY_VERIFY(f.isNull());
    }
};

QTEST_MAIN(TestProgressForm)
#include "test_progress_form.moc"
