#include "send_engine.h"

#include "comma_text.h"
#include "file_lock.h"
#include "gateway_protocol.h"
#include "ini_file_rm.h"
#include "local_balance.h"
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
#include <map>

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
    = QStringLiteral("\r\n另有%1个号码的发送结果尚未得到网关确认，下次发送时将先向网关询问，不会重复发送");
const QString kUnknownNote = QStringLiteral(
    "\r\n另有%1个号码的短信没有得到网关的应答，无法确定是否已经发出；不会自动重发，请在“待定的发送”中决定");
const QString kReturnedNote = QStringLiteral("\r\n其中%1个号码确认没有发出，已放回发送列表");
const QString kOptOutNote = QStringLiteral("\r\n其中%1个号码在退订名单中，没有发送，已从列表中移除");
const QString kBusyText = QStringLiteral("另一个程序正在发送这个号码列表，请等它结束后再发送");
const QString kPendingLeftText = QStringLiteral("有%1个号码的发送结果尚未确定，这次没有发送任何短信。"
                                                "请在“待定的发送”中选择补发、放回发送列表或放弃");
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
    double lastPrice = 0;
    QElapsedTimer sinceBalanceWrite;
    // A submission without idempotency went unanswered: nothing more is sent
    // in this run.
    bool halted = false;
    // Per entry of this run: the entry box's lines it took (their places in
    // the box as the run read it).
    std::map<qint64, std::vector<qsizetype>> boxPlaces;
    qint64 taken = 0;      // recipients whose batch was claimed
    qint64 resendOpen = 0; // resent entries not taken up before the run ended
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

QString SendEngine::openReason(const JournalEntry &e)
{
    if (e.partial())
        return QStringLiteral("只收到了短信的前%1部分（共%2部分）").arg(e.nextPart).arg(e.parts.size());
    if (e.outcomeUnknown())
        return QStringLiteral("网关没有应答，无法确定是否已经发出");
    return QStringLiteral("无法向网关确认是否已经收到");
}

QString SendEngine::pendingQuestion(const std::vector<JournalEntry> &open, qint64 listCount)
{
    qint64 numbers = 0, partial = 0;
    for (const JournalEntry &e : open) {
        numbers += e.numbers.size();
        if (e.partial())
            partial += e.numbers.size();
    }
    QString text = QStringLiteral("以前的发送中有%1个号码的结果尚未确定（%2）。").arg(numbers).arg(openReason(open.front()));
    if (partial > 0)
        text += QStringLiteral("\r\n其中%1个号码只收到了短信的前一部分。").arg(partial);
    if (listCount == 0)
        text += QStringLiteral("\r\n发送列表为空，这次只会处理这些号码。");
    text += QStringLiteral("\r\n是否按原短信补发？选择'是'按原短信补发（有人可能收到两次），"
                           "选择'否'这次不发送，稍后在“待定的发送”中决定");
    return text;
}

QString SendEngine::returnedText(qint64 numbers)
{
    return QStringLiteral("有%1个号码确认没有发出，已放回发送列表原来的位置。请检查发送列表后再发送").arg(numbers);
}

void SendEngine::CancelSending()
{
    StopRequested = true;
}

SendRunSummary SendEngine::Button1Click()
{
    const qsizetype count = (m.workspace.list.isOpen() ? m.workspace.list.rowCount() : 0) + m.entryBox.lineCount();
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
    m_boxLines = m.entryBox.lines();
    m_boxTaken.assign(size_t(m_boxLines.size()), false);
    out.reserve((list.isOpen() ? list.rowCount() : 0) + m_boxLines.size());
    // The walk reads the snapshot without moving a cursor, so no view follows it.
    if (list.isOpen())
        for (qsizetype row = 0; row < list.rowCount(); ++row)
            out.append(list.mobile(row), list.id(row));
    for (qsizetype i = 0; i < m_boxLines.size(); ++i)
        out.append(m_boxLines[i], kEntryBoxId + i);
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
    return run(extra, Scope::ListAndPending, QString());
}

SendRunSummary SendEngine::ResendPending(const QString &pendingRun)
{
    StopRequested = false;
    return run(QString(), Scope::PendingOnly, pendingRun);
}

