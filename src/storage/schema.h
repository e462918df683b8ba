#pragma once
#include <QString>

namespace qunfa {

class Connection;

// Creates the tables of info.db: the send queue and the reference tables
// (provinces, cities, number sections with the view v_SectionNum, and the
// carriers' number prefixes). Used by the builder of the shipped file and by
// tests; the program itself never creates or alters a table.
void createSchema(Connection &conn);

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
