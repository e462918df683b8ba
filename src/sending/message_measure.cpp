#include "sending/message_measure.h"

#include "gateway/gateway.h"
#include "sending/message_parts.h"
#include "core/text_codec.h"

namespace qunfa {

qsizetype messageLength(const QString &editorText)
{
    return toCrLf(editorText).size();
}

MessageMeasure measureMessage(const QString &editorText, qint64 recipients, int firstPartLength,
                              const Gateway *gateway)
{
    MessageMeasure m;
    const QString message = toCrLf(editorText);
    m.characters = message.size();
    const int sms = gateway ? gateway->smsPerRecipient(message) : -1;
    m.parts = sms >= 0 ? qMax(sms, 1) : messagePartCount(message, firstPartLength);
    m.total = m.parts * recipients;
    return m;
}

} // namespace qunfa
