#pragma once
// Shared test helpers: a message seam that records and answers, and a
// temporary home folder with a freshly keyed info.db.
#include "app_paths.h"
#include "recipient_db.h"
#include "message_seam.h"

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
    void inform(const QString &text, const QString &caption = {}) override;
    void warn(const QString &text, const QString &caption = {}) override;
    void error(const QString &text, const QString &caption = {}) override;
    // Answers from the queue; an unexpected question fails the test (answers No).
    bool askYesNo(const QString &text, const QString &caption = {}) override;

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

// Inserts numbers into sendqueue in order.
void fillQueue(Connection &conn, const QStringList &numbers);
// All numbers of sendqueue in ID order.
QStringList queueNumbers(Connection &conn);

} // namespace qunfa::test
