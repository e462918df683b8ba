/*
 * Runs the queue commands behind a small "processing" window and reports the outcome of the
 * condition filter. Each command passes its work as a function to underProcessing, which shows the
 * window, runs the work on the calling thread and closes the window whether the work returns or
 * throws. Errors from the plain commands go on to the caller; N8Filter turns them into a message
 * instead.
 */
#include "queue_command_runner.h"

#include "progress_form.h"
#include "search_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace qunfa {

namespace {

void underProcessing(QWidget *owner, const std::function<void()> &work)
{
    TProgressForm *form = ShowProcessing(owner);
    try {
        work();
    } catch (...) {
        form->Close();
        throw;
    }
    form->Close();
}

} // namespace

TProgressForm *ShowProcessing(QWidget *owner)
{
    auto *form = new TProgressForm(owner, false, true);
    form->ProgressBar1->hide();
    form->SpeedButton1->hide();
    form->setWindowTitle(QStringLiteral("正在处理"));
    form->Label1->setText(kProcessingText);
    // Painted before the statement blocks the event loop.
    form->showAndPaint();
    return form;
}

void ExecuteQueueCommand(QWidget *owner, Workspace &ws, const QString &sql)
{
    underProcessing(owner, [&] { executeQueueStatement(ws, sql); });
}

void RunQueueCommand(QWidget *owner, Workspace &ws, QueueCommand command)
{
    underProcessing(owner, [&] { runQueueCommand(ws, command); });
}

void ShuffleQueue(QWidget *owner, Workspace &ws)
{
    underProcessing(owner, [&] { runAndReread(ws, [&] { shuffleQueue(ws.connection); }); });
}

void N8Filter(QWidget *owner, Workspace &ws, MessageSeam &seam, const SearchDialogRunner &run)
{
    try {
        TSearchForm form(seam);
        form.setSearchDataSet(sendQueueFields());
        const int result = run ? run(form) : form.exec();
        if (result != QDialog::Accepted || form.ConditionText.trimmed().isEmpty())
            return;
        // Counted on both sides of the command, which re-reads the list: with 500 rows before and
        // 480 after, the report names 20.
        const qsizetype before = ws.list.rowCount();
        ExecuteQueueCommand(owner, ws, filterStatement(form.ConditionText));
        seam.inform(filteredSummary(before - ws.list.rowCount()));
    } catch (const std::exception &e) {
        seam.inform(filterFailedMessage(QString::fromUtf8(e.what())));
    }
}

} // namespace qunfa
