/*
 * Keeps the delivery state of sent numbers in the database and answers questions about it per run.
 * accepted() writes a row per number and a key per message; apply() finds the message behind a
 * report by that key, moves its state and its number's state forward, and adjusts the run's
 * counts. A report that comes before its message is parked in delivery_orphans until accepted()
 * logs the message. expireWaiting() gives up on runs whose last batch is too old. The counts in
 * delivery_runs are stored totals, so a change to a number's state must reach them too.
 */
#include "sending/delivery_log.h"

#include "storage/sqlite.h"

#include <QHash>
#include <optional>

namespace qunfa {

namespace {

// A number the gateway refused at once: it has a row, so that the rows of
// a batch follow its order, but no message and no place in any count.
constexpr int kRefused = 5;

// Rests on the order of DeliveryState: the states that end a message must be those from Delivered
// upward.
bool isFinal(int state)
{
    return state >= int(DeliveryState::Delivered);
}

// Per run: the change to its counts, flushed once per batch.
struct CountDelta {
    qint64 waiting = 0, delivered = 0, failed = 0, expired = 0;

    // A number going from Waiting to Delivered gives waiting -1 and delivered +1.
    void move(int from, int to)
    {
        add(from, -1);
        add(to, +1);
    }
    void add(int state, qint64 n)
    {
        // Waiting and AtSmsc share one counter, so a move between them cancels out. kRefused falls
        // to the default and is counted nowhere.
        switch (state) {
        case int(DeliveryState::Waiting):
        case int(DeliveryState::AtSmsc): waiting += n; break;
        case int(DeliveryState::Delivered): delivered += n; break;
        case int(DeliveryState::Failed): failed += n; break;
        case int(DeliveryState::Expired): expired += n; break;
        default: break;
        }
    }
};

// Adds the collected changes to the stored totals, with one UPDATE per run however many reports
// touched it. The statement adds rather than sets, so running it twice for the same changes would
// count them twice.
void flush(Connection &conn, const QHash<qint64, CountDelta> &deltas)
{
    Statement s = conn.prepare(QStringLiteral(
        "UPDATE delivery_runs SET waiting = waiting + ?, delivered = delivered + ?, failed = failed + ?,"
        " expired = expired + ? WHERE id = ?"));
    for (auto it = deltas.begin(); it != deltas.end(); ++it) {
        const CountDelta &d = it.value();
        s.bind(1, d.waiting).bind(2, d.delivered).bind(3, d.failed).bind(4, d.expired).bind(5, it.key()).run();
    }
}

// A run's key and the span of delivery rows its batches cover. Rows of other runs may lie inside
// the span, so queries use it to narrow the scan and still compare the run. Both ends are 0 until
// a batch is logged.
struct RunInfo {
    qint64 id = 0;
    qint64 firstRow = 0, lastRow = 0;
};

std::optional<RunInfo> findRun(Connection &conn, const QString &run)
{
    Statement s = conn.prepare(QStringLiteral("SELECT id, first_row, last_row FROM delivery_runs WHERE run = ?"));
    s.bind(1, run);
    if (!s.next())
        return std::nullopt;
    return RunInfo{s.integer(0), s.integer(1), s.integer(2)};
}

// The key of a message the gateway gave no ID for: Kannel's report names
// it by run, part and number. "=" starts no ID of qunfa's gateway.
QString placeKey(qint64 run, int part, const QString &number)
{
    // Run 7, part 0 gives "=7/0/" followed by the number. accepted() stores this text and apply()
    // builds it again to search, so both must go through here.
    return QStringLiteral("=%1/%2/%3").arg(run).arg(part).arg(number);
}

// The states of a run's numbers, counted afresh.
CountDelta countRun(Connection &conn, const RunInfo &run)
{
    // Here the struct holds totals, not changes: each group is added to zero.
    CountDelta c;
    Statement s = conn.prepare(QStringLiteral(
        "SELECT state, count(*) FROM delivery WHERE id BETWEEN ? AND ? AND run = ? GROUP BY state"));
    s.bind(1, run.firstRow).bind(2, run.lastRow).bind(3, run.id);
    while (s.next())
        c.add(int(s.integer(0)), s.integer(1));
    return c;
}

} // namespace

// Logs one part of a batch. Part 0 creates the numbers' rows and returns the ID of the first; for
// later parts the caller must hand that ID back with the same numbers in the same order, because
// number i is found at firstRow + i (first row 101 puts the third number at 103). An empty batch,
// or a later part without a row ID, writes nothing and returns firstRow as given.
qint64 DeliveryLog::accepted(const QString &run, int part, int parts, const QStringList &numbers,
                             const QStringList &messageIds, const QList<int> &refusedIndexes, qint64 now,
                             qint64 firstRow)
{
    if (numbers.isEmpty() || (part > 0 && firstRow <= 0))
        return firstRow;
    std::optional<RunInfo> info = findRun(m_conn, run);
    if (!info) {
        Statement add = m_conn.prepare(QStringLiteral(
            "INSERT INTO delivery_runs (run, parts, last_accepted, first_row, last_row) VALUES (?, ?, ?, 0, 0)"));
        add.bind(1, run).bind(2, qint64(std::max(parts, 1))).bind(3, now).run();
        info = RunInfo{m_conn.lastInsertId(), 0, 0};
    }
    // One flag per number, so the loops below need no search; an index outside the batch is passed
    // over.
    std::vector<bool> refused(size_t(numbers.size()), false);
    for (const int i : refusedIndexes)
        if (i >= 0 && i < numbers.size())
            refused[size_t(i)] = true;
    // A missing or empty ID is replaced by the key that apply() rebuilds from a report's run, part
    // and number.
    const auto keyOf = [&](qsizetype i) {
        const QString id = i < messageIds.size() ? messageIds[i] : QString();
        return id.isEmpty() ? placeKey(info->id, part, numbers[i]) : id;
    };
    qint64 waiting = 0;
    if (part == 0) {
        // Later parts find a number's row as firstRow + its place, so a
        // batch's rows follow each other: one writer at a time (the caller's
        // transaction on a file; on a server, stations take turns here
        // until their transaction ends).
        if (m_conn.isPostgres())
            m_conn.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7160003)"));
        // The first part's message lives in its number's row.
        Statement put = m_conn.prepare(QStringLiteral(
            "INSERT INTO delivery (run, number, parts, state, accepted, msg_id) VALUES (?, ?, ?, ?, ?, ?)"));
        put.bind(1, info->id).bind(3, qint64(std::max(parts, 1))).bind(5, now);
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            // A refused number gets a NULL key, which no report can match, but still takes a row,
            // so that firstRow + i stays right for the numbers after it.
            const bool isRefused = refused[size_t(i)];
            put.bind(2, numbers[i]).bind(4, qint64(isRefused ? kRefused : 0));
            if (isRefused)
                put.bindNull(6);
            else
                put.bind(6, keyOf(i));
            put.run();
            if (i == 0)
                firstRow = m_conn.lastInsertId();
            // Counts numbers, not messages: later parts leave waiting at 0, so a number of three
            // parts is counted once.
            waiting += isRefused ? 0 : 1;
        }
    } else {
        Statement message = m_conn.prepare(
            QStringLiteral("INSERT INTO delivery_msg (msg_id, row, part, state) VALUES (?, ?, ?, 0)"));
        message.bind(3, qint64(part));
        // Refused numbers are skipped here, yet i still counts them, which keeps each message
        // pointing at its own number's row.
        for (qsizetype i = 0; i < numbers.size(); ++i)
            if (!refused[size_t(i)])
                message.bind(1, keyOf(i)).bind(2, firstRow + i).run();
    }
    // The UPDATE below widens the run's span: a first batch in rows 101 to 200 turns 0, 0 into
    // 101, 200, and a second in 201 to 250 moves just the end. last_accepted is renewed by later
    // parts as well, which restarts the wait that expireWaiting() measures.
    const qint64 lastRow = firstRow + numbers.size() - 1;
    // One text for both backends: neither max(a, b) nor greatest(a, b) is in both.
    Statement touch = m_conn.prepare(QStringLiteral(
        "UPDATE delivery_runs SET last_accepted = ?1, parts = CASE WHEN parts > ?2 THEN parts ELSE ?2 END,"
        " waiting = waiting + ?3, first_row = CASE WHEN first_row = 0 OR first_row > ?4 THEN ?4 ELSE first_row END,"
        " last_row = CASE WHEN last_row > ?5 THEN last_row ELSE ?5 END WHERE id = ?6"));
    touch.bind(1, now).bind(2, qint64(parts)).bind(3, waiting).bind(4, firstRow).bind(5, lastRow).bind(6, info->id).run();
    // Comes last: a parked report can be applied only once its message has a row and its number is
    // in the waiting count.
    adoptOrphans(messageIds, now);
    return firstRow;
}

