#pragma once
// The clean-up commands of the number processing menu: fixed statements on
// the send queue, and the shuffle.
#include "storage/workspace.h"

#include "core/text.h"

#include <QString>
#include <functional>

namespace qunfa {

enum class QueueCommand {
    RemoveDuplicates, // N4 重复号码过滤
    RemoveMobile,     // N5 清除移动号码
    RemoveUnicom,     // N6 清除联通号码
    RemovePhs,        // N7 清除小灵通号码
};

// The fixed statement behind one menu entry. The carrier commands read the
// table CarrierPrefix (see prepareCarrierPrefixes).
QString statementFor(QueueCommand command);

// Makes the name CarrierPrefix stand for a filled table of carrier prefixes:
// the one of info.db, or, when info.db has none or an empty one (a file
// built before it had one), a temporary copy of the prefix list built into
// the program (data/carriers.csv).
void prepareCarrierPrefixes(Connection &conn);

// One menu entry in full: its statement with what that needs, then the re-read.
void runQueueCommand(Workspace &ws, QueueCommand command);

// 重复号码过滤 in one pass: the rows read newest first, a hash of the numbers
// seen, and the rows of numbers seen before deleted by ID. The same rows go
// as with statementFor(RemoveDuplicates), in time that grows with the list
// rather than with n log n. All of it in one savepoint: a failure or an
// interrupt leaves the list as it was. Returns how many rows went.
qint64 removeDuplicates(Connection &conn, qint64 rows = -1);

// The status text of the processing window.
inline const Text kProcessingText = Text::say("正在处理数据，请稍等...");
// The condition filter: its statement, its report and its failure message.
QString filterStatement(const QString &condition);
Text filteredSummary(qsizetype removed);
Text filterFailedMessage(const Text &reason);

// Runs work, then re-reads the list. When work throws, the exception goes to
// the caller unchanged and the list is not re-read.
void runAndReread(Workspace &ws, const std::function<void()> &work);

// The logic of runStatementInWindow: one statement, then the re-read.
void executeQueueStatement(Workspace &ws, const QString &sql);
// The statement alone, without the re-read.
void runQueueStatement(Workspace &ws, const QString &sql);

// "清空号码": the statement that empties the send queue.
inline const QString kClearQueueStatement = QStringLiteral("delete from sendqueue");

// Puts every row of the send queue in a new, uniformly random order with
// fresh IDs rising in that order. All steps run in one transaction: on a
// failure the queue stays as it was and no scratch table is left. rows: how
// many the queue holds, for the page cache (counted when not given).
void shuffleQueue(Connection &conn, qint64 rows = -1);

} // namespace qunfa
