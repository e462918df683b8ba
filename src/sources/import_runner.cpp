#include "sources/import_runner.h"

#include "storage/recipient_fields.h"
#include "storage/schema.h"
#include "storage/send_queue.h"

#include "sources/csv_reader.h"
#include "sources/excel_workbook.h"
#include "sources/number_entry.h"
#include "sources/xls_reader.h"
#include "sources/xlsx_reader.h"

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <optional>

namespace qunfa {

namespace {

const Text kCaption = Text::say("导入进度");
const Text kStarting = Text::say("开始导入...");

// Inserts numbers into the send queue through one prepared statement. Every
// row is kept once inserted, as if each were committed on its own: the run
// commits on every way out. In between it commits every two seconds, which
// bounds what a crash could lose; commits by row count cost a third more on
// a large file, since each one writes the touched pages of the Mobile index
// again. Callers commit before anything waits for the user.
//
// A run that at least doubles the queue (and is large) drops the Mobile
// index and builds it again at its end: one sort instead of a B-tree insert
// at a random place per row, a fifth of the whole import.
class QueueInserter {
public:
    // existing: the rows the queue holds; adding: those the run brings.
    QueueInserter(Connection &conn, qint64 existing, qint64 adding)
        : m_conn(conn), m_cache(conn, existing + adding), m_own(!conn.inTransaction()),
          m_rebuild(m_own && adding >= kRebuildFrom && adding >= existing)
    {
        if (m_own) {
            ensureQueueIndex(conn); // left out by a run that ended in a crash
            if (m_rebuild)
                dropQueueIndex(conn);
        }
        m_queue.emplace(conn);
    }

    // fields: the row's stored fields, when the run keeps columns.
    void insert(QStringView value, const QString *fields = nullptr)
    {
        if (m_own && !(m_chunk && m_chunk->active())) {
            m_chunk.reset();
            m_chunk.emplace(m_conn, Transaction::Deferred);
            m_sinceCommit.start();
        }
        const QByteArray utf8 = value.toUtf8();
        // An empty value is the empty text, never NULL.
        if (fields)
            m_queue->appendUtf8(utf8.isEmpty() ? "" : utf8.constData(), int(utf8.size()),
                                fields->isNull() ? QByteArray() : fields->toUtf8());
        else
            m_queue->appendUtf8(utf8.isEmpty() ? "" : utf8.constData(), int(utf8.size()));
        if (++m_pending % 1024 == 0 && m_sinceCommit.isValid() && m_sinceCommit.elapsed() >= kChunkMs)
            commit();
    }

    void commit()
    {
        if (m_own && m_chunk && m_chunk->active()) {
            m_chunk->commit();
            m_chunk.reset();
        }
        m_stored += m_pending;
        m_pending = 0;
    }

    // Ends the run, also after a failure: what the open chunk holds is kept
    // if the database still has it, and a dropped index is built again.
    void finish() noexcept
    {
        try {
            if (!m_own || (m_chunk && m_chunk->active()))
                commit();
            else
                m_pending = 0; // the database gave the chunk up with its failure
        } catch (const DbError &) {
            m_chunk.reset(); // rolls back
            m_pending = 0;
        }
        if (m_rebuild) {
            m_queue.reset();
            try {
                ensureQueueIndex(m_conn);
            } catch (const DbError &) {
                // The rows are kept; the next import or upkeep builds it.
            }
        }
    }

