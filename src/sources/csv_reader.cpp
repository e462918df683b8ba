#include "sources/csv_reader.h"

#include "sources/encoding_guess.h"
#include "core/input_limits.h"
#include "core/text_codec.h"

#include <QFile>
#include <QStringDecoder>

namespace qunfa {

namespace {

bool isBlank(char16_t c)
{
    return c >= 1 && c <= 32;
}

bool isAscii(const QByteArray &bytes)
{
    for (char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80)
            return false;
    return true;
}

} // namespace

QString decodeCsvBytes(const QByteArray &bytes)
{
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (!bom && isAscii(bytes))
        return QString::fromLatin1(bytes); // the same in every encoding, only faster
    // Decoded a piece at a time, so that GB text is told from UTF-8 at its
    // first non-ASCII bytes without converting a large file twice.
    QStringDecoder utf8(QStringDecoder::Utf8); // drops the byte-order mark
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *end = text.data();
    constexpr qsizetype kPiece = 1 << 16;
    for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
        end = utf8.appendToBuffer(end, QByteArrayView(bytes.constData() + at, qMin(kPiece, bytes.size() - at)));
        if (utf8.hasError() && !bom)
            return fromGb18030(bytes);
    }
    // A character cut off at the very end is an error as well.
    QChar tail[4];
    utf8.appendToBuffer(tail, "\n");
    if (utf8.hasError() && !bom)
        return fromGb18030(bytes);
    text.truncate(end - text.constData());
    // Valid UTF-8 may still be GB text whose characters happen to form
    // UTF-8 sequences; the whole text decides.
    if (!bom && gbReadingIsLikelier(text, bytes))
        return fromGb18030(bytes);
    return text;
}

namespace {

constexpr qsizetype kPieceBytes = 1 << 16;

// The file decoded a piece at a time in the encoding open() chose.
class CsvFileText : public CsvTextSource {
public:
    CsvFileText(const QString &path, bool utf8)
        : m_file(path), m_decoder(utf8 ? QStringDecoder(QStringDecoder::Utf8) : QStringDecoder("GB18030"))
    {
    }
    bool open() { return m_file.open(QIODevice::ReadOnly); }
    bool readMore(QString &text) override
    {
        const qint64 got = m_file.read(m_bytes.data(), m_bytes.size());
        if (got <= 0)
            return false;
        text += m_decoder.decode(QByteArrayView(m_bytes.constData(), got));
        return true;
    }

private:
    QFile m_file;
    QStringDecoder m_decoder;
    QByteArray m_bytes{kPieceBytes, Qt::Uninitialized};
};

// Counts records on the bytes as CsvRecordReader counts them on the text:
// the bytes that matter (quote, comma, line feed) are characters of their
// own in UTF-8 and in GB18030, never parts of a longer character.
class RecordCounter {
public:
    void add(QByteArrayView bytes)
    {
        for (char b : bytes) {
            if (m_quoteSeen) {
                m_quoteSeen = false;
                if (b == '"') { // a doubled quote inside quotes
                    m_previous = b;
                    continue;
                }
                m_inQuotes = false;
            }
            if (b == '"') {
                if (m_inQuotes)
                    m_quoteSeen = true;
                else if (m_atStart || m_previous == ',' || m_previous == '\n')
                    m_inQuotes = true;
            } else if (b == '\n' && !m_inQuotes) {
                ++m_records;
                m_pending = false;
                m_atStart = false;
                m_previous = b;
                continue;
            }
            m_pending = true;
            m_atStart = false;
            m_previous = b;
        }
    }
    qint64 records() const { return m_records + (m_pending ? 1 : 0); }

private:
    qint64 m_records = 0;
    bool m_pending = false; // characters after the last record's end
    bool m_inQuotes = false;
    bool m_quoteSeen = false;
    bool m_atStart = true;
    char m_previous = 0;
};

} // namespace

namespace {

Text headerTooLong()
{
    return Text::say("第1行（字段名）太长（一条记录最多%1个字符），无法读取").arg(inputLimits().csvRecordChars);
}

} // namespace

