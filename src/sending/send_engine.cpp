#include "send_engine.h"

#include "comma_text.h"
#include "file_lock.h"
#include "gateway_protocol.h"
#include "ini_file_rm.h"
#include "message_seam.h"
#include "mobile_sdk.h"
#include "settings.h"
#include "text_codec.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QLocale>
#include <QScopeGuard>
#include <QTimer>
#include <cmath>
#include <limits>

namespace qunfa {

namespace {

const QString kEmptyListText = QStringLiteral("发送列表为空，无法发送");
const QString kNoMessageText = QStringLiteral("请先输入短信内容");
const QString kNothingCollectedText = QStringLiteral("发送列表为空。请先添加要发送的手机号码，再进行发送");
const QString kWindowCaption = QStringLiteral("发送进度");
const QString kWindowText = QStringLiteral("正在发送,请稍等...");
const QString kSuccessText = QStringLiteral("短信发送成功");
const QString kStoppedText = QStringLiteral("短信发送被终止\r\n");
const QString kEndedText = QStringLiteral("短信发送结束\r\n");
const QString kLeftOverText = QStringLiteral("列表里剩余的号码为发送失败或未发送的号码，您可以再次进行发送");
const QString kRefusedNote = QStringLiteral("\r\n其中%1个号码被网关拒绝，已从列表中移除，可在“被拒号码”中查看原因");
const QString kUnsettledNote
    = QStringLiteral("\r\n另有%1个号码的发送结果尚未得到网关确认，下次发送时将先向网关确认，不会重复发送");
const QString kUnknownNote = QStringLiteral(
    "\r\n另有%1个号码的短信没有得到网关的应答，无法确定是否已经发出；下次发送时将先询问是否重新发送");
const QString kOptOutNote = QStringLiteral("\r\n其中%1个号码在退订名单中，没有发送，已从列表中移除");
const QString kBusyText = QStringLiteral("另一个程序正在发送这个号码列表，请等它结束后再发送");
const QString kBalanceNotStored = QStringLiteral("短信已发送，但余额无法保存到配置文件：");

// Marks a recipient that came from the entry box; queue IDs are never negative.
constexpr qint64 kEntryBoxId = std::numeric_limits<qint64>::min();

qint64 batchCount(qsizetype n)
{
    return n == 0 ? 0 : (n - 1) / SendEngine::kBatchSize + 1;
}

} // namespace

void pauseKeepingWindowsPainted(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The numbers of a run in one buffer, so a million of them cost tens of MB
// rather than one allocation each.
class SendEngine::Recipients {
public:
    void append(QStringView number, qint64 id)
    {
        m_text.append(number);
        m_ends.push_back(quint32(m_text.size()));
        m_ids.push_back(id);
    }
    qsizetype size() const { return qsizetype(m_ids.size()); }
    QString number(qsizetype i) const
    {
        const quint32 begin = i == 0 ? 0 : m_ends[i - 1];
        return m_text.mid(begin, m_ends[i] - begin);
    }
    qint64 id(qsizetype i) const { return m_ids[i]; }
    void reserve(qsizetype n)
    {
        m_ends.reserve(n);
        m_ids.reserve(n);
    }

private:
    QString m_text;
    std::vector<quint32> m_ends;
    std::vector<qint64> m_ids;
};

struct SendEngine::Run {
    Recipients recipients;
    QString message;
    std::unique_ptr<SendWindow> window;
    SendRunSummary summary;
    SendJournal *journal = nullptr;
    SendRecords *records = nullptr;
    RunRecord record;
    QString id;
    // Charges of accepted parts that config.dat has not taken yet.
    double pendingCharge = 0;
    double lastPrice = 0;
    QElapsedTimer sinceBalanceWrite;
    // A submission without idempotency went unanswered: nothing more is sent
    // in this run.
    bool halted = false;
};

SendEngine::SendEngine(SendDependencies deps) : m(std::move(deps)) {}

SendEngine::~SendEngine() = default;

QString SendEngine::progressText(qint64 current, qint64 planned)
{
    return QStringLiteral("短信正在发送....(%1/%2)").arg(current).arg(planned);
}

QString SendEngine::failureQuestion(qint64 batch, int part, const QString &reason, int code)
{
    return QStringLiteral("第%1-%2短信发送失败。原因：").arg(batch).arg(part) + reason + QStringLiteral("(%1)").arg(code)
        + QStringLiteral("\r\n是否继续重发该条?选择'是'继续发送，选择'否'结束发送");
}

QString SendEngine::unknownQuestion(qint64 numbers)
{
    return QStringLiteral("上次发送时，有%1个号码的短信没有得到网关的应答，无法确定是否已经发出"
                          "（该网关不能识别重复的提交）。\r\n是否重新发送这些短信？"
                          "选择'是'重新发送（有人可能收到两次），选择'否'不再发送（有人可能收不到）")
        .arg(numbers);
}

void SendEngine::CancelSending()
{
    StopRequested = true;
}

SendRunSummary SendEngine::Button1Click()
{
    const qsizetype count = (m.workspace.list.isOpen() ? m.workspace.list.rowCount() : 0) + m.entryBox.lineCount();
    // Numbers an earlier run left open go out with their own message, so a
    // run that only takes them up needs none.
    SendJournal::createTables(m.workspace.connection);
    const qint64 open = SendJournal(m.workspace.connection).openNumbers();
    if (count == 0 && open == 0) {
        m.seam.inform(kEmptyListText);
        return {};
    }
    if (count > 0 && m.host.messageText().isEmpty()) {
        m.seam.inform(kNoMessageText);
        return {};
    }
    StopRequested = false;
    return SendMessages(QString());
}

void SendEngine::collect(Recipients &out)
{
    ListQuery &list = m.workspace.list;
    const QStringList lines = m.entryBox.lines();
    out.reserve((list.isOpen() ? list.rowCount() : 0) + lines.size());
    // The walk reads the snapshot without moving a cursor, so no view follows it.
    if (list.isOpen())
        for (qsizetype row = 0; row < list.rowCount(); ++row)
            out.append(list.mobile(row), list.id(row));
    for (const QString &line : lines)
        out.append(line, kEntryBoxId);
}

struct SendEngine::Accepted {
    QString price;
    int count = 0;
    QList<gateway::NumberRefusal> refused;
};

QString SendEngine::runLockPath(const AppPaths &paths)
{
    return paths.home() + QStringLiteral("send.lock");
}

SendRunSummary SendEngine::SendMessages(const QString &extra)
{
    Run run;
    collect(run.recipients);
    Connection &conn = m.workspace.connection;
    SendJournal::createTables(conn);
    SendJournal journal(conn);
    SendRecords records(conn);
    std::vector<JournalEntry> left = journal.openEntries();
    if (run.recipients.size() == 0 && left.empty()) {
        m.seam.inform(kNothingCollectedText);
        return run.summary;
    }
    // One run at a time on a home folder, whichever program starts it: two
    // runs would take up each other's open submissions.
    const std::unique_ptr<FileLock> lock = FileLock::tryLock(runLockPath(m.workspace.paths), FileLock::Exclusive);
    if (!lock) {
        m.seam.inform(kBusyText);
        return run.summary;
    }
    // What the lock does not cover: a run that ended since the list was read.
    left = journal.openEntries();
    run.journal = &journal;
    run.id = QString::fromLatin1(gateway::randomToken());
    run.summary.runId = run.id;
    run.summary.recipients = run.recipients.size();
    // The editor's line breaks travel as CR LF and count two code units.
    run.message = toCrLf(m.host.messageText());
    m.host.setSendEnabled(false);
    try {
        const int partsA = messagePartCount(run.message, FirstPartLength);
        const int partsB = messagePartCount(run.message, SecondPartLength);
        run.records = &records;
        run.record.run = run.id;
        run.record.started = QDateTime::currentDateTime().toString(Qt::ISODate);
        run.record.message = run.message;
        run.record.planned = run.recipients.size();
        run.record.parts = run.recipients.size() > 0 ? qMax(partsA, partsB) : 0;
        for (const JournalEntry &e : left) {
            run.record.planned += e.numbers.size();
            run.record.parts = qMax(run.record.parts, int(e.parts.size()));
            if (run.record.message.isEmpty())
                run.record.message = e.parts.join(QString());
        }
        records.begin(run.record);
        // Before the window opens: the question stands on its own.
        settleUnknown(run, left);

        run.window = m.openWindow();
        run.window->setCaption(kWindowCaption);
        run.window->setText(kWindowText);
        run.window->setCancelHandler([this] { CancelSending(); });
        run.window->show();
        run.window->pump();

        std::vector<quint32> groupA, groupB;
        for (qsizetype p = 0; p < run.recipients.size(); ++p)
            (takesFirstPartLength(run.recipients.number(p)) ? groupA : groupB).push_back(quint32(p));

        qint64 leftOver = 0;
        for (const JournalEntry &e : left)
            leftOver += e.parts.size() - e.nextPart;
        run.summary.planned = leftOver + batchCount(qsizetype(groupA.size())) * partsA
            + batchCount(qsizetype(groupB.size())) * partsB;
        run.window->setMaximum(int(qMin<qint64>(run.summary.planned, std::numeric_limits<int>::max())));
        run.window->pump();

        // First what earlier runs left open, under their own keys: the
        // gateway answers an accepted one with its first answer.
        qint64 batchNo = 0;
        for (JournalEntry &e : left) {
            if (StopRequested || run.halted)
                break;
            run.summary.settled += e.numbers.size();
            sendEntry(run, e, ++batchNo, true);
        }
        sendGroup(run, groupA, FirstPartLength, partsA, extra);
        sendGroup(run, groupB, SecondPartLength, partsB, extra);
    } catch (...) {
        // A database or config.dat failure ends the run; the window, the list
        // and the send button must not stay as the run left them.
        finish(run, false);
        throw;
    }
    finish(run, true);
    return run.summary;
}

void SendEngine::sendGroup(Run &run, const std::vector<quint32> &group, int partLength, int parts, const QString &extra)
{
    // An empty group makes no submission: planned counts none for it.
    const qint64 batches = batchCount(qsizetype(group.size()));
    QStringList partTexts;
    for (int k = 0; k < parts; ++k)
        partTexts.append(messagePart(run.message, k, partLength));
    for (qint64 b = 0; b < batches && !StopRequested && !run.halted; ++b) {
        const qsizetype first = qsizetype(b) * kBatchSize;
        const qsizetype size = b == batches - 1 ? qsizetype(group.size()) - first : kBatchSize;
        QStringList batch, boxLines;
        std::vector<qint64> ids;
        batch.reserve(size);
        ids.reserve(size_t(size));
        for (qsizetype j = 0; j < size; ++j) {
            const quint32 p = group[first + j];
            const qint64 id = run.recipients.id(p);
            batch.append(run.recipients.number(p));
            ids.push_back(id == kEntryBoxId ? 0 : id);
            if (id == kEntryBoxId)
                boxLines.append(batch.back());
        }
        // The batch moves from the list into the journal before the gateway
        // hears of it; its entry-box lines leave the box with it, so that
        // leaving the box cannot store them in the queue a second time.
        qint64 optedOut = 0;
        JournalEntry entry = run.journal->claim(run.id, gateway::randomToken(), partTexts, extra, batch, ids,
                                                [](const QStringList &numbers) { return toCommaText(numbers); },
                                                &optedOut);
        run.summary.optedOut += optedOut;
        run.summary.skipped += batch.size() - entry.numbers.size() - optedOut;
        if (!boxLines.isEmpty())
            m.entryBox.removeFirstLinesEqual(boxLines);
        if (entry.isEmpty()) {
            // Every number left the queue since the run read it: nothing to send.
            const qint64 skippedParts = qMin<qint64>(parts, run.summary.planned - run.summary.submissions);
            run.summary.submissions += skippedParts;
            run.window->setPosition(int(qMin<qint64>(run.summary.submissions, std::numeric_limits<int>::max())));
            continue;
        }
        sendEntry(run, entry, b + 1, false);
    }
}

void SendEngine::sendEntry(Run &run, JournalEntry &entry, qint64 batchNo, bool stale)
{
    QSet<int> refusedHere;
    int lastCode = 0;
    const bool idempotent = m.gateway.hasIdempotency();
    for (int k = entry.nextPart; k < entry.parts.size() && !StopRequested && !run.halted; ++k) {
        run.window->setText(progressText(run.summary.submissions + 1, run.summary.planned));
        ++run.summary.submissions;
        run.window->setPosition(int(qMin<qint64>(run.summary.submissions, std::numeric_limits<int>::max())));
        run.window->pump();

        // The key of this part for every attempt and every repeat, in this
        // run and in any later one.
        m.gateway.UseSubmissionKey(entry.partKey(k));
        for (;;) {
            // Without a key the gateway cannot tell a repeat: the journal
            // notes the submission first, so that a lost answer or a kill
            // leaves it marked as of unknown outcome.
            if (!idempotent && entry.inFlight != k)
                run.journal->markInFlight(entry, k);
            Accepted ok;
            const int code = submit(entry.commaText, entry.numbers.size(), entry.parts[k], entry.extra, ok);
            if (code == 0) {
                std::vector<RefusedNumber> refused;
                const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
                for (const gateway::NumberRefusal &r : ok.refused) {
                    QString reason;
                    m.gateway.DescribeError(r.code, reason);
                    refused.push_back({now, entry.numbers[r.index], k + 1, r.code, reason, run.id});
                    refusedHere.insert(r.index);
                }
                // The acceptance is on disk before anything else happens, so
                // that nothing after it can make the part go out again.
                run.journal->accept(entry, k, refused);
                run.summary.anySuccess = true;
                run.lastPrice = unitPrice(ok.price);
                run.pendingCharge += double(ok.count) * run.lastPrice;
                run.summary.messages += ok.count;
                run.summary.cost += double(ok.count) * run.lastPrice;
                // config.dat is rewritten whole for every change: twice a
                // second is enough for an estimate the run refreshes at its end.
                if (!run.sinceBalanceWrite.isValid() || run.sinceBalanceWrite.elapsed() >= kBalanceWriteMs)
                    storeBalance(run);
                lastCode = 0;
                break;
            }
            lastCode = code;
            run.summary.anyFailure = true;
            if (!idempotent) {
                if (gateway::outcomeOf(code) == gateway::Outcome::Unknown) {
                    // Only the operator may send it again, in a later run.
                    run.halted = true;
                    break;
                }
                run.journal->clearInFlight(entry);
            }
            QString reason;
            m.gateway.DescribeError(code, reason);
            if (!m.seam.askYesNo(failureQuestion(batchNo, k + 1, reason, code))) {
                StopRequested = true;
                break;
            }
            run.window->bringToFront();
            run.window->pump();
        }
    }
    run.summary.refused += refusedHere.size();
    if (entry.nextPart >= entry.parts.size()) {
        run.summary.delivered += entry.numbers.size() - refusedHere.size();
        return;
    }
    if (entry.outcomeUnknown()) {
        run.summary.unsettled += entry.numbers.size();
        run.summary.unknown += entry.numbers.size();
        return;
    }
    if (entry.nextPart == 0 && lastCode != 0 && gateway::outcomeOf(lastCode) == gateway::Outcome::NothingSent) {
        // The gateway surely holds nothing of it: the numbers go back where
        // they were, as if the batch had never been taken.
        run.journal->release(entry, stale);
        if (!stale) {
            QStringList box;
            for (qsizetype i = 0; i < entry.numbers.size(); ++i)
                if (entry.queueIds[size_t(i)] == 0)
                    box.append(entry.numbers[i]);
            if (!box.isEmpty())
                m.entryBox.restoreLines(box);
        }
        return;
    }
    // Either a part went out and the rest must follow the same numbers, or
    // the gateway may have taken it without a word: the entry stays, and the
    // next run repeats it under the same keys.
    run.summary.unsettled += entry.numbers.size();
}

void SendEngine::settleUnknown(Run &run, std::vector<JournalEntry> &entries)
{
    qint64 numbers = 0;
    for (const JournalEntry &e : entries)
        if (e.outcomeUnknown())
            numbers += e.numbers.size();
    if (numbers == 0)
        return;
    const QString question = unknownQuestion(numbers);
    if (m.askUnknown ? m.askUnknown(question) : m.seam.askYesNo(question))
        return;
    // Skipped: the part counts as done; a later part of the batch still goes.
    std::vector<JournalEntry> rest;
    for (JournalEntry &e : entries) {
        if (e.outcomeUnknown()) {
            run.journal->accept(e, e.nextPart, {});
            run.summary.skippedUnknown += e.numbers.size();
        }
        if (e.nextPart < e.parts.size())
            rest.push_back(std::move(e));
    }
    entries = std::move(rest);
}

int SendEngine::SendBatch(const QStringList &batch, const QString &part, const QString &extra)
{
    const QStringList numbers = batch.size() > kBatchSize ? batch.first(kBatchSize) : batch;
    Accepted ok;
    const int code = submit(toCommaText(numbers), numbers.size(), part, extra, ok);
    if (code == 0)
        DeductBalance(ok.count, ok.price);
    return code;
}

int SendEngine::submit(const QString &commaText, qsizetype size, const QString &part, const QString &extra,
                       Accepted &out)
{
    const QString account = m.host.accountNumber();
    const QString password = m.host.accountPassword();
    int result = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int count = 0;
        result = -1;
        out.price.clear();
        m.gateway.SubmitMessage(account, password, part, extra, commaText, QString(), 0, out.price, count, result);
        if (result == 0) {
            out.refused = m.gateway.LastRefusals();
            // A gateway that gives no count per number charged the batch.
            out.count = out.refused.isEmpty() && count == 0 ? int(size) : count;
            return 0;
        }
        // Another attempt could send a second copy.
        if (!m.gateway.hasIdempotency() && gateway::outcomeOf(result) == gateway::Outcome::Unknown)
            return result;
        m.pause(kPauseMs);
    }
    return result;
}

double SendEngine::unitPrice(const QString &priceText)
{
    // The gateway writes its price with a point whatever the local settings.
    bool ok = false;
    const double price = QLocale::c().toDouble(priceText.trimmed(), &ok);
    return ok && std::isfinite(price) ? price : kFallbackPrice;
}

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
    if (outcome != QLatin1String("running"))
        r.ended = QDateTime::currentDateTime().toString(Qt::ISODate);
    try {
        run.records->update(r);
    } catch (...) {
        // The record is for reading later; the run does not stop for it.
    }
}

