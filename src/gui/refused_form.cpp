/*
 * Shows the refused numbers held by the send journal as a table and lets the operator empty that
 * record. The constructor and a confirmed clearing both end in load, which fills the table from
 * the journal again, so the rows follow the stored record and are not edited on their own.
 */
#include "gui/refused_form.h"

#include "core/message_seam.h"
#include "sending/send_journal.h"
#include "ui_refused_form.h"

#include <QHeaderView>

namespace qunfa {

TRefusedForm::TRefusedForm(QWidget *owner, Connection &conn, MessageSeam &seam)
    : QDialog(owner), ui(std::make_unique<Ui::TRefusedForm>()), m_conn(conn), m_seam(seam)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    refusedTable = ui->LV_Refused;
    clearButton = ui->Button1;
    closeButton = ui->Button2;
    refusedTable->setColumnCount(5);
    refusedTable->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("号码"), QStringLiteral("第几条"),
                                           QStringLiteral("代码"), QStringLiteral("原因")});
    refusedTable->horizontalHeader()->setStretchLastSection(true);
    refusedTable->verticalHeader()->hide();
    connect(clearButton, &QPushButton::clicked, this, &TRefusedForm::clearClicked);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    load();
}

TRefusedForm::~TRefusedForm() = default;

void TRefusedForm::load()
{
    const std::vector<RefusedNumber> rows = SendJournal(m_conn).refusedNumbers();
    // The rows must exist before setItem can fill them; a count of zero also empties the table
    // after a clearing.
    refusedTable->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const RefusedNumber &r = rows[size_t(i)];
        const QStringList cells{r.at, r.number, QString::number(r.part), QString::number(r.code), r.reason};
        // The table owns its items and deletes the one a new item replaces, so loading again
        // leaves none behind.
        for (int c = 0; c < cells.size(); ++c)
            refusedTable->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    refusedTable->resizeColumnsToContents();
    clearButton->setEnabled(!rows.empty());
}

void TRefusedForm::clearClicked()
{
    if (!m_seam.askYesNo(QStringLiteral("确定要清空被拒号码记录吗？"), QStringLiteral("提示")))
        return;
    SendJournal(m_conn).clearRefusedNumbers();
    load();
}

} // namespace qunfa
