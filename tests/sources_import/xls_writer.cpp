/*
 * Builds an Excel workbook in memory as one BIFF8 stream and wraps that stream in a Compound File.
 * The sheets are rendered first, because with shared strings each text is added to one list common
 * to the workbook, and the table made from that list sits in the globals ahead of the sheets. The
 * sheet positions are filled in last, once the globals have their final length. The container code
 * then cuts the stream into 512-byte sectors and adds a directory and an allocation table.
 */
#include "xls_writer.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <stdexcept>

namespace qunfa::test {

namespace {

void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

void putDouble(QByteArray &b, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char c[8];
    qToLittleEndian(bits, c);
    b.append(c, 8);
}

void record(QByteArray &out, quint16 type, const QByteArray &data)
{
    // 8224 bytes is the BIFF8 limit for the data of one record, its 4-byte header not counted.
    // Longer content has to be split by the caller, as writeSst does.
    if (data.size() > 8224)
        throw std::length_error("BIFF record too long");
    put16(out, type);
    put16(out, quint16(data.size()));
    out.append(data);
}

// The 8-bit form stores only the low byte of each UTF-16 unit, so one character above 0xFF moves
// the whole string to the 16-bit form: "é" (0xE9) stays narrow, "年" (0x5E74) does not.
bool latin1Only(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// The characters of a BIFF8 string after its length: option byte and text,
// 8-bit when every character fits, UTF-16LE otherwise.
QByteArray stringBody(const QString &s)
{
    QByteArray b;
    if (latin1Only(s)) {
        b.append(char(0));
        b.append(s.toLatin1());
    } else {
        b.append(char(1));
        for (QChar c : s)
            put16(b, c.unicode());
    }
    return b;
}

QByteArray unicodeString(const QString &s) // XLUnicodeString: 16-bit length
{
    QByteArray b;
    // The length counts UTF-16 units, not bytes: "年a" has length 2, followed by an option byte and
    // four bytes of text.
    put16(b, quint16(s.size()));
    b.append(stringBody(s));
    return b;
}

QByteArray shortUnicodeString(const QString &s) // 8-bit length
{
    QByteArray b;
    b.append(char(quint8(s.size())));
    b.append(stringBody(s));
    return b;
}

QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(b, 0x0600); // BIFF8
    put16(b, kind);   // 0x0005 workbook globals, 0x0010 worksheet
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 0x06);
    return b;
}

// The six bytes that start the LABELSST, LABEL, RK and NUMBER records alike. Row and column are
// 0-based and must fit 16 bits.
QByteArray cellHead(int row, int col)
{
    QByteArray b;
    put16(b, quint16(row));
    put16(b, quint16(col));
    put16(b, 0x0F); // the default cell format
    return b;
}

bool rkInteger(const QVariant &v, qint32 *out)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    // An RK integer has 30 bits with its sign, so 536870911 passes and 536870912 becomes a NUMBER
    // record. The round trip through qint64 drops fractions, so 2.5 compares unequal to 2 and is
    // refused. On false, *out is left untouched.
    if (!ok || d != double(qint64(d)) || d < -(1 << 29) || d >= (1 << 29))
        return false;
    *out = qint32(d);
    return true;
}

