#pragma once
#include <QString>
#include <span>

namespace qunfa {

class Connection;

// A numbered step of a database's tables: step n brings a file from version
// n - 1 to n. Steps are only ever added, never changed.
using SchemaStep = void (*)(Connection &);
// Applies the steps a file has not got yet, as PRAGMA user_version counts
// them, once, in one transaction, and records the new version. Does nothing
// (and takes no write lock) on a file that has them all. info.db and the
// gateway server's state file each have their own list.
void applySchemaSteps(Connection &conn, std::span<const SchemaStep> steps);
int schemaVersion(Connection &conn);

// The tables of info.db, in numbered steps. A file records in PRAGMA
// user_version the steps it has; opening it (Connection::open) applies the
// missing ones, once, in one transaction, so that no code path creates a
// table on its own later. Files made before the steps were numbered have
// version 0: the send queue and the reference tables, and maybe some of the
// ledger's tables in an earlier shape.
//
// createSchema() makes a new file at the newest version: the send queue,
// the reference tables (provinces, cities, number sections with the view
// v_SectionNum, the carriers' number prefixes) and every step. The builder
// of the shipped file and tests use it.
void createSchema(Connection &conn);
// The send queue alone, without its index: a scratch list in memory.
void createQueueTable(Connection &conn);
// Brings an open info.db to the newest version; does nothing (and takes no
// write lock) on a file that has it.
void migrateSchema(Connection &conn);
// Step 1: the send ledger (journal, progress, refused numbers), the opt-out
// list, the send records and the running total of charges. Step 2: the
// delivery log (sending/delivery_log.h). Step 3: the resume notes. Step 4:
// the gateway of each journal entry and run. Step 5: the fields kept beside
// each number (storage/recipient_fields.h). Step 6: the text each number of
// a journal entry is sent. Step 7: the messages kept by name
// (storage/saved_templates.h).
inline constexpr int kSchemaVersion = 8;

// The index of the send queue on Mobile. A large import drops it and builds
// it again at its end, which costs less than keeping it up row by row; a run
// that ended in a crash left it out, and the next import or upkeep puts it
// back. Both outside a transaction of the caller.
bool queueIndexExists(Connection &conn);
void dropQueueIndex(Connection &conn);
void ensureQueueIndex(Connection &conn);

// The table the program checks to tell an info.db from another database.
inline const QString kQueueTable = QStringLiteral("sendqueue");

} // namespace qunfa
