/*
 * Limits how fast messages go out and measures the pace achieved. waitMs and take consult the same
 * buckets, the run's and the gateway's, so a caller waits first and then takes the same n.
 * Accepted messages come back through sent, which feeds currentRate and sets the start that
 * secondsLeft counts from.
 */
#include "sending/send_pace.h"

#include <algorithm>
#include <cmath>

namespace qunfa {

SendPace::SendPace(MessageRate runRate, TokenBucket::Clock clock) : m_runRate(runRate), m_clock(std::move(clock)) {}

int SendPace::batchSize(MessageRate rate, int smsPerPart, int max)
{
    if (!rate.limited())
        return max;
    // At 50 messages a second and 3 SMS per part this gives 16 numbers; at 0.5 a second the floor
    // is 0, and the clamp raises it to 1 so that the run still moves.
    const double numbers = rate.perSecond * kBurstSecs / std::max(smsPerPart, 1);
    return int(std::clamp(std::floor(numbers), 1.0, double(max)));
}

TokenBucket &SendPace::bucket(const QString &key, MessageRate rate)
{
    auto it = m_buckets.find(key);
    // A changed rate replaces the bucket, and the new one does not take over the old one's level.
    if (it == m_buckets.end() || it->second.rate().perSecond != rate.perSecond)
        it = m_buckets.insert_or_assign(key, TokenBucket(rate, rate.perSecond * kBurstSecs, m_clock)).first;
    return it->second;
}

// The run's bucket has an empty key, gateways' names are never empty.
qint64 SendPace::waitMs(const QString &gateway, MessageRate gatewayRate, double n)
{
    qint64 wait = 0;
    if (m_runRate.limited())
        wait = bucket(QString(), m_runRate).waitMs(n);
    if (gatewayRate.limited())
        wait = std::max(wait, bucket(u'@' + gateway, gatewayRate).waitMs(n));
    return wait;
}

void SendPace::take(const QString &gateway, MessageRate gatewayRate, double n)
{
    if (m_runRate.limited())
        bucket(QString(), m_runRate).take(n);
    if (gatewayRate.limited())
        bucket(u'@' + gateway, gatewayRate).take(n);
}

void SendPace::sent(qint64 n)
{
    const qint64 now = m_clock();
    if (m_started < 0)
        m_started = now;
    m_sent.emplace_back(now, n);
    while (!m_sent.empty() && now - m_sent.front().first > kWindowMs)
        m_sent.pop_front();
}

double SendPace::currentRate() const
{
    if (m_sent.size() < 2)
        return 0;
    const qint64 span = m_sent.back().first - m_sent.front().first;
    if (span <= 0)
        return 0;
    qint64 n = 0;
    // The first reading opens the span; its messages went before it.
    for (size_t i = 1; i < m_sent.size(); ++i)
        n += m_sent[i].second;
    // Readings of 10, 20 and 20 messages at 0, 500 and 1000 ms give 40 a second.
    return double(n) * 1000.0 / double(span);
}

qint64 SendPace::secondsLeft(qint64 done, qint64 left) const
{
    if (m_started < 0 || done <= 1 || left < 0)
        return -1;
    const double perSubmission = double(m_clock() - m_started) / double(done);
    return qint64(std::llround(perSubmission * double(left) / 1000.0));
}

} // namespace qunfa
