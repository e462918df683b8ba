/*
 * Runs SQL on PostgreSQL through libpq with the calling pattern of the SQLite statements. PgLink
 * owns the connection and opens it on first use; PgStatement holds the bound values and one
 * fetched result, and executes through the link. Rows given to copyRow collect in an open COPY,
 * which the next exec, execParams or rollback ends before sending its own command. A failed
 * command frees its result and surfaces as DbError. The free functions examine an address,
 * complete it and make it fit for display.
 */
#include "storage/postgres.h"

#include "storage/sqlite.h"

#include <QUrl>
#include <QUrlQuery>
#include <libpq-fe.h>

namespace qunfa {

namespace {

bool isLocalHost(const QString &host)
{
    // No host, a socket folder, or the loopback: nothing leaves the machine.
    return host.isEmpty() || host.startsWith(u'/') || host == QLatin1String("localhost")
        || host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
}

struct Parsed {
    bool ok = false;
    QString host;
    bool hasSslMode = false;
    bool hasPassword = false;
};

// Lets libpq read the string, so URLs and "host=... dbname=..." forms are both understood. Only
// options written in the string have a value here; the host alone falls back to PGHOST, as libpq
// would do when connecting. A string that libpq rejects leaves ok false.
Parsed parse(const QString &given)
{
    Parsed out;
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(given.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return out;
    }
    out.ok = true;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        if (qstrcmp(o->keyword, "host") == 0 || qstrcmp(o->keyword, "hostaddr") == 0)
            out.host = QString::fromUtf8(o->val);
        else if (qstrcmp(o->keyword, "sslmode") == 0)
            out.hasSslMode = true;
        else if (qstrcmp(o->keyword, "password") == 0)
            out.hasPassword = true;
    }
    PQconninfoFree(options);
    if (out.host.isEmpty())
        out.host = qEnvironmentVariable("PGHOST");
    return out;
}

bool isUrl(const QString &given)
{
    return given.startsWith(QLatin1String("postgresql://")) || given.startsWith(QLatin1String("postgres://"));
}

} // namespace

bool isPgAddress(const QString &given)
{
    return isUrl(given);
}

Text pgAddressRefusal(const QString &given)
{
    if (!isPgAddress(given))
        return Text::say("数据库的地址应是 postgresql:// 地址");
    if (pgHasPassword(given))
        return Text::say("数据库的地址中不能有密码：请把密码放在 PGPASSFILE 指定的文件中");
    return {};
}

QString pgConnectionString(const QString &given)
{
    const Parsed p = parse(given);
    if (!p.ok || p.hasSslMode || qEnvironmentVariableIsSet("PGSSLMODE"))
        return given;
    // Several hosts: one remote host is enough to ask for the check.
    bool local = true;
    // An empty host list still yields one empty entry, which counts as local.
    for (const QString &host : p.host.split(u','))
        local = local && isLocalHost(host.trimmed());
    if (local)
        return given;
    if (isUrl(given))
        return given + (given.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?"))
            + QStringLiteral("sslmode=verify-full");
    return given + QStringLiteral(" sslmode=verify-full");
}

bool pgHasPassword(const QString &given)
{
    return parse(given).hasPassword;
}

QString pgDisplayName(const QString &given)
{
    if (isUrl(given)) {
        QUrl url(given);
        url.setPassword(QString());
        // The query may carry a password as well.
        url.setQuery(QString());
        return url.toString();
    }
    const Parsed p = parse(given);
    return p.host.isEmpty() ? QStringLiteral("PostgreSQL") : QStringLiteral("PostgreSQL (%1)").arg(p.host);
}

// Rewrites SQLite's placeholders for PostgreSQL: "a = ? AND b = ?" becomes "a = $1 AND b = $2",
// and "?3" becomes "$3". Question marks inside quoted text or quoted names are copied unchanged.
QByteArray pgPlaceholders(const QString &sql)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int next = 0;
    char quote = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // A doubled quote inside a literal closes it and reopens it at once, so 'it''s ?' stays
        // quoted to its end.
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        while (j < in.size() && in[j] >= '0' && in[j] <= '9')
            ++j;
        if (j > i + 1) {
            out += '$' + in.mid(i + 1, j - i - 1);
            i = j - 1;
        } else {
            out += '$' + QByteArray::number(++next);
        }
    }
    return out;
}

