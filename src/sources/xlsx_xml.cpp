/*
 * Pulls one archive member through a single growing buffer and cuts it into XML tokens, one for
 * each call of next(). fill() decompresses more bytes, converts them to UTF-8 where needed and has
 * them validated before the scanners look at them. next() first searches for the end of the token
 * by offsets from m_begin, because fill() may move or replace the buffer, and only then takes
 * pointers into it. Names, attributes and texts are kept as pointers into that buffer and resolved
 * on request, so they hold until the next token is asked for. The first fault recorded in m_fault
 * ends the reading for good.
 */
#include "sources/xlsx_xml.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstring>

namespace qunfa {

namespace {

// Read at a time; a token that does not fit takes as much again.
constexpr size_t kChunk = 256 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(unsigned char c)
{
    // Setting bit 0x20 folds A-Z onto a-z (0x41 'A' becomes 0x61 'a') and brings no other ASCII
    // character into that range. Bytes from 0x80 up all pass, so a letter of several UTF-8 bytes
    // counts as part of a name without being decoded.
    const unsigned char l = c | 0x20;
    return (l >= 'a' && l <= 'z') || c == '_' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The length of the qualified name at p (at most one colon, inside it), or 0;
// *colon is its offset or 0.
size_t qualifiedName(const char *p, const char *end, size_t *colon)
{
    *colon = 0;
    const char *q = p;
    if (q == end || !isNameStart(static_cast<unsigned char>(*q)))
        return 0;
    // Stops at the first byte that cannot belong to a name and leaves it to the caller to judge
    // what follows. "r:id=" gives 4 with the colon at 1; "a:b:c", "a:" and ":a" give 0. After a 0
    // the colon offset may still be set, so the length has to be tested first.
    for (++q; q < end; ++q) {
        if (*q == ':') {
            if (*colon || q + 1 == end || !isNameStart(static_cast<unsigned char>(q[1])))
                return 0;
            *colon = size_t(q - p);
        } else if (!isNameChar(static_cast<unsigned char>(*q))) {
            break;
        }
    }
    return size_t(q - p);
}

bool isXmlChar(char32_t c)
{
    // Leaves out the surrogates D800 to DFFF, FFFE, FFFF and the control characters other than
    // tab, LF and CR, so a reference such as "&#0;" is refused just like the raw byte.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The reference at p ('&'): its length up to and with the ';' and the
// character it stands for; false when it is none of the five predefined
// entities or a character reference to an XML character.
bool reference(const char *p, const char *end, size_t *length, char32_t *code)
{
    // Twelve bytes are enough for the longest form taken, "&#x" with eight digits and the ";". The
    // limit also keeps a stray '&' in a long text from causing a search through all of it.
    const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(std::min<ptrdiff_t>(end - p, 12))));
    if (!semi)
        return false;
    const std::string_view name(p + 1, size_t(semi - p - 1));
    *length = size_t(semi - p + 1);
    if (name == "lt")
        *code = '<';
    else if (name == "gt")
        *code = '>';
    else if (name == "amp")
        *code = '&';
    else if (name == "quot")
        *code = '"';
    else if (name == "apos")
        *code = '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        // Only a small x marks hexadecimal. In "&#X41;" the X is left among the digits and refused
        // there.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // Eight digits at most keep the sum within 32 bits: FFFFFFFF just fits, and 99999999 is
        // well below it. The range test after the loop therefore sees the true value, not one that
        // wrapped around.
        if (digits.empty() || digits.size() > 8)
            return false;
        char32_t c = 0;
        for (const char d : digits) {
            int v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f')
                v = (d | 0x20) - 'a' + 10;
            else
                return false;
            // For "&#x41;" this gives 4, then 4 * 16 + 1 = 65, the letter A.
            c = c * (hex ? 16 : 10) + char32_t(v);
        }
        if (!isXmlChar(c))
            return false;
        *code = c;
    } else {
        return false;
    }
    return true;
}

// The lead byte tells the length and each following byte carries six bits. U+20AC takes the
// three-byte branch: E2 from its top four bits, then 82 and AC.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A text or attribute value with its references resolved and its line ends
// normalised as XML has them: CR LF and CR are LF, and in an attribute value
// every tab and line end is a space. Checked before, so every '&' starts a
// sound reference.
void resolve(std::string &out, const char *p, size_t n, bool attribute, bool cdata)
{
    // The string is reused from token to token, so what the last one left has to go first.
    out.clear();
    const char *end = p + n;
    while (p < end) {
        const char c = *p;
        if (c == '&' && !cdata) {
            size_t length = 0;
            char32_t code = 0;
            // The result is not tested because startTag() and checkText() have run
            // referencesSound() over the same bytes. Without that check length would stay 0 or
            // code be wrong, and the loop could stand still.
            reference(p, end, &length, &code);
            // The character goes straight to the output, past the white space rules below: "&#10;"
            // in an attribute value stays a line feed, while a line end written as such becomes a
            // space.
            appendUtf8(out, code);
            p += length;
            continue;
        }
        if (c == '\r') {
            // Skips the CR of a CR LF pair, so the pair gives one character and not two.
            if (p + 1 < end && p[1] == '\n')
                ++p;
            out += attribute ? ' ' : '\n';
        } else if (attribute && (c == '\t' || c == '\n')) {
            out += ' ';
        } else {
            out += c;
        }
        ++p;
    }
}

// Whether p..p+n holds only references that reference() takes.
bool referencesSound(const char *p, size_t n)
{
    const char *end = p + n;
    // Continues after the ';' of each reference, so in "&amp;lt;" only "&amp;" is a reference and
    // "lt;" is plain text.
    while (const char *amp = static_cast<const char *>(std::memchr(p, '&', size_t(end - p)))) {
        size_t length = 0;
        char32_t code = 0;
        if (!reference(amp, end, &length, &code))
            return false;
        p = amp + length;
    }
    return true;
}

// What follows "<?xml" in an XML declaration, up to "?>": the version 1.0,
// then an encoding and a standalone flag, each optional, in this order.
bool soundDeclaration(std::string_view d)
{
    size_t i = 0;
    // Takes one name="value" pair with the white space that must stand before it. The position i
    // moves only on success, so an optional pair that is absent leaves i where the next one can be
    // tried.
    const auto pseudoAttribute = [&](std::string_view name, std::string_view *value) {
        size_t k = i;
        if (k == d.size() || !isSpace(d[k]))
            return false;
        while (k < d.size() && isSpace(d[k]))
            ++k;
        if (d.substr(k, name.size()) != name)
            return false;
        k += name.size();
        while (k < d.size() && isSpace(d[k]))
            ++k;
        if (k == d.size() || d[k] != '=')
            return false;
        ++k;
        while (k < d.size() && isSpace(d[k]))
            ++k;
        if (k == d.size() || (d[k] != '"' && d[k] != '\''))
            return false;
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const size_t close = d.find(d[k], k + 1);
        if (close == std::string_view::npos)
            return false;
        *value = d.substr(k + 1, close - k - 1);
        i = close + 1;
        return true;
    };
    std::string_view value;
    if (!pseudoAttribute("version", &value) || value != "1.0")
        return false;
    // In ' version="1.0" standalone="yes"' this attempt fails on the name, i stays after the
    // version, and the standalone attempt starts from there.
    if (pseudoAttribute("encoding", &value) && value.empty())
        return false;
    if (pseudoAttribute("standalone", &value) && value != "yes" && value != "no")
        return false;
    while (i < d.size() && isSpace(d[i]))
        ++i;
    // Anything left over is refused. This is also what enforces the order: an encoding written
    // after standalone is never looked for and remains here.
    return i == d.size();
}

bool hasAny(const char *p, size_t n, std::string_view chars)
{
    for (const char c : chars)
        if (std::memchr(p, c, n))
            return true;
    return false;
}

} // namespace

