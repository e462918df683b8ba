#include "storage/recipient_db.h"

#include "storage/recipient_fields.h"
#include "storage/send_queue.h"

#include <limits>
#include <optional>

#include <unistd.h>

namespace qunfa {

// ------------------------------------------------------------------ JobCache

qint64 JobCache::kibFor(qint64 rows)
{
    // The table and the index take some 60 bytes a row with 4 KiB pages;
    // the rest is room for the sorter of queue-wide statements. Never more
    // than a quarter of the machine's memory.
    constexpr qint64 kBytesPerRow = 100;
    constexpr qint64 kFloorKib = 32 * 1024;
    const qint64 physicalKib = qint64(::sysconf(_SC_PHYS_PAGES)) * (::sysconf(_SC_PAGESIZE) / 1024);
    const qint64 ceilingKib = physicalKib > 0 ? qMax(kFloorKib, physicalKib / 4) : 512 * 1024;
    return qBound(kFloorKib, rows * kBytesPerRow / 1024, ceilingKib);
}

JobCache::JobCache(Connection &conn, qint64 rows) : m_conn(conn)
{
    // The server sizes its own buffers.
    if (conn.isPostgres())
        return;
    // The engine's own default for a scan.
    constexpr qint64 kScanKib = 2000;
    Statement s = conn.prepare(QStringLiteral("PRAGMA cache_size"));
    m_old = s.next() ? s.integer(0) : 0;
    s.reset();
    conn.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(rows < 0 ? kScanKib : kibFor(rows)));
}

JobCache::~JobCache()
{
    if (m_conn.isPostgres())
        return;
    try {
        // Shrinking gives the pages back.
        m_conn.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_old));
    } catch (...) {
        // Only the memory use is at stake.
    }
}

// ------------------------------------------------------------------- Command

int Command::execute(const QString &sql)
{
    return execute(sql, {});
}

int Command::execute(const QString &sql, const QVariantList &params)
{
    if (params.isEmpty()) {
        // The text may hold several statements (no parameters are parsed).
        m_conn.exec(sql);
        return m_conn.changes();
    }
    Statement s = m_conn.prepare(sql);
    for (int i = 0; i < params.size(); ++i)
        s.bindVariant(i + 1, params[i]);
    s.run();
    return m_conn.changes();
}

// ----------------------------------------------------------------- ListQuery

ListQuery::ListQuery(Connection &conn) : m_conn(conn) {}

void ListQuery::open()
{
    if (m_open)
        return;
    m_ids.clear();
    m_offsets.assign(1, 0);
    m_null.clear();
    m_text.clear();
    m_fieldOffsets.assign(1, 0);
    m_fieldText.clear();
    m_count = 0;
    {
        // Only the count: the rows come as they are asked for.
        const JobCache cache = JobCache::forScan(m_conn);
        m_count = qsizetype(SendQueue(m_conn).count());
    }
    m_fieldNames = RecipientFields::names(m_conn);
    m_open = true;
    notify(false);
    if (afterOpen)
        afterOpen();
}

void ListQuery::close()
{
    if (!m_open)
        return;
    m_open = false;
    std::vector<qint64>().swap(m_ids);
    std::vector<quint32>().swap(m_offsets);
    std::vector<bool>().swap(m_null);
    m_text = QByteArray();
    std::vector<quint32>().swap(m_fieldOffsets);
    m_fieldText = QByteArray();
    m_fieldNames.clear();
    m_count = 0;
    notify(false);
}

