// The query dialog on a data set of its own: integer, number, yes/no,
// date/time and lookup fields besides text.
#include "gui/search_form.h"
#include "staff_data.h"
#include "testkit.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// These labels are looked up and compared as text in the dialog's combo boxes, so they have to
// match its wording to the character, width of the brackets included.
const QString kEq = QStringLiteral("等于(=)");
const QString kGt = QStringLiteral("大于(>)");
const QString kLike = QStringLiteral("含有");
const QString kEmptyMsg = QStringLiteral("查找字段、查找条件或关键字不能为空");

// Members are built in the order they are declared and destroyed in reverse. The seam stands first
// because the form is constructed with a reference to it.
struct Dialog {
    ScriptedSeam seam;
    TSearchForm form{seam};
    Dialog()
    {
        form.setSearchDataSet(staffFields());
        // Shown at once, because the tests send mouse clicks and keys to the dialog and check
        // isVisible() after a refused query.
        form.show();
    }
    // Selects a field under a given comparison as an operator would, through the combo boxes
    // alone. A field at index 0 is approached from index 1 and any other field from index 0, so
    // the last step is a real index change and the form's reaction to it runs.
    void pick(const QString &field, const QString &comparison)
    {
        // Another field first, so that picking the wanted one is a change.
        form.fieldCombo->setCurrentIndex(form.fieldCombo->findText(field) == 0 ? 1 : 0);
        // The comparison goes in while the other field is still current. The final field change
        // then meets the wanted comparison and picks the editor for that pair, for example the
        // date picker for 入职日期 under 等于(=).
        form.comparisonCombo->setCurrentText(comparison);
        form.fieldCombo->setCurrentText(field);
    }
    // Adds a condition through the buttons; or: the or relation.
    void add(const QString &field, const QString &comparison, const QString &keyword, bool orRelation = false)
    {
        // Picking comes before the keyword, since picking a date or yes/no field writes a keyword
        // of its own and would overwrite one set earlier.
        pick(field, comparison);
        // A null keyword means "keep what picking the field put there", as the date case in
        // addKeepsOrClearsKeyword needs. An empty but non-null string is different: it is passed
        // on and clears the keyword.
        if (!keyword.isNull())
            form.setKeyword(keyword);
        (orRelation ? form.orRadio : form.andRadio)->setChecked(true);
        // Goes through the button and drops the outcome. A refused condition shows up only in the
        // seam's messages and in a list that did not grow.
        form.addButton->click();
    }
    // The relation of each listed row from top to bottom. The first row has nothing before it to
    // be joined to, so the tests expect an empty string there.
    QStringList relations() const
    {
        QStringList out;
        for (const ConditionRow &r : form.conditionRows())
            out << r.relation;
        return out;
    }
    QStringList keywords() const
    {
        QStringList out;
        for (const ConditionRow &r : form.conditionRows())
            out << r.keyword;
        return out;
    }
    // The one keyword editor now on offer. Null stands for none as well as for more than one, so a
    // single QVERIFY on the result proves that exactly one of the three is shown.
    QWidget *editor() const
    {
        QWidget *shown = nullptr;
        for (QWidget *w : {static_cast<QWidget *>(form.keywordBox), static_cast<QWidget *>(form.datePicker),
                           static_cast<QWidget *>(form.lookupCombo)}) {
            // isHidden() tells whether the widget itself was hidden, whereas isVisible() would
            // also be false whenever the window around it is not on screen.
            if (!w->isHidden()) {
                if (shown)
                    return nullptr; // two editors at once
                shown = w;
            }
        }
        return shown;
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Every test builds its own form, so no state passes from one to the next
// and their order does not matter.
class TestSearchForm : public QObject {
    Q_OBJECT
private slots:
    void design_data();
    void design();
    void choices();
    void collapseAndExpand();
    void offersVisibleFields();
    void editorFollowsField_data();
    void editorFollowsField();
    void pickerAndYesNoSetKeyword();
    void lookupDropDown();
    void addRefused_data();
    void addRefused();
    void addKeepsOrClearsKeyword();
    void queryButtonEnabled();
    void deleteButtonFollowsSelection();
    void relationsAndDeletion();
    void queryCollapsedAddsTypedCondition();
    void queryCollapsedRefusedStaysOpen();
    void queryExpandedEmptyList();
    void typingStartsInTheKeyword();
    void queryUsesOnlyListedConditions();
};

// One row per widget, found by object name, with its rectangle in the parent's coordinates. A
// width of -1 means that only the position is checked. An empty text is given for widgets whose
// text design() does not compare.
void TestSearchForm::design_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 419, 65) << QString();
    QTest::newRow("CBE_Field") << "CBE_Field" << QRect(8, 27, 153, 20) << QString();
    QTest::newRow("CB_Cond") << "CB_Cond" << QRect(168, 27, 81, 20) << QString();
    // This rectangle is shared by ME_Data, DateTimePicker1 and ComboBox1: they lie on top of each
    // other, which works only as long as one of them is shown at a time.
    QTest::newRow("ME_Data") << "ME_Data" << QRect(256, 27, 153, 20) << QString();
    QTest::newRow("DateTimePicker1") << "DateTimePicker1" << QRect(256, 27, 153, 20) << QString();
    QTest::newRow("ComboBox1") << "ComboBox1" << QRect(256, 27, 153, 20) << QString();
    // Label sizes depend on the font, so only the top left corner is fixed.
    QTest::newRow("Label3") << "Label3" << QRect(8, 11, -1, -1) << "查询字段";
    QTest::newRow("Label1") << "Label1" << QRect(168, 11, -1, -1) << "查询条件";
    QTest::newRow("Label4") << "Label4" << QRect(256, 11, -1, -1) << "查询关键字";
    QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(8, 77, 105, 25) << "进行多条件查询";
    QTest::newRow("BB_Query") << "BB_Query" << QRect(227, 77, 75, 25) << "查询(&S)";
    QTest::newRow("BB_Close") << "BB_Close" << QRect(323, 77, 75, 25) << "关闭(&C)";
    QTest::newRow("RG_Cond") << "RG_Cond" << QRect(8, 111, 185, 49) << "查找条件逻辑关系";
    QTest::newRow("BB_Add") << "BB_Add" << QRect(195, 125, 94, 25) << "增加条件(&A)";
    QTest::newRow("BB_Delete") << "BB_Delete" << QRect(307, 125, 94, 25) << "删除条件(&D)";
    // The list begins at 160, exactly where the RG_Cond frame ends (111 + 49). Moving or resizing
    // one of them means adjusting the other.
    QTest::newRow("LV_SQL") << "LV_SQL" << QRect(0, 160, 419, 153) << QString();
}

