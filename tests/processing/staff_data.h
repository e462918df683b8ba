/*
 * Creates the tables staff and cities, describes staff to the condition builder as a list of
 * fields and reads back which IDs remain. A test calls createStaff on an open connection first,
 * then runs a statement built from staffFields, and compares staffIds before and after it. The
 * field names have to match the columns; City is the exception and reaches cities through CityId.
 */
#pragma once
// A small data set of its own for the condition builder and its dialog: one
// field of every kind, a date field compared by its day, a time field and a
// lookup field.
#include "processing/condition_builder.h"
#include "storage/recipient_db.h"

#include <QSet>

namespace qunfa::test {

inline void createStaff(Connection &conn)
{
    // Joined and JoinDay hold equal values, so different matches come from the field settings
    // alone. Row 4 is NULL except for Member, to show which conditions pass over missing values.
    conn.exec(QStringLiteral(
        "CREATE TABLE cities ([编号] INTEGER PRIMARY KEY, [名称] TEXT COLLATE NOCASE, [省份] TEXT);"
        "INSERT INTO cities VALUES (1,'甲市','甲省'),(2,'乙市','乙省');"
        "CREATE TABLE staff (ID INTEGER PRIMARY KEY, Name TEXT COLLATE NOCASE, Age INTEGER, Height REAL,"
        " Member INTEGER, Joined TEXT, JoinDay TEXT, Shift TEXT, CityId INTEGER);"
        "INSERT INTO staff VALUES"
        " (1,'O''Brien',30,1.75,1,'2024-01-05 08:30:00','2024-01-05 08:30:00','08:00:00',1),"
        " (2,'alice',42,1.6,0,'2024-01-05 00:00:00','2024-01-05 00:00:00','20:00:00',2),"
        " (3,'Bob_%',25,1.8,1,'2023-12-31 23:59:59','2023-12-31 23:59:59','12:30:00',1),"
        " (4,NULL,NULL,NULL,0,NULL,NULL,NULL,NULL);"));
}

inline QList<SearchField> staffFields()
{
    SearchField id{QStringLiteral("ID"), QStringLiteral("编号"), FieldKind::Integer};
    // Hidden, so that a condition naming its label 编号 is refused.
    id.visible = false;
    SearchField joined{QStringLiteral("Joined"), QStringLiteral("入职时间"), FieldKind::DateTime, 2};
    SearchField day{QStringLiteral("JoinDay"), QStringLiteral("入职日期"), FieldKind::DateTime, 3};
    SearchField shift{QStringLiteral("Shift"), QStringLiteral("班次"), FieldKind::DateTime, 1};
    SearchField city{QStringLiteral("City"), QStringLiteral("城市"), FieldKind::Text};
    // The last list repeats the rows inserted into cities and has to change with them.
    city.lookup = LookupSource{QStringLiteral("cities"), QStringLiteral("CityId"), QStringLiteral("名称"),
                               {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("省份")},
                               {{"1", "甲市", "甲省"}, {"2", "乙市", "乙省"}}};
    return {id,
            {QStringLiteral("Name"), QStringLiteral("姓名"), FieldKind::Text},
            {QStringLiteral("Age"), QStringLiteral("年龄"), FieldKind::Integer},
            {QStringLiteral("Height"), QStringLiteral("身高"), FieldKind::Number},
            {QStringLiteral("Member"), QStringLiteral("会员"), FieldKind::YesNo},
            joined,
            day,
            shift,
            city};
}

inline QSet<qint64> staffIds(Connection &conn)
{
    QSet<qint64> out;
    Statement s = conn.prepare(QStringLiteral("SELECT ID FROM staff"));
    while (s.next())
        out.insert(s.integer(0));
    return out;
}

} // namespace qunfa::test
