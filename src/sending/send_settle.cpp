// Open submissions of earlier runs: settled by asking the gateway, given
// back to the list, or given up.
#include "sending/send_engine.h"

#include "core/file_lock.h"
#include "gateway/gateway.h"
#include "storage/local_balance.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

namespace qunfa {

QString SendEngine::runLockPath(const AppPaths &paths)
{
    return paths.home() + QStringLiteral("send.lock");
}

void SendEngine::giveBack(SendJournal &journal, const JournalEntry &entry, const std::vector<qsizetype> *boxPlaces)
{
    // An earlier run's entry-box lines have no box to go back to: they join the queue.
    journal.release(entry, boxPlaces == nullptr);
    if (!boxPlaces || boxPlaces->empty())
        return;
    std::vector<qsizetype> places = *boxPlaces;
    std::sort(places.begin(), places.end());
    QList<QPair<qsizetype, QString>> placed;
    for (const qsizetype line : places) {
        if (line < 0 || size_t(line) >= m_boxTaken.size() || !m_boxTaken[size_t(line)])
            continue;
        // Its place is after every line before it that is still in the box.
        const qsizetype at = std::count(m_boxTaken.begin(), m_boxTaken.begin() + line, false);
        placed.append({at, m_boxLines[line]});
        m_boxTaken[size_t(line)] = false;
    }
    if (!placed.isEmpty())
        m.entryBox.restoreLines(placed);
}

std::vector<RefusedNumber> SendEngine::refusedOf(const JournalEntry &entry, int part,
                                               const QList<gateway::NumberRefusal> &refusals, const QString &runId,
                                               QSet<int> &refusedHere)
{
    std::vector<RefusedNumber> out;
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (const gateway::NumberRefusal &r : refusals) {
        if (r.index < 0 || r.index >= entry.numbers.size())
            continue;
        out.push_back({now, entry.numbers[r.index], part + 1, r.code, m.gateway.describe(r.code).zh(), runId});
        refusedHere.insert(r.index);
    }
    return out;
}

bool SendEngine::askAbout(JournalEntry &entry, SendRunSummary &summary, const QString &runId)
{
    QSet<int> refusedHere;
    bool answered = true;
    while (entry.nextPart < entry.parts.size()) {
        const SubmissionStatus st = m.gateway.status(credentials(),
                                                     entry.partKey(entry.nextPart), int(entry.numbers.size()));
        if (st.code != 0) {
            answered = false;
            break;
        }
        if (!st.accepted)
            break;
        const std::vector<RefusedNumber> refused = refusedOf(entry, entry.nextPart, st.refused, runId, refusedHere);
        // Charged as the gateway's stored answer says, once: the acceptance
        // and its charge are one transaction.
        const double price = Submitter::unitPrice(st.price);
        SendJournal(m.workspace.connection)
            .accept(entry, entry.nextPart, refused, qint64(st.count) * localbalance::toUnits(price), st.messageIds,
                    gateway::refusedIndexes(st.refused));
        summary.messages += st.count;
        summary.cost += double(st.count) * price;
        summary.anySuccess = true;
    }
    summary.refused += refusedHere.size();
    if (entry.nextPart >= entry.parts.size())
        summary.delivered += entry.numbers.size() - refusedHere.size();
    else if (answered && entry.nextPart > 0)
        // The gateway closed the next part's key with its answer: a resend
        // of the rest goes under a new one.
        SendJournal(m.workspace.connection).rekey(entry, gateway::randomToken());
    return answered;
}

std::vector<JournalEntry> SendEngine::settle(SendJournal &journal, SendRunSummary &summary, const QString &runId)
{
    std::vector<JournalEntry> open;
    loadGatewayNames();
    // A gateway that cannot be asked once is not asked again in this pass:
    // each try could wait its whole timeout.
    QSet<QString> unreachable;
    // On a server, only entries whose run no live station holds.
    for (JournalEntry &e : journal.unheldEntries()) {
        const qint64 n = e.numbers.size();
        // Only the gateway it went to can tell.
        if (!useEntryGateway(e)) {
            open.push_back(std::move(e));
            continue;
        }
        if (m.gateway.hasStatusQuery()) {
            if (unreachable.contains(e.gateway) || !askAbout(e, summary, runId)) {
                unreachable.insert(e.gateway);
                open.push_back(std::move(e));
                continue;
            }
            summary.settled += n;
            if (e.nextPart >= e.parts.size())
                continue;
            if (e.nextPart == 0) {
                // The gateway holds nothing under the key and never will.
                giveBack(journal, e, nullptr);
                summary.returned += n;
                continue;
            }
        } else if (!m.gateway.hasIdempotency() && e.nextPart == 0 && e.inFlight < 0 && !e.hasResume()) {
            // Claimed, and stopped before the gateway heard of it: without
            // keys every call is marked in flight first.
            giveBack(journal, e, nullptr);
            summary.settled += n;
            summary.returned += n;
            continue;
        }
        open.push_back(std::move(e));
    }
    return open;
}

std::vector<JournalEntry> SendEngine::settleOpen(SendRunSummary &summary, bool *busy)
{
    Connection &conn = m.workspace.connection;
    const std::unique_ptr<FileLock> lock = FileLock::tryLock(runLockPath(m.workspace.paths), FileLock::Exclusive);
    if (busy)
        *busy = !lock;
    if (!lock)
        return {};
    SendJournal journal(conn);
    const auto letGo = qScopeGuard([&journal] { journal.releaseRuns(); });
    std::vector<JournalEntry> open = settle(journal, summary, QString());
    journal.purgeFinished();
    localbalance::bringUpToDate(m.workspace.paths, conn);
    return open;
}

bool SendEngine::decide(PendingChoice choice, const QString &pendingRun, SendRunSummary *summary)
{
    Connection &conn = m.workspace.connection;
    const std::unique_ptr<FileLock> lock = FileLock::tryLock(runLockPath(m.workspace.paths), FileLock::Exclusive);
    if (!lock)
        return false;
    SendJournal journal(conn);
    const auto letGo = qScopeGuard([&journal] { journal.releaseRuns(); });
    for (const JournalEntry &e : journal.unheldEntries()) {
        if (!pendingRun.isEmpty() && e.run != pendingRun)
            continue;
        if (choice == PendingChoice::Return) {
            giveBack(journal, e, nullptr);
            if (summary)
                summary->returned += e.numbers.size();
        } else if (choice == PendingChoice::Drop) {
            journal.drop(e);
            if (summary)
                summary->dropped += e.numbers.size();
        }
    }
    return true;
}

} // namespace qunfa
