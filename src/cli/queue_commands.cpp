// qunfa-cli: the list and the ways numbers come into it.
#include "cli/commands.h"

#include "cli/args.h"
#include "core/exit_status.h"
#include "core/input_limits.h"
#include "processing/condition_builder.h"
#include "sending/opt_out.h"
#include "sending/send_engine.h"
#include "sending/send_journal.h"
#include "sending/send_records.h"
#include "sources/csv_reader.h"
#include "sources/excel_workbook.h"
#include "sources/import_file.h"
#include "sources/import_runner.h"
#include "sources/number_entry.h"
#include "sources/section_generator.h"
#include "storage/recipient_fields.h"
#include "storage/settings.h"
#include "storage/send_queue.h"
#include "storage/ini_file_rm.h"
#include "storage/upkeep.h"

#include <QFile>
#include <QTemporaryFile>
#include <QRegularExpression>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <cstring>

namespace qunfa::cli {

namespace {

// A JSON string of UTF-8 text, for output written piece by piece.
void appendJsonString(QByteArray &out, const QByteArray &utf8)
{
    out += '"';
    // Works byte by byte. Bytes of multi-byte UTF-8 characters are 0x80 or above, so they can't be
    // mistaken for a quote or backslash and pass through unchanged.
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

// Streams the list in chunks, so memory use does not grow with its length. There are three shapes:
// plain lines, a JSON array of strings, and a JSON array of objects when the list has further
// columns.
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
        // A list that keeps further columns gives each number its "fields"
        // object in the JSON; a list of numbers only keeps the plain shape.
        const QStringList names = json ? RecipientFields::names(conn) : QStringList();
        // Column names are escaped and quoted once here, since they are repeated in the object of
        // each number.
        std::vector<QByteArray> nameJson;
        for (const QString &name : names) {
            nameJson.emplace_back();
            appendJsonString(nameJson.back(), name.toUtf8());
        }
        QByteArray chunk;
        qint64 count = 0;
        if (json)
            chunk = "{\"numbers\":[";
        bool intact = true;
        // Adds one number to the chunk and returns false once standard output has failed. The
        // plain path hands that result to readAll(); the paged path looks at intact itself.
        auto row = [&](const char *text, int size, const char *fields, int fieldsSize) {
            if (json) {
                if (count > 0)
                    chunk += ',';
                if (names.isEmpty()) {
                    // fromRawData() wraps the caller's bytes without copying them, which is enough
                    // because appendJsonString() copies them into chunk before the callback
                    // returns.
                    appendJsonString(chunk, QByteArray::fromRawData(text, size));
                } else {
                    chunk += "{\"number\":";
                    if (text)
                        appendJsonString(chunk, QByteArray::fromRawData(text, size));
                    else
                        chunk += "null";
                    chunk += ",\"fields\":{";
                    // The loop below reads values[i] for each name, so decode() is told how many
                    // values are needed. A row without stored fields is decoded from an empty
                    // text.
                    const QStringList values = RecipientFields::decode(
                        fields ? QString::fromUtf8(fields, fieldsSize) : QString(), names.size());
                    for (qsizetype i = 0; i < names.size(); ++i) {
                        if (i > 0)
                            chunk += ',';
                        chunk += nameJson[size_t(i)] + ':';
                        appendJsonString(chunk, values[i].toUtf8());
                    }
                    chunk += "}}";
                }
            } else {
                chunk.append(text, size);
                chunk += '\n';
            }
            ++count;
            // Output goes out in pieces of about 64 KiB. The state of standard output is looked at
            // after such a write, so a closed pipe is noticed at the next full chunk and not at
            // the next number.
            if (chunk.size() >= 65536) {
                writeStdout(chunk);
                chunk.clear();
                intact = stdoutIntact();
            }
            return intact;
        };
        // This path also serves text output of a list with further columns, because names is left
        // empty unless JSON was asked for.
        if (names.isEmpty()) {
            queue.readAll([&](qint64, const char *text, int size) { return row(text, size, nullptr, 0); });
        } else {
            // A page at a time: the fields come with the number.
            qint64 after = std::numeric_limits<qint64>::min();
            // A full page may have more behind it; a shorter one ends the loop. 70000 numbers take
            // a page of 65536 and one of 4464. The start value of after lies below any id, so the
            // first page begins at the start of the list.
            while (intact
                   && queue.readPage(after, 65536,
                                     [&](qint64 id, const char *text, int size, const char *fields, int fieldsSize) {
                                         // Moves the start of the next page past this row. The
                                         // callback has no way to end a page early, so after an
                                         // output failure the remaining rows of the page are
                                         // passed over.
                                         after = id;
                                         if (intact)
                                             row(text, size, fields, fieldsSize);
                                     })
                          == 65536) {
            }
        }
        if (!intact)
            return exit_status::kFailure; // main() says why
        // Closes what the first chunk opened, so an empty list gives {"numbers":[],"count":0}.
        if (json)
            chunk += "],\"count\":" + QByteArray::number(count) + "}\n";
        // A failure of this last write is not tested here; finish() in main() checks standard
        // output after the run and turns a success into a failure.
        writeStdout(chunk);
        return 0;
    };
}

// Prints the row count of the session's list, either bare or as a JSON object with a single count.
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

// Takes numbers from the command line or from a file, and passes both through moveEntryLines(), so
// they meet the same checks.
CommandRun parseAdd(const QStringList &args)
{
    const Args a(args, {QStringLiteral("from-file")});
    const std::optional<QString> file = a.value(QStringLiteral("from-file"));
    // The two sides are equal when both sources are given or when neither is, and both cases are
    // usage errors.
    if (file.has_value() == !a.positional.isEmpty())
        throw UsageError(Text::tr("请给出号码或 --from-file 文件，二者取一"));
    const QStringList numbers = a.positional;
    return [numbers, file](Session &s) {
        QStringList lines = numbers;
        if (file) {
            QString why;
            // The size limit is handed to the read itself, and the reason for a failure comes back
            // in why.
            const std::optional<QByteArray> bytes = readFile(*file, inputLimits().numberListBytes, &why);
            if (!bytes)
                return s.refuse(why);
            // One number a line, as typed into the entry box.
            lines = boxLines(decodeCsvBytes(*bytes));
        }
        const EntryMove moved = moveEntryLines(lines, s.workspace().list);
        // Shown before the outcome is judged, because lines ahead of a bad one may already have
        // been added.
        showCount(s);
        if (!moved.error.isEmpty()) {
            s.seam.error(moved.error);
            return 1;
        }
        // consumed is the index of the line that stopped the move: with a bad third line it is 2,
        // and lines[2] is the one quoted.
        if (moved.invalid)
            return s.refuse(invalidNumberMessage(lines[moved.consumed]));
        return 0;
    };
}



// Shared by the check on the file name in parseImport and the later check on the content of
// standard input, so both refuse in the same words.
QString sheetForCsv()
{
    return Text::tr("--sheet 只用于 Excel 工作簿");
}

// Copies standard input into `spool`, at most InputLimits::stdinFileBytes
// of it. Standard input has no name: its first bytes tell a workbook from
// CSV (*csv). A CSV copy ends early once a line runs longer than a record
// can be: the import stops at that record whatever follows it.
bool spoolStdin(QTemporaryFile &spool, bool *csv, QString *why)
{
    QFile in;
    *why = cannotRead(QStringLiteral("-"));
    // The general reason is set beforehand, so the early returns need not set one; the size limit
    // replaces it with its own.
    if (!openInput(in, QStringLiteral("-")) || !spool.open())
        return false;
    const qint64 limit = inputLimits().stdinFileBytes;
    // A UTF-8 character takes at most 4 bytes. For a limit of 1000 characters this gives 4004
    // bytes, so a line beyond it is too long whatever its characters are.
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
        // The kind is decided once 8 bytes are there or the input ends. After reads of 3 and 10
        // bytes, head holds 3 and takes 8 more, enough for either comparison. Input without one of
        // the two opening marks counts as CSV, and so does empty input.
        if (!kindKnown && (n == 0 || head.size() + n >= 8)) {
            head += QByteArrayView(chunk.constData(), qMin<qint64>(n, 8));
            *csv = !head.startsWith("PK\x03\x04") && !head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
            kindKnown = true;
        } else if (!kindKnown) {
            head += QByteArrayView(chunk.constData(), n);
        }
        // Tested after the kind is decided, since short or empty input gets its kind in this last
        // round.
        if (n == 0)
            break;
        total += n;
        // Checked before the write, so the temporary file does not grow past the limit.
        if (total > limit) {
            *why = tooLarge(QStringLiteral("-"), limit);
            return false;
        }
        if (spool.write(chunk.constData(), n) != n)
            return false;
        // Applies to CSV alone, as line feeds in a workbook's binary data mean nothing.
        if (kindKnown && *csv) {
            const void *lf = ::memrchr(chunk.constData(), '\n', size_t(n));
            // Measures the unfinished line at the end of the chunk. In 100 bytes whose last line
            // feed is at offset 89, it is 10 bytes long; with no line feed the whole chunk is
            // added to the earlier length.
            line = lf ? chunk.constData() + n - static_cast<const char *>(lf) - 1 : line + n;
            if (line > maxLine)
                break;
        }
    }
    // The import opens the file by name, so bytes still in this object's buffer must reach it
    // first.
    return spool.flush();
}

} // namespace

