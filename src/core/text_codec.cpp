#include "core/text_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qunfa {

QByteArray toGb18030(const QString &text)
{
    QStringEncoder enc("GB18030");
    return enc.encode(text);
}

QString fromGb18030(const QByteArray &bytes)
{
    QStringDecoder dec("GB18030");
    return dec.decode(bytes);
}

qsizetype gb18030Length(const QString &text)
{
    // ASCII is one byte in GB18030; only other texts need the encoder.
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return toGb18030(text).size();
    return text.size();
}

QString toCrLf(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            out += QStringLiteral("\r\n");
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n' || c == QChar(0x2029) || c == QChar(0x2028)) {
            out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace qunfa
