#pragma once
// An Excel workbook of either kind, as the importers meet it. The content
// tells the kinds apart, not the name: an .xlsx workbook is a zip archive,
// anything else is read as Excel 97-2003. Both throw WorkbookError.
#include "sources/xls_reader.h"
#include "sources/xlsx_reader.h"

namespace qunfa {

class ExcelWorkbook {
public:
    // Opens a workbook, closing the one open before.
    void open(const QString &path);
    void close();
    bool isXlsx() const { return m_isXlsx; }
    QStringList tableNames() const;
    void openTable(const QString &name);
    QStringList fieldNames() const;
    XlsWorkbook &xls() { return m_xls; }
    XlsxWorkbook &xlsx() { return m_xlsx; }

private:
    XlsWorkbook m_xls;
    XlsxWorkbook m_xlsx;
    bool m_isXlsx = false;
};

} // namespace qunfa
