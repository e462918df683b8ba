#include "sources/import_file.h"


#include <QFileInfo>

namespace qunfa {

bool isCsvName(const QString &path)
{
    return path.right(4).toLower() == QStringLiteral(".csv");
}

ImportProblem ImportFile::noFile()
{
    return {false, QStringLiteral("文件不存在，请重新输入")};
}

ImportProblem ImportFile::noTableChosen()
{
    return {false, QStringLiteral("请先选择一个表")};
}

ImportProblem ImportFile::noFieldChosen()
{
    return {false, QStringLiteral("请选择一个保存手机号码的字段")};
}

std::optional<ImportProblem> ImportFile::open(const QString &path, std::optional<bool> csv, const QString &shownName)
{
    close();
    const QString name = shownName.isEmpty() ? path : shownName;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return noFile();
    m_csv = csv.value_or(isCsvName(path));
    if (m_csv) {
        m_csvFile = CsvFile();
        if (!m_csvFile.open(path))
            return ImportProblem{true, name + QStringLiteral("文件打开失败\r\n") + m_csvFile.errorString()};
        QString header;
        if (!m_csvFile.headerLine(&header))
            return ImportProblem{true, name + QStringLiteral("文件是空的，没有可以导入的内容")};
        m_fields = splitCommaText(header);
        return std::nullopt;
    }
    try {
        m_book.open(path);
    } catch (const WorkbookError &e) {
        return ImportProblem{true, name + QStringLiteral("文件打开失败\r\n") + e.message()};
    }
    m_tables = m_book.tableNames();
    if (m_tables.isEmpty()) {
        m_book.close();
        return ImportProblem{false, QStringLiteral("找不到相关的表")};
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
    const QString table = m_tables.contains(name) ? name : name + u'$';
    if (!m_tables.contains(table))
        return ImportProblem{false, noTableChosen().text + u'\n' + QStringLiteral("表：") + m_tables.join(QStringLiteral(", "))};
    try {
        m_book.openTable(table);
    } catch (const WorkbookError &e) {
        return ImportProblem{true, e.message()};
    }
    m_fields = m_book.fieldNames();
    return std::nullopt;
}

std::optional<int> ImportFile::fieldIndex(const QString &name, ImportProblem *problem) const
{
    const qsizetype index = m_fields.indexOf(name);
    if (index >= 0)
        return int(index);
    *problem = {false, noFieldChosen().text + u'\n' + QStringLiteral("字段：") + m_fields.join(QStringLiteral(", "))};
    return std::nullopt;
}

ImportResult ImportFile::run(const ImportContext &ctx, int index)
{
    if (m_csv)
        return ImportCsvFile(ctx, m_csvFile, int(m_fields.size()), index);
    return importExcelTable(ctx, m_book, index);
}

} // namespace qunfa