    qint64 stored() const { return m_stored + m_pending; }

private:
    static constexpr qint64 kChunkMs = 2000;
    static constexpr qint64 kRebuildFrom = 100000;
    Connection &m_conn;
    JobCache m_cache;
    bool m_own; // false inside a transaction of the caller, which commits it
    bool m_rebuild;
    std::optional<SendQueue> m_queue;
    std::optional<Transaction> m_chunk; // the open chunk, when the run owns its transactions
    qint64 m_pending = 0;
    qint64 m_stored = 0;
    QElapsedTimer m_sinceCommit;
};

std::function<QString()> progressText(qint64 position, qint64 maximum)
{
    return [=] { return Text::say("数据导入中...%1/%2").arg(position).arg(maximum).toString(); };
}

// The end of every run: the progress window closes and the list is re-read
// when rows were added.
void endRun(const ImportContext &ctx, qint64 imported)
{
    ctx.progress.close();
    if (imported > 0) {
        try {
            ctx.ws.list.reopen();
        } catch (const DbError &e) {
            ctx.seam.error(e.text());
        }
    }
}

// Counts the values that are no number; cheap next to the insert.
void checkValue(ImportResult &result, QStringView value)
{
    if (IsValidMobile(value) && !value.isEmpty())
        return;
    if (result.invalid++ == 0)
        result.invalidExample = value.toString();
}

// One value into the list; false when the operator asked to stop.
bool importValue(QueueInserter &inserter, ImportResult &result, ThrottledProgress &throttle, QStringView value,
                 qint64 position, qint64 total, const QString *fields = nullptr)
{
    inserter.insert(value, fields);
    checkValue(result, value);
    throttle.step(position, progressText(position, total));
    if (!throttle.cancelled())
        return true;
    result.status = ImportResult::Interrupted;
    return false;
}

// The kept columns' values of each record as stored; the list keeps the
// names from the run's start.
class KeptValues {
public:
    KeptValues(Connection &conn, const KeptColumns &keep)
        : m_keep(keep), m_encoder(keep.isEmpty() ? QList<int>() : RecipientFields::addNames(conn, keep.names)),
          m_values(size_t(keep.columns.size()))
    {
    }
    bool any() const { return !m_keep.isEmpty(); }
    const QList<int> &columns() const { return m_keep.columns; }
    // The stored fields of a record; value(i) is kept column i's.
    template <class Value>
    const QString *encode(Value value)
    {
        if (!any())
            return nullptr;
        for (size_t i = 0; i < m_values.size(); ++i)
            m_values[i] = trimControl(value(qsizetype(i)));
        m_fields = m_encoder.encode(m_values.data());
        return &m_fields;
    }

private:
    const KeptColumns &m_keep;
    RecipientFields::Encoder m_encoder;
    std::vector<QStringView> m_values;
    QString m_fields;
};

// Keeps what arrived; the run's page cache goes before the list is re-read.
void closeInserter(std::optional<QueueInserter> &inserter, ImportResult &result)
{
    if (inserter) {
        inserter->finish();
        result.imported = inserter->stored();
    }
    inserter.reset();
}

// The final box: a warning when values are no number.
void tell(const ImportContext &ctx, const ImportResult &result, const Text &text)
{
    const Text note = invalidValuesNote(result);
    if (note.isEmpty())
        ctx.seam.inform(text);
    else
        ctx.seam.warn(text + note);
}

} // namespace

int guessNumberField(const QStringList &fields)
{
    static const QList<QStringList> kinds{
        {QStringLiteral("手机"), QStringLiteral("mobile"), QStringLiteral("cell")},
        {QStringLiteral("电话"), QStringLiteral("phone"), QStringLiteral("tel")},
        {QStringLiteral("号码"), QStringLiteral("number"), QStringLiteral("msisdn")},
    };
    for (const QStringList &words : kinds)
        for (qsizetype i = 0; i < fields.size(); ++i)
            for (const QString &w : words)
                if (fields[i].contains(w, Qt::CaseInsensitive))
                    return int(i);
    return fields.isEmpty() ? -1 : 0;
}

Text invalidValuesNote(const ImportResult &result)
{
    if (result.invalid == 0)
        return {};
    const Text example = result.invalidExample.isEmpty() ? Text::say("（空白）")
                                                         : Text(QStringLiteral("“%1”").arg(result.invalidExample));
    return Text::say("\r\n其中%1个不是有效的电话号码，例如%2；请检查选择的字段是否正确，"
                          "发送前可以用“按条件过滤”删除它们")
        .arg(result.invalid)
        .arg(example);
}

QStringView trimControl(QStringView value)
{
    qsizetype b = 0, e = value.size();
    while (b < e && value[b].unicode() <= 32)
        ++b;
    while (e > b && value[e - 1].unicode() <= 32)
        --e;
    return value.mid(b, e - b);
}

namespace {

// The run over the records of a CSV text: the text whole, or a file read a
// piece at a time. counting gives the record count (it may take a pass).
ImportResult importCsvRecords(const ImportContext &ctx, const std::function<qint64()> &counting,
                              const std::function<std::unique_ptr<CsvRecordReader>()> &records, int n, int index,
                              const KeptColumns &keep)
{
    Q_ASSERT(index >= 0 && index < n);
    ProgressSink &sink = ctx.progress.open(kCaption.toString(), Text::say("正在进行导入准备工作").toString());
    const qint64 total = counting();
    sink.setMaximum(total);
    sink.setText(kStarting.toString());
    sink.pump();

    ImportResult result;
    std::optional<Text> failure;
    std::optional<QueueInserter> inserter;
    try {
        KeptValues kept(ctx.ws.connection, keep);
        inserter.emplace(ctx.ws.connection, ctx.ws.list.rowCount(), total);
        ThrottledProgress throttle(sink);
        const std::unique_ptr<CsvRecordReader> reader = records();
        if (!reader)
            throw DbError(Text::say("无法读取文件"));
        reader->next(); // the header names the fields and is never imported
        qint64 position = 1;
        qint64 shown = 0; // the last position the bar was given
        QStringList buffer;
        while (reader->next()) {
            ++position;
            const QStringList &fields = reader->importFields(buffer);
            if (fields.size() != n) {
                inserter->commit();
                if (shown > 0)
                    throttle.flush(shown, progressText(shown, total)());
                if (!ctx.seam.askQuestion(Text::say("字段数与数据数不匹配，一条记录无法导入。\r\n"
                                                      "是否还要继续从下一条开始导入？"))) {
                    result.status = ImportResult::Incomplete;
                    break;
                }
                continue;
            }
            shown = position;
            const QString *stored =
                kept.encode([&](qsizetype i) { return QStringView(fields[kept.columns()[i]]); });
            if (!importValue(*inserter, result, throttle, trimControl(fields[index]), position, total, stored))
                break;
        }
    } catch (const Error &e) {
        failure = e.text();
    }
    closeInserter(inserter, result);
    endRun(ctx, result.imported);

    const Text count = Text::say("\r\n共导入%1个手机号码").arg(result.imported);
    if (failure) {
        result.status = ImportResult::Failed;
        ctx.seam.error(Text::say("导入失败：") + *failure + count);
        return result;
    }
    const Text status = result.status == ImportResult::Incomplete    ? Text::say("导入未完成")
                        : result.status == ImportResult::Interrupted ? Text::say("导入被中断")
                                                                     : Text::say("导入完成");
    if (result.status != ImportResult::Done || !ctx.quietWhenDone)
        tell(ctx, result, status + count);
    return result;
}

} // namespace

ImportResult ImportCsvFile(const ImportContext &ctx, QStringView csvText, int n, int index, const KeptColumns &keep)
{
    return importCsvRecords(
        ctx, [&] { return qint64(countCsvRecords(csvText)); },
        [&] { return std::make_unique<CsvRecordReader>(csvText, n); }, n, index, keep);
}

ImportResult ImportCsvFile(const ImportContext &ctx, const CsvFile &file, int n, int index, const KeptColumns &keep)
{
    std::unique_ptr<CsvTextSource> text;
    return importCsvRecords(
        ctx, [&] { return file.recordCount(); },
        [&]() -> std::unique_ptr<CsvRecordReader> {
            text = file.text();
            return text ? std::make_unique<CsvRecordReader>(*text, n) : nullptr;
        },
        n, index, keep);
}

namespace {

// The Excel import over any workbook: next(values) gives the chosen cell of
// the next record and after it those of the kept columns, false after the
// last one, and throws the reader's error.
template <class Next, class Close>
ImportResult importWorkbookColumn(const ImportContext &ctx, qint64 total, const KeptColumns &keep, Next next,
                                  Close closeBook)
{
    ProgressSink &sink = ctx.progress.open(kCaption.toString(), kStarting.toString());
    sink.setMaximum(total);
    sink.pump();

    ImportResult result;
    std::optional<Text> failure;
    std::optional<QueueInserter> inserter;
    try {
        KeptValues kept(ctx.ws.connection, keep);
        inserter.emplace(ctx.ws.connection, ctx.ws.list.rowCount(), total);
        ThrottledProgress throttle(sink);
        std::vector<QString> values(size_t(keep.columns.size()) + 1);
        // A sheet may hold more rows than its extent told.
        for (qint64 row = 1; next(values.data()); ++row) {
            const QString *stored = kept.encode([&](qsizetype i) { return QStringView(values[size_t(i) + 1]); });
            if (!importValue(*inserter, result, throttle, trimControl(values[0]), row, std::max(row, total), stored))
                break;
        }
    } catch (const Error &e) {
        failure = e.text();
    }
    closeInserter(inserter, result);
    closeBook();
    endRun(ctx, result.imported);

    if (failure) {
        result.status = ImportResult::Failed;
        ctx.seam.error(Text::say("导入失败：%1\r\n共导入%2个号码").arg(*failure, Text(QString::number(result.imported))));
        return result;
    }
    // The same words after a cancel: the count tells what arrived.
    if (result.status != ImportResult::Done || !ctx.quietWhenDone)
        tell(ctx, result, Text::say("导入完成，共导入%1个号码").arg(result.imported));
    return result;
}

} // namespace

ImportResult importExcelTable(const ImportContext &ctx, XlsWorkbook &book, int field, const KeptColumns &keep)
{
    const qint64 total = book.recordCount();
    qint64 row = 0;
    return importWorkbookColumn(
        ctx, total, keep,
        [&](QString *values) {
            if (row >= total)
                return false;
            values[0] = book.value(row, field);
            for (qsizetype i = 0; i < keep.columns.size(); ++i)
                values[i + 1] = book.value(row, keep.columns[i]);
            ++row;
            return true;
        },
        [&] { book.close(); });
}

ImportResult importExcelTable(const ImportContext &ctx, XlsxWorkbook &book, int field, const KeptColumns &keep)
{
    const QList<int> columns = QList<int>{field} + keep.columns;
    return importWorkbookColumn(
        ctx, book.recordCount(), keep, [&](QString *values) { return book.nextValues(columns, values); },
        [&] { book.close(); });
}

ImportResult importExcelTable(const ImportContext &ctx, ExcelWorkbook &book, int field, const KeptColumns &keep)
{
    return book.isXlsx() ? importExcelTable(ctx, book.xlsx(), field, keep)
                         : importExcelTable(ctx, book.xls(), field, keep);
}

} // namespace qunfa
