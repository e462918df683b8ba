#pragma once
// A small writer of Excel 97-2003 workbooks (BIFF8 in a Compound File), just
// enough to make test and bench fixtures: worksheets with text, number and
// blank cells. Texts go to the shared string table, or into LABEL records.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

namespace qunfa::test {

struct XlsSheet {
    QString name;
    // rows[r][c]: a QString is a text cell, a double or int a number cell, an
    // invalid QVariant no cell at all.
    std::vector<std::vector<QVariant>> rows;
};

struct XlsOptions {
    bool sharedStrings = true; // LABELSST with an SST; false: LABEL records
    bool rkNumbers = true;     // small integers as RK records, the rest NUMBER
};

QByteArray makeXls(const std::vector<XlsSheet> &sheets, const XlsOptions &options = {});
// Writes the workbook to a file; false when the file cannot be written.
bool writeXls(const QString &path, const std::vector<XlsSheet> &sheets, const XlsOptions &options = {});

} // namespace qunfa::test
