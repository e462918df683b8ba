#include "sources/xlsx_reader.h"

#include "core/input_limits.h"
#include "sources/xlsx_xml.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QTime>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>
#include <zip.h>

namespace qunfa {

namespace {

const Text kDamaged = Text::say("不是Excel工作簿（.xlsx），或文件已损坏");

// Excel's limits: a field list or text table beyond them comes from a broken
// or hostile file, not from a workbook.
constexpr int kMaxColumns = 16384;
constexpr qint64 kMaxRows = 1048576;
constexpr qsizetype kMaxParts = 65536; // sheets, relationships, formats, cell styles
// Workbooks nest a dozen elements deep; the reader's own stack of open
// elements is what a deeper file would grow.
constexpr int kMaxDepth = 256;

[[noreturn]] void damaged(const Text &detail = {})
{
    throw XlsxError(detail.isEmpty() ? kDamaged : Text::say("%1（%2）").arg(kDamaged, detail));
}

[[noreturn]] void tooDeep()
{
    damaged(Text::say("元素嵌套超过%1层").arg(kMaxDepth));
}

// A text over the cell limit, where no row tells more.
[[noreturn]] void textTooLong()
{
    throw XlsxError(Text::say("工作簿中有一段文字太长（一个单元格最多%1个字符），无法读取")
                        .arg(inputLimits().cellChars));
}

// One member of the archive, decompressed as it is read. The XML reader
// makes a text or a tag one token, whole: a run of bytes without any markup
// longer than a cell's text can take (8 bytes for a character written as a
// reference) ends the member before the reader holds it.
class ZipEntryDevice : public QIODevice {
public:
    ZipEntryDevice(zip_t *zip, zip_uint64_t index)
        : m_file(zip_fopen_index(zip, index, 0)), m_maxRun(inputLimits().cellChars * 8 + 65536)
    {
        if (!m_file)
            damaged();
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~ZipEntryDevice() override
    {
        close();
        zip_fclose(m_file);
    }
    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }
    bool runTooLong() const { return m_runTooLong; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        if (m_failed)
            return -1;
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(max));
        if (n < 0) {
            m_failed = true; // a bad checksum or a cut archive
            return -1;
        }
        const void *lt = n > 0 ? ::memrchr(data, '<', size_t(n)) : nullptr;
        m_run = lt ? data + n - static_cast<const char *>(lt) - 1 : m_run + n;
        if (m_run > m_maxRun) {
            m_failed = m_runTooLong = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file;
    qint64 m_maxRun;
    qint64 m_run = 0; // bytes since the last '<'
    bool m_failed = false;
    bool m_runTooLong = false;
};

// An XML member of the archive being read. Every token goes through next(),
// which counts the depth: nothing here recurses, and nothing nests deeper
// than kMaxDepth.
struct XmlPart {
    XmlPart(zip_t *zip, zip_uint64_t index) : device(zip, index), xml(&device) {}

    QXmlStreamReader::TokenType next()
    {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxDepth)
                tooDeep();
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
        return token;
    }
    bool atEnd() const { return xml.atEnd(); }
    // Ends a reading loop: a member that is not well-formed XML is damage.
    void check()
    {
        if (device.runTooLong())
            textTooLong();
        if (xml.hasError() || device.failed())
            damaged(device.failed() ? QString() : xml.errorString());
    }
    ZipEntryDevice device;
    QXmlStreamReader xml;
    int depth = 0;
};

// A worksheet or the table of shared texts: the parts that grow with the
// rows, read by the byte scanner (xlsx_xml.h). The same calls as XmlPart.
struct ScanPart {
    ScanPart(zip_t *zip, zip_uint64_t index, const QString &member)
        : xml(zip, index, inputLimits().cellChars * 8 + 65536, kMaxDepth), member(member)
    {
    }

