/*
 * Lists submissions with an unsettled outcome and records what the operator wants done with them.
 * The constructor adds up the numbers, builds the summary and fills one table row per entry; the
 * buttons then lead to choose or reject. The form only stores the choice and carries nothing out,
 * so the caller reads choice() after the dialog ends.
 */
#include "gui/pending_form.h"

#include "core/message_seam.h"
#include "ui_pending_form.h"

#include <QHeaderView>

namespace qunfa {

TPendingForm::TPendingForm(QWidget *owner, const std::vector<JournalEntry> &open, qint64 listCount, MessageSeam &seam)
    : QDialog(owner), ui(std::make_unique<Ui::TPendingForm>()), m_seam(seam)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    summaryLabel = ui->Label1;
    entryTable = ui->LV_Pending;
    resendButton = ui->Button1;
    returnButton = ui->Button2;
    dropButton = ui->Button3;
    cancelButton = ui->Button4;

    qint64 partial = 0;
    // Counts are numbers, not entries: an entry of 3 and a partial one of 2 give a total of 5 with
    // 2 partial.
    for (const JournalEntry &e : open) {
        m_numbers += e.numbers.size();
        if (e.partial())
            partial += e.numbers.size();
    }
    QString text = QStringLiteral("以下%1个号码的发送结果尚未确定，不会自动重发。请选择如何处理：").arg(m_numbers);
    if (partial > 0)
        text += QStringLiteral("\n其中%1个号码只收到了短信的前一部分，补发时只发其余部分。").arg(partial);
    if (listCount == 0)
        text += QStringLiteral("\n发送列表为空：补发只会发送这些号码。");
    summaryLabel->setText(text);

    entryTable->setColumnCount(4);
    entryTable->setHorizontalHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("号码数"), QStringLiteral("原因"), QStringLiteral("短信内容")});
    entryTable->horizontalHeader()->setStretchLastSection(true);
    entryTable->verticalHeader()->hide();
    // The rows must exist before setItem, which places nothing outside the table's range. The
    // table owns the items it is given.
    entryTable->setRowCount(int(open.size()));
    for (int i = 0; i < int(open.size()); ++i) {
        const JournalEntry &e = open[size_t(i)];
        // The parts are joined without a separator to show one message, and CRLF becomes a space
        // to keep the text on one line.
        const QStringList cells{QString(e.created).replace(u'T', u' '), QString::number(e.numbers.size()),
                                SendEngine::openReason(e).toString(),
                                e.parts.join(QString()).replace(QStringLiteral("\r\n"), QStringLiteral(" "))};
        for (int c = 0; c < cells.size(); ++c)
            entryTable->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    entryTable->resizeColumnsToContents();

    connect(resendButton, &QPushButton::clicked, this, [this] { choose(PendingChoice::Resend); });
    connect(returnButton, &QPushButton::clicked, this, [this] { choose(PendingChoice::Return); });
    connect(dropButton, &QPushButton::clicked, this, [this] { choose(PendingChoice::Drop); });
    // Leaving this way does not touch m_choice, so it still reads Cancel.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TPendingForm::~TPendingForm() = default;

void TPendingForm::choose(PendingChoice choice)
{
    // Giving numbers up cannot be undone: asked once more.
    if (choice == PendingChoice::Drop
        && !m_seam.askYesNo(QStringLiteral("确定放弃这%1个号码吗？它们不会再收到这条短信").arg(m_numbers)))
        return;
    // Set before accept, so the choice is in place when the dialog ends. A declined question
    // returns earlier and leaves the form open.
    m_choice = choice;
    accept();
}

} // namespace qunfa
