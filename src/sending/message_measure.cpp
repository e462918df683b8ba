/*
 * Counts a message's length and SMS on the text with CR LF line breaks, asking the gateway first
 * and cutting into parts only when it gives no count.
 */
#include "sending/message_measure.h"

#include "gateway/gateway.h"
#include "sending/message_parts.h"
#include "core/text_codec.h"

namespace qunfa {

qsizetype messageLength(const QString &editorText)
{
    return toCrLf(editorText).size();
}

int recipientParts(const QString &sentText, int partLength, const Gateway *gateway)
{
    const int sms = gateway ? gateway->smsPerRecipient(sentText) : -1;
    // A negative count, or no gateway, falls back to the parts; a gateway's 0 is raised to 1.
    return sms >= 0 ? qMax(sms, 1) : messagePartCount(sentText, partLength);
}

MessageMeasure measureMessage(const QString &editorText, qint64 recipients, int firstPartLength,
                              const Gateway *gateway)
{
    MessageMeasure m;
    const QString message = toCrLf(editorText);
    m.characters = message.size();
    m.parts = recipientParts(message, firstPartLength, gateway);
    m.total = m.parts * recipients;
    return m;
}

} // namespace qunfa
