#pragma once
// The comma text that carries a batch of numbers: items joined by ","; an
// item holding a space, a control character, a comma or a double quote (and
// an empty item) is enclosed in double quotes with its double quotes doubled.
#include <QString>
#include <QStringList>

namespace qunfa {

QString toCommaText(const QStringList &items);
// The inverse of toCommaText. The empty text is the empty list. A text that
// toCommaText cannot have produced (an unclosed quote, characters after a
// closing quote) sets *ok to false and returns what was read so far.
QStringList fromCommaText(const QString &text, bool *ok = nullptr);
// A submission's batch from its comma text, as a gateway client takes it:
// 0, or the code of why it cannot be sent (malformed, empty, over 500).
int readBatch(const QString &text, QStringList &batch);

} // namespace qunfa
