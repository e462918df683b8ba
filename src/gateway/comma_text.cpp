/*
 * Turns a list of strings into one comma-separated text and back. toCommaText quotes the items
 * that need it, and fromCommaText walks the text once by index to undo that. readBatch builds on
 * the parser and turns its outcome into a protocol code, testing syntax before emptiness and size.
 */
#include "gateway/comma_text.h"

#include "gateway/gateway_protocol.h"

namespace qunfa {

static bool needsQuotes(const QString &item)
{
    // Without quotes, a list of one empty item would become the empty text, which reads back as
    // the empty list.
    if (item.isEmpty())
        return true;
    for (QChar c : item) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F || u == u',' || u == u'"' || c.isSpace())
            return true;
    }
    return false;
}

QString toCommaText(const QStringList &items)
{
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += u',';
        const QString &item = items[i];
        if (needsQuotes(item)) {
            out += u'"';
            // replace() changes the string in place, so it works on a copy: a"b is written as
            // "a""b".
            out += QString(item).replace(u'"', QStringLiteral("\"\""));
            out += u'"';
        } else {
            out += item;
        }
    }
    return out;
}

QStringList fromCommaText(const QString &text, bool *ok)
{
    QStringList items;
    if (ok)
        *ok = true;
    if (text.isEmpty())
        return items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
        QString item;
        if (i < n && text[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                item += text[i++];
            }
            // Only a comma or the end may follow the closing quote: "a"b fails, with a kept as the
            // last item.
            if (!closed || (i < n && text[i] != u',')) {
                if (ok)
                    *ok = false;
                items << item;
                return items;
            }
        } else {
            const qsizetype end = text.indexOf(u',', i);
            const qsizetype stop = end < 0 ? n : end;
            item = text.mid(i, stop - i);
            if (item.contains(u'"')) {
                if (ok)
                    *ok = false;
                items << item;
                return items;
            }
            i = stop;
        }
        items << item;
        // A trailing comma still yields an item: for a, the index moves to the end and the next
        // pass appends an empty string.
        if (i >= n)
            return items;
        ++i; // the comma
    }
}

int readBatch(const QString &text, QStringList &batch)
{
    bool ok = false;
    batch = fromCommaText(text, &ok);
    if (!ok)
        return gateway::MalformedRequest;
    if (batch.isEmpty())
        return gateway::EmptyNumbers;
    return batch.size() > gateway::kMaxNumbers ? gateway::TooManyNumbers : gateway::Ok;
}

} // namespace qunfa
