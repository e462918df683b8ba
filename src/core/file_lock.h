#pragma once
// An advisory lock on a file of the home folder (flock). The system drops it
// when the holder closes it or ends, a crash included, so a stale lock never
// outlives its process. Two locks taken in one process conflict as they would
// between processes.
#include <QString>
#include <memory>

namespace qunfa {

class FileLock {
public:
    enum Mode { Shared, Exclusive };
    // Creates the file (owner-only) when missing; nullptr when another holder
    // has a conflicting lock or the file cannot be opened.
    static std::unique_ptr<FileLock> tryLock(const QString &path, Mode mode);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    // Whether a lock of mode on path would be refused now (a missing file
    // holds no lock). A shared probe meets only an exclusive holder.
    static bool wouldBlock(const QString &path, Mode mode);

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace qunfa
