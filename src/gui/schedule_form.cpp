/*
 * Lets the operator choose the time of a scheduled run and hands it, with the message, to the
 * schedule; if that returns a refusal, the text is shown and the dialog stays open for another
 * try.
 */
#include "gui/schedule_form.h"

#include "ui_schedule_form.h"

#include <QDateTimeEdit>
#include <QPushButton>

namespace qunfa {

TScheduleForm::TScheduleForm(QWidget *owner, SendSchedule &schedule, MessageSeam &seam, const QDateTime &now,
                             QString message)
    : QDialog(owner), ui(std::make_unique<Ui::TScheduleForm>()), m_schedule(schedule), m_seam(seam),
      m_message(std::move(message))
{
    ui->setupUi(this);
    setFixedSize(size());
    dateTimeEdit = ui->DateTimeEdit1;
    okButton = ui->Button1;
    cancelButton = ui->Button2;
    // The next full hour: a time in the future that reads well.
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    // At 14:25 this proposes 15:00; at 23:40 the added hour carries over to 00:00 of the next day.
    dateTimeEdit->setDateTime(hour.addSecs(3600));
    connect(okButton, &QPushButton::clicked, this, &TScheduleForm::okClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TScheduleForm::~TScheduleForm() = default;

void TScheduleForm::okClicked()
{
    QDateTime at = dateTimeEdit->dateTime();
    // Drops the seconds, so 15:00:42 becomes 15:00:00.
    at.setTime(QTime(at.time().hour(), at.time().minute()));
    const Text refused = m_schedule.set(at, m_message);
    if (!refused.isEmpty()) {
        m_seam.inform(refused);
        return;
    }
    accept();
}

} // namespace qunfa
