#include "core/file_lock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qunfa {

namespace {

// 0 when set, otherwise the errno of the refusal.
int setLock(int fd, int slot, FileLock::Mode mode, bool wait = false)
{
    struct flock fl = {};
    fl.l_type = mode == FileLock::Shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = slot;
    fl.l_len = 1;
    int rc;
    do
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

int openLockFile(const QString &path, FileLock::Mode mode)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A lock file someone made read-only still carries shared locks.
    if (fd < 0 && mode == FileLock::Shared && (errno == EACCES || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    return fd;
}

} // namespace

std::unique_ptr<FileLock> FileLock::tryLock(const QString &path, Mode mode, int slot, Failure *failure)
{
    const int fd = openLockFile(path, mode);
    if (fd < 0) {
        if (failure)
            *failure = Unavailable;
        return nullptr;
    }
    const int err = setLock(fd, slot, mode);
    if (err != 0) {
        ::close(fd);
        if (failure)
            *failure = (err == EAGAIN || err == EACCES) ? Busy : Unavailable;
        return nullptr;
    }
    if (failure)
        *failure = None;
    return std::unique_ptr<FileLock>(new FileLock(fd, slot, mode));
}

std::unique_ptr<FileLock> FileLock::waitFor(const QString &path, Mode mode, int slot)
{
    const int fd = openLockFile(path, mode);
    if (fd < 0)
        return nullptr;
    if (setLock(fd, slot, mode, true) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd, slot, mode));
}

std::unique_ptr<FileLock> FileLock::lock(const QString &path, Mode mode, int slot, int timeoutMs, Failure *failure)
{
    QElapsedTimer clock;
    clock.start();
    int pause = 1;
    for (;;) {
        Failure why = None;
        std::unique_ptr<FileLock> held = tryLock(path, mode, slot, &why);
        if (held || why != Busy || clock.elapsed() >= timeoutMs) {
            if (failure)
                *failure = why;
            return held;
        }
        QThread::msleep(pause);
        pause = qMin(pause * 2, 50);
    }
}

FileLock::~FileLock()
{
    ::close(m_fd);
}

bool FileLock::setMode(Mode mode)
{
    if (mode == m_mode)
        return true;
    if (setLock(m_fd, m_slot, mode) != 0)
        return false;
    m_mode = mode;
    return true;
}

bool FileLock::wouldBlock(const QString &path, Mode mode, int slot)
{
    if (!QFile::exists(path))
        return false;
    Failure why = None;
    return tryLock(path, mode, slot, &why) == nullptr && why == Busy;
}

} // namespace qunfa
