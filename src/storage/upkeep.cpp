#include "storage/upkeep.h"

#include "storage/schema.h"

#include "storage/ini_file_rm.h"
#include "storage/recipient_db.h"
#include "storage/send_queue.h"
#include "storage/settings.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qunfa {

void RunStartupMaintenance(const AppPaths &paths, MessageSeam &seam, const HomeLock &home)
{
    Settings settings(paths);
    const int n = settings.bootCount();
    int next = n + 1;
    // With another process on the home the counter goes on past 5, as after
    // a failed compaction, so the first start that has the home alone does it.
    // Unsent numbers go only when the operator says so; the compaction runs
    // either way.
    const auto askClear = [&seam](qint64 count) {
        return seam.askYesNo(Text::say("发送列表中还有%1个号码没有发送，是否清空？").arg(count));
    };
    if (n >= 5 && home.isAlone() && RunUpkeep(paths, seam, askClear))
        next = 0;
    settings.setBootCount(next);
}

bool RunUpkeep(const AppPaths &paths, MessageSeam &seam, const std::function<bool(qint64 count)> &clearList)
{
    const QString password = databasePassword(paths);
    {
        Connection own(paths.database(), password);
        own.open();
        // Only the send queue, and only when it is empty or the caller says
        // so: the other tables (reference data, the send journal with its
        // open submissions) are kept, and the compaction copies them.
        SendQueue queue(own);
        const qint64 count = queue.count();
        if (count > 0 && clearList && clearList(count))
            queue.clear();
        ensureQueueIndex(own); // an import cut short by a crash left it out
    }
    return CompactDatabaseFile(paths, password, seam);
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
        seam.error(Text::say("数据库文件压缩失败"), Text::say("错误"));
        return false;
    }
    // One atomic step: at every moment info.db holds the data. A refused
    // rename leaves the copy as da.mdb and the old file in use.
    const QByteArray from = QFile::encodeName(target);
    const QByteArray to = QFile::encodeName(paths.database());
    if (std::rename(from.constData(), to.constData()) == 0) {
        QFile::remove(paths.database() + QStringLiteral("-wal"));
        QFile::remove(paths.database() + QStringLiteral("-shm"));
        // The rename itself survives a power failure only once the folder is on disk.
        const int dir = ::open(QFile::encodeName(paths.home()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

} // namespace qunfa
