/*
 * Serves the send queue as a list addressed by row number, appends numbers to it, runs plain
 * commands and sizes SQLite's page cache around large jobs. Opening the list only counts its rows;
 * the accessors then go through locate(), which on SQLite extends one growing buffer with load()
 * and on PostgreSQL reuses or fetches a page with page(). Both fill the same Rows layout from
 * inside const methods, so asking for a value can run SQL and throw. appendAll() keeps the count,
 * buffer and pages in line with what it stored.
 */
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
    // The floor decides for small lists, up to about 335,000 rows. A million rows give 1,000,000 *
    // 100 / 1024 = 97,656 KiB, if a quarter of the memory allows that much.
    constexpr qint64 kFloorKib = 32 * 1024;
    const qint64 physicalKib = qint64(::sysconf(_SC_PHYS_PAGES)) * (::sysconf(_SC_PAGESIZE) / 1024);
    // sysconf gives -1 for what it cannot tell, which leaves no positive size here and makes the
    // ceiling 512 MiB. The inner qMax keeps the ceiling from falling below the floor, as qBound
    // requires.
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
    // SQLite reads a negative cache_size as KiB and a positive one as pages, so the minus is part
    // of the unit, and m_old must go back with the sign it was read with.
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

void ListQuery::Rows::add(qint64 id, const char *utf8, int size)
{
    // Each row adds one entry to ids, null and offsets, a NULL one too: after an 11-digit number
    // and a NULL the offsets are 0, 11, 11. Only the flag in null tells a NULL from an empty
    // number.
    ids.push_back(id);
    null.push_back(utf8 == nullptr);
    text.append(utf8, size);
    offsets.push_back(quint32(text.size()));
}

void ListQuery::Rows::addFields(const char *utf8, int size)
{
    fieldText.append(utf8, size);
    fieldOffsets.push_back(quint32(fieldText.size()));
}

void ListQuery::Rows::truncate(qsizetype rows)
{
    // offsets has one entry more than there are rows, and its last one is the length of text to
    // keep: 0, 11, 22, 33 cut to two rows leaves 0, 11, 22 and 22 bytes.
    ids.resize(rows);
    null.resize(rows);
    offsets.resize(rows + 1);
    text.truncate(offsets.back());
    if (fieldOffsets.size() > size_t(rows) + 1) {
        fieldOffsets.resize(rows + 1);
        fieldText.truncate(fieldOffsets.back());
    }
}

QStringList ListQuery::Rows::fields(qsizetype i, qsizetype columns) const
{
    if (size_t(i) + 1 >= fieldOffsets.size())
        return RecipientFields::decode({}, columns);
    return RecipientFields::decode(
        QString::fromUtf8(fieldText.constData() + fieldOffsets[i], fieldOffsets[i + 1] - fieldOffsets[i]), columns);
}

ListQuery::ListQuery(Connection &conn) : m_conn(conn) {}

void ListQuery::open()
{
    if (m_open)
        return;
    m_rows = Rows();
    m_pages.clear();
    m_fetched = 0;
    m_count = 0;
    m_paged = m_conn.isPostgres();
    {
        // Only the count: the rows come as they are asked for.
        const JobCache cache = JobCache::forScan(m_conn);
        SendQueue queue(m_conn);
        m_count = qsizetype(queue.count());
        if (m_paged && m_count > 0) {
            // page() counts from these two when no held page lies nearer. An empty list has
            // neither, and locate() turns down every row of it before they are used.
            m_firstId = queue.firstId();
            m_lastId = queue.lastId();
        }
    }
    m_fieldNames = RecipientFields::names(m_conn);
    // Set once the count and the names are in, so that a database error above leaves the list
    // closed, and before the listeners run, so that they find it open.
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
    m_rows = Rows();
    std::map<qsizetype, Page>().swap(m_pages);
    m_fieldNames.clear();
    m_count = 0;
    notify(false);
}

qsizetype ListQuery::rowsRead() const
{
    if (!m_paged)
        return m_rows.size();
    qsizetype held = 0;
    for (const auto &entry : m_pages)
        held += entry.second.rows.size();
    return held;
}

