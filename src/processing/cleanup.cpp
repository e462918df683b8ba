#include "processing/cleanup.h"

#include "storage/carrier_prefixes.h"
#include "storage/send_queue.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qunfa {

Text filteredSummary(qsizetype removed)
{
    return Text::say("共过滤%1个号码").arg(removed);
}

Text filterFailedMessage(const Text &reason)
{
    return Text::say("查询失败 原因：%1").arg(reason);
}

namespace {

// The numbers seen so far: open addressing over offsets into one buffer of
// the numbers' bytes, a few bytes a number beyond the text itself.
class SeenNumbers {
public:
    explicit SeenNumbers(qint64 expected)
    {
        qint64 size = 1024;
        while (size < expected * 2)
            size *= 2;
        m_slots.assign(size_t(size), 0);
        m_bytes.reserve(size_t(expected) * 12);
    }

    // False when the number (without regard to ASCII case, as the column
    // compares) was seen before.
    bool insert(const char *text, int size)
    {
        if (m_used * 2 >= m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash(text, size) & mask;; i = (i + 1) & mask) {
            const quint32 slot = m_slots[i];
            if (slot == 0) {
                m_slots[i] = store(text, size);
                ++m_used;
                return true;
            }
            if (equal(slot, text, size))
                return false;
        }
    }

private:
    static char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
    static size_t hash(const char *text, int size)
    {
        size_t h = 1469598103934665603ull;
        for (int i = 0; i < size; ++i)
            h = (h ^ uchar(fold(text[i]))) * 1099511628211ull;
        return h ^ (h >> 29);
    }
    // Offset + 1 of a length-prefixed copy, so that 0 marks an empty slot.
    quint32 store(const char *text, int size)
    {
        const size_t at = m_bytes.size();
        const quint32 length = quint32(size);
        m_bytes.append(reinterpret_cast<const char *>(&length), sizeof length);
        m_bytes.append(text, size_t(size));
        if (at + 1 > std::numeric_limits<quint32>::max())
            throw DbError(Text::say("号码太多，无法在一次中过滤重复号码"));
        return quint32(at + 1);
    }
    bool equal(quint32 slot, const char *text, int size) const
    {
        quint32 length = 0;
        std::memcpy(&length, m_bytes.data() + slot - 1, sizeof length);
        if (length != quint32(size))
            return false;
        const char *kept = m_bytes.data() + slot - 1 + sizeof length;
        for (int i = 0; i < size; ++i)
            if (fold(kept[i]) != fold(text[i]))
                return false;
        return true;
    }
    void grow()
    {
        std::vector<quint32> old;
        old.swap(m_slots);
        m_slots.assign(old.size() * 2, 0);
        const size_t mask = m_slots.size() - 1;
        for (const quint32 slot : old) {
            if (slot == 0)
                continue;
            quint32 length = 0;
            std::memcpy(&length, m_bytes.data() + slot - 1, sizeof length);
            size_t i = hash(m_bytes.data() + slot - 1 + sizeof length, int(length)) & mask;
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<quint32> m_slots;
    std::string m_bytes;
    size_t m_used = 0;
};

} // namespace

qint64 removeDuplicates(Connection &conn, qint64 rows)
{
    // The server keeps the rows where they are.
    if (conn.isPostgres())
        return SendQueue(conn).removeDuplicatesOnServer();
    if (rows < 0) {
        rows = SendQueue(conn).count();
    }
    const JobCache cache(conn, rows);
    // A savepoint works inside and outside a running transaction alike.
    Savepoint savepoint(conn, QStringLiteral("dedupe"));
    qint64 removed = 0;
    {
        // Newest first: of each number the row met first, the one with the
        // highest ID, stays. Rows without a number always stay.
        std::vector<qint64> doomed;
        SendQueue queue(conn);
        {
            SeenNumbers seen(rows);
            queue.readNumbersNewestFirst([&](qint64 id, const char *text, int size) {
                if (!seen.insert(text, size))
                    doomed.push_back(id);
            });
        }
        // In ID order the table's pages are visited once each.
        std::sort(doomed.begin(), doomed.end());
        for (const qint64 id : doomed)
            queue.remove(id);
        removed = qint64(doomed.size());
    }
    savepoint.release();
    return removed;
}

qint64 removeCarrier(Connection &conn, NumberKind kind, qint64 rows)
{
    if (kind != NumberKind::Phs)
        prepareCarrierPrefixes(conn);
    const JobCache cache(conn, rows < 0 ? SendQueue(conn).count() : rows);
    SendQueue queue(conn);
    switch (kind) {
    case NumberKind::Mobile:
        return queue.removeCarrier(int(CarrierKind::Mobile));
    case NumberKind::Unicom:
        // 156 is in the table as 联通's, as it always was.
        return queue.removeCarrier(int(CarrierKind::Unicom));
    case NumberKind::Phs:
        break;
    }
    return queue.removePhs();
}

qint64 clearList(Connection &conn, qint64 rows)
{
    const JobCache cache(conn, rows < 0 ? SendQueue(conn).count() : rows);
    return SendQueue(conn).clear();
}

qint64 removeMatching(Connection &conn, const QList<ConditionRow> &conditions, qint64 rows)
{
    const BoundCondition condition = boundCondition(sendQueueFields(), conditions, conn.isPostgres());
    if (condition.text.isEmpty())
        return 0;
    const JobCache cache(conn, rows < 0 ? SendQueue(conn).count() : rows);
    return SendQueue(conn).removeWhere(condition.text, condition.values);
}

void runAndReread(Workspace &ws, const std::function<void()> &work)
{
    work();
    ws.list.reopen();
}

void shuffleList(Connection &conn, qint64 rows)
{
    if (rows < 0) {
        rows = SendQueue(conn).count();
    }
    // The copy and the sorter want room for the whole queue twice.
    const JobCache cache(conn, 2 * rows);
    // A savepoint works inside and outside a running transaction alike.
    Savepoint savepoint(conn, QStringLiteral("shuffle"));
    // The savepoint takes the index's drop back with the rest.
    SendQueue(conn).shuffle();
    savepoint.release();
}

} // namespace qunfa
