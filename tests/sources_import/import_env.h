#pragma once
// A temporary info.db with the main window's database components on it,
// for the import tests.
#include "testkit.h"
#include "storage/workspace.h"

#include <QFile>

namespace qunfa::test {

struct ImportEnv {
    ImportEnv() : conn(home.paths().database(), home.password()), list(conn), command(conn)
    {
        conn.open();
        list.afterOpen = [this] { ++reopened; };
        list.open();
        reopened = 0;
    }
    // Rows as another connection sees them: only what was committed.
    QStringList committed() const
    {
        Connection other(home.paths().database(), home.password());
        other.open();
        return queueNumbers(other);
    }
    // Rows as the import's own connection sees them.
    qsizetype rows() { return queueNumbers(conn).size(); }
    // Makes the database refuse inserting one value (RAISE with ABORT or ROLLBACK).
    void refuse(const QString &value, const QString &how)
    {
        conn.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sendqueue WHEN NEW.Mobile = %1 "
                                 "BEGIN SELECT RAISE(%2, 'refused'); END")
                      .arg(sqlLiteral(value), how));
    }
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = home.file(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

    TempHome home;
    Connection conn;
    ListQuery list;
    Command command;
    Workspace ws{home.paths(), conn, list, command};
    int reopened = 0;
};

} // namespace qunfa::test
