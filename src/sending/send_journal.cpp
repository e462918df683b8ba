/*
 * Moves batches of numbers from the send queue into a database journal, so that a batch broken off
 * midway can be found again and settled. A claim takes rows out of sendqueue and writes them as a
 * send_journal entry in one durable transaction, before the gateway is called. While the entry is
 * sent, send_progress holds its next part and the part in flight, and accepting a part books
 * charge, log rows, refusals and progress together. openEntries() rebuilds from both tables
 * whatever is not done; finished entries stay until the next claim purges them, while release()
 * and drop() remove an entry directly. On PostgreSQL, advisory locks per run tell which entries
 * belong to a run that another connection still holds.
 */
#include "sending/send_journal.h"

#include "gateway/comma_text.h"
#include "sending/delivery_log.h"
#include "sending/opt_out.h"
#include "sending/send_records.h"
#include "storage/local_balance.h"
#include "storage/recipient_db.h"
#include "storage/recipient_fields.h"
#include "storage/send_queue.h"

#include <QDateTime>
#include <algorithm>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace qunfa {

namespace {

QString toJson(const QStringList &list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// Text that is no JSON array gives an empty list, and an element that is no string gives an empty
// one, so callers compare the size with the number count where places must match.
QStringList fromJson(const QByteArray &json)
{
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out.append(v.toString());
    return out;
}

// The entry's fields as stored: NULL when no number has any.
QString fieldsJson(const QStringList &fields)
{
    // One filled field is enough to store the whole list, blanks included, because a field belongs
    // to its number by place: ["", "a"] is kept as it is, ["", ""] becomes NULL.
    for (const QString &f : fields)
        if (!f.isEmpty())
            return toJson(fields);
    return {};
}

// The entry's texts per number as stored: NULL when it has none.
QString textsJson(const QStringList &texts)
{
    // Unlike fields, a list of blank texts is still stored; only a list without elements becomes
    // NULL.
    return texts.isEmpty() ? QString() : toJson(texts);
}

// Queue IDs as ranges ("12-511,0,0,600"): a batch is mostly a run of
// consecutive rows, so the entry stays a few bytes instead of a few KB.
QString idsText(const std::vector<qint64> &ids)
{
    QString out;
    for (size_t i = 0; i < ids.size();) {
        size_t j = i;
        // A zero marks a number that has no queue row, so it never opens a range. 12, 13, 14, 0,
        // 0, 600 is written as "12-14,0,0,600", and the zeros keep the later IDs at their numbers'
        // places.
        while (ids[i] != 0 && j + 1 < ids.size() && ids[j + 1] == ids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += u',';
        out += QString::number(ids[i]);
        if (j > i)
            out += u'-' + QString::number(ids[j]);
        i = j + 1;
    }
    return out;
}

// Reverses idsText(): "12-511,0,0,600" gives 500 + 2 + 1 = 503 IDs, in the order of the entry's
// numbers.
std::vector<qint64> idsFromText(const QByteArray &text)
{
    std::vector<qint64> out;
    if (text.isEmpty())
        return out;
    for (const QByteArray &item : text.split(',')) {
        // The search starts at the second character, so that a leading minus sign is read as part
        // of the ID and not as a range.
        const qsizetype dash = item.indexOf('-', 1);
        if (dash < 0) {
            out.push_back(item.toLongLong());
            continue;
        }
        const qint64 first = item.left(dash).toLongLong(), last = item.mid(dash + 1).toLongLong();
        // A damaged range must not fill the memory: a span of 100000 or more adds nothing. The
        // list then comes out too short, which openEntries() answers by setting all the IDs of the
        // entry to 0.
        for (qint64 id = first; id <= last && last - first < 100000; ++id)
            out.push_back(id);
    }
    return out;
}

// Whether a number is on the opt-out list, read at the moment of the claim,
// so that an entry added during the run holds from the next batch on.
class OptOutFilter {
public:
    explicit OptOutFilter(Connection &conn) : m_find(conn.prepare(QStringLiteral("SELECT 1 FROM optout WHERE number = ?")))
    {
        // Asked once per filter, so that with an empty opt-out list the numbers of a batch cost no
        // query each. A filter kept beyond one claim would miss the first entry added later.
        Statement any = conn.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM optout)"));
        m_any = any.next() && any.integer(0) != 0;
    }
    bool listed(const QString &number)
    {
        if (!m_any)
            return false;
        // The list is searched by the key form of the number, so the raw number must not be bound
        // here. The reset frees the statement for the next number.
        m_find.bind(1, OptOutList::key(number));
        const bool found = m_find.next();
        m_find.reset();
        return found;
    }

private:
    Statement m_find;
    bool m_any = false;
};

} // namespace

// Two keys: this class of lock, the run's hash. A hash two runs share only
// delays the settling of one.
QString runLockArguments(const QString &run)
{
    return QStringLiteral("7160002, hashtext(") + run + u')';
}

// Waits until no other connection holds the run's lock. It is a session lock: it outlasts
// transactions and stays until releaseRuns() or the end of the connection. Other databases have no
// such lock here, and the call does nothing.
void SendJournal::holdRun(const QString &run)
{
    if (!m_conn.isPostgres())
        return;
    Statement s = m_conn.prepare(QStringLiteral("SELECT pg_advisory_lock(") + runLockArguments(QStringLiteral("?")) + u')');
    s.bind(1, run).next();
    s.reset();
}

// Lets go of every session advisory lock of this connection at once, those from holdRun() as well
// as those unheldEntries() gained, however often each was granted.
void SendJournal::releaseRuns() noexcept
{
    if (!m_conn.isPostgres())
        return;
    try {
        m_conn.exec(QStringLiteral("SELECT pg_advisory_unlock_all()"));
    } catch (...) {
        // A connection that failed has let go already.
    }
}

// Gives the open entries whose run no other connection holds. Asking takes the lock, and it is
// kept on purpose: the caller can settle the entries without a second connection picking them up
// meanwhile. Without PostgreSQL all open entries are returned.
std::vector<JournalEntry> SendJournal::unheldEntries()
{
    std::vector<JournalEntry> all = openEntries();
    if (!m_conn.isPostgres())
        return all;
    // The answer per run, so that a run with many entries is asked for once. All its entries then
    // share one verdict, even if the lock comes free during the loop.
    QHash<QString, bool> free;
    Statement tryHold = m_conn.prepare(QStringLiteral("SELECT pg_try_advisory_lock(") + runLockArguments(QStringLiteral("?")) + u')');
    std::vector<JournalEntry> out;
    for (JournalEntry &e : all) {
        auto it = free.constFind(e.run);
        if (it == free.cend()) {
            // Held by this connection already (its own run, or taken up
            // before): a session lock is granted again to its holder.
            tryHold.bind(1, e.run);
            const bool got = tryHold.next() && tryHold.integer(0) != 0;
            tryHold.reset();
            it = free.insert(e.run, got);
        }
        if (*it)
            out.push_back(std::move(e));
    }
    return out;
}

// Takes up to n queue rows above *after and lets cut() form entries from them, all in one
// transaction. Several connections can do this at once: SKIP LOCKED passes over rows another one
// is taking, so no two get the same row and none waits. *after moves to the highest ID taken, and
// *taken counts the rows before opt-outs are removed.
std::vector<JournalEntry> SendJournal::claimShared(qint64 n, const Cut &cut, qint64 *after, qint64 *taken,
                                                   qint64 *left, qint64 *optedOut)
{
    std::vector<JournalEntry> out;
    // On disk before the gateway hears of the batches, as in claim().
    Transaction t(m_conn, Transaction::Immediate, Transaction::Durable);
    purgeFinished();
    std::vector<TakenRow> rows;
    {
        Statement take = m_conn.prepare(QStringLiteral(
            "DELETE FROM sendqueue WHERE ID IN (SELECT ID FROM sendqueue WHERE ID > ? ORDER BY ID LIMIT ?"
            " FOR UPDATE SKIP LOCKED) RETURNING ID, Mobile, Fields"));
        take.bind(1, *after).bind(2, n);
        while (take.next())
            rows.push_back({take.integer(0), take.text(1), take.isNull(2) ? QString() : take.text(2)});
    }
    *taken = qint64(rows.size());
    // RETURNING promises no order. The rows are sorted so that cut() sees them in queue order and
    // the last one has the highest ID for *after. If nothing was taken, *after stays as it was.
    std::sort(rows.begin(), rows.end(), [](const TakenRow &a, const TakenRow &b) { return a.id < b.id; });
    if (!rows.empty())
        *after = rows.back().id;
    OptOutFilter optOut(m_conn);
    // These rows are already deleted from the queue and do not reach cut(), so with the commit an
    // opted-out number is gone from the queue for good.
    std::erase_if(rows, [&](const TakenRow &r) {
        if (!optOut.listed(r.number))
            return false;
        if (optedOut)
            ++*optedOut;
        return true;
    });
    // Places in rows, counted after the opt-outs were removed, that cut() put into no entry. They
    // go back under their old IDs in the same transaction; as those IDs are not above *after, a
    // next call with the same *after does not meet them again.
    std::vector<size_t> leave;
    if (!rows.empty())
        out = cut(rows, leave);
    SendQueue queue(m_conn);
    for (const size_t i : leave)
        queue.putBack(rows[i].id, rows[i].number, rows[i].fields);
    *left = qint64(leave.size());
    for (JournalEntry &e : out) {
        // Brings the entry in memory to the form openEntries() would read back: no list at all
        // when every field is blank.
        if (fieldsJson(e.fields).isNull())
            e.fields.clear();
        e.commaText = toCommaText(e.numbers);
        insertEntry(e);
    }
    t.commit();
    return out;
}

// Rebuilds the entries that are not done, oldest first. An entry without a progress row has not
// begun, so the LEFT JOIN keeps it and the defaults read as part 0, nothing in flight (-1) and no
// log row yet (0).
std::vector<JournalEntry> SendJournal::openEntries()
{
    std::vector<JournalEntry> out;
    Statement s = m_conn.prepare(QStringLiteral(
        "SELECT j.id, j.run, j.idem_key, j.parts, coalesce(p.next_part, 0), j.extra, j.comma_text, j.queue_ids,"
        " coalesce(p.in_flight, -1), j.created, coalesce(p.first_row, 0), j.resume,"
        " coalesce(j.gateway, ''), j.fields, j.texts FROM send_journal j LEFT JOIN send_progress p ON p.entry = j.id"
        " WHERE coalesce(p.done, 0) = 0"
        " ORDER BY j.id"));
    while (s.next()) {
        JournalEntry e;
        e.id = s.integer(0);
        e.run = s.text(1);
        e.key = s.utf8(2);
        e.parts = fromJson(s.utf8(3));
        e.nextPart = int(s.integer(4));
        e.extra = s.text(5);
        e.commaText = s.text(6);
        e.numbers = fromCommaText(e.commaText);
        e.queueIds = idsFromText(s.utf8(7));
        e.inFlight = int(s.integer(8));
        e.created = s.text(9);
        e.firstRow = s.integer(10);
        // Queue IDs pair with numbers by place, so a list of another length is useless as a whole.
        // With zeros instead, release() treats the numbers as having no row to return to.
        if (e.queueIds.size() != size_t(e.numbers.size()))
            e.queueIds.assign(size_t(e.numbers.size()), 0);
        if (!s.isNull(11)) {
            e.resume = fromJson(s.utf8(11));
            // A resume list of the wrong length would give numbers the state of their neighbours,
            // so it is dropped whole; the fields below follow the same rule.
            if (e.resume.size() != e.numbers.size())
                e.resume.clear();
        }
        e.gateway = s.text(12);
        if (!s.isNull(13)) {
            e.fields = fromJson(s.utf8(13));
            if (e.fields.size() != e.numbers.size())
                e.fields.clear();
        }
        if (!s.isNull(14))
            e.texts = fromJson(s.utf8(14));
        out.push_back(std::move(e));
    }
    return out;
}

// Adds up the stored sizes instead of parsing the number lists. The size column must therefore
// follow each change of an entry's numbers, as the update in acceptPart() does.
qint64 SendJournal::openNumbers()
{
    Statement s = m_conn.prepare(QStringLiteral(
        "SELECT coalesce(sum(j.size), 0) FROM send_journal j LEFT JOIN send_progress p ON p.entry = j.id"
        " WHERE coalesce(p.done, 0) = 0"));
    return s.next() ? s.integer(0) : 0;
}

// The journal rows must go first, since they are found through their progress rows. The other way
// round, a finished entry would lose its done mark, and openEntries() would offer it again from
// part 0.
void SendJournal::purgeFinished()
{
    m_conn.exec(QStringLiteral("DELETE FROM send_journal WHERE id IN (SELECT entry FROM send_progress WHERE done <> 0);"
                               "DELETE FROM send_progress WHERE done <> 0;"));
}

// Counts numbers of entries whose next part was marked as in flight and never settled, say
// next_part 1 with in_flight 1. A cleared mark is NULL, equals nothing and drops out, as does an
// entry without a progress row.
qint64 SendJournal::unknownNumbers()
{
    Statement s = m_conn.prepare(QStringLiteral(
        "SELECT coalesce(sum(j.size), 0) FROM send_journal j JOIN send_progress p ON p.entry = j.id"
        " WHERE p.done = 0 AND p.in_flight = p.next_part"));
    return s.next() ? s.integer(0) : 0;
}

void SendJournal::markInFlight(JournalEntry &entry, int part)
{
    // On disk before the gateway hears of it: after a power cut the mark,
    // not a silent repeat, must be what is left.
    Transaction t(m_conn, Transaction::Immediate, Transaction::Durable);
    Statement mark = m_conn.prepare(QStringLiteral("UPDATE send_progress SET in_flight = ? WHERE entry = ?"));
    mark.bind(1, qint64(part)).bind(2, entry.id).run();
    // No row changed means the entry has no progress yet, so one is added that also keeps its
    // current next part. The count belongs to the last statement, so nothing may run between the
    // update and this check.
    if (m_conn.changes() == 0) {
        Statement add = m_conn.prepare(
            QStringLiteral("INSERT INTO send_progress (entry, next_part, done, in_flight) VALUES (?, ?, 0, ?)"));
        add.bind(1, entry.id).bind(2, qint64(entry.nextPart)).bind(3, qint64(part)).run();
    }
    t.commit();
    entry.inFlight = part;
}

// Takes the mark back without moving on: next_part stays, so the same part is still the one to
// send. NULL in the row is -1 in memory.
void SendJournal::clearInFlight(JournalEntry &entry)
{
    Statement s = m_conn.prepare(QStringLiteral("UPDATE send_progress SET in_flight = NULL WHERE entry = ?"));
    s.bind(1, entry.id).run();
    entry.inFlight = -1;
}

// Turns the given numbers into one entry. queueIds, and texts if there are any, must have a place
// for each number; ID 0 stands for a number that has no queue row. The entry can hold fewer
// numbers than were given, or none, so the caller must go by the returned lists.
JournalEntry SendJournal::claim(const QString &run, const QByteArray &key, const QStringList &parts,
                                const QString &extra, const QStringList &numbers, const std::vector<qint64> &queueIds,
                                const std::function<QString(const QStringList &)> &commaText, qint64 *optedOut,
                                const QStringList &texts)
{
    JournalEntry e;
    e.run = run;
    e.key = key;
    e.parts = parts;
    e.extra = extra;
    // The one write that must be on disk before the gateway hears of the
    // batch: after a power cut, a claim that is gone would send it again.
    // Acceptances need no such sync: a lost one is repeated under its key.
    Transaction t(m_conn, Transaction::Immediate, Transaction::Durable);
    purgeFinished();
    SendQueue queue(m_conn);
    OptOutFilter optOut(m_conn);
    // A list of numbers only has no fields to carry.
    const bool withFields = !RecipientFields::names(m_conn).isEmpty();
    QString fields;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const qint64 id = queueIds[size_t(i)];
        fields.clear();
        // A number whose row can no longer be taken from the queue is left out without counting as
        // opted out, so it is not sent twice. ID 0 skips this test.
        if (id != 0 && !queue.take(id, numbers[i], withFields ? &fields : nullptr))
            continue;
        if (optOut.listed(numbers[i])) {
            if (optedOut)
                ++*optedOut;
            continue;
        }
        // The lists grow together, and only for numbers that are kept, so that one place means the
        // same number in all of them.
        e.numbers.append(numbers[i]);
        e.queueIds.push_back(id);
        if (withFields)
            e.fields.append(fields);
        if (!texts.isEmpty())
            e.texts.append(texts[i]);
    }
    if (fieldsJson(e.fields).isNull())
        e.fields.clear();
    // Nothing is left to send, so no entry is written. The commit is still needed: it makes the
    // removal of the opted-out numbers' queue rows last.
    if (e.numbers.isEmpty()) {
        t.commit();
        return e;
    }
    // Built only now, because it must cover exactly the numbers that are kept and not those passed
    // in.
    e.commaText = commaText(e.numbers);
    insertEntry(e);
    t.commit();
    return e;
}

