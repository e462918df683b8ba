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
    LV_Refused = ui->LV_Refused;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    LV_Refused->setColumnCount(5);
    LV_Refused->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("号码"), QStringLiteral("第几条"),
                                           QStringLiteral("代码"), QStringLiteral("原因")});
    LV_Refused->horizontalHeader()->setStretchLastSection(true);
    LV_Refused->verticalHeader()->hide();
    connect(Button1, &QPushButton::clicked, this, &TRefusedForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    load();
}

TRefusedForm::~TRefusedForm() = default;

void TRefusedForm::load()
{
    const std::vector<RefusedNumber> rows = SendJournal(m_conn).refusedNumbers();
    LV_Refused->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const RefusedNumber &r = rows[size_t(i)];
        const QStringList cells{r.at, r.number, QString::number(r.part), QString::number(r.code), r.reason};
        for (int c = 0; c < cells.size(); ++c)
            LV_Refused->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    LV_Refused->resizeColumnsToContents();
    Button1->setEnabled(!rows.empty());
}

void TRefusedForm::Button1Click()
{
    if (!m_seam.askYesNo(QStringLiteral("确定要清空被拒号码记录吗？"), QStringLiteral("提示")))
        return;
    SendJournal(m_conn).clearRefusedNumbers();
    load();
}

} // namespace qunfa
