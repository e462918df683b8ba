#pragma once
// TRefusedForm: the numbers that the gateway refused one by one in earlier
// runs, with the time, the part, the code and the gateway's reason.
#include <QDialog>
#include <memory>

namespace Ui { class TRefusedForm; }
class QPushButton;
class QTableWidget;

namespace qunfa {

class Connection;
class MessageSeam;

class TRefusedForm : public QDialog {
    Q_OBJECT
public:
    TRefusedForm(QWidget *owner, Connection &conn, MessageSeam &seam);
    ~TRefusedForm() override;

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QTableWidget *refusedTable;
    QPushButton *clearButton, *closeButton;

    // Empties the record after the operator agreed.
    void clearClicked();

private:
    void load();
    std::unique_ptr<Ui::TRefusedForm> ui;
    Connection &m_conn;
    MessageSeam &m_seam;
};

} // namespace qunfa
