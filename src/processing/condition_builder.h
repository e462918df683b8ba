#pragma once
#include <QVariant>
// The condition query builder: turns rows of (relation, field, comparison,
// keyword) into an SQL WHERE condition. Every keyword enters the text only
// as a checked number, a 1/0 for yes/no, a parsed and re-written date, or a
// string literal with its quotes doubled, so no keyword can change what the
// statement does.
//
// How the searched data set stores its values: yes/no as 1 and 0, dates and
// times as ISO text ("yyyy-MM-dd", "HH:mm:ss" or "yyyy-MM-dd HH:mm:ss").
#include "core/error.h"
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace qunfa {

enum class FieldKind {
    Text,     // text, memo, wide text
    Integer,  // integer, auto-increment
    Number,   // any other numeric type
    YesNo,
    DateTime,
};

// A field whose values are keys into a lookup table; the field shows, and is
// searched by, one column of that table. The table's key column is 编号.
struct LookupSource {
    QString table;
    QString keyField;    // the searched data set's field that holds the key
    QString resultField; // the table's column the field shows
    QStringList columns; // every column of the table, for the drop-down
    QList<QStringList> rows;
};

struct SearchField {
    QString name;
    QString label;
    FieldKind kind = FieldKind::Text;
    // 3: compared by the date part alone. For the picker: 2 date and time,
    // 1 time of day, anything else a date.
    int tag = 0;
    bool visible = true;
    std::optional<LookupSource> lookup;
};

// The send queue as the filter sees it: ID hidden, Mobile as "手机号码".
QList<SearchField> sendQueueFields();

enum class Comparison { Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual, Contains };

// The seven labels of the comparison list, in list order.
const QStringList &comparisonLabels();
std::optional<Comparison> comparisonFromLabel(const QString &label);
inline const QString kContainsLabel = QStringLiteral("含有");

// Relation texts of the condition list.
inline const QString kRelationAnd = QStringLiteral("并且");
inline const QString kRelationOr = QStringLiteral("或者");
inline const QString kYes = QStringLiteral("是");
inline const QString kNo = QStringLiteral("否");

// "查询(&S)" with an empty condition list in the expanded dialog: there is
// nothing to query, and the dialog says so instead of running an incomplete
// statement.
inline const QString kNoConditionsText = QStringLiteral("没有查询条件，请先点击“增加条件”把条件加入列表");

// One row of the condition list, as texts.
struct ConditionRow {
    QString relation; // empty for the first row
    QString field;    // display label
    QString comparison;
    QString keyword;
};

enum class KeywordFault { None, Empty, NotInteger, NotNumber, NotYesNo, NotDate };

// The check made when a condition is added.
KeywordFault checkKeyword(const SearchField &field, Comparison comparison, const QString &keyword);
// The message the user sees for a fault (empty for None).
Text faultMessage(KeywordFault fault);

// A condition that cannot be written; what() is UTF-8 for the user.
class ConditionError : public Error {
public:
    explicit ConditionError(const Text &text) : Error(Kind::Condition, text) {}
};

// The picker's value as keyword text, by the picker's tag.
QString dateKeyword(const QDateTime &value, int tag);

// One condition without its relation. Throws ConditionError when the keyword
// does not pass checkKeyword.
QString conditionTerm(const SearchField &field, Comparison comparison, const QString &keyword);

// The whole condition: rows in order, joined by " AND " / " OR " without
// parentheses (AND binds first). Labels are looked up among the visible fields, the first
// equal label wins. Throws ConditionError for an unknown label or comparison
// or a keyword that fails its check. No rows give an empty text.
QString conditionText(const QList<SearchField> &fields, const QList<ConditionRow> &rows);

// The same condition with its text values as parameters (? in the text,
// the values in order), for a statement that binds them. On PostgreSQL a
// name is quoted as the server folds the names of tables made without
// quotes (ASCII letters in lower case).
struct BoundCondition {
    QString text;
    QVariantList values;
};
BoundCondition boundCondition(const QList<SearchField> &fields, const QList<ConditionRow> &rows, bool postgres);

} // namespace qunfa