    XlsxXml::Token next() { return xml.next(); }
    bool atEnd() const { return xml.atEnd(); }
    bool nextStartElement()
    {
        for (;;) {
            switch (next()) {
            case XlsxXml::StartElement:
                return true;
            case XlsxXml::EndElement:
            case XlsxXml::EndDocument:
            case XlsxXml::Invalid:
                return false;
            default:
                break;
            }
        }
    }
    void skipElement()
    {
        for (int open = 1; open > 0;) {
            switch (next()) {
            case XlsxXml::StartElement:
                ++open;
                break;
            case XlsxXml::EndElement:
                --open;
                break;
            case XlsxXml::EndDocument:
            case XlsxXml::Invalid:
                check();
                damaged();
            default:
                break;
            }
        }
    }
    bool runTooLong() const { return xml.fault() == XlsxXml::Fault::TooLong; }
    void check()
    {
        switch (xml.fault()) {
        case XlsxXml::Fault::None:
            return;
        case XlsxXml::Fault::TooLong:
            textTooLong();
        case XlsxXml::Fault::TooDeep:
            tooDeep();
        case XlsxXml::Fault::Unreadable:
            damaged();
        case XlsxXml::Fault::Malformed:
            damaged(Text::say("%1不是正确的XML").arg(member));
        }
    }
    XlsxXml xml;
    QString member;
};

QStringView attribute(const QXmlStreamReader &xml, QStringView name)
{
    for (const QXmlStreamAttribute &a : xml.attributes())
        if (a.name() == name)
            return a.value();
    return {};
}

bool isTrue(QStringView value)
{
    return value == u"1" || value == u"true";
}

// "_xHHHH_" stands for the character HHHH in the texts of a workbook
// (Excel writes a carriage return as _x000D_).
QString unescapeText(QString text)
{
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const ushort code = QStringView(text).mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Adds the text of a token to a cell's text; tooLong() when it would pass the limit.
// The part ended, or broke, inside a text: a run too long for any cell says
// so, anything else is a damaged workbook.
template <class TooLong>
[[noreturn]] void partEndedInText(ScanPart &part, TooLong tooLong)
{
    if (part.runTooLong())
        tooLong();
    part.check();
    damaged();
}

template <class TooLong>
void appendText(QString &text, QString more, TooLong tooLong)
{
    if (text.size() + more.size() > inputLimits().cellChars)
        tooLong();
    if (text.isEmpty())
        text = std::move(more); // most texts are one piece
    else
        text += more;
}

// The text of a shared or inline string item (<si> or <is>), reader on its
// start: its own <t> and those of its runs (with the text of anything nested
// in them), without phonetic guides. The reader ends on the item's end.
template <class TooLong>
QString readStringItem(ScanPart &part, TooLong tooLong)
{
    QString text;
    int depth = 0;  // elements open below the item
    int runAt = 0;  // the depth of the <r> being read, or 0
    int textAt = 0; // the depth of the <t> being read, or 0
    int skipAt = 0; // the depth of an element left out (rPh, phoneticPr), or 0
    for (;;) {
        switch (part.next()) {
        case XlsxXml::StartElement: {
            ++depth;
            if (textAt || skipAt)
                break;
            const std::string_view name = part.xml.name();
            if (depth == 1 && name == "r")
                runAt = depth;
            else if ((depth == 1 || (runAt && depth == runAt + 1)) && name == "t")
                textAt = depth;
            else
                skipAt = depth;
            break;
        }
        case XlsxXml::Characters:
            if (textAt && !skipAt)
                appendText(text, part.xml.text(), tooLong);
            break;
        case XlsxXml::EndElement:
            if (depth == 0)
                return unescapeText(std::move(text));
            if (depth == textAt)
                textAt = 0;
            if (depth == skipAt)
                skipAt = 0;
            if (depth == runAt)
                runAt = 0;
            --depth;
            break;
        case XlsxXml::EndDocument:
        case XlsxXml::Invalid:
            partEndedInText(part, tooLong);
        }
    }
}

// The text of an element that holds text only (<v>), reader on its start;
// the reader ends on its end.
template <class TooLong>
QString readValueText(ScanPart &part, TooLong tooLong)
{
    QString text;
    for (;;) {
        switch (part.next()) {
        case XlsxXml::Characters:
            appendText(text, part.xml.text(), tooLong);
            break;
        case XlsxXml::EndElement:
            return text;
        case XlsxXml::StartElement:
            damaged(Text::say("值中不应有元素"));
        case XlsxXml::EndDocument:
        case XlsxXml::Invalid:
            partEndedInText(part, tooLong);
        }
    }
}

// A column letter reference ("B7") as a 0-based column, or -1.
int columnOf(std::string_view ref)
{
    int column = 0;
    size_t i = 0;
    for (; i < ref.size(); ++i) {
        const char c = char(ref[i] | 0x20);
        if (c < 'a' || c > 'z')
            break;
        column = column * 26 + (c - 'a' + 1);
        if (column > kMaxColumns)
            return -1;
    }
    return i == 0 ? -1 : column - 1;
}

// The row number of a reference ("B7" is 7), or 0.
qint64 rowOf(std::string_view ref)
{
    if (std::any_of(ref.begin(), ref.end(), [](char c) { return c & 0x80; })) {
        // Other scripts' digits count as digits here.
        const QString text = QString::fromUtf8(ref.data(), qsizetype(ref.size()));
        qsizetype i = 0;
        while (i < text.size() && !text[i].isDigit())
            ++i;
        bool ok = false;
        const qint64 row = QStringView(text).mid(i).toLongLong(&ok);
        return ok && row > 0 && row <= kMaxRows ? row : 0;
    }
    size_t i = 0;
    while (i < ref.size() && (ref[i] < '0' || ref[i] > '9'))
        ++i;
    bool ok = false;
    const qint64 row = QByteArrayView(ref.data() + i, qsizetype(ref.size() - i)).toLongLong(&ok);
    return ok && row > 0 && row <= kMaxRows ? row : 0;
}

enum class DateKind : quint8 { None, Date, DateTime, Time };

// The kind of value a number format shows: a date, a time, both or neither.
DateKind kindOfBuiltInFormat(int id)
{
    switch (id) {
    case 14: case 15: case 16: case 17:
    case 27: case 28: case 29: case 30: case 31: case 36:
    case 50: case 51: case 52: case 53: case 54: case 57: case 58:
        return DateKind::Date;
    case 22:
        return DateKind::DateTime;
    case 18: case 19: case 20: case 21: case 32: case 33: case 34: case 35:
    case 45: case 46: case 47: case 55: case 56:
        return DateKind::Time;
    default:
        return DateKind::None;
    }
}

DateKind kindOfFormatCode(QStringView code)
{
    bool date = false, time = false, lastWasHour = false;
    // Only the first section (for positive numbers) decides.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].unicode();
        if (c == u';')
            break;
        if (c == u'"') { // quoted literal text
            while (++i < code.size() && code[i] != u'"') {
            }
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') { // one literal or padding character
            ++i;
            continue;
        }
        if (c == u'[') { // colour, condition or locale; [h], [mm], [ss] are elapsed time
            const qsizetype end = code.indexOf(u']', i);
            const QStringView inner = code.mid(i + 1, end < 0 ? -1 : end - i - 1);
            if (!inner.isEmpty() && std::all_of(inner.begin(), inner.end(), [](QChar ch) {
                    const char16_t l = ch.unicode() | 0x20;
                    return l == u'h' || l == u'm' || l == u's';
                })) {
                time = true;
                lastWasHour = (inner[0].unicode() | 0x20) == u'h';
            }
            if (end < 0)
                break;
            i = end;
            continue;
        }
        if (code.mid(i).startsWith(u"General", Qt::CaseInsensitive)) {
            i += 6;
            continue;
        }
        const char16_t l = c | 0x20;
        if (l == u'e' && i + 1 < code.size() && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            ++i; // the exponent of a scientific format
            continue;
        }
        if (l == u'y' || l == u'd' || l == u'e' || (c == u'g' && i + 1 < code.size() && code[i + 1] == u'g')) {
            date = true;
            lastWasHour = false;
        } else if (l == u'h' || l == u's') {
            time = true;
            lastWasHour = l == u'h';
        } else if (l == u'm') {
            // Minutes after hours or before seconds, months otherwise.
            qsizetype j = i;
            while (j < code.size() && (code[j].unicode() | 0x20) == u'm')
                ++j;
            qsizetype k = j;
            while (k < code.size() && !QStringView(u"hsydHSYD").contains(code[k]))
                ++k;
            const bool beforeSeconds = k < code.size() && (code[k].unicode() | 0x20) == u's';
            if (lastWasHour || beforeSeconds)
                time = true;
            else
                date = true;
            i = j - 1;
        } else if (code.mid(i).startsWith(u"AM/PM", Qt::CaseInsensitive) || code.mid(i).startsWith(u"上午/下午")) {
            time = true;
        }
    }
    if (date && time)
        return DateKind::DateTime;
    return date ? DateKind::Date : time ? DateKind::Time : DateKind::None;
}

// A number as the .xls route gives it: up to 15 significant digits, a whole
// number without exponent or ".0", so a phone number comes out as its digits.
QString numberText(const QString &v)
{
    // Most cells are whole numbers written as plain digits.
    if (!v.isEmpty() && v.size() <= 15 && v[0] != u'0'
        && std::all_of(v.begin(), v.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return v;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return v.trimmed();
    if (std::abs(d) < 1e15 && d == std::trunc(d))
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

// A date serial number of the workbook as text: YYYY-MM-DD, HH:MM:SS or both.
QString dateText(double serial, DateKind kind, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) // past 9999-12-31
        return QString::number(serial, 'g', 15);
    qint64 days = qint64(std::floor(serial));
    qint64 seconds = std::llround((serial - double(days)) * 86400.0);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    QString dateText;
    if (date1904) {
        dateText = QDate(1904, 1, 1).addDays(days).toString(Qt::ISODate);
    } else if (days == 60) {
        dateText = QStringLiteral("1900-02-29"); // the day Excel counts and the calendar does not
    } else {
        // Serial 1 is 1900-01-01, and every day after the false leap day one later.
        dateText = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days).toString(Qt::ISODate);
    }
    const QString timeText = QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss"));
    switch (kind) {
    case DateKind::Time:
        return timeText;
    case DateKind::DateTime:
        return dateText + u' ' + timeText;
    default:
        return dateText;
    }
}

// The shared texts of a workbook in one buffer: a million short numbers take
// a few tens of MB instead of a QString each. What it holds stays within the
// shared-strings limit, checked text by text as they are read.
class StringTable {
public:
    void clear()
    {
        m_text = QString();
        m_ends = {};
    }
    // The count the workbook claims, as far as the limit allows.
    void reserve(qint64 count)
    {
        m_ends.reserve(size_t(std::clamp<qint64>(count, 0, qMin<qint64>(1 << 20, inputLimits().sharedStringsBytes / 4))));
    }
    void append(QStringView s)
    {
        const qint64 bytes = 2 * (qint64(m_text.size()) + s.size()) + 4 * (qint64(m_ends.size()) + 1);
        if (bytes > inputLimits().sharedStringsBytes)
            throw XlsxError(Text::say("工作簿中的共享文字太多（超过%1 MB），无法读取")
                                .arg(inputLimits().sharedStringsBytes / 1000000.0, 0, 'f', 1));
        m_text.append(s);
        m_ends.push_back(quint32(m_text.size()));
    }
    qsizetype size() const { return qsizetype(m_ends.size()); }
    QStringView at(qsizetype i) const
    {
        const quint32 begin = i == 0 ? 0 : m_ends[size_t(i - 1)];
        return QStringView(m_text).mid(begin, m_ends[size_t(i)] - begin);
    }

private:
    QString m_text;
    std::vector<quint32> m_ends;
};

struct Relationship {
    QString type; // the last part of the type URI: worksheet, sharedStrings, styles...
    QString target; // the member's name in the archive
};

} // namespace

bool isZipFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // A local file header, or the end record of an empty archive.
    return head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4);
}

