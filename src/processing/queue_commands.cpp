#include "queue_commands.h"

namespace qunfa {

namespace {

// The connection keeps a small page cache; a statement that touches every row
// of a large queue would read most pages many times over. It runs with a
// larger cache, given back afterwards.
class LargeCache {
public:
    explicit LargeCache(Connection &conn) : m_conn(conn)
    {
        Statement s = conn.prepare(QStringLiteral("PRAGMA cache_size"));
        m_old = s.next() ? s.integer(0) : 0;
        s.reset();
        conn.exec(QStringLiteral("PRAGMA cache_size = -131072")); // 128 MiB, taken as pages are read
    }
    ~LargeCache()
    {
        try {
            m_conn.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_old));
        } catch (...) {
            // Only the memory use is at stake.
        }
    }

private:
    Connection &m_conn;
    qint64 m_old;
};

} // namespace

QString filterStatement(const QString &condition)
{
    // An empty condition leaves the statement incomplete; the engine refuses
    // it and nothing is removed.
    return QStringLiteral("DELETE FROM SendQueue WHERE ") + condition;
}

QString filteredSummary(qsizetype removed)
{
    return QStringLiteral("共过滤%1个号码").arg(removed);
}

QString filterFailedMessage(const QString &reason)
{
    return QStringLiteral("查询失败 原因：") + reason;
}

QString statementFor(QueueCommand command)
{
    switch (command) {
    case QueueCommand::RemoveDuplicates:
        // Of each number the row with the highest ID stays. The groups come
        // from the index on Mobile, the kept IDs go to a temporary index, so
        // the run is O(n log n). Grouping follows the column's comparison
        // (without case); NULL numbers are left out and so always stay.
        return QStringLiteral(
            "DELETE FROM sendqueue WHERE Mobile IS NOT NULL AND ID NOT IN"
            " (SELECT max(ID) FROM sendqueue WHERE Mobile IS NOT NULL GROUP BY Mobile)");
    case QueueCommand::RemoveMobile:
        // Blanks among the first three characters are dropped before the
        // text comparison; 156 belongs to the other carrier.
        return QStringLiteral(
            "DELETE FROM sendqueue WHERE ltrim(substr(Mobile,1,3),' ') >= '134'"
            " AND ltrim(substr(Mobile,1,3),' ') <> '156'");
    case QueueCommand::RemoveUnicom:
        return QStringLiteral(
            "DELETE FROM sendqueue WHERE (substr(Mobile,1,3) <= '134' OR substr(Mobile,1,3) = '156')"
            " AND substr(Mobile,1,1) = '1'");
    case QueueCommand::RemovePhs:
        // PHS numbers are written with their area code, so they start with 0.
        return QStringLiteral("DELETE FROM sendqueue WHERE substr(Mobile,1,1) = '0'");
    }
    return {};
}

void runAndReread(Workspace &ws, const std::function<void()> &work)
{
    work();
    ws.list.reopen();
}

void executeQueueStatement(Workspace &ws, const QString &sql)
{
    runAndReread(ws, [&] {
        const LargeCache cache(ws.connection);
        ws.command.execute(sql);
    });
}

void shuffleQueue(Connection &conn)
{
    const LargeCache cache(conn);
    // A savepoint works inside and outside a running transaction alike.
    conn.exec(QStringLiteral("SAVEPOINT shuffle"));
    try {
        // A scratch table left by an older, interrupted shuffle goes first.
        // random() draws an independent 64-bit key per row, so every order
        // is equally likely; the copy keeps that order in its rowid, and the
        // insert gives the rows new IDs above every ID used so far.
        conn.exec(QStringLiteral(
            "DROP TABLE IF EXISTS sendqueue_temp;"
            "CREATE TABLE sendqueue_temp AS SELECT Mobile FROM sendqueue ORDER BY random();"
            "DELETE FROM sendqueue;"
            "INSERT INTO sendqueue (Mobile) SELECT Mobile FROM sendqueue_temp ORDER BY rowid;"
            "DROP TABLE sendqueue_temp;"));
    } catch (...) {
        try {
            conn.exec(QStringLiteral("ROLLBACK TO shuffle; RELEASE shuffle"));
        } catch (...) {
            // The engine may have rolled back on its own already.
        }
        throw;
    }
    conn.exec(QStringLiteral("RELEASE shuffle"));
}

} // namespace qunfa