bool ListQuery::load(qsizetype row) const
{
    qsizetype read = m_rows.size();
    while (read <= row && read < m_count) {
        // A screen or more, and more the further the reader goes, so that a
        // walk over the whole list takes few statements.
        constexpr qsizetype kFirst = 256;
        // Up to the row asked for, but at least 256 and at least as many again as are held: a walk
        // from row 0 reads 256, 256, 512, 1024 and so on, 13 statements for a million rows. A
        // first jump to row 5000 reads 5001 at once.
        const qsizetype want = qMin(m_count - read, qMax(row + 1 - read, qMax(kFirst, read)));
        std::optional<JobCache> cache;
        if (want > 65536)
            cache.emplace(m_conn, -1);
        const qint64 after = read > 0 ? m_rows.ids.back() : std::numeric_limits<qint64>::min();
        auto keep = [this](qint64 id, const char *text, int size) { m_rows.add(id, text, size); };
        SendQueue queue(m_conn);
        const qsizetype got =
            m_fieldNames.isEmpty()
                ? qsizetype(queue.readPage(after, qint64(want), keep))
                : qsizetype(queue.readPage(after, qint64(want),
                                           [&](qint64 id, const char *text, int size, const char *f, int fSize) {
                                               keep(id, text, size);
                                               m_rows.addFields(f, fSize);
                                           }));
        read += got;
        if (got < want)
            m_count = read; // rows went meanwhile, by another program
    }
    return row < read;
}

const ListQuery::Rows &ListQuery::page(qsizetype index) const
{
    const auto held = m_pages.find(index);
    if (held != m_pages.end()) {
        held->second.used = ++m_useClock;
        return held->second.rows;
    }
    const qsizetype start = index * kPageRows;
    const qsizetype end = qMin(m_count, start + kPageRows);
    // The nearest rows with a known ID on either side: the list's first and
    // last, and the edges of the pages held.
    qsizetype below = 0, above = m_count - 1;
    qint64 belowId = m_firstId, aboveId = m_lastId;
    for (const auto &[i, p] : m_pages) {
        if (p.rows.size() == 0)
            continue;
        const qsizetype first = i * kPageRows, last = first + p.rows.size() - 1;
        if (last <= start && last > below) {
            below = last;
            belowId = p.rows.ids.back();
        }
        if (first >= end - 1 && first < above) {
            above = first;
            aboveId = p.rows.ids.front();
        }
    }
    Page &made = m_pages[index];
    made.used = ++m_useClock;
    const bool withFields = !m_fieldNames.isEmpty();
    try {
        SendQueue queue(m_conn);
        // With 10,000 rows and only the two ends known, page 1 covers rows 4096 to 8191: forward
        // is 4096 and backward 9999 - 8191 = 1808, so with gaps in the IDs it is read from the
        // end.
        const qsizetype forward = start - below, backward = above - (end - 1);
        // IDs are unique and ascending, so an ID distance equal to the row distance leaves no room
        // for a gap: with IDs 1 to 10,000, row 4096 has ID 4097 and nothing needs skipping.
        if (aboveId - belowId == above - below || forward <= backward) {
            // Without gaps between the two, the ID at `start` is known.
            const bool dense = aboveId - belowId == above - below;
            queue.readFrom(dense ? belowId + forward : belowId, false, dense ? 0 : forward, end - start,
                           [&](qint64 id, const char *text, int size, const char *f, int fSize) {
                               made.rows.add(id, text, size);
                               if (withFields)
                                   made.rows.addFields(f, fSize);
                           });
        } else {
            // From the far side, highest first.
            struct Row {
                qint64 id;
                std::optional<QByteArray> text;
                QByteArray fields;
            };
            std::vector<Row> back;
            queue.readFrom(aboveId, true, backward, end - start,
                           [&](qint64 id, const char *text, int size, const char *f, int fSize) {
                               back.push_back({id, text ? std::optional(QByteArray(text, size)) : std::nullopt,
                                               withFields ? QByteArray(f, fSize) : QByteArray()});
                           });
            // Added in reverse so that this page is in ascending ID order like the others; the
            // edge IDs taken from held pages above and the lookup by place both rely on it.
            for (auto row = back.rbegin(); row != back.rend(); ++row) {
                made.rows.add(row->id, row->text ? row->text->constData() : nullptr,
                              row->text ? int(row->text->size()) : 0);
                if (withFields)
                    made.rows.addFields(row->fields.constData(), int(row->fields.size()));
            }
        }
    } catch (...) {
        // The page entered the map before its read, so a failed one has to go, or the next call
        // would take it for held.
        m_pages.erase(index);
        throw;
    }
    m_fetched += made.rows.size();
    // The map is at most one page over the limit here, so one erasure is enough. The new page has
    // the highest clock value and is never the one chosen, and erasing another std::map entry
    // leaves the reference to it valid.
    if (m_pages.size() > kPagesKept) {
        auto oldest = m_pages.begin();
        for (auto p = m_pages.begin(); p != m_pages.end(); ++p)
            if (p->second.used < oldest->second.used)
                oldest = p;
        m_pages.erase(oldest);
    }
    return made.rows;
}

