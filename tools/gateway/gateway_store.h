#pragma once
// The gateway server's state in one SQLite file (WAL, every commit synced):
// accounts, prepaid cards, seen nonces, answered submissions, keys closed by
// a status request and the delivered-message log.
// Money is held in whole ten-thousandths of a yuan so that charges add up
// exactly.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "storage/sqlite.h"

namespace qunfa::gw {

// Failures keep SQLite's own words: they go to the server's log.
using StoreError = DbError;

// Decimal yuan text such as "0.08" or "100" in ten-thousandths; nothing for
// text that is no such number (negative, more than four decimals, too big).
std::optional<qint64> parseMoney(const QString &text);
// Ten-thousandths as the shortest decimal text ("0.08", "12.5", "100").
QString formatMoney(qint64 units);

struct Account {
    QString name;
    QString password;
    qint64 balance = 0;
    qint64 price = 0;
};

struct Card {
    QString number;
    QString password;
    qint64 value = 0;
    bool used = false;
};

// What becomes of a delivered message, as its delivery report will say:
// delivered, failed with a reason code, or no report at all (expired).
enum class ReportOutcome { Delivered = 0, Failed = 1, Expired = 2 };

struct Delivery {
    qint64 id = 0; // the message ID the answer gave
    QString time;
    QString account;
    QString number;
    QString part;
    ReportOutcome outcome = ReportOutcome::Delivered;
    int error = 0;
};

// A delivery report due by now.
struct Report {
    qint64 id = 0;
    QString number;
    ReportOutcome outcome = ReportOutcome::Delivered;
    int error = 0;
    qint64 atMs = 0;
};

// How the messages of one delivery will fare: an outcome and a reason code
// per message, and when their reports are due (ms since 1970).
struct ReportPlan {
    std::function<std::pair<ReportOutcome, int>()> outcome;
    qint64 dueMs = 0;
};

// What the store holds under an account's idempotency key.
struct KeyRecord {
    enum State { None, Stored, Withdrawn };
    State state = None;
    QByteArray content; // Stored: the content hash and the answer given
    QByteArray answer;
};

// What became of a submission handed to deliver().
struct Delivered {
    enum Result { Done, ShortBalance, Withdrawn };
    Result result = Done;
    QByteArray answer; // Done: the answer kept under the key
};

class Store {
public:
    explicit Store(const QString &path);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // false when the account (or card) exists already; nothing changes then.
    bool addAccount(const Account &a);
    bool addCard(const Card &c);
    std::optional<Account> account(const QString &name);
    std::vector<Account> accounts();
    std::optional<Card> card(const QString &number);

    // Records a nonce of an account; false if it was seen before.
    bool claimNonce(const QString &account, const QByteArray &nonce, qint64 now);
    // The accepted request (submission or recharge) kept under a key, or the
    // mark of a key closed by a status request.
    KeyRecord key(const QString &account, const QByteArray &key);
    // A status request: the answer kept under the key, or nothing, after
    // closing the key in the same transaction so that nothing is ever
    // accepted under it (what the request answered stays true).
    std::optional<QByteArray> settle(const QString &account, const QByteArray &key, qint64 now);
    // Charges the account and logs every number, all or nothing, and keeps
    // the answer under the key. The answer is made from the ID of the first
    // logged message (the others follow it one by one). Nothing is done when
    // the balance is short or the key was closed. texts: per number, the
    // text it got instead of the part (none: the part for all).
    Delivered deliver(const QString &account, const QByteArray &key, const QByteArray &content, const QString &part,
                      const QStringList &numbers, qint64 charge, qint64 now,
                      const std::function<QByteArray(qint64 firstId)> &answer, const ReportPlan &plan = {},
                      const QStringList &texts = {});
    // The reports of an account after message `after`, up to `limit`, in
    // message order; stops before the first one not due at nowMs, so that
    // the cursor (the last ID given) never passes a report still to come.
    // *next: the cursor after this page.
    std::vector<Report> reports(const QString &account, qint64 after, int limit, qint64 nowMs, qint64 *next);
    // Credits the card's value to the account and marks the card used; with a
    // key, keeps the answer made from the new balance under it, in the same
    // transaction. Returns that answer.
    QByteArray redeem(const QString &card, const QString &account, qint64 now, const QByteArray &key,
                      const QByteArray &content, const std::function<QByteArray(qint64 balance)> &answer);
    // Forgets nonces older than the clock window allows, and keys (kept
    // answers and closed keys alike) older than their retention.
    void purge(qint64 now);
    // Writes to the state file in a transaction; throws when it cannot.
    void probeWrite(qint64 now);
    // The connection's journal mode ("wal") and synchronous level (2: FULL).
    QString journalMode();
    int synchronousLevel();
    std::vector<Delivery> deliveries(const QString &account = {});

private:
    std::unique_ptr<Connection> m_conn;
};

} // namespace qunfa::gw