// The plain case of acceptPart(): no number is unknown or unsent, so the entry is not split.
void SendJournal::accept(JournalEntry &entry, int part, const std::vector<RefusedNumber> &refused,
                         qint64 chargeUnits, const QStringList &messageIds, const QList<int> &refusedIndexes)
{
    acceptPart(entry, part, {refused, chargeUnits, messageIds, {}, refusedIndexes, {}, {}});
}

// Books the gateway's answer for one part. Numbers with an unclear result or not sent at all move
// to entries of their own, returned to the caller, while the rest advances to the next part.
// Splitting, shrinking and booking share one transaction, so a number is not lost or held by two
// entries if it breaks off.
SplitEntries SendJournal::acceptPart(JournalEntry &entry, int part, const PartAnswer &answer)
{
    SplitEntries out;
    Transaction t(m_conn);
    if (answer.unknown.isEmpty() && answer.unsent.isEmpty()) {
        acceptIn(entry, part, answer.refused, answer.chargeUnits, answer.messageIds, answer.refusedIndexes,
                 answer.moreIds);
    } else {
        // The answer's places refer to the entry as it was sent, so both splits must be made
        // before its lists are cut down.
        out.unknown = splitOff(entry, part, answer.unknown, true);
        out.unsent = splitOff(entry, part, answer.unsent, false);
        // What stays, with the answer's places renumbered.
        std::vector<int> newPlace(size_t(entry.numbers.size()), 0);
        // -1 marks a place that has moved to another entry; the loop below gives the remaining
        // ones their new place.
        for (const auto &p : answer.unknown)
            if (p.index >= 0 && p.index < entry.numbers.size())
                newPlace[size_t(p.index)] = -1;
        for (const auto &p : answer.unsent)
            if (p.index >= 0 && p.index < entry.numbers.size())
                newPlace[size_t(p.index)] = -1;
        JournalEntry rest = entry;
        rest.numbers.clear();
        rest.queueIds.clear();
        rest.resume.clear();
        rest.fields.clear();
        rest.texts.clear();
        QStringList ids;
        std::vector<QStringList> more(answer.moreIds.size());
        for (qsizetype i = 0; i < entry.numbers.size(); ++i) {
            if (newPlace[size_t(i)] < 0)
                continue;
            // With four numbers and place 1 split off, the old places 0, 2 and 3 become 0, 1 and
            // 2. A refusal at old place 3 is thus passed on as 2, and one at place 1 is dropped.
            newPlace[size_t(i)] = int(rest.numbers.size());
            rest.numbers.append(entry.numbers[i]);
            rest.queueIds.push_back(entry.queueIds[size_t(i)]);
            if (i < entry.resume.size())
                rest.resume.append(entry.resume[i]);
            if (i < entry.fields.size())
                rest.fields.append(entry.fields[i]);
            if (i < entry.texts.size())
                rest.texts.append(entry.texts[i]);
            // A missing ID is filled with an empty one, so that the IDs after it stay with their
            // numbers.
            ids.append(i < answer.messageIds.size() ? answer.messageIds[i] : QString());
            for (size_t k = 0; k < more.size(); ++k)
                more[k].append(i < answer.moreIds[k].size() ? answer.moreIds[k][i] : QString());
        }
        QList<int> refusedPlaces;
        for (int i : answer.refusedIndexes)
            if (i >= 0 && i < entry.numbers.size() && newPlace[size_t(i)] >= 0)
                refusedPlaces.append(newPlace[size_t(i)]);
        rest.commaText = toCommaText(rest.numbers);
        if (rest.numbers.isEmpty()) {
            // Nothing of the batch was answered: the entry is done with.
            removeEntry(entry.id);
            // acceptIn() is not called on this path, so the charge has to be booked here.
            localbalance::addCharge(m_conn, answer.chargeUnits);
        } else {
            // The row keeps its ID, run and key and loses the numbers that were split off. Left at
            // the old size, it would offer them a second time beside their new entries.
            Statement shrink = m_conn.prepare(QStringLiteral(
                "UPDATE send_journal SET size = ?, comma_text = ?, queue_ids = ?, resume = ?, fields = ?, texts = ?"
                " WHERE id = ?"));
            shrink.bind(1, qint64(rest.numbers.size())).bind(2, rest.commaText).bind(3, idsText(rest.queueIds));
            if (rest.hasResume())
                shrink.bind(4, toJson(rest.resume));
            else
                shrink.bindNull(4);
            shrink.bind(5, fieldsJson(rest.fields)).bind(6, textsJson(rest.texts)).bind(7, entry.id).run();
            acceptIn(rest, part, answer.refused, answer.chargeUnits, ids, refusedPlaces, more);
        }
        entry = rest;
    }
    t.commit();
    // The place in the parts moves on only after the commit, so that a failed write leaves the
    // caller's entry at the part still to be settled.
    entry.nextPart = part + 1;
    entry.inFlight = -1;
    return out;
}

