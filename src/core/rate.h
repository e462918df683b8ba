#pragma once
// A message rate ("20/s", "600/min") and the token bucket that paces sends
// to it.
#include <QString>
#include <functional>
#include <optional>

namespace qunfa {

struct MessageRate {
    // Messages per second; 0: no limit.
    double perSecond = 0;
    bool limited() const { return perSecond > 0; }
    // "N/s" or "N/min" (N a whole number from 1), "0" or empty for no limit;
    // nothing when the text is none of those.
    static std::optional<MessageRate> parse(const QString &text);
    // As parse reads it back: per minute when that is a whole number and
    // under one a second, else per second; empty for no limit.
    QString text() const;
    // The lower of two rates, where 0 is no limit.
    static MessageRate lower(MessageRate a, MessageRate b);
};

// Tokens flow in at the rate up to the capacity; a take of n waits until
// the bucket holds min(n, capacity) and then removes all n, going into
// debt when n is larger, so the average never passes the rate while a
// submission larger than the bucket still goes out whole.
class TokenBucket {
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    // Starts full. A capacity under one message is one.
    TokenBucket(MessageRate rate, double capacity, Clock now);
    // How many ms from now a take of n may go out (0: at once).
    qint64 waitMs(double n);
    // Takes n tokens now (after waitMs said 0).
    void take(double n);
    double tokens() const { return m_tokens; }
    MessageRate rate() const { return m_rate; }

private:
    void refill();
    MessageRate m_rate;
    double m_capacity;
    Clock m_now;
    double m_tokens;
    qint64 m_last;
};

// A steady clock in ms for a TokenBucket.
TokenBucket::Clock steadyClock();

} // namespace qunfa
