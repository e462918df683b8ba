#pragma once
// The measure of the message: its length, the parts per recipient and the
// total number of messages a send costs.
#include <QString>

namespace qunfa {

class Gateway;

// Length in UTF-16 code units of the text as it is sent: every line break
// counts 2 (CR LF).
qsizetype messageLength(const QString &editorText);

struct MessageMeasure {
    qsizetype characters = 0;
    qsizetype parts = 1;
    qint64 total = 0;
};

// The SMS one recipient gets for a text as sent (CR LF line breaks already):
// the gateway's count where it makes the SMS itself, else the parts.
int recipientParts(const QString &sentText, int partLength, const Gateway *gateway = nullptr);

// With a gateway that makes the SMS itself (SMPP, Kannel taking the text
// whole), the parts are its SMS.
MessageMeasure measureMessage(const QString &editorText, qint64 recipients, int firstPartLength,
                              const Gateway *gateway = nullptr);

} // namespace qunfa