// The form is never shown here, so positions and texts must be in place once the constructor is
// done, without help from a layout that runs on show.
void TestSearchForm::design()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    ScriptedSeam seam;
    TSearchForm form(seam);
    auto *w = form.findChild<QWidget *>(name);
    // Stops at a renamed or missing widget, before the pointer is used below.
    QVERIFY(w);
    if (geometry.width() < 0)
        QCOMPARE(w->pos(), geometry.topLeft());
    else
        QCOMPARE(w->geometry(), geometry);
    // The text sits behind a different getter in each widget class, hence the casts. Panels, combo
    // boxes, pickers and the list match none of them and are checked for geometry alone.
    if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        QCOMPARE(button->text(), text);
    else if (auto *group = qobject_cast<QGroupBox *>(w))
        QCOMPARE(group->title(), text);
}

// The state straight after construction, before any data set is given: default choices, hidden
// editors, disabled buttons and the columns of the list.
void TestSearchForm::choices()
{
    ScriptedSeam seam;
    TSearchForm form(seam);
    QCOMPARE(form.windowTitle(), QStringLiteral("查询"));
    QStringList conds;
    for (int i = 0; i < form.comparisonCombo->count(); ++i)
        conds << form.comparisonCombo->itemText(i);
    QCOMPARE(conds, comparisonLabels());
    QCOMPARE(form.comparisonCombo->currentText(), kLike);
    QCOMPARE(form.lookupCombo->count(), 2);
    QCOMPARE(form.lookupCombo->itemText(0), QStringLiteral("是"));
    QCOMPARE(form.lookupCombo->itemText(1), QStringLiteral("否"));
    QCOMPARE(form.lookupCombo->currentText(), QStringLiteral("是"));
    QCOMPARE(form.andRadio->text(), QStringLiteral("并关系"));
    QCOMPARE(form.orRadio->text(), QStringLiteral("或关系"));
    QVERIFY(form.andRadio->isChecked());
    QVERIFY(form.keywordBox->isEditable());
    // With the form not shown, isVisible() would be false for all three editors, so the explicit
    // hidden flag is what tells them apart.
    QVERIFY(!form.keywordBox->isHidden());
    QVERIFY(form.datePicker->isHidden());
    QVERIFY(form.lookupCombo->isHidden());
    QCOMPARE(form.datePicker->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QVERIFY(form.datePicker->calendarPopup());
    // There is neither a keyword nor a listed condition yet, and the query button needs one of the
    // two.
    QVERIFY(!form.queryButton->isEnabled());
    QVERIFY(form.queryButton->isDefault());
    QVERIFY(!form.deleteButton->isEnabled());
    QVERIFY(form.expandButton->isCheckable());
    const QStringList titles{"关系", "查找字段", "查找条件", "关键字"};
    QCOMPARE(form.conditionList->columnCount(), 4);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(form.conditionList->headerItem()->text(c), titles[c]);
    QCOMPARE(form.conditionList->columnWidth(1), 110);
    QCOMPARE(form.conditionList->columnWidth(2), 80);
    QCOMPARE(form.conditionList->columnWidth(3), 150);
    QCOMPARE(form.conditionList->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form.conditionList->selectionBehavior(), QAbstractItemView::SelectRows);
}

void TestSearchForm::collapseAndExpand()
{
    Dialog d;
    // geometry() is relative to the parent and rect() starts at 0,0 of the form, so the comparison
    // is meaningful for widgets placed directly on the form.
    auto inside = [&](QWidget *w) { return d.form.rect().contains(w->geometry()); };
    QCOMPARE(d.form.windowHeight(), TSearchForm::kCollapsedHeight);
    QVERIFY(inside(d.form.conditionPanel) && inside(d.form.queryButton));
    // Collapsing is tested by position and not by visibility: the relation group and the list must
    // fall wholly outside the shortened window.
    QVERIFY(!d.form.rect().intersects(d.form.relationGroup->geometry()));
    QVERIFY(!d.form.rect().intersects(d.form.conditionList->geometry()));
    QTest::mouseClick(d.form.expandButton, Qt::LeftButton);
    QVERIFY(d.form.expandButton->isChecked());
    QCOMPARE(d.form.windowHeight(), TSearchForm::kExpandedHeight);
    QVERIFY(inside(d.form.relationGroup) && inside(d.form.addButton) && inside(d.form.deleteButton) && inside(d.form.conditionList));
    // The radio buttons sit inside their frame, below its title, and are
    // tall enough for their text.
    QStyleOptionGroupBox frame;
    // QGroupBox keeps its own initStyleOption() protected, so the option is filled by hand with
    // what the style needs to work out the frame, title and contents.
    frame.initFrom(d.form.relationGroup);
    // The style leaves room for a title only when the option carries one. Without the text the
    // contents would start too high and the check would let a radio button overlap the title.
    frame.text = d.form.relationGroup->title();
    frame.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect contents = d.form.relationGroup->style()->subControlRect(QStyle::CC_GroupBox, &frame,
                                                                   QStyle::SC_GroupBoxContents, d.form.relationGroup);
    const QRect title = d.form.relationGroup->style()->subControlRect(QStyle::CC_GroupBox, &frame,
                                                                QStyle::SC_GroupBoxLabel, d.form.relationGroup);
    // Radio geometry and the style's rectangles are both in the group box's coordinates, so they
    // can be compared directly. Size hints follow the font in use, which makes the checks below
    // hold for the platform the test runs on.
    for (QRadioButton *radio : {d.form.andRadio, d.form.orRadio}) {
        QVERIFY2(contents.contains(radio->geometry()), qPrintable(radio->text()));
        QVERIFY2(!title.intersects(radio->geometry()), qPrintable(radio->text()));
        QVERIFY2(radio->height() >= radio->sizeHint().height(), qPrintable(QStringLiteral("%1 < %2 in %3,%4 %5x%6").arg(radio->height()).arg(radio->sizeHint().height()).arg(contents.x()).arg(contents.y()).arg(contents.width()).arg(contents.height())));
        QVERIFY(radio->width() >= radio->sizeHint().width());
    }
    QVERIFY(!d.form.andRadio->geometry().intersects(d.form.orRadio->geometry()));
    // The same button toggles back, and the list has to leave the visible area again.
    QTest::mouseClick(d.form.expandButton, Qt::LeftButton);
    QCOMPARE(d.form.windowHeight(), TSearchForm::kCollapsedHeight);
    QVERIFY(!d.form.rect().intersects(d.form.conditionList->geometry()));
}

void TestSearchForm::offersVisibleFields()
{
    Dialog d;
    QStringList labels;
    for (int i = 0; i < d.form.fieldCombo->count(); ++i)
        labels << d.form.fieldCombo->itemText(i);
    // Expectations are derived from staffFields() and not written out, so a field added there is
    // covered at once. The order counts too, as whole lists are compared.
    QStringList expectedLabels, expectedNames;
    for (const SearchField &f : staffFields())
        if (f.visible) {
            expectedLabels << f.label;
            expectedNames << f.name;
        }
    QVERIFY(!labels.contains(QStringLiteral("编号")));
    QCOMPARE(labels, expectedLabels);
    // fieldNames runs parallel to the combo box: entry i is the column name behind label i. A
    // hidden field left in one of the two would shift every later field onto the wrong column.
    QCOMPARE(d.form.fieldNames, expectedNames);
    QCOMPARE(d.form.fieldCombo->currentIndex(), 0);
}

// Each row names a field and comparison, the editor expected for them and a pattern for the
// keyword afterwards. An empty pattern means that picking must leave the earlier keyword alone.
void TestSearchForm::editorFollowsField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("comparison");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("format");  // picker only
    QTest::addColumn<bool>("calendar");   // picker only
    QTest::addColumn<QString>("keyword"); // pattern of the keyword set by the step
    // Fields with a time take it from the clock, so only the shape of the keyword can be checked.
    // A plain date can be compared with today's value.
    const QString dt = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    const QString t = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$");
    const QString today = QStringLiteral("^") + QDate::currentDate().toString(Qt::ISODate) + u'$';
    QTest::newRow("text") << "姓名" << kEq << "ME_Data" << "" << false << "";
    QTest::newRow("integer") << "年龄" << kGt << "ME_Data" << "" << false << "";
    QTest::newRow("number") << "身高" << kEq << "ME_Data" << "" << false << "";
    QTest::newRow("yes/no") << "会员" << kEq << "ComboBox1" << "" << false << "^是$";
    // Yes/no fields keep their combo box under 含有, unlike date fields, which go back to the
    // keyword box in the "date under 含有" row.
    QTest::newRow("yes/no under 含有") << "会员" << kLike << "ComboBox1" << "" << false << "^是$";
    QTest::newRow("date and time, tag 2") << "入职时间" << kEq << "DateTimePicker1" << "yyyy-MM-dd HH:mm:ss" << false << dt;
    QTest::newRow("time, tag 1") << "班次" << kGt << "DateTimePicker1" << "HH:mm:ss" << false << t;
    QTest::newRow("date, tag 3") << "入职日期" << kEq << "DateTimePicker1" << "yyyy-MM-dd" << true << today;
    QTest::newRow("date under 含有") << "入职时间" << kLike << "ME_Data" << "" << false << "";
    QTest::newRow("lookup") << "城市" << kEq << "ME_Data" << "" << false << "";
}