void SendEngine::storeBalance(Run &run)
{
    run.sinceBalanceWrite.start();
    writeRecord(run, QStringLiteral("running"));
    if (run.pendingCharge == 0 && !run.summary.anySuccess)
        return;
    try {
        TIniFileRM ini(m.workspace.paths.config());
        const double balance = ini.ReadFloat(cfg::kSms, cfg::kBalance, 0.0) - run.pendingCharge;
        if (run.pendingCharge != 0)
            ini.WriteFloat(cfg::kSms, cfg::kBalance, balance);
        run.pendingCharge = 0;
        if (ini.ReadFloat(cfg::kSms, cfg::kUnitPrice, -1.0) != run.lastPrice)
            ini.WriteFloat(cfg::kSms, cfg::kUnitPrice, run.lastPrice);
    } catch (const std::exception &e) {
        // The charge stays pending for the next try; the run goes on, since
        // the gateway has the batch and sending it again would be wrong.
        if (run.summary.balanceError.isEmpty())
            run.summary.balanceError = QString::fromUtf8(e.what());
    }
}

double SendEngine::DeductBalance(qsizetype n, const QString &priceText)
{
    const double price = unitPrice(priceText);
    TIniFileRM ini(m.workspace.paths.config());
    const double balance = ini.ReadFloat(cfg::kSms, cfg::kBalance, 0.0) - double(n) * price;
    ini.WriteFloat(cfg::kSms, cfg::kBalance, balance);
    // Each write rewrites the whole of config.dat; a run at one price
    // rewrites it once per submission, not twice.
    if (ini.ReadFloat(cfg::kSms, cfg::kUnitPrice, -1.0) != price)
        ini.WriteFloat(cfg::kSms, cfg::kUnitPrice, price);
    return balance;
}

