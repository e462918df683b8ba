#pragma once
// Limits on guessing: failed proofs of an account password (signatures) and
// of card passwords are counted per account, per card and per peer address
// over a sliding window; a key that failed too often is refused until its
// failures age out of the window, whether or not the next proof is right.
// The counters hold a bounded number of bytes, whatever keys clients send.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>

namespace qunfa::gw {

class FailureCounter {
public:
    FailureCounter(int limit, qint64 windowSecs) : m_limit(limit), m_window(windowSecs) {}
    void setWindow(qint64 secs) { m_window = secs; }
    // The key failed `limit` times within the window before `now`.
    bool blocked(const QByteArray &key, qint64 now) const;
    void fail(const QByteArray &key, qint64 now);
    qsizetype keys() const { return m_failures.size(); }
    // What the entries take, about: at most some 16 MB.
    qint64 bytes() const { return m_bytes; }

private:
    static QByteArray keyFor(const QByteArray &key);
    static qint64 entryBytes(const QByteArray &key, const QList<qint64> &times);
    void erase(QHash<QByteArray, QList<qint64>>::iterator &it);
    // Forgets entries until `needed` more bytes fit.
    void shrink(qint64 now, qint64 needed);
    int m_limit;
    qint64 m_window;
    // The times of at most `limit` latest failures of each key.
    QHash<QByteArray, QList<qint64>> m_failures;
    qint64 m_bytes = 0;
};

struct ThrottleLimits {
    int perPeer = 20;    // failures from one address, of any account or card
    int perAccount = 50; // bad signatures and bad card proofs of one account, from anywhere
    int perCard = 5;     // bad proofs of one card, from anywhere
    qint64 windowSecs = 900;
};

class Throttle {
public:
    explicit Throttle(const ThrottleLimits &limits = {});
    // Whether a request from this peer for this account is refused outright.
    bool refuses(const QHostAddress &peer, const QByteArray &account, qint64 now) const;
    bool refusesCard(const QByteArray &card, qint64 now) const;
    void badSignature(const QHostAddress &peer, const QByteArray &account, qint64 now);
    void badCardProof(const QHostAddress &peer, const QByteArray &account, const QByteArray &card, qint64 now);

private:
    FailureCounter m_peers;
    FailureCounter m_accounts;
    FailureCounter m_cards;
};

} // namespace qunfa::gw
