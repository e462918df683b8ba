#pragma once
// What became of every message a run got accepted: one row per number,
// written with the acceptance of its first part, and one entry per message
// (number and part) found again by the gateway's message ID (or, for
// Kannel, by run, part and number) when its delivery report comes, weeks
// later if need be. Per run the numbers' states are counted as the reports
// change them, so the figures cost nothing to show.
#include "core/text.h"
#include "gateway/gateway.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qunfa {

class Connection;

// The numbers of one run by state.
struct DeliveryCounts {
    qint64 delivered = 0;
    qint64 failed = 0;
    qint64 expired = 0;
    qint64 waiting = 0;
    qint64 total() const { return delivered + failed + expired + waiting; }
};

struct FailedNumber {
    QString number;
    DeliveryState state = DeliveryState::Failed; // Failed or Expired
    int error = 0;
    Text reason;
    qint64 at = 0;
};

// How a batch of reports went: what changed a state, what was already known
// (a repeat, or an earlier final state), what matched no message sent.
struct ApplyResult {
    qint64 applied = 0;
    qint64 repeated = 0;
    qint64 unknown = 0;
};

class DeliveryLog {
public:
    explicit DeliveryLog(Connection &conn) : m_conn(conn) {}

    // Records that the gateway accepted `part` of `parts` for these numbers
    // (a journal entry's batch) of a run, inside the caller's transaction;
    // messageIds holds one per number (empty where the gateway gives none);
    // refused places get no message. Part 0 makes the numbers' rows and
    // returns the first one's ID, which every later part of the batch must
    // be given (firstRow): its numbers' rows follow it in the batch's order.
    // A later part without it (a batch begun before the log) is not logged.
    qint64 accepted(const QString &run, int part, int parts, const QStringList &numbers,
                    const QStringList &messageIds, const QList<int> &refusedIndexes, qint64 now,
                    qint64 firstRow = 0);

    // Applies reports in one transaction. A final state is never changed;
    // a report for nothing logged is counted as unknown and, when it names
    // a message ID, kept until that message is logged or the report window
    // passes.
    ApplyResult apply(const std::vector<DeliveryReport> &reports, qint64 now);
    // Gives up on the numbers still waiting of the runs last accepted
    // before `acceptedBefore` (seconds): the gateway's report window has
    // passed. Returns how many.
    qint64 expireWaiting(qint64 acceptedBefore, qint64 now);

    DeliveryCounts counts(const QString &run);
    // Numbers of the run that were not delivered (failed or expired),
    // in the order they were accepted.
    std::vector<FailedNumber> failed(const QString &run);
    // Whether any run has a number still waiting for its report.
    bool anyWaiting();
    // Every run's counts, in one reading.
    QHash<QString, DeliveryCounts> countsByRun();
    // The runs that have rows, newest first.
    QStringList runs();

    // Where a gateway's report stream was read up to.
    QString cursor(const QString &source);
    void setCursor(const QString &source, const QString &cursor);

    // The operator's reason for a report's error code.
    static Text reason(DeliveryState state, int error);
    static Text stateText(DeliveryState state);

private:
    // Applies the reports that came before these messages were logged.
    void adoptOrphans(const QStringList &messageIds, qint64 now);
    Connection &m_conn;
};

} // namespace qunfa
