#include "queue_commands.h"

namespace qunfa {

QString statementFor(QueueCommand command)
{
    switch (command) {
    case QueueCommand::RemoveDuplicates:
        // A row goes when a later row holds the same number. The probe walks
        // the index on Mobile (which carries the ID), so the whole run is
        // O(n log n); a NULL number equals nothing and always stays. The
        // column compares without case, as every comparison on it does.
        return QStringLiteral(
            "DELETE FROM sendqueue WHERE EXISTS (SELECT 1 FROM sendqueue b"
            " WHERE b.Mobile = sendqueue.Mobile AND b.ID > sendqueue.ID)");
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
    runAndReread(ws, [&] { ws.command.execute(sql); });
}

void shuffleQueue(Connection &conn)
{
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
