#include "sending/message_measure.h"

#include "sending/message_parts.h"
#include "core/text_codec.h"

namespace qunfa {

qsizetype messageLength(const QString &editorText)
{
    return toCrLf(editorText).size();
}

MessageMeasure measureMessage(const QString &editorText, qint64 recipients, int firstPartLength)
{
    MessageMeasure m;
    const QString message = toCrLf(editorText);
    m.characters = message.size();
    m.parts = messagePartCount(message, firstPartLength);
    m.total = m.parts * recipients;
    return m;
}

} // namespace qunfa
