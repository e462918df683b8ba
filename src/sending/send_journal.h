#pragma once
// The send ledger in info.db. A batch leaves the send queue and enters the
// journal, with its idempotency key and exactly what it carries, before its
// first attempt; the gateway's acceptance of a part is recorded in one
// transaction. So at every moment each number is in exactly one place: the
// queue or the entry box (pending), an open journal entry (in flight), or
// nowhere (every part accepted). A run that ends any way leaves its open
// entries for the next run, which repeats them under their own keys.
#include "gateway/gateway_protocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace qunfa {

class Connection;

struct JournalEntry {
    qint64 id = 0;
    QString run;            // the run that made it
    QString created;        // ISO time of the claim
    QByteArray key;         // part k goes under key + "-" + k
    QStringList parts;      // the message parts this batch receives
    int nextPart = 0;       // the parts before it were accepted
    QString extra;
    QStringList numbers;    // the batch in its order
    QString commaText;      // the numbers exactly as submitted
    std::vector<qint64> queueIds; // per number: its former queue row, 0 for an entry-box line
    // The part that went to a gateway without idempotency keys and whose
    // answer was not seen (-1: none). It cannot be repeated safely.
    int inFlight = -1;
    // The delivery log's row of the batch's first number (0: none yet).
    qint64 firstRow = 0;
    // Per number (or empty): what of it went out through a gateway that
    // splits the text itself (gateway::PartialNumber::resume).
    QStringList resume;
    // The gateway its next part went or goes to, by name (empty: the first).
    QString gateway;
    // Per number (or empty: none had any): the fields its queue row kept
    // (storage/recipient_fields.h), which it takes back to the list.
    QStringList fields;
    // Per number (or empty): the whole text it is sent, where each recipient
    // has a message of its own (message_template.h). The entry then has one
    // part, the template as framed, kept for the records.
    QStringList texts;

    QByteArray partKey(int part) const { return key + '-' + QByteArray::number(part); }
    bool isEmpty() const { return numbers.isEmpty(); }
    // Whether the next part may or may not have been sent.
    bool outcomeUnknown() const { return inFlight >= 0 && inFlight == nextPart; }
    // Whether some parts reached every number and the rest did not.
    bool partial() const { return nextPart > 0 && nextPart < parts.size(); }
    // Whether some SMS of its next part went out to some of its numbers.
    bool hasResume() const
    {
        for (const QString &note : resume)
            if (!note.isEmpty())
                return true;
        return false;
    }
};


struct RefusedNumber {
    QString at;      // ISO time
    QString number;
    int part = 0;    // from 1
    int code = 0;
    QString reason;
    QString run;     // the run that got the answer
};

// A row taken from a list that several stations send from.
struct TakenRow {
    qint64 id = 0;
    QString number;
    QString fields; // as stored (storage/recipient_fields.h); null: none
};

// What the gateway's answer to one part says, as the journal records it.
struct PartAnswer {
    std::vector<RefusedNumber> refused;
    qint64 chargeUnits = 0;        // ten-thousandths of a yuan
    QStringList messageIds;        // per number of the batch (or none)
    std::vector<QStringList> moreIds; // per further SMS of the part, per number
    QList<int> refusedIndexes;
    // Places whose outcome the answer leaves open, with the gateway's notes.
    QList<gateway::PartialNumber> unknown;
    QList<gateway::PartialNumber> unsent;
};

// The entries a partial answer split off (empty where none).
struct SplitEntries {
    JournalEntry unknown; // in flight: only the operator may send them again
    JournalEntry unsent;  // provably not (all) sent: may be sent again
};

// On a server: the arguments of the advisory lock a live run holds
// (SendJournal::holdRun), for its ID given as the SQL expression `run`.
QString runLockArguments(const QString &run);

class SendJournal {
public:
    explicit SendJournal(Connection &conn) : m_conn(conn) {}

    // Every open entry, oldest first.
    std::vector<JournalEntry> openEntries();
    // How many numbers open entries hold.
    qint64 openNumbers();
    // How many numbers open entries of unknown outcome hold.
    qint64 unknownNumbers();