bool CsvFile::open(const QString &path)
{
    m_path = path;
    m_error = {};
    m_records = 0;
    m_header.clear();
    m_hasText = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = Text::say("文件不存在或无法读取");
        return false;
    }
    // The same choice as decodeCsvBytes, made a piece at a time: a mark, or
    // UTF-8 without an error that the weighing does not give to GB. Pieces
    // end after a byte below 0x30 (see EncodingWeigher); a piece that holds
    // only ASCII needs neither check.
    QByteArray piece;
    QByteArray chunk(kPieceBytes * 4, Qt::Uninitialized);
    RecordCounter counter;
    EncodingWeigher weigher;
    bool bom = false;
    bool first = true;
    bool utf8Valid = true;
    QByteArray head; // the bytes of the first line, for the header
    bool headDone = false;
    // A character takes at most 4 bytes: a line of more is longer than a
    // record may be, and so is a run of bytes with no place to cut.
    const qint64 maxRecordBytes = inputLimits().csvRecordChars * 4 + 4;
    bool skipping = false; // a piece past that, left unweighed: no import gets to it
    auto weigh = [&](QByteArrayView bytes, bool last) {
        if (bom || !utf8Valid)
            return;
        bool ascii = true;
        for (char b : bytes)
            if (static_cast<unsigned char>(b) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii)
            return;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString reading = utf8.decode(bytes);
        // A character cut off at the very end is an error as well. (decode()
        // is lazy: only a conversion to QString does the work.)
        if (!utf8.hasError() && last)
            (void)QString(utf8.decode(QByteArrayView("\n", 1)));
        if (utf8.hasError()) {
            utf8Valid = false;
            return;
        }
        weigher.add(reading, bytes);
    };
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0) {
            m_error = Text::say("文件不存在或无法读取");
            return false;
        }
        QByteArrayView bytes(chunk.constData(), got);
        if (first && got > 0) {
            first = false;
            bom = bytes.startsWith("\xEF\xBB\xBF");
            if (bom)
                bytes = bytes.sliced(3);
        }
        if (!headDone) {
            const qsizetype end = [&] {
                for (qsizetype i = 0; i < bytes.size(); ++i)
                    if (bytes[i] == '\r' || bytes[i] == '\n')
                        return i;
                return qsizetype(-1);
            }();
            head += bytes.first(end < 0 ? bytes.size() : end);
            headDone = end >= 0;
            m_hasText = m_hasText || !bytes.isEmpty();
            if (head.size() > maxRecordBytes) {
                m_error = headerTooLong();
                return false;
            }
        }
        counter.add(bytes);
        if (got == 0) {
            if (!skipping)
                weigh(piece, true);
            break;
        }
        qsizetype cut = bytes.size();
        while (cut > 0 && static_cast<unsigned char>(bytes[cut - 1]) >= 0x30)
            --cut;
        if (cut == 0) {
            piece += bytes; // no place to cut: the piece grows
            if (piece.size() > maxRecordBytes) {
                // The import stops at this record; its bytes decide nothing.
                skipping = true;
                piece.clear();
            }
            continue;
        }
        piece += bytes.first(cut);
        if (!skipping)
            weigh(piece, false);
        skipping = false;
        piece = bytes.sliced(cut).toByteArray();
    }
    m_utf8 = bom || (utf8Valid && !weigher.gbLikelier());
    m_records = counter.records();
    QStringDecoder decoder = m_utf8 ? QStringDecoder(QStringDecoder::Utf8) : QStringDecoder("GB18030");
    m_header = decoder.decode(head);
    if (m_header.size() > inputLimits().csvRecordChars) {
        m_header.clear();
        m_error = headerTooLong();
        return false;
    }
    return true;
}

bool CsvFile::headerLine(QString *line) const
{
    if (!m_hasText)
        return false;
    *line = m_header;
    return true;
}

std::unique_ptr<CsvTextSource> CsvFile::text() const
{
    auto text = std::make_unique<CsvFileText>(m_path, m_utf8);
    if (!text->open())
        return nullptr;
    // The mark is no part of the text; the decoder drops it.
    return text;
}

bool firstCsvLine(QStringView text, QString *line)
{
    if (text.isEmpty())
        return false;
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    *line = text.left(end).toString();
    return true;
}

QString joinCommaText(const QStringList &fields)
{
    if (fields.size() == 1 && fields.front().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += u',';
        const QString &f = fields[i];
        bool quote = false;
        for (QChar c : f) {
            const char16_t u = c.unicode();
            if (u == u',' || u == u'"' || isBlank(u)) {
                quote = true;
                break;
            }
        }
        if (quote) {
            out += u'"';
            out += QString(f).replace(u'"', QStringLiteral("\"\""));
            out += u'"';
        } else {
            out += f;
        }
    }
    return out;
}

