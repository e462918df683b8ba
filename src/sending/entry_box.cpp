#include "sending/entry_box.h"

#include <QHash>

namespace qunfa {

qsizetype EntryBox::removeFirstLinesEqual(const QStringList &numbers)
{
    qsizetype missing = 0;
    for (const QString &n : numbers)
        if (!removeFirstLineEqual(n))
            ++missing;
    return missing;
}

qsizetype removeFirstMatches(QStringList &lines, const QStringList &numbers)
{
    // Removing the first match of each number in turn takes, for every value,
    // the first k lines equal to it, k being how often the numbers hold it;
    // counting per value gives the same lines without rescanning the box.
    QHash<QString, qsizetype> wanted;
    for (const QString &n : numbers)
        ++wanted[n.toCaseFolded()];
    qsizetype removed = 0;
    QStringList kept;
    kept.reserve(lines.size());
    for (QString &line : lines) {
        auto it = wanted.find(line.toCaseFolded());
        if (it != wanted.end() && it.value() > 0) {
            --it.value();
            ++removed;
        } else {
            kept.append(std::move(line));
        }
    }
    lines = std::move(kept);
    return numbers.size() - removed;
}

void insertAtPlaces(QStringList &lines, const QList<QPair<qsizetype, QString>> &placed)
{
    for (const auto &[place, line] : placed)
        lines.insert(qBound<qsizetype>(0, place, lines.size()), line);
}

} // namespace qunfa
