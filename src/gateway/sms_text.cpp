/*
 * Turns a text into the bytes of one or more SMS, and GSM septets back into text. split asks
 * gsmEncodable first: when the whole text fits the alphabet it cuts the output of gsmEncode,
 * otherwise it cuts the UTF-16 units and writes them high byte first. gsmEncodable and gsmEncode
 * both rest on septet, so they agree on what the alphabet holds. Septets stay unpacked, one to an
 * octet, and nothing is kept between calls.
 */
#include "gateway/sms_text.h"

#include <array>

namespace qunfa::sms {

namespace {

constexpr char16_t kEsc = 0x1B;

// The default alphabet; 0x1B is the escape to the extension table.
constexpr std::array<char16_t, 128> kBasic = {
    u'@', u'£', u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å',
    u'Δ', u'_', u'Φ', u'Γ', u'Λ', u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', kEsc, u'Æ', u'æ', u'ß', u'É',
    u' ', u'!', u'"', u'#', u'¤', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'¡', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'Ä', u'Ö', u'Ñ', u'Ü', u'§',
    u'¿', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö', u'ñ', u'ü', u'à',
};

// A character that takes two septets: kEsc, then code.
struct Extension {
    char16_t ch;
    quint8 code;
};
constexpr std::array<Extension, 10> kExtension = {{
    {u'\f', 0x0A}, {u'^', 0x14}, {u'{', 0x28}, {u'}', 0x29}, {u'\\', 0x2F},
    {u'[', 0x3C}, {u'~', 0x3D}, {u']', 0x3E}, {u'|', 0x40}, {u'€', 0x65},
}};

// The septet of a character: 0..127, 0x100 + code for an extension
// character, -1 for none.
int septet(char16_t c)
{
    // Most text is printable ASCII: look it up without a search where the
    // table holds it at its own code.
    if (c >= u'A' && c <= u'Z')
        return c;
    if (c >= u'a' && c <= u'z')
        return c;
    if (c >= u'0' && c <= u'9')
        return c;
    for (const Extension &e : kExtension)
        if (e.ch == c)
            return 0x100 + e.code;
    // kBasic holds kEsc at index 27, so without this test the search below would return 27, and a
    // raw escape in the text would change the meaning of the character after it.
    if (c == kEsc)
        return -1;
    // The index in the table is the septet itself: 'é' stands sixth and gives 5.
    for (int i = 0; i < 128; ++i)
        if (kBasic[size_t(i)] == c)
            return i;
    return -1;
}

} // namespace

bool gsmEncodable(QStringView text)
{
    for (QChar c : text)
        if (septet(c.unicode()) < 0)
            return false;
    return true;
}

QByteArray gsmEncode(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int s = septet(c.unicode());
        // A character without a septet is dropped silently, which is why split calls this only
        // after gsmEncodable.
        if (s < 0)
            continue;
        // '€' comes back as 0x165 and goes out as 0x1B 0x65.
        if (s >= 0x100) {
            out.append(char(kEsc));
            out.append(char(s - 0x100));
        } else {
            out.append(char(s));
        }
    }
    return out;
}

QString gsmDecode(const QByteArray &septets)
{
    QString out;
    out.reserve(septets.size());
    for (qsizetype i = 0; i < septets.size(); ++i) {
        // The mask keeps the index within the 128 entries of kBasic, whatever the octet's top bit.
        const quint8 s = quint8(septets[i]) & 0x7F;
        if (s == kEsc && i + 1 < septets.size()) {
            const quint8 code = quint8(septets[++i]) & 0x7F;
            char16_t found = u'?';
            for (const Extension &e : kExtension)
                if (e.code == code)
                    found = e.ch;
            out.append(QChar(found));
        } else if (s == kEsc) {
            // An escape with nothing after it, as the last septet, reads as a space.
            out.append(u' ');
        } else {
            out.append(QChar(kBasic[s]));
        }
    }
    return out;
}

Split split(const QString &text)
{
    Split out;
    if (text.isEmpty())
        return out;
    if (gsmEncodable(text)) {
        out.coding = kCodingGsm;
        const QByteArray all = gsmEncode(text);
        // Measured after encoding, since an extension character counts twice: 159 letters and one
        // '€' make 161 septets, which go out as 153 and 8.
        if (all.size() <= kGsmSingle) {
            out.segments.push_back(all);
            return out;
        }
        qsizetype at = 0;
        while (at < all.size()) {
            qsizetype n = qMin<qsizetype>(kGsmSegment, all.size() - at);
            // An escape and its code stay in one SMS (no code is itself 0x1B).
            if (at + n < all.size() && all[at + n - 1] == char(kEsc))
                --n;
            out.segments.push_back(all.mid(at, n));
            at += n;
        }
        return out;
    }
    // A single character outside the GSM alphabet brings the whole text here, so the limit for one
    // SMS falls from 160 septets to 70 units.
    out.coding = kCodingUcs2;
    const auto ucs2 = [](QStringView units) {
        QByteArray bytes;
        bytes.reserve(units.size() * 2);
        for (QChar c : units) {
            bytes.append(char(c.unicode() >> 8));
            bytes.append(char(c.unicode() & 0xFF));
        }
        return bytes;
    };
    if (text.size() <= kUcs2Single) {
        out.segments.push_back(ucs2(text));
        return out;
    }
    qsizetype at = 0;
    while (at < text.size()) {
        // With 71 units and a high surrogate at index 66, the first segment takes 66 units and the
        // second 5.
        qsizetype n = qMin<qsizetype>(kUcs2Segment, text.size() - at);
        // A surrogate pair stays in one SMS.
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate() && n > 1)
            --n;
        out.segments.push_back(ucs2(QStringView(text).mid(at, n)));
        at += n;
    }
    return out;
}

int segmentCount(const QString &text)
{
    // Does the full split, so an empty text counts 0 and an overlong one may exceed kMaxSegments.
    return int(split(text).segments.size());
}

} // namespace qunfa::sms