QByteArray sheetStream(const XlsSheet &sheet, const XlsOptions &options, QStringList &sst)
{
    QByteArray out;
    record(out, 0x0809, bof(0x0010));
    // Rows may differ in length; the widest one sets the column count.
    int columns = 0;
    for (const auto &row : sheet.rows)
        columns = std::max(columns, int(row.size()));
    QByteArray dim;
    put32(dim, 0);
    put32(dim, quint32(sheet.rows.size())); // one past the last row
    put16(dim, 0);
    put16(dim, quint16(columns)); // one past the last column
    put16(dim, 0);
    record(out, 0x0200, dim);
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const QVariant &v = sheet.rows[r][c];
            // A blank cell gets no record, but it still takes its column and counts in the
            // dimensions.
            if (!v.isValid())
                continue;
            QByteArray cell = cellHead(int(r), int(c));
            if (v.typeId() == QMetaType::QString) {
                if (options.sharedStrings) {
                    // The index is the list's size before the append, and the list runs on from
                    // sheet to sheet. A repeated text gets a new entry each time.
                    put32(cell, quint32(sst.size()));
                    sst.append(v.toString());
                    record(out, 0x00FD, cell); // LABELSST
                } else {
                    cell.append(unicodeString(v.toString()));
                    record(out, 0x0204, cell); // LABEL
                }
                continue;
            }
            qint32 rk;
            if (options.rkNumbers && rkInteger(v, &rk)) {
                // The value sits in the upper 30 bits, and bit 0x2 marks it as an integer: 5 gives
                // 22, -1 gives 0xFFFFFFFE. Shifting as unsigned drops the two spare sign bits.
                put32(cell, (quint32(rk) << 2) | 0x2);
                record(out, 0x027E, cell); // RK, an integer
            } else {
                putDouble(cell, v.toDouble());
                record(out, 0x0203, cell); // NUMBER
            }
        }
    }
    record(out, 0x000A, {});
    return out;
}

// The shared string table, continued in CONTINUE records between strings.
void writeSst(QByteArray &out, const QStringList &strings)
{
    QByteArray current;
    // Total uses and distinct entries are the same number here, since sheetStream adds one entry
    // per text cell.
    put32(current, quint32(strings.size()));
    put32(current, quint32(strings.size()));
    quint16 type = 0x00FC;
    for (const QString &s : strings) {
        const QByteArray item = unicodeString(s);
        // Flushing before the string that would pass the limit keeps every string whole inside one
        // record. A string too long for a record of its own, above 8221 narrow or 4110 wide
        // characters, makes record() throw.
        if (current.size() + item.size() > 8224) {
            record(out, type, current);
            current.clear();
            type = 0x003C;
        }
        current.append(item);
    }
    record(out, type, current);
}

// A Compound File with one stream named Workbook (at least 4096 bytes, so it
// lives in regular sectors and no mini stream is needed).
QByteArray compoundFile(const QByteArray &stream)
{
    constexpr quint32 kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD;
    const quint32 streamSectors = quint32((stream.size() + 511) / 512);
    quint32 fatSectors = 1;
    // The table has one 4-byte entry per sector, 128 to a sector, and must also cover the
    // directory and itself. 126 stream sectors fit one table sector (126 + 1 + 1 = 128); 127 need
    // two.
    while (fatSectors * 128 < streamSectors + 1 + fatSectors)
        ++fatSectors;
    // The header has room for 109 table sector numbers, and no DIFAT sectors are written to hold
    // more.
    if (fatSectors > 109)
        throw std::length_error("workbook too large for this writer");
    // Sector numbers count from after the header: a 5000-byte stream takes sectors 0 to 9, the
    // directory 10 and the table 11.
    const quint32 dirSector = streamSectors;
    const quint32 firstFat = dirSector + 1;

    QByteArray out;
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(QByteArray(16, '\0'));
    put16(out, 0x003E);
    put16(out, 0x0003);
    put16(out, 0xFFFE);
    put16(out, 9); // 512-byte sectors
    put16(out, 6); // 64-byte mini sectors
    out.append(QByteArray(6, '\0'));
    put32(out, 0); // directory sectors (version 3: 0)
    put32(out, fatSectors);
    put32(out, dirSector);
    put32(out, 0);
    put32(out, 4096);
    put32(out, kEnd); // no mini FAT
    put32(out, 0);
    put32(out, kEnd); // no DIFAT sectors
    put32(out, 0);
    for (quint32 i = 0; i < 109; ++i)
        put32(out, i < fatSectors ? firstFat + i : kFree);

    QByteArray body = stream;
    // Zeros fill the last sector so that the directory starts on a sector boundary; its entry
    // keeps the unpadded size.
    body.append(QByteArray(int(streamSectors * 512 - stream.size()), '\0'));
    out.append(body);

    QByteArray dir;
    // Appends one 128-byte directory entry. The name field is 64 bytes, and its length is in bytes
    // with the terminator: 18 for "Workbook".
    auto entry = [&dir](const QString &name, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        for (QChar c : name)
            put16(e, c.unicode());
        e.append(QByteArray(64 - e.size(), '\0'));
        put16(e, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
        e.append(char(type));
        e.append(char(1)); // black
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0')); // class id, state bits, times
        put32(e, start);
        put32(e, size);
        put32(e, 0);
        dir.append(e);
    };
    entry(QStringLiteral("Root Entry"), 5, 1, kEnd, 0);
    entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, quint32(stream.size()));
    // Two unused entries bring the directory to four, which fills its 512-byte sector.
    entry({}, 0, 0xFFFFFFFF, 0, 0);
    entry({}, 0, 0xFFFFFFFF, 0, 0);
    out.append(dir);

    QByteArray fat;
    // Each entry names the next sector of the stream, and the last one ends the chain: three
    // sectors give 1, 2, kEnd.
    for (quint32 i = 0; i < streamSectors; ++i)
        put32(fat, i + 1 < streamSectors ? i + 1 : kEnd);
    put32(fat, kEnd); // the directory
    for (quint32 i = 0; i < fatSectors; ++i)
        put32(fat, kFatSect);
    while (fat.size() < int(fatSectors * 512))
        put32(fat, kFree);
    out.append(fat);
    return out;
}

} // namespace

