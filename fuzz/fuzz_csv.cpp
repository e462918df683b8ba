// The CSV reader over any bytes: decoding, the header line, the records and
// the comma text that carries each record into the import.
#include "sources/csv_reader.h"
#include "fuzz_check.h"

using namespace qunfa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = decodeCsvBytes(bytes);
    // Every encoding read here takes at least one byte per UTF-16 unit.
    FUZZ_CHECK(text.size() <= bytes.size());
    QString header;
    if (!firstCsvLine(text, &header)) {
        FUZZ_CHECK(text.isEmpty());
        return 0;
    }
    const int n = int(qBound(qsizetype(1), splitCommaText(header).size(), qsizetype(64)));

    CsvRecordReader reader(text, n);
    qsizetype records = 0;
    QStringList buffer;
    while (reader.next()) {
        ++records;
        const QStringList &fields = reader.fields();
        FUZZ_CHECK(fields.size() == n);
        bool nul = false;
        for (const QString &f : fields)
            nul = nul || f.contains(QChar(0));
        // The import takes the fields back out of the record's comma text;
        // without a NUL they must come back unchanged.
        const QStringList &imported = reader.importFields(buffer);
        if (!nul) {
            FUZZ_CHECK(splitCommaText(joinCommaText(fields)) == fields);
            FUZZ_CHECK(imported == fields);
        }
    }
    // Record boundaries do not depend on the field count or on reading fields.
    FUZZ_CHECK(countCsvRecords(text) == records);
    FUZZ_CHECK(SplitCsvRecords(text, n + 1).size() == records);
    return 0;
}