void TestSearchForm::editorFollowsField()
{
    QFETCH(QString, field);
    QFETCH(QString, comparison);
    QFETCH(QString, editor);
    QFETCH(QString, format);
    QFETCH(bool, calendar);
    QFETCH(QString, keyword);
    Dialog d;
    // A recognisable keyword is planted first. Finding it again after the pick shows that the step
    // wrote nothing, and finding anything else shows that the editor supplied its own value.
    d.form.setKeyword(QStringLiteral("typed"));
    d.pick(field, comparison);
    QVERIFY(d.editor());
    QCOMPARE(d.editor()->objectName(), editor);
    if (editor == QStringLiteral("DateTimePicker1")) {
        QCOMPARE(d.form.datePicker->displayFormat(), format);
        QCOMPARE(d.form.datePicker->calendarPopup(), calendar);
        // The expected tag is looked up by label in the data set. It stays -1 if the label is not
        // there, so a mistyped row is unlikely to pass unnoticed.
        int tag = -1;
        for (const SearchField &x : staffFields())
            if (x.label == field)
                tag = x.tag;
        QCOMPARE(d.form.pickerTag(), tag);
    }
    if (keyword.isEmpty())
        QCOMPARE(d.form.keyword(), QStringLiteral("typed"));
    else
        QVERIFY2(QRegularExpression(keyword).match(d.form.keyword()).hasMatch(), qPrintable(d.form.keyword()));

    // Back to "含有": the date picker gives way to the keyword box.
    d.form.comparisonCombo->setCurrentText(kLike);
    // Only the comparison changes here, not the field, so the editor must follow either of the two
    // combo boxes.
    QCOMPARE(d.editor()->objectName(), editor == QStringLiteral("ComboBox1") ? editor : QStringLiteral("ME_Data"));
}