// ------------------------------------------------------------------- PgLink

PgLink::PgLink(QString given) : m_given(std::move(given)) {}

PgLink::~PgLink()
{
    close();
}

void PgLink::connect()
{
    if (m_conn)
        return;
    PGconn *conn = PQconnectdb(pgConnectionString(m_given).toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString reason = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        // libpq hands out a connection object even when connecting fails, and it must be freed.
        // The reason is copied first because its text belongs to that object.
        PQfinish(conn);
        throw DbError(Text::say("无法连接数据库 %1：%2").arg(displayName(), reason));
    }
    m_conn = conn;
    // With standard_conforming_strings on, a backslash in a plain literal is an ordinary
    // character, which is also how pgPlaceholders finds the closing quote.
    PGresult *r = PQexec(m_conn, "SET client_encoding = 'UTF8'; SET standard_conforming_strings = on");
    check(r);
    PQclear(r);
}

void PgLink::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_copyInto.clear();
}

// Takes ownership of the result, which may be null, and always throws. The message is copied
// before the result that holds it is cleared.
void PgLink::fail(PGresult *result) const
{
    QString reason = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn)).trimmed();
    if (reason.isEmpty())
        reason = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    PQclear(result);
    throw DbError(Text(reason));
}

// On success the caller still owns the result; on failure it has been freed. Commands that report
// no row count set m_changes to 0.
void PgLink::check(PGresult *result)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
        fail(result);
    m_changes = QByteArray(PQcmdTuples(result)).toLongLong();
}

void PgLink::exec(const QString &sql)
{
    connect();
    endCopy();
    PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
    check(r);
    PQclear(r);
}