QByteArray makeXls(const std::vector<XlsSheet> &sheets, const XlsOptions &options)
{
    QStringList sst;
    std::vector<QByteArray> sheetData;
    for (const XlsSheet &s : sheets)
        sheetData.push_back(sheetStream(s, options, sst));

    // The globals, with a placeholder for each sheet's stream position.
    QByteArray globals;
    record(globals, 0x0809, bof(0x0005));
    QByteArray codepage;
    put16(codepage, 1200); // UTF-16
    record(globals, 0x0042, codepage);
    std::vector<int> positionAt;
    for (const XlsSheet &s : sheets) {
        QByteArray bs;
        put32(bs, 0);
        put16(bs, 0); // visible worksheet
        bs.append(shortUnicodeString(s.name));
        // Where this sheet's position field will be: past the record's type and length, 4 bytes on
        // from the current end.
        positionAt.push_back(globals.size() + 4);
        record(globals, 0x0085, bs);
    }
    if (options.sharedStrings && !sst.isEmpty())
        writeSst(globals, sst);
    // Small workbooks are padded with WRITEACCESS records, which readers skip,
    // so that the stream needs no mini stream.
    qsizetype size = globals.size() + 4;
    for (const QByteArray &d : sheetData)
        size += d.size();
    while (size < 4096) {
        // The record's own 4-byte header counts too: at size 4000 the pad is 92 and the stream
        // ends at exactly 4096. With fewer than 4 bytes to go the pad is 0, and an empty record
        // passes the mark.
        const int pad = int(std::min<qsizetype>(112, std::max<qsizetype>(0, 4096 - size - 4)));
        record(globals, 0x005C, QByteArray(pad, ' '));
        size += pad + 4;
    }
    record(globals, 0x000A, {});

    QByteArray stream = globals;
    for (size_t i = 0; i < sheetData.size(); ++i) {
        char c[4];
        // The stream's size before the append is where this sheet begins, so the position is
        // written first.
        qToLittleEndian(quint32(stream.size()), c);
        std::memcpy(stream.data() + positionAt[i], c, 4);
        stream.append(sheetData[i]);
    }
    return compoundFile(stream);
}

bool writeXls(const QString &path, const std::vector<XlsSheet> &sheets, const XlsOptions &options)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A std::length_error from makeXls passes on to the caller rather than becoming false.
    const QByteArray data = makeXls(sheets, options);
    return f.write(data) == data.size();
}

} // namespace qunfa::test
