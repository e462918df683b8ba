#pragma once
// TSendRecordsForm: the runs, newest first; a chosen run's message and the
// numbers the gateway refused in it, which export to a CSV file.
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui { class TSendRecordsForm; }
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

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
    QPushButton *exportButton, *closeButton;

    // Where the export goes; a save dialog unless replaced (empty: cancelled).
    std::function<QString(const QString &suggested)> askSavePath;

    void exportClicked(); // export the chosen run's refused numbers
    // The run shown in runDetails (empty: none).
    QString currentRun() const;

private:
    void load();
    void showRun();
    std::unique_ptr<Ui::TSendRecordsForm> ui;
    Connection &m_conn;
    MessageSeam &m_seam;
    QStringList m_runs;
};

} // namespace qunfa
