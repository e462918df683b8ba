#pragma once
// The large XML parts of a workbook (its worksheets and its shared texts)
// read straight from the decompressed bytes of the archive member. A sheet
// of a million rows is a hundred MB of markup of a few kinds; a general XML
// reader that turns all of it into UTF-16 tokens costs more than storing the
// rows. This one scans the UTF-8 bytes in place, hands out names, attribute
// values and texts as views, and converts to QString only the texts asked
// for. It still checks what makes a part well-formed (the encoding, tags
// that close in order, names, attributes, references, what lies outside the
// root), so a damaged part is refused as before; a part with a document type
// declaration is refused too, as the format allows none.
#include <QString>
#include <QStringDecoder>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

namespace qunfa {

class XlsxXml {
public:
    enum Token { StartElement, EndElement, Characters, EndDocument, Invalid };
    enum class Fault {
        None,
        Malformed,  // not well-formed XML
        TooDeep,    // elements nested deeper than maxDepth
        TooLong,    // a run of bytes without markup, or a tag, longer than maxRun
        Unreadable, // the member cannot be decompressed (a bad checksum, a cut archive)
    };

    // Reads member `index` of the archive; a member that cannot be opened is
    // Unreadable at the first next().
    XlsxXml(zip_t *zip, zip_uint64_t index, qint64 maxRun, int maxDepth);
    ~XlsxXml();
    XlsxXml(const XlsxXml &) = delete;
    XlsxXml &operator=(const XlsxXml &) = delete;

    // The next token; an empty element gives a start and an end. After
    // EndDocument or Invalid it gives the same again.
    Token next();
    bool atEnd() const { return m_done || m_fault != Fault::None; }
    Fault fault() const { return m_fault; }

    // Start and end elements: the name without its namespace prefix. The
    // views given out live until the next call of next().
    std::string_view name() const { return m_name; }
    // The value of the start element's attribute by its name without a
    // prefix, references resolved; empty when it has none.
    std::string_view attribute(std::string_view name);
    // Characters: the text, references resolved.
    QString text();
    // Characters: the text as UTF-8, references resolved.
    std::string_view textUtf8();

private:
    struct Attr {
        const char *qname;
        size_t qnameLen;
        size_t prefixLen; // 0 without a prefix
        const char *value; // as written
        size_t valueLen;
        bool plain;        // no reference and no white space to normalise
        bool decoded = false;
        std::string text; // the value resolved, once asked for
    };
    enum class Where { Prolog, Root, Epilog };

    Token fail(Fault f);
    bool fill();
    bool detectEncoding();
    size_t append(const char *data, size_t n);
    bool validate(bool atEof);
    bool find(char c, size_t &offset);
    bool findSeq(std::string_view seq, size_t &offset);
    bool findTagEnd(size_t &offset);
    Token startTag(size_t end);
    Token endTag(size_t end);
    void closeElement();
    bool checkText(const char *p, size_t n, bool cdata);
    bool prefixDeclared(std::string_view prefix) const;

    zip_file_t *m_file = nullptr;
    const qint64 m_maxRun;
    const int m_maxDepth;
    std::unique_ptr<char[]> m_buf;
    size_t m_capacity = 0;
    size_t m_begin = 0;   // the next byte not yet taken
    size_t m_end = 0;     // the end of the bytes read
    size_t m_checked = 0; // bytes before it are valid UTF-8 and XML characters
    bool m_eof = false;
    bool m_started = false;
    bool m_pastStart = false; // an XML declaration is taken only at the start
    std::optional<QStringDecoder> m_decoder; // a part not in UTF-8
    QByteArray m_raw;

    Where m_where = Where::Prolog;
    bool m_done = false;
    Fault m_fault = Fault::None;
    bool m_pendingEnd = false; // after the start of an empty element

    // The token.
    std::string_view m_name;
    std::vector<Attr> m_attrs;
    const char *m_text = nullptr;
    size_t m_textLen = 0;
    bool m_textPlain = true;
    bool m_textCdata = false;
    std::string m_textDecoded;
    bool m_textIsDecoded = false;

    // The open elements' qualified names, one after the other, and the
    // namespace prefixes declared on them with the depth they were declared at.
    std::string m_openNames;
    std::vector<size_t> m_openEnds;
    std::vector<std::pair<std::string, size_t>> m_prefixes;
};

} // namespace qunfa
