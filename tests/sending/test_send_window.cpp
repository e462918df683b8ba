// The send run's progress window over TProgressForm, and the pause between
// gateway attempts.
#include "progress_form.h"
#include "send_progress_window.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace qunfa;

class TestSendWindow : public QObject {
    Q_OBJECT
private slots:
    void windowFollowsTheRun();
    void closeRequestRunsTheCancelHandler();
    void pauseKeepsTimersRunning();
};

namespace {

TProgressForm *openForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TProgressForm *>(w); form && form->isVisible())
            return form;
    return nullptr;
}

} // namespace

void TestSendWindow::windowFollowsTheRun()
{
    QWidget owner;
    std::unique_ptr<SendWindow> window = progressFormFactory(&owner)();
    int cancels = 0;
    window->setCaption(QStringLiteral("发送进度"));
    window->setText(QStringLiteral("正在发送,请稍等..."));
    window->setCancelHandler([&] { ++cancels; });
    window->show();
    QPointer<TProgressForm> form = openForm();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("发送进度"));
    QCOMPARE(form->Label1->text(), QStringLiteral("正在发送,请稍等..."));
    QVERIFY(form->StayOnTop);

    window->setMaximum(6);
    window->setPosition(2);
    QCOMPARE(form->ProgressBar1->maximum(), 6);
    QCOMPARE(form->ProgressBar1->value(), 2);

    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    QCOMPARE(cancels, 1);
    QVERIFY(!form->Cancelled); // the run's own handler replaces the flag

    window->close();
    window.reset();
    QTRY_VERIFY(form.isNull()); // the form frees itself once closed
}

void TestSendWindow::closeRequestRunsTheCancelHandler()
{
    std::unique_ptr<SendWindow> window = progressFormFactory(nullptr)();
    int cancels = 0;
    window->setCancelHandler([&] { ++cancels; });
    window->show();
    QPointer<TProgressForm> form = openForm();
    QVERIFY(form);
    form->close();
    QCOMPARE(cancels, 1);
    QVERIFY(form->isVisible());
    // A window the run never closed goes with its adapter.
    window.reset();
    QTRY_VERIFY(form.isNull());
}

void TestSendWindow::pauseKeepsTimersRunning()
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    pauseKeepingWindowsPainted(50);
    QVERIFY(fired);
}

QTEST_MAIN(TestSendWindow)
#include "test_send_window.moc"
