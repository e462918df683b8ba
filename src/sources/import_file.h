#pragma once
// A file to import numbers from, opened and checked the same way by the
// import wizard and `qunfa-cli import`: a CSV file read as it is stored, or
// a workbook sheet; then one of its fields goes into the send queue.
#include "sources/csv_reader.h"
#include "sources/excel_workbook.h"
#include "sources/import_runner.h"

#include <QStringList>
#include <optional>

namespace qunfa {

// A reason the import cannot go on, found before it runs. A serious one is
// an error about the file (shown with the caption kFileErrorCaption); the
// others ask the operator for another choice.
struct ImportProblem {
    bool serious = false;
    Text text;
};

inline const Text kFileErrorCaption = Text::say("文件错误");

// The extension alone tells a CSV file from a workbook.
bool isCsvName(const QString &path);

class ImportFile {
public:
    // Opens path, as CSV when csv says so (by default by its name). shownName
    // is the name the messages give (standard input's copy has its own).
    std::optional<ImportProblem> open(const QString &path, std::optional<bool> csv = {},
                                      const QString &shownName = {});
    void close();
    bool isCsv() const { return m_csv; }
    // The workbook's sheets ("Sheet1$"), nothing for CSV.
    QStringList tables() const { return m_tables; }
    // Opens a workbook's sheet by its name, the "$" may be left out.
    std::optional<ImportProblem> openTable(const QString &name);
    // The field names of the CSV header or of the open sheet.
    QStringList fields() const { return m_fields; }
    // The index of a field by name, or the problem that lists the fields.
    std::optional<int> fieldIndex(const QString &name, ImportProblem *problem) const;
    // The fields to keep beside the number, by name; nothing and the
    // problem that names the first one the file lacks.
    std::optional<KeptColumns> keptColumns(const QStringList &names, ImportProblem *problem) const;
    // Imports field `index` into the context's queue, with the kept columns.
    ImportResult run(const ImportContext &ctx, int index, const KeptColumns &keep = {});

    static ImportProblem noFile();
    static ImportProblem noTableChosen();
    static ImportProblem noFieldChosen();

private:
    bool m_csv = false;
    CsvFile m_csvFile;
    ExcelWorkbook m_book;
    QStringList m_tables;
    QStringList m_fields;
};

} // namespace qunfa