void SendEngine::giveBack(SendJournal &journal, const JournalEntry &entry, const std::vector<qsizetype> *boxPlaces)
{
    // An earlier run's entry-box lines have no box to go back to: they join the queue.
    journal.release(entry, boxPlaces == nullptr);
    if (!boxPlaces || boxPlaces->empty())
        return;
    std::vector<qsizetype> places = *boxPlaces;
    std::sort(places.begin(), places.end());
    QList<QPair<qsizetype, QString>> placed;
    for (const qsizetype line : places) {
        if (line < 0 || size_t(line) >= m_boxTaken.size() || !m_boxTaken[size_t(line)])
            continue;
        // Its place is after every line before it that is still in the box.
        const qsizetype at = std::count(m_boxTaken.begin(), m_boxTaken.begin() + line, false);
        placed.append({at, m_boxLines[line]});
        m_boxTaken[size_t(line)] = false;
    }
    if (!placed.isEmpty())
        m.entryBox.restoreLines(placed);
}

std::vector<RefusedNumber> SendEngine::refusedOf(const JournalEntry &entry, int part,
                                               const QList<gateway::NumberRefusal> &refusals, const QString &runId,
                                               QSet<int> &refusedHere)
{
    std::vector<RefusedNumber> out;
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (const gateway::NumberRefusal &r : refusals) {
        if (r.index < 0 || r.index >= entry.numbers.size())
            continue;
        QString reason;
        m.gateway.DescribeError(r.code, reason);
        out.push_back({now, entry.numbers[r.index], part + 1, r.code, reason, runId});
        refusedHere.insert(r.index);
    }
    return out;
}

bool SendEngine::askAbout(JournalEntry &entry, SendRunSummary &summary, const QString &runId)
{
    QSet<int> refusedHere;
    bool answered = true;
    while (entry.nextPart < entry.parts.size()) {
        const SubmissionStatus st = m.gateway.QuerySubmission(m.host.accountNumber(), m.host.accountPassword(),
                                                              entry.partKey(entry.nextPart), int(entry.numbers.size()));
        if (st.code != 0) {
            answered = false;
            break;
        }
        if (!st.accepted)
            break;
        const std::vector<RefusedNumber> refused = refusedOf(entry, entry.nextPart, st.refused, runId, refusedHere);
        // Charged as the gateway's stored answer says, once: the acceptance
        // and its charge are one transaction.
        const double price = unitPrice(st.price);
        SendJournal(m.workspace.connection)
            .accept(entry, entry.nextPart, refused, qint64(st.count) * localbalance::toUnits(price));
        summary.messages += st.count;
        summary.cost += double(st.count) * price;
        summary.anySuccess = true;
    }
    summary.refused += refusedHere.size();
    if (entry.nextPart >= entry.parts.size())
        summary.delivered += entry.numbers.size() - refusedHere.size();
    else if (answered && entry.nextPart > 0)
        // The gateway closed the next part's key with its answer: a resend
        // of the rest goes under a new one.
        SendJournal(m.workspace.connection).rekey(entry, gateway::randomToken());
    return answered;
}

std::vector<JournalEntry> SendEngine::settleOpen(SendJournal &journal, SendRunSummary &summary, const QString &runId)
{
    std::vector<JournalEntry> open;
    // A gateway that cannot be asked once is not asked again in this pass:
    // each try could wait its whole timeout.
    bool reachable = m.gateway.hasStatusQuery();
    for (JournalEntry &e : journal.openEntries()) {
        const qint64 n = e.numbers.size();
        if (m.gateway.hasStatusQuery()) {
            if (!reachable || !askAbout(e, summary, runId)) {
                reachable = false;
                open.push_back(std::move(e));
                continue;
            }
            summary.settled += n;
            if (e.nextPart >= e.parts.size())
                continue;
            if (e.nextPart == 0) {
                // The gateway holds nothing under the key and never will.
                giveBack(journal, e, nullptr);
                summary.returned += n;
                continue;
            }
        } else if (!m.gateway.hasIdempotency() && e.nextPart == 0 && e.inFlight < 0) {
            // Claimed, and stopped before the gateway heard of it: without
            // keys every call is marked in flight first.
            giveBack(journal, e, nullptr);
            summary.settled += n;
            summary.returned += n;
            continue;
        }
        open.push_back(std::move(e));
    }
    return open;
}

std::vector<JournalEntry> SendEngine::SettleOpen(SendRunSummary &summary, bool *busy)
{
    Connection &conn = m.workspace.connection;
    const std::unique_ptr<FileLock> lock = FileLock::tryLock(runLockPath(m.workspace.paths), FileLock::Exclusive);
    if (busy)
        *busy = !lock;
    if (!lock)
        return {};
    SendJournal journal(conn);
    std::vector<JournalEntry> open = settleOpen(journal, summary, QString());
    journal.purgeFinished();
    localbalance::bringUpToDate(m.workspace.paths, conn);
    return open;
}

