#pragma once
// TScheduleForm: the time of a scheduled run. OK keeps it (with the message
// the editor holds) unless it is not in the future.
#include "core/message_seam.h"
#include "sending/send_schedule.h"

#include <QDialog>
#include <memory>

namespace Ui { class TScheduleForm; }
class QDateTimeEdit;
class QPushButton;

namespace qunfa {

class TScheduleForm : public QDialog {
    Q_OBJECT
public:
    TScheduleForm(QWidget *owner, SendSchedule &schedule, MessageSeam &seam, const QDateTime &now, QString message);
    ~TScheduleForm() override;

    QDateTimeEdit *dateTimeEdit;
    QPushButton *okButton, *cancelButton;

    void okClicked();

private:
    std::unique_ptr<Ui::TScheduleForm> ui;
    SendSchedule &m_schedule;
    MessageSeam &m_seam;
    QString m_message;
};

} // namespace qunfa
