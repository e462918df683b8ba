#include "core/text.h"

#include <algorithm>

namespace qunfa {

namespace {

// Fills %1, %2... of pattern with args, the lowest number taking the first
// argument, in one pass (as QString::arg with several arguments does).
QString fillPlaceholders(const QString &pattern, const QStringList &args)
{
    // The distinct placeholder numbers, lowest first, take the arguments in order.
    QList<int> numbers;
    for (qsizetype i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != u'%' || !pattern[i + 1].isDigit())
            continue;
        int n = pattern[i + 1].digitValue();
        if (i + 2 < pattern.size() && pattern[i + 2].isDigit())
            n = n * 10 + pattern[i + 2].digitValue();
        if (n > 0 && !numbers.contains(n))
            numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
            int n = pattern[i + 1].digitValue();
            qsizetype len = 2;
            if (i + 2 < pattern.size() && pattern[i + 2].isDigit()) {
                n = n * 10 + pattern[i + 2].digitValue();
                len = 3;
            }
            const qsizetype rank = numbers.indexOf(n);
            if (rank >= 0 && rank < args.size()) {
                out += args[rank];
                i += len - 1;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

} // namespace

Text Text::say(const char *source)
{
    Text t;
    t.m_source = source;
    return t;
}

Text Text::arg(const Text &a) const
{
    // A concatenation takes its arguments as one text would: rendered whole,
    // then filled.
    Text t = *this;
    t.m_args.append(a);
    return t;
}

Text Text::operator+(const Text &more) const
{
    Text t;
    t.m_parts = {*this, more};
    return t;
}

QString Text::zh() const
{
    return render(false);
}

QString Text::toString() const
{
    return render(true);
}

QString Text::render(bool translated) const
{
    QString pattern;
    if (!m_parts.isEmpty()) {
        for (const Text &p : m_parts)
            pattern += p.render(translated);
    } else if (m_source) {
        pattern = translated ? tr(m_source) : QString::fromUtf8(m_source);
    } else {
        pattern = m_plain;
    }
    if (m_args.isEmpty())
        return pattern;
    QStringList args;
    args.reserve(m_args.size());
    for (const Text &a : m_args)
        args.append(a.render(translated));
    return fillPlaceholders(pattern, args);
}

} // namespace qunfa
