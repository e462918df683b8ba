#pragma once
// The list query over the send queue, the command object
// (ADOCommand1) and the page cache of queue-wide jobs, on a connection of
// sqlite.h (ADOConnection1).

#include <QByteArray>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <vector>

#include "storage/sqlite.h"

namespace qunfa {

// The page cache of a job over the send queue, sized for the rows the queue
// holds at the job's end and given back afterwards. Numbers go into the
// Mobile index at random places, so once the index outgrows the cache every
// row reads and writes pages again that it had a moment ago: a million rows
// more then cost several times the first million. Pages are taken only as
// they are used.
class JobCache {
public:
    // rows < 0: the cache of a scan (forScan).
    JobCache(Connection &conn, qint64 rows);
    ~JobCache();
    JobCache(const JobCache &) = delete;
    JobCache &operator=(const JobCache &) = delete;
    // The cache for a queue of that many rows, in KiB.
    static qint64 kibFor(qint64 rows);

    // A whole-table read (the list, a count) visits every page once: the
    // cache of a scan is small, for memory's sake, and given back after it.
    static JobCache forScan(Connection &conn) { return JobCache(conn, -1); }

private:
    Connection &m_conn;
    qint64 m_old = 0;
};

// ADOCommand1: statements on the open connection; the text is used as given.
class Command {
public:
    explicit Command(Connection &conn) : m_conn(conn) {}
    // Way 1: runs the statement and returns the number of rows it changed.
    int execute(const QString &sql);
    // The same with bound parameters (? in the text).
    int execute(const QString &sql, const QVariantList &params);

private:
    Connection &m_conn;
};

// The list: "select * from sendqueue" in ID order. An opening counts the
// rows; the rows themselves are read in ID order as they are first asked
// for, so a list of a million shows its first screen at once and a pass over
// the whole list (a send run) reads it in a handful of statements. The
// numbers read are held in one UTF-8 buffer (about 25 MB for a million);
// closing and opening again starts afresh. Rows that another program deletes
// meanwhile end the list early: rowCount() then shrinks, and a row past its
// end reads as a NULL number with ID 0.
//
// On PostgreSQL, where a list may hold tens of millions, rows come in pages
// of kPageRows by their place in the list, each fetched from the nearest
// row whose ID is known (the first, the last, an edge of a page held), and
// only the kPagesKept pages used last are held: a jump to the end reads the
// last page alone. Rows that other stations delete or add meanwhile may
// shift the rows of pages read later, until the list is opened again; a
// page that comes short reads as NULL numbers with ID 0 past its end.
class ListQuery {
public:
    explicit ListQuery(Connection &conn);

    void open();     // opens the connection on first use
    void close();
    void reopen() { close(); open(); }
    bool isOpen() const { return m_open; }

    // Whether the rows may be read (the default) or only counted: a run that
    // shows no list needs rowCount() alone. Without rows, id() and mobile()
    // must not be called; appended rows are counted.
    void setRowsWanted(bool wanted) { m_rowsWanted = wanted; }
    bool rowsWanted() const { return m_rowsWanted; }

    qsizetype rowCount() const { return m_count; }
    qint64 id(qsizetype row) const;
    QString mobile(qsizetype row) const;
    QByteArray mobileUtf8(qsizetype row) const;
    bool isNull(qsizetype row) const;
    // How many rows are held now, and how many were read from the database
    // since the opening (more than held where pages were let go).
    qsizetype rowsRead() const;
    qsizetype rowsFetched() const { return m_paged ? m_fetched : m_rows.size(); }
    static constexpr qsizetype kPageRows = 4096;
    static constexpr size_t kPagesKept = 64;
    // The further columns the list keeps beside each number, as read at the
    // opening (storage/recipient_fields.h); empty for numbers only.
    const QStringList &fieldNames() const { return m_fieldNames; }
    // A row's values of those columns, one per name.
    QStringList fields(qsizetype row) const;

    // Way 4: appends numbers in order as new rows, posted at once and part of
    // the snapshot right away; one transaction is committed up to the first
    // failing post, so every number before a failure is stored. Returns how
    // many were posted; throws AppendError after a failure.
    struct AppendError {
        qsizetype posted;
        QString message;
    };
    qsizetype appendAll(const QStringList &mobiles);

    // Runs after every opening.
    std::function<void()> afterOpen;
    // Runs when the snapshot changed: appended is true when rows were only
    // added at its end, false after an opening or a closing.
    std::function<void(bool appended)> changed;

private:
    // Rows as read: their IDs, numbers in one UTF-8 buffer and, where the
    // list keeps columns, their stored fields in another.
    struct Rows {
        std::vector<qint64> ids;
        std::vector<quint32> offsets{0}; // start of row i in text; size + 1 entries
        std::vector<bool> null;
        QByteArray text;
        std::vector<quint32> fieldOffsets{0}; // start of row i in fieldText; size + 1 entries
        QByteArray fieldText;
        qsizetype size() const { return qsizetype(ids.size()); }
        void add(qint64 id, const char *utf8, int size);
        void addFields(const char *utf8, int size);
        void truncate(qsizetype rows);
        QStringList fields(qsizetype i, qsizetype columns) const;
    };
    void notify(bool appended);
    // Reads rows after those read so far until `row` is read or the list ends;
    // false when the list ended before it.
    bool load(qsizetype row) const;
    // The rows that hold `row` and its place in them; nullptr past the end.
    const Rows *locate(qsizetype row, qsizetype *at) const;
    // PostgreSQL: page `index`, fetched unless held.
    const Rows &page(qsizetype index) const;
    Connection &m_conn;
    bool m_open = false;
    bool m_rowsWanted = true;
    bool m_paged = false;
    // Read on demand by the const accessors: the list as the caller sees it
    // does not change when more of it is read.
    mutable qsizetype m_count = 0;
    mutable Rows m_rows; // SQLite: the rows from the first on
    struct Page {
        Rows rows;
        quint64 used = 0;
    };
    mutable std::map<qsizetype, Page> m_pages; // PostgreSQL: by index
    mutable quint64 m_useClock = 0;
    mutable qsizetype m_fetched = 0;
    qint64 m_firstId = 0, m_lastId = 0; // PostgreSQL: of the first and the last row
    QStringList m_fieldNames;
};

// Reads the whole list as one state of the database: on a server, other
// stations take and add rows while it is read, and rows read by their place
// would shift under the reader (a number read twice, one missed, a page
// come short). The list is opened again inside the snapshot.
template <class Read>
auto readListAtOnce(Connection &conn, ListQuery &list, Read read) -> decltype(read())
{
    if (!conn.isPostgres())
        return read();
    Transaction t(conn, Transaction::Snapshot);
    list.reopen();
    auto out = read();
    t.commit();
    return out;
}

// The SQL string literal: the value in single quotes, inner quotes doubled.
QString sqlLiteral(const QString &value);

} // namespace qunfa