// Copies the numbers at the given places, with all that belongs to them, into a new entry that
// starts at the same part. Places outside the entry are skipped; if none is left, an empty entry
// comes back and nothing is written. The caller holds the transaction.
JournalEntry SendJournal::splitOff(const JournalEntry &entry, int part, const QList<gateway::PartialNumber> &places,
                                   bool inFlight)
{
    JournalEntry e;
    for (const gateway::PartialNumber &p : places) {
        if (p.index < 0 || p.index >= entry.numbers.size())
            continue;
        e.numbers.append(entry.numbers[p.index]);
        e.queueIds.push_back(entry.queueIds[size_t(p.index)]);
        e.resume.append(p.resume);
        if (p.index < entry.fields.size())
            e.fields.append(entry.fields[p.index]);
        if (p.index < entry.texts.size())
            e.texts.append(entry.texts[p.index]);
    }
    if (e.numbers.isEmpty())
        return {};
    e.run = entry.run;
    // The new entry holds other numbers than the batch that was sent, so it gets a key of its own.
    e.key = gateway::randomToken();
    e.parts = entry.parts;
    e.nextPart = part;
    e.extra = entry.extra;
    e.gateway = entry.gateway;
    e.commaText = toCommaText(e.numbers);
    e.inFlight = inFlight ? part : -1;
    if (!e.hasResume())
        e.resume.clear();
    // A list that covers only some of the numbers cannot be matched by place and is dropped; the
    // same goes for the texts.
    if (e.fields.size() != e.numbers.size())
        e.fields.clear();
    if (e.texts.size() != e.numbers.size())
        e.texts.clear();
    insertEntry(e);
    // The row is needed at once: without it the entry would read as not begun and repeat the parts
    // before this one. With inFlight, next_part and in_flight are equal, which is what
    // unknownNumbers() counts.
    Statement progress = m_conn.prepare(
        QStringLiteral("INSERT INTO send_progress (entry, next_part, done, in_flight) VALUES (?, ?, 0, ?)"));
    progress.bind(1, e.id).bind(2, qint64(part));
    if (inFlight)
        progress.bind(3, qint64(part));
    else
        progress.bindNull(3);
    progress.run();
    return e;
}

