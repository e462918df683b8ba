#pragma once
#include <QString>

namespace qunfa {

class Connection;

// Creates the tables of info.db: the send queue and the reference tables
// (provinces, cities, number sections with the view v_SectionNum, and the
// carriers' number prefixes). Used by the builder of the shipped file and by
// tests; the program itself never creates or alters a table.
void createSchema(Connection &conn);

// The table the program checks to tell an info.db from another database.
inline const QString kQueueTable = QStringLiteral("sendqueue");

} // namespace qunfa
