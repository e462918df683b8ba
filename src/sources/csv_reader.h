#pragma once
// The CSV reader: the records of a CSV text, the comma text that carries one
// record, and the decoding of the file's bytes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qunfa {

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

// Reads the records of a CSV text one at a time, each made exactly n fields
// long. Quoted fields may hold commas, doubled quotes and line breaks; a CR
// before the LF that ends a record is dropped; a blank line is a record of n
// empty fields; characters after the last line break form a last record.
class CsvRecordReader {
public:
    // With withFields false the reader only counts records.
    CsvRecordReader(QStringView text, int n, bool withFields = true);
    bool next();
    // The fields of the record read last (n of them).
    const QStringList &fields() const { return m_fields; }
    // The fields as the import sees them: the record's comma text split again.
    // Only a NUL character inside the record changes them (see splitCommaText);
    // then they are put into `buffer`.
    const QStringList &importFields(QStringList &buffer) const;

private:
    QStringView m_text;
    qsizetype m_pos = 0;
    int m_n;
    bool m_withFields;
    bool m_hasNul = false;
    QStringList m_fields;
};

// All records of the text as comma texts, the header line as the first.
QStringList SplitCsvRecords(QStringView text, int n);

// The number of records of the text, the header line included.
qsizetype countCsvRecords(QStringView text);

} // namespace qunfa
