#pragma once
#include <QString>

namespace qunfa::cli {

// An English line for a message of the shared code, or an empty text when
// none is known. The Chinese message stays the one of record.
QString englishFor(const QString &message);

} // namespace qunfa::cli
