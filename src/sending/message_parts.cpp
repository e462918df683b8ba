#include "message_parts.h"

#include "text_codec.h"

namespace qunfa {

int messagePartCount(qsizetype length, int partLength)
{
    // Integer division truncates toward zero, so the empty message gives 1.
    return int((length - 1) / partLength + 1);
}

QString messagePart(const QString &message, int index, int partLength)
{
    return message.mid(qsizetype(index) * partLength, partLength);
}

bool takesFirstPartLength(const QString &number)
{
    if (number.startsWith(u'1'))
        return true;
    // A text never has fewer bytes than code units, so only short ones need encoding.
    return number.size() <= 6 && gb18030Length(number) <= 6;
}

} // namespace qunfa