// Changing the picker or the yes/no box must rewrite the keyword at once, in the form that the
// current field calls for: date with time, time alone, date alone, or the word itself.
void TestSearchForm::pickerAndYesNoSetKeyword()
{
    Dialog d;
    d.pick(QStringLiteral("入职时间"), kEq);
    // Single-digit parts are chosen on purpose: 7:05:09 on 28 February has to come out zero-padded
    // as "2023-02-28 07:05:09".
    d.form.datePicker->setDateTime(QDateTime(QDate(2023, 2, 28), QTime(7, 5, 9)));
    QCOMPARE(d.form.keyword(), QStringLiteral("2023-02-28 07:05:09"));
    d.pick(QStringLiteral("班次"), kEq);
    d.form.datePicker->setTime(QTime(23, 0, 1));
    QCOMPARE(d.form.keyword(), QStringLiteral("23:00:01"));
    d.pick(QStringLiteral("入职日期"), kEq);
    d.form.datePicker->setDate(QDate(2020, 12, 1));
    QCOMPARE(d.form.keyword(), QStringLiteral("2020-12-01"));
    d.pick(QStringLiteral("会员"), kEq);
    // Picking the field has already set 是, so choosing 否 is a change the form can react to.
    d.form.lookupCombo->setCurrentText(QStringLiteral("否"));
    QCOMPARE(d.form.keyword(), QStringLiteral("否"));
}