// The caller must clear the returned result. An absent value is sent as NULL, while a present but
// null QByteArray is sent as an empty string. The pointers borrow from params, which outlives the
// call.
PGresult *PgLink::execParams(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params)
{
    connect();
    endCopy();
    std::vector<const char *> values(params.size());
    for (size_t i = 0; i < params.size(); ++i)
        values[i] = params[i] ? (params[i]->isNull() ? "" : params[i]->constData()) : nullptr;
    PGresult *r = PQexecParams(m_conn, sql.constData(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
    check(r);
    return r;
}

// Consecutive rows for the same target share one COPY; a different target ends the running one
// first. Errors in the data may therefore surface only in a later call, when the COPY ends.
void PgLink::copyRow(const char *into, const std::vector<std::optional<QByteArrayView>> &values)
{
    connect();
    if (m_copyInto != into) {
        endCopy();
        const QByteArray sql = QByteArray("COPY ") + into + " FROM STDIN";
        PGresult *r = PQexec(m_conn, sql.constData());
        if (PQresultStatus(r) != PGRES_COPY_IN)
            fail(r);
        PQclear(r);
        m_copyInto = into;
        m_copyRows = 0;
    }
    // The text format: tab between values, \N for NULL, and the
    // characters that would end a value or a row escaped.
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            m_copyBuffer += '\t';
        if (!values[i]) {
            m_copyBuffer += "\\N";
            continue;
        }
        // Without the doubled backslash, a value consisting of the two characters \N would arrive
        // as NULL.
        for (const char c : *values[i]) {
            switch (c) {
            case '\\': m_copyBuffer += "\\\\"; break;
            case '\t': m_copyBuffer += "\\t"; break;
            case '\n': m_copyBuffer += "\\n"; break;
            case '\r': m_copyBuffer += "\\r"; break;
            default: m_copyBuffer += c;
            }
        }
    }
    m_copyBuffer += '\n';
    ++m_copyRows;
    // Sends in blocks of at least 256 KiB rather than row by row; endCopy sends the remainder.
    if (m_copyBuffer.size() >= 256 * 1024) {
        if (PQputCopyData(m_conn, m_copyBuffer.constData(), int(m_copyBuffer.size())) != 1)
            fail(nullptr);
        m_copyBuffer.clear();
    }
}

void PgLink::endCopy()
{
    if (m_copyInto.isEmpty())
        return;
    // Cleared before anything can fail, so a throw from here does not make the next command try to
    // end the same COPY again.
    m_copyInto.clear();
    const bool sent = m_copyBuffer.isEmpty()
        || PQputCopyData(m_conn, m_copyBuffer.constData(), int(m_copyBuffer.size())) == 1;
    m_copyBuffer.clear();
    if (!sent || PQputCopyEnd(m_conn, nullptr) != 1)
        fail(nullptr);
    PGresult *r = PQgetResult(m_conn);
    PGresult *failed = nullptr;
    // Results are read until libpq returns null, since the connection accepts no new command
    // before that. The first failed result is kept for its message and the others are freed.
    for (; r; r = PQgetResult(m_conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed)
            failed = r;
        else
            PQclear(r);
    }
    if (failed)
        fail(failed);
    m_changes = m_copyRows;
}

// A running COPY must end before the server can take ROLLBACK. The outcome of ROLLBACK itself is
// not reported.
void PgLink::rollback() noexcept
{
    try {
        endCopy();
    } catch (const DbError &) {
        // The COPY failed: the rollback below takes the rest back.
    }
    if (m_conn)
        PQclear(PQexec(m_conn, "ROLLBACK"));
}

// A transaction that has failed but is not yet rolled back gives false here and true in
// inAnyTransaction.
bool PgLink::inTransaction() const
{
    if (!m_conn)
        return false;
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_ACTIVE;
}

bool PgLink::inAnyTransaction() const
{
    return inTransaction() || (m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR);
}

// -------------------------------------------------------------- PgStatement

PgStatement::~PgStatement()
{
    clear();
}

void PgStatement::clear()
{
    PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
}

// Indexes start at 1. Binding index 3 first leaves 1 and 2 absent, which are sent as NULL. Rows
// already fetched do not change; the value counts at the next execution.
void PgStatement::bind(int index, std::optional<QByteArray> value)
{
    if (index < 1)
        return;
    if (size_t(index) > m_params.size())
        m_params.resize(size_t(index));
    m_params[size_t(index - 1)] = std::move(value);
}

// The first call executes and fetches the whole result; m_row then moves from -1 to 0 and onward.
bool PgStatement::next()
{
    if (!m_result) {
        m_result = m_link.execParams(m_sql, m_params);
        m_row = -1;
    }
    if (++m_row < PQntuples(m_result))
        return true;
    // Done: the next call runs it again, as SQLite's statements do.
    clear();
    return false;
}

// Bound values survive the run, so a loop can bind new ones over them and run again.
int PgStatement::run()
{
    clear();
    PGresult *r = m_link.execParams(m_sql, m_params);
    const int changed = int(m_link.changes());
    PQclear(r);
    return changed;
}

// Forgets the bound values as well, unlike sqlite3_reset, so they must be bound again before the
// next execution.
void PgStatement::reset()
{
    clear();
    m_params.clear();
}

int PgStatement::columnCount() const
{
    return m_result ? PQnfields(m_result) : 0;
}

QString PgStatement::columnName(int column) const
{
    return m_result ? QString::fromUtf8(PQfname(m_result, column)) : QString();
}

// The pointer belongs to the result and dies with clear(), so copy the bytes before running,
// resetting or stepping past the last row. NULL gives a null pointer, an empty string a valid
// pointer with size 0.
const char *PgStatement::raw(int column, int *size) const
{
    if (!m_result || m_row < 0 || PQgetisnull(m_result, m_row, column)) {
        *size = 0;
        return nullptr;
    }
    *size = PQgetlength(m_result, m_row, column);
    return PQgetvalue(m_result, m_row, column);
}

bool PgStatement::isNull(int column) const
{
    return !m_result || m_row < 0 || PQgetisnull(m_result, m_row, column);
}

// Judged by the column's type, not its value: 1 for whole numbers and bool, 2 for fractional
// types, 0 for other types or without a result.
int PgStatement::numberKind(int column) const
{
    // The type OIDs of int2, int4, int8, bool; float4, float8, numeric.
    switch (m_result ? PQftype(m_result, column) : 0) {
    case 16: case 20: case 21: case 23: return 1;
    case 700: case 701: case 1700: return 2;
    default: return 0;
    }
}

} // namespace qunfa
