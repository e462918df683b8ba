#pragma once
// Reading a gateway's delivery reports into the delivery log: page by page
// from where the last reading stopped, each page applied and its cursor kept
// in one transaction; then what waited longer than the gateway's report
// window is given up as expired. The window and qunfa-cli both read through
// here, on demand and while they follow a run.
#include "core/app_paths.h"
#include "core/text.h"
#include "sending/delivery_log.h"

namespace qunfa {

class Connection;
class Gateway;
struct Credentials;

struct ReportPoll {
    int code = 0;   // 0, or the code of the query that failed (the reports read before it are kept)
    Text error;     // its reason
    ApplyResult reports;
    qint64 expired = 0;     // messages given up now
    qint64 optedOut = 0;    // senders of an opt-out reply put on the opt-out list
    qint64 windowSecs = -1; // the gateway's report window; -1 when it has not said
    bool caughtUp = false;  // read up to what the gateway has now
    bool supported = true;  // false: the gateway gives no reports to read
};

// Where the reports of the stored gateway and account come from, as the
// key of their cursor: another gateway or account reads its own stream.
QString reportSource(const AppPaths &paths);

// The report window of a gateway that does not say its own (Kannel): the
// stored setting, in seconds.
qint64 storedReportWindowSecs(const AppPaths &paths);

// Reads at most maxPages pages (all when negative). A gateway without a
// report query (its reports come to the receiver) is not asked; what waits
// longer than the gateway's report window, or fallbackWindowSecs (when not
// negative) for a gateway that does not say its own, is given up. Replies
// that came with the reports and are an opt-out word (the built-in ones or
// optOutWords) put their senders on the opt-out list.
ReportPoll pollReports(Connection &conn, Gateway &gateway, const Credentials &credentials, const QString &source,
                       int maxPages = -1, qint64 fallbackWindowSecs = -1, const QStringList &optOutWords = {});

} // namespace qunfa
