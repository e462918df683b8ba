#pragma once
// The entry box as the send engine sees it: pending numbers, one a line.
#include <QList>
#include <QPair>
#include <QStringList>

namespace qunfa {

class EntryBox {
public:
    virtual ~EntryBox() = default;
    // The lines as the box counts them: none for an empty box, and an empty
    // last line is not counted.
    virtual QStringList lines() const = 0;
    virtual qsizetype lineCount() const { return lines().size(); }
    // Removes the first line equal to number, letters compared without regard
    // to case; false when no line is. Never removes another line.
    virtual bool removeFirstLineEqual(const QString &number) = 0;
    // For each number in order, removes the first remaining line equal to it;
    // returns how many numbers had no line left. A box that can rewrite its
    // text at once overrides this with removeFirstMatches.
    virtual qsizetype removeFirstLinesEqual(const QStringList &numbers);
    // Puts back lines that a send run took out and did not send, where they
    // stood: each goes in before the line at its place in the box as it is
    // now (at the end past the last line), in the order given.
    virtual void restoreLines(const QList<QPair<qsizetype, QString>> &placed) = 0;
};

// Removes from lines, for each number in order, the first remaining line equal
// to it without regard to case, in one pass over lines; returns how many
// numbers found no line.
qsizetype removeFirstMatches(QStringList &lines, const QStringList &numbers);
// Inserts each (place, line) in turn, a place past the end meaning the end.
void insertAtPlaces(QStringList &lines, const QList<QPair<qsizetype, QString>> &placed);

} // namespace qunfa
