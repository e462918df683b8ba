/*
 * Builds a filter out of conditions the operator enters. The chosen field and comparison decide
 * which editor shows (date picker, yes/no list or keyword box), but each editor writes its value
 * into the keyword box, so checking, adding and the button states read one place. Added conditions
 * live as rows of the tree, whose column texts are the data; queryClicked reads them back and
 * turns them into conditionWhere before accepting. The fields have to be set before the dialog is
 * shown, since showing it selects the first one.
 */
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
    conditionPanel = ui->Panel1;
    fieldCombo = ui->CBE_Field;
    comparisonCombo = ui->CB_Cond;
    keywordBox = ui->ME_Data;
    datePicker = ui->DateTimePicker1;
    lookupCombo = ui->ComboBox1;
    expandButton = ui->SpeedButton1;
    queryButton = ui->BB_Query;
    closeButton = ui->BB_Close;
    relationGroup = ui->RG_Cond;
    andRadio = ui->RG_CondAnd;
    orRadio = ui->RG_CondOr;
    addButton = ui->BB_Add;
    deleteButton = ui->BB_Delete;
    conditionList = ui->LV_SQL;

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // Fixed pixel size: the layout does not follow the screen's font size.
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(12);
    setFont(f);

    datePicker->hide();
    lookupCombo->hide();
    // Set before the signals are connected, so fieldChanged does not run on a form without fields.
    comparisonCombo->setCurrentText(kContainsLabel);

    // The keyword box drops down the rows of a lookup table, with titles.
    m_lookupRows = new QStandardItemModel(this);
    keywordBox->setModel(m_lookupRows);
    auto *view = new QTableView(keywordBox);
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setMinimumWidth(160);
    keywordBox->setView(view);
    // An editable combo box has a completer and a plain one has none, so the keyword box must stay
    // editable in the form.
    keywordBox->completer()->setCompletionMode(QCompleter::PopupCompletion);
    keywordBox->completer()->setFilterMode(Qt::MatchContains);

    conditionList->header()->setStretchLastSection(false);
    conditionList->setColumnWidth(0, 50);
    conditionList->setColumnWidth(1, 110);
    conditionList->setColumnWidth(2, 80);
    conditionList->setColumnWidth(3, 150);
    for (int c = 1; c < 4; ++c)
        conditionList->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    // The selection stays visible while the list has no focus.
    QPalette pal = conditionList->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    conditionList->setPalette(pal);

    // A changed comparison leaves the field as it was, so fieldChanged(true) stops before the
    // lookup rows are rebuilt.
    connect(fieldCombo, &QComboBox::currentIndexChanged, this, [this] { fieldChanged(false); });
    connect(comparisonCombo, &QComboBox::currentIndexChanged, this, [this] { fieldChanged(true); });
    connect(datePicker, &QDateTimeEdit::dateTimeChanged, this, &TSearchForm::pickerChanged);
    connect(lookupCombo, &QComboBox::currentIndexChanged, this, &TSearchForm::lookupChanged);
    connect(keywordBox, &QComboBox::editTextChanged, this, &TSearchForm::keywordChanged);
    // Listening to the model catches rows however they come and go, so code that adds or takes
    // items need not update the query button.
    connect(conditionList->model(), &QAbstractItemModel::rowsInserted, this, &TSearchForm::conditionsChanged);
    connect(conditionList->model(), &QAbstractItemModel::rowsRemoved, this, &TSearchForm::conditionsChanged);
    connect(conditionList, &QTreeWidget::itemSelectionChanged, this, &TSearchForm::conditionSelected);
    connect(addButton, &QPushButton::clicked, this, &TSearchForm::addClicked);
    connect(deleteButton, &QPushButton::clicked, this, &TSearchForm::deleteClicked);
    connect(expandButton, &QPushButton::clicked, this, &TSearchForm::expandClicked);
    connect(queryButton, &QPushButton::clicked, this, &TSearchForm::queryClicked);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    setWindowHeight(kCollapsedHeight);
}

TSearchForm::~TSearchForm() = default;

void TSearchForm::setSearchDataSet(const QList<SearchField> &fields)
{
    searchFields = fields;
    // The first item added to an empty combo box becomes current, which would call fieldChanged
    // before m_offered holds that field.
    const QSignalBlocker block(fieldCombo);
    for (const SearchField &f : fields) {
        if (!f.visible)
            continue;
        fieldCombo->addItem(f.label);
        fieldNames << f.name;
        // Grows in step with the combo box, so an index in one is valid in the other. With fields
        // A, a hidden B, and C, the last has index 1 in both but 2 in searchFields.
        m_offered << f;
    }
}

