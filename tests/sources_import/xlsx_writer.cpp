/*
 * Renders the parts of an .xlsx workbook as XML strings and packs them into a zip archive with
 * libzip. One Writer serves the whole workbook: its cells collect shared texts while the sheets
 * are rendered, so the shared string part has to be made after them. The sheets, the workbook part
 * and its relationships are built separately and agree only through the numbers they derive from a
 * sheet's index. All parts stay in memory until the archive is closed.
 */
#include "xlsx_writer.h"

#include <QFile>
#include <QHash>
#include <deque>
#include <zip.h>

namespace qunfa::test {

XlsxCell num(double value, int style) { return {XlsxCell::Number, {}, value, style}; }
XlsxCell shared(const QString &text) { return {XlsxCell::Shared, text}; }
XlsxCell inl(const QString &text) { return {XlsxCell::Inline, text}; }
XlsxCell boolean(bool value) { return {XlsxCell::Bool, {}, value ? 1.0 : 0.0}; }
XlsxCell formulaText(const QString &value) { return {XlsxCell::FormulaText, value}; }
XlsxCell error(const QString &value) { return {XlsxCell::Error, value}; }
XlsxCell isoDate(const QString &value) { return {XlsxCell::IsoDate, value}; }
XlsxCell raw(const QString &type, const QString &innerXml)
{
    XlsxCell c{XlsxCell::Raw, innerXml};
    c.type = type;
    return c;
}
// Wraps any other cell to give it a fixed place: at(3, num(5)) puts 5 in column D. Cells after it
// go on from there.
XlsxCell at(int column, XlsxCell cell)
{
    cell.column = column;
    return cell;
}

namespace {

// Replaces <, >, & and the double quote, so the result fits element text and double-quoted
// attributes alike.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray columnName(int column)
{
    QByteArray name;
    // Letters count from 1, with no zero digit, hence the c - 1 in both places. Column 25 gives
    // "Z"; column 27 starts as 28, yields 'B', goes on with 1, yields 'A' and ends as "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return name;
}

// Holds the options and the shared texts of one workbook. A second workbook needs its own Writer,
// or the texts of the first would show up in its table.
class Writer {
public:
    Writer(const XlsxOptions &o) : m_o(o), m_p(o.prefixed ? "x:" : "") {}

    // The runs of a string item, '|' separating rich-text runs.
    QByteArray stringItem(const QString &text, bool phonetic) const
    {
        QByteArray out;
        const QStringList runs = text.split(u'|');
        // split() gives at least one part, so an empty text still makes one empty element. "a|b"
        // makes two bold runs, and the bar itself is not written.
        if (runs.size() == 1) {
            out += "<" + m_p + "t xml:space=\"preserve\">" + escaped(text) + "</" + m_p + "t>";
        } else {
            for (const QString &r : runs)
                out += "<" + m_p + "r><" + m_p + "rPr><" + m_p + "b/></" + m_p + "rPr><" + m_p + "t>" + escaped(r) + "</"
                    + m_p + "t></" + m_p + "r>";
        }
        // The reading stands beside the text and is not part of the cell's value. Inline strings
        // are made without it.
        if (phonetic)
            out += "<" + m_p + "rPh sb=\"0\" eb=\"1\"><" + m_p + "t>ピン</" + m_p + "t></" + m_p + "rPh>";
        return out;
    }

