#include "file_lock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qunfa {

std::unique_ptr<FileLock> FileLock::tryLock(const QString &path, Mode mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    int rc;
    do
        rc = ::flock(fd, (mode == Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock()
{
    ::close(m_fd);
}

bool FileLock::wouldBlock(const QString &path, Mode mode)
{
    if (!QFile::exists(path))
        return false;
    return tryLock(path, mode) == nullptr;
}

} // namespace qunfa
