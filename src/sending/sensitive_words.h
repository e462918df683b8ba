#pragma once
// The words that carriers block in a bulk message, found in one pass over
// the text whatever the length of the list (Aho-Corasick), so that a million
// personalised messages are checked in about the time it takes to read them.
#include "core/app_paths.h"

#include "core/text.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace qunfa {

class SensitiveWords {
public:
    SensitiveWords() = default;
    // Words that fold to nothing are left out.
    explicit SensitiveWords(const QStringList &words);

    // One word per line, UTF-8; empty lines and lines starting with # are
    // no words. nullopt with *why when the file cannot be read.
    static std::optional<QStringList> readFile(const QString &path, Text *why);
    // The operator's list in the home (fileIn), made from the shipped example
    // the first time it is asked for.
    static QString fileIn(const AppPaths &paths);
    static SensitiveWords forHome(const AppPaths &paths, Text *why);

    bool isEmpty() const { return m_words.isEmpty(); }
    const QStringList &words() const { return m_words; }

    struct Hit {
        int word;        // index into words()
        qsizetype start; // in the text, in UTF-16 units
        qsizetype length;
    };
    // Every occurrence, overlapping ones included, in the order they end.
    std::vector<Hit> find(QStringView text) const;
    // Whether the text holds any word: stops at the first.
    bool contains(QStringView text) const;
    // Sets the flags (one per word) of the words the text holds; whether it
    // holds any.
    bool mark(QStringView text, std::vector<bool> &seen) const;

    // The form text and words are compared in, one UTF-16 unit at a time:
    // Latin letters without case, full-width forms (ＡＢ，１２) as narrow ones.
    static char16_t fold(char16_t c);

private:
    struct State {
        int fail = 0;
        int word = -1;     // the longest word ending here
        int outLink = -1;  // the next state on the fail chain that ends a word
        int depth = 0;
    };
    int next(int state, char16_t c) const;
    int step(int state, char16_t c) const;
    void add(const QString &folded, int word);
    void build();
    // Transitions as an open-addressed table keyed by (state, unit).
    int lookup(int state, char16_t c) const;
    void insert(int state, char16_t c, int to);
    void grow();

    QStringList m_words;
    std::vector<State> m_states{State{}};
    std::vector<uint64_t> m_keys;
    std::vector<int> m_values;
    size_t m_used = 0;
};

} // namespace qunfa
