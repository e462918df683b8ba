#include "sending/delivery_log.h"

#include "storage/sqlite.h"

#include <QHash>
#include <optional>
#include <algorithm>

namespace qunfa {

namespace {

bool isFinal(int state)
{
    return state >= int(DeliveryState::Delivered);
}

// A number's state from its messages' states: one failed or expired part
// decides it; it is delivered when every part is.
int numberState(const std::vector<int> &states, int parts)
{
    int delivered = 0;
    bool expired = false;
    for (const int s : states) {
        if (s == int(DeliveryState::Failed))
            return s;
        expired = expired || s == int(DeliveryState::Expired);
        delivered += s == int(DeliveryState::Delivered);
    }
    if (expired)
        return int(DeliveryState::Expired);
    return delivered >= parts ? int(DeliveryState::Delivered) : int(DeliveryState::Waiting);
}

// Per run: the change to its counts, flushed once per batch.
struct CountDelta {
    qint64 waiting = 0, delivered = 0, failed = 0, expired = 0;

    void move(int from, int to)
    {
        add(from, -1);
        add(to, +1);
    }
    void add(int state, qint64 n)
    {
        switch (DeliveryState(state)) {
        case DeliveryState::Waiting:
        case DeliveryState::AtSmsc: waiting += n; break;
        case DeliveryState::Delivered: delivered += n; break;
        case DeliveryState::Failed: failed += n; break;
        case DeliveryState::Expired: expired += n; break;
        }
    }
};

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

struct RunInfo {
    qint64 id = 0;
    int parts = 1;
};

std::optional<RunInfo> findRun(Connection &conn, const QString &run)
{
    Statement s = conn.prepare(QStringLiteral("SELECT id, parts FROM delivery_runs WHERE run = ?"));
    s.bind(1, run);
    if (!s.next())
        return std::nullopt;
    return RunInfo{s.integer(0), int(s.integer(1))};
}

} // namespace

void DeliveryLog::accepted(const QString &run, int part, int parts, const QStringList &numbers,
                           const QStringList &messageIds, const QList<int> &refusedIndexes, qint64 now)
{
    std::optional<RunInfo> info = findRun(m_conn, run);
    if (!info) {
        Statement add = m_conn.prepare(
            QStringLiteral("INSERT INTO delivery_runs (run, parts, last_accepted) VALUES (?, ?, ?)"));
        add.bind(1, run).bind(2, qint64(std::max(parts, 1))).bind(3, now).run();
        info = RunInfo{m_conn.lastInsertId(), std::max(parts, 1)};
    } else {
        Statement touch = m_conn.prepare(QStringLiteral(
            "UPDATE delivery_runs SET last_accepted = ?, parts = max(parts, ?) WHERE id = ?"));
        touch.bind(1, now).bind(2, qint64(parts)).bind(3, info->id).run();
    }
    std::vector<bool> refused(size_t(numbers.size()), false);
    for (const int i : refusedIndexes)
        if (i >= 0 && i < numbers.size())
            refused[size_t(i)] = true;
    Statement put = m_conn.prepare(QStringLiteral(
        "INSERT INTO delivery (run, number, part, msg_id, state, accepted) VALUES (?, ?, ?, ?, 0, ?)"));
    put.bind(1, info->id).bind(3, qint64(part)).bind(5, now);
    qint64 added = 0;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (refused[size_t(i)])
            continue;
        put.bind(2, numbers[i]);
        const QString id = i < messageIds.size() ? messageIds[i] : QString();
        if (id.isEmpty())
            put.bindNull(4);
        else
            put.bind(4, id);
        put.run();
        ++added;
    }
    // A number is counted with its first part; a later part keeps it waiting.
    if (part == 0 && added > 0) {
        Statement count = m_conn.prepare(QStringLiteral("UPDATE delivery_runs SET waiting = waiting + ? WHERE id = ?"));
        count.bind(1, added).bind(2, info->id).run();
    }
}

ApplyResult DeliveryLog::apply(const std::vector<DeliveryReport> &reports, qint64 now)
{
    ApplyResult result;
    if (reports.empty())
        return result;
    // Inside the caller's transaction when there is one (the cursor moves with it).
    std::optional<Transaction> t;
    if (!m_conn.inTransaction())
        t.emplace(m_conn);
    Statement byId = m_conn.prepare(QStringLiteral(
        "SELECT d.id, d.run, d.number, d.state, r.parts FROM delivery d JOIN delivery_runs r ON r.id = d.run"
        " WHERE d.msg_id = ?"));
    Statement byPlace = m_conn.prepare(QStringLiteral(
        "SELECT d.id, d.run, d.number, d.state, r.parts FROM delivery_runs r JOIN delivery d ON d.run = r.id"
        " WHERE r.run = ? AND d.number = ? AND d.part = ?"));
    Statement siblings = m_conn.prepare(QStringLiteral("SELECT id, state FROM delivery WHERE run = ? AND number = ?"));
    Statement update = m_conn.prepare(QStringLiteral("UPDATE delivery SET state = ?, error = ?, at = ? WHERE id = ?"));
    QHash<qint64, CountDelta> deltas;
    for (const DeliveryReport &r : reports) {
        Statement &find = r.messageId.isEmpty() ? byPlace : byId;
        if (r.messageId.isEmpty())
            find.bind(1, r.run).bind(2, r.number).bind(3, qint64(r.part));
        else
            find.bind(1, r.messageId);
        // A message ID the gateway gave twice (another gateway, long ago):
        // the report goes to the message that still waits.
        qint64 row = 0, run = 0;
        int old = -1, parts = 1;
        QString number;
        bool found = false;
        while (find.next()) {
            found = true;
            const int state = int(find.integer(3));
            if (old < 0 || (isFinal(old) && !isFinal(state))) {
                row = find.integer(0);
                run = find.integer(1);
                number = find.text(2);
                old = state;
                parts = int(find.integer(4));
            }
        }
        find.reset();
        if (!found) {
            ++result.unknown;
            continue;
        }
        const int now_ = int(r.state);
        // Final states stay; a report cannot move a message back.
        if (isFinal(old) || now_ <= old) {
            ++result.repeated;
            continue;
        }
        int before = int(DeliveryState::Waiting), after = now_;
        if (parts > 1) {
            std::vector<int> was, will;
            siblings.bind(1, run).bind(2, number);
            while (siblings.next()) {
                const int s = int(siblings.integer(1));
                was.push_back(s);
                will.push_back(siblings.integer(0) == row ? now_ : s);
            }
            siblings.reset();
            before = numberState(was, parts);
            after = numberState(will, parts);
        }
        update.bind(1, qint64(now_)).bind(2, qint64(r.error)).bind(3, r.at > 0 ? r.at : now).bind(4, row).run();
        if (before != after)
            deltas[run].move(before, after);
        ++result.applied;
    }
    flush(m_conn, deltas);
    if (t)
        t->commit();
    return result;
}

