#pragma once
// The opt-out list (退订名单): numbers whose owners asked to receive nothing
// more. A send run leaves them out, takes them off the send list and counts
// them; the list itself lives in info.db beside the queue.
#include "core/app_paths.h"
#include "storage/sqlite.h"
#include "core/text.h"

#include <optional>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qunfa {

class Connection;
struct Workspace;

class OptOutList {
public:
    explicit OptOutList(Connection &conn);

    // The form a number is kept and compared in: its digits, without the
    // country code 86 (or 0086) before an 11-digit mobile number, so that
    // "+86 138-0013-8000" and "13800138000" are one entry. Empty when the
    // text holds no digit.
    static QString key(QStringView number);
    // Whether a reply (a mobile-originated message) asks to be put on the
    // list: its whole text is an opt-out word, the built-in ones (T, TD,
    // 退订) or one of extraWords. Blanks around it are ignored, Latin letters
    // compare without case, and full-width forms (ＴＤ) as their narrow ones.
    static bool isOptOutReply(const QString &text, const QStringList &extraWords);
    // Whether typed text is written like a number: digits, with blanks, +,
    // - or brackets among them ("abc1" is a slip, not the number 1).
    static bool looksTyped(QStringView text);

    struct Change {
        qint64 changed = 0; // added, or removed
        qint64 ignored = 0; // already (or not) there, or no number at all
        qint64 notNumbers = 0; // of the ignored: no digit at all
    };
    Change add(const QStringList &numbers);
    Change remove(const QStringList &numbers);
    // Adds the Mobile column of a queue-shaped table (an import's result).
    Change addQueue(Connection &source);
    qint64 clear();

    qint64 count();
    // In the order of the digits.
    QStringList numbers();
    bool contains(QStringView number);

private:
    Change apply(const QStringList &numbers, bool adding);
    Connection &m_conn;
    std::optional<Statement> m_contains; // prepared on first use
};

// The words that, as a whole reply, put the sender on the opt-out list:
// the built-in ones and those the operator added (config.dat, [OptOut]
// Words, kept with the other settings of how the program treats replies).
class OptOutWords {
public:
    static const QStringList &builtIn();
    // The form words are compared in: trimmed, full-width as narrow, Latin
    // letters folded; empty for a word of blanks.
    static QString key(const QString &word);
    // Whether a word can be kept: not empty and without a comma, the
    // separator of the stored list.
    static bool storable(const QString &word);

    explicit OptOutWords(const AppPaths &paths);
    // The operator's words, in the order added.
    QStringList extra() const;

    struct Change {
        QStringList changed; // added, or removed
        QStringList ignored; // already there or built in; or not there
    };
    // Adds the words (trimmed) that are neither built in nor there yet.
    // Throws IniError when config.dat cannot be written.
    Change add(const QStringList &words);
    // Removes the operator's words; a built-in one stays.
    Change remove(const QStringList &words);

private:
    AppPaths m_paths;
};

// What an import brought to the list: added, already there, no number.
Text optOutImportReport(const OptOutList::Change &change);

// A queue of its own in memory, for an import whose numbers go to the
// opt-out list instead of the send list: the import wizard and its runs
// work on it unchanged.
class ScratchQueue {
public:
    explicit ScratchQueue(const Workspace &like);
    ~ScratchQueue();
    Workspace &workspace();
    Connection &connection();

private:
    struct Parts;
    Parts *m;
};

} // namespace qunfa
