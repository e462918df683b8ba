#include "core/rate.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace qunfa {

std::optional<MessageRate> MessageRate::parse(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == u"0")
        return MessageRate{};
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,7})\\s*/\\s*(s|min)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const double n = m.captured(1).toDouble();
    if (n < 1)
        return std::nullopt;
    const bool perMinute = m.captured(2).compare(QLatin1String("min"), Qt::CaseInsensitive) == 0;
    return MessageRate{perMinute ? n / 60.0 : n};
}

QString MessageRate::text() const
{
    if (!limited())
        return {};
    const double perMinute = perSecond * 60.0;
    if (perSecond < 1 || std::abs(perSecond - std::round(perSecond)) > 1e-9) {
        if (std::abs(perMinute - std::round(perMinute)) < 1e-6)
            return QStringLiteral("%1/min").arg(qint64(std::llround(perMinute)));
    }
    return QStringLiteral("%1/s").arg(QLocale::c().toString(perSecond, 'g', 10));
}

MessageRate MessageRate::lower(MessageRate a, MessageRate b)
{
    if (!a.limited())
        return b;
    if (!b.limited())
        return a;
    return a.perSecond <= b.perSecond ? a : b;
}

TokenBucket::TokenBucket(MessageRate rate, double capacity, Clock now)
    : m_rate(rate), m_capacity(std::max(capacity, 1.0)), m_now(std::move(now)), m_tokens(m_capacity), m_last(m_now())
{
}

void TokenBucket::refill()
{
    const qint64 now = m_now();
    if (now > m_last)
        m_tokens = std::min(m_capacity, m_tokens + double(now - m_last) * m_rate.perSecond / 1000.0);
    m_last = std::max(m_last, now);
}

qint64 TokenBucket::waitMs(double n)
{
    if (!m_rate.limited())
        return 0;
    refill();
    const double need = std::min(n, m_capacity);
    if (m_tokens >= need)
        return 0;
    return qint64(std::ceil((need - m_tokens) * 1000.0 / m_rate.perSecond));
}

void TokenBucket::take(double n)
{
    if (!m_rate.limited())
        return;
    refill();
    m_tokens -= n;
}

TokenBucket::Clock steadyClock()
{
    return [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
}

} // namespace qunfa
