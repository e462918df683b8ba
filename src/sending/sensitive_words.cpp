/*
 * Finds listed words in a text with an automaton that reads each unit once, however many words
 * there are. The constructor folds the words, adds them to a tree of states and then calls
 * build(), which links each state to the longest other ending that is also a beginning in the
 * tree. Those links hold only for the words added before build(). Searches start at state 0,
 * advance through step() and change nothing in the object. The file functions at the end supply
 * the list.
 */
#include "sending/sensitive_words.h"

#include "core/input_limits.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <deque>

namespace qunfa {

namespace {

// Cannot clash with a real key: keyOf fills only the low 48 bits.
constexpr uint64_t kEmpty = ~uint64_t(0);

uint64_t keyOf(int state, char16_t c)
{
    // State 1 with 'a' (0x61) gives 0x10061; build() takes the key apart again by the same 16
    // bits.
    return (uint64_t(uint32_t(state)) << 16) | c;
}

// The mask works only for a table size that is a power of two; 1024 and the doubling in grow()
// keep it so.
size_t slotOf(uint64_t key, size_t mask)
{
    // Fibonacci hashing spreads the consecutive states and units.
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

QString folded(const QString &word)
{
    QString out = word.trimmed();
    for (QChar &c : out)
        c = QChar(SensitiveWords::fold(c.unicode()));
    return out;
}

} // namespace

// One unit always becomes one unit, so positions counted while matching are valid in the unfolded
// text.
char16_t SensitiveWords::fold(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    // Has to come before the general full-width range, which would leave the letter a capital:
    // 0xFF21 becomes 0x41, then 0x61.
    if (c >= 0xFF21 && c <= 0xFF3A) // Ａ-Ｚ
        return char16_t(c - 0xFEE0 + 32);
    if (c >= 0xFF01 && c <= 0xFF5E)
        return char16_t(c - 0xFEE0);
    // The wide space lies outside the full-width block and needs its own case.
    if (c == 0x3000)
        return u' ';
    return c;
}

SensitiveWords::SensitiveWords(const QStringList &words)
{
    m_keys.assign(1024, kEmpty);
    m_values.assign(1024, 0);
    QSet<QString> seen;
    for (const QString &w : words) {
        const QString f = folded(w);
        // Two spellings with the same folded form count as one word, and the first is kept for
        // display.
        if (f.isEmpty() || seen.contains(f))
            continue;
        seen.insert(f);
        m_words.append(w.trimmed());
        add(f, int(m_words.size() - 1));
    }
    build();
}

int SensitiveWords::lookup(int state, char16_t c) const
{
    // A default-constructed list has no table, and the mask below would wrap around.
    if (m_keys.empty())
        return -1;
    const uint64_t key = keyOf(state, c);
    const size_t mask = m_keys.size() - 1;
    // Ends at the key or at a free slot. Entries are never removed and at least half the slots
    // stay free, so a free slot proves that the key is absent.
    for (size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
        if (m_keys[i] == key)
            return m_values[i];
        if (m_keys[i] == kEmpty)
            return -1;
    }
}

// The key must not be in the table yet, as it is not compared here; add() looks it up first.
void SensitiveWords::insert(int state, char16_t c, int to)
{
    // With 1024 slots the 513th entry makes the table double.
    if ((m_used + 1) * 2 > m_keys.size())
        grow();
    const uint64_t key = keyOf(state, c);
    const size_t mask = m_keys.size() - 1;
    size_t i = slotOf(key, mask);
    while (m_keys[i] != kEmpty)
        i = (i + 1) & mask;
    m_keys[i] = key;
    m_values[i] = to;
    ++m_used;
}

void SensitiveWords::grow()
{
    std::vector<uint64_t> keys(m_keys.size() * 2, kEmpty);
    std::vector<int> values(keys.size(), 0);
    const size_t mask = keys.size() - 1;
    for (size_t j = 0; j < m_keys.size(); ++j) {
        if (m_keys[j] == kEmpty)
            continue;
        // The slot depends on the mask, so each entry is placed anew instead of copied across.
        size_t i = slotOf(m_keys[j], mask);
        while (keys[i] != kEmpty)
            i = (i + 1) & mask;
        keys[i] = m_keys[j];
        values[i] = m_values[j];
    }
    m_keys.swap(keys);
    m_values.swap(values);
}

void SensitiveWords::add(const QString &word, int index)
{
    int state = 0;
    for (const QChar c : word) {
        int to = lookup(state, c.unicode());
        if (to < 0) {
            to = int(m_states.size());
            State s;
            // Depth is the length of the prefix the state stands for; find() uses it as the length
            // of the hit.
            s.depth = m_states[state].depth + 1;
            m_states.push_back(s);
            insert(state, c.unicode(), to);
        }
        state = to;
    }
    if (m_states[state].word < 0)
        m_states[state].word = index;
}

void SensitiveWords::build()
{
    // Breadth first: a state's fail link is known before its children's.
    // The children of a state are found in the transition table itself.
    std::vector<std::vector<std::pair<char16_t, int>>> children(m_states.size());
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i] != kEmpty)
            children[size_t(m_keys[i] >> 16)].push_back({char16_t(m_keys[i] & 0xFFFF), m_values[i]});
    std::deque<int> queue;
    // First-level states are linked by hand: a search from state 0 would find the child itself.
    for (const auto &[c, child] : children[0]) {
        m_states[child].fail = 0;
        queue.push_back(child);
    }
    while (!queue.empty()) {
        const int state = queue.front();
        queue.pop_front();
        const int fail = m_states[state].fail;
        // The fail state is shallower, so its own outLink is already final. With "she" and "he",
        // the end of "she" links to the end of "he".
        m_states[state].outLink = m_states[fail].word >= 0 ? fail : m_states[fail].outLink;
        for (const auto &[c, child] : children[size_t(state)]) {
            int f = fail;
            // Tries ever shorter endings of the state until one continues with c; if none does,
            // the child falls back to state 0.
            int to = lookup(f, c);
            while (to < 0 && f != 0) {
                f = m_states[f].fail;
                to = lookup(f, c);
            }
            m_states[child].fail = to >= 0 && to != child ? to : 0;
            queue.push_back(child);
        }
    }
}

