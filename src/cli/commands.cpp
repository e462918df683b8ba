#include "commands.h"

#include "account_ops.h"
#include "args.h"
#include "english.h"
#include "condition_builder.h"
#include "csv_reader.h"
#include "excel_workbook.h"
#include "exit_status.h"
#include "gateway_settings.h"
#include "mobile_sdk.h"
#include "import_runner.h"
#include "input_limits.h"
#include "ini_file_rm.h"
#include "number_entry.h"
#include "opt_out.h"
#include "queue_commands.h"
#include "section_generator.h"
#include "send_engine.h"
#include "send_journal.h"
#include "send_records.h"
#include "send_queue.h"
#include "settings.h"
#include "startup.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QRegularExpression>
#include <QThread>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <cstring>

namespace qunfa::cli {

Session::Session(AppPaths p) : paths(std::move(p)) {}

Session::~Session() = default;

Workspace &Session::workspace(Rows rows)
{
    if (!m_workspace) {
        connection();
        m_list = std::make_unique<ListQuery>(*m_connection);
        m_command = std::make_unique<Command>(*m_connection);
        m_workspace = std::make_unique<Workspace>(Workspace{paths, *m_connection, *m_list, *m_command});
    }
    // No window shows the list: most commands need its count alone.
    const bool wanted = rows == Rows::Loaded;
    if (m_list->isOpen() && m_list->rowsWanted() != wanted)
        m_list->close();
    m_list->setRowsWanted(wanted);
    m_list->open();
    return *m_workspace;
}

Connection &Session::connection()
{
    if (!m_connection)
        m_connection = std::make_unique<Connection>(paths.database(), databasePassword(paths));
    return *m_connection;
}

int Session::refuse(const QString &text)
{
    console.message(stderr, text);
    return exit_status::kFailure;
}

QString isoWithOffset(const QString &stored)
{
    if (stored.isEmpty())
        return stored;
    QDateTime t = QDateTime::fromString(stored, Qt::ISODate);
    if (!t.isValid())
        return stored;
    // Stored in local time without a zone; the offset makes it one instant.
    if (t.timeSpec() == Qt::LocalTime)
        t = t.toOffsetFromUtc(t.offsetFromUtc());
    return t.toString(Qt::ISODate);
}

namespace {

// The count label of the main window after a change of the list.
void showCount(Session &s)
{
    s.seam.inform(QStringLiteral("共%1条").arg(s.workspace().list.rowCount()));
}

void noPositional(const Args &a)
{
    if (!a.positional.isEmpty())
        throw UsageError(tr(QStringLiteral("多余的参数 %1"), QStringLiteral("unexpected argument %1")).arg(a.positional.first()));
}

QString cannotRead(const QString &path)
{
    return tr(QStringLiteral("无法读取文件：%1"), QStringLiteral("cannot read %1")).arg(path);
}

// "-" names standard input wherever a file is read.
bool isStdin(const QString &path)
{
    return path == QStringLiteral("-");
}

bool openInput(QFile &f, const QString &path)
{
    if (isStdin(path))
        return f.open(stdin, QIODevice::ReadOnly);
    f.setFileName(path);
    return f.open(QIODevice::ReadOnly);
}

QString tooLarge(const QString &path, qint64 limit)
{
    if (isStdin(path))
        return tr(QStringLiteral("标准输入的内容太多（最多%1字节）"), QStringLiteral("standard input is too large (at most %1 bytes)"))
            .arg(limit);
    return tr(QStringLiteral("文件太大：%1（最多%2字节）"), QStringLiteral("%1 is too large (at most %2 bytes)")).arg(path).arg(limit);
}

// A whole file, or standard input for "-", of at most `limit` bytes; a
// larger one is refused once a byte more than that came, never held whole.
// *why is the reason when there are no bytes.
std::optional<QByteArray> readFile(const QString &path, qint64 limit, QString *why)
{
    QFile f;
    *why = cannotRead(path);
    if (!openInput(f, path))
        return std::nullopt;
    QByteArray bytes;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(chunk.data(), qMin<qint64>(chunk.size(), limit + 1 - bytes.size()));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(chunk.constData(), n);
        if (bytes.size() > limit) {
            *why = tooLarge(path, limit);
            return std::nullopt;
        }
    }
}

// A secret is the first line of a file, or of standard input for "-"; it
// never comes on the command line, where other users can read it. A line
// longer than any password is refused without reading on.
std::optional<QString> readSecret(const QString &path, QString *why)
{
    QFile f;
    *why = cannotRead(path);
    if (!openInput(f, path))
        return std::nullopt;
    const qint64 limit = inputLimits().secretLineBytes;
    QByteArray line;
    char c = 0;
    for (;;) {
        const qint64 n = f.read(&c, 1);
        if (n < 0)
            return std::nullopt;
        if (n == 0 || c == '\n')
            break;
        line += c;
        if (line.size() > limit) {
            *why = tr(QStringLiteral("密码文件的第一行太长：%1（最多%2字节）"),
                      QStringLiteral("the first line of %1 is too long for a password (at most %2 bytes)"))
                       .arg(isStdin(path) ? tr(QStringLiteral("标准输入"), QStringLiteral("standard input")) : path)
                       .arg(limit);
            return std::nullopt;
        }
    }
    while (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// One JSON object on a line of standard output: what --json prints.
void printJson(const QJsonObject &object)
{
    writeStdout(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

// A JSON string of UTF-8 text, for output written piece by piece.
void appendJsonString(QByteArray &out, const QByteArray &utf8)
{
    out += '"';
    for (const char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (uchar(c) < 0x20) {
            out += "\\u00";
            out += QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    out += '"';
}

const QString kJson = QStringLiteral("json");

// The gateway component of the stored kind with the stored server, as the
// main window sets it up.
std::unique_ptr<MobileSdk> connectGateway(const AppPaths &paths)
{
    return makeGateway(paths);
}

// ---- the list ----

CommandRun parseList(const QStringList &args)
{
    const Args a(args, {}, {kJson});
    noPositional(a);
    const bool json = a.has(kJson);
    return [json](Session &s) {
        // Straight from the table to the output, without a snapshot; the
        // JSON's count therefore comes after the numbers.
        Connection &conn = s.connection();
        const JobCache cache = JobCache::forScan(conn);
        SendQueue queue(conn);
        QByteArray chunk;
        qint64 count = 0;
        if (json)
            chunk = "{\"numbers\":[";
        bool intact = true;
        queue.readAll([&](qint64, const char *text, int size) {
            if (json) {
                if (count > 0)
                    chunk += ',';
                appendJsonString(chunk, QByteArray::fromRawData(text, size));
            } else {
                chunk.append(text, size);
                chunk += '\n';
            }
            ++count;
            if (chunk.size() >= 65536) {
                writeStdout(chunk);
                chunk.clear();
                intact = stdoutIntact();
            }
            return intact;
        });
        if (!intact)
            return exit_status::kFailure; // main() says why
        if (json)
            chunk += "],\"count\":" + QByteArray::number(count) + "}\n";
        writeStdout(chunk);
        return 0;
    };
}

CommandRun parseCount(const QStringList &args)
{
    const Args a(args, {}, {kJson});
    noPositional(a);
    const bool json = a.has(kJson);
    return [json](Session &s) {
        const qsizetype count = s.workspace().list.rowCount();
        if (json)
            printJson({{QStringLiteral("count"), count}});
        else
            s.console.out(QString::number(count));
        return 0;
    };
}

CommandRun parseAdd(const QStringList &args)
{
    const Args a(args, {QStringLiteral("from-file")});
    const std::optional<QString> file = a.value(QStringLiteral("from-file"));
    if (file.has_value() == !a.positional.isEmpty())
        throw UsageError(tr(QStringLiteral("请给出号码或 --from-file 文件，二者取一"),
                            QStringLiteral("give numbers or --from-file FILE, not both")));
    const QStringList numbers = a.positional;
    return [numbers, file](Session &s) {
        QStringList lines = numbers;
        if (file) {
            QString why;
            const std::optional<QByteArray> bytes = readFile(*file, inputLimits().numberListBytes, &why);
            if (!bytes)
                return s.refuse(why);
            // One number a line, as typed into the entry box.
            lines = boxLines(decodeCsvBytes(*bytes));
        }
        const EntryMove moved = moveEntryLines(lines, s.workspace().list);
        showCount(s);
        if (!moved.error.isEmpty()) {
            s.seam.error(moved.error);
            return 1;
        }
        if (moved.invalid)
            return s.refuse(invalidNumberMessage(lines[moved.consumed]));
        return 0;
    };
}

// ---- import ----

class TerminalImportHost : public ImportProgressHost {
public:
    explicit TerminalImportHost(Console &console) : m_console(console) {}
    ProgressSink &open(const QString &, const QString &text) override
    {
        m_sink.emplace(m_console, text);
        m_sink->pump();
        return *m_sink;
    }
    void close() override
    {
        if (m_sink)
            m_sink->finish();
    }

private:
    Console &m_console;
    std::optional<TerminalProgress> m_sink;
};

// Answers the question about a record of the wrong length.
qint64 mismatchAnswers(const std::optional<QString> &choice)
{
    if (!choice || *choice == QStringLiteral("stop"))
        return 0;
    if (*choice == QStringLiteral("skip"))
        return std::numeric_limits<qint64>::max();
    throw UsageError(tr(QStringLiteral("--on-mismatch 只能是 skip 或 stop"),
                        QStringLiteral("--on-mismatch takes skip or stop")));
}

QString fieldNotFound(const QStringList &fields)
{
    return QStringLiteral("请选择一个保存手机号码的字段\n")
        + tr(QStringLiteral("字段："), QStringLiteral("fields: ")) + fields.join(QStringLiteral(", "));
}

// Imports one column of a CSV file or workbook into ws's queue, as the
// wizard does; the exit status of the command.
// The wizard's rule: the extension alone tells a CSV file from a workbook.
bool isCsvName(const QString &path)
{
    return path.right(4).toLower() == QStringLiteral(".csv");
}

QString sheetForCsv()
{
    return tr(QStringLiteral("--sheet 只用于 Excel 工作簿"), QStringLiteral("--sheet is for Excel workbooks"));
}

// Copies standard input into `spool`, at most InputLimits::stdinFileBytes
// of it. Standard input has no name: its first bytes tell a workbook from
// CSV (*csv). A CSV copy ends early once a line runs longer than a record
// can be: the import stops at that record whatever follows it.
bool spoolStdin(QTemporaryFile &spool, bool *csv, QString *why)
{
    QFile in;
    *why = cannotRead(QStringLiteral("-"));
    if (!openInput(in, QStringLiteral("-")) || !spool.open())
        return false;
    const qint64 limit = inputLimits().stdinFileBytes;
    const qint64 maxLine = inputLimits().csvRecordChars * 4 + 4; // bytes of a record's characters, and one more
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    QByteArray head; // the first bytes, until they tell the kind
    bool kindKnown = false;
    qint64 total = 0;
    qint64 line = 0; // bytes since the last line feed
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (!kindKnown && (n == 0 || head.size() + n >= 8)) {
            head += QByteArrayView(chunk.constData(), qMin<qint64>(n, 8));
            *csv = !head.startsWith("PK\x03\x04") && !head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
            kindKnown = true;
        } else if (!kindKnown) {
            head += QByteArrayView(chunk.constData(), n);
        }
        if (n == 0)
            break;
        total += n;
        if (total > limit) {
            *why = tooLarge(QStringLiteral("-"), limit);
            return false;
        }
        if (spool.write(chunk.constData(), n) != n)
            return false;
        if (kindKnown && *csv) {
            const void *lf = ::memrchr(chunk.constData(), '\n', size_t(n));
            line = lf ? chunk.constData() + n - static_cast<const char *>(lf) - 1 : line + n;
            if (line > maxLine)
                break;
        }
    }
    return spool.flush();
}

int importFile(Session &s, Workspace &ws, const QString &path, const QString &field,
               const std::optional<QString> &sheet, qint64 skips, bool quietWhenDone = false)
{
    bool csv = isCsvName(path);
    QTemporaryFile spool;
    QString source = path;
    if (isStdin(path)) {
        // The readers read files: what comes in goes to a temporary one,
        // readable by its owner only, a piece at a time.
        QString why;
        if (!spoolStdin(spool, &csv, &why))
            return s.refuse(why);
        if (csv && sheet)
            return s.refuse(sheetForCsv());
        source = spool.fileName();
    } else if (!QFileInfo(path).isFile()) {
        return s.refuse(QStringLiteral("文件不存在，请重新输入"));
    }
    const QString fileError = QStringLiteral("文件错误");
    s.seam.answerYes(skips);
    TerminalImportHost host(s.console);
    const ImportContext ctx{ws, s.seam, host, quietWhenDone};
    InterruptScope interrupt;
    ImportResult result;
    if (csv) {
        // Read as it is stored, never held whole.
        CsvFile file;
        if (!file.open(source)) {
            s.seam.error(path + QStringLiteral("文件打开失败\r\n") + file.errorString(), fileError);
            return 1;
        }
        QString header;
        if (!file.headerLine(&header)) {
            s.seam.error(path + QStringLiteral("文件是空的，没有可以导入的内容"), fileError);
            return 1;
        }
        const QStringList fields = splitCommaText(header);
        const qsizetype index = fields.indexOf(field);
        if (index < 0)
            return s.refuse(fieldNotFound(fields));
        result = ImportCsvFile(ctx, file, int(fields.size()), int(index));
    } else {
        ExcelWorkbook book;
        try {
            book.open(source);
        } catch (const WorkbookError &e) {
            s.seam.error(path + QStringLiteral("文件打开失败\r\n") + e.message(), fileError);
            return 1;
        }
        const QStringList tables = book.tableNames();
        if (tables.isEmpty())
            return s.refuse(QStringLiteral("找不到相关的表"));
        // Sheets are named as in the wizard ("Sheet1$"); the "$" may be left out.
        QString table = tables.first();
        if (sheet) {
            table = tables.contains(*sheet) ? *sheet : *sheet + u'$';
            if (!tables.contains(table))
                return s.refuse(QStringLiteral("请先选择一个表\n") + tr(QStringLiteral("表："), QStringLiteral("sheets: "))
                                + tables.join(QStringLiteral(", ")));
        }
        try {
            book.openTable(table);
        } catch (const WorkbookError &e) {
            s.seam.error(e.message(), fileError);
            return 1;
        }
        const QStringList fields = book.fieldNames();
        const qsizetype index = fields.indexOf(field);
        if (index < 0)
            return s.refuse(fieldNotFound(fields));
        result = importExcelTable(ctx, book, int(index));
    }
    return result.status == ImportResult::Done ? 0 : 1;
}

CommandRun parseImport(const QStringList &args)
{
    const Args a(args, {QStringLiteral("field"), QStringLiteral("sheet"), QStringLiteral("on-mismatch")});
    if (a.positional.size() != 1)
        throw UsageError(tr(QStringLiteral("请给出一个要导入的文件"), QStringLiteral("give one file to import")));
    const QString path = a.positional.first();
    const QString field = a.required(QStringLiteral("field"));
    const std::optional<QString> sheet = a.value(QStringLiteral("sheet"));
    const qint64 skips = mismatchAnswers(a.value(QStringLiteral("on-mismatch")));
    if (isCsvName(path) && sheet)
        throw UsageError(sheetForCsv());

    return [=](Session &s) { return importFile(s, s.workspace(), path, field, sheet, skips); };
}

// ---- generate ----

Carrier carrierFrom(const std::optional<QString> &text)
{
    if (!text || *text == QStringLiteral("全部") || *text == QStringLiteral("all"))
        return Carrier::All;
    if (*text == QStringLiteral("移动") || *text == QStringLiteral("mobile"))
        return Carrier::Mobile;
    if (*text == QStringLiteral("联通") || *text == QStringLiteral("unicom"))
        return Carrier::Unicom;
    throw UsageError(tr(QStringLiteral("--carrier 只能是 移动 或 联通"), QStringLiteral("--carrier takes 移动 (mobile) or 联通 (unicom)")));
}

// The sections of a province or of a city (in the province when one is named).
std::optional<QStringList> regionSections(Session &s, const std::optional<QString> &province,
                                          const std::optional<QString> &city, Carrier carrier)
{
    Connection &conn = s.connection();
    for (const RegionNode &p : loadRegions(conn)) {
        if (province && p.name != *province)
            continue;
        if (!city)
            return loadSections(conn, 0, p.id, carrier);
        for (const RegionNode &c : p.cities)
            if (c.name == *city)
                return loadSections(conn, 1, c.id, carrier);
    }
    s.refuse(city ? tr(QStringLiteral("找不到城市：%1"), QStringLiteral("no such city: %1")).arg(*city)
                  : tr(QStringLiteral("找不到省份：%1"), QStringLiteral("no such province: %1")).arg(*province));
    return std::nullopt;
}

CommandRun parseGenerate(const QStringList &args)
{
    const Args a(args, {QStringLiteral("province"), QStringLiteral("city"), QStringLiteral("carrier")});
    const std::optional<QString> province = a.value(QStringLiteral("province"));
    const std::optional<QString> city = a.value(QStringLiteral("city"));
    const bool byRegion = province || city;
    if (byRegion == !a.positional.isEmpty())
        throw UsageError(tr(QStringLiteral("请给出号段，或 --province / --city，二者取一"),
                            QStringLiteral("give sections or --province / --city, not both")));
    if (!byRegion && a.has(QStringLiteral("carrier")))
        throw UsageError(tr(QStringLiteral("--carrier 只与 --province / --city 一起使用"),
                            QStringLiteral("--carrier goes with --province / --city")));
    const Carrier carrier = carrierFrom(a.value(QStringLiteral("carrier")));
    static const QRegularExpression sectionPattern(QStringLiteral("^[0-9]{7}$"));
    for (const QString &section : a.positional)
        if (!sectionPattern.match(section).hasMatch())
            throw UsageError(tr(QStringLiteral("号段是7位数字：%1"), QStringLiteral("a section is 7 digits: %1")).arg(section));
    const QStringList given = a.positional;

    return [=](Session &s) {
        QStringList sections = given;
        if (byRegion) {
            const std::optional<QStringList> found = regionSections(s, province, city, carrier);
            if (!found)
                return 1;
            sections = *found;
        }
        if (sections.isEmpty())
            return s.refuse(tr(QStringLiteral("没有可以生成的号段"), QStringLiteral("no sections to generate")));
        if (sections.size() > kMaxSections) {
            s.seam.inform(sectionCapNotice(), kSectionCapCaption);
            sections = sections.first(kMaxSections);
        }
        InterruptScope interrupt;
        const int problemsBefore = s.seam.problems();
        qint64 generated = 0;
        {
            TerminalProgress sink(s.console, QStringLiteral("开始导入..."));
            sink.pump();
            generated = generateSectionNumbers(s.workspace(), sections, sink, s.seam);
        }
        s.seam.inform(generatedSummary(generated));
        return s.seam.problems() == problemsBefore && !InterruptScope::interrupted() ? 0 : 1;
    };
}

// ---- clean-up ----

// A statement on the send queue while the processing window would show.
CommandRun underProcessing(std::function<void(Workspace &)> work)
{
    return [work](Session &s) {
        Workspace &ws = s.workspace();
        s.console.status(kProcessingText);
        work(ws);
        s.console.clearBar();
        showCount(s);
        return 0;
    };
}

CommandRun parseDedupe(const QStringList &args)
{
    noPositional(Args(args, {}));
    return underProcessing([](Workspace &ws) { runQueueCommand(ws, QueueCommand::RemoveDuplicates); });
}

CommandRun parseRemove(const QStringList &args)
{
    const Args a(args, {});
    static const QHash<QString, QueueCommand> kinds{{QStringLiteral("mobile"), QueueCommand::RemoveMobile},
                                                    {QStringLiteral("unicom"), QueueCommand::RemoveUnicom},
                                                    {QStringLiteral("phs"), QueueCommand::RemovePhs}};
    if (a.positional.size() != 1 || !kinds.contains(a.positional.first()))
        throw UsageError(tr(QStringLiteral("remove 需要 mobile、unicom 或 phs"), QStringLiteral("remove takes mobile, unicom or phs")));
    const QueueCommand command = kinds.value(a.positional.first());
    return underProcessing([command](Workspace &ws) { runQueueCommand(ws, command); });
}

CommandRun parseShuffle(const QStringList &args)
{
    noPositional(Args(args, {}));
    return underProcessing([](Workspace &ws) { runAndReread(ws, [&ws] { shuffleQueue(ws.connection, ws.list.rowCount()); }); });
}

CommandRun parseClear(const QStringList &args)
{
    noPositional(Args(args, {}));
    // The toolbar's clear button.
    return underProcessing([](Workspace &ws) {
        runAndReread(ws, [&ws] {
            const JobCache cache(ws.connection, ws.list.rowCount());
            SendQueue(ws.connection).clear();
        });
    });
}

// A comparison as typed: its label ("不等于(<>)"), the label without the
// operator ("不等于"), or the operator ("<>"). Anything else stays as given,
// for the builder to refuse.
QString comparisonLabel(const QString &typed)
{
    static const QRegularExpression labelled(QStringLiteral("^(.*)\\((.*)\\)$"));
    for (const QString &label : comparisonLabels()) {
        const QRegularExpressionMatch m = labelled.match(label);
        if (label == typed || (m.hasMatch() && (m.captured(1) == typed || m.captured(2) == typed)))
            return label;
    }
    return typed;
}

CommandRun parseFilter(const QStringList &args)
{
    const Args a(args, {QStringLiteral("where"), QStringLiteral("and"), QStringLiteral("or")});
    noPositional(a);
    if (a.options.isEmpty() || a.options.first().first != QStringLiteral("where"))
        throw UsageError(tr(QStringLiteral("filter 以 --where 条件开始"), QStringLiteral("filter starts with --where CONDITION")));
    static const QRegularExpression condition(QStringLiteral("^\\s*(\\S+)\\s+(\\S+)(?:\\s+(.*))?$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    QList<ConditionRow> rows;
    for (qsizetype i = 0; i < a.options.size(); ++i) {
        const auto &[name, text] = a.options[i];
        if (i > 0 && name == QStringLiteral("where"))
            throw UsageError(tr(QStringLiteral("--where 只能给一次，其余条件用 --and 或 --or"),
                                QStringLiteral("one --where; further conditions take --and or --or")));
        const QRegularExpressionMatch m = condition.match(text);
        if (!m.hasMatch())
            throw UsageError(tr(QStringLiteral("条件的写法是“字段 比较 关键字”：%1"),
                                QStringLiteral("a condition reads \"FIELD COMPARISON KEYWORD\": %1"))
                                 .arg(text));
        const QString relation = i == 0 ? QString() : name == QStringLiteral("and") ? kRelationAnd : kRelationOr;
        rows.append({relation, m.captured(1), comparisonLabel(m.captured(2)), m.captured(3)});
    }
    return [rows](Session &s) {
        QString where;
        try {
            where = conditionText(sendQueueFields(), rows);
        } catch (const ConditionError &e) {
            return s.refuse(e.message());
        }
        Workspace &ws = s.workspace();
        const qsizetype before = ws.list.rowCount();
        try {
            s.console.status(kProcessingText);
            executeQueueStatement(ws, filterStatement(where));
            s.console.clearBar();
        } catch (const std::exception &e) {
            return s.refuse(filterFailedMessage(QString::fromUtf8(e.what())));
        }
        s.seam.inform(filteredSummary(before - ws.list.rowCount()));
        return 0;
    };
}

// ---- send ----

// The command line has no entry box: every recipient is in the send queue.
class NoEntryBox : public EntryBox {
public:
    QStringList lines() const override { return {}; }
    bool removeFirstLineEqual(const QString &) override { return false; }
    void restoreLines(const QList<QPair<qsizetype, QString>> &) override {}
};

class CliSendHost : public SendHost {
public:
    CliSendHost(QString message, StoredAccount account) : m_message(std::move(message)), m_account(std::move(account)) {}
    QString messageText() const override { return m_message; }
    void clearMessage() override {}
    void setSendEnabled(bool) override {}
    void RefreshBalanceLabel() override {}
    void UpdateMessageMeasure() override {}
    QString accountNumber() const override { return m_account.number; }
    QString accountPassword() const override { return m_account.password; }

private:
    QString m_message;
    StoredAccount m_account;
};

qint64 failureAnswers(const std::optional<QString> &choice)
{
    if (!choice || *choice == QStringLiteral("stop"))
        return 0;
    static const QRegularExpression retry(QStringLiteral("^retry:([0-9]{1,9})$"));
    const QRegularExpressionMatch m = retry.match(*choice);
    if (!m.hasMatch())
        throw UsageError(tr(QStringLiteral("--on-failure 只能是 stop 或 retry:N"), QStringLiteral("--on-failure takes stop or retry:N")));
    return m.captured(1).toLongLong();
}

// A failure's reason for a JSON line, in the language of the other messages.
QString jsonReason(const QString &message)
{
    if (!english())
        return message;
    const QString gloss = englishFor(message);
    return gloss.isEmpty() ? message : gloss;
}

const QString kPendingRefusal = QStringLiteral(
    "有%1个号码的发送结果尚未确定。请先用 qunfa-cli pending 查看，再用 qunfa-cli pending resend（按原短信补发）、"
    "return（放回发送列表）或 drop（放弃）决定");
const QString kPendingRefusalEn = QStringLiteral(
    "the outcome of %1 numbers is still open: see qunfa-cli pending, then decide with qunfa-cli pending resend "
    "(send them their original message), return (put them back in the queue) or drop (give them up)");

QJsonObject summaryJson(const SendRunSummary &run, qint64 left, const AppPaths &paths)
{
    const double balance = Settings(paths).balance();
    return {{QStringLiteral("run"), run.runId},
            {QStringLiteral("recipients"), run.recipients},
            {QStringLiteral("delivered"), run.delivered},
            {QStringLiteral("opted_out"), run.optedOut},
            {QStringLiteral("unknown"), run.unknown},
            {QStringLiteral("messages"), run.messages},
            {QStringLiteral("cost"), run.cost},
            {QStringLiteral("planned"), run.planned},
            {QStringLiteral("submissions"), run.submissions},
            {QStringLiteral("settled"), run.settled},
            {QStringLiteral("refused"), run.refused},
            {QStringLiteral("unsettled"), run.unsettled},
            {QStringLiteral("returned"), run.returned},
            {QStringLiteral("dropped"), run.dropped},
            {QStringLiteral("skipped"), run.skipped},
            {QStringLiteral("left"), left},
            {QStringLiteral("balance"), balance},
            {QStringLiteral("done"), run.done}};
}

// Runs a sending command; with --json exactly one line goes to standard
// output whichever way it ends, a failure's with "error" and "reason".
int runWithJson(Session &s, bool json, const std::function<int(QJsonObject &out)> &body)
{
    QJsonObject out;
    try {
        const int status = body(out);
        if (json)
            printJson(out);
        return status;
    } catch (const std::exception &e) {
        if (json) {
            QString kind = QStringLiteral("failure"), message = QString::fromUtf8(e.what());
            if (const auto *db = dynamic_cast<const DbError *>(&e)) {
                kind = QStringLiteral("database");
                message = db->message();
            } else if (const auto *ini = dynamic_cast<const IniError *>(&e)) {
                kind = QStringLiteral("settings");
                message = ini->message();
            }
            out.insert(QStringLiteral("done"), false);
            out.insert(QStringLiteral("error"), kind);
            out.insert(QStringLiteral("reason"), jsonReason(message));
            printJson(out);
        }
        (void)s;
        throw;
    }
}

CommandRun parseSend(const QStringList &args)
{
    const Args a(args, {QStringLiteral("message"), QStringLiteral("message-file"), QStringLiteral("on-failure")}, {kJson});
    noPositional(a);
    const bool json = a.has(kJson);
    const std::optional<QString> text = a.value(QStringLiteral("message"));
    const std::optional<QString> file = a.value(QStringLiteral("message-file"));
    if (text.has_value() == file.has_value())
        throw UsageError(tr(QStringLiteral("请给出 --message 或 --message-file，二者取一"),
                            QStringLiteral("give --message or --message-file, not both")));
    const qint64 retries = failureAnswers(a.value(QStringLiteral("on-failure")));

    return [=](Session &s) {
        return runWithJson(s, json, [&](QJsonObject &out) {
            out.insert(QStringLiteral("ran"), false);
            QString message;
            if (text) {
                message = *text;
            } else {
                QString why;
                const std::optional<QByteArray> bytes = readFile(*file, inputLimits().messageBytes, &why);
                if (!bytes) {
                    out.insert(QStringLiteral("error"), QStringLiteral("input"));
                    out.insert(QStringLiteral("reason"), jsonReason(why));
                    return s.refuse(why);
                }
                // Decoded like the 8-bit files the program reads; the line break
                // that editors put at the end of a file is no part of the message.
                message = decodeCsvBytes(*bytes);
                while (message.endsWith(u'\n') || message.endsWith(u'\r'))
                    message.chop(1);
            }
            // The send engine reads its recipients from the list.
            Workspace &ws = s.workspace(Session::Rows::Loaded);
            const std::unique_ptr<MobileSdk> gateway = connectGateway(s.paths);
            NoEntryBox box;
            CliSendHost host(message, readStoredAccount(s.paths));
            bool ran = false;
            qint64 undecided = 0;
            s.seam.answerYes(retries);
            if (json)
                s.seam.keepStdoutForData();
            SendEngine engine({ws, box, host, *gateway, s.seam,
                               [&] {
                                   ran = true;
                                   return std::make_unique<TerminalSendWindow>(s.console);
                               },
                               [](int ms) { QThread::msleep(ulong(ms)); },
                               // Neither a second copy nor a message never sent is
                               // the program's choice: qunfa-cli pending decides.
                               [&](const std::vector<JournalEntry> &open, qint64) {
                                   for (const JournalEntry &e : open)
                                       undecided += e.numbers.size();
                                   return PendingChoice::Cancel;
                               }});
            InterruptScope interrupt;
            const SendRunSummary run = engine.Button1Click();
            const qint64 left = ws.list.rowCount();
            out = summaryJson(run, left, s.paths);
            out.insert(QStringLiteral("ran"), ran);
            out.insert(QStringLiteral("stopped"), ran && engine.StopRequested);
            if (undecided > 0) {
                out.insert(QStringLiteral("error"), QStringLiteral("pending"));
                out.insert(QStringLiteral("reason"), tr(kPendingRefusal, kPendingRefusalEn).arg(undecided));
                s.refuse(tr(kPendingRefusal, kPendingRefusalEn).arg(undecided));
                return exit_status::kNotAllSent;
            }
            // Done when the run went through and nothing is left to send or to settle.
            return run.done && left == 0 ? exit_status::kDone : ran ? exit_status::kNotAllSent : exit_status::kFailure;
        });
    };
}

// Open submissions: listed after asking the gateway, or decided.
CommandRun parsePending(const QStringList &args)
{
    const Args a(args, {QStringLiteral("run")}, {kJson});
    if (a.positional.size() > 1)
        throw UsageError(tr(QStringLiteral("pending 只能带 resend、return 或 drop 之一"),
                            QStringLiteral("pending takes one of resend, return or drop")));
    const QString action = a.positional.isEmpty() ? QString() : a.positional.first();
    if (!action.isEmpty() && action != QStringLiteral("resend") && action != QStringLiteral("return")
        && action != QStringLiteral("drop"))
        throw UsageError(tr(QStringLiteral("pending 只能带 resend、return 或 drop 之一"),
                            QStringLiteral("pending takes one of resend, return or drop")));
    const QString runId = a.value(QStringLiteral("run")).value_or(QString());
    const bool json = a.has(kJson);
    return [=](Session &s) {
        return runWithJson(s, json, [&](QJsonObject &out) {
            Workspace &ws = s.workspace(action == QStringLiteral("resend") ? Session::Rows::Loaded : Session::Rows::Counted);
            const std::unique_ptr<MobileSdk> gateway = connectGateway(s.paths);
            NoEntryBox box;
            CliSendHost host(QString(), readStoredAccount(s.paths));
            if (json)
                s.seam.keepStdoutForData();
            bool ran = false;
            SendEngine engine({ws, box, host, *gateway, s.seam,
                               [&] {
                                   ran = true;
                                   return std::make_unique<TerminalSendWindow>(s.console);
                               },
                               [](int ms) { QThread::msleep(ulong(ms)); }});
            const QString busy = tr(QStringLiteral("另一个程序正在发送这个号码列表，请等它结束后再试"),
                                    QStringLiteral("another program is sending this list; try again when it has ended"));
            if (action == QStringLiteral("resend")) {
                InterruptScope interrupt;
                const SendRunSummary run = engine.ResendPending(runId);
                out = summaryJson(run, ws.list.rowCount(), s.paths);
                out.insert(QStringLiteral("ran"), ran);
                return run.done ? exit_status::kDone : exit_status::kNotAllSent;
            }
            if (!action.isEmpty()) {
                SendRunSummary run;
                const PendingChoice choice = action == QStringLiteral("return") ? PendingChoice::Return : PendingChoice::Drop;
                if (!engine.Decide(choice, runId, &run)) {
                    out.insert(QStringLiteral("error"), QStringLiteral("busy"));
                    out.insert(QStringLiteral("reason"), busy);
                    return s.refuse(busy);
                }
                out.insert(QStringLiteral("returned"), run.returned);
                out.insert(QStringLiteral("dropped"), run.dropped);
                if (!json)
                    s.console.message(stdout, choice == PendingChoice::Return
                                                  ? tr(QStringLiteral("%1个号码已放回发送列表"), QStringLiteral("%1 numbers put back in the queue")).arg(run.returned)
                                                  : tr(QStringLiteral("已放弃%1个号码"), QStringLiteral("%1 numbers given up")).arg(run.dropped));
                return 0;
            }
            // Asking the gateway first: what it answers for is no longer open.
            SendRunSummary settled;
            bool isBusy = false;
            std::vector<JournalEntry> open = engine.SettleOpen(settled, &isBusy);
            if (isBusy) {
                out.insert(QStringLiteral("error"), QStringLiteral("busy"));
                out.insert(QStringLiteral("reason"), busy);
                return s.refuse(busy);
            }
            QJsonArray entries;
            for (const JournalEntry &e : open) {
                if (!runId.isEmpty() && e.run != runId)
                    continue;
                entries.append(QJsonObject{{QStringLiteral("run"), e.run},
                                           {QStringLiteral("since"), e.created},
                                           {QStringLiteral("numbers"), e.numbers.size()},
                                           {QStringLiteral("message"), e.parts.join(QString())},
                                           {QStringLiteral("parts"), e.parts.size()},
                                           {QStringLiteral("parts_accepted"), e.nextPart},
                                           {QStringLiteral("reason"), SendEngine::openReason(e)}});
                if (!json)
                    s.console.out(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                                      .arg(e.run, e.created)
                                      .arg(e.numbers.size())
                                      .arg(SendEngine::openReason(e), QString(e.parts.join(QString())).replace(u'\n', u' ').replace(u'\r', u' ')));
            }
            out.insert(QStringLiteral("pending"), entries);
            out.insert(QStringLiteral("returned"), settled.returned);
            out.insert(QStringLiteral("settled"), settled.settled);
            if (!json && settled.returned > 0)
                s.console.message(stderr, SendEngine::returnedText(settled.returned));
            return 0;
        });
    };
}

CommandRun parseRefused(const QStringList &args)
{
    const Args a(args, {}, {QStringLiteral("clear"), kJson});
    noPositional(a);
    const bool clear = a.has(QStringLiteral("clear"));
    const bool json = a.has(kJson);
    if (clear && json)
        throw UsageError(tr(QStringLiteral("--clear 与 --json 不能一起使用"), QStringLiteral("--clear and --json do not go together")));
    return [=](Session &s) {
        Connection &conn = s.connection();
        SendJournal journal(conn);
        if (clear) {
            journal.clearRefusedNumbers();
            return 0;
        }
        const auto refused = journal.refusedNumbers();
        if (json) {
            QJsonArray out;
            for (const RefusedNumber &r : refused)
                out.append(QJsonObject{{QStringLiteral("at"), isoWithOffset(r.at)},
                                       {QStringLiteral("number"), r.number},
                                       {QStringLiteral("part"), r.part},
                                       {QStringLiteral("code"), r.code},
                                       {QStringLiteral("reason"), r.reason}});
            printJson({{QStringLiteral("count"), out.size()}, {QStringLiteral("refused"), out}});
            return 0;
        }
        // Tab-separated: time, number, part, code, reason.
        for (const RefusedNumber &r : refused)
            s.console.out(QStringLiteral("%1\t%2\t%3\t%4\t%5").arg(isoWithOffset(r.at), r.number).arg(r.part).arg(r.code).arg(r.reason));
        return 0;
    };
}

// ---- opt-out list ----

CommandRun parseOptOut(const QStringList &args)
{
    const Args a(args, {QStringLiteral("from-file"), QStringLiteral("field"), QStringLiteral("sheet"),
                        QStringLiteral("on-mismatch")}, {kJson});
    if (a.positional.isEmpty())
        throw UsageError(tr(QStringLiteral("optout 需要 add、remove、import 或 list"),
                            QStringLiteral("optout takes add, remove, import or list")));
    const QString action = a.positional.first();
    const QStringList rest = a.positional.mid(1);
    const std::optional<QString> file = a.value(QStringLiteral("from-file"));
    const auto reported = [](Session &s, const QString &zh, const QString &en, const OptOutList::Change &c) {
        s.console.message(stdout, tr(zh, en).arg(c.changed).arg(c.ignored));
    };
    const bool json = a.has(kJson);
    if (action == QStringLiteral("list")) {
        if (!rest.isEmpty() || file)
            throw UsageError(tr(QStringLiteral("optout list 只带 --json"), QStringLiteral("optout list takes --json only")));
        return [json](Session &s) {
            const QStringList numbers = OptOutList(s.connection()).numbers();
            if (json) {
                printJson({{QStringLiteral("count"), numbers.size()},
                           {QStringLiteral("numbers"), QJsonArray::fromStringList(numbers)}});
                return 0;
            }
            for (const QString &n : numbers)
                s.console.out(n);
            return 0;
        };
    }
    if (json)
        throw UsageError(tr(QStringLiteral("--json 只用于 optout list"), QStringLiteral("--json goes with optout list only")));
    if (action == QStringLiteral("add") || action == QStringLiteral("remove")) {
        if (file.has_value() == !rest.isEmpty())
            throw UsageError(tr(QStringLiteral("请给出号码或 --from-file 文件，二者取一"),
                                QStringLiteral("give numbers or --from-file FILE, not both")));
        const bool adding = action == QStringLiteral("add");
        return [=](Session &s) {
            QStringList numbers = rest;
            if (file) {
                QString why;
                const std::optional<QByteArray> bytes = readFile(*file, inputLimits().numberListBytes, &why);
                if (!bytes)
                    return s.refuse(why);
                numbers = boxLines(decodeCsvBytes(*bytes));
            }
            OptOutList list(s.connection());
            // Typed like the window's box: text that is no number is not taken
            // for the digits it happens to hold.
            qint64 refused = 0;
            if (adding && !file) {
                const qsizetype before = numbers.size();
                numbers.removeIf([](const QString &n) { return !OptOutList::looksTyped(n); });
                refused = before - numbers.size();
            }
            if (adding) {
                OptOutList::Change c = list.add(numbers);
                c.ignored += refused;
                reported(s, QStringLiteral("退订名单新增%1个号码（%2个已在名单中或不是号码）"),
                         QStringLiteral("%1 numbers added to the opt-out list (%2 already there or no number)"), c);
                return 0;
            }
            reported(s, QStringLiteral("已从退订名单中删除%1个号码（%2个不在名单中）"),
                     QStringLiteral("%1 numbers removed from the opt-out list (%2 were not on it)"), list.remove(numbers));
            return 0;
        };
    }
    if (action == QStringLiteral("import")) {
        if (rest.size() != 1)
            throw UsageError(tr(QStringLiteral("请给出一个要导入的文件"), QStringLiteral("give one file to import")));
        const QString path = rest.first();
        const QString field = a.required(QStringLiteral("field"));
        const std::optional<QString> sheet = a.value(QStringLiteral("sheet"));
        const qint64 skips = mismatchAnswers(a.value(QStringLiteral("on-mismatch")));
        return [=](Session &s) {
            // The import of the send list, into a queue of its own; its
            // numbers then join the opt-out list.
            ScratchQueue scratch(s.workspace());
            // One report, of what the list kept, as the window gives it.
            const int status = importFile(s, scratch.workspace(), path, field, sheet, skips, true);
            s.console.message(stdout, optOutImportReport(OptOutList(s.connection()).addQueue(scratch.connection())));
            return status;
        };
    }
    throw UsageError(tr(QStringLiteral("optout 需要 add、remove、import 或 list"),
                        QStringLiteral("optout takes add, remove, import or list")));
}

// ---- send records ----

QJsonObject runJson(const RunRecord &r)
{
    return QJsonObject{{QStringLiteral("run"), r.run},
                       {QStringLiteral("started"), isoWithOffset(r.started)},
                       {QStringLiteral("ended"), r.ended.isEmpty() ? QJsonValue() : QJsonValue(isoWithOffset(r.ended))},
                       {QStringLiteral("outcome"), r.outcome},
                       {QStringLiteral("message"), r.message},
                       {QStringLiteral("planned"), r.planned},
                       {QStringLiteral("delivered"), r.delivered},
                       {QStringLiteral("refused"), r.refused},
                       {QStringLiteral("opted_out"), r.optedOut},
                       {QStringLiteral("parts"), r.parts},
                       {QStringLiteral("messages"), r.messages},
                       {QStringLiteral("cost"), r.cost}};
}

CommandRun parseHistory(const QStringList &args)
{
    const Args a(args, {QStringLiteral("run"), QStringLiteral("refused-csv")}, {QStringLiteral("json")});
    noPositional(a);
    const bool json = a.has(QStringLiteral("json"));
    const std::optional<QString> runId = a.value(QStringLiteral("run"));
    const std::optional<QString> csv = a.value(QStringLiteral("refused-csv"));
    if (csv && !runId)
        throw UsageError(tr(QStringLiteral("--refused-csv 需要 --run"), QStringLiteral("--refused-csv needs --run")));
    return [=](Session &s) {
        Connection &conn = s.connection();
        SendRecords records(conn);
        std::vector<RunRecord> runs;
        if (runId) {
            std::optional<RunRecord> r = records.find(*runId);
            if (!r)
                return s.refuse(tr(QStringLiteral("没有这次发送的记录：%1"), QStringLiteral("no such run: %1")).arg(*runId));
            runs.push_back(*r);
        } else {
            runs = records.runs();
        }
        if (csv) {
            const std::vector<RefusedNumber> refused = records.refused(*runId);
            QFile f(*csv);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(refusedCsv(refused)) < 0 || !f.flush())
                return s.refuse(tr(QStringLiteral("无法写入文件：%1"), QStringLiteral("cannot write %1")).arg(*csv));
            s.console.message(stdout, tr(QStringLiteral("已导出%1个被拒号码"), QStringLiteral("%1 refused numbers exported"))
                                          .arg(refused.size()));
            return 0;
        }
        if (json) {
            QJsonArray out;
            for (const RunRecord &r : runs) {
                QJsonObject o = runJson(r);
                if (runId) {
                    QJsonArray refused;
                    for (const RefusedNumber &n : records.refused(r.run))
                        refused.append(QJsonObject{{QStringLiteral("number"), n.number},
                                                   {QStringLiteral("part"), n.part},
                                                   {QStringLiteral("code"), n.code},
                                                   {QStringLiteral("reason"), n.reason},
                                                   {QStringLiteral("at"), isoWithOffset(n.at)}});
                    o.insert(QStringLiteral("refused_numbers"), refused);
                }
                out.append(o);
            }
            s.console.out(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)).trimmed());
            return 0;
        }
        // Tab-separated: run, start, end, outcome, planned, delivered,
        // refused, opted out, parts, messages, cost, message.
        for (const RunRecord &r : runs) {
            QString message = r.message;
            message.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\t', u' ');
            s.console.out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\t%12")
                              .arg(r.run, isoWithOffset(r.started), r.ended.isEmpty() ? QStringLiteral("-") : isoWithOffset(r.ended),
                                   r.outcomeText())
                              .arg(r.planned)
                              .arg(r.delivered)
                              .arg(r.refused)
                              .arg(r.optedOut)
                              .arg(r.parts)
                              .arg(r.messages)
                              .arg(r.cost, 0, 'f', 2)
                              .arg(message));
            if (runId)
                for (const RefusedNumber &n : records.refused(r.run))
                    s.console.out(QStringLiteral("\t%1\t%2\t%3\t%4").arg(n.number).arg(n.part).arg(n.code).arg(n.reason));
        }
        return 0;
    };
}

// ---- account ----

CommandRun parseBalance(const QStringList &args)
{
    const Args a(args, {}, {kJson});
    noPositional(a);
    const bool json = a.has(kJson);
    return [json](Session &s) {
        const StoredAccount account = readStoredAccount(s.paths);
        const std::unique_ptr<MobileSdk> gateway = connectGateway(s.paths);
        if (!json) {
            if (reportBalance(s.paths, *gateway, s.seam, account.number, account.password))
                return exit_status::kDone;
            // Kannel keeps no balance: no refusal of the gateway's.
            return gateway->hasAccountOperations() ? exit_status::kGatewayRefused : exit_status::kFailure;
        }
        const double balance = FetchBalance(s.paths, *gateway, account.number, account.password);
        if (balance >= 0) {
            printJson({{QStringLiteral("balance"), balance}});
            return 0;
        }
        const int code = balanceErrorCode(balance);
        QString reason;
        gateway->DescribeError(code, reason);
        const int status = gateway->hasAccountOperations() ? exit_status::kGatewayRefused : exit_status::kFailure;
        printJson({{QStringLiteral("error"), code}, {QStringLiteral("reason"), reason}, {QStringLiteral("status"), status}});
        return status;
    };
}

CommandRun parseRecharge(const QStringList &args)
{
    const Args a(args, {QStringLiteral("card"), QStringLiteral("card-password-file")});
    noPositional(a);
    const QString card = a.required(QStringLiteral("card"));
    const QString passwordFile = a.required(QStringLiteral("card-password-file"));
    return [=](Session &s) {
        QString why;
        const std::optional<QString> cardPassword = readSecret(passwordFile, &why);
        if (!cardPassword)
            return s.refuse(why);
        const StoredAccount account = readStoredAccount(s.paths);
        const std::unique_ptr<MobileSdk> gateway = connectGateway(s.paths);
        switch (rechargeWithCard(s.paths, *gateway, s.seam, account.number, account.password, card, *cardPassword)) {
        case RechargeOutcome::Done:
            return exit_status::kDone;
        case RechargeOutcome::Failed:
            return exit_status::kGatewayRefused;
        default:
            return exit_status::kFailure;
        }
    };
}

CommandRun parseServer(const QStringList &args)
{
    const Args a(args, {QStringLiteral("kind"), QStringLiteral("user"), QStringLiteral("password-file"),
                        QStringLiteral("sender"), QStringLiteral("smsc"), QStringLiteral("price"),
                        QStringLiteral("parts")});
    if (a.positional.size() != 2)
        throw UsageError(tr(QStringLiteral("server 需要地址和端口"), QStringLiteral("server takes ADDRESS PORT")));
    const QString address = a.positional[0];
    const int port = portFromText(a.positional[1]);
    const std::optional<QString> kindText = a.value(QStringLiteral("kind"));
    std::optional<GatewayKind> kind;
    if (kindText == kKindQunfa)
        kind = GatewayKind::Qunfa;
    else if (kindText == kKindKannel)
        kind = GatewayKind::Kannel;
    else if (kindText)
        throw UsageError(tr(QStringLiteral("--kind 只能是 qunfa 或 kannel"), QStringLiteral("--kind takes qunfa or kannel")));
    const std::optional<QString> user = a.value(QStringLiteral("user"));
    const std::optional<QString> passwordFile = a.value(QStringLiteral("password-file"));
    const std::optional<QString> sender = a.value(QStringLiteral("sender"));
    const std::optional<QString> smsc = a.value(QStringLiteral("smsc"));
    const std::optional<QString> price = a.value(QStringLiteral("price"));
    const std::optional<QString> parts = a.value(QStringLiteral("parts"));
    if (parts && *parts != u"whole" && *parts != u"split")
        throw UsageError(tr(QStringLiteral("--parts 只能是 whole 或 split"), QStringLiteral("--parts takes whole or split")));
    if (price && normalisedPrice(*price).isEmpty())
        throw UsageError(tr(QStringLiteral("--price 是每条短信的价格（元），如 0.05"), QStringLiteral("--price is yuan per message, e.g. 0.05")));
    const bool kannelOptions = user || passwordFile || sender || smsc || price || parts;
    if (kannelOptions && kind == GatewayKind::Qunfa)
        throw UsageError(tr(QStringLiteral("--user、--password-file、--sender、--smsc、--price、--parts 只用于 Kannel 网关"),
                            QStringLiteral("--user, --password-file, --sender, --smsc, --price and --parts are for a Kannel gateway")));

    return [=](Session &s) {
        KannelSettings kannel = readKannelSettings(s.paths);
        kannel.password.clear(); // kept unless a new one is given
        if (passwordFile) {
            QString why;
            const std::optional<QString> read = readSecret(*passwordFile, &why);
            if (!read)
                return s.refuse(why);
            kannel.password = *read;
        }
        if (kind)
            writeGatewayKind(s.paths, *kind);
        const GatewayKind stored = readGatewayKind(s.paths);
        if (kannelOptions) {
            kannel.user = user.value_or(kannel.user);
            kannel.sender = sender.value_or(kannel.sender);
            kannel.smsc = smsc.value_or(kannel.smsc);
            kannel.price = price.value_or(kannel.price);
            if (parts)
                kannel.splitParts = *parts == u"split";
            writeKannelSettings(s.paths, kannel);
        }
        const std::unique_ptr<MobileSdk> gateway = makeGateway(s.paths);
        const int result = saveServerSettings(s.paths, *gateway, address, port);
        s.console.out(tr(QStringLiteral("服务器：%1 端口：%2"), QStringLiteral("server: %1 port: %2")).arg(address).arg(port));
        if (stored == GatewayKind::Kannel) {
            const KannelSettings now = readKannelSettings(s.paths);
            s.console.out(tr(QStringLiteral("网关类型：Kannel 用户名：%1 发送号码：%2 短信中心：%3 单价：%4元 长短信：%5"),
                             QStringLiteral("gateway kind: Kannel user: %1 sender: %2 smsc: %3 price: %4 yuan long messages: %5"))
                              .arg(now.user, now.sender, now.smsc, now.price,
                                   now.splitParts ? tr(QStringLiteral("按条分开发送"), QStringLiteral("split"))
                                                  : tr(QStringLiteral("整条发送"), QStringLiteral("whole"))));
        } else {
            s.console.out(tr(QStringLiteral("网关类型：qunfa"), QStringLiteral("gateway kind: qunfa")));
        }
        if (result == 0)
            return 0;
        // Stored all the same, as the dialog does; the operator learns why it will not work.
        QString reason;
        gateway->DescribeError(result, reason);
        s.seam.warn(reason);
        return 1;
    };
}

CommandRun parseAccount(const QStringList &args)
{
    const Args a(args, {QStringLiteral("password-file")});
    if (a.positional.size() != 1)
        throw UsageError(tr(QStringLiteral("account 需要帐号"), QStringLiteral("account takes NUMBER")));
    const QString number = a.positional.first();
    const std::optional<QString> passwordFile = a.value(QStringLiteral("password-file"));
    return [=](Session &s) {
        QString password;
        if (passwordFile) {
            QString why;
            const std::optional<QString> read = readSecret(*passwordFile, &why);
            if (!read)
                return s.refuse(why);
            password = *read;
        }
        // As in the dialog, no new password keeps the stored one.
        const StoredAccount stored = saveAccount(s.paths, number, password);
        s.console.out(tr(QStringLiteral("帐号：%1"), QStringLiteral("account: %1")).arg(stored.number));
        return 0;
    };
}

// The desktop program's upkeep, on request: the send queue emptied and
// info.db compacted, the start counter back at 0. main() has taken the home
// alone for it.
CommandRun parseUpkeep(const QStringList &args)
{
    const Args a(args, {}, {QStringLiteral("clear-list")});
    noPositional(a);
    const bool clear = a.has(QStringLiteral("clear-list"));
    return [clear](Session &s) {
        qint64 kept = 0;
        if (!RunUpkeep(s.paths, s.seam, [&](qint64 count) {
                kept = clear ? 0 : count;
                return clear;
            }))
            return 1;
        Settings(s.paths).setBootCount(0);
        if (clear || kept == 0)
            s.seam.inform(tr(QStringLiteral("维护完成：发送列表已清空，数据库已压缩"),
                             QStringLiteral("upkeep done: the queue is empty and the database compacted")));
        else
            s.seam.inform(tr(QStringLiteral("维护完成：数据库已压缩，发送列表中的%1个号码保留（清空请加 --clear-list）"),
                             QStringLiteral("upkeep done: the database compacted, the %1 numbers of the queue kept (--clear-list empties it)"))
                              .arg(kept));
        return 0;
    };
}

} // namespace

const std::vector<CommandInfo> &commands()
{
    static const std::vector<CommandInfo> table{
        {QStringLiteral("list"), QStringLiteral("[--json]"), QStringLiteral("按顺序列出发送列表，每行一个号码"),
         QStringLiteral("print the send queue in order, one number a line"), parseList},
        {QStringLiteral("count"), QStringLiteral("[--json]"), QStringLiteral("发送列表的号码数"), QStringLiteral("print how many numbers the queue holds"),
         parseCount},
        {QStringLiteral("add"), QStringLiteral("NUMBER... | --from-file FILE"), QStringLiteral("像输入框一样检查并添加号码"),
         QStringLiteral("add numbers, checked like the entry box"), parseAdd},
        {QStringLiteral("import"), QStringLiteral("FILE --field NAME [--sheet NAME] [--on-mismatch skip|stop]"),
         QStringLiteral("从 CSV 文件或 Excel 工作簿（.xls、.xlsx）导入一列号码"),
         QStringLiteral("import one column of a CSV file or Excel workbook (.xls, .xlsx)"),
         parseImport},
        {QStringLiteral("generate"), QStringLiteral("SECTION... | --province NAME | --city NAME [--carrier 移动|联通]"),
         QStringLiteral("生成号段的全部号码（每次最多50个号段）"), QStringLiteral("generate every number of sections (at most 50 a run)"),
         parseGenerate},
        {QStringLiteral("dedupe"), QString(), QStringLiteral("重复号码过滤"), QStringLiteral("remove duplicate numbers"), parseDedupe},
        {QStringLiteral("remove"), QStringLiteral("mobile|unicom|phs"), QStringLiteral("清除移动、联通或小灵通号码"),
         QStringLiteral("remove the numbers of one carrier"), parseRemove},
        {QStringLiteral("shuffle"), QString(), QStringLiteral("打乱号码顺序"), QStringLiteral("shuffle the queue"), parseShuffle},
        {QStringLiteral("clear"), QString(), QStringLiteral("清空发送列表"), QStringLiteral("empty the queue"), parseClear},
        {QStringLiteral("filter"), QStringLiteral("--where 'FIELD CMP KEYWORD' [--and|--or 'FIELD CMP KEYWORD']..."),
         QStringLiteral("按条件过滤：删除符合条件的号码"), QStringLiteral("remove the numbers that match the conditions"), parseFilter},
        {QStringLiteral("send"),
         QStringLiteral("--message TEXT | --message-file FILE [--on-failure stop|retry:N] [--json]"),
         QStringLiteral("把短信发给发送列表的全部号码"), QStringLiteral("send the message to every number of the queue"), parseSend},
        {QStringLiteral("pending"), QStringLiteral("[resend|return|drop] [--run ID] [--json]"),
         QStringLiteral("结果尚未确定的发送：先向网关询问，再列出；或按原短信补发、放回发送列表、放弃"),
         QStringLiteral("submissions of open outcome: listed after asking the gateway, or resent, returned to the queue, dropped"),
         parsePending},
        {QStringLiteral("refused"), QStringLiteral("[--clear]"), QStringLiteral("列出被网关拒绝的号码及原因（或清空该记录）"),
         QStringLiteral("list the numbers the gateway refused, with reasons (or clear them)"), parseRefused},
        {QStringLiteral("optout"),
         QStringLiteral("add NUMBER... | add --from-file FILE | remove NUMBER... | import FILE --field NAME [--sheet NAME] | list"),
         QStringLiteral("退订名单：名单中的号码不会收到短信"), QStringLiteral("the opt-out list: its numbers never receive a message"),
         parseOptOut},
        {QStringLiteral("history"), QStringLiteral("[--json] [--run ID [--refused-csv FILE]]"),
         QStringLiteral("发送记录：每次发送的时间、数量、费用和结果"),
         QStringLiteral("send records: each run's times, figures, cost and outcome"), parseHistory},
        {QStringLiteral("balance"), QStringLiteral("[--json]"), QStringLiteral("余额查询"), QStringLiteral("query the account balance"), parseBalance},
        {QStringLiteral("recharge"), QStringLiteral("--card NUMBER --card-password-file FILE"), QStringLiteral("用充值卡充值"),
         QStringLiteral("recharge the account with a prepaid card"), parseRecharge},
        {QStringLiteral("server"),
         QStringLiteral("ADDRESS PORT [--kind qunfa|kannel] [--user NAME] [--password-file FILE] [--sender NUMBER] "
                        "[--smsc ID] [--price YUAN]"),
         QStringLiteral("服务器设置（网关类型与 Kannel 的用户名、密码、发送号码、短信中心、单价）"),
         QStringLiteral("set the gateway server, its kind and a Kannel gateway's user, password, sender, smsc and price"),
         parseServer},
        {QStringLiteral("account"), QStringLiteral("NUMBER [--password-file FILE]"), QStringLiteral("帐号设置"),
         QStringLiteral("set the gateway account"), parseAccount},
        {QStringLiteral("upkeep"), QStringLiteral("[--clear-list]"),
         QStringLiteral("压缩数据库，加 --clear-list 时同时清空发送列表（桌面程序每第六次启动时做的维护）"),
         QStringLiteral("compact the database, and with --clear-list empty the queue (the desktop program's sixth-start upkeep)"), parseUpkeep,
         HomeUse::Alone},
    };
    return table;
}

const CommandInfo *findCommand(const QString &name)
{
    for (const CommandInfo &c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

} // namespace qunfa::cli
