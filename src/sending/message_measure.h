#pragma once
// The measure of the message: its length, the parts per recipient and the
// total number of messages a send costs.
#include <QString>

namespace qunfa {

// Length in UTF-16 code units of the text as it is sent: every line break
// counts 2 (CR LF).
qsizetype messageLength(const QString &editorText);

struct MessageMeasure {
    qsizetype characters = 0;
    qsizetype parts = 1;
    qint64 total = 0;
};

MessageMeasure measureMessage(const QString &editorText, qint64 recipients, int firstPartLength);

} // namespace qunfa