qint64 DeliveryLog::expireWaiting(qint64 acceptedBefore, qint64 now)
{
    Transaction t(m_conn);
    std::vector<RunInfo> due;
    {
        Statement s = m_conn.prepare(QStringLiteral(
            "SELECT id, parts FROM delivery_runs WHERE waiting > 0 AND last_accepted < ?"));
        s.bind(1, acceptedBefore);
        while (s.next())
            due.push_back({s.integer(0), int(s.integer(1))});
    }
    qint64 expired = 0;
    Statement mark = m_conn.prepare(QStringLiteral(
        "UPDATE delivery SET state = 4, at = ? WHERE run = ? AND state < 2"));
    Statement recount = m_conn.prepare(QStringLiteral(
        "SELECT number, group_concat(state) FROM delivery WHERE run = ? GROUP BY number"));
    Statement store = m_conn.prepare(QStringLiteral(
        "UPDATE delivery_runs SET waiting = ?, delivered = ?, failed = ?, expired = ? WHERE id = ?"));
    for (const RunInfo &run : due) {
        expired += mark.bind(1, now).bind(2, run.id).run();
        // Rare and whole: counted afresh rather than step by step.
        CountDelta c;
        recount.bind(1, run.id);
        while (recount.next()) {
            std::vector<int> states;
            for (const QString &s : recount.text(1).split(u','))
                states.push_back(s.toInt());
            c.add(numberState(states, run.parts), 1);
        }
        recount.reset();
        store.bind(1, c.waiting).bind(2, c.delivered).bind(3, c.failed).bind(4, c.expired).bind(5, run.id).run();
    }
    t.commit();
    return expired;
}

DeliveryCounts DeliveryLog::counts(const QString &run)
{
    Statement s = m_conn.prepare(
        QStringLiteral("SELECT delivered, failed, expired, waiting FROM delivery_runs WHERE run = ?"));
    s.bind(1, run);
    if (!s.next())
        return {};
    return {s.integer(0), s.integer(1), s.integer(2), s.integer(3)};
}

std::vector<FailedNumber> DeliveryLog::failed(const QString &run)
{
    std::vector<FailedNumber> out;
    // A number once, by its first part that did not arrive.
    Statement s = m_conn.prepare(QStringLiteral(
        "SELECT d.number, d.state, d.error, coalesce(d.at, 0) FROM delivery_runs r JOIN delivery d ON d.run = r.id"
        " WHERE r.run = ? AND d.state IN (3, 4) ORDER BY d.id"));
    s.bind(1, run);
    QHash<QString, size_t> seen;
    while (s.next()) {
        const QString number = s.text(0);
        const auto state = DeliveryState(s.integer(1));
        const int error = int(s.integer(2));
        const auto it = seen.constFind(number);
        if (it != seen.cend()) {
            // A failure outranks an expiry.
            FailedNumber &f = out[*it];
            if (f.state == DeliveryState::Expired && state == DeliveryState::Failed)
                f = {number, state, error, reason(state, error), s.integer(3)};
            continue;
        }
        seen.insert(number, out.size());
        out.push_back({number, state, error, reason(state, error), s.integer(3)});
    }
    return out;
}

std::optional<qint64> DeliveryLog::oldestWaiting()
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT min(last_accepted) FROM delivery_runs WHERE waiting > 0"));
    if (s.next() && !s.isNull(0))
        return s.integer(0);
    return std::nullopt;
}

QStringList DeliveryLog::runs()
{
    QStringList out;
    Statement s = m_conn.prepare(QStringLiteral("SELECT run FROM delivery_runs ORDER BY id DESC"));
    while (s.next())
        out.append(s.text(0));
    return out;
}

QString DeliveryLog::cursor(const QString &source)
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT cursor FROM delivery_cursor WHERE source = ?"));
    s.bind(1, source);
    return s.next() ? s.text(0) : QString();
}

void DeliveryLog::setCursor(const QString &source, const QString &cursor)
{
    Statement s = m_conn.prepare(QStringLiteral("INSERT OR REPLACE INTO delivery_cursor (source, cursor) VALUES (?, ?)"));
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
    default: return Text::say("未送达（代码%1）").arg(error);
    }
}

} // namespace qunfa
