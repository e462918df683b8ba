#pragma once
// Send records (发送记录): one row per run, written when it starts, kept up
// to date while it goes and closed when it ends, so that even a run that was
// killed leaves its figures.
#include "sending/send_journal.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace qunfa {

class Connection;

struct RunRecord {
    QString run;        // the run's id, as in the journal and the refused numbers
    QString started;    // ISO times
    QString ended;      // empty while it runs, or when it was killed
    QString message;
    qint64 planned = 0;   // numbers the run set out to send (earlier runs' open ones included)
    qint64 delivered = 0; // numbers that received every part
    qint64 refused = 0;   // numbers the gateway refused one by one
    qint64 optedOut = 0;  // numbers left out for the opt-out list
    int parts = 0;        // message parts of the longest reading
    qint64 messages = 0;  // messages the gateway charged
    double cost = 0;      // yuan
    QString outcome;      // running, done, stopped, ended, failed, interrupted
    // The numbers each gateway took, as "name:count" items joined by
    // spaces, in the order first used (empty: none recorded).
    QString gateways;

    // How it ended, in the operator's words.
    QString outcomeText() const;
    // The gateways' names with the messages each took, read from gateways.
    std::vector<std::pair<QString, qint64>> gatewayCounts() const;
};

class SendRecords {
public:
    explicit SendRecords(Connection &conn) : m_conn(conn) {}

    void begin(const RunRecord &r);
    void update(const RunRecord &r);
    // Closes as interrupted the records that still say running: a run
    // killed, or ended by a failure that kept it from writing its end. The
    // caller holds the home's run lock, so no other run of the home is
    // going; on a server, runs other stations hold stay as they are.
    void closeInterrupted();

    // Newest first.
    std::vector<RunRecord> runs();
    std::optional<RunRecord> find(const QString &run);
    // The numbers the gateway refused in the run.
    std::vector<RefusedNumber> refused(const QString &run);

private:
    Connection &m_conn;
};

// One field of a CSV file for Excel: quoted where needed, and kept from
// being read as a formula.
QByteArray csvField(const QString &value);

// The refused numbers as a CSV file that Excel opens as it is: UTF-8 with
// a byte order mark, CR LF line ends, fields quoted where needed.
QByteArray refusedCsv(const std::vector<RefusedNumber> &rows);

} // namespace qunfa