// A lookup field fills the keyword box's drop-down with rows of another table. The operator sees
// and picks a name, while the resulting condition compares the stored key.
void TestSearchForm::lookupDropDown()
{
    Dialog d;
    d.form.setKeyword(QStringLiteral("甲"));
    d.pick(QStringLiteral("城市"), kEq);
    // Filling the drop-down must not select its first row, which would replace what was already
    // typed.
    QCOMPARE(d.form.keyword(), QStringLiteral("甲"));
    QAbstractItemModel *rows = d.form.keywordBox->model();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(rows->columnCount(), 3);
    QCOMPARE(rows->headerData(0, Qt::Horizontal).toString(), QStringLiteral("编号"));
    QCOMPARE(rows->headerData(2, Qt::Horizontal).toString(), QStringLiteral("省份"));
    QVERIFY(qobject_cast<QTableView *>(d.form.keywordBox->view()));
    // Choosing a row puts its second field into the keyword box.
    d.form.keywordBox->setCurrentIndex(1);
    QCOMPARE(d.form.keyword(), QStringLiteral("乙市"));
    d.form.addButton->click();
    d.form.expandButton->click();
    d.form.queryButton->click();
    QCOMPARE(d.form.result(), int(QDialog::Accepted));
    // The main table holds only the city's key, so the chosen name is turned into keys by a
    // subquery on the lookup table.
    QCOMPARE(d.form.conditionWhere, QStringLiteral("[CityId] IN (SELECT [编号] FROM [cities] WHERE [名称] = '乙市')"));

    // Another field drops down nothing and keeps the keyword.
    Dialog e;
    // The lookup field is picked first so that there are rows to get rid of. Starting on 姓名 would
    // leave the drop-down empty and prove nothing.
    e.pick(QStringLiteral("城市"), kEq);
    e.form.setKeyword(QStringLiteral("abc"));
    e.pick(QStringLiteral("姓名"), kEq);
    QCOMPARE(e.form.keywordBox->model()->rowCount(), 0);
    QCOMPARE(e.form.keyword(), QStringLiteral("abc"));
}