// Does the booking for a part and opens no transaction itself: acceptPart() has one open, so that
// charge, log, progress and refusals hold together or not at all.
void SendJournal::acceptIn(JournalEntry &entry, int part, const std::vector<RefusedNumber> &refused,
                           qint64 chargeUnits, const QStringList &messageIds, const QList<int> &refusedIndexes,
                           const std::vector<QStringList> &moreIds)
{
    localbalance::addCharge(m_conn, chargeUnits);
    // The numbers belong to the run that took them from the list, also
    // when a later run settled the part. A part that went as several SMS
    // with IDs of their own (a whole text split by the gateway) is logged
    // as that many messages, so that each SMS's report counts.
    DeliveryLog log(m_conn);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Only an entry of a single part can be logged this way, since the log's part numbers are used
    // for the SMS. Two further ID lists give logParts 3: messageIds is logged above as part 0, the
    // others as 1 and 2, tied to the first call's rows by firstRow.
    const bool asSms = !moreIds.empty() && entry.parts.size() == 1;
    const int logParts = asSms ? int(moreIds.size()) + 1 : int(entry.parts.size());
    qint64 firstRow = log.accepted(entry.run, part, logParts, entry.numbers, messageIds, refusedIndexes, now,
                                   entry.firstRow);
    if (asSms)
        for (size_t k = 0; k < moreIds.size(); ++k)
            log.accepted(entry.run, int(k) + 1, logParts, entry.numbers, moreIds[k], refusedIndexes, now, firstRow);
    // Both forms write the row whether or not one exists, and clear the in-flight mark. REPLACE
    // puts a whole new row in place of the old one, so every column worth keeping, first_row too,
    // must be given.
    Statement step = m_conn.prepare(
        m_conn.isPostgres()
            ? QStringLiteral("INSERT INTO send_progress (entry, next_part, done, in_flight, first_row) VALUES (?, ?, ?, NULL, ?)"
                             " ON CONFLICT (entry) DO UPDATE SET next_part = excluded.next_part, done = excluded.done,"
                             " in_flight = NULL, first_row = excluded.first_row")
            : QStringLiteral("INSERT OR REPLACE INTO send_progress (entry, next_part, done, in_flight, first_row)"
                             " VALUES (?, ?, ?, NULL, ?)"));
    // The entry is done when the part just accepted was the last: of 3 parts, part 2 gives
    // next_part 3 and done 1, part 1 gives 2 and 0.
    step.bind(1, entry.id).bind(2, qint64(part + 1)).bind(3, qint64(part + 1 >= entry.parts.size() ? 1 : 0));
    if (firstRow > 0)
        step.bind(4, firstRow);
    else
        step.bindNull(4);
    step.run();
    if (!refused.empty()) {
        Statement s = m_conn.prepare(
            QStringLiteral("INSERT INTO send_refused (at, number, part, code, reason, run) VALUES (?, ?, ?, ?, ?, ?)"));
        for (const RefusedNumber &r : refused) {
            s.bind(1, r.at).bind(2, r.number).bind(3, qint64(r.part)).bind(4, qint64(r.code)).bind(5, r.reason);
            if (r.run.isEmpty())
                s.bindNull(6);
            else
                s.bind(6, r.run);
            s.run();
            s.reset();
        }
    }
    entry.firstRow = firstRow;
}