QString TSearchForm::keyword() const
{
    return keywordBox->currentText();
}

void TSearchForm::setKeyword(const QString &text)
{
    keywordBox->setEditText(text);
}

QList<ConditionRow> TSearchForm::conditionRows() const
{
    QList<ConditionRow> rows;
    for (int i = 0; i < conditionList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = conditionList->topLevelItem(i);
        // The order matches what addCondition writes: relation, field label, comparison label,
        // keyword.
        rows.append({item->text(0), item->text(1), item->text(2), item->text(3)});
    }
    return rows;
}

// The result points into m_offered and is good only until that list changes; it is null when no
// field is selected.
const SearchField *TSearchForm::selectedField() const
{
    const int i = fieldCombo->currentIndex();
    return i >= 0 && i < m_offered.size() ? &m_offered[i] : nullptr;
}

void TSearchForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; skipping them keeps the operator's field choice.
    if (!event->spontaneous())
        prepareFirstCondition();
}

void TSearchForm::prepareFirstCondition()
{
    if (fieldCombo->count() == 0)
        return;
    {
        // Index 0 may be current already, and then no change signal would come. Blocking it and
        // calling fieldChanged by hand gives exactly one call in both cases.
        const QSignalBlocker block(fieldCombo);
        fieldCombo->setCurrentIndex(0);
    }
    // The editor follows the type of the first field from the start.
    fieldChanged(false);
    // Typing goes to the keyword at once.
    if (keywordBox->isVisible())
        keywordBox->setFocus(Qt::OtherFocusReason);
}

// The height counts the frame while the width does not: 28 pixels come off the height, so 228
// would fix a client area 200 high.
void TSearchForm::setWindowHeight(int height)
{
    m_windowHeight = height;
    setFixedSize(kClientWidth, height - kFrameAllowance);
}

void TSearchForm::fieldChanged(bool comparisonChanged)
{
    const SearchField *f = selectedField();
    if (!f)
        return;
    // With the kContainsLabel comparison a date field keeps the keyword box, so a piece of text
    // can be typed instead of a whole date.
    if (f->kind == FieldKind::DateTime && comparisonCombo->currentText() != kContainsLabel) {
        m_pickerTag = f->tag;
        // Setting up the picker can change its value several times; these changes stay out of the
        // keyword, and the pickerChanged call below writes the final value once.
        const QSignalBlocker block(datePicker);
        const QDateTime now = QDateTime::currentDateTime();
        // Tag 1 edits a time, tag 2 a date with its time, and other tags a date alone. Only the
        // last kind gets the calendar and starts at midnight; the other two start at the current
        // moment.
        const bool date = m_pickerTag != 1 && m_pickerTag != 2;
        datePicker->setDisplayFormat(m_pickerTag == 2 ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                          : m_pickerTag == 1 ? QStringLiteral("HH:mm:ss")
                                                             : QStringLiteral("yyyy-MM-dd"));
        // A format without date or time parts pins that part; the next
        // format may need it free again.
        datePicker->clearMinimumDateTime();
        datePicker->clearMaximumDateTime();
        datePicker->setCalendarPopup(date);
        datePicker->setDateTime(date ? QDateTime(now.date(), QTime(0, 0)) : now);
        datePicker->show();
        pickerChanged();
    } else {
        datePicker->hide();
    }
    if (f->kind == FieldKind::YesNo) {
        lookupCombo->show();
        // Showing the list does not change its index, so lookupChanged would not run; the text is
        // copied here instead.
        setKeyword(lookupCombo->currentText());
    } else {
        lookupCombo->hide();
    }
    // isHidden reports the widget's own state, whereas isVisible would also be false while the
    // dialog itself is not yet on screen.
    keywordBox->setVisible(datePicker->isHidden() && lookupCombo->isHidden());
    if (comparisonChanged)
        return;

    // Swapping the drop-down rows keeps the keyword as it is.
    const QString kept = keyword();
    {
        // Clearing the rows and resetting the index can empty the edit text. With signals blocked,
        // keywordChanged does not see that and the query button keeps its state.
        const QSignalBlocker block(keywordBox);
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
            keywordBox->setModelColumn(1);
        } else {
            keywordBox->setModelColumn(0);
        }
        keywordBox->setCurrentIndex(-1);
        keywordBox->setEditText(kept);
    }
}