    // Moves a batch out of the queue into a new entry, in one transaction.
    // queueIds: the row of each number, 0 for an entry-box line. A row that
    // is gone from the queue (removed by another command since the run read
    // it) is left out of the batch. commaText makes the submitted text of
    // the numbers that stay. A number on the opt-out list leaves the queue
    // and is left out too (counted in *optedOut). An entry without numbers
    // is not stored. texts: per number, its own text (or empty).
    JournalEntry claim(const QString &run, const QByteArray &key, const QStringList &parts, const QString &extra,
                       const QStringList &numbers, const std::vector<qint64> &queueIds,
                       const std::function<QString(const QStringList &)> &commaText, qint64 *optedOut = nullptr,
                       const QStringList &texts = {});
    // The claim of a station that shares the list with others (PostgreSQL):
    // takes up to n of the oldest rows after ID *after that no other station
    // is taking (FOR UPDATE SKIP LOCKED), leaves out the numbers on the
    // opt-out list (taking them off the list), and stores the entries `cut`
    // makes of the rest (their run, key, parts, extra, numbers, queueIds,
    // fields and texts; none empty), all in one transaction, returned in the
    // order cut made them. The rows whose places cut puts in `leave` stay in
    // the list (*left of them). *after moves past the rows read, so that a
    // run passes over the list once; *taken: the rows read, 0 when none is
    // left.
    using Cut = std::function<std::vector<JournalEntry>(const std::vector<TakenRow> &rows, std::vector<size_t> &leave)>;
    std::vector<JournalEntry> claimShared(qint64 n, const Cut &cut, qint64 *after, qint64 *taken, qint64 *left,
                                          qint64 *optedOut);

    // Stations sharing a database: a run holds its ID for as long as it
    // lives, so that no other station settles its open entries or closes
    // its record as left by a run that ended. A station that is killed
    // loses its connection and, with it, what it held. On a file (one run
    // at a time, under the home's run lock) these hold nothing.
    void holdRun(const QString &run);
    // Lets go of every run this connection holds.
    void releaseRuns() noexcept;
    // The open entries of runs that no live run holds, oldest first. On a
    // server their runs are held from now on (until releaseRuns), so that
    // no other station takes them up as well.
    std::vector<JournalEntry> unheldEntries();

    // Records that the gateway accepted `part`, with the numbers it refused
    // one by one and what it charged (ten-thousandths of a yuan, added to
    // the local balance's running total); the entry closes with its last part.
    // The accepted numbers enter the delivery log (delivery_log.h) in the
    // same transaction, with their message IDs (one per number, or none).
    void accept(JournalEntry &entry, int part, const std::vector<RefusedNumber> &refused, qint64 chargeUnits = 0,
                const QStringList &messageIds = {}, const QList<int> &refusedIndexes = {});
    // The same for an answer that leaves some numbers open: they move to
    // entries of their own (SplitEntries), in the same transaction, and the
    // rest is accepted.
    SplitEntries acceptPart(JournalEntry &entry, int part, const PartAnswer &answer);
    // Marks `part` as going to a gateway without idempotency, before the
    // gateway hears of it; the mark stays until the answer is known.
    void markInFlight(JournalEntry &entry, int part);
    // The answer came and said nothing was sent.
    void clearInFlight(JournalEntry &entry);
    // Gives the numbers of an entry none of whose parts was accepted back to
    // the queue, under their former IDs so they keep their places; entry-box
    // lines too when boxToQueue (their box is gone), else they are the
    // caller's to put back.
    void release(const JournalEntry &entry, bool boxToQueue);

    // Records the gateway that the entry's next part goes to, before it
    // hears of it: a status request asks that gateway.
    void setGateway(JournalEntry &entry, const QString &gateway);
    // Names the gateway of the entries that went to "the first gateway"
    // (before the first changes).
    void nameFirstGateway(const QString &gateway);

    // Gives the entry's remaining parts a new key: the gateway has closed
    // the old one (it answered a status request that it holds nothing).
    void rekey(JournalEntry &entry, const QByteArray &key);
    // The operator gave the entry up: its numbers get no further part.
    void drop(const JournalEntry &entry);

    // Drops the entries whose every part was accepted.
    void purgeFinished();

    std::vector<RefusedNumber> refusedNumbers();
    void clearRefusedNumbers();

private:
    void acceptIn(JournalEntry &entry, int part, const std::vector<RefusedNumber> &refused, qint64 chargeUnits,
                  const QStringList &messageIds, const QList<int> &refusedIndexes,
                  const std::vector<QStringList> &moreIds);
    JournalEntry splitOff(const JournalEntry &entry, int part, const QList<gateway::PartialNumber> &places,
                          bool inFlight);
    // Stores a new entry (its created time now) and sets its id; inside the caller's transaction.
    void insertEntry(JournalEntry &e);
    // Removes an entry and its progress; inside the caller's transaction.
    void removeEntry(qint64 id);
    Connection &m_conn;
};

} // namespace qunfa
