/*
 * Filters the keys of a multi-line number box, splits its text into lines, tests each line and
 * moves the valid ones into the list. moveEntryLines gathers valid lines up to the first invalid
 * one, posts them with a single appendAll, and tells through EntryMove how many lines to take off
 * the top.
 */
#include "sources/number_entry.h"

#include "storage/recipient_db.h"

namespace qunfa {

bool acceptsEntryKey(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == 3 || u == 8 || u == 10 || u == 13 || u == 22 || u == 24;
}

bool IsValidMobile(QStringView line)
{
    // Under seven characters any digits pass, so 10086 is valid, and so is an empty line, which
    // moveEntryLines drops before it asks.
    const qsizetype len = line.size();
    if (len > 12)
        return false;
    if (len >= 7) {
        const QChar first = line.at(0);
        if (first == u'1') {
            if (len != 11)
                return false;
        } else if (first == u'0') {
            if (len < 10)
                return false;
        } else {
            return false;
        }
    }
    for (QChar c : line)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

Text invalidNumberMessage(const QString &line)
{
    return Text::say("号码列表里包含有无效的号码:%1，请重新输入该号码").arg(line);
}

QStringList boxLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    return lines;
}

EntryMove moveEntryLines(const QStringList &lines, ListQuery &list)
{
    EntryMove r;
    QStringList valid;
    for (; r.consumed < lines.size(); ++r.consumed) {
        const QString &line = lines[r.consumed];
        if (line.isEmpty())
            continue;
        if (!IsValidMobile(line)) {
            r.invalid = true;
            break;
        }
        valid << line;
    }
    if (valid.isEmpty())
        return r;
    qsizetype posted = 0;
    try {
        posted = list.appendAll(valid);
    } catch (const ListQuery::AppendError &e) {
        posted = e.posted;
        r.error = e.message;
        // The failed line comes before the invalid one, so the failure is the stop to report. With
        // 10086, an empty line, 10010 and one row posted, consumed ends at 2, the index of 10010.
        r.invalid = false;
        // Step back to the line that failed: after the posted valid lines and
        // the empty lines between them.
        qsizetype seen = 0;
        r.consumed = 0;
        while (r.consumed < lines.size() && (lines[r.consumed].isEmpty() || seen < posted)) {
            if (!lines[r.consumed].isEmpty())
                ++seen;
            ++r.consumed;
        }
    }
    r.stored = posted;
    return r;
}

} // namespace qunfa
