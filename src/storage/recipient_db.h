#pragma once
// The database layer: one connection to info.db (ADOConnection1), the list
// query over the send queue (ADOQuery1) and the command object (ADOCommand1).

#include <QByteArray>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qunfa {

// Every database failure; what() is UTF-8, message() the text for the user.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

class Statement;

class Connection {
public:
    Connection(QString path, QString password);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an existing info.db with its password. Never creates a file: a
    // missing file or a wrong key is a DbError.
    void open();
    // Creates a new, empty database file keyed with the password (the
    // builder of the shipped file and tests use it; the program does not).
    void create();
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // The page size of the open file: kPageSize, or kOldPageSize for a file
    // made by an earlier version and not yet compacted.
    int pageSize() const { return m_pageSize; }
    static constexpr int kPageSize = 4096;
    static constexpr int kOldPageSize = 1024;
    QString path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // Runs one or more statements that return no rows.
    void exec(const QString &sql);
    Statement prepare(const QString &sql);

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    qint64 lastInsertId() const;
    int changes() const;

    // Writes a compacted copy of the open database to target under the same key.
    void exportTo(const QString &target);

    [[noreturn]] void fail(int rc, const QString &what) const;

private:
    void openWith(int flags);
    QString openFailure(sqlite3 *db, int rc) const;
    QString m_path;
    QString m_password;
    sqlite3 *m_db = nullptr;
    int m_pageSize = 0;
};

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

// A prepared statement with bound parameters (1-based, as in SQL).
class Statement {
public:
    Statement(Connection &conn, sqlite3_stmt *stmt);
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    ~Statement();

    Statement &bind(int index, const QString &value);
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, double value);
    Statement &bindNull(int index);
    Statement &bindVariant(int index, const QVariant &value);
    // Binds UTF-8 bytes as text without conversion (the fast path of bulk inserts).
    Statement &bindUtf8(int index, const char *data, int size);

    // Advances one row; false when done.
    bool next();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray utf8(int column) const;
    // The column's UTF-8 text without a copy; valid until the next step.
    const char *rawText(int column, int *size) const;
    bool isNull(int column) const;
    QVariant value(int column) const;

private:
    Connection *m_conn;
    sqlite3_stmt *m_stmt;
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

// ADOQuery1: "select * from sendqueue" in ID order. An opening counts the
// rows; the rows themselves are read in ID order as they are first asked
// for, so a list of a million shows its first screen at once and a pass over
// the whole list (a send run) reads it in a handful of statements. The
// numbers read are held in one UTF-8 buffer (about 25 MB for a million);
// closing and opening again starts afresh. Rows that another program deletes
// meanwhile end the list early: rowCount() then shrinks, and a row past its
// end reads as a NULL number with ID 0.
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
    // How many rows were read so far.
    qsizetype rowsRead() const { return qsizetype(m_ids.size()); }

    // Way 4: appends numbers in order as new rows, posted at once and part of
    // the snapshot right away; one transaction is committed up to the first
    // failing post, so every number before a failure is stored. Returns how
    // many were posted; throws AppendError after a failure.
    struct AppendError {
        qsizetype posted;
        QString message;
    };
    qsizetype appendAll(const QStringList &mobiles);

    // Runs after every opening (ADOQuery1AfterOpen).
    std::function<void()> afterOpen;
    // Runs when the snapshot changed: appended is true when rows were only
    // added at its end, false after an opening or a closing.
    std::function<void(bool appended)> changed;

private:
    void notify(bool appended);
    // Reads rows after those read so far until `row` is read or the list ends;
    // false when the list ended before it.
    bool load(qsizetype row) const;
    Connection &m_conn;
    bool m_open = false;
    bool m_rowsWanted = true;
    // Read on demand by the const accessors: the list as the caller sees it
    // does not change when more of it is read.
    mutable qsizetype m_count = 0;
    mutable std::vector<qint64> m_ids;
    mutable std::vector<quint32> m_offsets; // start of row i in m_text; size + 1 entries
    mutable std::vector<bool> m_null;
    mutable QByteArray m_text;
};

// The SQL string literal: the value in single quotes, inner quotes doubled.
QString sqlLiteral(const QString &value);

} // namespace qunfa