// One worksheet being read.
struct SheetStream {
    SheetStream(zip_t *zip, zip_uint64_t index, const QString &member) : part(zip, index, member) {}
    ScanPart part;
    qint64 lastRow = 0; // the number of the row read last
    int maxColumn = -1;  // the rightmost cell read so far
    bool inData = false;
    bool ended = false;
};

struct XlsxWorkbook::Impl {
    zip_t *zip = nullptr;
    QStringList tables;
    QStringList sheetMembers; // by table
    QString sharedStringsMember;
    QString stylesMember;
    bool date1904 = false;
    bool stringsLoaded = false;
    StringTable strings;
    std::vector<DateKind> styleKinds; // by cell style index

    std::unique_ptr<SheetStream> sheet;
    QStringList fields;
    qint64 records = 0;
    qint64 nextRecordRow = 0; // the sheet row of the next record
    // A row read ahead of the records: its number and the wanted cells.
    std::optional<std::pair<qint64, std::vector<QString>>> pending;
    // The first row read, when it is already a record (the sheet's first
    // row is empty): its number and all its cells.
    std::optional<std::pair<qint64, QStringList>> firstRecord;

    // The records' wanted columns are read by a thread of their own while the
    // caller stores the ones read before, where a second core is free. It
    // hands them over in batches, at most a few ahead, so memory stays bounded.
    struct ReadAhead {
        static constexpr size_t kBatch = 4096;
        static constexpr size_t kBatchesAhead = 4;
        std::thread thread;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::vector<QString>> ready; // the wanted cells of each record in turn
        bool done = false;
        bool stop = false;
        std::exception_ptr error;
        size_t width = 1; // cells per record
        // The caller's side.
        std::vector<QString> batch;
        size_t next = 0;
    };
    std::unique_ptr<ReadAhead> ahead;

