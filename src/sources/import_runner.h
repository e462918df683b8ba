#pragma once
// The import runs of the import wizard: one field of every CSV record, or one
// column of a worksheet, into the send queue.
#include "message_seam.h"
#include "progress.h"
#include "workspace.h"

#include <QStringView>

namespace qunfa {

class CsvFile;
class ExcelWorkbook;
class XlsWorkbook;
class XlsxWorkbook;

// The progress window of one run: the wizard's progress window, or a
// recording one in tests.
class ImportProgressHost {
public:
    virtual ~ImportProgressHost() = default;
    // Creates and shows the window with its caption and first status text,
    // lets pending messages run once, and returns where to report.
    virtual ProgressSink &open(const QString &caption, const QString &text) = 0;
    virtual void close() = 0;
};

struct ImportContext {
    Workspace &ws;
    MessageSeam &seam;
    ImportProgressHost &progress;
};

// How a run ended; the final box has told the user already.
struct ImportResult {
    enum Status { Done, Incomplete, Interrupted, Failed };
    Status status = Done;
    qint64 imported = 0;
};

// Removes leading and trailing characters 0..32 (blanks and control characters).
QStringView trimControl(QStringView value);

// Imports field `index` of every record after the header of a CSV text whose
// header has n fields. A record that does not split into n fields is put to
// the user: Yes skips it, No ends the run.
ImportResult ImportCsvFile(const ImportContext &ctx, QStringView csvText, int n, int index);
// The same over a file read a piece at a time: memory does not grow with it.
ImportResult ImportCsvFile(const ImportContext &ctx, const CsvFile &file, int n, int index);

// Imports column `field` of every record of the workbook's open table and
// closes the workbook.
ImportResult importExcelTable(const ImportContext &ctx, XlsWorkbook &book, int field);
ImportResult importExcelTable(const ImportContext &ctx, XlsxWorkbook &book, int field);
ImportResult importExcelTable(const ImportContext &ctx, ExcelWorkbook &book, int field);

} // namespace qunfa