int importFile(Session &s, Workspace &ws, const QString &path, const QString &field,
               const std::optional<QString> &sheet, qint64 skips, bool quietWhenDone, const QStringList &keep)
{
    // Judged by the name for now; for standard input spoolStdin() replaces it with what the first
    // bytes show.
    bool csv = isCsvName(path);
    // The temporary file is deleted with this object. It is declared outside the if and ahead of
    // file, so it outlasts the reader that uses it.
    QTemporaryFile spool;
    QString source = path;
    if (isStdin(path)) {
        // The readers read files: what comes in goes to a temporary one,
        // readable by its owner only, a piece at a time.
        QString why;
        if (!spoolStdin(spool, &csv, &why))
            return s.refuse(why);
        // The kind of standard input is known only now, so this can't be a usage error at parse
        // time as it is for a named CSV file.
        if (csv && sheet)
            return s.refuse(sheetForCsv());
        source = spool.fileName();
    }
    ImportFile file;
    // Ends the import for a problem with the file: an ordinary one as a refusal, a serious one as
    // an error under the file error caption.
    auto refused = [&s](const ImportProblem &problem) {
        if (!problem.serious)
            return s.refuse(problem.text);
        s.seam.error(problem.text, kFileErrorCaption);
        return int(exit_status::kFailure);
    };
    if (std::optional<ImportProblem> problem = file.open(source, csv, path))
        return refused(*problem);
    if (!file.isCsv()) {
        // Sheets are named as in the wizard ("Sheet1$"); the first one unless told.
        if (std::optional<ImportProblem> problem = file.openTable(sheet.value_or(file.tables().first())))
            return refused(*problem);
    }
    ImportProblem missing;
    const std::optional<int> index = file.fieldIndex(field, &missing);
    if (!index)
        return refused(missing);
    const std::optional<KeptColumns> kept = file.keptColumns(keep, &missing);
    // A column named in --keep that can't be used ends with the usage status, in place of the one
    // refuse() returns.
    if (!kept) {
        s.refuse(missing.text);
        return exit_status::kUsage;
    }
    // Must come before the run: it sets how many questions are answered yes, and yes to a record
    // with the wrong number of fields means going on with the next.
    s.seam.answerYes(skips);
    TerminalProgressHost host(s.console);
    const ImportContext ctx{ws, s.seam, host, quietWhenDone};
    // Covers the run itself. finish() asks for the interruption afterwards and puts its own status
    // in place of the one returned here.
    InterruptScope interrupt;
    const ImportResult result = file.run(ctx, *index, *kept);
    return result.status == ImportResult::Done ? 0 : 1;
}

