// The end of a run and its traces: the run's record, the stored balance and
// the report to the operator.
#include "sending/send_engine.h"

#include "storage/ini_file_rm.h"
#include "storage/local_balance.h"
#include "core/message_seam.h"
#include "sending/send_run.h"
#include "sending/send_texts.h"
#include "storage/settings.h"

#include <QDateTime>
#include <QScopeGuard>

namespace qunfa {

using namespace sendtext;

void SendEngine::writeRecord(Run &run, const QString &outcome)
{
    if (!run.records)
        return;
    RunRecord &r = run.record;
    r.delivered = run.summary.delivered;
    r.refused = run.summary.refused;
    r.optedOut = run.summary.optedOut;
    r.messages = run.summary.messages;
    r.cost = run.summary.cost;
    r.outcome = outcome;
    QStringList gateways;
    for (const auto &[name, messages] : run.byGateway)
        gateways.append(name + u':' + QString::number(messages));
    r.gateways = gateways.join(u' ');
    if (outcome != QLatin1String("running"))
        r.ended = QDateTime::currentDateTime().toString(Qt::ISODate);
    try {
        run.records->update(r);
    } catch (...) {
        // The record is for reading later; the run does not stop for it. One
        // left saying running is closed as interrupted by the next run.
    }
}

void SendEngine::storeBalance(Run &run)
{
    run.sinceBalanceWrite.start();
    writeRecord(run, QStringLiteral("running"));
    if (!run.summary.anySuccess)
        return;
    try {
        localbalance::bringUpToDate(m.workspace.paths, m.workspace.connection);
        if (run.lastPrice > 0)
            Settings(m.workspace.paths).setUnitPrice(run.lastPrice);
        run.summary.balanceError.clear();
    } catch (const IniError &e) {
        // The journal keeps the charge for the next try; the run goes on,
        // since the gateway has the batch and sending it again would be wrong.
        run.summary.balanceError = e.message();
    } catch (const DbError &) {
    }
}

double SendEngine::deductBalance(qsizetype n, const QString &priceText)
{
    const double price = Submitter::unitPrice(priceText);
    Settings settings(m.workspace.paths);
    const double balance = settings.balance() - double(n) * price;
    settings.updateBalance(balance);
    // Each write rewrites the whole of config.dat; a run at one price
    // rewrites it once per submission, not twice.
    settings.setUnitPrice(price);
    return balance;
}

void SendEngine::finish(Run &run, bool completed)
{
    const auto enable = qScopeGuard([this] { m.host.setSendEnabled(true); });
    if (run.progress) {
        run.progress = nullptr;
        m.progress.close();
    }
    storeBalance(run);
    if (m.gateway.heldReports() > 0)
        storeHeldReports(-1);
    m.gateway.endSession();
    try {
        if (run.journal)
            run.journal->purgeFinished();
    } catch (...) {
    }
    ListQuery &list = m.workspace.list;
    const auto refresh = [&] {
        if (run.summary.anySuccess)
            m.host.refreshBalance();
        list.reopen();
    };
    // Done is what happened to the numbers, not how: retries on the way do
    // not count against it; a number not sent does.
    run.summary.done = completed && !run.halted && !run.sharedLeft && run.emptyLeft == 0
        && run.taken == run.summary.recipients
        && run.resendOpen == 0
        && run.summary.skipped == 0 && run.summary.unsettled == 0 && run.summary.returned == 0;
    writeRecord(run, !completed                ? QStringLiteral("failed")
                     : run.summary.done        ? QStringLiteral("done")
                     : stopRequested           ? QStringLiteral("stopped")
                                               : QStringLiteral("ended"));
    if (!completed) {
        // Best effort after a failure: the error that ended the run is the
        // one to report.
        try {
            refresh();
            m.host.updateMessageMeasure();
        } catch (...) {
        }
        return;
    }
    refresh();
    Text notes;
    if (run.summary.optedOut > 0)
        notes = notes + kOptOutNote.arg(run.summary.optedOut);
    if (run.summary.refused > 0)
        notes = notes + kRefusedNote.arg(run.summary.refused);
    if (run.summary.returned > 0)
        notes = notes + kReturnedNote.arg(run.summary.returned);
    if (run.emptyLeft > 0)
        notes = notes + kEmptyValuesLeftNote.arg(run.emptyLeft);
    if (run.summary.unsettled > run.summary.unknown)
        notes = notes + kUnsettledNote.arg(run.summary.unsettled - run.summary.unknown);
    if (run.summary.unknown > 0)
        notes = notes + kUnknownNote.arg(run.summary.unknown);
    if (run.summary.done) {
        m.host.clearMessage();
        m.seam.inform(kSuccessText + notes);
    } else {
        m.seam.inform((stopRequested ? kStoppedText : kEndedText) + kLeftOverText + notes);
    }
    if (!run.summary.balanceError.isEmpty())
        m.seam.warn(kBalanceNotStored + run.summary.balanceError);
    m.host.updateMessageMeasure();
}

} // namespace qunfa