QStringList splitCommaText(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype end = nul < 0 ? text.size() : nul;
    const QChar *p = text.data();
    QStringList out;
    qsizetype i = 0;
    while (i < end && isBlank(p[i].unicode()))
        ++i;
    while (i < end) {
        QString item;
        if (p[i] == u'"') {
            ++i;
            while (i < end) {
                if (p[i] == u'"') {
                    if (i + 1 < end && p[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += p[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < end && p[i].unicode() > 32 && p[i] != u',')
                ++i;
            item = QString(p + start, i - start);
        }
        out.append(item);
        while (i < end && isBlank(p[i].unicode()))
            ++i;
        if (i < end && p[i] == u',') {
            if (i + 1 == end)
                out.append(QString());
            do
                ++i;
            while (i < end && isBlank(p[i].unicode()));
        }
    }
    return out;
}

CsvRecordReader::CsvRecordReader(QStringView text, int n, bool withFields)
    : m_text(text), m_n(n), m_withFields(withFields)
{
}

CsvRecordReader::CsvRecordReader(CsvTextSource &source, int n) : m_source(&source), m_n(n), m_withFields(true) {}

bool CsvRecordReader::refill()
{
    const qsizetype before = m_buffer.size();
    while (m_buffer.size() == before)
        if (!m_source->readMore(m_buffer))
            return false;
    m_text = m_buffer;
    return true;
}

bool CsvRecordReader::next()
{
    if (m_source && m_pos >= 4096 && m_pos >= m_buffer.size() / 2) {
        // What was read goes; at most half of what is held moves.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        m_text = m_buffer;
    }
    if (m_pos >= m_text.size() && !(m_source && refill()))
        return false;
    qsizetype size = m_text.size();
    const QChar *p = m_text.data();
    m_fields.clear();
    m_hasNul = false;
    const qint64 limit = inputLimits().csvRecordChars;
    const qint64 firstLine = m_line;
    const auto tooLong = [&] {
        throw CsvError(Text::say("第%1行的记录太长（一条记录最多%2个字符），无法读取").arg(firstLine).arg(limit));
    };
    QString field;
    bool inQuotes = false;
    qsizetype i = m_pos;
    qsizetype run = i; // first character not yet copied into the field
    auto take = [&](qsizetype upTo) {
        if (!m_withFields)
            return;
        if (upTo - m_pos > limit)
            tooLong();
        if (upTo > run)
            field.append(p + run, upTo - run);
    };
    auto endField = [&](qsizetype at) {
        take(at);
        if (m_withFields)
            m_fields.append(std::move(field));
        field = QString();
        run = at + 1;
    };
    bool ended = false;
    for (;;) {
    for (; i < size; ++i) {
        const char16_t c = p[i].unicode();
        if (c == u'"') {
            // Whether a doubled quote follows may be in the next piece.
            if (inQuotes && i + 1 == size && m_source && refill()) {
                p = m_text.data();
                size = m_text.size();
            }
            if (inQuotes && i + 1 < size && p[i + 1] == u'"') {
                take(i + 1); // keeps one of the two quotes
                ++i;
                run = i + 1;
            } else if (inQuotes) {
                take(i);
                inQuotes = false;
                run = i + 1;
            } else if (i == 0 || p[i - 1] == u',' || p[i - 1] == u'\n') {
                take(i);
                inQuotes = true;
                run = i + 1;
            }
        } else if (!inQuotes && c == u',') {
            endField(i);
        } else if (c == u'\n') {
            if (!inQuotes) {
                ended = true;
                break;
            }
            ++m_line;
        } else if (c == 0) {
            m_hasNul = true;
        }
    }
    if (ended)
        break;
    // Only the record being read is held: it may not grow past the limit.
    if (m_withFields && size - m_pos > limit)
        tooLong();
    if (!m_source || !refill())
        break;
    p = m_text.data();
    size = m_text.size();
    }
    // i is at the line feed that ends the record, or at the end of the text.
    take(i);
    if (m_withFields) {
        if (field.endsWith(u'\r'))
            field.chop(1);
        m_fields.append(std::move(field));
        while (m_fields.size() < m_n)
            m_fields.append(QString());
        while (m_fields.size() > m_n)
            m_fields.removeLast();
    }
    if (ended)
        ++m_line;
    m_pos = ended ? i + 1 : size;
    return true;
}

const QStringList &CsvRecordReader::importFields(QStringList &buffer) const
{
    // Without a NUL the comma text splits back into exactly these fields.
    if (!m_hasNul)
        return m_fields;
    buffer = splitCommaText(joinCommaText(m_fields));
    return buffer;
}

QStringList SplitCsvRecords(QStringView text, int n)
{
    QStringList records;
    CsvRecordReader reader(text, n);
    while (reader.next())
        records.append(joinCommaText(reader.fields()));
    return records;
}

qsizetype countCsvRecords(QStringView text)
{
    CsvRecordReader reader(text, 0, false);
    qsizetype count = 0;
    while (reader.next())
        ++count;
    return count;
}

} // namespace qunfa