    ~Impl()
    {
        stopReadAhead();
        closeArchive();
    }

    void stopReadAhead()
    {
        if (!ahead)
            return;
        {
            const std::lock_guard lock(ahead->mutex);
            ahead->stop = true;
        }
        ahead->changed.notify_all();
        ahead->thread.join();
        ahead.reset();
    }

    void startReadAhead(std::vector<int> fields)
    {
        ahead = std::make_unique<ReadAhead>();
        ReadAhead *a = ahead.get();
        a->width = fields.size();
        a->thread = std::thread([this, a, fields = std::move(fields)] {
            auto handOver = [a](std::vector<QString> &batch) {
                std::unique_lock lock(a->mutex);
                a->changed.wait(lock, [a] { return a->stop || a->ready.size() < ReadAhead::kBatchesAhead; });
                if (a->stop)
                    return false;
                a->ready.push_back(std::move(batch));
                batch = {};
                a->changed.notify_all();
                return true;
            };
            std::vector<QString> batch;
            const size_t batchCells = ReadAhead::kBatch * fields.size();
            batch.reserve(batchCells);
            try {
                std::vector<QString> values(fields.size());
                while (readRecord(fields, values)) {
                    for (QString &v : values)
                        batch.push_back(std::move(v));
                    if (batch.size() >= batchCells && !handOver(batch))
                        return;
                }
                if (!batch.empty() && !handOver(batch))
                    return;
            } catch (...) {
                // Given to the caller after the records read before it, the
                // ones of the batch not yet handed over included.
                const std::exception_ptr error = std::current_exception();
                if (!batch.empty() && !handOver(batch))
                    return;
                const std::lock_guard lock(a->mutex);
                a->error = error;
            }
            const std::lock_guard lock(a->mutex);
            a->done = true;
            a->changed.notify_all();
        });
    }