    QByteArray cell(const XlsxCell &c, int column, qint64 row)
    {
        // The start tag is left open here, because each kind below adds its own t attribute, or
        // none, before closing it.
        QByteArray out = "<" + m_p + "c";
        // A cell with a column of its own gets a reference even when cellRefs is off, since a gap
        // before it could not be told otherwise.
        if (m_o.cellRefs || c.column >= 0)
            out += " r=\"" + columnName(column) + QByteArray::number(row) + "\"";
        if (c.style != 0)
            out += " s=\"" + QByteArray::number(c.style) + "\"";
        switch (c.kind) {
        case XlsxCell::Number:
            // 17 significant digits are enough to read back the same double.
            out += "><" + m_p + "v>" + QByteArray::number(c.number, 'g', 17) + "</" + m_p + "v>";
            break;
        case XlsxCell::Shared: {
            // A text seen before reuses its index, across all sheets of the workbook.
            auto it = m_sharedIndex.constFind(c.text);
            if (it == m_sharedIndex.cend()) {
                // The size before push_back is the position the text is about to take, so the map
                // and the list have to grow together.
                it = m_sharedIndex.insert(c.text, int(m_shared.size()));
                m_shared.push_back(c.text);
            }
            out += " t=\"s\"><" + m_p + "v>" + QByteArray::number(*it) + "</" + m_p + "v>";
            break;
        }
        case XlsxCell::Inline:
            out += " t=\"inlineStr\"><" + m_p + "is>" + stringItem(c.text, false) + "</" + m_p + "is>";
            break;
        case XlsxCell::Bool:
            out += " t=\"b\"><" + m_p + "v>" + (c.number != 0 ? "1" : "0") + "</" + m_p + "v>";
            break;
        case XlsxCell::FormulaText:
            // The formula is fixed and unrelated to the text; the cell's value is the cached
            // result in the v element.
            out += " t=\"str\"><" + m_p + "f>CONCATENATE(\"a\",\"b\")</" + m_p + "f><" + m_p + "v>" + escaped(c.text) + "</"
                + m_p + "v>";
            break;
        case XlsxCell::Error:
            out += " t=\"e\"><" + m_p + "f>1/0</" + m_p + "f><" + m_p + "v>" + escaped(c.text) + "</" + m_p + "v>";
            break;
        case XlsxCell::IsoDate:
            out += " t=\"d\"><" + m_p + "v>" + escaped(c.text) + "</" + m_p + "v>";
            break;
        case XlsxCell::Raw:
            if (!c.type.isEmpty())
                out += " t=\"" + escaped(c.type) + "\"";
            // The inner XML goes in unescaped, so it may hold any markup, well formed or not. Only
            // the type above is escaped, to keep the attribute intact.
            out += ">" + c.text.toUtf8();
            break;
        }
        return out + "</" + m_p + "c>";
    }

    QByteArray row(const XlsxRow &r, qint64 &number, int &maxColumn)
    {
        // The number carries over from row to row through the reference: rows given as 0, 5, 0
        // become 1, 5, 6.
        number = r.number > 0 ? r.number : number + 1;
        QByteArray out = "<" + m_p + "row";
        if (m_o.cellRefs || r.number > 0)
            out += " r=\"" + QByteArray::number(number) + "\"";
        out += ">";
        int column = -1;
        for (const XlsxCell &c : r.cells) {
            // Columns work the same way within a row, starting over at each one: a plain cell,
            // at(3, ...) and another plain cell land in A, D and E.
            column = c.column >= 0 ? c.column : column + 1;
            maxColumn = std::max(maxColumn, column);
            out += cell(c, column, number);
        }
        return out + "</" + m_p + "row>";
    }

    QByteArray sheet(const XlsxSheet &s)
    {
        // A sheet given as XML skips its rows and its generator, so it adds nothing to the shared
        // strings.
        if (!s.xml.isEmpty())
            return s.xml;
        QByteArray rows;
        qint64 number = 0;
        int maxColumn = 0;
        for (const XlsxRow &r : s.rows)
            rows += row(r, number, maxColumn);
        XlsxRow made;
        for (qint64 i = 0; i < s.generated; ++i) {
            // One row object serves all generated rows. It is reset each time, so generate() gets
            // an empty row, and one that leaves the number at 0 follows the row before.
            made.number = 0;
            made.cells.clear();
            s.generate(i, made);
            rows += row(made, number, maxColumn);
        }
        // The head is written after the rows are rendered, because the dimension needs the last
        // row number and the widest column: three rows reaching column C give A1:C3.
        QByteArray out = xmlHead() + "<" + m_p + "worksheet " + namespaces() + ">";
        // Excel writes a single cell for an empty sheet.
        if (s.dimension && number == 0)
            out += "<" + m_p + "dimension ref=\"A1\"/>";
        else if (s.dimension)
            out += "<" + m_p + "dimension ref=\"A1:" + columnName(maxColumn) + QByteArray::number(number) + "\"/>";
        out += "<" + m_p + "sheetViews><" + m_p + "sheetView workbookViewId=\"0\"/></" + m_p + "sheetViews>";
        if (rows.isEmpty())
            out += "<" + m_p + "sheetData/>";
        else
            out += "<" + m_p + "sheetData>" + rows + "</" + m_p + "sheetData>";
        return out + "<" + m_p + "rowBreaks count=\"0\"/></" + m_p + "worksheet>";
    }

