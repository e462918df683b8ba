#include "xls_reader.h"

#include <QFile>
#include <cmath>
#include <freexl.h>

namespace qunfa {

XlsError::XlsError(const QString &message) : std::runtime_error(message.toUtf8().toStdString()) {}

namespace {

QString reason(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("文件不存在或无法读取");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return QStringLiteral("不是Excel 97-2003工作簿（.xls），或文件已损坏");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    case FREEXL_BIFF_INVALID_BOF:
        return QStringLiteral("文件中没有可以读取的工作簿");
    default:
        return QStringLiteral("工作簿已损坏或格式不受支持（错误代码%1）").arg(rc);
    }
}

} // namespace

XlsWorkbook::~XlsWorkbook()
{
    close();
}

void XlsWorkbook::close()
{
    if (m_handle)
        freexl_close(m_handle);
    m_handle = nullptr;
    m_tables.clear();
    m_sheet = -1;
    m_fields.clear();
    m_records = 0;
}

void XlsWorkbook::open(const QString &path)
{
    close();
    const void *handle = nullptr;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &handle);
    if (rc != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        throw XlsError(reason(rc));
    }
    m_handle = handle;
    unsigned int info = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        close();
        throw XlsError(QStringLiteral("工作簿设有密码保护，无法读取"));
    }
    unsigned int sheets = 0;
    freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    for (unsigned int i = 0; i < sheets; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
            m_tables.append(QString::fromUtf8(name) + u'$');
    }
}

void XlsWorkbook::openTable(const QString &name)
{
    const qsizetype index = m_tables.indexOf(name);
    if (!m_handle || index < 0)
        throw XlsError(QStringLiteral("工作簿中没有表%1").arg(name));
    m_sheet = -1;
    m_fields.clear();
    m_records = 0;
    int rc = freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(m_handle, &rows, &columns);
    if (rc != FREEXL_OK)
        throw XlsError(reason(rc));
    m_sheet = int(index);
    if (rows == 0)
        return;
    for (unsigned short c = 0; c < columns; ++c) {
        QString name = cellText(0, c);
        m_fields.append(name.isEmpty() ? QStringLiteral("F%1").arg(c + 1) : name);
    }
    m_records = qint64(rows) - 1;
}

QString XlsWorkbook::value(qint64 record, int field) const
{
    if (m_sheet < 0 || record < 0 || record >= m_records || field < 0 || field >= m_fields.size())
        throw XlsError(QStringLiteral("表中没有这个单元格"));
    return cellText(quint32(record + 1), quint16(field));
}

QString XlsWorkbook::cellText(quint32 row, quint16 column) const
{
    FreeXL_CellValue cell;
    const int rc = freexl_get_cell_value(m_handle, row, column, &cell);
    if (rc != FREEXL_OK)
        throw XlsError(reason(rc));
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: {
        // Fifteen significant digits, as the sheet shows them: a phone number
        // stored as a number comes out as its digits, without exponent or ".0".
        const double d = cell.value.double_value;
        if (std::abs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qint64(d)); // the same digits, much faster
        return QString::number(d, 'g', 15);
    }
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
    default:
        return QString();
    }
}

} // namespace qunfa