    // The next record's wanted cells from the reading thread.
    bool takeRecord(QString *values)
    {
        ReadAhead &a = *ahead;
        while (a.next == a.batch.size()) {
            std::unique_lock lock(a.mutex);
            a.changed.wait(lock, [&a] { return !a.ready.empty() || a.done; });
            if (a.ready.empty()) {
                if (a.error)
                    std::rethrow_exception(std::exchange(a.error, nullptr));
                return false;
            }
            a.batch = std::move(a.ready.front());
            a.ready.pop_front();
            a.next = 0;
            a.changed.notify_all();
        }
        for (size_t i = 0; i < a.width; ++i)
            values[i] = std::move(a.batch[a.next++]);
        return true;
    }

    void closeArchive()
    {
        sheet.reset();
        if (zip)
            zip_discard(zip);
        zip = nullptr;
    }

    std::optional<zip_uint64_t> find(const QString &member) const
    {
        const zip_int64_t index = zip_name_locate(zip, member.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0)
            return std::nullopt;
        return zip_uint64_t(index);
    }

    zip_uint64_t require(const QString &member) const
    {
        const auto index = find(member);
        if (!index)
            damaged(Text::say("缺少%1").arg(member));
        return *index;
    }

    // The relationships of a member, by ID, targets resolved against its folder.
    QHash<QString, Relationship> relationships(const QString &member)
    {
        const qsizetype slash = member.lastIndexOf(u'/');
        const QString folder = member.left(slash + 1);
        const QString relsName = folder + QStringLiteral("_rels/") + member.mid(slash + 1) + QStringLiteral(".rels");
        QHash<QString, Relationship> out;
        const auto index = find(relsName);
        if (!index)
            return out;
        XmlPart part(zip, *index);
        while (!part.atEnd()) {
            if (part.next() != QXmlStreamReader::StartElement || part.xml.name() != u"Relationship")
                continue;
            if (attribute(part.xml, u"TargetMode") == u"External")
                continue;
            const QString type = attribute(part.xml, u"Type").toString();
            QString target = attribute(part.xml, u"Target").toString();
            target = target.startsWith(u'/') ? target.mid(1) : QDir::cleanPath(folder + target);
            out.insert(attribute(part.xml, u"Id").toString(), {type.mid(type.lastIndexOf(u'/') + 1), target});
            if (out.size() > kMaxParts)
                damaged();
        }
        part.check();
        return out;
    }