void TestSearchForm::addRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("message");
    // Whether the refused keyword ends up selected, ready to be typed over. An empty keyword has
    // nothing to select.
    QTest::addColumn<bool>("selected");
    const QString number = QStringLiteral("查找值不匹配，请输入数字。");
    QTest::newRow("empty keyword") << "姓名" << "" << kEmptyMsg << false;
    QTest::newRow("integer with a fraction") << "年龄" << "4.5" << number << true;
    // The whole keyword must be a number; a leading 1 is not enough. Numeric conditions carry the
    // keyword unquoted, as in [Age] > 26, so whatever passes this check becomes part of the
    // statement as it is.
    QTest::newRow("integer with a statement") << "年龄" << "1; DELETE FROM staff" << number << true;
    QTest::newRow("number with letters") << "身高" << "1.7m" << number << true;
}

void TestSearchForm::addRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, keyword);
    QFETCH(QString, message);
    QFETCH(bool, selected);
    Dialog d;
    d.pick(field, kEq);
    d.form.setKeyword(keyword);
    // Called directly and not through the button, because the return value is part of what is
    // tested.
    QVERIFY(!d.form.addCondition());
    QCOMPARE(d.seam.texts(), QStringList{message});
    QCOMPARE(d.form.conditionList->topLevelItemCount(), 0);
    // A refusal keeps the input, so the operator can correct it without typing it again.
    QCOMPARE(d.form.keyword(), keyword);
    if (selected)
        QCOMPARE(d.form.keywordBox->lineEdit()->selectedText(), keyword);
}