bool ListQuery::load(qsizetype row) const
{
    qsizetype read = qsizetype(m_ids.size());
    while (read <= row && read < m_count) {
        // A screen or more, and more the further the reader goes, so that a
        // walk over the whole list takes few statements.
        constexpr qsizetype kFirst = 256;
        const qsizetype want = qMin(m_count - read, qMax(row + 1 - read, qMax(kFirst, read)));
        std::optional<JobCache> cache;
        if (want > 65536)
            cache.emplace(m_conn, -1);
        const qint64 after = read > 0 ? m_ids.back() : std::numeric_limits<qint64>::min();
        auto keep = [this](qint64 id, const char *text, int size) {
            m_ids.push_back(id);
            m_null.push_back(text == nullptr);
            m_text.append(text, size);
            m_offsets.push_back(quint32(m_text.size()));
        };
        SendQueue queue(m_conn);
        const qsizetype got =
            m_fieldNames.isEmpty()
                ? qsizetype(queue.readPage(after, qint64(want), keep))
                : qsizetype(queue.readPage(after, qint64(want),
                                           [&](qint64 id, const char *text, int size, const char *f, int fSize) {
                                               keep(id, text, size);
                                               m_fieldText.append(f, fSize);
                                               m_fieldOffsets.push_back(quint32(m_fieldText.size()));
                                           }));
        read += got;
        if (got < want)
            m_count = read; // rows went meanwhile, by another program
    }
    return row < read;
}

qint64 ListQuery::id(qsizetype row) const
{
    return load(row) ? m_ids[row] : 0;
}

QByteArray ListQuery::mobileUtf8(qsizetype row) const
{
    if (!load(row))
        return {};
    return m_text.mid(m_offsets[row], m_offsets[row + 1] - m_offsets[row]);
}

QString ListQuery::mobile(qsizetype row) const
{
    if (!load(row))
        return {};
    return QString::fromUtf8(m_text.constData() + m_offsets[row], m_offsets[row + 1] - m_offsets[row]);
}

QStringList ListQuery::fields(qsizetype row) const
{
    if (m_fieldNames.isEmpty() || !load(row) || size_t(row) + 1 >= m_fieldOffsets.size())
        return RecipientFields::decode({}, m_fieldNames.size());
    return RecipientFields::decode(QString::fromUtf8(m_fieldText.constData() + m_fieldOffsets[row],
                                                     m_fieldOffsets[row + 1] - m_fieldOffsets[row]),
                                   m_fieldNames.size());
}

bool ListQuery::isNull(qsizetype row) const
{
    return !load(row) || m_null[row];
}

qsizetype ListQuery::appendAll(const QStringList &mobiles)
{
    if (!m_open)
        open();
    const bool ownTransaction = !m_conn.inTransaction();
    // New rows come last in ID order: they join what was read when all of the
    // list was, and are read with the rest otherwise.
    const bool allRead = m_rowsWanted && qsizetype(m_ids.size()) == m_count;
    qsizetype posted = 0;
    QString failure;
    std::optional<Transaction> transaction;
    if (ownTransaction)
        transaction.emplace(m_conn, Transaction::Deferred);
    try {
        SendQueue queue(m_conn);
        for (const QString &mobile : mobiles) {
            const qint64 id = queue.append(mobile);
            if (allRead) {
                m_ids.push_back(id);
                m_null.push_back(mobile.isNull());
                m_text.append(mobile.toUtf8());
                m_offsets.push_back(quint32(m_text.size()));
                if (!m_fieldNames.isEmpty())
                    m_fieldOffsets.push_back(quint32(m_fieldText.size()));
            }
            ++posted;
        }
    } catch (const DbError &e) {
        failure = e.message();
    }
    if (transaction) {
        try {
            transaction->commit();
        } catch (const DbError &e) {
            // Nothing was stored after all: the snapshot must not claim the rows.
            transaction.reset();
            if (allRead) {
                const qsizetype keep = m_ids.size() - posted;
                m_ids.resize(keep);
                m_null.resize(keep);
                m_offsets.resize(keep + 1);
                m_text.truncate(m_offsets.back());
                if (!m_fieldNames.isEmpty())
                    m_fieldOffsets.resize(keep + 1);
            }
            posted = 0;
            failure = e.message();
        }
    }
    m_count += posted;
    if (posted > 0)
        notify(true);
    if (!failure.isEmpty())
        throw AppendError{posted, failure};
    return posted;
}

void ListQuery::notify(bool appended)
{
    if (changed)
        changed(appended);
}

QString sqlLiteral(const QString &value)
{
    QString out = value;
    out.replace(u'\'', QStringLiteral("''"));
    return u'\'' + out + u'\'';
}

} // namespace qunfa
