#include "message_measure.h"

#include "text_codec.h"

namespace qunfa {

qsizetype messageLength(const QString &editorText)
{
    return toCrLf(editorText).size();
}

qsizetype partsOf(qsizetype length, int partLength)
{
    return (length - 1) / partLength + 1;
}

MessageMeasure measureMessage(const QString &editorText, qint64 recipients, int firstPartLength)
{
    MessageMeasure m;
    m.characters = messageLength(editorText);
    m.parts = partsOf(m.characters, firstPartLength);
    m.total = m.parts * recipients;
    return m;
}

} // namespace qunfa