    QByteArray sharedStrings() const
    {
        QByteArray out = xmlHead() + "<" + m_p + "sst " + namespaces() + " count=\"" + QByteArray::number(qsizetype(m_shared.size()))
            + "\" uniqueCount=\"" + QByteArray::number(qsizetype(m_shared.size())) + "\">";
        for (const QString &s : m_shared)
            out += "<" + m_p + "si>" + stringItem(s, m_o.phonetic) + "</" + m_p + "si>";
        return out + "</" + m_p + "sst>";
    }

    QByteArray styles() const
    {
        const QByteArray p = m_p;
        QByteArray out = xmlHead() + "<" + p + "styleSheet " + namespaces() + ">";
        // Format ids below 164 are built in and need no entry here; custom ones start at 164.
        out += "<" + p + "numFmts count=\"4\">"
               "<" + p + "numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
               "<" + p + "numFmt numFmtId=\"165\" formatCode=\"0.00\"/>"
               "<" + p + "numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/>"
               "<" + p + "numFmt numFmtId=\"167\" formatCode=\"m/d h:mm\"/>"
               "</" + p + "numFmts>";
        // A date format among the cell style formats, which cells do not use directly.
        out += "<" + p + "cellStyleXfs count=\"2\"><" + p + "xf numFmtId=\"0\"/><" + p + "xf numFmtId=\"14\"/></" + p + "cellStyleXfs>";
        out += "<" + p + "cellXfs count=\"8\">";
        // A cell's s attribute is a position in this list, so the order has to match XlsxStyle:
        // kTwoDecimals is 5 and finds 165. A new style also changes the count above.
        for (int id : {0, 14, 22, 21, 164, 165, 166, 167})
            out += "<" + p + "xf numFmtId=\"" + QByteArray::number(id) + "\" xfId=\"0\"/>";
        out += "</" + p + "cellXfs></" + p + "styleSheet>";
        return out;
    }

    QByteArray workbook(const std::vector<XlsxSheet> &sheets) const
    {
        QByteArray out = xmlHead() + "<" + m_p + "workbook " + namespaces()
            + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
        out += "<" + m_p + "workbookPr" + (m_o.date1904 ? " date1904=\"1\"" : "") + "/><" + m_p + "sheets>";
        // The first sheet gets sheetId 1 and rId10. The offset of 10 leaves the low ids to the
        // other parts and must be the same in workbookRels.
        for (size_t i = 0; i < sheets.size(); ++i)
            out += "<" + m_p + "sheet name=\"" + escaped(sheets[i].name) + "\" sheetId=\"" + QByteArray::number(qsizetype(i + 1))
                + "\" r:id=\"rId" + QByteArray::number(qsizetype(i + 10)) + "\"/>";
        // The chart sheet's fixed rId99 stays unique with up to 89 worksheets, the last of which
        // has rId98.
        if (m_o.chartSheet)
            out += "<" + m_p + "sheet name=\"图表1\" sheetId=\"99\" r:id=\"rId99\"/>";
        return out + "</" + m_p + "sheets></" + m_p + "workbook>";
    }

