#pragma once
// The CSV reader: the records of a CSV text, the comma text that carries one
// record, and the decoding of the file's bytes.
#include "core/error.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <stdexcept>

namespace qunfa {

// A CSV text that cannot be read on (a record over the limit of
// InputLimits); message() is the reason for the user.
class CsvError : public Error {
public:
    explicit CsvError(const Text &text) : Error(Kind::Csv, text) {}
};

// The bytes of a CSV file as text. The files are 8-bit GB text, except that
// a file with a UTF-8 byte-order mark, or one that is valid UTF-8 throughout,
// not plain ASCII and not likelier GB text read wrongly (see
// gbReadingIsLikelier), is UTF-8 (the form most tools write today). The mark
// is dropped.
QString decodeCsvBytes(const QByteArray &bytes);

// The first line of the text, ended by CR, LF or both; false when the text
// holds no line at all (it is empty).
bool firstCsvLine(QStringView text, QString *line);

// Comma text: fields joined by commas; an empty field is written as nothing,
// a field holding a comma, a double quote or a character 1..32 is quoted with
// its double quotes doubled, and a record of one empty field is "".
QString joinCommaText(const QStringList &fields);

// Splits a comma text into items. Characters 1..32 around items are skipped
// and an unquoted blank ends an item, so "a b,c" gives three items. The text
// ends at its first NUL character, as the C string it once was. A quoted item
// without its closing quote runs to the end of the text.
QStringList splitCommaText(QStringView text);

// Text that arrives a piece at a time (a file being decoded).
class CsvTextSource {
public:
    virtual ~CsvTextSource() = default;
    // Appends the next piece to text; false at the end.
    virtual bool readMore(QString &text) = 0;
};

// A CSV file read without holding it whole. open() reads the bytes once: it
// chooses the encoding as decodeCsvBytes would for the whole file, counts
// the records and keeps the first line. text() then decodes the file anew,
// a piece at a time, for a CsvRecordReader.
class CsvFile {
public:
    // False when the file cannot be read, or its first line is longer than
    // a record may be; errorString() tells why.
    bool open(const QString &path);
    Text errorString() const { return m_error; }
    // The first line (see firstCsvLine); false for a file without text.
    bool headerLine(QString *line) const;
    // The number of records, the header line included (countCsvRecords).
    qint64 recordCount() const { return m_records; }
    bool isUtf8() const { return m_utf8; }
    // The decoded text from its start; nullptr when the file cannot be read again.
    std::unique_ptr<CsvTextSource> text() const;

private:
    QString m_path;
    Text m_error;
    bool m_utf8 = true;
    bool m_hasText = false;
    QString m_header;
    qint64 m_records = 0;
};

// Reads the records of a CSV text one at a time, each made exactly n fields
// long. Quoted fields may hold commas, doubled quotes and line breaks; a CR
// before the LF that ends a record is dropped; a blank line is a record of n
// empty fields; characters after the last line break form a last record.
// A record longer than InputLimits::csvRecordChars throws CsvError (when
// fields are read) before more of it is held.
class CsvRecordReader {
public:
    // With withFields false the reader only counts records.
    CsvRecordReader(QStringView text, int n, bool withFields = true);
    // The same over text that arrives a piece at a time; only the record
    // being read and the rest of its piece are held.
    CsvRecordReader(CsvTextSource &source, int n);
    bool next();
    // The fields of the record read last (n of them).
    const QStringList &fields() const { return m_fields; }
    // The fields as the import sees them: the record's comma text split again.
    // Only a NUL character inside the record changes them (see splitCommaText);
    // then they are put into `buffer`.
    const QStringList &importFields(QStringList &buffer) const;

private:
    // More text at the end of m_text; false at the end of the source.
    bool refill();
    CsvTextSource *m_source = nullptr;
    QString m_buffer; // what the source gave and the reader has not passed
    QStringView m_text;
    qsizetype m_pos = 0;
    int m_n;
    bool m_withFields;
    bool m_hasNul = false;
    qint64 m_line = 1; // the line the next record starts on
    QStringList m_fields;
};

// All records of the text as comma texts, the header line as the first.
QStringList SplitCsvRecords(QStringView text, int n);

// The number of records of the text, the header line included.
qsizetype countCsvRecords(QStringView text);

} // namespace qunfa
