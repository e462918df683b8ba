#pragma once
// TNumsSectionForm: picks number sections of a province or city and writes
// all their numbers into the send queue.
#include "core/message_seam.h"
#include "sources/section_generator.h"
#include "storage/workspace.h"

#include <QDialog>
#include <QSet>
#include <functional>
#include <memory>

namespace Ui { class TNumsSectionForm; }
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qunfa {

class TNumsSectionForm : public QDialog {
    Q_OBJECT
public:
    TNumsSectionForm(QWidget *parent, Workspace &ws, MessageSeam &seam);
    ~TNumsSectionForm() override;

    QGroupBox *GroupBox1;
    QRadioButton *RadioButton1;
    QRadioButton *RadioButton2;
    QRadioButton *RadioButton3;
    QLabel *Label1;
    QTreeWidget *TreeView1;
    QLabel *Label2;
    QLabel *Label4;
    QListWidget *ListBox1;
    QLabel *Label5;
    QPushButton *Button1;
    QPushButton *Button2;

    // Column count of ListBox1: its width div 80 + 1.
    int listColumns() const { return m_columns; }

    void FormCreate();
    void TreeView1Change(QTreeWidgetItem *node);
    void RadioButton3Click();
    void ListBox1Click();
    void FormResize();
    void Button1Click();

    // A run is one use of the dialog: it cannot be closed or started again meanwhile.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Carrier checkedCarrier() const;
    QTreeWidgetItem *selectedNode() const;
    QSet<int> selectedRows() const;
    void showSelectionSummary(qsizetype count);
    // Errors that reach a handler go to the standard error box.
    void guarded(const std::function<void()> &handler);

    std::unique_ptr<Ui::TNumsSectionForm> ui;
    Workspace &m_ws;
    MessageSeam &m_seam;
    int m_columns = 1;
    QSet<int> m_selected; // rows selected before the latest click
    bool m_refilling = false;
    bool m_running = false;
};

} // namespace qunfa
