// 定时发送 of the main window.
#include "gui/main_form.h"
#include "gui/schedule_form.h"
#include "sending/send_engine.h"
#include "sending/send_schedule.h"
#include "ui_main_form.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace qunfa {

void TMainForm::setUpSchedule()
{
    gateWait = pauseKeepingWindowsPainted;
    scheduleLabel = ui->ScheduleLabel;
    scheduleButton = ui->ScheduleButton;
    unscheduleButton = ui->UnscheduleButton;
    scheduleTimer = new QTimer(this);
    scheduleTimer->setInterval(1000);
    connect(scheduleTimer, &QTimer::timeout, this, [this] { guarded([this] { scheduleTick(); }); });
    connect(scheduleButton, &QPushButton::clicked, this, [this] { guarded([this] { scheduleClicked(); }); });
    connect(unscheduleButton, &QPushButton::clicked, this, [this] { guarded([this] { unscheduleClicked(); }); });
    unscheduleButton->hide();
}

void TMainForm::showSchedule()
{
    const SendSchedule schedule(workspace.paths, clock);
    const bool kept = schedule.at().isValid();
    scheduleLabel->setText(kept ? schedule.countdown().toString() : QString());
    unscheduleButton->setVisible(kept);
    if (kept && !scheduleTimer->isActive())
        scheduleTimer->start();
    else if (!kept)
        scheduleTimer->stop();
}

void TMainForm::scheduleClicked()
{
    SendSchedule schedule(workspace.paths, clock);
    TScheduleForm dialog(this, schedule, seam, clock(), messageEdit->toPlainText());
    dialog.exec();
    showSchedule();
}

void TMainForm::unscheduleClicked()
{
    SendSchedule(workspace.paths, clock).clear();
    showSchedule();
}

void TMainForm::scheduleTick()
{
    SendSchedule schedule(workspace.paths, clock);
    if (!schedule.at().isValid()) {
        // Cancelled elsewhere (another window on the home, qunfa-cli).
        showSchedule();
        return;
    }
    if (!schedule.due() || m_sending || QApplication::activeModalWidget()) {
        showSchedule();
        return;
    }
    // Long past its time (the machine slept): only on the operator's word.
    if (schedule.late()) {
        scheduleTimer->stop();
        offerKeptSchedule();
        return;
    }
    // Gone before the run: a run that is killed must not go again at the
    // next start; its ledger takes care of what it left open.
    schedule.clear();
    showSchedule();
    sendClicked();
}

void TMainForm::offerKeptSchedule()
{
    SendSchedule schedule(workspace.paths, clock);
    if (!schedule.at().isValid())
        return;
    const bool due = schedule.due();
    if (!seam.askYesNo(schedule.keptQuestion())) {
        schedule.clear();
        showSchedule();
        return;
    }
    // The message of the schedule, unless the editor already holds one.
    if (messageEdit->toPlainText().isEmpty())
        messageEdit->setPlainText(schedule.message());
    if (due) {
        schedule.clear();
        showSchedule();
        sendClicked();
        return;
    }
    showSchedule();
}

} // namespace qunfa
