/*
 * Takes an import from a path to a finished run. open() fills the field list at once for CSV, but
 * for a workbook only the sheet list; openTable() must then supply the fields. fieldIndex() and
 * keptColumns() turn names into positions in that list, which run() hands to the importer. An
 * empty optional from open() or openTable() means success.
 */
#include "sources/import_file.h"


#include <QFileInfo>

namespace qunfa {

bool isCsvName(const QString &path)
{
    return path.right(4).toLower() == QStringLiteral(".csv");
}

ImportProblem ImportFile::noFile()
{
    return {false, Text::say("文件不存在，请重新输入")};
}

ImportProblem ImportFile::noTableChosen()
{
    return {false, Text::say("请先选择一个表")};
}

ImportProblem ImportFile::noFieldChosen()
{
    return {false, Text::say("请选择一个保存手机号码的字段")};
}

std::optional<ImportProblem> ImportFile::open(const QString &path, std::optional<bool> csv, const QString &shownName)
{
    close();
    const QString name = shownName.isEmpty() ? path : shownName;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return noFile();
    m_csv = csv.value_or(isCsvName(path));
    if (m_csv) {
        // A fresh object, since close() leaves m_csvFile as it was.
        m_csvFile = CsvFile();
        if (!m_csvFile.open(path))
            return ImportProblem{true, Text::say("%1文件打开失败\r\n%2").arg(Text(name), m_csvFile.errorString())};
        QString header;
        if (!m_csvFile.headerLine(&header))
            return ImportProblem{true, Text::say("%1文件是空的，没有可以导入的内容").arg(name)};
        // The count of these items is the record length run() passes on; an unquoted blank splits
        // too, so a header "a b,c" gives three fields.
        m_fields = splitCommaText(header);
        return std::nullopt;
    }
    try {
        m_book.open(path);
    } catch (const WorkbookError &e) {
        return ImportProblem{true, Text::say("%1文件打开失败\r\n%2").arg(Text(name), e.text())};
    }
    m_tables = m_book.tableNames();
    if (m_tables.isEmpty()) {
        m_book.close();
        return ImportProblem{false, Text::say("找不到相关的表")};
    }
    return std::nullopt;
}

void ImportFile::close()
{
    m_book.close();
    m_tables.clear();
    m_fields.clear();
}

std::optional<ImportProblem> ImportFile::openTable(const QString &name)
{
    // An exact name wins; otherwise "Sheet1" is tried as "Sheet1$". After a CSV file the list is
    // empty, so every name is refused.
    const QString table = m_tables.contains(name) ? name : name + u'$';
    if (!m_tables.contains(table))
        return ImportProblem{false, Text::say("%1\n表：%2").arg(noTableChosen().text, Text(m_tables.join(QStringLiteral(", "))))};
    try {
        m_book.openTable(table);
    } catch (const WorkbookError &e) {
        return ImportProblem{true, e.text()};
    }
    m_fields = m_book.fieldNames();
    return std::nullopt;
}

std::optional<int> ImportFile::fieldIndex(const QString &name, ImportProblem *problem) const
{
    // The match is case-sensitive, and of fields with the same name the first is taken.
    const qsizetype index = m_fields.indexOf(name);
    if (index >= 0)
        return int(index);
    *problem = {false, Text::say("%1\n字段：%2").arg(noFieldChosen().text, Text(m_fields.join(QStringLiteral(", "))))};
    return std::nullopt;
}

std::optional<KeptColumns> ImportFile::keptColumns(const QStringList &names, ImportProblem *problem) const
{
    KeptColumns keep;
    for (const QString &name : names) {
        const qsizetype index = m_fields.indexOf(name);
        if (index < 0) {
            *problem = {false, Text::say("文件中没有字段“%1”\n字段：%2")
                                   .arg(Text(name), Text(m_fields.join(QStringLiteral(", "))))};
            return std::nullopt;
        }
        // A repeated name is kept once: "a", "b", "a" over the fields a, b gives columns 0 and 1,
        // with names in step.
        if (keep.names.contains(name))
            continue;
        keep.columns.append(int(index));
        keep.names.append(name);
    }
    return keep;
}

// A workbook is closed at the end of its run and must be opened again before another; a CSV file
// is decoded anew each time.
ImportResult ImportFile::run(const ImportContext &ctx, int index, const KeptColumns &keep)
{
    if (m_csv)
        return ImportCsvFile(ctx, m_csvFile, int(m_fields.size()), index, keep);
    return importExcelTable(ctx, m_book, index, keep);
}

} // namespace qunfa
