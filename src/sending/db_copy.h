#pragma once
// Moving a station's data between databases: the list (with its kept
// columns), the send records, the refused numbers, the opt-out list and the
// saved templates, from one database into another that holds none of them
// yet (info.db into PostgreSQL and back). The ledger is not moved: its open entries belong to
// the station that sent them and must be settled there first.
#include "core/text.h"

namespace qunfa {

class Connection;

struct CopyCounts {
    qint64 numbers = 0;  // rows of the list
    qint64 columns = 0;  // kept column names
    qint64 runs = 0;     // send records
    qint64 refused = 0;  // refused numbers
    qint64 optOuts = 0;
    qint64 templates = 0; // messages kept by name
};

// Copies in one transaction of the target: all or nothing. Refuses (a
// DbError, nothing written) when the source has open journal entries or
// the target already holds a list, records, opt-outs or templates. The list
// keeps its IDs, so its order, and later IDs grow beyond them.
CopyCounts copyDatabase(Connection &from, Connection &to);

Text copiedText(const CopyCounts &counts);

} // namespace qunfa
