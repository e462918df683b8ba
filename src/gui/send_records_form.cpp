/*
 * Shows past send runs in a table, with the chosen run's message, refused numbers and failed
 * deliveries beside it, and exports or requeues those numbers. The rows are built once, on
 * construction; selecting one fills the details, while a timer and arriving reports renew just the
 * delivery figures. The list of run ids runs parallel to the table rows and links the two, so what
 * acts on the chosen run first turns the selected row into an id. Data is read from the database
 * on demand, and the outcome is told through the message seam.
 */
#include "gui/send_records_form.h"

#include "core/error.h"
#include "core/message_seam.h"
#include "sending/failed_numbers.h"
#include "sending/send_journal.h"
#include "sending/send_records.h"
#include "ui_send_records_form.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>

namespace qunfa {

TSendRecordsForm::TSendRecordsForm(QWidget *owner, Connection &conn, MessageSeam &seam)
    : QDialog(owner), ui(std::make_unique<Ui::TSendRecordsForm>()), m_conn(conn), m_seam(seam)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    runTable = ui->LV_Runs;
    runDetails = ui->Memo1;
    deliveryLabel = ui->Label1;
    failedTable = ui->LV_Failed;
    exportButton = ui->Button1;
    exportFailedButton = ui->Button3;
    requeueButton = ui->Button4;
    readReportsButton = ui->Button5;
    closeButton = ui->Button2;
    askSavePath = [this](const QString &title, const QString &suggested) {
        return QFileDialog::getSaveFileName(this, title, suggested, QStringLiteral("CSV 文件 (*.csv)"));
    };
    runTable->setColumnCount(ColumnCount);
    runTable->setHorizontalHeaderLabels(
        {QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("结果"), QStringLiteral("计划号码"),
         QStringLiteral("网关接受"), DeliveryLog::stateText(DeliveryState::Delivered).zh(),
         DeliveryLog::stateText(DeliveryState::Failed).zh(), DeliveryLog::stateText(DeliveryState::Expired).zh(),
         DeliveryLog::stateText(DeliveryState::Waiting).zh(), QStringLiteral("被拒"), QStringLiteral("退订跳过"),
         QStringLiteral("每号条数"), QStringLiteral("短信条数"), QStringLiteral("费用(元)"), QStringLiteral("网关(条数)")});
    runTable->horizontalHeader()->setStretchLastSection(true);
    runTable->verticalHeader()->hide();
    failedTable->setColumnCount(4);
    failedTable->setHorizontalHeaderLabels(
        {QStringLiteral("号码"), QStringLiteral("状态"), QStringLiteral("原因"), QStringLiteral("时间")});
    failedTable->horizontalHeader()->setStretchLastSection(true);
    failedTable->verticalHeader()->hide();
    // Reports come in while the dialog is open (the window polls for them):
    // the figures, one row per run, are cheap to read again.
    m_refresh = new QTimer(this);
    m_refresh->setObjectName(QStringLiteral("Timer1"));
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TSendRecordsForm::refreshFigures);
    connect(runTable, &QTableWidget::itemSelectionChanged, this, &TSendRecordsForm::showRun);
    connect(exportButton, &QPushButton::clicked, this, &TSendRecordsForm::exportClicked);
    connect(exportFailedButton, &QPushButton::clicked, this, &TSendRecordsForm::exportFailedClicked);
    connect(requeueButton, &QPushButton::clicked, this, &TSendRecordsForm::requeueClicked);
    // The callback is looked up at each click, so it may be set after construction; without one
    // the button does nothing. The figures are read again even after a warning.
    connect(readReportsButton, &QPushButton::clicked, this, [this] {
        if (!readReports)
            return;
        const Text why = readReports();
        if (!why.isEmpty())
            m_seam.warn(why);
        refreshFigures();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because it fills the tables and sets the buttons prepared above.
    load();
}

// Defined here, where the generated Ui class is complete; the unique_ptr in the header could not
// delete a type that is only declared.
TSendRecordsForm::~TSendRecordsForm() = default;

void TSendRecordsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The timer runs only between show and hide, so a hidden dialog makes no periodic queries.
    m_refresh->start();
}

void TSendRecordsForm::hideEvent(QHideEvent *event)
{
    m_refresh->stop();
    QDialog::hideEvent(event);
}

