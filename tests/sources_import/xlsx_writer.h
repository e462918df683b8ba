#pragma once
// A small writer of .xlsx workbooks, just enough to make test and bench
// fixtures: worksheets with number, shared-string, inline-string, boolean,
// formula and date cells, in the forms different programs write.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace qunfa::test {

struct XlsxCell {
    enum Kind { Number, Shared, Inline, Bool, FormulaText, Error, IsoDate, Raw };
    Kind kind = Number;
    QString text;      // Shared, Inline: runs separated by '|'; FormulaText, Error, IsoDate: the value;
                       // Raw: the XML inside the cell, as it is
    double number = 0; // Number, Bool
    int style = 0;     // a cell style of the writer (kStyle...)
    int column = -1;   // 0-based; -1: after the cell before
    QString type;      // Raw: the cell's t attribute (none when empty)
};

// The cell styles every written workbook has.
enum XlsxStyle {
    kGeneral = 0,
    kDate = 1,         // built-in format 14
    kDateTime = 2,     // built-in format 22
    kTime = 3,         // built-in format 21
    kChineseDate = 4,  // yyyy"年"m"月"d"日"
    kTwoDecimals = 5,  // 0.00
    kElapsed = 6,      // [h]:mm
    kMonthMinute = 7,  // m/d h:mm, both m's
};

XlsxCell num(double value, int style = kGeneral);
XlsxCell shared(const QString &text); // '|' splits it into rich-text runs
XlsxCell inl(const QString &text);
XlsxCell boolean(bool value);
XlsxCell formulaText(const QString &value);
XlsxCell error(const QString &value);
XlsxCell isoDate(const QString &value);
XlsxCell at(int column, XlsxCell cell);
// A cell as a broken or hostile file may have it: its type and inner XML verbatim.
XlsxCell raw(const QString &type, const QString &innerXml);

struct XlsxRow {
    qint64 number = 0; // 0: after the row before
    std::vector<XlsxCell> cells;
};

struct XlsxSheet {
    QString name;
    std::vector<XlsxRow> rows;
    // More rows, made one at a time after `rows` (for large fixtures).
    qint64 generated = 0;
    std::function<void(qint64 index, XlsxRow &row)> generate;
    bool dimension = true; // write <dimension ref="A1:..."/>
    QByteArray xml;        // when set, the worksheet's XML as it is (rows are left out)
};

struct XlsxOptions {
    bool cellRefs = true;        // write r="B7" on rows and cells
    bool prefixed = false;       // elements as <x:row> with a namespace prefix
    bool absoluteTargets = false;// relationship targets as /xl/...
    bool date1904 = false;
    bool chartSheet = false;     // a chart sheet after the worksheets
    bool phonetic = false;       // shared strings carry a phonetic guide
    bool stored = false;         // members stored instead of deflated
    QByteArray sharedStringsXml; // when set, the shared texts' XML as it is
};

// Writes the workbook; false when it cannot be written.
bool writeXlsx(const QString &path, const std::vector<XlsxSheet> &sheets, const XlsxOptions &options = {});

} // namespace qunfa::test
