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

    // Offers the visible fields of a data set: their labels go to CBE_Field,
    // their names to FieldNames.
    void setSearchDataSet(const QList<SearchField> &fields);

    QStringList FieldNames;
    QList<SearchField> SearchDataSet;
    QString conditionWhere;

    QFrame *Panel1;
    QComboBox *CBE_Field;
    QComboBox *CB_Cond;
    QComboBox *ME_Data;
    QDateTimeEdit *DateTimePicker1;
    QComboBox *ComboBox1;
    QPushButton *SpeedButton1;
    QPushButton *BB_Query;
    QPushButton *BB_Close;
    QGroupBox *RG_Cond;
    QRadioButton *RG_CondAnd;
    QRadioButton *RG_CondOr;
    QPushButton *BB_Add;
    QPushButton *BB_Delete;
    QTreeWidget *LV_SQL;

    // The keyword box's text.
    QString keyword() const;
    void setKeyword(const QString &text);
    // The picker's tag (see SearchField::tag).
    int pickerTag() const { return m_pickerTag; }
    // The window height as designed: kCollapsedHeight or kExpandedHeight.
    int windowHeight() const { return m_windowHeight; }
    // The rows of LV_SQL.
    QList<ConditionRow> conditionRows() const;

    bool AddCondition();

    void CBE_FieldChange(bool comparisonChanged = false);
    void DateTimePicker1Change();
    void ComboBox1Change();
    void ME_DataChange();
    void LV_SQLCustomDraw();
    void LV_SQLSelectItem();
    void BB_AddClick();
    void BB_DeleteClick();
    void LV_SQLDeletion(int row);
    void SpeedButton1Click();
    void BB_QueryClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void setWindowHeight(int height);
    const SearchField *selectedField() const;
    void refuse(const QString &message, bool selectText);

    std::unique_ptr<Ui::TSearchForm> ui;
    MessageSeam &m_seam;
    QList<SearchField> m_offered; // the fields behind CBE_Field, same index
    QStandardItemModel *m_lookupRows;
    int m_pickerTag = 0;
    int m_windowHeight = 0;
};

} // namespace qunfa
