#pragma once
// TPendingForm: the submissions whose outcome is still open after the
// gateway was asked (how many numbers, which message, since when, why), and
// the operator's choice for them: resend with the original message, put
// the numbers back in the list, or give them up.
#include "sending/send_engine.h"

#include <QDialog>
#include <memory>
#include <vector>

namespace Ui { class TPendingForm; }
class QLabel;
class QPushButton;
class QTableWidget;

namespace qunfa {

class MessageSeam;

class TPendingForm : public QDialog {
    Q_OBJECT
public:
    // listCount: the numbers in the list and the entry box now; a negative
    // count leaves the list out of the text (the form opened from the menu).
    TPendingForm(QWidget *owner, const std::vector<JournalEntry> &open, qint64 listCount, MessageSeam &seam);
    ~TPendingForm() override;

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QLabel *summaryLabel;
    QTableWidget *entryTable;
    QPushButton *resendButton, *returnButton, *dropButton, *cancelButton;

    // Cancel until a choice was made.
    PendingChoice choice() const { return m_choice; }

private:
    void choose(PendingChoice choice);
    std::unique_ptr<Ui::TPendingForm> ui;
    MessageSeam &m_seam;
    qint64 m_numbers = 0;
    PendingChoice m_choice = PendingChoice::Cancel;
};

} // namespace qunfa
