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

bool runInProcessingWindow(QWidget *owner, Workspace &ws, const std::function<void()> &statement)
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
            statement();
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

bool runStatementInWindow(QWidget *owner, Workspace &ws, const QString &sql)
{
    return runInProcessingWindow(owner, ws, [&] { runQueueStatement(ws, sql); });
}

bool runCommandInWindow(QWidget *owner, Workspace &ws, QueueCommand command)
{
    // The carrier statements read the prefix table; an info.db without one
    // gets the built-in list, as on the command line.
    if (command == QueueCommand::RemoveMobile || command == QueueCommand::RemoveUnicom)
        prepareCarrierPrefixes(ws.connection);
    return runStatementInWindow(owner, ws, statementFor(command));
}

bool shuffleInWindow(QWidget *owner, Workspace &ws)
{
    return runInProcessingWindow(owner, ws, [&] { shuffleQueue(ws.connection, ws.list.rowCount()); });
}

bool clearInWindow(QWidget *owner, Workspace &ws)
{
    return runStatementInWindow(owner, ws, kClearQueueStatement);
}

void filterInWindow(QWidget *owner, Workspace &ws, MessageSeam &seam, const SearchDialogRunner &run)
{
    try {
        TSearchForm form(seam);
        form.setSearchDataSet(sendQueueFields());
        const int result = run ? run(form) : form.exec();
        if (result != QDialog::Accepted || form.conditionWhere.trimmed().isEmpty())
            return;
        const qsizetype before = ws.list.rowCount();
        if (!runStatementInWindow(owner, ws, filterStatement(form.conditionWhere)))
            return;
        seam.inform(filteredSummary(before - ws.list.rowCount()));
    } catch (const std::exception &e) {
        seam.inform(filterFailedMessage(QString::fromUtf8(e.what())));
    }
}

} // namespace qunfa