void SendEngine::finish(Run &run, bool completed)
{
    const auto enable = qScopeGuard([this] { m.host.setSendEnabled(true); });
    if (run.window) {
        run.window->close();
        run.window.reset();
    }
    storeBalance(run);
    try {
        if (run.journal)
            run.journal->purgeFinished();
    } catch (...) {
    }
    ListQuery &list = m.workspace.list;
    const auto refresh = [&] {
        if (run.summary.anySuccess)
            m.host.RefreshBalanceLabel();
        list.reopen();
    };
    const bool done = !run.summary.anyFailure && !StopRequested && run.summary.skipped == 0;
    writeRecord(run, !completed      ? QStringLiteral("failed")
                     : StopRequested ? QStringLiteral("stopped")
                     : done          ? QStringLiteral("done")
                                     : QStringLiteral("ended"));
    if (!completed) {
        // Best effort after a failure: the error that ended the run is the
        // one to report.
        try {
            refresh();
            m.host.UpdateMessageMeasure();
        } catch (...) {
        }
        return;
    }
    refresh();
    QString notes;
    if (run.summary.optedOut > 0)
        notes += kOptOutNote.arg(run.summary.optedOut);
    if (run.summary.refused > 0)
        notes += kRefusedNote.arg(run.summary.refused);
    if (run.summary.unsettled > run.summary.unknown)
        notes += kUnsettledNote.arg(run.summary.unsettled - run.summary.unknown);
    if (run.summary.unknown > 0)
        notes += kUnknownNote.arg(run.summary.unknown);
    // Numbers that another command moved while the run went on were not sent:
    // that is no success.
    if (done) {
        m.host.clearMessage();
        m.seam.inform(kSuccessText + notes);
    } else {
        m.seam.inform((StopRequested ? kStoppedText : kEndedText) + kLeftOverText + notes);
    }
    if (!run.summary.balanceError.isEmpty())
        m.seam.warn(kBalanceNotStored + run.summary.balanceError);
    m.host.UpdateMessageMeasure();
}

} // namespace qunfa
