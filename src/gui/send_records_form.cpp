#include "gui/send_records_form.h"

#include "core/message_seam.h"
#include "sending/send_journal.h"
#include "sending/send_records.h"
#include "ui_send_records_form.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QSaveFile>

namespace qunfa {

TSendRecordsForm::TSendRecordsForm(QWidget *owner, Connection &conn, MessageSeam &seam)
    : QDialog(owner), ui(std::make_unique<Ui::TSendRecordsForm>()), m_conn(conn), m_seam(seam)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    runTable = ui->LV_Runs;
    runDetails = ui->Memo1;
    exportButton = ui->Button1;
    closeButton = ui->Button2;
    askSavePath = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("导出被拒号码"), suggested,
                                            QStringLiteral("CSV 文件 (*.csv)"));
    };
    runTable->setColumnCount(10);
    runTable->setHorizontalHeaderLabels({QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("结果"),
                                        QStringLiteral("计划号码"), QStringLiteral("成功号码"), QStringLiteral("被拒"),
                                        QStringLiteral("退订跳过"), QStringLiteral("每号条数"), QStringLiteral("短信条数"),
                                        QStringLiteral("费用(元)")});
    runTable->horizontalHeader()->setStretchLastSection(true);
    runTable->verticalHeader()->hide();
    connect(runTable, &QTableWidget::itemSelectionChanged, this, &TSendRecordsForm::showRun);
    connect(exportButton, &QPushButton::clicked, this, &TSendRecordsForm::exportClicked);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    load();
}

TSendRecordsForm::~TSendRecordsForm() = default;

void TSendRecordsForm::load()
{
    const std::vector<RunRecord> runs = SendRecords(m_conn).runs();
    m_runs.clear();
    runTable->setRowCount(int(runs.size()));
    for (int i = 0; i < int(runs.size()); ++i) {
        const RunRecord &r = runs[size_t(i)];
        m_runs.append(r.run);
        const QStringList cells{QString(r.started).replace(u'T', u' '),
                                QString(r.ended).replace(u'T', u' '),
                                r.outcomeText(),
                                QString::number(r.planned),
                                QString::number(r.delivered),
                                QString::number(r.refused),
                                QString::number(r.optedOut),
                                QString::number(r.parts),
                                QString::number(r.messages),
                                QString::number(r.cost, 'f', 2)};
        for (int c = 0; c < cells.size(); ++c)
            runTable->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    runTable->resizeColumnsToContents();
    if (!runs.empty())
        runTable->selectRow(0);
    showRun();
}

QString TSendRecordsForm::currentRun() const
{
    const int row = runTable->currentRow();
    return row >= 0 && row < m_runs.size() && runTable->selectionModel()->hasSelection() ? m_runs[row] : QString();
}

void TSendRecordsForm::showRun()
{
    const QString id = currentRun();
    exportButton->setEnabled(false);
    if (id.isEmpty()) {
        runDetails->setPlainText(m_runs.isEmpty() ? QStringLiteral("还没有发送记录") : QString());
        return;
    }
    SendRecords records(m_conn);
    const std::optional<RunRecord> r = records.find(id);
    if (!r)
        return;
    const std::vector<RefusedNumber> refused = records.refused(id);
    QString text = QStringLiteral("短信内容：\n") + QString(r->message).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        + QStringLiteral("\n\n被网关拒绝的号码（%1个）：").arg(refused.size());
    for (const RefusedNumber &n : refused)
        text += QStringLiteral("\n%1  第%2条  %3(%4)").arg(n.number).arg(n.part).arg(n.reason).arg(n.code);
    runDetails->setPlainText(text);
    exportButton->setEnabled(!refused.empty());
}

void TSendRecordsForm::exportClicked()
{
    const QString id = currentRun();
    if (id.isEmpty())
        return;
    const std::vector<RefusedNumber> refused = SendRecords(m_conn).refused(id);
    if (refused.empty()) {
        m_seam.inform(QStringLiteral("这次发送没有被拒绝的号码"));
        return;
    }
    const QString path = askSavePath(QDir::home().filePath(QStringLiteral("被拒号码.csv")));
    if (path.isEmpty())
        return;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(refusedCsv(refused)) < 0 || !f.commit()) {
        m_seam.error(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), f.errorString()));
        return;
    }
    m_seam.inform(QStringLiteral("已导出%1个被拒号码到 %2").arg(refused.size()).arg(QDir::toNativeSeparators(path)));
}

} // namespace qunfa
