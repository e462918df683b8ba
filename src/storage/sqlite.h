#pragma once
// The one SQLite layer of qunfa, for the client's info.db (SQLCipher, keyed)
// and the gateway server's state file (plain SQLite through the same
// library): a connection, prepared statements, and transactions and
// savepoints that roll back unless committed.

#include "core/error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qunfa {

// Every database failure; what() is UTF-8, message() the text for the user.
class DbError : public Error {
public:
    explicit DbError(const Text &text) : Error(Kind::Database, text) {}
};

class Statement;
class PgLink;
class PgStatement;

// A PostgreSQL database as the operator names it (storage/postgres.h): a
// postgresql:// URL or key=value words, the rest from the PG* environment.
struct ServerAddress {
    QString text;
};

class Connection {
public:
    Connection(QString path, QString password);
    // The same layer over a PostgreSQL database through libpq: the same
    // statements (placeholders ? and ?N), transactions and savepoints; open()
    // connects and brings the tables to the newest version. What only a
    // file has (keys, page sizes, exportTo, SQL functions, progress
    // handlers) is not there.
    explicit Connection(const ServerAddress &server);
    bool isPostgres() const { return m_pg != nullptr; }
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
    bool isOpen() const;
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
    // PostgreSQL only: a row for COPY into `into` ("table (columns)"; a
    // missing value is NULL), begun with the first row and ended before
    // the next statement, whose failure then tells a failed COPY.
    void copyRow(const char *into, const std::vector<std::optional<QByteArrayView>> &values);

    // Opens an unkeyed SQLite file, creating it when missing (the gateway
    // server's state). Failures keep SQLite's own words: its log is English.
    void openPlain();

    bool inTransaction() const;

    qint64 lastInsertId() const;
    int changes() const;

    // Writes a compacted copy of the open database to target under the same key.
    void exportTo(const QString &target);

    [[noreturn]] void fail(int rc, const QString &what) const;

private:
    friend class Transaction; // the one way to begin and end a transaction
    friend class Savepoint;   // on PostgreSQL it may be a transaction of its own
    void begin();
    void commit();
    void rollback();
    void openWith(int flags);
    Text openFailure(sqlite3 *db, int rc) const;
    QString m_path;
    QString m_password;
    sqlite3 *m_db = nullptr;
    int m_pageSize = 0;
    bool m_plain = false;
    std::unique_ptr<PgLink> m_pg;
};

// A prepared statement with bound parameters (1-based, as in SQL).
class Statement {
public:
    Statement(Connection &conn, sqlite3_stmt *stmt);
    Statement(Connection &conn, std::unique_ptr<PgStatement> pg);
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    ~Statement();

    Statement &bind(int index, const QString &value);
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, double value);
    Statement &bindNull(int index);
    Statement &bindVariant(int index, const QVariant &value);
    Statement &bindBlob(int index, const QByteArray &value);
    // Binds UTF-8 bytes as text without conversion (the fast path of bulk inserts).
    Statement &bindUtf8(int index, const char *data, int size);

    // Advances one row; false when done.
    bool next();
    // Runs a statement that returns no rows and makes it ready to run
    // again with the same bindings (no reset() needed after it); returns
    // the rows it changed.
    int run();
    // Makes it ready to run again and clears the bindings.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray utf8(int column) const;
    QByteArray blob(int column) const;
    // The column's UTF-8 text without a copy; valid until the next step.
    const char *rawText(int column, int *size) const;
    bool isNull(int column) const;
    QVariant value(int column) const;

private:
    Connection *m_conn;
    sqlite3_stmt *m_stmt;
    std::unique_ptr<PgStatement> m_pg;
};

// A transaction that rolls back unless committed, also when the engine gave
// it up on its own already. Immediate takes the write lock at once, so that a
// second program on the same file waits for it instead of failing half-way.
// Durable: the commit reaches the disk before it returns, so that not even a
// power cut can undo it; other commits survive a crash of the program.
// Snapshot reads one state of the database however other programs or
// stations change it meanwhile, and writes nothing.
class Transaction {
public:
    enum Mode { Deferred, Immediate, Snapshot };
    enum Sync { Normal, Durable };
    explicit Transaction(Connection &conn, Mode mode = Immediate, Sync sync = Normal);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    // Whether it still holds its changes: not committed, and not rolled back
    // by the engine after a failed statement.
    bool active() const;

private:
    Connection &m_conn;
    Sync m_sync;
    bool m_done = false;
};

// A savepoint: works inside and outside a running transaction alike; rolls
// back to where it began unless released.
class Savepoint {
public:
    Savepoint(Connection &conn, const QString &name);
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    void release();

private:
    Connection &m_conn;
    QString m_name;
    bool m_done = false;
    bool m_began = false; // PostgreSQL: the savepoint began the transaction
};

// A function without arguments that SQL may call by name, for the lifetime of
// this object; it returns an integer.
class SqlFunction {
public:
    SqlFunction(Connection &conn, const char *name, std::function<qint64()> body);
    ~SqlFunction();
    SqlFunction(const SqlFunction &) = delete;
    SqlFunction &operator=(const SqlFunction &) = delete;

private:
    Connection &m_conn;
    const char *m_name;
    std::function<qint64()> m_body;
};

// Calls `tick` every `steps` steps of the engine while it lives; a tick that
// returns true interrupts the running statement.
class ProgressHandler {
public:
    using Tick = int (*)(void *);
    ProgressHandler(Connection &conn, int steps, Tick tick, void *context);
    ~ProgressHandler();
    ProgressHandler(const ProgressHandler &) = delete;
    ProgressHandler &operator=(const ProgressHandler &) = delete;

private:
    Connection &m_conn;
};

} // namespace qunfa