void DeliveryLog::adoptOrphans(const QStringList &messageIds, qint64 now)
{
    {
        // One look spares a query per message ID when nothing is parked.
        Statement any = m_conn.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM delivery_orphans)"));
        if (!any.next() || any.integer(0) == 0)
            return;
    }
    Statement find = m_conn.prepare(
        QStringLiteral("SELECT state, error, at FROM delivery_orphans WHERE msg_id = ?"));
    Statement forget = m_conn.prepare(QStringLiteral("DELETE FROM delivery_orphans WHERE msg_id = ?"));
    // Collected first and applied together after the loop, because apply() may write to
    // delivery_orphans itself.
    std::vector<DeliveryReport> reports;
    for (const QString &id : messageIds) {
        if (id.isEmpty())
            continue;
        find.bind(1, id);
        const bool found = find.next();
        if (found) {
            DeliveryReport r;
            r.messageId = id;
            r.state = DeliveryState(find.integer(0));
            r.error = int(find.integer(1));
            r.at = find.integer(2);
            reports.push_back(r);
        }
        // Ends the read before the same row is deleted and the next ID is bound.
        find.reset();
        if (found)
            forget.bind(1, id).run();
    }
    if (!reports.empty())
        apply(reports, now);
}

// Applies the reports in order and counts them as applied, repeated or unknown. Message and number
// are read from the tables anew for each report, so two reports about one number in the same call
// build on each other; just the run totals wait for flush().
ApplyResult DeliveryLog::apply(const std::vector<DeliveryReport> &reports, qint64 now)
{
    ApplyResult result;
    if (reports.empty())
        return result;
    // Inside the caller's transaction when there is one (the cursor moves with it).
    std::optional<Transaction> t;
    if (!m_conn.inTransaction())
        t.emplace(m_conn);
    // A first part's message is its number's row; a later part's has one of its own.
    Statement firstParts = m_conn.prepare(QStringLiteral(
        "SELECT id, msg_state, run, parts, state, done FROM delivery WHERE msg_id = ?"));
    Statement laterParts = m_conn.prepare(QStringLiteral(
        "SELECT m.id, m.state, d.run, d.parts, d.state, d.done, d.id FROM delivery_msg m JOIN delivery d ON d.id = m.row"
        " WHERE m.msg_id = ?"));
    Statement setFirst = m_conn.prepare(QStringLiteral(
        "UPDATE delivery SET msg_state = ?, state = ?, done = ?, error = ?, at = ? WHERE id = ?"));
    Statement setMessage = m_conn.prepare(QStringLiteral("UPDATE delivery_msg SET state = ? WHERE id = ?"));
    Statement keepOrphan = m_conn.prepare(
        m_conn.isPostgres()
            ? QStringLiteral("INSERT INTO delivery_orphans (msg_id, state, error, at, came) VALUES (?, ?, ?, ?, ?)"
                             " ON CONFLICT DO NOTHING")
            : QStringLiteral("INSERT OR IGNORE INTO delivery_orphans (msg_id, state, error, at, came) VALUES (?, ?, ?, ?, ?)"));
    Statement raiseOrphan = m_conn.prepare(QStringLiteral(
        "UPDATE delivery_orphans SET state = ?, error = ?, at = ? WHERE msg_id = ? AND state < ?"));
    Statement setNumber = m_conn.prepare(
        QStringLiteral("UPDATE delivery SET state = ?, done = ?, error = ?, at = ? WHERE id = ?"));
    // old is the state of the message itself, state that of its number; with several parts the two
    // can differ. done is how many parts have been delivered so far.
    struct Found {
        qint64 message = 0, run = 0, number = 0; // message: its row (its number's, for a first part)
        int old = -1, parts = 1, state = 0, done = 0;
        bool first = false;
    };
    // Among the messages under a key (an ID another gateway gave again, a
    // number twice in a batch without IDs), the first still open takes the
    // report.
    const auto find = [&](const QString &key) {
        // With two messages under one key, the first Delivered and the second Waiting, the second
        // is chosen. An open choice is not replaced; when all are final the first stays, and the
        // report ends as repeated.
        std::optional<Found> chosen;
        const auto consider = [&](const Found &f) {
            if (!chosen || (isFinal(chosen->old) && !isFinal(f.old)))
                chosen = f;
        };
        firstParts.bind(1, key);
        while (firstParts.next())
            consider({firstParts.integer(0), firstParts.integer(2), firstParts.integer(0), int(firstParts.integer(1)),
                      int(firstParts.integer(3)), int(firstParts.integer(4)), int(firstParts.integer(5)), true});
        firstParts.reset();
        // Later parts are searched only when the first parts gave no open message.
        if (!chosen || isFinal(chosen->old)) {
            laterParts.bind(1, key);
            while (laterParts.next())
                consider({laterParts.integer(0), laterParts.integer(2), laterParts.integer(6), int(laterParts.integer(1)),
                          int(laterParts.integer(3)), int(laterParts.integer(4)), int(laterParts.integer(5)), false});
            laterParts.reset();
        }
        return chosen;
    };
    QHash<QString, qint64> runIds; // Kannel's run IDs, looked up once
    QHash<qint64, CountDelta> deltas;
    for (const DeliveryReport &r : reports) {
        QString key = r.messageId;
        if (key.isEmpty()) {
            auto it = runIds.constFind(r.run);
            if (it == runIds.cend()) {
                // An unknown run is remembered as 0, so further reports for it cost no second
                // query.
                const std::optional<RunInfo> info = findRun(m_conn, r.run);
                it = runIds.insert(r.run, info ? info->id : 0);
            }
            if (*it == 0 || r.part < 0) {
                ++result.unknown;
                continue;
            }
            key = placeKey(*it, r.part, r.number);
        }
        const std::optional<Found> f = find(key);
        if (!f) {
            ++result.unknown;
            // Kept for a message logged later: its latest state.
            if (!r.messageId.isEmpty() && r.state != DeliveryState::Waiting) {
                // The insert does nothing when the ID is already parked, and the UPDATE after it
                // takes the new state only if it is higher. A parked AtSmsc thus becomes
                // Delivered, while an AtSmsc that comes after Delivered changes nothing.
                keepOrphan.bind(1, r.messageId).bind(2, qint64(r.state)).bind(3, qint64(r.error))
                    .bind(4, r.at > 0 ? r.at : now).bind(5, now).run();
                raiseOrphan.bind(1, qint64(r.state)).bind(2, qint64(r.error)).bind(3, r.at > 0 ? r.at : now)
                    .bind(4, r.messageId).bind(5, qint64(r.state)).run();
            }
            continue;
        }
        // The message's state decides first: with AtSmsc stored, another AtSmsc or a late Waiting
        // counts as repeated, while Delivered goes through.
        const int old = f->old, now_ = int(r.state);
        // Final states stay; a report cannot move a message back. Given up
        // already: what comes after the window changes nothing.
        if (isFinal(old) || now_ <= old || f->state == int(DeliveryState::Expired)) {
            ++result.repeated;
            continue;
        }
        const qint64 run = f->run;
        const int parts = f->parts, before = f->state;
        int done = f->done;
        // A number is delivered when every part is; one failed part fails it.
        int after = before;
        // With two parts, the first Delivered makes done 1 and leaves the number as it was; the
        // second makes it 2 and the number Delivered. If a part has failed before, done still
        // rises but the number stays Failed. An AtSmsc report moves the message alone.
        if (r.state == DeliveryState::Delivered) {
            ++done;
            if (!isFinal(before) && done >= parts)
                after = int(DeliveryState::Delivered);
        } else if (r.state == DeliveryState::Failed || r.state == DeliveryState::Expired) {
            if (!isFinal(before))
                after = now_;
        }
        const qint64 at = r.at > 0 ? r.at : now;
        // For a first part, message and number share a row, so one UPDATE writes both states.
        if (f->first) {
            setFirst.bind(1, qint64(now_)).bind(2, qint64(after)).bind(3, qint64(done)).bind(4, qint64(r.error))
                .bind(5, at).bind(6, f->number).run();
        } else {
            setMessage.bind(1, qint64(now_)).bind(2, f->message).run();
            setNumber.bind(1, qint64(after)).bind(2, qint64(done)).bind(3, qint64(r.error)).bind(4, at)
                .bind(5, f->number).run();
        }
        if (before != after)
            deltas[run].move(before, after);
        ++result.applied;
    }
    // Before the commit, so that the totals and the numbers' states change together.
    flush(m_conn, deltas);
    // A transaction opened by the caller is left open; its commit stays with the caller.
    if (t)
        t->commit();
    return result;
}