XlsxXml::XlsxXml(zip_t *zip, zip_uint64_t index, qint64 maxRun, int maxDepth)
    : m_file(zip_fopen_index(zip, index, 0)), m_maxRun(maxRun), m_maxDepth(maxDepth)
{
    // A member that did not open leaves m_file null; the fault set here makes next() return before
    // fill() could read from it.
    if (!m_file)
        m_fault = Fault::Unreadable;
}

XlsxXml::~XlsxXml()
{
    // Only the member's handle is closed; the archive was passed in and stays with the caller.
    if (m_file)
        zip_fclose(m_file);
}

XlsxXml::Token XlsxXml::fail(Fault f)
{
    // Keeps the first fault, so a reason already recorded, such as Unreadable, is not replaced by
    // a later Malformed.
    if (m_fault == Fault::None)
        m_fault = f;
    return Invalid;
}

// Appends n bytes to the buffer, making room.
size_t XlsxXml::append(const char *data, size_t n)
{
    if (m_end + n > m_capacity) {
        // At least doubles the capacity, so a run of small appends does not copy the buffer each
        // time.
        const size_t capacity = std::max(m_end + n, m_capacity * 2);
        std::unique_ptr<char[]> bigger(new char[capacity]);
        std::memcpy(bigger.get(), m_buf.get(), m_end);
        m_buf = std::move(bigger);
        m_capacity = capacity;
    }
    std::memcpy(m_buf.get() + m_end, data, n);
    m_end += n;
    return n;
}

