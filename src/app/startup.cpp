#include "startup.h"

#include "ini_file_rm.h"
#include "recipient_db.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace qunfa {

void RunStartupMaintenance(const AppPaths &paths, MessageSeam &seam)
{
    TIniFileRM ini(paths.config());
    const int n = ini.ReadInteger(cfg::kOther, cfg::kBootCount, 0);
    int next = n + 1;
    if (n >= 5) {
        const QString password = databasePassword(paths);
        {
            Connection own(paths.database(), password);
            own.open();
            Command(own).execute(QStringLiteral("delete from sendqueue"));
        }
        if (CompactDatabaseFile(paths, password, seam))
            next = 0;
    }
    ini.WriteInteger(cfg::kOther, cfg::kBootCount, next);
}

bool CompactDatabaseFile(const AppPaths &paths, const QString &password, MessageSeam &seam)
{
    const QString target = paths.compactCopy();
    try {
        // da.mdb is only ever our own temporary file; one left by an earlier
        // run would make every compaction fail.
        if (QFile::exists(target) && !QFile::remove(target))
            throw DbError(QStringLiteral("cannot remove ") + target);
        Connection source(paths.database(), password);
        source.open();
        source.exportTo(target);
        source.close();
    } catch (const DbError &) {
        QFile::remove(target);
        seam.error(QStringLiteral("数据库文件压缩失败"), QStringLiteral("错误"));
        return false;
    }
    // One atomic step: at every moment info.db holds the data. A refused
    // rename leaves the copy as da.mdb and the old file in use.
    const QByteArray from = QFile::encodeName(target);
    const QByteArray to = QFile::encodeName(paths.database());
    std::rename(from.constData(), to.constData());
    QFile::remove(paths.database() + QStringLiteral("-wal"));
    QFile::remove(paths.database() + QStringLiteral("-shm"));
    return true;
}

} // namespace qunfa
