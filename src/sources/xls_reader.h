#pragma once
// Excel 97-2003 workbooks (.xls) read as tables: every worksheet is a table
// named like "Sheet1$", its first row names the fields and every later row
// is a record. Cells come out as text; a number as its digits.
//
// The workbook is read by a process of its own, qunfa-xlsread beside the
// executable, for as long as it is open: a file that makes the reading
// library crash or hang ends that process, and the caller gets an XlsError.
#include "sources/workbook_error.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace qunfa {

// A workbook that cannot be read; message() is the reason for the user.
class XlsError : public WorkbookError {
public:
    using WorkbookError::WorkbookError;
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
    bool isOpen() const { return m_pid > 0; }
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

    // The reader program (tests put others in its place); empty: the one
    // beside the running executable.
    static void setReaderProgram(const QString &path);
    // Longest wait for one answer of the reader, in milliseconds (30000).
    static void setReaderTimeout(int ms);

private:
    // One exchange with the reader: sends the request (none for the first
    // reply) and returns the reply payload after its status byte. Throws
    // XlsError, and ends the reader, on a failure of any kind.
    std::string exchange(const std::string &request) const;
    [[noreturn]] void fail(const Text &message) const;
    void endReader() const;
    void fetch(qint64 record, int field) const;

    mutable pid_t m_pid = -1;
    mutable int m_fd = -1;
    QStringList m_tables;
    int m_sheet = -1;
    QStringList m_fields;
    qint64 m_records = 0;
    // Per column read (the number's and those kept beside it), the cells
    // that came with its last read: records first .. first + cells.size() - 1.
    struct Cells {
        qint64 first = 0;
        QStringList cells;
    };
    mutable QHash<int, Cells> m_columns;
};

} // namespace qunfa
