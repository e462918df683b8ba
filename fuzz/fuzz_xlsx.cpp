// The .xlsx path over any bytes: open, every sheet, and a few columns read
// to the end, as the import wizard and qunfa-cli import do. A damaged
// workbook must end in an XlsxError, never in a crash or a hang.
// An input that is a ZIP archive is the workbook itself. Any other input is
// the workbook's XML parts, separated by lines "----" (sheet, shared texts,
// styles, workbook), packed here into a valid archive: mutations then reach
// the XML instead of dying at the archive's checksums.
#include "fuzz_check.h"
#include "sources/xlsx_reader.h"

#include <QString>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <zip.h>

using namespace qunfa;

namespace {

const char *const kContentTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
const char *const kRootRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
const char *const kWorkbookRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "styles\" Target=\"styles.xml\"/></Relationships>";
const char *const kWorkbook =
    "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

// Packs the parts into an archive at path; false when libzip refuses.
bool pack(const std::string &path, std::string_view input)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = input.find("\n----\n", from);
        parts.emplace_back(input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos || parts.size() == 4)
            break;
        from = at + 6;
    }
    parts.resize(4);
    if (parts[3].empty())
        parts[3] = kWorkbook;
    int error = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    const std::pair<const char *, std::string> members[] = {
        {"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRootRels},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels}, {"xl/worksheets/sheet1.xml", parts[0]},
        {"xl/sharedStrings.xml", parts[1]}, {"xl/styles.xml", parts[2]}, {"xl/workbook.xml", parts[3]}};
    for (const auto &[name, text] : members) {
        if (text.empty() && std::string_view(name) != "xl/worksheets/sheet1.xml")
            continue;
        zip_source_t *src = zip_source_buffer(z, text.data(), text.size(), 0);
        if (!src || zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, zip_uint64_t(zip_name_locate(z, name, 0)), ZIP_CM_STORE, 0);
    }
    // The buffers must live until the archive is written.
    return zip_close(z) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = [] {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/qunfa-fuzz-xlsx-" + std::to_string(getpid()) + ".xlsx";
    }();
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    if (input.substr(0, 2) == "PK") {
        FILE *f = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(f);
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else if (!pack(path, input)) {
        return 0;
    }

    XlsxWorkbook book;
    try {
        book.open(QString::fromStdString(path));
    } catch (const XlsxError &e) {
        FUZZ_CHECK(!e.message().isEmpty());
        return 0;
    }
    FUZZ_CHECK(book.isOpen());
    const QStringList tables = book.tableNames();
    for (qsizetype t = 0; t < tables.size() && t < 4; ++t) {
        FUZZ_CHECK(tables[t].endsWith(u'$'));
        for (int field = 0; field < 3; ++field) {
            try {
                book.openTable(tables[t]);
            } catch (const XlsxError &e) {
                FUZZ_CHECK(!e.message().isEmpty());
                break;
            }
            if (field >= book.fieldNames().size())
                break;
            QString value;
            qint64 read = 0;
            try {
                while (book.nextValue(field, &value) && read < 200000)
                    ++read;
            } catch (const XlsxError &e) {
                FUZZ_CHECK(!e.message().isEmpty());
            }
        }
    }
    // An unknown table is refused, not read.
    bool refused = false;
    try {
        book.openTable(QStringLiteral("no such sheet$"));
    } catch (const XlsxError &) {
        refused = true;
    }
    FUZZ_CHECK(refused || tables.contains(QStringLiteral("no such sheet$")));
    return 0;
}
