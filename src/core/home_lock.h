#pragma once
// How the qunfa processes on one home folder (the window, qunfa-cli) keep out
// of each other's way. Every process holds the home shared for as long as it
// runs; the upkeep that empties the list and puts a compacted copy in place
// of info.db needs it alone, so it never pulls the file from under another
// process's open connection.
#include "core/error.h"
#include "core/app_paths.h"
#include "core/file_lock.h"
#include "core/text.h"

#include <memory>
#include <stdexcept>

namespace qunfa {

// The slots of the home's lock file.
namespace lockslot {
constexpr int kHome = 0;   // shared by every process; alone for the upkeep
constexpr int kWindow = 1; // held by the one window of the home
constexpr int kConfig = 2; // held while config.dat is rewritten
} // namespace lockslot

// Another process keeps the home to itself (its upkeep) for too long.
class HomeBusyError : public Error {
public:
    explicit HomeBusyError(const Text &text) : Error(Kind::HomeBusy, text) {}
};

class HomeLock {
public:
    // The home shared with the other processes. Waits while one of them runs
    // the upkeep, for at most waitMs; then throws HomeBusyError. A folder
    // that takes no lock file (read-only) gives a lock that holds nothing:
    // nothing there can be replaced either.
    static std::unique_ptr<HomeLock> shared(const AppPaths &paths, int waitMs);
    // The home for this process alone, or nullptr (with the reason) when
    // another process uses it or no lock file can be made.
    static std::unique_ptr<HomeLock> alone(const AppPaths &paths, FileLock::Failure *failure = nullptr);
    // A start of the desktop program: alone when no other process uses the
    // home, shared (waiting as shared() does) otherwise.
    static std::unique_ptr<HomeLock> forStart(const AppPaths &paths, int waitMs);

    bool isAlone() const { return m_lock && m_lock->mode() == FileLock::Exclusive; }
    // Lets the others in again, without a moment where a third process
    // could take the home alone.
    void share();

    static Text busyText(const AppPaths &paths);

private:
    explicit HomeLock(std::unique_ptr<FileLock> lock) : m_lock(std::move(lock)) {}
    std::unique_ptr<FileLock> m_lock;
};

// How long a process waits for another one's upkeep to end.
constexpr int kHomeWaitMs = 120000;

} // namespace qunfa
