#include "sending/delivery_log.h"

#include "storage/sqlite.h"

#include <QHash>
#include <optional>

namespace qunfa {

namespace {

// A number the gateway refused at once: it has a row, so that the rows of
// a batch follow its order, but no message and no place in any count.
constexpr int kRefused = 5;

bool isFinal(int state)
{
    return state >= int(DeliveryState::Delivered);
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
    return QStringLiteral("=%1/%2/%3").arg(run).arg(part).arg(number);
}

// The states of a run's numbers, counted afresh.
CountDelta countRun(Connection &conn, const RunInfo &run)
{
    CountDelta c;
    Statement s = conn.prepare(QStringLiteral(
        "SELECT state, count(*) FROM delivery WHERE id BETWEEN ? AND ? AND run = ? GROUP BY state"));
    s.bind(1, run.firstRow).bind(2, run.lastRow).bind(3, run.id);
    while (s.next())
        c.add(int(s.integer(0)), s.integer(1));
    return c;
}

} // namespace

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
    std::vector<bool> refused(size_t(numbers.size()), false);
    for (const int i : refusedIndexes)
        if (i >= 0 && i < numbers.size())
            refused[size_t(i)] = true;
    const auto idOf = [&](qsizetype i) { return i < messageIds.size() ? messageIds[i] : QString(); };
    Statement message = m_conn.prepare(
        QStringLiteral("INSERT OR IGNORE INTO delivery_msg (msg_id, row, part, state) VALUES (?, ?, ?, 0)"));
    // A message ID seen before (another gateway's, long ago) now names this
    // one. (Not INSERT OR REPLACE: SQLite takes it ten times as long.)
    Statement relink = m_conn.prepare(QStringLiteral("UPDATE delivery_msg SET row = ?, part = ?, state = 0 WHERE msg_id = ?"));
    // Without an ID, a number twice in one batch is one message to Kannel's
    // report: the first keeps the key.
    Statement placed = m_conn.prepare(
        QStringLiteral("INSERT OR IGNORE INTO delivery_msg (msg_id, row, part, state) VALUES (?, ?, ?, 0)"));
    const auto addMessage = [&](qsizetype i, qint64 row) {
        const QString id = idOf(i);
        if (id.isEmpty()) {
            placed.bind(1, placeKey(info->id, part, numbers[i])).bind(2, row).bind(3, qint64(part)).run();
        } else if (message.bind(1, id).bind(2, row).bind(3, qint64(part)).run() == 0) {
            relink.bind(1, row).bind(2, qint64(part)).bind(3, id).run();
        }
    };
    qint64 waiting = 0;
    if (part == 0) {
        // One writer (the caller's transaction): the rows follow each other.
        Statement put = m_conn.prepare(QStringLiteral(
            "INSERT INTO delivery (run, number, parts, state, accepted) VALUES (?, ?, ?, ?, ?)"));
        put.bind(1, info->id).bind(3, qint64(std::max(parts, 1))).bind(5, now);
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            put.bind(2, numbers[i]).bind(4, qint64(refused[size_t(i)] ? kRefused : 0)).run();
            const qint64 row = m_conn.lastInsertId();
            if (i == 0)
                firstRow = row;
            if (!refused[size_t(i)]) {
                addMessage(i, row);
                ++waiting;
            }
        }
    } else {
        for (qsizetype i = 0; i < numbers.size(); ++i)
            if (!refused[size_t(i)])
                addMessage(i, firstRow + i);
    }
    const qint64 lastRow = firstRow + numbers.size() - 1;
    Statement touch = m_conn.prepare(QStringLiteral(
        "UPDATE delivery_runs SET last_accepted = ?, parts = max(parts, ?), waiting = waiting + ?,"
        " first_row = CASE WHEN first_row = 0 OR first_row > ? THEN ? ELSE first_row END,"
        " last_row = max(last_row, ?) WHERE id = ?"));
    touch.bind(1, now).bind(2, qint64(parts)).bind(3, waiting).bind(4, firstRow).bind(5, firstRow).bind(6, lastRow)
        .bind(7, info->id).run();
    return firstRow;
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
    Statement findMessage = m_conn.prepare(QStringLiteral("SELECT row, state, id FROM delivery_msg WHERE msg_id = ?"));
    Statement setMessage = m_conn.prepare(QStringLiteral("UPDATE delivery_msg SET state = ? WHERE id = ?"));
    Statement findNumber = m_conn.prepare(QStringLiteral("SELECT run, parts, state, done FROM delivery WHERE id = ?"));
    Statement setNumber = m_conn.prepare(
        QStringLiteral("UPDATE delivery SET state = ?, done = ?, error = ?, at = ? WHERE id = ?"));
    QHash<QString, qint64> runIds; // Kannel's run IDs, looked up once
    QHash<qint64, CountDelta> deltas;
    for (const DeliveryReport &r : reports) {
        QString key = r.messageId;
        if (key.isEmpty()) {
            auto it = runIds.constFind(r.run);
            if (it == runIds.cend()) {
                const std::optional<RunInfo> info = findRun(m_conn, r.run);
                it = runIds.insert(r.run, info ? info->id : 0);
            }
            if (*it == 0 || r.part < 0) {
                ++result.unknown;
                continue;
            }
            key = placeKey(*it, r.part, r.number);
        }
        findMessage.bind(1, key);
        if (!findMessage.next()) {
            findMessage.reset();
            ++result.unknown;
            continue;
        }
        const qint64 row = findMessage.integer(0);
        const int old = int(findMessage.integer(1));
        const qint64 message = findMessage.integer(2);
        findMessage.reset();
        const int now_ = int(r.state);
        // Final states stay; a report cannot move a message back.
        if (isFinal(old) || now_ <= old) {
            ++result.repeated;
            continue;
        }
        findNumber.bind(1, row);
        if (!findNumber.next()) {
            findNumber.reset();
            ++result.unknown;
            continue;
        }
        const qint64 run = findNumber.integer(0);
        const int parts = int(findNumber.integer(1)), before = int(findNumber.integer(2));
        int done = int(findNumber.integer(3));
        findNumber.reset();
        // Given up already: what comes after the window changes nothing.
        if (before == int(DeliveryState::Expired)) {
            ++result.repeated;
            continue;
        }
        setMessage.bind(1, qint64(now_)).bind(2, message).run();
        // A number is delivered when every part is; one failed part fails it.
        int after = before;
        if (r.state == DeliveryState::Delivered) {
            ++done;
            if (!isFinal(before) && done >= parts)
                after = int(DeliveryState::Delivered);
        } else if (r.state == DeliveryState::Failed || r.state == DeliveryState::Expired) {
            if (!isFinal(before))
                after = now_;
        }
        setNumber.bind(1, qint64(after)).bind(2, qint64(done)).bind(3, qint64(r.error)).bind(4, r.at > 0 ? r.at : now)
            .bind(5, row).run();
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
            "SELECT id, first_row, last_row FROM delivery_runs WHERE waiting > 0 AND last_accepted < ?"));
        s.bind(1, acceptedBefore);
        while (s.next())
            due.push_back({s.integer(0), s.integer(1), s.integer(2)});
    }
    qint64 expired = 0;
    Statement mark = m_conn.prepare(QStringLiteral(
        "UPDATE delivery SET state = 4, at = ? WHERE id BETWEEN ? AND ? AND run = ? AND state < 2"));
    Statement store = m_conn.prepare(QStringLiteral(
        "UPDATE delivery_runs SET waiting = ?, delivered = ?, failed = ?, expired = ? WHERE id = ?"));
    for (const RunInfo &run : due) {
        expired += mark.bind(1, now).bind(2, run.firstRow).bind(3, run.lastRow).bind(4, run.id).run();
        // Rare and whole: counted afresh rather than step by step.
        const CountDelta c = countRun(m_conn, run);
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
    case 5: return Text::say("未送达（短信中心未说明原因）");
    default: return Text::say("未送达（代码%1）").arg(error);
    }
}

} // namespace qunfa
