#pragma once
// The pace of a run: a token bucket for the run's own rate and one per
// gateway for the gateway's, and the rate the run achieves, for the
// progress to show with the time left.
#include "core/rate.h"

#include <QString>
#include <deque>
#include <map>
#include <utility>

namespace qunfa {

class SendPace {
public:
    // Seconds of messages a bucket holds: the burst after an idle spell.
    static constexpr double kBurstSecs = 1.0;
    // The span over which the current rate is measured.
    static constexpr qint64 kWindowMs = 10000;

    SendPace(MessageRate runRate, TokenBucket::Clock clock);

    // The rate a gateway's submissions keep to: the lower of the run's and
    // the gateway's.
    MessageRate rateFor(MessageRate gatewayRate) const { return MessageRate::lower(m_runRate, gatewayRate); }
    // Numbers per submission under that rate (messages a number gets from
    // one part: smsPerPart), so that a submission is about a second's worth
    // and the pace stays smooth: from 1 up to max.
    static int batchSize(MessageRate rate, int smsPerPart, int max);

    // How long to wait before n messages go to the gateway.
    qint64 waitMs(const QString &gateway, MessageRate gatewayRate, double n);
    // n messages go to the gateway now.
    void take(const QString &gateway, MessageRate gatewayRate, double n);
    // n messages were accepted now.
    void sent(qint64 n);

    // Messages a second over the last kWindowMs (0 before two readings).
    double currentRate() const;
    // Seconds until `left` more submissions are done, at the pace of those
    // done so far (-1: not known yet).
    qint64 secondsLeft(qint64 done, qint64 left) const;

private:
    TokenBucket &bucket(const QString &key, MessageRate rate);

    MessageRate m_runRate;
    TokenBucket::Clock m_clock;
    std::map<QString, TokenBucket> m_buckets;
    std::deque<std::pair<qint64, qint64>> m_sent; // (ms, messages) within the window
    qint64 m_started = -1;
};

} // namespace qunfa
