#pragma once
// The local balance estimate. Every charge of an accepted submission is
// added to a running total in info.db in the same transaction that records
// the acceptance; config.dat's Balance is lowered from that total, with the
// part of it already taken written beside Balance in the same file write.
// So neither a kill nor a failed config.dat write loses or doubles a charge:
// the next bring-up-to-date takes what is missing.
#include "core/app_paths.h"

#include <QString>

namespace qunfa {

class Connection;

namespace localbalance {

// A price in yuan as whole ten-thousandths, as the gateway charges.
qint64 toUnits(double yuan);

// Adds a charge to the running total; the caller's transaction holds it.
void addCharge(Connection &conn, qint64 units);
qint64 charged(Connection &conn);

// Lowers Balance by the charges it does not include yet and returns it.
double bringUpToDate(const AppPaths &paths, Connection &conn);
// Sets Balance to what the gateway said, as of the charges recorded so far.
void set(const AppPaths &paths, Connection &conn, double balance);

} // namespace localbalance

} // namespace qunfa
