#include "sources/encoding_guess.h"

#include <QChar>
#include <vector>

namespace qunfa {

namespace {

// Scripts of the two-byte UTF-8 range, where GB text misread as UTF-8 lands.
enum class Script { None, Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic, Other };

Script scriptOf(char32_t c)
{
    if (c < 0x80)
        return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? Script::Latin : Script::None;
    if (c < 0x0250)
        return Script::Latin;
    if (c >= 0x0300 && c < 0x0370)
        return Script::Latin; // combining diacritics, written after Latin letters
    if (c >= 0x0370 && c < 0x0400)
        return Script::Greek;
    if (c >= 0x0400 && c < 0x0530)
        return Script::Cyrillic;
    if (c >= 0x0530 && c < 0x0590)
        return Script::Armenian;
    if (c >= 0x0590 && c < 0x0600)
        return Script::Hebrew;
    if ((c >= 0x0600 && c < 0x0700) || (c >= 0x0750 && c < 0x0780))
        return Script::Arabic;
    return Script::Other;
}

bool isAsciiAlnum(char32_t c)
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// A character no real text would hold on its own.
bool oddByItself(char32_t c)
{
    if (c < 0xA0) // C1 control characters
        return true;
    if (c >= 0x0250 && c < 0x0300) // IPA and spacing modifier letters
        return true;
    if (c >= 0x3400 && c < 0x4DC0) // rare CJK extension A
        return true;
    if ((c >= 0xE000 && c < 0xF900) || c >= 0xF0000) // private use
        return true;
    return QChar::category(c) == QChar::Other_NotAssigned;
}

// The odd characters of the UTF-8 reading, looked at in runs of non-ASCII
// characters.
qint64 oddInUtf8Reading(QStringView text)
{
    qint64 odd = 0;
    const qsizetype n = text.size();
    std::vector<char32_t> run;
    qsizetype i = 0;
    while (i < n) {
        if (text[i].unicode() < 0x80) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        run.clear();
        while (i < n && text[i].unicode() >= 0x80) {
            char32_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
                ++i;
            }
            run.push_back(c);
            ++i;
        }
        const char32_t before = start > 0 ? text[start - 1].unicode() : 0;
        const char32_t after = i < n ? text[i].unicode() : 0;

        bool twoByteOnly = true;
        Script script = Script::None; // of the run's two-byte letters
        bool mixed = false;
        qint64 letters = 0;
        qint64 runOdd = 0;
        char32_t previous = before;
        for (char32_t c : run) {
            if (c >= 0x800)
                twoByteOnly = false;
            if (oddByItself(c)) {
                ++runOdd;
            } else if (c < 0x800 && QChar::isMark(c)) {
                // A mark belongs after a letter of its own script.
                if (scriptOf(previous) != scriptOf(c) || !QChar::isLetter(previous))
                    ++runOdd;
            } else if (c < 0x800 && QChar::isLetter(c)) {
                ++letters;
                const Script s = scriptOf(c);
                if (script == Script::None)
                    script = s;
                else if (s != script)
                    mixed = true;
            }
            previous = c;
        }
        if (mixed) {
            odd += qint64(run.size()); // letters of several scripts in one word
            continue;
        }
        // Two-byte characters standing alone between separators: a misread
        // GB character. Real words in such scripts touch Latin letters or
        // digits (café, 25°C), or run on for several letters (Привет).
        const bool touches = isAsciiAlnum(before) || isAsciiAlnum(after);
        const bool word = script != Script::Latin && script != Script::None && letters >= 2;
        if (twoByteOnly && !touches && !word)
            runOdd = qint64(run.size());
        odd += runOdd;
    }
    return odd;
}

// The odd characters of the GB18030 reading, weighted: 1 for a GBK addition
// (rare characters, but real names hold some), 3 for user-defined areas,
// four-byte sequences and bytes that are no GB text at all.
qint64 oddInGbReading(QByteArrayView bytes)
{
    qint64 odd = 0;
    const qsizetype n = bytes.size();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 >= n) {
            odd += 3;
            ++i;
            continue;
        }
        const unsigned char trail = p[i + 1];
        if (trail >= 0x30 && trail <= 0x39) {
            odd += 3;
            i += 4;
            continue;
        }
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
            odd += 3;
            ++i;
            continue;
        }
        if (trail >= 0xA1) {
            if ((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xF7))
                ; // GB2312: symbols and the hanzi of both levels
            else if ((lead >= 0xAA && lead <= 0xAF) || lead >= 0xF8)
                odd += 3; // user-defined
            else
                odd += 1;
        } else {
            odd += (lead >= 0xA1 && lead <= 0xA7) ? 3 : 1; // user-defined, else GBK
        }
        i += 2;
    }
    return odd;
}

} // namespace

bool gbReadingIsLikelier(QStringView utf8Reading, QByteArrayView bytes)
{
    const qint64 utf8Odd = 2 * oddInUtf8Reading(utf8Reading);
    if (utf8Odd == 0)
        return false; // the usual case, decided without a look at the bytes
    return oddInGbReading(bytes) < utf8Odd;
}

void EncodingWeigher::add(QStringView utf8Reading, QByteArrayView bytes)
{
    m_utf8Odd += 2 * oddInUtf8Reading(utf8Reading);
    m_gbOdd += oddInGbReading(bytes);
}

} // namespace qunfa
