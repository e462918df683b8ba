#include "throttle.h"

#include <algorithm>
#include <vector>

namespace qunfa::gw {

namespace {

// Keys are chosen by the client; past this many, those whose failures have
// all aged out are forgotten, and if that is not enough the ones that failed
// longest ago, so that memory stays bounded.
constexpr qsizetype kMaxKeys = 100000;

QByteArray peerKey(const QHostAddress &peer)
{
    // An IPv6 client has a /64 to itself: its addresses count as one.
    if (peer.protocol() == QAbstractSocket::IPv6Protocol && !peer.isLoopback()) {
        const Q_IPV6ADDR a = peer.toIPv6Address();
        return QByteArray(reinterpret_cast<const char *>(&a), 8);
    }
    return peer.toString().toLatin1();
}

} // namespace

bool FailureCounter::blocked(const QByteArray &key, qint64 now) const
{
    const auto it = m_failures.constFind(key);
    if (it == m_failures.cend() || it->size() < m_limit)
        return false;
    // The oldest of the last `limit` failures is still within the window.
    return now - it->front() < m_window;
}

void FailureCounter::fail(const QByteArray &key, qint64 now)
{
    if (m_failures.size() >= kMaxKeys && !m_failures.contains(key)) {
        for (auto it = m_failures.begin(); it != m_failures.end();)
            it = now - it->back() >= m_window ? m_failures.erase(it) : std::next(it);
        if (m_failures.size() >= kMaxKeys) {
            // A tenth at a time, so that a flood of new keys costs one sort
            // per ten thousand of them.
            std::vector<qint64> latest;
            latest.reserve(size_t(m_failures.size()));
            for (const QList<qint64> &t : std::as_const(m_failures))
                latest.push_back(t.back());
            const auto cut = latest.begin() + qsizetype(latest.size()) / 10;
            std::nth_element(latest.begin(), cut, latest.end());
            for (auto it = m_failures.begin(); it != m_failures.end();)
                it = it->back() <= *cut ? m_failures.erase(it) : std::next(it);
        }
    }
    QList<qint64> &times = m_failures[key];
    times.append(now);
    while (times.size() > m_limit)
        times.removeFirst();
}

Throttle::Throttle(const ThrottleLimits &limits)
    : m_peers(limits.perPeer, limits.windowSecs), m_accounts(limits.perAccount, limits.windowSecs),
      m_cards(limits.perCard, limits.windowSecs)
{
}

bool Throttle::refuses(const QHostAddress &peer, const QByteArray &account, qint64 now) const
{
    return m_peers.blocked(peerKey(peer), now) || m_accounts.blocked(account, now);
}

bool Throttle::refusesCard(const QByteArray &card, qint64 now) const
{
    return m_cards.blocked(card, now);
}

void Throttle::badSignature(const QHostAddress &peer, const QByteArray &account, qint64 now)
{
    m_peers.fail(peerKey(peer), now);
    m_accounts.fail(account, now);
}

void Throttle::badCardProof(const QHostAddress &peer, const QByteArray &account, const QByteArray &card, qint64 now)
{
    m_peers.fail(peerKey(peer), now);
    m_accounts.fail(account, now);
    m_cards.fail(card, now);
}

} // namespace qunfa::gw