namespace {

// Reads the options into plain values and leaves the work to importFile(). Nothing of the file is
// opened at this stage.
CommandRun parseImport(const QStringList &args)
{
    const Args a(args, {QStringLiteral("field"), QStringLiteral("sheet"), QStringLiteral("on-mismatch"),
                        QStringLiteral("keep")});
    if (a.positional.size() != 1)
        throw UsageError(Text::tr("请给出一个要导入的文件"));
    const QString path = a.positional.first();
    const QString field = a.required(QStringLiteral("field"));
    const std::optional<QString> sheet = a.value(QStringLiteral("sheet"));
    const qint64 skips = mismatchAnswers(a.value(QStringLiteral("on-mismatch")));
    if (isCsvName(path) && sheet)
        throw UsageError(sheetForCsv());
    QStringList keep;
    // Splits at commas, trims the names and drops empty ones: " a, ,b" keeps a and b. If nothing
    // is left it is an error, which sets a bare comma apart from leaving the option out, where no
    // further column is kept.
    if (const std::optional<QString> names = a.value(QStringLiteral("keep"))) {
        for (const QString &name : names->split(u','))
            if (!name.trimmed().isEmpty())
                keep.append(name.trimmed());
        if (keep.isEmpty())
            throw UsageError(Text::tr("--keep 需要字段名，用逗号分隔"));
    }

    return [=](Session &s) { return importFile(s, s.workspace(), path, field, sheet, skips, false, keep); };
}


// Accepts the Chinese and the English word. A missing option means all carriers, so parseGenerate
// can call this even when sections are given directly.
Carrier carrierFrom(const std::optional<QString> &text)
{
    if (!text || *text == QStringLiteral("全部") || *text == QStringLiteral("all"))
        return Carrier::All;
    if (*text == QStringLiteral("移动") || *text == QStringLiteral("mobile"))
        return Carrier::Mobile;
    if (*text == QStringLiteral("联通") || *text == QStringLiteral("unicom"))
        return Carrier::Unicom;
    throw UsageError(Text::tr("--carrier 只能是 移动 或 联通"));
}

// The sections of a province or of a city (in the province when one is named).
std::optional<QStringList> regionSections(Session &s, const std::optional<QString> &province,
                                          const std::optional<QString> &city, Carrier carrier)
{
    Connection &conn = s.connection();
    // Without a province the search goes through the provinces in order and takes the first city
    // of that name. With one, a city that lies elsewhere is reported as not found.
    for (const RegionNode &p : loadRegions(conn)) {
        if (province && p.name != *province)
            continue;
        // No city means that a province was given, because the caller comes here with at least one
        // of the two. This is also why *province can be read in the message below.
        if (!city)
            return loadSections(conn, 0, p.id, carrier);
        for (const RegionNode &c : p.cities)
            if (c.name == *city)
                return loadSections(conn, 1, c.id, carrier);
    }
    s.refuse(city ? Text::tr("找不到城市：%1").arg(*city)
                  : Text::tr("找不到省份：%1").arg(*province));
    return std::nullopt;
}

// Generates the numbers of 7-digit sections, given directly or looked up by region. The lookup
// needs the database, so it waits for the run, while the form of the arguments is checked here.
CommandRun parseGenerate(const QStringList &args)
{
    const Args a(args, {QStringLiteral("province"), QStringLiteral("city"), QStringLiteral("carrier")});
    const std::optional<QString> province = a.value(QStringLiteral("province"));
    const std::optional<QString> city = a.value(QStringLiteral("city"));
    const bool byRegion = province || city;
    // True when both ways are used or neither is, as in parseAdd.
    if (byRegion == !a.positional.isEmpty())
        throw UsageError(Text::tr("请给出号段，或 --province / --city，二者取一"));
    if (!byRegion && a.has(QStringLiteral("carrier")))
        throw UsageError(Text::tr("--carrier 只与 --province / --city 一起使用"));
    const Carrier carrier = carrierFrom(a.value(QStringLiteral("carrier")));
    static const QRegularExpression sectionPattern(QStringLiteral("^[0-9]{7}$"));
    for (const QString &section : a.positional)
        if (!sectionPattern.match(section).hasMatch())
            throw UsageError(Text::tr("号段是7位数字：%1").arg(section));
    const QStringList given = a.positional;

    return [=](Session &s) {
        QStringList sections = given;
        if (byRegion) {
            // regionSections() has already reported the reason when it finds nothing, so the
            // status is enough here.
            const std::optional<QStringList> found = regionSections(s, province, city, carrier);
            if (!found)
                return 1;
            sections = *found;
        }
        // Reached when the region exists but has no section for the chosen carrier.
        if (sections.isEmpty())
            return s.refuse(Text::tr("没有可以生成的号段"));
        // Too many sections are no failure: the user is told and the first ones are kept in order.
        // With a cap of 50, a province of 120 sections yields its first 50.
        if (sections.size() > kMaxSections) {
            s.seam.inform(sectionCapNotice(), kSectionCapCaption);
            sections = sections.first(kMaxSections);
        }
        InterruptScope interrupt;
        // The seam counts problems over its lifetime, so the count before the work is needed to
        // tell whether this generation added one.
        const int problemsBefore = s.seam.problems();
        qint64 generated = 0;
        {
            // The inner block ends the progress display before the summary is printed.
            TerminalProgress sink(s.console, QStringLiteral("开始导入..."));
            sink.pump();
            generated = generateSectionNumbers(s.workspace(), sections, sink, s.seam);
        }
        s.seam.inform(generatedSummary(generated));
        // The summary appears in either case, but success requires that no new problem was raised
        // and no interruption came.
        return s.seam.problems() == problemsBefore && !InterruptScope::interrupted() ? 0 : 1;
    };
}

} // namespace

