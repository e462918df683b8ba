#include "throttle.h"

#include <QCryptographicHash>
#include <algorithm>
#include <vector>

namespace qunfa::gw {

namespace {

// Keys are chosen by the client. A long one is kept as its hash, and past a
// budget of bytes, those whose failures have all aged out are forgotten, and
// if that is not enough the ones that failed longest ago: memory stays
// bounded however many keys a flood brings.
constexpr qsizetype kMaxKeyBytes = 32;
constexpr qint64 kMaxBytes = qint64(16) << 20;
// What an entry takes besides its key and its times: the hash node, the
// key's and the list's headers.
constexpr qint64 kEntryOverhead = 96;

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

QByteArray FailureCounter::keyFor(const QByteArray &key)
{
    if (key.size() <= kMaxKeyBytes)
        return key;
    // A different length from every short key, so none can stand for one.
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256) + '#';
}

qint64 FailureCounter::entryBytes(const QByteArray &key, const QList<qint64> &times)
{
    return kEntryOverhead + key.size() + qint64(times.capacity()) * qint64(sizeof(qint64));
}

bool FailureCounter::blocked(const QByteArray &key, qint64 now) const
{
    const auto it = m_failures.constFind(keyFor(key));
    if (it == m_failures.cend() || it->size() < m_limit)
        return false;
    // The oldest of the last `limit` failures is still within the window.
    return now - it->front() < m_window;
}

void FailureCounter::fail(const QByteArray &longKey, qint64 now)
{
    const QByteArray key = keyFor(longKey);
    auto found = m_failures.find(key);
    if (found == m_failures.end()) {
        // The room a new entry takes, made before it is taken.
        const qint64 needed = kEntryOverhead + key.size() + qint64(sizeof(qint64));
        if (m_bytes + needed > kMaxBytes)
            shrink(now, needed);
        found = m_failures.insert(key, QList<qint64>());
        m_bytes += entryBytes(key, *found);
    }
    QList<qint64> &times = *found;
    m_bytes -= entryBytes(key, times);
    times.append(now);
    while (times.size() > m_limit)
        times.removeFirst();
    m_bytes += entryBytes(key, times);
}

void FailureCounter::erase(QHash<QByteArray, QList<qint64>>::iterator &it)
{
    m_bytes -= entryBytes(it.key(), it.value());
    it = m_failures.erase(it);
}

void FailureCounter::shrink(qint64 now, qint64 needed)
{
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        if (now - it->back() >= m_window)
            erase(it);
        else
            ++it;
    }
    if (m_bytes + needed <= kMaxBytes)
        return;
    // A tenth at a time, so that a flood of new keys costs one sort per
    // many thousand of them.
    std::vector<qint64> latest;
    latest.reserve(size_t(m_failures.size()));
    for (const QList<qint64> &t : std::as_const(m_failures))
        latest.push_back(t.back());
    if (latest.empty())
        return;
    const auto cut = latest.begin() + qsizetype(latest.size()) / 10;
    std::nth_element(latest.begin(), cut, latest.end());
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        if (it->back() <= *cut)
            erase(it);
        else
            ++it;
    }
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
