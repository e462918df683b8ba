#include "csv_reader.h"

#include "encoding_guess.h"
#include "text_codec.h"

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

bool CsvRecordReader::next()
{
    const qsizetype size = m_text.size();
    if (m_pos >= size)
        return false;
    const QChar *p = m_text.data();
    m_fields.clear();
    m_hasNul = false;
    QString field;
    bool inQuotes = false;
    qsizetype i = m_pos;
    qsizetype run = i; // first character not yet copied into the field
    auto take = [&](qsizetype upTo) {
        if (m_withFields && upTo > run)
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
    for (; i < size; ++i) {
        const char16_t c = p[i].unicode();
        if (c == u'"') {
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
        } else if (!inQuotes && c == u'\n') {
            ended = true;
            break;
        } else if (c == 0) {
            m_hasNul = true;
        }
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
