#pragma once
// Excel 97-2003 workbooks (.xls) read as tables: every worksheet is a table
// named like "Sheet1$", its first row names the fields and every later row
// is a record. Cells come out as text; a number as its digits.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace qunfa {

// A workbook that cannot be read; message() is the reason for the user.
class XlsError : public std::runtime_error {
public:
    explicit XlsError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

class XlsWorkbook {
public:
    XlsWorkbook() = default;
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook &) = delete;
    XlsWorkbook &operator=(const XlsWorkbook &) = delete;

    // Opens a workbook, closing the one open before. Throws XlsError.
    void open(const QString &path);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    // The worksheets in workbook order, each name followed by "$".
    const QStringList &tableNames() const { return m_tables; }

    // Makes a table current by its name; throws XlsError for an unknown name.
    void openTable(const QString &name);
    bool tableOpen() const { return m_sheet >= 0; }
    // The first row of the table; an empty header cell is named F1, F2...
    const QStringList &fieldNames() const { return m_fields; }
    // The rows after the first.
    qint64 recordCount() const { return m_records; }
    // The cell of a record (0 = the row after the header) as text; an empty
    // cell is the empty text. Throws XlsError when the cell cannot be read.
    QString value(qint64 record, int field) const;

private:
    QString cellText(quint32 row, quint16 column) const;
    const void *m_handle = nullptr;
    QStringList m_tables;
    int m_sheet = -1;
    QStringList m_fields;
    qint64 m_records = 0;
};

} // namespace qunfa
