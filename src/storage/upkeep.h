#pragma once
// The start-up upkeep: a start counter in config.dat; on every sixth start
// info.db is compacted, and the send queue emptied if the operator agrees.
#include "core/app_paths.h"
#include "core/home_lock.h"
#include "core/message_seam.h"

#include <functional>

namespace qunfa {

// One start of the desktop program. The emptying and the compaction run only
// while the start holds the home alone; when another qunfa process uses it,
// the start still counts and a due upkeep waits for a later start.
void RunStartupMaintenance(const AppPaths &paths, MessageSeam &seam, const HomeLock &home);

// Compacts info.db now (qunfa-cli upkeep and the sixth start), emptying the
// send queue first when it holds numbers and clearList (given their count)
// says so. The caller holds the home alone. False after a failed
// compaction, which it has reported.
bool RunUpkeep(const AppPaths &paths, MessageSeam &seam, const std::function<bool(qint64 count)> &clearList);

// Writes a compacted copy of the database to da.mdb under the same key and
// renames it over info.db. False after a failure it has reported.
bool CompactDatabaseFile(const AppPaths &paths, const QString &password, MessageSeam &seam);

} // namespace qunfa
