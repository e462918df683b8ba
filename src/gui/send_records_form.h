#pragma once
// TSendRecordsForm: the runs, newest first, with what became of their
// numbers as the delivery reports tell it; a chosen run's message, the
// numbers the gateway refused in it and those it did not get through to,
// which export to CSV files and go back on the send list.
#include "sending/delivery_log.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

namespace Ui { class TSendRecordsForm; }
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qunfa {

class Connection;
class MessageSeam;

class TSendRecordsForm : public QDialog {
    Q_OBJECT
public:
    TSendRecordsForm(QWidget *owner, Connection &conn, MessageSeam &seam);
    ~TSendRecordsForm() override;

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QTableWidget *runTable;
    QPlainTextEdit *runDetails;
    QLabel *deliveryLabel;     // the chosen run's figures
    QTableWidget *failedTable; // the chosen run's numbers that failed or expired
    QPushButton *exportButton, *exportFailedButton, *requeueButton, *readReportsButton, *closeButton;

    // Where an export goes; a save dialog unless replaced (empty: cancelled).
    std::function<QString(const QString &title, const QString &suggested)> askSavePath;
    // Told after numbers went back on the send list, so the window shows them.
    std::function<void()> listChanged;
    // Reads the gateway's reports now (读取回执); the reason when it cannot.
    std::function<Text()> readReports;

    void exportClicked();       // export the chosen run's refused numbers
    void exportFailedClicked(); // export its failed numbers
    void requeueClicked();      // put its failed numbers back on the send list
    // The run shown in runDetails (empty: none).
    QString currentRun() const;

    // The figures are read again this often while the dialog is open.
    static constexpr int kRefreshMs = 2000;
    // Columns of runTable.
    enum Column {
        Started, Ended, Outcome, Planned, Accepted, Delivered, Failed, Expired, Waiting, Refused, OptedOut,
        Parts, Messages, Cost, Gateways, ColumnCount
    };

public slots:
    // Reports were applied: the figures are read again.
    void reportsArrived();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void load();
    void showRun();
    void refreshFigures();
    void showCounts(int row, const DeliveryCounts &c);
    void showDelivery(const QString &run, const DeliveryCounts &c);
    bool writeFile(const QString &path, const QByteArray &bytes);
    std::unique_ptr<Ui::TSendRecordsForm> ui;
    Connection &m_conn;
    MessageSeam &m_seam;
    QTimer *m_refresh;
    QStringList m_runs;
    // The failed list as shown: for which run, at which count.
    QString m_failedRun;
    qint64 m_failedShown = -1;
};

} // namespace qunfa