// Ties the command words to their parsers. main() calls a parser before it creates the session and
// runs the returned lambda after it holds the home lock, so a parser here must not need the
// database.
std::vector<CommandInfo> queueCommands()
{
    return {
        {QStringLiteral("list"), QStringLiteral("[--json]"), QT_TRANSLATE_NOOP("qunfa", "按顺序列出发送列表，每行一个号码"), parseList},
        {QStringLiteral("count"), QStringLiteral("[--json]"), QT_TRANSLATE_NOOP("qunfa", "发送列表的号码数"),
         parseCount},
        {QStringLiteral("add"), QStringLiteral("NUMBER... | --from-file FILE"), QT_TRANSLATE_NOOP("qunfa", "像输入框一样检查并添加号码"), parseAdd},
        {QStringLiteral("import"),
         QStringLiteral("FILE --field NAME [--keep NAME,NAME...] [--sheet NAME] [--on-mismatch skip|stop]"),
         QT_TRANSLATE_NOOP("qunfa", "从 CSV 文件或 Excel 工作簿（.xls、.xlsx）导入一列号码"),
         parseImport},
        {QStringLiteral("generate"), QStringLiteral("SECTION... | --province NAME | --city NAME [--carrier 移动|联通]"),
         QT_TRANSLATE_NOOP("qunfa", "生成号段的全部号码（每次最多50个号段）"),
         parseGenerate}
    };
}

} // namespace qunfa::cli