int SensitiveWords::step(int state, char16_t c) const
{
    // The table holds folded units only, so the text has to be folded the same way.
    c = fold(c);
    for (;;) {
        const int to = lookup(state, c);
        if (to >= 0)
            return to;
        if (state == 0)
            return 0;
        // Each fail link leads to a shallower state, so the loop reaches a match or state 0.
        state = m_states[state].fail;
    }
}

std::vector<SensitiveWords::Hit> SensitiveWords::find(QStringView text) const
{
    std::vector<Hit> hits;
    if (isEmpty())
        return hits;
    int state = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        state = step(state, text[i].unicode());
        // Longer words come first among those ending at the same unit. In "xshe" the last unit (i
        // = 3) gives "she" at 1, then "he" at 2.
        for (int s = m_states[state].word >= 0 ? state : m_states[state].outLink; s >= 0; s = m_states[s].outLink) {
            const qsizetype length = m_states[s].depth;
            hits.push_back({m_states[s].word, i + 1 - length, length});
        }
    }
    return hits;
}

bool SensitiveWords::contains(QStringView text) const
{
    if (isEmpty())
        return false;
    int state = 0;
    for (const QChar c : text) {
        state = step(state, c.unicode());
        // The outLink counts too: with "shed" and "he", the state after "she" ends no word itself
        // but links to "he".
        if (m_states[state].word >= 0 || m_states[state].outLink >= 0)
            return true;
    }
    return false;
}

bool SensitiveWords::mark(QStringView text, std::vector<bool> &seen) const
{
    if (isEmpty())
        return false;
    // Flags already set survive, so one vector can gather the words of many texts, while the
    // result speaks of this text alone.
    seen.resize(size_t(m_words.size()), false);
    bool any = false;
    int state = 0;
    for (const QChar c : text) {
        state = step(state, c.unicode());
        for (int s = m_states[state].word >= 0 ? state : m_states[state].outLink; s >= 0; s = m_states[s].outLink) {
            seen[size_t(m_states[s].word)] = true;
            any = true;
        }
    }
    return any;
}

std::optional<QStringList> SensitiveWords::readFile(const QString &path, Text *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = Text::say("无法读取敏感词文件 %1：%2").arg(QDir::toNativeSeparators(path)).arg(f.errorString());
        return std::nullopt;
    }
    // Checked before the whole file is read into memory.
    if (f.size() > inputLimits().numberListBytes) {
        if (why)
            *why = Text::say("敏感词文件 %1 太大").arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    QStringList words;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        // Trimming also takes the carriage return of Windows line ends.
        const QString w = line.trimmed();
        if (!w.isEmpty() && !w.startsWith(u'#'))
            words.append(w);
    }
    return words;
}

QString SensitiveWords::fileIn(const AppPaths &paths)
{
    const QString path = paths.home() + QStringLiteral("sensitive-words.txt");
    if (!QFileInfo::exists(path)) {
        QFile example(QStringLiteral(":/qunfa/sensitive-words.txt"));
        if (example.open(QIODevice::ReadOnly)) {
            QFile out(path);
            // NewOnly refuses a file that has appeared since the check, so an operator's list is
            // not overwritten. A failed copy shows up when the path is read.
            if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                out.write(example.readAll());
        }
    }
    return path;
}

SensitiveWords SensitiveWords::forHome(const AppPaths &paths, Text *why)
{
    const std::optional<QStringList> words = readFile(fileIn(paths), why);
    // An unreadable file gives an empty list, which matches nothing; only the reason in *why tells
    // it from a file without words.
    return words ? SensitiveWords(*words) : SensitiveWords();
}

} // namespace qunfa
