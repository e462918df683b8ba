#pragma once
// The libpq side of storage/sqlite.h: a Connection made for a PostgreSQL
// server holds a PgLink, and its statements a PgStatement. Nothing above
// storage/ names these types; it works on Connection and Statement.
#include "core/text.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace qunfa {

// The connection string libpq gets for what the operator gave: a URL
// (postgresql://...) or key=value words, completed by libpq from the PG*
// environment. A host other than this machine gets sslmode=verify-full
// unless the address or PGSSLMODE names a mode.
QString pgConnectionString(const QString &given);
// Whether the text names a PostgreSQL database rather than a file.
bool isPgAddress(const QString &given);
// Whether the address carries a password (which belongs in PGPASSFILE,
// not on a command line that other users can read).
bool pgHasPassword(const QString &given);
// The address without its password, for messages.
QString pgDisplayName(const QString &given);
// Why an address the operator gave for the list's database (qunfa --db,
// qunfa-cli --db, the settings) is refused: not a postgresql:// URL, or one
// with a password. Empty when it may be used.
Text pgAddressRefusal(const QString &given);

// SQL written for SQLite's placeholders (? and ?N) with PostgreSQL's ($N).
// Quoted text and names are left as they are.
QByteArray pgPlaceholders(const QString &sql);

class PgLink {
public:
    explicit PgLink(QString given);
    ~PgLink();
    PgLink(const PgLink &) = delete;
    PgLink &operator=(const PgLink &) = delete;

    void connect();
    void close();
    bool connected() const { return m_conn != nullptr; }
    QString displayName() const { return pgDisplayName(m_given); }

    // Several statements without parameters (the simple protocol).
    void exec(const QString &sql);
    // One statement with text parameters (std::nullopt: NULL); the result,
    // which the caller clears.
    PGresult *execParams(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params);
    // Appends a row to a COPY ... FROM STDIN into `into` ("table (col, ...)"),
    // begun on the first row and ended before the next other command.
    void copyRow(const char *into, const std::vector<std::optional<QByteArrayView>> &values);
    // Ends an open COPY; its failure is thrown here.
    void endCopy();
    // Rolls back whatever is open, a COPY included; never throws.
    void rollback() noexcept;

    // Inside a transaction that can still commit.
    bool inTransaction() const;
    // Inside a transaction, also one that a failure aborted.
    bool inAnyTransaction() const;
    qint64 changes() const { return m_changes; }
    void setChanges(qint64 n) { m_changes = n; }

    [[noreturn]] void fail(PGresult *result) const;

private:
    void check(PGresult *result);
    QString m_given;
    PGconn *m_conn = nullptr;
    QByteArray m_copyInto;
    QByteArray m_copyBuffer;
    qint64 m_copyRows = 0;
    qint64 m_changes = 0;
};

class PgStatement {
public:
    PgStatement(PgLink &link, QByteArray sql) : m_link(link), m_sql(std::move(sql)) {}
    ~PgStatement();
    PgStatement(const PgStatement &) = delete;
    PgStatement &operator=(const PgStatement &) = delete;

    void bind(int index, std::optional<QByteArray> value);
    bool next();
    int run();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    const char *raw(int column, int *size) const;
    bool isNull(int column) const;
    // Whether the column holds a number type (for value()): 1 integer, 2 real, 0 other.
    int numberKind(int column) const;

private:
    void clear();
    PgLink &m_link;
    QByteArray m_sql;
    std::vector<std::optional<QByteArray>> m_params;
    PGresult *m_result = nullptr;
    int m_row = -1;
};

} // namespace qunfa
