#include "gui/queue_command_runner.h"

#include "processing/engine_progress.h"
#include "gui/progress_form.h"
#include "gui/search_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

namespace qunfa {

TProgressForm *ShowProcessing(QWidget *owner)
{
    auto *form = new TProgressForm(owner, false, true);
    form->ProgressBar1->setRange(0, 0);
    form->setWindowTitle(QStringLiteral("正在处理"));
    form->Label1->setText(kProcessingText.toString());
    // The command works on the list as a whole: clicks elsewhere meanwhile are
    // dropped, not queued to run on a list that has changed under them.
    form->setWindowModality(Qt::ApplicationModal);
    form->showAndPaint();
    return form;
}

bool runInProcessingWindow(QWidget *owner, Workspace &ws, const std::function<void()> &work)
{
    QPointer<TProgressForm> form = ShowProcessing(owner);
    QPointer<QWidget> back = owner ? owner->window() : nullptr;
    const auto close = qScopeGuard([form, back] {
        if (form)
            form->Close();
        // The focus goes back where the operator was, with the control that had it.
        if (back)
            back->activateWindow();
    });
    ProgressWindowSink sink(form);
    {
        EngineProgress progress(ws.connection, sink, true);
        try {
            work();
        } catch (const DbError &) {
            if (progress.interrupted())
                return false;
            throw;
        }
    }
    // The re-read paints too, but is not interrupted: the list must be whole.
    EngineProgress painting(ws.connection, sink, false);
    ws.list.reopen();
    return true;
}

bool removeDuplicatesInWindow(QWidget *owner, Workspace &ws)
{
    return runInProcessingWindow(owner, ws, [&] { removeDuplicates(ws.connection, ws.list.rowCount()); });
}

bool removeCarrierInWindow(QWidget *owner, Workspace &ws, NumberKind kind)
{
    return runInProcessingWindow(owner, ws, [&] { removeCarrier(ws.connection, kind, ws.list.rowCount()); });
}

bool shuffleInWindow(QWidget *owner, Workspace &ws)
{
    return runInProcessingWindow(owner, ws, [&] { shuffleList(ws.connection, ws.list.rowCount()); });
}

bool clearInWindow(QWidget *owner, Workspace &ws)
{
    return runInProcessingWindow(owner, ws, [&] { clearList(ws.connection, ws.list.rowCount()); });
}

void filterInWindow(QWidget *owner, Workspace &ws, MessageSeam &seam, const SearchDialogRunner &run)
{
    try {
        TSearchForm form(seam);
        form.setSearchDataSet(sendQueueFields());
        const int result = run ? run(form) : form.exec();
        if (result != QDialog::Accepted || form.conditionWhere.trimmed().isEmpty())
            return;
        const QList<ConditionRow> conditions = form.conditionRows();
        qint64 removed = 0;
        if (!runInProcessingWindow(owner, ws, [&] { removed = removeMatching(ws.connection, conditions, ws.list.rowCount()); }))
            return;
        seam.inform(filteredSummary(removed));
    } catch (const std::exception &e) {
        seam.inform(filterFailedMessage(QString::fromUtf8(e.what())));
    }
}

} // namespace qunfa