// Marks the numbers still open as expired and returns how many there were. The age is that of the
// run, not of the number: a batch accepted recently keeps the earlier batches of the same run
// waiting too.
qint64 DeliveryLog::expireWaiting(qint64 acceptedBefore, qint64 now)
{
    Transaction t(m_conn);
    // Read into a list first, since the loop further down updates delivery_runs, the table this
    // query walks.
    std::vector<RunInfo> due;
    {
        Statement s = m_conn.prepare(QStringLiteral(
            "SELECT id, first_row, last_row FROM delivery_runs WHERE waiting > 0 AND last_accepted < ?"));
        s.bind(1, acceptedBefore);
        while (s.next())
            due.push_back({s.integer(0), s.integer(1), s.integer(2)});
    }
    qint64 expired = 0;
    // Changes the number's state and leaves its messages' own states alone. That is why apply()
    // also checks the number for Expired before it takes a report.
    Statement mark = m_conn.prepare(QStringLiteral(
        "UPDATE delivery SET state = 4, at = ? WHERE id BETWEEN ? AND ? AND run = ? AND state < 2"));
    Statement store = m_conn.prepare(QStringLiteral(
        "UPDATE delivery_runs SET waiting = ?, delivered = ?, failed = ?, expired = ? WHERE id = ?"));
    {
        // Parked reports are dropped by the same limit, measured from when they came in and not
        // from the time they name.
        Statement purge = m_conn.prepare(QStringLiteral("DELETE FROM delivery_orphans WHERE came < ?"));
        purge.bind(1, acceptedBefore).run();
    }
    for (const RunInfo &run : due) {
        expired += mark.bind(1, now).bind(2, run.firstRow).bind(3, run.lastRow).bind(4, run.id).run();
        // Rare and whole: counted afresh rather than step by step.
        const CountDelta c = countRun(m_conn, run);
        // Sets the totals outright, unlike flush(), so the result does not depend on what was
        // stored before.
        store.bind(1, c.waiting).bind(2, c.delivered).bind(3, c.failed).bind(4, c.expired).bind(5, run.id).run();
    }
    t.commit();
    return expired;
}