// After a successful add, a typed keyword is cleared for the next condition, while one that came
// from the yes/no box or the picker stays, since that editor still shows the value.
void TestSearchForm::addKeepsOrClearsKeyword()
{
    Dialog d;
    d.add(QStringLiteral("姓名"), kEq, QStringLiteral("bob"));
    QCOMPARE(d.form.keyword(), QString());
    d.pick(QStringLiteral("会员"), kEq);
    d.form.lookupCombo->setCurrentText(QStringLiteral("否"));
    d.form.addButton->click();
    QCOMPARE(d.form.keyword(), QStringLiteral("否"));
    // The null keyword leaves today's date in place, as set by picking the field.
    d.add(QStringLiteral("入职日期"), kEq, QString());
    QCOMPARE(d.form.keyword(), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(d.keywords(),
             (QStringList{"bob", "否", QDate::currentDate().toString(Qt::ISODate)}));
    QVERIFY(d.seam.messages.empty());
}

void TestSearchForm::queryButtonEnabled()
{
    Dialog d;
    QVERIFY(!d.form.queryButton->isEnabled());
    d.form.setKeyword(QStringLiteral("x"));
    QVERIFY(d.form.queryButton->isEnabled());
    d.form.setKeyword(QString());
    QVERIFY(!d.form.queryButton->isEnabled());
    // Adding empties the keyword, so from here it is the listed row alone that keeps the button
    // enabled. Once that row is deleted as well, nothing is left to query and the button must go
    // off.
    d.add(QStringLiteral("姓名"), kEq, QStringLiteral("x"));
    QCOMPARE(d.form.keyword(), QString());
    QVERIFY(d.form.queryButton->isEnabled());
    d.form.conditionList->setCurrentItem(d.form.conditionList->topLevelItem(0));
    d.form.deleteButton->click();
    QVERIFY(!d.form.queryButton->isEnabled());
}

void TestSearchForm::deleteButtonFollowsSelection()
{
    Dialog d;
    d.add(QStringLiteral("姓名"), kEq, QStringLiteral("a"));
    d.add(QStringLiteral("姓名"), kEq, QStringLiteral("b"));
    // Adding a condition does not select its row, so two rows are listed and there is still
    // nothing to delete.
    QVERIFY(!d.form.deleteButton->isEnabled());
    d.form.conditionList->setCurrentItem(d.form.conditionList->topLevelItem(1));
    QVERIFY(d.form.deleteButton->isEnabled());
    // This removes the selection but leaves the current item as it was. The button therefore has
    // to follow the selection, not the current item.
    d.form.conditionList->clearSelection();
    QVERIFY(!d.form.deleteButton->isEnabled());
}

void TestSearchForm::relationsAndDeletion()
{
    Dialog d;
    d.form.expandButton->click();
    // The and relation is chosen here, yet the first row stores an empty one, since no condition
    // comes before it.
    d.add(QStringLiteral("年龄"), kGt, QStringLiteral("40"));
    d.add(QStringLiteral("会员"), kEq, QStringLiteral("是"), true);
    d.add(QStringLiteral("身高"), kGt, QStringLiteral("1.78"));
    d.add(QStringLiteral("姓名"), kLike, QStringLiteral("o'b"), true);
    QCOMPARE(d.relations(), (QStringList{"", "或者", "并且", "或者"}));

    // The first row goes: the next one becomes first and loses its relation.
    d.form.conditionList->setCurrentItem(d.form.conditionList->topLevelItem(0));
    d.form.deleteButton->click();
    // Before the deletion the relations were "", 或者, 并且, 或者. Dropping the first row moves 或者 to
    // the top, where it is blanked; otherwise the condition would begin with OR.
    QCOMPARE(d.relations(), (QStringList{"", "并且", "或者"}));
    QCOMPARE(d.keywords(), (QStringList{"是", "1.78", "o'b"}));
    // A middle row goes: the others keep their relations.
    d.form.conditionList->setCurrentItem(d.form.conditionList->topLevelItem(1));
    d.form.deleteButton->click();
    QCOMPARE(d.relations(), (QStringList{"", "或者"}));

    d.form.queryButton->click();
    QCOMPARE(d.form.result(), int(QDialog::Accepted));
    // 是 becomes 1 for the yes/no column, 含有 becomes a like with % on both sides, and the quote in
    // o'b is doubled so that it does not end the SQL string.
    QCOMPARE(d.form.conditionWhere, QStringLiteral("[Member] = 1 OR [Name] like '%o''b%'"));
}

// While collapsed the list is out of sight, so querying with an empty list first adds the typed
// condition, as if the add button had been pressed, and then accepts.
void TestSearchForm::queryCollapsedAddsTypedCondition()
{
    Dialog d;
    d.pick(QStringLiteral("年龄"), kGt);
    d.form.setKeyword(QStringLiteral("26"));
    QTest::keyClick(&d.form, Qt::Key_Return); // the default button
    QCOMPARE(d.form.result(), int(QDialog::Accepted));
    QCOMPARE(d.form.conditionWhere, QStringLiteral("[Age] > 26"));
    // The condition went through the list and was not turned into SQL separately, so it was
    // checked like any other.
    QCOMPARE(d.form.conditionList->topLevelItemCount(), 1);
}

void TestSearchForm::queryCollapsedRefusedStaysOpen()
{
    Dialog d;
    d.pick(QStringLiteral("年龄"), kGt);
    d.form.setKeyword(QStringLiteral("abc"));
    d.form.queryButton->click();
    QCOMPARE(d.seam.texts(), QStringList{QStringLiteral("查找值不匹配，请输入数字。")});
    // A result of 0 is also what QDialog::Rejected gives, so this line alone cannot tell a dialog
    // that stayed open from one that was cancelled. The visibility check settles it.
    QCOMPARE(d.form.result(), 0);
    QVERIFY(d.form.isVisible());
    QCOMPARE(d.form.conditionWhere, QString());
}

// Expanded, the list is what counts: a typed but not added keyword is not taken over silently as
// it is when collapsed.
void TestSearchForm::queryExpandedEmptyList()
{
    Dialog d;
    d.form.expandButton->click();
    // The keyword is needed to enable the query button; with it off, the click would do nothing.
    d.form.setKeyword(QStringLiteral("bob"));
    d.form.queryButton->click();
    // Nothing to query: the dialog says so and stays open for a condition.
    QCOMPARE(d.form.result(), 0);
    QVERIFY(d.form.isVisible());
    QCOMPARE(d.seam.texts(), QStringList{kNoConditionsText});
    QCOMPARE(d.form.conditionWhere, QString());
    QCOMPARE(d.form.conditionList->topLevelItemCount(), 0);
}

// Opened with exec() as the menu opens it, the dialog takes typed keys in
// the keyword box.
void TestSearchForm::typingStartsInTheKeyword()
{
    ScriptedSeam seam;
    TSearchForm form(seam);
    form.setSearchDataSet(staffFields());
    QString typed;
    // exec() blocks, so the typing is queued beforehand and runs once the dialog's own event loop
    // has started.
    QTimer::singleShot(0, &form, [&] {
        if (QTest::qWaitForWindowActive(&form)) {
            // Keys go to the window and not to a chosen widget, so Qt hands them to whatever has
            // the focus. That is what shows where typing lands.
            for (char c : {'1', '3', '8'})
                QTest::keyClick(form.windowHandle(), c);
            typed = form.keyword();
        }
        // Outside the if, so that exec() returns even when the window never becomes active. The
        // test then fails on an empty string and does not hang.
        form.reject();
    });
    form.exec();
    QCOMPARE(typed, QStringLiteral("138"));
}

// The dialog is collapsed as in queryCollapsedAddsTypedCondition, but one condition is already
// listed. The typed "bob" is then left out and only the listed "alice" is queried.
void TestSearchForm::queryUsesOnlyListedConditions()
{
    Dialog d;
    d.add(QStringLiteral("姓名"), kEq, QStringLiteral("alice"));
    d.form.setKeyword(QStringLiteral("bob"));
    d.form.queryButton->click();
    QCOMPARE(d.form.conditionWhere, QStringLiteral("[Name] = 'alice'"));
}

// Creates a full QApplication, which widgets need. The .moc include after it is required because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSearchForm)
#include "test_search_form.moc"
