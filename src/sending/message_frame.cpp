/*
 * Builds the signature and the framed text, and recognises a signature at either end of a text.
 */
#include "sending/message_frame.h"

namespace qunfa {

namespace {

constexpr char16_t kOpen = u'【';
constexpr char16_t kClose = u'】';

} // namespace

QString signatureText(const QString &name)
{
    // At most one bracket goes from each side, with blanks trimmed before and after: " 【 ABC 】 "
    // gives 【ABC】, while "【】" gives an empty string, which frameMessage takes as no signature.
    QString inner = name.trimmed();
    if (inner.startsWith(kOpen))
        inner.remove(0, 1);
    if (inner.endsWith(kClose))
        inner.chop(1);
    inner = inner.trimmed();
    return inner.isEmpty() ? QString() : QString(kOpen) + inner + QString(kClose);
}

QString frameMessage(const QString &text, const MessageFrameValues &frame)
{
    if (text.isEmpty())
        return text;
    QString out = text;
    const QString optOut = frame.optOutText.trimmed();
    // Added before the signature, so that a signature set to stand last still ends the message.
    if (frame.optOutTextOn && !optOut.isEmpty() && !out.contains(optOut))
        out += optOut;
    const QString signature = signatureText(frame.signature);
    if (!signature.isEmpty() && !out.contains(signature))
        out = frame.signatureLast ? out + signature : signature + out;
    return out;
}

bool hasSignature(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype firstClose = t.indexOf(kClose);
    // A closing bracket at index 1 means 【】 with no name inside, which does not count.
    if (t.startsWith(kOpen) && firstClose > 1)
        return true;
    const qsizetype lastOpen = t.lastIndexOf(kOpen);
    return t.endsWith(kClose) && lastOpen >= 0 && lastOpen < t.size() - 2;
}

} // namespace qunfa
