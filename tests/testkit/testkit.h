#pragma once
// Shared test helpers: a message seam that records and answers, and a
// temporary home folder with a freshly keyed info.db.
#include "core/app_paths.h"
#include "storage/recipient_db.h"
#include "core/message_seam.h"

#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>

namespace qunfa::test {

struct SeamMessage {
    QString kind; // "inform", "warn", "error", "ask"
    QString text;
    QString caption;
};

class ScriptedSeam : public MessageSeam {
public:
    void inform(const Text &text, const Text &caption = {}) override;
    void warn(const Text &text, const Text &caption = {}) override;
    void error(const Text &text, const Text &caption = {}) override;
    // Answers from the queue; an unexpected question fails the test (answers No).
    bool askYesNo(const Text &text, const Text &caption = {}) override;

    std::vector<SeamMessage> messages;
    std::deque<bool> answers;
    QStringList texts() const;
    QString last() const { return messages.empty() ? QString() : messages.back().text; }
};

inline const QString kTestDbPassword = QStringLiteral("test-pass!");

// A temporary folder that holds a new info.db with the schema (and, when
// asked, a small reference data set of two provinces). It removes itself.
class TempHome {
public:
    explicit TempHome(bool withReferenceData = false, const QString &password = kTestDbPassword);
    AppPaths paths() const { return AppPaths(m_dir.path()); }
    QString path() const { return m_dir.path(); }
    QString password() const { return m_password; }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_password;
};

// The small reference set: provinces 1 (甲省: cities 11, 12) and 2 (乙省: city 21),
// with sections of both carriers; see testkit.cpp for the rows.
void addReferenceData(Connection &conn);

// A copy of the open database at path under the same key with the given page
// size: files of earlier versions have 1 KiB pages.
void copyWithPageSize(Connection &conn, const QString &path, const QString &password, int pageSize);

// Inserts numbers into sendqueue in order.
void fillQueue(Connection &conn, const QStringList &numbers);
// All numbers of sendqueue in ID order.
QStringList queueNumbers(Connection &conn);

// A small ext2 file system in a file, mounted on a temporary folder: a disk
// that can be filled, a folder that can be made read-only for root too.
// Mounting needs root; where it is refused, reason() says why and tests skip.
class SmallFilesystem {
public:
    explicit SmallFilesystem(int kib);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;
    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const; // the mounted folder
    bool remount(bool readOnly);
    // Writes a file that takes every free block left.
    bool fill();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

// A folder that refuses writes: by its permissions for other users, by a
// read-only mount for root (who passes permissions). The files are copied
// in first. isReady() false: reason() tells why (root without mounts).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QStringList &files);
    ~ReadOnlyFolder();
    bool isReady() const { return m_ready; }
    QString reason() const { return m_reason; }
    QString path() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SmallFilesystem> m_fs;
    bool m_ready = false;
    QString m_reason;
};

} // namespace qunfa::test
