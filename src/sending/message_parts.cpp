#include "sending/message_parts.h"

#include "core/text_codec.h"

namespace qunfa {

namespace {

// Where the part after the one that starts at `start` begins.
qsizetype nextCut(const QString &message, qsizetype start, int partLength)
{
    qsizetype end = start + partLength;
    if (end >= message.size())
        return message.size();
    // Both halves of a pair go into the same part; a lone surrogate is cut as any unit.
    if (partLength > 1 && message.at(end - 1).isHighSurrogate() && message.at(end).isLowSurrogate())
        --end;
    return end;
}

} // namespace

int messagePartCount(const QString &message, int partLength)
{
    int parts = 1;
    for (qsizetype start = nextCut(message, 0, partLength); start < message.size();
         start = nextCut(message, start, partLength))
        ++parts;
    return parts;
}

QString messagePart(const QString &message, int index, int partLength)
{
    qsizetype start = 0;
    for (int i = 0; i < index && start < message.size(); ++i)
        start = nextCut(message, start, partLength);
    return message.mid(start, nextCut(message, start, partLength) - start);
}

bool takesFirstPartLength(const QString &number)
{
    if (number.startsWith(u'1'))
        return true;
    // A text never has fewer bytes than code units, so only short ones need encoding.
    return number.size() <= 6 && gb18030Length(number) <= 6;
}

} // namespace qunfa