bool SendEngine::Decide(PendingChoice choice, const QString &pendingRun, SendRunSummary *summary)
{
    Connection &conn = m.workspace.connection;
    const std::unique_ptr<FileLock> lock = FileLock::tryLock(runLockPath(m.workspace.paths), FileLock::Exclusive);
    if (!lock)
        return false;
    SendJournal journal(conn);
    for (const JournalEntry &e : journal.openEntries()) {
        if (!pendingRun.isEmpty() && e.run != pendingRun)
            continue;
        if (choice == PendingChoice::Return) {
            giveBack(journal, e, nullptr);
            if (summary)
                summary->returned += e.numbers.size();
        } else if (choice == PendingChoice::Drop) {
            journal.drop(e);
            if (summary)
                summary->dropped += e.numbers.size();
        }
    }
    return true;
}

SendRunSummary SendEngine::run(const QString &extra, Scope scope, const QString &pendingRun)
{
    Run run;
    Connection &conn = m.workspace.connection;
    SendJournal journal(conn);
    SendRecords records(conn);
    if (scope == Scope::ListAndPending && (m.workspace.list.isOpen() ? m.workspace.list.rowCount() : 0)
                + m.entryBox.lineCount() == 0 && journal.openNumbers() == 0) {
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
    run.journal = &journal;
    run.id = QString::fromLatin1(gateway::randomToken());
    run.summary.runId = run.id;
    // Whatever still says running was killed or ended by a failure.
    records.closeInterrupted();
    // Charges a killed run recorded and config.dat never took.
    try {
        localbalance::bringUpToDate(m.workspace.paths, conn);
    } catch (const IniError &e) {
        run.summary.balanceError = e.message();
    }

    // What earlier runs left open is settled by asking, never by sending.
    std::vector<JournalEntry> left = settleOpen(journal, run.summary, run.id);
    if (scope == Scope::PendingOnly && !pendingRun.isEmpty()) {
        std::vector<JournalEntry> chosen;
        for (JournalEntry &e : left)
            if (e.run == pendingRun)
                chosen.push_back(std::move(e));
        left = std::move(chosen);
    }
    if (!left.empty() && scope == Scope::ListAndPending) {
        const qint64 listCount = (m.workspace.list.isOpen() ? m.workspace.list.rowCount() : 0) + m.entryBox.lineCount();
        const PendingChoice choice = m.decidePending
            ? m.decidePending(left, listCount)
            : (m.seam.askYesNo(pendingQuestion(left, listCount)) ? PendingChoice::Resend : PendingChoice::Cancel);
        if (choice == PendingChoice::Cancel) {
            qint64 open = 0;
            for (const JournalEntry &e : left)
                open += e.numbers.size();
            run.summary.cancelled = true;
            run.summary.unsettled = open;
            m.workspace.list.reopen();
            // A decider has shown its own choice; the plain question says why nothing went out.
            if (!m.decidePending)
                m.seam.inform(kPendingLeftText.arg(open));
            return run.summary;
        }
        if (choice != PendingChoice::Resend) {
            for (const JournalEntry &e : left) {
                if (choice == PendingChoice::Return) {
                    giveBack(journal, e, nullptr);
                    run.summary.returned += e.numbers.size();
                } else {
                    journal.drop(e);
                    run.summary.dropped += e.numbers.size();
                }
            }
            left.clear();
        }
    }
    if (run.summary.returned > 0 && scope == Scope::ListAndPending) {
        // Numbers back in the list are the operator's to look at before
        // they go out with whatever message the editor holds now.
        m.workspace.list.reopen();
        m.host.UpdateMessageMeasure();
        m.seam.inform(returnedText(run.summary.returned));
        run.summary.done = false;
        return run.summary;
    }
    if (scope == Scope::ListAndPending)
        collect(run.recipients);
    run.message = toCrLf(m.host.messageText());
    if (run.recipients.size() == 0 && left.empty()) {
        if (run.summary.settled == 0)
            m.seam.inform(scope == Scope::PendingOnly ? QStringLiteral("没有待定的发送") : kNothingCollectedText);
        else
            m.seam.inform(kSuccessText);
        run.summary.done = run.summary.settled > 0 || scope == Scope::PendingOnly;
        m.workspace.list.reopen();
        return run.summary;
    }
    if (run.recipients.size() > 0 && run.message.isEmpty()) {
        m.seam.inform(kNoMessageText);
        return run.summary;
    }
    run.summary.recipients = run.recipients.size();
    m.host.setSendEnabled(false);
    try {
        const bool whole = m.gateway.takesWholeText();
        const int partsA = whole ? 1 : messagePartCount(run.message, FirstPartLength);
        const int partsB = whole ? 1 : messagePartCount(run.message, SecondPartLength);
        run.records = &records;
        run.record.run = run.id;
        run.record.started = QDateTime::currentDateTime().toString(Qt::ISODate);
        run.record.message = run.message;
        run.record.planned = run.recipients.size();
        run.record.parts = run.recipients.size() > 0
            ? qMax(messagePartCount(run.message, FirstPartLength), messagePartCount(run.message, SecondPartLength))
            : 0;
        for (const JournalEntry &e : left) {
            run.record.planned += e.numbers.size();
            run.record.parts = qMax(run.record.parts, int(e.parts.size()));
            if (run.record.message.isEmpty())
                run.record.message = e.parts.join(QString());
        }
        records.begin(run.record);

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

        // First what the operator chose to resend, under its own keys.
        qint64 batchNo = 0;
        run.resendOpen = qint64(left.size());
        for (JournalEntry &e : left) {
            if (StopRequested || run.halted)
                break;
            --run.resendOpen;
            run.summary.settled += e.numbers.size();
            sendEntry(run, e, ++batchNo, true);
        }
        const auto texts = [&](int parts, int length) {
            QStringList out;
            if (whole)
                out.append(run.message);
            else
                for (int k = 0; k < parts; ++k)
                    out.append(messagePart(run.message, k, length));
            return out;
        };
        sendGroup(run, groupA, texts(partsA, FirstPartLength), extra);
        sendGroup(run, groupB, texts(partsB, SecondPartLength), extra);
    } catch (...) {
        // A database or config.dat failure ends the run; the window, the list
        // and the send button must not stay as the run left them.
        finish(run, false);
        throw;
    }
    finish(run, true);
    return run.summary;
}

void SendEngine::sendGroup(Run &run, const std::vector<quint32> &group, const QStringList &partTexts,
                           const QString &extra)
{
    // An empty group makes no submission: planned counts none for it.
    const int parts = int(partTexts.size());
    const qint64 batches = batchCount(qsizetype(group.size()));
    for (qint64 b = 0; b < batches && !StopRequested && !run.halted; ++b) {
        const qsizetype first = qsizetype(b) * kBatchSize;
        const qsizetype size = b == batches - 1 ? qsizetype(group.size()) - first : kBatchSize;
        QStringList batch, boxLines;
        std::vector<qint64> ids;
        std::vector<qsizetype> boxPlaces;
        batch.reserve(size);
        ids.reserve(size_t(size));
        for (qsizetype j = 0; j < size; ++j) {
            const quint32 p = group[first + j];
            const qint64 id = run.recipients.id(p);
            const bool fromBox = id < 0;
            batch.append(run.recipients.number(p));
            ids.push_back(fromBox ? 0 : id);
            if (fromBox) {
                boxLines.append(batch.back());
                boxPlaces.push_back(qsizetype(id - kEntryBoxId));
            }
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
        run.taken += batch.size();
        if (!boxLines.isEmpty()) {
            m.entryBox.removeFirstLinesEqual(boxLines);
            for (const qsizetype line : boxPlaces)
                m_boxTaken[size_t(line)] = true;
        }
        if (entry.isEmpty()) {
            // Every number left the queue since the run read it: nothing to send.
            const qint64 skippedParts = qMin<qint64>(parts, run.summary.planned - run.summary.submissions);
            run.summary.submissions += skippedParts;
            run.window->setPosition(int(qMin<qint64>(run.summary.submissions, std::numeric_limits<int>::max())));
            continue;
        }
        if (!boxPlaces.empty())
            run.boxPlaces[entry.id] = std::move(boxPlaces);
        sendEntry(run, entry, b + 1, false);
    }
}

void SendEngine::sendEntry(Run &run, JournalEntry &entry, qint64 batchNo, bool stale)
{
    QSet<int> refusedHere;
    const bool idempotent = m.gateway.hasIdempotency();
    // An earlier run's attempts of the next part may have reached the gateway.
    bool maybeSent = stale;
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
            const int code = submit(entry.commaText, entry.numbers.size(), entry.parts[k], entry.extra, ok, maybeSent);
            if (code == 0) {
                const std::vector<RefusedNumber> refused = refusedOf(entry, k, ok.refused, run.id, refusedHere);
                // The acceptance and its charge are on disk before anything
                // else happens, so that nothing after it can make the part
                // go out again or lose what it cost.
                run.lastPrice = unitPrice(ok.price);
                run.journal->accept(entry, k, refused, qint64(ok.count) * localbalance::toUnits(run.lastPrice));
                // The next part starts with nothing in doubt.
                maybeSent = false;
                run.summary.anySuccess = true;
                run.summary.messages += ok.count;
                run.summary.cost += double(ok.count) * run.lastPrice;
                // config.dat is rewritten whole for every change: twice a
                // second is enough, since the journal keeps every charge.
                if (!run.sinceBalanceWrite.isValid() || run.sinceBalanceWrite.elapsed() >= kBalanceWriteMs)
                    storeBalance(run);
                break;
            }
            run.summary.anyFailure = true;
            if (!idempotent) {
                if (gateway::outcomeOf(code) == gateway::Outcome::Unknown) {
                    // Only the operator may send it again.
                    run.halted = true;
                    break;
                }
                if (!maybeSent)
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
    if (maybeSent && m.gateway.hasStatusQuery() && askAbout(entry, run.summary, run.id)) {
        // Asked now, while the run still shows: the gateway may have taken
        // the part although its answer was lost. Its answer closes the key,
        // so a copy still under way can no longer be accepted.
        if (entry.nextPart >= entry.parts.size())
            return;
        maybeSent = false;
    }
    if (entry.outcomeUnknown()) {
        run.summary.unsettled += entry.numbers.size();
        run.summary.unknown += entry.numbers.size();
        return;
    }
    if (entry.nextPart == 0 && !maybeSent) {
        // Every attempt proved that nothing went out: the numbers go back
        // where they were, as if the batch had never been taken.
        const auto places = run.boxPlaces.find(entry.id);
        static const std::vector<qsizetype> kNoPlaces;
        giveBack(*run.journal, entry, stale ? nullptr : places != run.boxPlaces.end() ? &places->second : &kNoPlaces);
        run.summary.returned += entry.numbers.size();
        return;
    }
    // Either a part went out and the rest must follow the same numbers, or
    // the gateway may have taken it without a word: the entry stays open for
    // the next run to ask about, or for the operator.
    run.summary.unsettled += entry.numbers.size();
}

int SendEngine::SendBatch(const QStringList &batch, const QString &part, const QString &extra)
{
    const QStringList numbers = batch.size() > kBatchSize ? batch.first(kBatchSize) : batch;
    Accepted ok;
    bool maybeSent = false;
    const int code = submit(toCommaText(numbers), numbers.size(), part, extra, ok, maybeSent);
    if (code == 0)
        DeductBalance(ok.count, ok.price);
    return code;
}

int SendEngine::submit(const QString &commaText, qsizetype size, const QString &part, const QString &extra,
                       Accepted &out, bool &maybeSent)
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
        const gateway::Outcome outcome = gateway::outcomeOf(result);
        if (outcome != gateway::Outcome::NothingSent)
            maybeSent = true;
        // Another attempt could send a second copy.
        if (!m.gateway.hasIdempotency() && outcome == gateway::Outcome::Unknown)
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

double SendEngine::DeductBalance(qsizetype n, const QString &priceText)
{
    const double price = unitPrice(priceText);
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
    // Done is what happened to the numbers, not how: retries on the way do
    // not count against it; a number not sent does.
    run.summary.done = completed && !run.halted && run.taken == run.summary.recipients && run.resendOpen == 0
        && run.summary.skipped == 0 && run.summary.unsettled == 0 && run.summary.returned == 0;
    writeRecord(run, !completed                ? QStringLiteral("failed")
                     : run.summary.done        ? QStringLiteral("done")
                     : StopRequested           ? QStringLiteral("stopped")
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
    if (run.summary.returned > 0)
        notes += kReturnedNote.arg(run.summary.returned);
    if (run.summary.unsettled > run.summary.unknown)
        notes += kUnsettledNote.arg(run.summary.unsettled - run.summary.unknown);
    if (run.summary.unknown > 0)
        notes += kUnknownNote.arg(run.summary.unknown);
    if (run.summary.done) {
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