void TSendRecordsForm::load()
{
    // Runs and counts are read by one query object each, and the counts are then matched by run
    // id. Row i of the table must remain entry i of m_runs: currentRun() and refreshFigures() rely
    // on it, so sorting the table by itself would attach figures to the wrong runs.
    const std::vector<RunRecord> runs = SendRecords(m_conn).runs();
    const QHash<QString, DeliveryCounts> counts = DeliveryLog(m_conn).countsByRun();
    m_runs.clear();
    runTable->setRowCount(int(runs.size()));
    for (int i = 0; i < int(runs.size()); ++i) {
        const RunRecord &r = runs[size_t(i)];
        m_runs.append(r.run);
        // The four delivery columns stay empty strings here but still get their items below, since
        // showCounts() changes existing items and creates none.
        QStringList cells(ColumnCount);
        // The stored text has a T between day and time; "T09:30:00" is shown as " 09:30:00".
        cells[Started] = QString(r.started).replace(u'T', u' ');
        cells[Ended] = QString(r.ended).replace(u'T', u' ');
        cells[Outcome] = r.outcomeText();
        cells[Planned] = QString::number(r.planned);
        // This is the number the gateway accepted, despite the field's name. The Delivered column
        // is filled from the delivery reports instead.
        cells[Accepted] = QString::number(r.delivered);
        cells[Refused] = QString::number(r.refused);
        cells[OptedOut] = QString::number(r.optedOut);
        cells[Parts] = QString::number(r.parts);
        cells[Messages] = QString::number(r.messages);
        cells[Cost] = QString::number(r.cost, 'f', 2);
        // The messages each gateway took: "main(120)，backup(30)".
        QStringList gateways;
        for (const auto &[name, messages] : r.gatewayCounts())
            gateways.append(QStringLiteral("%1(%2)").arg(name).arg(messages));
        cells[Gateways] = gateways.join(QStringLiteral("，"));
        for (int c = 0; c < cells.size(); ++c)
            runTable->setItem(i, c, new QTableWidgetItem(cells[c]));
        // A run that has no entry in the hash gets a default-constructed count.
        showCounts(i, counts.value(r.run));
    }
    runTable->resizeColumnsToContents();
    if (!runs.empty())
        runTable->selectRow(0);
    // With an empty table nothing is selected and no selection signal arrives, so this call is
    // what puts up the "no records" text.
    showRun();
}

void TSendRecordsForm::showCounts(int row, const DeliveryCounts &c)
{
    // A run without reports kept (an earlier version's, or one the gateway
    // accepted nothing of) shows no figures rather than zeros.
    const bool known = c.total() > 0;
    // Pairs each count with its column. With 3 delivered and nothing else the cells read 3, 0, 0,
    // 0; with a total of 0 all four are blank.
    const std::pair<int, qint64> cells[] = {
        {Delivered, c.delivered}, {Failed, c.failed}, {Expired, c.expired}, {Waiting, c.waiting}};
    for (const auto &[column, n] : cells) {
        const QString text = known ? QString::number(n) : QString();
        // Cells whose text is unchanged are left alone, so a refresh that brings nothing new does
        // not touch the table.
        if (QTableWidgetItem *item = runTable->item(row, column); item && item->text() != text)
            item->setText(text);
    }
}

QString TSendRecordsForm::currentRun() const
{
    const int row = runTable->currentRow();
    // A table can keep a current row after its selection is cleared, so both are checked. The
    // bounds check covers the row of -1 that Qt gives when there is no current cell.
    return row >= 0 && row < m_runs.size() && runTable->selectionModel()->hasSelection() ? m_runs[row] : QString();
}

