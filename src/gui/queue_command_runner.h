#pragma once
// The main window's side of the number processing menu: the clean-up of
// processing/cleanup.h run under the processing window, and the condition
// filter's dialog.
#include "core/message_seam.h"
#include "processing/cleanup.h"
#include "storage/workspace.h"

#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace qunfa {

class TProgressForm;
class TSearchForm;

// The processing window: centred over owner, on top, a moving bar (the engine
// gives no count) and the cancel button. While it shows, the other windows take
// no input: a click on them is dropped, not kept for later. Shown and painted
// at once; close it with Close().
TProgressForm *ShowProcessing(QWidget *owner);

// Runs work under the processing window, the window painting and its
// cancel button working meanwhile, then re-reads the list. Returns false when
// the operator cancelled: the engine rolled the work back and the list
// stays as it was. A failure closes the window and reaches the caller
// unchanged (DbError); the list is then not re-read.
bool runInProcessingWindow(QWidget *owner, Workspace &ws, const std::function<void()> &work);

// N4: the duplicate filter.
bool removeDuplicatesInWindow(QWidget *owner, Workspace &ws);

// N5, N6, N7.
bool removeCarrierInWindow(QWidget *owner, Workspace &ws, NumberKind kind);

// N10: the shuffle.
bool shuffleInWindow(QWidget *owner, Workspace &ws);

// "清空号码": empties the send queue.
bool clearInWindow(QWidget *owner, Workspace &ws);

// Shows the dialog and returns its result; tests put their own in.
using SearchDialogRunner = std::function<int(TSearchForm &)>;

// N8: the condition filter. Removes the rows that match the conditions built
// in the dialog and reports how many went; any failure is reported as
// "查询失败 原因：" + the reason and leaves what the engine left. A cancelled
// filter removes nothing and says nothing.
void filterInWindow(QWidget *owner, Workspace &ws, MessageSeam &seam, const SearchDialogRunner &run = {});

} // namespace qunfa
