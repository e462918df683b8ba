#include "core/home_lock.h"

#include <QDir>

namespace qunfa {

std::unique_ptr<HomeLock> HomeLock::shared(const AppPaths &paths, int waitMs)
{
    FileLock::Failure why = FileLock::None;
    std::unique_ptr<FileLock> lock = FileLock::lock(paths.lockFile(), FileLock::Shared, lockslot::kHome, waitMs, &why);
    if (!lock && why == FileLock::Busy)
        throw HomeBusyError(busyText(paths));
    return std::unique_ptr<HomeLock>(new HomeLock(std::move(lock)));
}

std::unique_ptr<HomeLock> HomeLock::alone(const AppPaths &paths, FileLock::Failure *failure)
{
    std::unique_ptr<FileLock> lock = FileLock::tryLock(paths.lockFile(), FileLock::Exclusive, lockslot::kHome, failure);
    if (!lock)
        return nullptr;
    return std::unique_ptr<HomeLock>(new HomeLock(std::move(lock)));
}

std::unique_ptr<HomeLock> HomeLock::forStart(const AppPaths &paths, int waitMs)
{
    if (std::unique_ptr<HomeLock> lock = alone(paths))
        return lock;
    return shared(paths, waitMs);
}

void HomeLock::share()
{
    // Going from exclusive to shared never meets a conflict.
    if (m_lock)
        m_lock->setMode(FileLock::Shared);
}

Text HomeLock::busyText(const AppPaths &paths)
{
    return Text::say("另一个程序正在维护数据文件夹 %1 中的数据库，请稍后再试")
        .arg(QDir::toNativeSeparators(paths.home()));
}

} // namespace qunfa
