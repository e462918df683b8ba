#pragma once
// TOptOutForm: the opt-out list, with numbers typed in, imported from a file
// or removed.
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui { class TOptOutForm; }
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qunfa {

class Connection;
class MessageSeam;
struct Workspace;

class TOptOutForm : public QDialog {
    Q_OBJECT
public:
    // importInto runs the import wizard on the workspace it is given and
    // returns whether it imported; its numbers then join the list.
    TOptOutForm(QWidget *owner, const Workspace &ws, MessageSeam &seam,
                std::function<void(QWidget *owner, Workspace &into)> importInto);
    ~TOptOutForm() override;

    QListWidget *LB_Numbers;
    QLineEdit *Edit1;
    QLabel *Label2;
    QPushButton *Button1, *Button2, *Button3, *Button4;

    void Button1Click(); // add what Edit1 holds
    void Button2Click(); // remove the selected numbers
    void Button3Click(); // import

private:
    void load();
    std::unique_ptr<Ui::TOptOutForm> ui;
    const Workspace &m_ws;
    MessageSeam &m_seam;
    std::function<void(QWidget *, Workspace &)> m_importInto;
};

} // namespace qunfa