    QByteArray workbookRels(size_t sheets) const
    {
        // Relative targets start from the folder of the workbook part, xl; absolute ones start
        // from the root of the package.
        const QByteArray base = m_o.absoluteTargets ? "/xl/" : "";
        const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        QByteArray out = xmlHead() + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (size_t i = 0; i < sheets; ++i)
            out += "<Relationship Id=\"rId" + QByteArray::number(qsizetype(i + 10)) + "\" Type=\"" + type + "worksheet\" Target=\""
                + base + "worksheets/sheet" + QByteArray::number(qsizetype(i + 1)) + ".xml\"/>";
        if (m_o.chartSheet)
            out += "<Relationship Id=\"rId99\" Type=\"" + type + "chartsheet\" Target=\"" + base + "chartsheets/sheet1.xml\"/>";
        out += "<Relationship Id=\"rId1\" Type=\"" + type + "sharedStrings\" Target=\"" + base + "sharedStrings.xml\"/>";
        out += "<Relationship Id=\"rId2\" Type=\"" + type + "styles\" Target=\"" + base + "styles.xml\"/>";
        // An external target has no member in the archive, so a reader must not look for one.
        out += "<Relationship Id=\"rId3\" Type=\"" + type + "hyperlink\" Target=\"http://example.invalid/\" TargetMode=\"External\"/>";
        return out + "</Relationships>";
    }

private:
    static QByteArray xmlHead() { return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"; }
    // Binds the same namespace either to the prefix or as the default. It has to agree with m_p,
    // or the elements would have no namespace.
    QByteArray namespaces() const
    {
        const QByteArray ns = "\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
        return m_o.prefixed ? "xmlns:x=" + ns : "xmlns=" + ns;
    }

    // A reference, so the options must outlive the Writer.
    const XlsxOptions &m_o;
    QByteArray m_p;
    // Texts in order of first use; the position is the index that cells write. m_sharedIndex finds
    // that position by text.
    std::vector<QString> m_shared;
    QHash<QString, int> m_sharedIndex;
};

} // namespace

bool writeXlsx(const QString &path, const std::vector<XlsxSheet> &sheets, const XlsxOptions &options)
{
    Writer w(options);
    // libzip reads the buffers at zip_close, so they live until then.
    std::deque<QByteArray> members;
    std::vector<std::pair<QByteArray, const QByteArray *>> files;
    // The pointers kept in files stay valid because a deque does not move its elements on
    // push_back; a vector could.
    auto add = [&](const QByteArray &name, QByteArray data) {
        members.push_back(std::move(data));
        files.emplace_back(name, &members.back());
    };
    const QByteArray types = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Types are given by file extension alone, so the workbook, sheets and styles all count as
    // plain XML, and their roles come from the relationship types.
    add("[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    add("_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\""
                           + types + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    add("xl/workbook.xml", w.workbook(sheets));
    add("xl/_rels/workbook.xml.rels", w.workbookRels(sheets.size()));
    // Member names count from 1 and must match the targets in workbookRels. This loop also fills
    // the shared strings.
    for (size_t i = 0; i < sheets.size(); ++i)
        add("xl/worksheets/sheet" + QByteArray::number(qsizetype(i + 1)) + ".xml", w.sheet(sheets[i]));
    if (options.chartSheet)
        add("xl/chartsheets/sheet1.xml", "<?xml version=\"1.0\"?><chartsheet "
                                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
    // After the sheets, which fill it.
    add("xl/sharedStrings.xml", options.sharedStringsXml.isEmpty() ? w.sharedStrings() : options.sharedStringsXml);
    add("xl/styles.xml", w.styles());

    QFile::remove(path);
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto &[name, data] : files) {
        // The final 0 tells libzip not to free the buffer, which belongs to members.
        zip_source_t *source = zip_source_buffer(zip, data->constData(), zip_uint64_t(data->size()), 0);
        const zip_int64_t index = source ? zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // Once added, a source belongs to the archive, so it is freed here only because adding
            // failed. A null source is accepted.
            zip_source_free(source);
            // Drops the archive without writing it.
            zip_discard(zip);
            return false;
        }
        // The fastest level: large fixtures are made often.
        zip_set_file_compression(zip, zip_uint64_t(index), options.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
    }
    // The archive is written only now, so a full disk or an unwritable folder can show up here
    // after every member was added without error.
    return zip_close(zip) == 0;
}

} // namespace qunfa::test