const ListQuery::Rows *ListQuery::locate(qsizetype row, qsizetype *at) const
{
    if (!m_paged) {
        *at = row;
        return load(row) ? &m_rows : nullptr;
    }
    if (row < 0 || row >= m_count)
        return nullptr;
    const Rows &p = page(row / kPageRows);
    *at = row % kPageRows;
    return *at < p.size() ? &p : nullptr;
}

qint64 ListQuery::id(qsizetype row) const
{
    qsizetype at = 0;
    const Rows *r = locate(row, &at);
    return r ? r->ids[at] : 0;
}

QByteArray ListQuery::mobileUtf8(qsizetype row) const
{
    qsizetype at = 0;
    const Rows *r = locate(row, &at);
    if (!r)
        return {};
    return r->text.mid(r->offsets[at], r->offsets[at + 1] - r->offsets[at]);
}

QString ListQuery::mobile(qsizetype row) const
{
    qsizetype at = 0;
    const Rows *r = locate(row, &at);
    if (!r)
        return {};
    return QString::fromUtf8(r->text.constData() + r->offsets[at], r->offsets[at + 1] - r->offsets[at]);
}

QStringList ListQuery::fields(qsizetype row) const
{
    qsizetype at = 0;
    const Rows *r = m_fieldNames.isEmpty() ? nullptr : locate(row, &at);
    if (!r)
        return RecipientFields::decode({}, m_fieldNames.size());
    return r->fields(at, m_fieldNames.size());
}

bool ListQuery::isNull(qsizetype row) const
{
    qsizetype at = 0;
    const Rows *r = locate(row, &at);
    return !r || r->null[at];
}

qsizetype ListQuery::appendAll(const QStringList &mobiles)
{
    if (!m_open)
        open();
    const bool ownTransaction = !m_conn.inTransaction();
    // New rows come last in ID order: they join what was read when all of the
    // list was, and are read with the rest otherwise.
    const bool allRead = !m_paged && m_rowsWanted && m_rows.size() == m_count;
    qsizetype posted = 0;
    qint64 firstId = 0, lastId = 0;
    QString failure;
    std::optional<Transaction> transaction;
    if (ownTransaction)
        transaction.emplace(m_conn, Transaction::Deferred);
    try {
        SendQueue queue(m_conn);
        for (const QString &mobile : mobiles) {
            const qint64 id = queue.append(mobile);
            if (allRead) {
                const QByteArray utf8 = mobile.toUtf8();
                m_rows.add(id, mobile.isNull() ? nullptr : utf8.constData(), int(utf8.size()));
                // The new row has no field values but still needs its entry, or fieldOffsets would
                // fall out of step with ids.
                if (!m_fieldNames.isEmpty())
                    m_rows.addFields(nullptr, 0);
            }
            if (posted == 0)
                firstId = id;
            lastId = id;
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
            if (allRead)
                m_rows.truncate(m_rows.size() - posted);
            posted = 0;
            failure = e.message();
        }
    }
    if (m_paged && posted > 0) {
        // The last page held grows: it is fetched again when asked for.
        m_pages.erase(m_pages.lower_bound(m_count / kPageRows), m_pages.end());
        if (m_count == 0)
            m_firstId = firstId;
        m_lastId = lastId;
    }
    m_count += posted;
    if (posted > 0)
        notify(true);
    // Thrown last, after the count and the notice, so that rows stored before the failure are
    // already in the list when the caller learns of it.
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
    // O'Brien becomes 'O''Brien'. The doubling comes before the outer quotes are added, or those
    // would be doubled too.
    out.replace(u'\'', QStringLiteral("''"));
    return u'\'' + out + u'\'';
}

} // namespace qunfa
