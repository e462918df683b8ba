#pragma once
// TSearchForm: the query dialog that builds a WHERE condition from a list of
// field/comparison/keyword rows over any data set's visible fields.
#include "processing/condition_builder.h"
#include "core/message_seam.h"

#include <QDialog>
#include <memory>

namespace Ui { class TSearchForm; }
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTreeWidget;

namespace qunfa {

class TSearchForm : public QDialog {
    Q_OBJECT
public:
    // Window heights, title bar included.
    static constexpr int kCollapsedHeight = 139;
    static constexpr int kExpandedHeight = 341;

    explicit TSearchForm(MessageSeam &seam, QWidget *parent = nullptr);
    ~TSearchForm() override;

    // Offers the visible fields of a data set: their labels go to fieldCombo,
    // their names to fieldNames.
    void setSearchDataSet(const QList<SearchField> &fields);

    QStringList fieldNames;
    QList<SearchField> searchFields;
    QString conditionWhere;

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QFrame *conditionPanel;
    QComboBox *fieldCombo;
    QComboBox *comparisonCombo;
    QComboBox *keywordBox;
    QDateTimeEdit *datePicker;
    QComboBox *lookupCombo;
    QPushButton *expandButton;
    QPushButton *queryButton;
    QPushButton *closeButton;
    QGroupBox *relationGroup;
    QRadioButton *andRadio;
    QRadioButton *orRadio;
    QPushButton *addButton;
    QPushButton *deleteButton;
    QTreeWidget *conditionList;

    // The keyword box's text.
    QString keyword() const;
    void setKeyword(const QString &text);
    // The picker's tag (see SearchField::tag).
    int pickerTag() const { return m_pickerTag; }
    // The window height as designed: kCollapsedHeight or kExpandedHeight.
    int windowHeight() const { return m_windowHeight; }
    // The rows of conditionList.
    QList<ConditionRow> conditionRows() const;

    bool addCondition();

    void fieldChanged(bool comparisonChanged = false);
    void pickerChanged();
    void lookupChanged();
    void keywordChanged();
    void conditionsChanged();
    void conditionSelected();
    void addClicked();
    void deleteClicked();
    void conditionRemoved(int row);
    void expandClicked();
    void queryClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void prepareFirstCondition();
    void setWindowHeight(int height);
    const SearchField *selectedField() const;
    void refuse(const QString &message, bool selectText);

    std::unique_ptr<Ui::TSearchForm> ui;
    MessageSeam &m_seam;
    QList<SearchField> m_offered; // the fields behind fieldCombo, same index
    QStandardItemModel *m_lookupRows;
    int m_pickerTag = 0;
    int m_windowHeight = 0;
};

} // namespace qunfa