// Stores a new entry and fills in its creation time and ID; the caller must have set commaText and
// the lists. It writes no progress row, which reads as an entry not begun.
void SendJournal::insertEntry(JournalEntry &e)
{
    e.created = QDateTime::currentDateTime().toString(Qt::ISODate);
    Statement put = m_conn.prepare(QStringLiteral(
        "INSERT INTO send_journal (run, created, idem_key, parts, extra, size, comma_text, queue_ids, resume, gateway,"
        " fields, texts)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    put.bind(1, e.run)
        .bind(2, e.created)
        .bind(3, QString::fromLatin1(e.key))
        .bind(4, toJson(e.parts))
        .bind(5, e.extra.isNull() ? QStringLiteral("") : e.extra)
        .bind(6, qint64(e.numbers.size()))
        .bind(7, e.commaText)
        .bind(8, idsText(e.queueIds));
    if (e.hasResume())
        put.bind(9, toJson(e.resume));
    else
        put.bindNull(9);
    // NULL, not empty text, stands for "no gateway yet": nameFirstGateway() looks for exactly
    // that.
    if (e.gateway.isEmpty())
        put.bindNull(10);
    else
        put.bind(10, e.gateway);
    put.bind(11, fieldsJson(e.fields)).bind(12, textsJson(e.texts));
    put.run();
    // Read straight after the insert, before another one on this connection can change it. The
    // progress row and later updates find the entry by this ID.
    e.id = m_conn.lastInsertId();
}

// Deletes the entry with its progress. Callers wrap it in a transaction, as one row without the
// other would be misread.
void SendJournal::removeEntry(qint64 id)
{
    Statement entry = m_conn.prepare(QStringLiteral("DELETE FROM send_journal WHERE id = ?"));
    entry.bind(1, id).run();
    Statement progress = m_conn.prepare(QStringLiteral("DELETE FROM send_progress WHERE entry = ?"));
    progress.bind(1, id).run();
}

// Gives up an entry and returns its numbers to the queue, each to its old place if it had one.
// Numbers with ID 0 are appended only if boxToQueue is set and are otherwise dropped. Return and
// removal are one transaction, so that a number is not in the queue and the journal at once.
void SendJournal::release(const JournalEntry &entry, bool boxToQueue)
{
    Transaction t(m_conn);
    SendQueue queue(m_conn);
    for (qsizetype i = 0; i < entry.numbers.size(); ++i) {
        const qint64 id = entry.queueIds[size_t(i)];
        const QString fields = i < entry.fields.size() && !entry.fields[i].isEmpty() ? entry.fields[i] : QString();
        if (id != 0) {
            // IDs are never given out twice, but should the place be taken,
            // the number still goes back.
            if (queue.putBack(id, entry.numbers[i], fields))
                continue;
        } else if (!boxToQueue) {
            continue;
        }
        queue.appendWithFields(entry.numbers[i], fields);
    }
    removeEntry(entry.id);
    t.commit();
}

void SendJournal::setGateway(JournalEntry &entry, const QString &gateway)
{
    // An unchanged gateway costs no write.
    if (entry.gateway == gateway)
        return;
    Statement s = m_conn.prepare(QStringLiteral("UPDATE send_journal SET gateway = ? WHERE id = ?"));
    s.bind(1, gateway).bind(2, entry.id).run();
    entry.gateway = gateway;
}

// Gives a gateway to all entries stored without one; those that have one keep it.
void SendJournal::nameFirstGateway(const QString &gateway)
{
    Statement s = m_conn.prepare(QStringLiteral("UPDATE send_journal SET gateway = ? WHERE gateway IS NULL"));
    s.bind(1, gateway).run();
}

// The row changes before the entry in memory, so a failed write leaves the old key in both. From
// then on openEntries() also returns the new key.
void SendJournal::rekey(JournalEntry &entry, const QByteArray &key)
{
    Statement s = m_conn.prepare(QStringLiteral("UPDATE send_journal SET idem_key = ? WHERE id = ?"));
    s.bind(1, QString::fromLatin1(key)).bind(2, entry.id).run();
    entry.key = key;
}

// Removes the entry without returning its numbers to the queue, unlike release().
void SendJournal::drop(const JournalEntry &entry)
{
    Transaction t(m_conn);
    removeEntry(entry.id);
    t.commit();
}

// Lists refusals in the order they were stored. acceptIn() writes an empty run as NULL, and here
// it becomes empty text again.
std::vector<RefusedNumber> SendJournal::refusedNumbers()
{
    std::vector<RefusedNumber> out;
    Statement s = m_conn.prepare(QStringLiteral("SELECT at, number, part, code, reason, coalesce(run, '') FROM send_refused ORDER BY id"));
    while (s.next())
        out.push_back({s.text(0), s.text(1), int(s.integer(2)), int(s.integer(3)), s.text(4), s.text(5)});
    return out;
}

void SendJournal::clearRefusedNumbers()
{
    m_conn.exec(QStringLiteral("DELETE FROM send_refused"));
}

} // namespace qunfa