// An unknown run gives zeros, the same as a run with nothing counted.
DeliveryCounts DeliveryLog::counts(const QString &run)
{
    Statement s = m_conn.prepare(
        QStringLiteral("SELECT delivered, failed, expired, waiting FROM delivery_runs WHERE run = ?"));
    s.bind(1, run);
    if (!s.next())
        return {};
    return {s.integer(0), s.integer(1), s.integer(2), s.integer(3)};
}

// Lists the failed and the expired numbers in the order of their rows. Numbers refused at once
// have a state of their own and are not among them; an unknown run gives an empty list.
std::vector<FailedNumber> DeliveryLog::failed(const QString &run)
{
    std::vector<FailedNumber> out;
    const std::optional<RunInfo> info = findRun(m_conn, run);
    if (!info)
        return out;
    Statement s = m_conn.prepare(QStringLiteral(
        "SELECT number, state, error, coalesce(at, 0) FROM delivery WHERE id BETWEEN ? AND ? AND run = ?"
        " AND state IN (3, 4) ORDER BY id"));
    s.bind(1, info->firstRow).bind(2, info->lastRow).bind(3, info->id);
    while (s.next()) {
        const auto state = DeliveryState(s.integer(1));
        const int error = int(s.integer(2));
        out.push_back({s.text(0), state, error, reason(state, error), s.integer(3)});
    }
    return out;
}

