#pragma once
// Excel 2007 and later workbooks (.xlsx) read as tables, the way .xls
// workbooks are: every worksheet is a table named like "Sheet1$", its first
// row names the fields and every later row is a record. Cells come out as
// text: a number as its digits, a date as text. A worksheet is read as a
// stream, one row at a time, so a large sheet takes no more memory than a
// small one; only the workbook's table of shared texts is held whole.
#include "sources/workbook_error.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace qunfa {

// A workbook that cannot be read; message() is the reason for the user.
class XlsxError : public WorkbookError {
public:
    using WorkbookError::WorkbookError;
};

// Whether the file is a ZIP archive, as .xlsx workbooks are (an .xls
// workbook is not). False when the file cannot be read.
bool isZipFile(const QString &path);

class XlsxWorkbook {
public:
    XlsxWorkbook();
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook &) = delete;
    XlsxWorkbook &operator=(const XlsxWorkbook &) = delete;

    // Opens a workbook, closing the one open before. Throws XlsxError.
    void open(const QString &path);
    void close();
    bool isOpen() const;
    // The worksheets in workbook order, each name followed by "$".
    const QStringList &tableNames() const;

    // Makes a table current by its name and reads its first row. Throws
    // XlsxError for an unknown name or a sheet that cannot be read.
    void openTable(const QString &name);
    bool tableOpen() const;
    // The cells of the first row from column A to the sheet's last column;
    // an empty one is named F1, F2... after its column.
    const QStringList &fieldNames() const;
    // The rows after the first, as the sheet gives its extent (counted when
    // it gives none).
    qint64 recordCount() const;
    // The next record's cell of column `field` as text (empty for an empty
    // cell or a row the sheet leaves out); false after the last record.
    // Throws XlsxError when the sheet turns out damaged, after the records
    // before the damage. The first call after openTable fixes the column: a
    // thread reads the records ahead of the caller.
    bool nextValue(int field, QString *value);
    // The same for several columns: values[i] gets column fields[i].
    bool nextValues(const QList<int> &fields, QString *values);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qunfa