    void readWorkbook()
    {
        QString workbook = QStringLiteral("xl/workbook.xml");
        for (const Relationship &r : relationships(QString())) // the package's own: _rels/.rels
            if (r.type == u"officeDocument")
                workbook = r.target;
        const QHash<QString, Relationship> rels = relationships(workbook);
        for (const Relationship &r : rels) {
            if (r.type == u"sharedStrings")
                sharedStringsMember = r.target;
            else if (r.type == u"styles")
                stylesMember = r.target;
        }
        XmlPart part(zip, require(workbook));
        QXmlStreamReader &xml = part.xml;
        while (!part.atEnd()) {
            if (part.next() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"workbookPr") {
                date1904 = isTrue(attribute(xml, u"date1904"));
            } else if (xml.name() == u"sheet") {
                QString id;
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                        id = a.value().toString();
                const auto rel = rels.constFind(id);
                // Chart and macro sheets hold no table.
                if (rel == rels.cend() || rel->type != u"worksheet")
                    continue;
                tables << attribute(xml, u"name").toString() + u'$';
                sheetMembers << rel->target;
                if (tables.size() > kMaxParts)
                    damaged();
            }
        }
        part.check();
    }

    void readStyles()
    {
        styleKinds.clear();
        if (stylesMember.isEmpty() || !find(stylesMember))
            return;
        XmlPart part(zip, *find(stylesMember));
        QXmlStreamReader &xml = part.xml;
        QHash<int, DateKind> custom;
        bool inCellXfs = false;
        while (!part.atEnd()) {
            const auto token = part.next();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                inCellXfs = false;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"numFmt") {
                if (custom.size() > kMaxParts)
                    damaged();
                custom.insert(attribute(xml, u"numFmtId").toInt(), kindOfFormatCode(attribute(xml, u"formatCode")));
            } else if (xml.name() == u"cellXfs") {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == u"xf") {
                if (styleKinds.size() > size_t(kMaxParts))
                    damaged();
                const int id = attribute(xml, u"numFmtId").toInt();
                styleKinds.push_back(custom.contains(id) ? custom.value(id) : kindOfBuiltInFormat(id));
            }
        }
        part.check();
    }

    void loadStrings()
    {
        if (stringsLoaded)
            return;
        strings.clear();
        if (!sharedStringsMember.isEmpty() && find(sharedStringsMember)) {
            ScanPart part(zip, *find(sharedStringsMember), sharedStringsMember);
            XlsxXml &xml = part.xml;
            while (!part.atEnd()) {
                if (part.next() != XlsxXml::StartElement)
                    continue;
                if (xml.name() == "sst") {
                    const std::string_view count = xml.attribute("uniqueCount");
                    strings.reserve(QByteArrayView(count.data(), qsizetype(count.size())).toLongLong());
                } else if (xml.name() == "si")
                    strings.append(readStringItem(part, textTooLong));
            }
            part.check();
        }
        stringsLoaded = true;
    }

    // The text of a cell in row `row`, reader on its <c>; the reader ends on its </c>.
    QString cellText(ScanPart &part, std::string_view type, int style, qint64 row)
    {
        const auto tooLong = [row] {
            throw XlsxError(Text::say("第%1行的单元格文字太长（最多%2个字符），无法读取")
                                .arg(row)
                                .arg(inputLimits().cellChars));
        };
        QString value;
        bool haveValue = false;
        while (part.nextStartElement()) {
            const std::string_view name = part.xml.name();
            if (name == "v") {
                value = readValueText(part, tooLong);
                haveValue = true;
            } else if (name == "is") {
                value = readStringItem(part, tooLong);
                haveValue = true;
            } else {
                part.skipElement(); // the formula, extensions
            }
        }
        if (!haveValue)
            return {};
        if (type.empty() || type == "n") {
            const DateKind kind = style >= 0 && size_t(style) < styleKinds.size() ? styleKinds[size_t(style)] : DateKind::None;
            if (kind != DateKind::None) {
                bool ok = false;
                const double serial = value.toDouble(&ok);
                if (ok)
                    return dateText(serial, kind, date1904);
            }
            return numberText(value);
        }
        if (type == "s") {
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            if (!ok || index < 0 || index >= strings.size())
                damaged(Text::say("共享文字%1不存在").arg(value));
            return strings.at(index).toString();
        }
        if (type == "b")
            return isTrue(value) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (type == "d") { // an ISO 8601 date, written by some programs
            const QDateTime at = QDateTime::fromString(value, Qt::ISODate);
            if (!at.isValid())
                return value;
            return at.time() == QTime(0, 0) ? at.date().toString(Qt::ISODate)
                                             : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        if (type == "inlineStr")
            return value;
        return unescapeText(value); // str (a formula's text), e (an error such as #N/A)
    }

    // Reads the next row of the sheet: its number, and the text of the
    // columns `wanted` into `values` (or of every column, into `all`). False
    // after the last row.
    bool nextRow(SheetStream &s, const std::vector<int> &wanted, QString *values, QStringList *all, qint64 *number)
    {
        XlsxXml &xml = s.part.xml;
        while (!s.ended) {
            const auto token = s.part.next();
            if (token == XlsxXml::EndDocument || token == XlsxXml::Invalid) {
                s.ended = true;
                break;
            }
            if (token == XlsxXml::EndElement && xml.name() == "sheetData") {
                s.ended = true;
                break;
            }
            if (token != XlsxXml::StartElement)
                continue;
            if (xml.name() == "sheetData") {
                s.inData = true;
                continue;
            }
            if (!s.inData || xml.name() != "row")
                continue;
            // Rows come in order; one without a number follows the one before.
            qint64 row = rowOf(xml.attribute("r"));
            if (row <= s.lastRow)
                row = s.lastRow + 1;
            if (row > kMaxRows)
                damaged(Text::say("行数超过Excel的上限"));
            s.lastRow = row;
            *number = row;
            for (size_t i = 0; values && i < wanted.size(); ++i)
                values[i].clear();
            int column = -1;
            qint64 rowChars = 0; // of all the row's cells, when all are wanted
            while (s.part.nextStartElement()) {
                if (xml.name() != "c") {
                    s.part.skipElement();
                    continue;
                }
                const std::string_view ref = xml.attribute("r");
                const int c = ref.empty() ? column + 1 : columnOf(ref);
                if (c < 0 || c >= kMaxColumns)
                    damaged(Text::say("单元格位置%1无效").arg(QString::fromUtf8(ref.data(), qsizetype(ref.size()))));
                column = c;
                s.maxColumn = std::max(s.maxColumn, c);
                size_t slot = 0;
                if (!all) {
                    while (slot < wanted.size() && wanted[slot] != c)
                        ++slot;
                    if (slot == wanted.size()) {
                        s.part.skipElement();
                        continue;
                    }
                }
                // The views into the part end with the next token.
                const std::string type(xml.attribute("t"));
                const std::string_view style = xml.attribute("s");
                const int styleIndex = QByteArrayView(style.data(), qsizetype(style.size())).toInt();
                const QString text = cellText(s.part, type, styleIndex, row);
                if (all) {
                    // The field names together are held to one cell's limit.
                    rowChars += text.size();
                    if (rowChars > inputLimits().cellChars)
                        throw XlsxError(Text::say("第%1行的文字太长（一行最多%2个字符），无法读取")
                                            .arg(row)
                                            .arg(inputLimits().cellChars));
                    while (all->size() <= c)
                        all->append(QString());
                    (*all)[c] = text;
                } else {
                    values[slot] = text;
                }
            }
            return true;
        }
        s.part.check();
        return false;
    }

    // The next record's cells of the columns `fields`, in the reading thread.
    bool readRecord(const std::vector<int> &fields, std::vector<QString> &values)
    {
        if (!pending) {
            if (firstRecord) {
                std::vector<QString> cells;
                for (const int field : fields)
                    cells.push_back(firstRecord->second.value(field));
                pending.emplace(firstRecord->first, std::move(cells));
                firstRecord.reset();
            } else {
                std::vector<QString> cells(fields.size());
                qint64 number = 0;
                if (!nextRow(*sheet, fields, cells.data(), nullptr, &number))
                    return false;
                pending.emplace(number, std::move(cells));
            }
        }
        if (pending->first > nextRecordRow) {
            for (QString &v : values)
                v.clear(); // a row the sheet leaves out
        } else {
            values = std::move(pending->second);
            pending.reset();
        }
        ++nextRecordRow;
        return true;
    }
};

