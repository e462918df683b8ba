#include "gui/search_form.h"

#include "ui_search_form.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QCompleter>

namespace qunfa {

namespace {

// Title bar and borders the window heights include.
constexpr int kFrameAllowance = 28;
constexpr int kClientWidth = 419;

} // namespace

TSearchForm::TSearchForm(MessageSeam &seam, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSearchForm>()), m_seam(seam)
{
    ui->setupUi(this);
    Panel1 = ui->Panel1;
    CBE_Field = ui->CBE_Field;
    CB_Cond = ui->CB_Cond;
    ME_Data = ui->ME_Data;
    DateTimePicker1 = ui->DateTimePicker1;
    ComboBox1 = ui->ComboBox1;
    SpeedButton1 = ui->SpeedButton1;
    BB_Query = ui->BB_Query;
    BB_Close = ui->BB_Close;
    RG_Cond = ui->RG_Cond;
    RG_CondAnd = ui->RG_CondAnd;
    RG_CondOr = ui->RG_CondOr;
    BB_Add = ui->BB_Add;
    BB_Delete = ui->BB_Delete;
    LV_SQL = ui->LV_SQL;

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // Fixed pixel size: the layout does not follow the screen's font size.
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(12);
    setFont(f);

    DateTimePicker1->hide();
    ComboBox1->hide();
    CB_Cond->setCurrentText(kContainsLabel);

    // The keyword box drops down the rows of a lookup table, with titles.
    m_lookupRows = new QStandardItemModel(this);
    ME_Data->setModel(m_lookupRows);
    auto *view = new QTableView(ME_Data);
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setMinimumWidth(160);
    ME_Data->setView(view);
    ME_Data->completer()->setCompletionMode(QCompleter::PopupCompletion);
    ME_Data->completer()->setFilterMode(Qt::MatchContains);

    LV_SQL->header()->setStretchLastSection(false);
    LV_SQL->setColumnWidth(0, 50);
    LV_SQL->setColumnWidth(1, 110);
    LV_SQL->setColumnWidth(2, 80);
    LV_SQL->setColumnWidth(3, 150);
    for (int c = 1; c < 4; ++c)
        LV_SQL->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    // The selection stays visible while the list has no focus.
    QPalette pal = LV_SQL->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    LV_SQL->setPalette(pal);

    connect(CBE_Field, &QComboBox::currentIndexChanged, this, [this] { CBE_FieldChange(false); });
    connect(CB_Cond, &QComboBox::currentIndexChanged, this, [this] { CBE_FieldChange(true); });
    connect(DateTimePicker1, &QDateTimeEdit::dateTimeChanged, this, &TSearchForm::DateTimePicker1Change);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TSearchForm::ComboBox1Change);
    connect(ME_Data, &QComboBox::editTextChanged, this, &TSearchForm::ME_DataChange);
    connect(LV_SQL->model(), &QAbstractItemModel::rowsInserted, this, &TSearchForm::LV_SQLCustomDraw);
    connect(LV_SQL->model(), &QAbstractItemModel::rowsRemoved, this, &TSearchForm::LV_SQLCustomDraw);
    connect(LV_SQL, &QTreeWidget::itemSelectionChanged, this, &TSearchForm::LV_SQLSelectItem);
    connect(BB_Add, &QPushButton::clicked, this, &TSearchForm::BB_AddClick);
    connect(BB_Delete, &QPushButton::clicked, this, &TSearchForm::BB_DeleteClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TSearchForm::SpeedButton1Click);
    connect(BB_Query, &QPushButton::clicked, this, &TSearchForm::BB_QueryClick);
    connect(BB_Close, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate
    setWindowHeight(kCollapsedHeight);
}

TSearchForm::~TSearchForm() = default;

void TSearchForm::setSearchDataSet(const QList<SearchField> &fields)
{
    SearchDataSet = fields;
    const QSignalBlocker block(CBE_Field);
    for (const SearchField &f : fields) {
        if (!f.visible)
            continue;
        CBE_Field->addItem(f.label);
        FieldNames << f.name;
        m_offered << f;
    }
}

QString TSearchForm::keyword() const
{
    return ME_Data->currentText();
}

void TSearchForm::setKeyword(const QString &text)
{
    ME_Data->setEditText(text);
}

QList<ConditionRow> TSearchForm::conditionRows() const
{
    QList<ConditionRow> rows;
    for (int i = 0; i < LV_SQL->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = LV_SQL->topLevelItem(i);
        rows.append({item->text(0), item->text(1), item->text(2), item->text(3)});
    }
    return rows;
}

const SearchField *TSearchForm::selectedField() const
{
    const int i = CBE_Field->currentIndex();
    return i >= 0 && i < m_offered.size() ? &m_offered[i] : nullptr;
}

void TSearchForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TSearchForm::FormShow()
{
    if (CBE_Field->count() == 0)
        return;
    {
        const QSignalBlocker block(CBE_Field);
        CBE_Field->setCurrentIndex(0);
    }
    // The editor follows the type of the first field from the start.
    CBE_FieldChange(false);
    // Typing goes to the keyword at once.
    if (ME_Data->isVisible())
        ME_Data->setFocus(Qt::OtherFocusReason);
}

void TSearchForm::setWindowHeight(int height)
{
    m_windowHeight = height;
    setFixedSize(kClientWidth, height - kFrameAllowance);
}

void TSearchForm::CBE_FieldChange(bool comparisonChanged)
{
    const SearchField *f = selectedField();
    if (!f)
        return;
    if (f->kind == FieldKind::DateTime && CB_Cond->currentText() != kContainsLabel) {
        m_pickerTag = f->tag;
        const QSignalBlocker block(DateTimePicker1);
        const QDateTime now = QDateTime::currentDateTime();
        const bool date = m_pickerTag != 1 && m_pickerTag != 2;
        DateTimePicker1->setDisplayFormat(m_pickerTag == 2 ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                          : m_pickerTag == 1 ? QStringLiteral("HH:mm:ss")
                                                             : QStringLiteral("yyyy-MM-dd"));
        // A format without date or time parts pins that part; the next
        // format may need it free again.
        DateTimePicker1->clearMinimumDateTime();
        DateTimePicker1->clearMaximumDateTime();
        DateTimePicker1->setCalendarPopup(date);
        DateTimePicker1->setDateTime(date ? QDateTime(now.date(), QTime(0, 0)) : now);
        DateTimePicker1->show();
        DateTimePicker1Change();
    } else {
        DateTimePicker1->hide();
    }
    if (f->kind == FieldKind::YesNo) {
        ComboBox1->show();
        setKeyword(ComboBox1->currentText());
    } else {
        ComboBox1->hide();
    }
    ME_Data->setVisible(DateTimePicker1->isHidden() && ComboBox1->isHidden());
    if (comparisonChanged)
        return;

    // Swapping the drop-down rows keeps the keyword as it is.
    const QString kept = keyword();
    {
        const QSignalBlocker block(ME_Data);
        m_lookupRows->clear();
        if (f->lookup) {
            m_lookupRows->setHorizontalHeaderLabels(f->lookup->columns);
            for (const QStringList &row : f->lookup->rows) {
                QList<QStandardItem *> items;
                for (const QString &v : row)
                    items << new QStandardItem(v);
                m_lookupRows->appendRow(items);
            }
            // The second column is the text taken into the keyword box.
            ME_Data->setModelColumn(1);
        } else {
            ME_Data->setModelColumn(0);
        }
        ME_Data->setCurrentIndex(-1);
        ME_Data->setEditText(kept);
    }
}

void TSearchForm::DateTimePicker1Change()
{
    setKeyword(dateKeyword(DateTimePicker1->dateTime(), m_pickerTag));
}

void TSearchForm::ComboBox1Change()
{
    setKeyword(ComboBox1->currentText());
}

void TSearchForm::ME_DataChange()
{
    if (!keyword().isEmpty())
        BB_Query->setEnabled(true);
    else if (LV_SQL->topLevelItemCount() == 0)
        BB_Query->setEnabled(false);
}

void TSearchForm::LV_SQLCustomDraw()
{
    if (LV_SQL->topLevelItemCount() > 0)
        BB_Query->setEnabled(true);
    else if (keyword().isEmpty())
        BB_Query->setEnabled(false);
}

void TSearchForm::LV_SQLSelectItem()
{
    BB_Delete->setEnabled(!LV_SQL->selectedItems().isEmpty());
}

void TSearchForm::refuse(const QString &message, bool selectText)
{
    m_seam.inform(message);
    ME_Data->setFocus();
    if (selectText)
        ME_Data->lineEdit()->selectAll();
}

bool TSearchForm::AddCondition()
{
    const SearchField *f = selectedField();
    const auto comparison = comparisonFromLabel(CB_Cond->currentText());
    if (CBE_Field->currentText().isEmpty() || !f || !comparison || keyword().isEmpty()) {
        refuse(faultMessage(KeywordFault::Empty).toString(), false);
        return false;
    }
    const KeywordFault fault = checkKeyword(*f, *comparison, keyword());
    if (fault != KeywordFault::None) {
        refuse(faultMessage(fault).toString(), true);
        return false;
    }
    QString relation;
    if (LV_SQL->topLevelItemCount() > 0)
        relation = RG_CondOr->isChecked() ? kRelationOr : kRelationAnd;
    auto *item = new QTreeWidgetItem({relation, CBE_Field->currentText(), CB_Cond->currentText(), keyword()});
    for (int c = 1; c < 4; ++c)
        item->setTextAlignment(c, Qt::AlignCenter);
    LV_SQL->addTopLevelItem(item);
    // A yes/no or date value stays for the next condition.
    if (ComboBox1->isHidden() && DateTimePicker1->isHidden()) {
        setKeyword(QString());
        ME_Data->setFocus();
    }
    return true;
}

void TSearchForm::BB_AddClick()
{
    AddCondition();
}

void TSearchForm::BB_DeleteClick()
{
    const QList<QTreeWidgetItem *> selected = LV_SQL->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = LV_SQL->indexOfTopLevelItem(selected.first());
    LV_SQLDeletion(row);
    delete LV_SQL->takeTopLevelItem(row);
}

void TSearchForm::LV_SQLDeletion(int row)
{
    // The following row becomes the first and so has no relation.
    if (row == 0 && LV_SQL->topLevelItemCount() > 1)
        LV_SQL->topLevelItem(1)->setText(0, QString());
}

void TSearchForm::SpeedButton1Click()
{
    setWindowHeight(SpeedButton1->isChecked() ? kExpandedHeight : kCollapsedHeight);
}

void TSearchForm::BB_QueryClick()
{
    // Single-condition use: the typed condition counts without adding it.
    if (LV_SQL->topLevelItemCount() == 0 && !keyword().isEmpty() && !SpeedButton1->isChecked()
        && !AddCondition())
        return;
    if (LV_SQL->topLevelItemCount() == 0) {
        m_seam.inform(kNoConditionsText);
        ME_Data->setFocus(Qt::OtherFocusReason);
        return;
    }
    try {
        conditionWhere = conditionText(m_offered, conditionRows());
    } catch (const ConditionError &e) {
        m_seam.inform(e.message());
        return;
    }
    accept();
}

} // namespace qunfa
