#pragma once
// An advisory lock on a file of the home folder (Linux open-file-description
// locks). The system drops it when the holder closes it or ends, a crash
// included, so a stale lock never outlives its process. Two locks taken in one
// process conflict as they would between processes, and a held lock changes
// its mode in one step, so no other process can slip in between.
//
// A file holds independent locks in its slots (one byte each), so one lock
// file serves several purposes.
#include <QString>
#include <memory>

namespace qunfa {

class FileLock {
public:
    enum Mode { Shared, Exclusive };
    enum Failure { None, Busy, Unavailable };

    // Creates the file (owner-only) when missing; nullptr when another holder
    // has a conflicting lock (failure Busy) or the file cannot be opened or
    // created (Unavailable: a read-only folder, for example).
    static std::unique_ptr<FileLock> tryLock(const QString &path, Mode mode, int slot = 0,
                                             Failure *failure = nullptr);
    // The same, trying again while the lock is busy, for at most timeoutMs.
    static std::unique_ptr<FileLock> lock(const QString &path, Mode mode, int slot, int timeoutMs,
                                          Failure *failure = nullptr);
    // Waits as long as it takes, woken by the system as soon as the holder
    // lets go (for locks held only for moments); nullptr when the file
    // cannot be opened.
    static std::unique_ptr<FileLock> waitFor(const QString &path, Mode mode, int slot);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    Mode mode() const { return m_mode; }
    // Turns the held lock into mode without letting it go in between. False
    // (the old mode kept) when another holder is in the way.
    bool setMode(Mode mode);

    // Whether a lock of mode on path would be refused now (a missing file
    // holds no lock). A shared probe meets only an exclusive holder.
    static bool wouldBlock(const QString &path, Mode mode, int slot = 0);

private:
    FileLock(int fd, int slot, Mode mode) : m_fd(fd), m_slot(slot), m_mode(mode) {}
    int m_fd;
    int m_slot;
    Mode m_mode;
};

} // namespace qunfa