// Reads more of the member after what is left to take; false at its end or
// at a fault. The bytes not yet taken move to the front, so offsets from
// m_begin stay valid and pointers into the buffer do not.
bool XlsxXml::fill()
{
    if (m_eof || m_fault != Fault::None)
        return false;
    if (m_begin > 0) {
        std::memmove(m_buf.get(), m_buf.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        // m_checked counts from the start of the buffer like m_end and has to move along. It
        // cannot lie before m_begin: a token ends on an ASCII delimiter or at the end of the
        // member, and validate() has passed both.
        m_checked -= m_begin;
        m_begin = 0;
    }
    // After the move m_end is the length of the unfinished token. The limit is tested only when
    // that token needs more bytes, so one that is already whole in the buffer can be somewhat
    // longer than m_maxRun.
    if (qint64(m_end) > m_maxRun) {
        m_fault = Fault::TooLong;
        return false;
    }
    // Asks for as much as is already held once that exceeds a chunk: with 600 KB of an unfinished
    // token, 600 KB more. A long token thus needs few rounds of moving and reading.
    const size_t want = std::max(kChunk, m_end);
    const size_t before = m_end;
    // The encoding is told by the first bytes: enough of them for the XML declaration.
    constexpr size_t kHead = 4096;
    // One read may add nothing, as when a decoder holds back half a character, so this goes on
    // until something arrives or the member ends. At the very start it also collects kHead bytes,
    // because detectEncoding() runs once and must see the declaration.
    while ((m_end == before || (!m_started && m_end < kHead)) && !m_eof) {
        zip_int64_t n;
        if (!m_decoder) {
            if (m_end + want > m_capacity) {
                std::unique_ptr<char[]> bigger(new char[m_end + want]);
                if (m_end)
                    std::memcpy(bigger.get(), m_buf.get(), m_end);
                m_buf = std::move(bigger);
                m_capacity = m_end + want;
            }
            n = zip_fread(m_file, m_buf.get() + m_end, want);
            if (n > 0)
                m_end += size_t(n);
        } else {
            // Raw bytes need a buffer of their own, since their UTF-8 form can be longer: a
            // two-byte UTF-16 unit may become three bytes. The decoder carries a character split
            // between two reads over to the next.
            m_raw.resize(qsizetype(want));
            n = zip_fread(m_file, m_raw.data(), want);
            if (n > 0) {
                const QByteArray utf8 = QString((*m_decoder)(QByteArrayView(m_raw.constData(), qsizetype(n)))).toUtf8();
                if (m_decoder->hasError()) {
                    m_fault = Fault::Malformed;
                    return false;
                }
                append(utf8.constData(), size_t(utf8.size()));
            }
        }
        if (n < 0) {
            m_fault = Fault::Unreadable;
            return false;
        }
        if (n == 0)
            m_eof = true;
        // Runs inside the loop, so bytes read so far are converted in place and any later read
        // already goes through the decoder.
        if (!m_started && (m_end >= kHead || m_eof)) {
            m_started = true;
            if (!detectEncoding())
                return false;
        }
    }
    // New bytes are checked before any scanner sees them. That lets the rest of the class compare
    // single bytes for '<', '>' and quotes, which cannot occur inside a longer UTF-8 character.
    if (!validate(m_eof)) {
        m_fault = Fault::Malformed;
        return false;
    }
    return m_end > before;
}

// The part's encoding from its first bytes: UTF-8 unless a byte order mark
// or the XML declaration says otherwise; a part in another one is read
// through a decoder into UTF-8.
bool XlsxXml::detectEncoding()
{
    const auto *b = reinterpret_cast<const unsigned char *>(m_buf.get());
    const size_t n = m_end;
    std::optional<QStringDecoder> decoder;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // Steps over the byte order mark and counts it as checked, so it is not taken for text
        // before the root.
        m_begin = m_checked = 3;
        return true;
    }
    // Without a byte order mark, UTF-16 shows in the opening '<': 3C 00 is little endian, 00 3C is
    // big endian.
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == '<' && b[1] == 0)))
        decoder.emplace(QStringDecoder::Utf16LE);
    else if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0 && b[1] == '<')))
        decoder.emplace(QStringDecoder::Utf16BE);
    else if (n >= 6 && std::memcmp(b, "<?xml", 5) == 0 && isSpace(char(b[5]))) {
        const std::string_view head(m_buf.get(), std::min<size_t>(n, 4096));
        // Looks no further than the declaration; without a "?>" the whole head is searched.
        const std::string_view decl = head.substr(0, head.find("?>"));
        const size_t at = decl.find("encoding");
        if (at != std::string_view::npos) {
            const size_t quote = decl.find_first_of("\"'", at);
            const size_t close = quote == std::string_view::npos ? quote : decl.find(decl[quote], quote + 1);
            if (close == std::string_view::npos)
                return true; // the declaration is damaged: found as such later
            const QByteArray name = QByteArray(decl.data() + quote + 1, qsizetype(close - quote - 1)).toLower();
            // UTF-8 is the form the buffer already has, so naming it needs no decoder; a name that
            // Qt has no decoder for makes the part Malformed.
            if (name != "utf-8" && name != "utf8") {
                decoder.emplace(name.constData());
                if (!decoder->isValid()) {
                    m_fault = Fault::Malformed;
                    return false;
                }
            }
        }
    }
    if (!decoder)
        return true;
    m_decoder = std::move(decoder);
    const QByteArray utf8 = QString((*m_decoder)(QByteArrayView(m_buf.get(), qsizetype(n)))).toUtf8();
    if (m_decoder->hasError()) {
        m_fault = Fault::Malformed;
        return false;
    }
    // The converted copy is separate from the buffer, so the raw bytes can be dropped and the
    // UTF-8 written from the front.
    m_end = m_begin = m_checked = 0;
    append(utf8.constData(), size_t(utf8.size()));
    if (m_end >= 3 && std::memcmp(m_buf.get(), "\xEF\xBB\xBF", 3) == 0)
        m_begin = m_checked = 3; // a byte order mark the decoder kept
    return true;
}

