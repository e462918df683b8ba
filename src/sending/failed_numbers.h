#pragma once
// What the operator does with the numbers a run did not get through to:
// take them out as a CSV file, or put them back on the send list for
// another try. Shared by the window and qunfa-cli.
#include "core/text.h"
#include "sending/delivery_log.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>
#include <vector>

namespace qunfa {

class Connection;

// A report's time (seconds since 1970) in `zone`, ISO 8601 with its offset,
// so that it means one moment wherever it is read; empty for none (0).
QString reportTime(qint64 at, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The failed (and expired) numbers as a CSV file that Excel opens as it is,
// like the refused numbers' export: UTF-8 with a byte order mark, CR LF,
// fields quoted where needed. Columns: number, state, reason, and the time
// of the report in `zone` with its offset (empty when none came).
QByteArray failedCsv(const std::vector<FailedNumber> &rows, const QTimeZone &zone = QTimeZone::systemTimeZone());

struct Requeued {
    qint64 added = 0;
    qint64 optedOut = 0;      // left out: on the opt-out list
    qint64 alreadyListed = 0; // left out: the list holds the number already
};

// Appends the run's failed and expired numbers to the end of the send list,
// in the order they were accepted, in one transaction. A number on the
// opt-out list is left out; so is one the list already holds (a second click
// must not send twice), and a number is added once even when it was written
// two ways (+86 138..., 138...).
Requeued requeueFailed(Connection &conn, const QString &run);

// The operator's sentence for it.
Text requeueReport(const Requeued &r);

} // namespace qunfa
