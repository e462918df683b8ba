/*
 * Turns rows of the condition filter into the text of an SQL WHERE condition. writeCondition()
 * resolves each row's labels to a field and a Comparison, and writeTerm() checks the keyword, then
 * writes column, operator and value; a row that cannot be written throws ConditionError. TermOut
 * decides whether text values become literals, for conditionText() and conditionTerm(), or ?
 * parameters, for boundCondition(). Numbers and yes/no values are written into the text in both
 * cases, after being parsed.
 */
#include "processing/condition_builder.h"

#include "storage/recipient_db.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace qunfa {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");

// A column name as an identifier; the bracket form reads like the rest of the
// program's statements, the quoted form takes any name.
QString quoteName(const QString &name, bool postgres = false)
{
    // PostgreSQL folds unquoted names to lower case but takes quoted ones exactly, so ASCII
    // capitals are folded here: Mobile becomes "mobile". Other letters, such as Chinese ones, stay
    // as they are.
    if (postgres) {
        QString folded = name;
        for (QChar &c : folded)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        folded.replace(u'"', QStringLiteral("\"\""));
        return u'"' + folded + u'"';
    }
    // A bracketed name ends at the first ], so a name holding one takes the quoted form: a]b
    // becomes "a]b".
    if (!name.contains(u']'))
        return u'[' + name + u']';
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString operatorText(Comparison c)
{
    switch (c) {
    case Comparison::Equal: return QStringLiteral(" = ");
    case Comparison::NotEqual: return QStringLiteral(" <> ");
    case Comparison::Greater: return QStringLiteral(" > ");
    case Comparison::GreaterEqual: return QStringLiteral(" >= ");
    case Comparison::Less: return QStringLiteral(" < ");
    case Comparison::LessEqual: return QStringLiteral(" <= ");
    case Comparison::Contains: return QStringLiteral(" like ");
    }
    return {};
}

std::optional<qint64> parseInteger(const QString &keyword)
{
    // Text that is not a whole decimal number, or one beyond 64 bits, clears ok and gives nullopt.
    bool ok = false;
    const qint64 v = keyword.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> parseNumber(const QString &keyword)
{
    bool ok = false;
    const double v = keyword.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Reads a date, a time of day or both and writes it again in ISO form; the
// result holds only digits, '-', ':' and one blank.
std::optional<QString> parseDateTime(const QString &keyword)
{
    const QString t = keyword.trimmed();
    const qsizetype sep = t.indexOf(QRegularExpression(QStringLiteral("[ T]")));
    auto time = [](const QString &s) -> std::optional<QString> {
        for (const QString &f : {kTimeFormat, QStringLiteral("HH:mm")}) {
            const QTime v = QTime::fromString(s, f);
            if (v.isValid())
                return v.toString(kTimeFormat);
        }
        return std::nullopt;
    };
    auto date = [](const QString &s) -> std::optional<QString> {
        const QDate v = QDate::fromString(s, kDateFormat);
        return v.isValid() ? std::optional<QString>(v.toString(kDateFormat)) : std::nullopt;
    };
    // A separator calls for both parts: 2024-01-05T08:30 becomes 2024-01-05 08:30:00, while a date
    // with a faulty time is refused whole rather than cut down to the date.
    if (sep > 0) {
        const auto d = date(t.left(sep));
        const auto tm = time(t.mid(sep + 1).trimmed());
        if (d && tm)
            return *d + u' ' + *tm;
        return std::nullopt;
    }
    if (const auto d = date(t))
        return d;
    return time(t);
}

bool isYesNo(const QString &keyword)
{
    // Compared exactly, without the trimming that numbers and dates get.
    return keyword == kYes || keyword == kNo;
}

} // namespace


QList<SearchField> sendQueueFields()
{
    SearchField id{QStringLiteral("ID"), QStringLiteral("ID"), FieldKind::Integer};
    // Hidden fields are passed over by writeCondition(), so no condition row can name the ID.
    id.visible = false;
    return {id, SearchField{QStringLiteral("Mobile"), QStringLiteral("手机号码"), FieldKind::Text}};
}

const QStringList &comparisonLabels()
{
    // comparisonFromLabel() casts a label's position to Comparison, so this order must stay that
    // of the enum; a label moved here alone would select another operator.
    static const QStringList labels{
        QStringLiteral("等于(=)"),   QStringLiteral("不等于(<>)"),   QStringLiteral("大于(>)"),
        QStringLiteral("大于等于(>=)"), QStringLiteral("小于(<)"), QStringLiteral("小于等于(<=)"),
        kContainsLabel,
    };
    return labels;
}

std::optional<Comparison> comparisonFromLabel(const QString &label)
{
    const qsizetype i = comparisonLabels().indexOf(label);
    return i < 0 ? std::nullopt : std::optional<Comparison>(Comparison(i));
}

KeywordFault checkKeyword(const SearchField &field, Comparison comparison, const QString &keyword)
{
    // Only a keyword of length zero is Empty; blanks pass here and count as text, but fail the
    // number and date parsers.
    if (keyword.isEmpty())
        return KeywordFault::Empty;
    switch (field.kind) {
    case FieldKind::Text:
        return KeywordFault::None;
    case FieldKind::Integer:
        return parseInteger(keyword) ? KeywordFault::None : KeywordFault::NotInteger;
    case FieldKind::Number:
        return parseNumber(keyword) ? KeywordFault::None : KeywordFault::NotNumber;
    case FieldKind::YesNo:
        return isYesNo(keyword) ? KeywordFault::None : KeywordFault::NotYesNo;
    case FieldKind::DateTime:
        // Under "含有" the keyword is matched as text; otherwise it must be a
        // date or time (the picker only ever gives one).
        if (comparison == Comparison::Contains)
            return KeywordFault::None;
        return parseDateTime(keyword) ? KeywordFault::None : KeywordFault::NotDate;
    }
    return KeywordFault::None;
}

Text faultMessage(KeywordFault fault)
{
    switch (fault) {
    case KeywordFault::None: return {};
    case KeywordFault::Empty: return Text::say("查找字段、查找条件或关键字不能为空");
    case KeywordFault::NotInteger:
    case KeywordFault::NotNumber: return Text::say("查找值不匹配，请输入数字。");
    case KeywordFault::NotYesNo: return Text::say("查找值不匹配，请输入“是”或者“否”。");
    case KeywordFault::NotDate: return Text::say("查找值不匹配，请输入日期或时间。");
    }
    return {};
}

QString dateKeyword(const QDateTime &value, int tag)
{
    // Tags other than 1 and 2 give the date alone.
    switch (tag) {
    case 2: return value.toString(kDateFormat + u' ' + kTimeFormat);
    case 1: return value.toString(kTimeFormat);
    default: return value.toString(kDateFormat);
    }
}

namespace {

// Where a term's text values go: into the text as literals, or out as
// parameters with ? in their place.
struct TermOut {
    QVariantList *values = nullptr;
    bool postgres = false;
    QString value(const QString &v) const
    {
        if (!values)
            return sqlLiteral(v);
        // Values are appended as their ? is written, so the list's order is that of the
        // placeholders; a caller must place the returned text in the order of its calls.
        values->append(v);
        return QStringLiteral("?");
    }
};

QString writeTerm(const SearchField &field, Comparison comparison, const QString &keyword, const TermOut &out)
{
    // Checked first because the parse results below are dereferenced without another test.
    const KeywordFault fault = checkKeyword(field, comparison, keyword);
    if (fault != KeywordFault::None)
        throw ConditionError(faultMessage(fault));

    const bool dateOnly = field.kind == FieldKind::DateTime && field.tag == 3 && !field.lookup;
    const QString column = quoteName(field.lookup ? field.lookup->resultField : field.name, out.postgres);
    // The value with its time of day dropped.
    const QString expr = dateOnly ? QStringLiteral("date(") + column + u')' : column;

    QString op = operatorText(comparison);
    QString compared = expr;
    QString value;
    if (field.kind == FieldKind::YesNo) {
        // "含有" has nothing to find inside a yes/no value; it compares for
        // equality with the chosen value.
        if (comparison == Comparison::Contains)
            op = operatorText(Comparison::Equal);
        value = keyword == kYes ? QStringLiteral("1") : QStringLiteral("0");
    } else if (comparison == Comparison::Contains) {
        // Wildcards in the keyword keep their meaning.
        value = out.value(u'%' + keyword + u'%');
    } else {
        switch (field.kind) {
        case FieldKind::Text:
            value = out.value(keyword);
            break;
        case FieldKind::Integer:
            // The parsed number is written, not the keyword, so only digits and a sign reach the
            // statement: " 007 " becomes 7.
            value = QString::number(*parseInteger(keyword));
            break;
        case FieldKind::Number:
            // The shortest form that reads back as the same double: 1.50 becomes 1.5.
            value = QString::number(*parseNumber(keyword), 'g', QLocale::FloatingPointShortest);
            break;
        case FieldKind::DateTime:
            // Day numbers compare dates and times whatever ISO form they are stored in.
            compared = QStringLiteral("julianday(") + expr + u')';
            value = QStringLiteral("julianday(") + out.value(*parseDateTime(keyword)) + u')';
            break;
        case FieldKind::YesNo:
            break;
        }
    }

    if (!field.lookup)
        return compared + op + value;
    // The comparison runs on the lookup table's result column, and the field's key must be among
    // the 编号 of the rows found. A key absent from that table therefore matches under no
    // comparison, not even 不等于(<>).
    return quoteName(field.lookup->keyField, out.postgres) + QStringLiteral(" IN (SELECT ")
        + quoteName(QStringLiteral("编号"), out.postgres) + QStringLiteral(" FROM ")
        + quoteName(field.lookup->table, out.postgres) + QStringLiteral(" WHERE ") + compared + op + value + u')';
}

QString writeCondition(const QList<SearchField> &fields, const QList<ConditionRow> &rows, const TermOut &out)
{
    QString text;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ConditionRow &row = rows[i];
        // Labels, not column names, are matched, and the first visible field with the label wins.
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const SearchField &f) { return f.visible && f.label == row.field; });
        if (field == fields.end())
            throw ConditionError(Text::say("没有查找字段“%1”").arg(row.field));
        const auto comparison = comparisonFromLabel(row.comparison);
        if (!comparison)
            throw ConditionError(Text::say("没有查找条件“%1”").arg(row.comparison));
        // The first row's relation is not read, and anything but kRelationAnd joins with OR. No
        // brackets are written, so AND binds tighter: a OR b AND c means a OR (b AND c).
        if (i > 0)
            text += row.relation == kRelationAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        text += writeTerm(*field, *comparison, row.keyword, out);
    }
    // Without rows the text stays empty; removeMatching() takes that as nothing to remove.
    return text;
}

} // namespace

QString conditionTerm(const SearchField &field, Comparison comparison, const QString &keyword)
{
    return writeTerm(field, comparison, keyword, {});
}

QString conditionText(const QList<SearchField> &fields, const QList<ConditionRow> &rows)
{
    return writeCondition(fields, rows, {});
}

BoundCondition boundCondition(const QList<SearchField> &fields, const QList<ConditionRow> &rows, bool postgres)
{
    BoundCondition out;
    // TermOut points into out, so text and values fill together: 手机号码 含有 138 gives [Mobile] like ?
    // with %138% as its value, or "mobile" like ? for PostgreSQL.
    out.text = writeCondition(fields, rows, TermOut{&out.values, postgres});
    return out;
}

} // namespace qunfa