void TSearchForm::pickerChanged()
{
    setKeyword(dateKeyword(datePicker->dateTime(), m_pickerTag));
}

void TSearchForm::lookupChanged()
{
    setKeyword(lookupCombo->currentText());
}

// Shares one rule with conditionsChanged: the query button is enabled while there is a keyword or
// at least one condition. Each handler tests its own side first and disables the button only if
// the other side is empty too.
void TSearchForm::keywordChanged()
{
    if (!keyword().isEmpty())
        queryButton->setEnabled(true);
    else if (conditionList->topLevelItemCount() == 0)
        queryButton->setEnabled(false);
}

void TSearchForm::conditionsChanged()
{
    if (conditionList->topLevelItemCount() > 0)
        queryButton->setEnabled(true);
    else if (keyword().isEmpty())
        queryButton->setEnabled(false);
}

void TSearchForm::conditionSelected()
{
    deleteButton->setEnabled(!conditionList->selectedItems().isEmpty());
}

void TSearchForm::refuse(const QString &message, bool selectText)
{
    m_seam.inform(message);
    keywordBox->setFocus();
    if (selectText)
        keywordBox->lineEdit()->selectAll();
}

// Checks the input and appends it as a row. False means that the operator has been told why and
// the list is unchanged, so queryClicked can stop without a second message.
bool TSearchForm::addCondition()
{
    const SearchField *f = selectedField();
    const auto comparison = comparisonFromLabel(comparisonCombo->currentText());
    if (fieldCombo->currentText().isEmpty() || !f || !comparison || keyword().isEmpty()) {
        refuse(faultMessage(KeywordFault::Empty).toString(), false);
        return false;
    }
    const KeywordFault fault = checkKeyword(*f, *comparison, keyword());
    if (fault != KeywordFault::None) {
        refuse(faultMessage(fault).toString(), true);
        return false;
    }
    QString relation;
    if (conditionList->topLevelItemCount() > 0)
        relation = orRadio->isChecked() ? kRelationOr : kRelationAnd;
    auto *item = new QTreeWidgetItem({relation, fieldCombo->currentText(), comparisonCombo->currentText(), keyword()});
    for (int c = 1; c < 4; ++c)
        item->setTextAlignment(c, Qt::AlignCenter);
    // The row goes in before the keyword is cleared, so the query button is not switched off in
    // between.
    conditionList->addTopLevelItem(item);
    // A yes/no or date value stays for the next condition.
    if (lookupCombo->isHidden() && datePicker->isHidden()) {
        setKeyword(QString());
        keywordBox->setFocus();
    }
    return true;
}

void TSearchForm::addClicked()
{
    addCondition();
}

void TSearchForm::deleteClicked()
{
    const QList<QTreeWidgetItem *> selected = conditionList->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = conditionList->indexOfTopLevelItem(selected.first());
    // Must come before the row is taken out, because conditionRemoved looks for the following row
    // at index 1.
    conditionRemoved(row);
    // Taking the item out passes its ownership to the caller, so it has to be deleted here.
    delete conditionList->takeTopLevelItem(row);
}

// With rows A, "and B", "or C", removing A leaves B without a relation, then "or C"; removing B
// leaves A and "or C" with nothing to adjust.
void TSearchForm::conditionRemoved(int row)
{
    // The following row becomes the first and so has no relation.
    if (row == 0 && conditionList->topLevelItemCount() > 1)
        conditionList->topLevelItem(1)->setText(0, QString());
}

void TSearchForm::expandClicked()
{
    setWindowHeight(expandButton->isChecked() ? kExpandedHeight : kCollapsedHeight);
}

// The typed condition is added by itself only while the form is collapsed and the list is empty.
// Expanded, a keyword that was not added does not count, and an empty list leads to the message
// below.
void TSearchForm::queryClicked()
{
    // Single-condition use: the typed condition counts without adding it.
    if (conditionList->topLevelItemCount() == 0 && !keyword().isEmpty() && !expandButton->isChecked()
        && !addCondition())
        return;
    if (conditionList->topLevelItemCount() == 0) {
        m_seam.inform(kNoConditionsText);
        keywordBox->setFocus(Qt::OtherFocusReason);
        return;
    }
    try {
        // conditionWhere is assigned only if conditionText succeeds; on a ConditionError it keeps
        // its former value and the dialog stays open for a correction.
        conditionWhere = conditionText(m_offered, conditionRows());
    } catch (const ConditionError &e) {
        m_seam.inform(e.message());
        return;
    }
    accept();
}

} // namespace qunfa