// Checks the bytes read since the last call: UTF-8, and only characters
// that XML allows. A character cut at the end of what was read waits for
// the next read, unless the member ends there.
bool XlsxXml::validate(bool atEof)
{
    const auto *b = reinterpret_cast<const unsigned char *>(m_buf.get());
    // Resumes where the last call stopped, so a byte is not checked again each time a long token
    // makes the buffer grow.
    size_t i = m_checked;
    const size_t n = m_end;
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    constexpr quint64 kSpaces = 0x2020202020202020ULL;
    while (i < n) {
        // Eight plain ASCII bytes at a time: no high bit, no control character.
        if (i + 8 <= n) {
            quint64 w;
            std::memcpy(&w, b + i, 8);
            // Subtracting 0x20 from each byte sets the high bit of those below it: 0x0A gives
            // 0xEA, 0x41 gives 0x21. A borrow between bytes can only raise a false alarm, and then
            // the byte is looked at singly below. Tabs and line ends take that way too.
            if (((w | ((w - kSpaces) & ~w)) & kHigh) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = b[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        // C0 and C1 are left out because they could only write ASCII in two bytes. The narrower
        // second bytes after E0 and F0 likewise shut out overlong forms, and the one after F4
        // shuts out values above U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (i + length > n) {
            if (atEof)
                return false;
            // Every byte there is must still fit.
            for (size_t k = i + 1; k < n; ++k)
                if ((b[k] & 0xC0) != 0x80 || (k == i + 1 && (b[k] < low || b[k] > high)))
                    return false;
            // Leaves i on the first byte of the cut character, so the next call checks it again in
            // full, including the test for U+FFFE and U+FFFF.
            break;
        }
        if (b[i + 1] < low || b[i + 1] > high)
            return false;
        for (size_t k = i + 2; k < i + length; ++k)
            if ((b[k] & 0xC0) != 0x80)
                return false;
        if (c == 0xEF && b[i + 1] == 0xBF && (b[i + 2] == 0xBE || b[i + 2] == 0xBF))
            return false; // U+FFFE, U+FFFF
        i += length;
    }
    m_checked = i;
    return true;
}

// Finds c at or after offset (from m_begin), reading on as needed.
bool XlsxXml::find(char c, size_t &offset)
{
    for (;;) {
        const char *from = m_buf.get() + m_begin;
        if (m_begin + offset < m_end) {
            if (const void *at = std::memchr(from + offset, c, m_end - m_begin - offset)) {
                offset = size_t(static_cast<const char *>(at) - from);
                return true;
            }
        }
        // All bytes held have been searched, so after fill() the search goes on with the new ones
        // only. The offset counts from m_begin and survives the move.
        offset = m_end - m_begin;
        if (!fill())
            return false;
    }
}

bool XlsxXml::findSeq(std::string_view seq, size_t &offset)
{
    for (;;) {
        const std::string_view ahead(m_buf.get() + m_begin, m_end - m_begin);
        const size_t at = offset < ahead.size() ? ahead.find(seq, offset) : std::string_view::npos;
        if (at != std::string_view::npos) {
            offset = at;
            return true;
        }
        // Steps back one byte less than the sequence is long, in case it was cut by the read: with
        // 100 bytes held and "]]>" sought, the search resumes at 98. It does not go back before
        // the caller's offset, so the dashes of "<!-->" do not also close the comment.
        offset = std::max(offset, ahead.size() >= seq.size() ? ahead.size() - seq.size() + 1 : 0);
        if (!fill())
            return false;
    }
}

// Finds the '>' that ends the tag begun at m_begin, outside quoted values; a
// '<' before it is damage.
bool XlsxXml::findTagEnd(size_t &offset)
{
    // Kept outside the loop, as is the offset, so a value that runs over the end of a read is
    // still known to be quoted and a '>' in it does not end the tag.
    char quote = 0;
    for (;;) {
        const char *b = m_buf.get() + m_begin;
        const size_t n = m_end - m_begin;
        for (; offset < n; ++offset) {
            const char c = b[offset];
            // Tested before the quote, because XML allows no bare '<' inside an attribute value
            // either.
            if (c == '<') {
                m_fault = Fault::Malformed;
                return false;
            }
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return true;
            }
        }
        if (!fill())
            return false;
    }
}

bool XlsxXml::prefixDeclared(std::string_view prefix) const
{
    // XML itself binds this prefix, so xml:space is valid with no declaration.
    if (prefix == "xml")
        return true;
    return std::any_of(m_prefixes.begin(), m_prefixes.end(), [&](const auto &p) { return p.first == prefix; });
}

XlsxXml::Token XlsxXml::startTag(size_t end)
{
    const char *p = m_buf.get() + m_begin;
    const char *e = p + end; // on the '>'
    // The tag counts as taken from here on, but its bytes stay where they are until the next
    // fill(), so p, e and the views built from them hold.
    m_begin += end + 1;
    if (m_where == Where::Epilog)
        return fail(Fault::Malformed); // a second root
    size_t colon = 0;
    const size_t length = qualifiedName(p + 1, e, &colon);
    if (length == 0)
        return fail(Fault::Malformed);
    const std::string_view qname(p + 1, length);
    // The depth this element will have once pushed. closeElement() drops prefixes by this number,
    // so it must agree with the size of m_openEnds after the push.
    const size_t depth = m_openEnds.size() + 1;
    const char *q = p + 1 + length;
    bool empty = false;
    m_attrs.clear();
    for (;;) {
        const char *spaceFrom = q;
        while (q < e && isSpace(*q))
            ++q;
        if (q == e)
            break;
        // Only a '/' directly before the '>' marks an empty element; any other falls through and
        // fails as an attribute name.
        if (*q == '/' && q + 1 == e) {
            empty = true;
            break;
        }
        // Attributes need white space between them, so a="1"b="2" is refused.
        if (q == spaceFrom)
            return fail(Fault::Malformed);
        size_t attrColon = 0;
        const size_t attrLength = qualifiedName(q, e, &attrColon);
        if (attrLength == 0)
            return fail(Fault::Malformed);
        const std::string_view attrName(q, attrLength);
        q += attrLength;
        while (q < e && isSpace(*q))
            ++q;
        if (q == e || *q != '=')
            return fail(Fault::Malformed);
        ++q;
        while (q < e && isSpace(*q))
            ++q;
        if (q == e || (*q != '"' && *q != '\''))
            return fail(Fault::Malformed);
        const char quote = *q++;
        const char *valueEnd = static_cast<const char *>(std::memchr(q, quote, size_t(e - q)));
        if (!valueEnd)
            return fail(Fault::Malformed);
        const size_t valueLength = size_t(valueEnd - q);
        // Checked for every attribute, asked for or not, so that a damaged one is found and
        // resolve() can rely on it.
        if (!referencesSound(q, valueLength))
            return fail(Fault::Malformed);
        const std::string_view value(q, valueLength);
        q = valueEnd + 1;
        // Names are compared as written, prefix included, so id and r:id may stand on one tag.
        for (const Attr &a : m_attrs)
            if (std::string_view(a.qname, a.qnameLen) == attrName)
                return fail(Fault::Malformed); // given twice
        if (attrName == "xmlns")
            continue; // the default namespace: names are taken without it
        if (attrColon && attrName.substr(0, attrColon) == "xmlns") {
            if (value.empty())
                return fail(Fault::Malformed);
            m_prefixes.emplace_back(std::string(attrName.substr(attrColon + 1)), depth);
            continue;
        }
        Attr a;
        a.qname = attrName.data();
        a.qnameLen = attrLength;
        a.prefixLen = attrColon;
        a.value = value.data();
        a.valueLen = valueLength;
        a.plain = !hasAny(value.data(), valueLength, "&\t\n\r");
        m_attrs.push_back(std::move(a));
    }
    // Prefixes count once every declaration of the tag is known.
    if (colon && !prefixDeclared(qname.substr(0, colon)))
        return fail(Fault::Malformed);
    for (const Attr &a : m_attrs)
        if (a.prefixLen && !prefixDeclared(std::string_view(a.qname, a.prefixLen)))
            return fail(Fault::Malformed);

    m_openNames.append(qname);
    m_openEnds.push_back(m_openNames.size());
    // Elements down to m_maxDepth levels are taken; the next level is the fault.
    if (m_openEnds.size() > size_t(m_maxDepth))
        return fail(Fault::TooDeep);
    m_where = Where::Root;
    // Points into the read buffer and not into m_openNames, which closeElement() shortens. The
    // name therefore still holds for the end token of an empty element.
    m_name = colon ? qname.substr(colon + 1) : qname;
    // The element stays open until the next call of next(), which closes it and gives its end
    // without reading anything.
    m_pendingEnd = empty;
    return StartElement;
}

void XlsxXml::closeElement()
{
    m_openEnds.pop_back();
    m_openNames.resize(m_openEnds.empty() ? 0 : m_openEnds.back());
    const size_t depth = m_openEnds.size();
    // The prefixes stand in order of depth, so those of the closed element are at the back and the
    // loop can stop at the first one declared further out.
    while (!m_prefixes.empty() && m_prefixes.back().second > depth)
        m_prefixes.pop_back();
    if (m_openEnds.empty())
        m_where = Where::Epilog;
}

XlsxXml::Token XlsxXml::endTag(size_t end)
{
    const char *p = m_buf.get() + m_begin;
    const char *e = p + end; // on the '>'
    m_begin += end + 1;
    size_t colon = 0;
    const size_t length = qualifiedName(p + 2, e, &colon);
    if (length == 0 || m_openEnds.empty())
        return fail(Fault::Malformed);
    // White space may follow the name, as in "</row >", but not stand before it.
    for (const char *q = p + 2 + length; q < e; ++q)
        if (!isSpace(*q))
            return fail(Fault::Malformed);
    const std::string_view qname(p + 2, length);
    // The open names lie end to end without separators. With worksheet and sheetData open the ends
    // are 9 and 18, so the innermost name runs from 9 to the end of the string.
    const size_t openFrom = m_openEnds.size() > 1 ? m_openEnds[m_openEnds.size() - 2] : 0;
    if (std::string_view(m_openNames).substr(openFrom) != qname)
        return fail(Fault::Malformed); // closes another element than the open one
    closeElement();
    m_name = colon ? qname.substr(colon + 1) : qname;
    return EndElement;
}

// A text token: sound references, no "]]>".
bool XlsxXml::checkText(const char *p, size_t n, bool cdata)
{
    m_text = p;
    m_textLen = n;
    m_textCdata = cdata;
    m_textIsDecoded = false;
    if (cdata) {
        // In CDATA an '&' is an ordinary character, so only a CR calls for a resolved copy.
        m_textPlain = !std::memchr(p, '\r', n);
        return true;
    }
    const bool amp = std::memchr(p, '&', n) != nullptr;
    if (amp && !referencesSound(p, n))
        return false;
    // Looks at the two bytes before each '>', which are rarer than brackets in cell text. An
    // escaped "]]&gt;" passes, since it holds no '>'.
    for (const char *gt = p; (gt = static_cast<const char *>(std::memchr(gt, '>', size_t(p + n - gt)))); ++gt)
        if (gt - p >= 2 && gt[-1] == ']' && gt[-2] == ']')
            return false;
    m_textPlain = !amp && !std::memchr(p, '\r', n);
    return true;
}

XlsxXml::Token XlsxXml::next()
{
    if (m_fault != Fault::None)
        return Invalid;
    if (m_done)
        return EndDocument;
    if (m_pendingEnd) {
        m_pendingEnd = false;
        closeElement();
        return EndElement;
    }
    for (;;) {
        // Trailing bytes are read up to the member's end even after the root has closed, so a
        // fault found there still comes out as Invalid and not as EndDocument.
        while (m_begin == m_end) {
            if (fill())
                continue;
            if (m_fault != Fault::None)
                return Invalid;
            if (m_where != Where::Epilog)
                return fail(Fault::Malformed); // ended before its root did
            m_done = true;
            return EndDocument;
        }
        // True for the first token alone. White space or a comment before "<?xml" makes it false,
        // and the declaration is then refused.
        const bool atStart = !m_pastStart;
        m_pastStart = true;
        if (m_buf[m_begin] != '<') {
            size_t offset = 0;
            if (!find('<', offset)) {
                if (m_fault != Fault::None)
                    return Invalid;
                if (m_where == Where::Root)
                    return fail(Fault::Malformed);
                // Behind or before the root the text may run to the end of the member; all that is
                // left is then checked as white space.
                offset = m_end - m_begin;
            }
            const char *p = m_buf.get() + m_begin;
            m_begin += offset;
            if (m_where != Where::Root) {
                // Outside the root only white space.
                for (size_t i = 0; i < offset; ++i)
                    if (!isSpace(p[i]))
                        return fail(Fault::Malformed);
                continue;
            }
            if (!checkText(p, offset, false))
                return fail(Fault::Malformed);
            // Neighbouring texts are not joined: "a<!--x-->b" gives two Characters tokens, and a
            // CDATA section gives one of its own. A caller that wants the whole text of an element
            // has to add them up.
            return Characters;
        }
        while (m_end - m_begin < 2)
            if (!fill())
                return m_fault != Fault::None ? Invalid : fail(Fault::Malformed);
        const char second = m_buf[m_begin + 1];
        if (second == '/') {
            size_t offset = 2;
            // When a search fails without a fault the member has ended in the middle of a token,
            // which counts as Malformed.
            if (!find('>', offset))
                return m_fault != Fault::None ? Invalid : fail(Fault::Malformed);
            return endTag(offset);
        }
        if (second == '?') {
            size_t offset = 2;
            if (!findSeq("?>", offset))
                return m_fault != Fault::None ? Invalid : fail(Fault::Malformed);
            const char *p = m_buf.get() + m_begin;
            size_t colon = 0;
            const size_t length = qualifiedName(p + 2, p + offset, &colon);
            const std::string_view target(p + 2, length);
            // Matches xml in any mix of case, a name that XML reserves; the next test takes only
            // the small letters. A longer target such as xml-stylesheet is skipped like other
            // instructions.
            const bool reserved = length == 3 && (p[2] | 0x20) == 'x' && (p[3] | 0x20) == 'm' && (p[4] | 0x20) == 'l';
            if (length == 0 || (2 + length < offset && !isSpace(p[2 + length])))
                return fail(Fault::Malformed);
            if (reserved && (!atStart || target != "xml" || !soundDeclaration({p + 5, offset - 5})))
                return fail(Fault::Malformed);
            m_begin += offset + 2;
            continue;
        }
        if (second == '!') {
            while (m_end - m_begin < 9)
                if (!fill())
                    return m_fault != Fault::None ? Invalid : fail(Fault::Malformed);
            const std::string_view head(m_buf.get() + m_begin, 9);
            if (head.substr(0, 4) == "<!--") {
                size_t offset = 4;
                if (!findSeq("-->", offset))
                    return m_fault != Fault::None ? Invalid : fail(Fault::Malformed);
                m_begin += offset + 3;
                continue;
            }
            // CDATA is text and so has a place only inside the root; elsewhere it falls through to
            // the refusal below.
            if (head == "<![CDATA[" && m_where == Where::Root) {
                size_t offset = 9;
                if (!findSeq("]]>", offset))
                    return m_fault != Fault::None ? Invalid : fail(Fault::Malformed);
                const char *p = m_buf.get() + m_begin + 9;
                m_begin += offset + 3;
                // The result needs no test, since for CDATA checkText() returns true. The call is
                // what sets the text for text() and textUtf8().
                checkText(p, offset - 9, true);
                return Characters;
            }
            // A document type declaration, or no markup at all.
            return fail(Fault::Malformed);
        }
        size_t offset = 1;
        if (!findTagEnd(offset))
            return m_fault != Fault::None ? Invalid : fail(Fault::Malformed);
        return startTag(offset);
    }
}

std::string_view XlsxXml::attribute(std::string_view name)
{
    for (Attr &a : m_attrs) {
        // Skips the prefix and its colon: "r:id" with a prefix length of 1 is compared as "id".
        // The first attribute in written order that matches is the one returned.
        const std::string_view local(a.qname + (a.prefixLen ? a.prefixLen + 1 : 0),
                                     a.qnameLen - (a.prefixLen ? a.prefixLen + 1 : 0));
        if (local != name)
            continue;
        if (a.plain)
            return {a.value, a.valueLen};
        if (!a.decoded) {
            // Resolved at most once and kept with the attribute, so a view handed out earlier is
            // not disturbed by asking again.
            resolve(a.text, a.value, a.valueLen, true, false);
            a.decoded = true;
        }
        return a.text;
    }
    return {};
}

std::string_view XlsxXml::textUtf8()
{
    // Most direct case: the view lies in the read buffer and nothing is copied. A text with an '&'
    // reference or a CR goes through m_textDecoded, once for each token, as checkText() resets the
    // flag.
    if (m_textPlain)
        return {m_text, m_textLen};
    if (!m_textIsDecoded) {
        resolve(m_textDecoded, m_text, m_textLen, false, m_textCdata);
        m_textIsDecoded = true;
    }
    return m_textDecoded;
}

// Builds a new QString on each call; only the UTF-8 form behind it is kept.
QString XlsxXml::text()
{
    const std::string_view t = textUtf8();
    // fromUtf8 would drop a leading U+FEFF as a byte order mark; in a text it is a character.
    if (t.size() >= 3 && std::memcmp(t.data(), "\xEF\xBB\xBF", 3) == 0)
        return QChar(0xFEFF) + QString::fromUtf8(t.data() + 3, qsizetype(t.size() - 3));
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

} // namespace qunfa