// Asks the stored totals instead of the numbers' rows, so the answer is as good as the counts kept
// by accepted(), apply() and expireWaiting().
bool DeliveryLog::anyWaiting()
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM delivery_runs WHERE waiting > 0)"));
    return s.next() && s.integer(0) != 0;
}

QHash<QString, DeliveryCounts> DeliveryLog::countsByRun()
{
    QHash<QString, DeliveryCounts> out;
    Statement s = m_conn.prepare(QStringLiteral("SELECT run, delivered, failed, expired, waiting FROM delivery_runs"));
    while (s.next())
        out.insert(s.text(0), {s.integer(1), s.integer(2), s.integer(3), s.integer(4)});
    return out;
}

// Newest first, by the order in which the runs were first logged.
QStringList DeliveryLog::runs()
{
    QStringList out;
    Statement s = m_conn.prepare(QStringLiteral("SELECT run FROM delivery_runs ORDER BY id DESC"));
    while (s.next())
        out.append(s.text(0));
    return out;
}

// An empty text means that no position has been stored for this source.
QString DeliveryLog::cursor(const QString &source)
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT cursor FROM delivery_cursor WHERE source = ?"));
    s.bind(1, source);
    return s.next() ? s.text(0) : QString();
}

// Replaces the source's earlier position, so one row per source remains. Called in the same
// transaction as apply(), it keeps the position from moving ahead of the reports.
void DeliveryLog::setCursor(const QString &source, const QString &cursor)
{
    Statement s = m_conn.prepare(
        m_conn.isPostgres() ? QStringLiteral("INSERT INTO delivery_cursor (source, cursor) VALUES (?, ?)"
                                             " ON CONFLICT (source) DO UPDATE SET cursor = excluded.cursor")
                            : QStringLiteral("INSERT OR REPLACE INTO delivery_cursor (source, cursor) VALUES (?, ?)"));
    s.bind(1, source).bind(2, cursor).run();
}

Text DeliveryLog::stateText(DeliveryState state)
{
    switch (state) {
    case DeliveryState::Waiting: return Text::say("等待回执");
    case DeliveryState::AtSmsc: return Text::say("已提交短信中心");
    case DeliveryState::Delivered: return Text::say("已送达");
    case DeliveryState::Failed: return Text::say("发送失败");
    case DeliveryState::Expired: return Text::say("已过期");
    }
    return {};
}

// Expired is answered before the code is looked at, so error matters just for Failed. A code
// without a text of its own is shown as a number: 7 gives "未送达（代码7）".
Text DeliveryLog::reason(DeliveryState state, int error)
{
    if (state == DeliveryState::Expired)
        return Text::say("在回执期限内没有收到回执");
    if (state != DeliveryState::Failed)
        return stateText(state);
    switch (error) {
    case 1: return Text::say("空号（号码不存在）");
    case 2: return Text::say("关机或不在服务区");
    case 3: return Text::say("被运营商拦截");
    case 4: return Text::say("短信中心拒收");
    case 5: return Text::say("未送达（短信中心未说明原因）");
    default: return Text::say("未送达（代码%1）").arg(error);
    }
}

} // namespace qunfa
