#pragma once
// The start-up upkeep: a start counter in config.dat; on every sixth start
// the send queue is emptied and info.db compacted.
#include "app_paths.h"
#include "message_seam.h"

namespace qunfa {

void RunStartupMaintenance(const AppPaths &paths, MessageSeam &seam);

// Writes a compacted copy of the database to da.mdb under the same key and
// renames it over info.db. False after a failure it has reported.
bool CompactDatabaseFile(const AppPaths &paths, const QString &password, MessageSeam &seam);

} // namespace qunfa
