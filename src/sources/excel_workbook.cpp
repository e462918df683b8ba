/*
 * Picks one of two readers by the file's content when a book is opened, then forwards the later
 * calls to that reader.
 */
#include "sources/excel_workbook.h"

namespace qunfa {

void ExcelWorkbook::open(const QString &path)
{
    close();
    m_isXlsx = isZipFile(path);
    if (m_isXlsx)
        m_xlsx.open(path);
    else
        m_xls.open(path);
}

void ExcelWorkbook::close()
{
    // Both are closed, since the book open before may be of the other kind than the next.
    m_xls.close();
    m_xlsx.close();
}

QStringList ExcelWorkbook::tableNames() const { return m_isXlsx ? m_xlsx.tableNames() : m_xls.tableNames(); }

void ExcelWorkbook::openTable(const QString &name)
{
    if (m_isXlsx)
        m_xlsx.openTable(name);
    else
        m_xls.openTable(name);
}

QStringList ExcelWorkbook::fieldNames() const { return m_isXlsx ? m_xlsx.fieldNames() : m_xls.fieldNames(); }

} // namespace qunfa
