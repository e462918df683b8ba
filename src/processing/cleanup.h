#pragma once
// The clean-up of the list (the number processing menu, qunfa-cli's clean-up
// commands): one function each, on the open info.db, returning how many rows
// went. The window and qunfa-cli call these and show the counts; the
// statements are SendQueue's. Each runs as one statement or in one savepoint:
// a failure or an interrupt (the engine's, from a cancel) leaves the list as
// it was. rows: how many the list holds, for the page cache (counted when not
// given). The caller re-reads its list afterwards.
#include "processing/condition_builder.h"
#include "core/text.h"
#include "storage/carrier_prefixes.h"
#include "storage/workspace.h"

#include <QList>
#include <QString>
#include <functional>

namespace qunfa {

enum class NumberKind {
    Mobile, // N5 清除移动号码
    Unicom, // N6 清除联通号码
    Phs,    // N7 清除小灵通号码
};

// 重复号码过滤 in one pass: the rows read newest first, a hash of the numbers
// seen, and the rows of numbers seen before deleted by ID. Of each number
// (without regard to ASCII case) the newest row stays; rows without a number
// stay. Time grows with the list rather than with n log n.
qint64 removeDuplicates(Connection &conn, qint64 rows = -1);

// The numbers of one carrier. Mobile and Unicom read the carrier prefixes of
// info.db, or the built-in list where it has none (prepareCarrierPrefixes of
// storage/carrier_prefixes.h).
qint64 removeCarrier(Connection &conn, NumberKind kind, qint64 rows = -1);

// 清空号码: every row.
qint64 clearList(Connection &conn, qint64 rows = -1);

// 按条件过滤: the rows that match the conditions, read against the send
// queue's fields (sendQueueFields). Throws ConditionError when a condition
// cannot be written (unknown field or comparison, a keyword that fails its
// check); no conditions remove nothing.
qint64 removeMatching(Connection &conn, const QList<ConditionRow> &conditions, qint64 rows = -1);

// 打乱号码顺序: every row in a new, uniformly random order with fresh IDs
// rising in that order, in one savepoint; no scratch table is left.
void shuffleList(Connection &conn, qint64 rows = -1);

// The status text of the processing window.
inline const Text kProcessingText = Text::say("正在处理数据，请稍等...");
// The condition filter's report and its failure message.
Text filteredSummary(qsizetype removed);
Text filterFailedMessage(const Text &reason);

// Runs work, then re-reads the list. When work throws, the exception goes to
// the caller unchanged and the list is not re-read.
void runAndReread(Workspace &ws, const std::function<void()> &work);

} // namespace qunfa