void TSendRecordsForm::showRun()
{
    const QString id = currentRun();
    // Off first, so that the early returns below leave it off; it comes on again only for a run
    // with refused numbers.
    exportButton->setEnabled(false);
    if (id.isEmpty()) {
        runDetails->setPlainText(m_runs.isEmpty() ? QStringLiteral("还没有发送记录") : QString());
        showDelivery(QString(), {});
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
    showDelivery(id, DeliveryLog(m_conn).counts(id));
}

// Called both when another run is chosen and on each refresh of the chosen one. The label is
// always rewritten, the table below it only when needed.
void TSendRecordsForm::showDelivery(const QString &run, const DeliveryCounts &c)
{
    if (run.isEmpty())
        deliveryLabel->clear();
    else if (c.total() == 0)
        deliveryLabel->setText(QStringLiteral("这次发送没有回执记录"));
    else
        deliveryLabel->setText(QStringLiteral("回执：%1 %2，%3 %4，%5 %6，%7 %8（共%9个号码）")
                                   .arg(DeliveryLog::stateText(DeliveryState::Delivered).zh())
                                   .arg(c.delivered)
                                   .arg(DeliveryLog::stateText(DeliveryState::Failed).zh())
                                   .arg(c.failed)
                                   .arg(DeliveryLog::stateText(DeliveryState::Expired).zh())
                                   .arg(c.expired)
                                   .arg(DeliveryLog::stateText(DeliveryState::Waiting).zh())
                                   .arg(c.waiting)
                                   .arg(c.total()));
    // The list is read again only when its size changed, so a refresh keeps
    // the operator's place in it.
    const qint64 notDelivered = c.failed + c.expired;
    // m_failedShown starts at -1, so the first call passes even for an empty run with a count of
    // 0. Later, 5 failed and 2 expired make 7: a refresh that still finds 7 for the same run stops
    // here, one that finds 8 reads the list again.
    if (run == m_failedRun && notDelivered == m_failedShown)
        return;
    m_failedRun = run;
    m_failedShown = notDelivered;
    // Without a run or without failures the query is spared, and the empty list clears the table
    // and turns both buttons off.
    const std::vector<FailedNumber> failed =
        run.isEmpty() || notDelivered == 0 ? std::vector<FailedNumber>{} : DeliveryLog(m_conn).failed(run);
    failedTable->setRowCount(int(failed.size()));
    for (int i = 0; i < int(failed.size()); ++i) {
        const FailedNumber &f = failed[size_t(i)];
        // A time of 0 or less counts as unknown and gives a blank cell rather than a moment in
        // 1970.
        const QStringList cells{
            f.number, DeliveryLog::stateText(f.state).zh(), f.reason.zh(),
            f.at > 0 ? QDateTime::fromSecsSinceEpoch(f.at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString()};
        for (int col = 0; col < cells.size(); ++col)
            failedTable->setItem(i, col, new QTableWidgetItem(cells[col]));
    }
    failedTable->resizeColumnsToContents();
    exportFailedButton->setEnabled(!failed.empty());
    requeueButton->setEnabled(!failed.empty());
}

void TSendRecordsForm::refreshFigures()
{
    // Runs from a timer, and an exception must not escape into Qt's event loop, so the failure is
    // only logged. One query covers all runs; the rows themselves are not added to or removed
    // here.
    try {
        const QHash<QString, DeliveryCounts> counts = DeliveryLog(m_conn).countsByRun();
        const QString current = currentRun();
        for (int i = 0; i < m_runs.size(); ++i) {
            const DeliveryCounts c = counts.value(m_runs[i]);
            showCounts(i, c);
            if (m_runs[i] == current)
                showDelivery(current, c);
        }
    } catch (const Error &e) {
        // Another program holds info.db a moment too long: the next tick tries again.
        qWarning("send records: figures not read: %s", e.what());
    }
}

void TSendRecordsForm::reportsArrived() { refreshFigures(); }

bool TSendRecordsForm::writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed export
    // leaves an existing file as it was. The conditions run in order: nothing is committed after a
    // failed open or write.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) < 0 || !f.commit()) {
        m_seam.error(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), f.errorString()));
        return false;
    }
    return true;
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
    const QString path =
        askSavePath(QStringLiteral("导出被拒号码"), QDir::home().filePath(QStringLiteral("被拒号码.csv")));
    // An empty path means the operator cancelled, and writeFile() has already reported its own
    // failure, so both end without a further message.
    if (path.isEmpty() || !writeFile(path, refusedCsv(refused)))
        return;
    m_seam.inform(QStringLiteral("已导出%1个被拒号码到 %2").arg(refused.size()).arg(QDir::toNativeSeparators(path)));
}

void TSendRecordsForm::exportFailedClicked()
{
    const QString id = currentRun();
    if (id.isEmpty())
        return;
    // Read anew instead of taken from the table, as more reports may have come in since it was
    // filled.
    const std::vector<FailedNumber> failed = DeliveryLog(m_conn).failed(id);
    if (failed.empty()) {
        m_seam.inform(QStringLiteral("这次发送没有失败的号码"));
        return;
    }
    const QString path =
        askSavePath(QStringLiteral("导出失败号码"), QDir::home().filePath(QStringLiteral("失败号码.csv")));
    if (path.isEmpty() || !writeFile(path, failedCsv(failed)))
        return;
    m_seam.inform(QStringLiteral("已导出%1个失败号码到 %2").arg(failed.size()).arg(QDir::toNativeSeparators(path)));
}

void TSendRecordsForm::requeueClicked()
{
    const QString id = currentRun();
    if (id.isEmpty())
        return;
    Requeued r;
    // On an error the operator gets its text, and neither the callback nor the report below is
    // reached.
    try {
        r = requeueFailed(m_conn, id);
    } catch (const Error &e) {
        m_seam.error(e.text());
        return;
    }
    // The send list is only refreshed when something was added, but the report follows either way,
    // so the operator also learns that nothing was.
    if (r.added > 0 && listChanged)
        listChanged();
    m_seam.inform(requeueReport(r));
}

} // namespace qunfa