XlsxWorkbook::XlsxWorkbook() : d(std::make_unique<Impl>()) {}

XlsxWorkbook::~XlsxWorkbook() = default;

void XlsxWorkbook::close()
{
    d = std::make_unique<Impl>();
}

bool XlsxWorkbook::isOpen() const
{
    return d->zip != nullptr;
}

const QStringList &XlsxWorkbook::tableNames() const
{
    return d->tables;
}

bool XlsxWorkbook::tableOpen() const
{
    return d->sheet != nullptr;
}

const QStringList &XlsxWorkbook::fieldNames() const
{
    return d->fields;
}

qint64 XlsxWorkbook::recordCount() const
{
    return d->records;
}

void XlsxWorkbook::open(const QString &path)
{
    close();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw XlsxError(Text::say("文件不存在或无法读取"));
    // Workbooks saved with a password are not ZIP archives but compound
    // files holding the encrypted one.
    if (file.read(8) == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        throw XlsxError(Text::say("工作簿设有密码保护，或不是.xlsx工作簿，无法读取"));
    file.close();
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        throw XlsxError(error == ZIP_ER_OPEN || error == ZIP_ER_READ ? Text::say("文件不存在或无法读取") : kDamaged);
    d->zip = zip;
    try {
        d->readWorkbook();
        d->readStyles();
    } catch (...) {
        close();
        throw;
    }
}

void XlsxWorkbook::openTable(const QString &name)
{
    const qsizetype index = d->tables.indexOf(name);
    if (!d->zip || index < 0)
        throw XlsxError(Text::say("工作簿中没有表%1").arg(name));
    d->stopReadAhead();
    d->sheet.reset();
    d->fields.clear();
    d->records = 0;
    d->pending.reset();
    d->firstRecord.reset();
    d->loadStrings();

    const zip_uint64_t member = d->require(d->sheetMembers[index]);
    const QString &memberName = d->sheetMembers[index];
    auto sheet = std::make_unique<SheetStream>(d->zip, member, memberName);
    // The extent the sheet gives (<dimension ref="A1:C100"/>) comes before its rows.
    XlsxXml &xml = sheet->part.xml;
    qint64 lastRow = 0;
    int columns = 0;
    while (!sheet->part.atEnd()) {
        if (sheet->part.next() != XlsxXml::StartElement)
            continue;
        if (xml.name() == "dimension") {
            const std::string_view ref = xml.attribute("ref");
            const size_t colon = ref.find(':');
            if (colon != std::string_view::npos && colon > 0) {
                lastRow = rowOf(ref.substr(colon + 1));
                columns = columnOf(ref.substr(colon + 1)) + 1;
            }
        } else if (xml.name() == "sheetData") {
            sheet->inData = true;
            break;
        }
    }
    sheet->part.check();

    if (lastRow == 0) {
        // No extent given: a first pass counts the rows and columns.
        SheetStream count(d->zip, member, memberName);
        qint64 number = 0;
        while (d->nextRow(count, {}, nullptr, nullptr, &number)) {
        }
        lastRow = count.lastRow;
        columns = count.maxColumn + 1;
    }

    // Row 1 names the fields; a sheet without it has unnamed fields only.
    qint64 first = 0;
    QStringList header;
    const bool anyRow = d->nextRow(*sheet, {}, nullptr, &header, &first);
    if (anyRow && first > 1) {
        d->firstRecord.emplace(first, header);
        header.clear();
    }
    // A sheet without rows has no fields, whatever extent it claims.
    columns = anyRow ? std::max(columns, int(header.size())) : 0;
    if (!anyRow)
        lastRow = 0;
    for (int c = 0; c < columns; ++c) {
        const QString name = c < header.size() ? header[c] : QString();
        d->fields << (name.isEmpty() ? QStringLiteral("F%1").arg(c + 1) : name);
    }
    d->sheet = std::move(sheet);
    d->records = std::max<qint64>(lastRow - 1, 0);
    d->nextRecordRow = 2;
}

bool XlsxWorkbook::nextValue(int field, QString *value)
{
    return nextValues({field}, value);
}

bool XlsxWorkbook::nextValues(const QList<int> &fields, QString *values)
{
    if (!d->sheet)
        return false;
    if (!d->ahead)
        d->startReadAhead(std::vector<int>(fields.begin(), fields.end()));
    return d->takeRecord(values);
}

} // namespace qunfa
