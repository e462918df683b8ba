#pragma once
// The import runs of the import wizard: one field of every CSV record, or one
// column of a worksheet, into the send queue.
#include "core/message_seam.h"
#include "core/progress.h"
#include "storage/workspace.h"

#include <QStringView>

namespace qunfa {

class CsvFile;
class ExcelWorkbook;
class XlsWorkbook;
class XlsxWorkbook;

struct ImportContext {
    Workspace &ws;
    MessageSeam &seam;
    ProgressHost &progress;
    // The caller tells what arrived (the opt-out list counts what it kept):
    // a run that ends normally shows no final box. Failures are still shown.
    bool quietWhenDone = false;
};

// How a run ended; the final box has told the user already.
struct ImportResult {
    enum Status { Done, Incomplete, Interrupted, Failed };
    Status status = Done;
    qint64 imported = 0;
    // Values that are no telephone number as the entry box takes one (a
    // wrong column, a number with a digit too many), and the first of them.
    qint64 invalid = 0;
    QString invalidExample;
};

// The further columns an import keeps beside each number: each one's
// index among the file's fields and its name (storage/recipient_fields.h).
// Names the list does not keep yet are added after the others.
struct KeptColumns {
    QList<int> columns;
    QStringList names;
    bool isEmpty() const { return columns.isEmpty(); }
};

// The field the numbers most likely are in: the first whose name speaks of
// a mobile number, else of a telephone or a number; else the first field.
// -1 when there is none.
int guessNumberField(const QStringList &fields);

// The line of the final box about the values that are no number; empty when
// there are none.
Text invalidValuesNote(const ImportResult &result);

// Removes leading and trailing characters 0..32 (blanks and control characters).
QStringView trimControl(QStringView value);

// Imports field `index` of every record after the header of a CSV text whose
// header has n fields. A record that does not split into n fields is put to
// the user: Yes skips it, No ends the run.
ImportResult ImportCsvFile(const ImportContext &ctx, QStringView csvText, int n, int index,
                           const KeptColumns &keep = {});
// The same over a file read a piece at a time: memory does not grow with it.
ImportResult ImportCsvFile(const ImportContext &ctx, const CsvFile &file, int n, int index,
                           const KeptColumns &keep = {});

// Imports column `field` of every record of the workbook's open table (and
// the columns kept beside it) and closes the workbook.
ImportResult importExcelTable(const ImportContext &ctx, XlsWorkbook &book, int field, const KeptColumns &keep = {});
ImportResult importExcelTable(const ImportContext &ctx, XlsxWorkbook &book, int field, const KeptColumns &keep = {});
ImportResult importExcelTable(const ImportContext &ctx, ExcelWorkbook &book, int field, const KeptColumns &keep = {});

} // namespace qunfa
