#pragma once
// A workspace over a temporary info.db with the small reference set.
#include "testkit.h"
#include "storage/workspace.h"

#include <QStringList>

namespace qunfa::test {

struct GenWorkspace {
    TempHome home{true};
    Connection connection{home.paths().database(), home.password()};
    ListQuery list{connection};
    Command command{connection};
    Workspace ws{home.paths(), connection, list, command};
    int reopened = 0; // openings of the list after the first

    GenWorkspace()
    {
        list.open();
        list.afterOpen = [this] { ++reopened; };
    }
};

// prefix + the four-digit suffixes from..to, in order.
inline QStringList sectionNumbers(const QString &prefix, int from = 0, int to = 9999)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    return out;
}

} // namespace qunfa::test
