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

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QGroupBox *carrierGroup;
    QRadioButton *allCarriersRadio;
    QRadioButton *mobileRadio;
    QRadioButton *unicomRadio;
    QLabel *citiesLabel;
    QTreeWidget *regionTree;
    QLabel *sectionsLabel;
    QLabel *sectionCountLabel;
    QListWidget *sectionList;
    QLabel *selectionLabel;
    QPushButton *addButton;
    QPushButton *cancelButton;

    // Column count of sectionList: its width div 80 + 1.
    int listColumns() const { return m_columns; }

    void fillRegionTree();
    void regionChanged(QTreeWidgetItem *node);
    void carrierChanged();
    void sectionSelectionChanged();
    void layOutSections();
    void addClicked();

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
    std::unique_ptr<Connection> m_regions; // info.db's regions for a list on a server
    MessageSeam &m_seam;
    int m_columns = 1;
    QSet<int> m_selected; // rows selected before the latest click
    bool m_refilling = false;
    bool m_running = false;
};

} // namespace qunfa
