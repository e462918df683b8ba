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

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QListWidget *numberList;
    QLineEdit *numberEdit;
    QLabel *countLabel;
    QPushButton *addButton, *removeButton, *importButton, *closeButton;

    void addClicked(); // add what numberEdit holds
    void removeClicked(); // remove the selected numbers
    void importClicked(); // import

private:
    void load();
    std::unique_ptr<Ui::TOptOutForm> ui;
    const Workspace &m_ws;
    MessageSeam &m_seam;
    std::function<void(QWidget *, Workspace &)> m_importInto;
};

} // namespace qunfa
