#include "sending/send_engine.h"
#include "sending/message_frame.h"
#include "sending/message_measure.h"
#include "sending/message_template.h"

#include "core/file_lock.h"
#include "core/message_seam.h"
#include "core/text_codec.h"
#include "gateway/comma_text.h"
#include "gateway/gateway.h"
#include "gateway/gateway_protocol.h"
#include "gateway/gateway_route.h"
#include "gateway/gateway_settings.h"
#include "sending/opt_out.h"
#include "sending/report_poll.h"
#include "sending/run_gate.h"
#include "sending/send_run.h"
#include "sending/send_texts.h"
#include "storage/carrier_prefixes.h"
#include "storage/ini_file_rm.h"
#include "storage/local_balance.h"
#include "storage/recipient_fields.h"
#include "storage/settings.h"

#include <QDateTime>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <map>
#include <optional>

namespace qunfa {

using namespace sendtext;

void pauseKeepingWindowsPainted(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

SendEngine::SendEngine(SendDependencies deps)
    : m(std::move(deps)), m_submitter(m.gateway, m.pause), m_route(dynamic_cast<GatewayRoute *>(&m.gateway))
{
}

SendEngine::~SendEngine() = default;

Credentials SendEngine::credentials() const
{
    return {m.host.accountNumber(), m.host.accountPassword()};
}

void SendEngine::cancel()
{
    stopRequested = true;
}

void SendEngine::pump(Run &run)
{
    run.progress->pump();
    // A progress without a window of its own (the terminal's) has no cancel
    // button to run the handler: its request is read here.
    if (run.progress->cancelled())
        cancel();
}

bool SendEngine::passGate(Run &run)
{
    if (stopRequested || run.halted)
        return false;
    if (!m.gate)
        return true;
    return m.gate->waitBeforeBatch(*run.progress, [&] {
        pump(run);
        return stopRequested;
    });
}

SendRunSummary SendEngine::start()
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
    if (count > 0 && !concernsAccepted())
        return {};
    stopRequested = false;
    return send(QString());
}

QString SendEngine::framedMessage() const
{
    return frameMessage(m.host.messageText(), Settings(m.workspace.paths).messageFrame());
}

bool SendEngine::concernsAccepted()
{
    const MessageConcerns concerns = readListAtOnce(m.workspace.connection, m.workspace.list, [&] {
        return concernsAbout(m.workspace.paths, MessageTemplate(m.host.messageText(), m.workspace.list.fieldNames()),
                             TemplateRecipients(&m.workspace.list, m.entryBox.lines()), &m.gateway, firstPartLength,
                             secondPartLength);
    });
    if (!concerns.any())
        return true;
    if (!concerns.blocked.isEmpty()) {
        // Never sent, whatever the answer: a decider only learns why.
        if (m.decideConcerns)
            m.decideConcerns(concerns);
        else
            m.seam.inform(concerns.blocked);
        return false;
    }
    if (m.decideConcerns)
        return m.decideConcerns(concerns);
    return m.seam.askYesNo(concerns.question());
}

qint64 SendEngine::messagesOf(const JournalEntry &entry, int part) const
{
    if (entry.texts.isEmpty()) {
        const int perNumber = m.gateway.smsPerRecipient(entry.parts[part]);
        return qint64(entry.numbers.size()) * (perNumber > 0 ? perNumber : 1);
    }
    qint64 n = 0;
    for (qsizetype i = 0; i < entry.texts.size(); ++i)
        n += recipientParts(entry.texts[i],
                            takesFirstPartLength(entry.numbers[i]) ? firstPartLength : secondPartLength, &m.gateway);
    return n;
}

void SendEngine::collect(SendRecipients &out)
{
    ListQuery &list = m.workspace.list;
    m_boxLines = m.entryBox.lines();
    m_boxTaken.assign(size_t(m_boxLines.size()), false);
    // A shared list is claimed batch by batch instead (sendShared).
    const bool snapshot = list.isOpen() && !m.workspace.connection.isPostgres();
    out.reserve((snapshot ? list.rowCount() : 0) + m_boxLines.size());
    // The walk reads the snapshot without moving a cursor, so no view follows it.
    if (snapshot)
        for (qsizetype row = 0; row < list.rowCount(); ++row)
            out.append(list.mobile(row), list.id(row));
    for (qsizetype i = 0; i < m_boxLines.size(); ++i)
        out.append(m_boxLines[i], kEntryBoxId + i);
}

SendRunSummary SendEngine::send(const QString &extra)
{
    return run(extra, Scope::ListAndPending, QString());
}

SendRunSummary SendEngine::resendPending(const QString &pendingRun)
{
    stopRequested = false;
    return run(QString(), Scope::PendingOnly, pendingRun);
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
    // Other stations on the same database leave this run's entries and
    // record alone while it lives; it lets go of them, and of the runs it
    // took up, when it ends.
    journal.holdRun(run.id);
    const auto letGo = qScopeGuard([&journal] { journal.releaseRuns(); });
    // Whatever still says running was killed or ended by a failure.
    records.closeInterrupted();
    // Charges a killed run recorded and config.dat never took.
    try {
        localbalance::bringUpToDate(m.workspace.paths, conn);
    } catch (const IniError &e) {
        run.summary.balanceError = e.message();
    }

    loadGatewayNames();

    // What earlier runs left open is settled by asking, never by sending.
    std::vector<JournalEntry> left = settle(journal, run.summary, run.id);
    // What a killed run finished and never cleared goes now, also when
    // there is nothing to send.
    journal.purgeFinished();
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
        m.host.updateMessageMeasure();
        m.seam.inform(returnedText(run.summary.returned));
        run.summary.done = false;
        return run.summary;
    }
    if (scope == Scope::ListAndPending) {
        collect(run.recipients);
        run.shared = conn.isPostgres();
        if (run.shared && m.workspace.list.isOpen())
            run.sharedCount = m.workspace.list.rowCount();
    }
    run.message = toCrLf(framedMessage());
    const MessageTemplate typed(m.host.messageText(), m.workspace.list.fieldNames());
    if (run.total() > 0 && typed.isPersonal()) {
        // Each recipient gets a text of its own; none goes out with a
        // placeholder left in it or a value missing.
        TemplateSurveyOptions options;
        options.frame = Settings(m.workspace.paths).messageFrame();
        options.previewCount = 0;
        options.firstPartLength = firstPartLength;
        options.secondPartLength = secondPartLength;
        const TemplateSurvey survey = readListAtOnce(m.workspace.connection, m.workspace.list, [&] {
            return surveyTemplate(typed, TemplateRecipients(&m.workspace.list, m_boxLines), options);
        });
        if (survey.blocked()) {
            m.seam.inform(survey.blockedText());
            return run.summary;
        }
        run.personal = std::make_unique<MessageTemplate>(typed.framed(options.frame));
        run.message = run.personal->text();
        run.personalParts = survey.mostParts;
    }
    if (run.total() == 0 && left.empty()) {
        if (run.summary.settled == 0)
            m.seam.inform(scope == Scope::PendingOnly ? Text::say("没有待定的发送") : kNothingCollectedText);
        else
            m.seam.inform(kSuccessText);
        run.summary.done = run.summary.settled > 0 || scope == Scope::PendingOnly;
        m.workspace.list.reopen();
        return run.summary;
    }
    if (run.total() > 0 && run.message.isEmpty()) {
        m.seam.inform(kNoMessageText);
        return run.summary;
    }
    run.summary.recipients = run.total();
    m.host.setSendEnabled(false);
    try {
        // The parts are cut for the gateway the first batch goes to.
        if (m_route)
            m_route->pickFirstUp();
        // A personal message goes whole, each number with its own text.
        const bool whole = m.gateway.takesWholeText() || run.personal;
        const int partsA = whole ? 1 : messagePartCount(run.message, firstPartLength);
        const int partsB = whole ? 1 : messagePartCount(run.message, secondPartLength);
        run.records = &records;
        run.record.run = run.id;
        run.record.started = QDateTime::currentDateTime().toString(Qt::ISODate);
        run.record.message = run.message;
        run.record.planned = run.total();
        run.record.parts = run.total() == 0 ? 0
            : run.personal ? run.personalParts
                           : qMax(messagePartCount(run.message, firstPartLength),
                                  messagePartCount(run.message, secondPartLength));
        for (const JournalEntry &e : left) {
            run.record.planned += e.numbers.size();
            run.record.parts = qMax(run.record.parts, int(e.parts.size()));
            if (run.record.message.isEmpty())
                run.record.message = e.parts.join(QString());
        }
        records.begin(run.record);

        run.progress = &m.progress.open(kWindowCaption.toString(), kWindowText.toString());
        run.progress->setCancelHandler([this] { cancel(); });
        pump(run);

        qint64 leftOver = 0;
        for (const JournalEntry &e : left)
            leftOver += e.parts.size() - e.nextPart;
        run.pace = std::make_unique<SendPace>(rate, clock);
        const std::vector<SendGroup> groups = this->groups(run);
        run.summary.planned = leftOver;
        for (const SendGroup &g : groups)
            run.summary.planned += batchCount(qsizetype(g.members.size()), g.batchSize) * (g.firstLength ? partsA : partsB);
        // Other stations take their share of a shared list: what is left
        // for this one is known claim by claim.
        run.summary.planned += batchCount(run.sharedCount) * qMax(partsA, partsB);
        run.progress->setMaximum(run.summary.planned);
        pump(run);

        // First what the operator chose to resend, under its own keys.
        qint64 batchNo = 0;
        run.resendOpen = qint64(left.size());
        for (JournalEntry &e : left) {
            if (!passGate(run))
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
        const QStringList textsA = texts(partsA, firstPartLength), textsB = texts(partsB, secondPartLength);
        for (const SendGroup &g : groups)
            sendGroup(run, g, g.firstLength ? textsA : textsB, extra);
        if (run.shared && scope == Scope::ListAndPending)
            sendShared(run, textsA, textsB, extra);
    } catch (...) {
        // A database or config.dat failure ends the run; the window, the list
        // and the send button must not stay as the run left them.
        finish(run, false);
        throw;
    }
    finish(run, true);
    return run.summary;
}

std::vector<SendGroup> SendEngine::groups(Run &run)
{
    // Index: part length (0 the first), then the gateway tried first + 1.
    const bool routed = m_route && m_route->routesCarriers();
    const int gateways = routed ? m_route->size() : 0;
    std::vector<SendGroup> out(size_t(2 * (gateways + 1)));
    std::optional<CarrierLookup> carriers;
    if (routed)
        carriers.emplace(m.workspace.connection);
    for (qsizetype p = 0; p < run.recipients.size(); ++p) {
        const QString number = run.recipients.number(p);
        const int gateway = routedGateway(carriers ? &*carriers : nullptr, number);
        // Looking up a million numbers takes a while: the window stays alive.
        if (carriers && (p & 0xfff) == 0xfff)
            pump(run);
        const size_t length = takesFirstPartLength(number) ? 0 : 1;
        out[length * size_t(gateways + 1) + size_t(gateway + 1)].members.push_back(quint32(p));
    }
    for (size_t i = 0; i < out.size(); ++i) {
        SendGroup &g = out[i];
        g.firstLength = i < size_t(gateways + 1);
        g.gateway = int(i % size_t(gateways + 1)) - 1;
        g.batchSize = batchSizeFor(run, g.gateway);
    }
    std::erase_if(out, [](const SendGroup &g) { return g.members.empty(); });
    return out;
}

int SendEngine::routedGateway(CarrierLookup *carriers, const QString &number) const
{
    const int carrier = carriers ? carriers->of(number) : -1;
    return carrier >= 0 ? m_route->routedTo(carrier) : -1;
}

qsizetype SendEngine::batchSizeFor(Run &run, int gateway) const
{
    // So that the pace stays smooth.
    const MessageRate rate = gateway >= 0 ? m_route->rate(gateway) : gatewayRate();
    return SendPace::batchSize(run.pace->rateFor(rate), 1, kBatchSize);
}

void SendEngine::sendGroup(Run &run, const SendGroup &group, const QStringList &partTexts, const QString &extra)
{
    // An empty group makes no submission: planned counts none for it.
    const std::vector<quint32> &members = group.members;
    const qsizetype batchSize = group.batchSize;
    run.preferred = group.gateway;
    const int parts = int(partTexts.size());
    const qsizetype total = qsizetype(members.size());
    const TemplateRecipients fieldsOf(&m.workspace.list, m_boxLines);
    QString text;
    qint64 b = 0;
    for (qsizetype first = 0, size = 0; first < total && passGate(run); first += size, ++b) {
        size = qMin<qsizetype>(batchSize, total - first);
        QStringList texts;
        if (run.personal) {
            // The texts of one submission fit in one request: a batch of
            // long texts holds fewer numbers, and the run one more batch.
            qint64 bytes = 0;
            for (qsizetype j = 0; j < size; ++j) {
                run.personal->renderInto(text, fieldsOf.fields(members[first + j]));
                bytes += text.toUtf8().size() + text.count(u'\r') + text.count(u'\n');
                if (j > 0 && bytes > gateway::kMaxTextsBytes) {
                    run.summary.planned += 1 + batchCount(total - first - j, batchSize)
                        - batchCount(total - first, batchSize);
                    run.progress->setMaximum(run.summary.planned);
                    size = j;
                    break;
                }
                texts.append(text);
            }
        }
        QStringList batch, boxLines;
        std::vector<qint64> ids;
        std::vector<qsizetype> boxPlaces;
        batch.reserve(size);
        ids.reserve(size_t(size));
        for (qsizetype j = 0; j < size; ++j) {
            const quint32 p = members[first + j];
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
                                                &optedOut, texts);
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
            run.progress->setPosition(run.summary.submissions);
            continue;
        }
        if (!boxPlaces.empty())
            run.boxPlaces[entry.id] = std::move(boxPlaces);
        sendEntry(run, entry, b + 1, false);
        if (m.gateway.heldReports() > 0)
            storeHeldReports(4);
    }
}

void SendEngine::sendShared(Run &run, const QStringList &textsA, const QStringList &textsB, const QString &extra)
{
    const bool routed = m_route && m_route->routesCarriers();
    const int gateways = routed ? m_route->size() : 0;
    std::optional<CarrierLookup> carriers;
    if (routed)
        carriers.emplace(m.workspace.connection);
    // One claim holds at most a batch of the smallest group's size.
    qsizetype size = kBatchSize;
    for (int g = -1; g < gateways; ++g)
        size = qMin(size, batchSizeFor(run, g));
    const qsizetype fieldCount = m.workspace.list.fieldNames().size();
    // Per entry of the last claim: the gateway it tries first.
    std::vector<int> preferred;
    const SendJournal::Cut cut = [&](const std::vector<TakenRow> &rows, std::vector<size_t> &leave) {
        // Each number's own text, where it has one.
        QStringList texts;
        // As groups() cuts a snapshot: part length, then the carrier's gateway.
        std::map<std::pair<int, int>, std::vector<size_t>> byGroup;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (run.personal) {
                // Checked at the start for the rows there then; a row added
                // since without a value stays in the list, as a run with one
                // would not start.
                const QStringList values = RecipientFields::decode(rows[i].fields, fieldCount);
                if (!run.personal->emptyNames(values).isEmpty()) {
                    texts.append(QString());
                    leave.push_back(i);
                    continue;
                }
                texts.append(run.personal->render(values));
            }
            const int gateway = routedGateway(carriers ? &*carriers : nullptr, rows[i].number);
            byGroup[{takesFirstPartLength(rows[i].number) ? 0 : 1, gateway}].push_back(i);
        }
        std::vector<JournalEntry> out;
        preferred.clear();
        for (const auto &[group, members] : byGroup) {
            const auto newEntry = [&] {
                JournalEntry e;
                e.run = run.id;
                e.key = gateway::randomToken();
                e.parts = group.first == 0 ? textsA : textsB;
                e.extra = extra;
                out.push_back(std::move(e));
                preferred.push_back(group.second);
                return &out.back();
            };
            JournalEntry *e = newEntry();
            qint64 bytes = 0;
            for (const size_t i : members) {
                const TakenRow &row = rows[i];
                if (run.personal) {
                    // The texts of one submission fit in one request.
                    const QString &text = texts[qsizetype(i)];
                    const qint64 more = text.toUtf8().size() + text.count(u'\r') + text.count(u'\n');
                    if (!e->numbers.isEmpty() && bytes + more > gateway::kMaxTextsBytes) {
                        e = newEntry();
                        bytes = 0;
                    }
                    bytes += more;
                    e->texts.append(text);
                }
                e->numbers.append(row.number);
                e->queueIds.push_back(row.id);
                e->fields.append(row.fields);
            }
        }
        return out;
    };
    qint64 claimed = 0, batchNo = 0, after = 0;
    for (;;) {
        if (!passGate(run)) {
            run.sharedLeft = true;
            break;
        }
        qint64 taken = 0, left = 0, optedOut = 0;
        std::vector<JournalEntry> entries = run.journal->claimShared(size, cut, &after, &taken, &left, &optedOut);
        if (taken == 0)
            break;
        // Rows left in the list are not the run's.
        run.emptyLeft += left;
        claimed += taken - left;
        run.taken += taken - left;
        run.summary.optedOut += optedOut;
        qint64 parts = 0;
        for (const JournalEntry &e : entries)
            parts += e.parts.size();
        if (run.summary.submissions + parts > run.summary.planned) {
            run.summary.planned = run.summary.submissions + parts;
            run.progress->setMaximum(run.summary.planned);
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            run.preferred = preferred[i];
            sendEntry(run, entries[i], ++batchNo, false);
            if (m.gateway.heldReports() > 0)
                storeHeldReports(4);
        }
    }
    // What the run set out to send is what it took; the rest went to other stations.
    if (!run.sharedLeft) {
        run.summary.recipients += claimed - run.sharedCount;
        run.record.planned += claimed - run.sharedCount;
        run.summary.planned = run.summary.submissions;
        run.progress->setMaximum(run.summary.planned);
    }
}

void SendEngine::storeHeldReports(int maxPages)
{
    try {
        pollReports(m.workspace.connection, m.gateway, credentials(), reportSource(m.workspace.paths), maxPages, -1,
                    OptOutWords(m.workspace.paths).extra());
    } catch (const Error &) {
        // Unanswered, the SMS centre sends them again.
    }
}

void SendEngine::sendEntry(Run &run, JournalEntry &entry, qint64 batchNo, bool stale)
{
    QSet<int> refusedHere;
    // Numbers of the batch the gateway provably could not send (its
    // connection could not be made again): sent again as a batch of their own.
    std::vector<JournalEntry> unsent;
    useGateway(run, entry);
    bool idempotent = m.gateway.hasIdempotency();
    // An earlier run's attempts of the next part may have reached the gateway.
    bool maybeSent = stale;
    for (int k = entry.nextPart; k < entry.parts.size() && !stopRequested && !run.halted; ++k) {
        pace(run, entry, k);
        if (stopRequested)
            break;
        // Under a rate limit the operator also sees the pace and the time left.
        const QString pace = run.pace->rateFor(gatewayRate()).limited()
            ? paceText(run.pace->currentRate(),
                       run.pace->secondsLeft(run.summary.submissions, run.summary.planned - run.summary.submissions))
            : QString();
        run.progress->setText(progressText(run.summary.submissions + 1, run.summary.planned) + pace);
        ++run.summary.submissions;
        run.progress->setPosition(run.summary.submissions);
        pump(run);

        // The key of this part for every attempt and every repeat, in this
        // run and in any later one.
        m.gateway.useSubmissionKey(entry.partKey(k));
        m.gateway.setReportTarget(entry.run, k);
        for (;;) {
            // Without a key the gateway cannot tell a repeat: the journal
            // notes the submission first, so that a lost answer or a kill
            // leaves it marked as of unknown outcome.
            if (!idempotent && entry.inFlight != k)
                run.journal->markInFlight(entry, k);
            Submitter::Accepted ok;
            // A personal entry sends each number's own text instead of the part.
            const int code = m_submitter.submit(credentials(), entry.commaText, entry.numbers.size(),
                                                entry.texts.isEmpty() ? entry.parts[k] : QString(), entry.extra, ok,
                                                maybeSent, entry.resume, entry.texts);
            if (code == 0) {
                const std::vector<RefusedNumber> refused = refusedOf(entry, k, ok.refused, run.id, refusedHere);
                // The acceptance and its charge are on disk before anything
                // else happens, so that nothing after it can make the part
                // go out again or lose what it cost. Numbers whose SMS did
                // not all get an answer leave the entry in the same step.
                run.lastPrice = Submitter::unitPrice(ok.price);
                SplitEntries split = run.journal->acceptPart(
                    entry, k,
                    {refused, qint64(ok.count) * localbalance::toUnits(run.lastPrice), ok.messageIds, ok.moreIds,
                     gateway::refusedIndexes(ok.refused), ok.unknown, ok.unsent});
                // The next part starts with nothing in doubt.
                maybeSent = false;
                run.summary.anySuccess = run.summary.anySuccess || entry.numbers.size() > 0;
                run.summary.messages += ok.count;
                run.summary.cost += double(ok.count) * run.lastPrice;
                run.pace->sent(ok.count);
                run.countFor(gatewayName(), ok.count);
                if (!split.unknown.isEmpty()) {
                    // Only the operator may send them again; the rest of the
                    // run goes on, on the gateway's new session.
                    run.summary.anyFailure = true;
                    run.summary.unsettled += split.unknown.numbers.size();
                    run.summary.unknown += split.unknown.numbers.size();
                }
                if (!split.unsent.isEmpty())
                    unsent.push_back(std::move(split.unsent));
                // config.dat is rewritten whole for every change: twice a
                // second is enough, since the journal keeps every charge.
                if (!run.sinceBalanceWrite.isValid() || run.sinceBalanceWrite.elapsed() >= kBalanceWriteMs)
                    storeBalance(run);
                break;
            }
            if (failOver(run, entry, code, maybeSent)) {
                idempotent = m.gateway.hasIdempotency();
                continue;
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
            if (!m.seam.askYesNo(failureQuestion(batchNo, k + 1, m.gateway.describe(code), code))) {
                stopRequested = true;
                break;
            }
            run.progress->bringToFront();
            pump(run);
        }
    }
    run.summary.refused += refusedHere.size();
    for (JournalEntry &rest : unsent) {
        run.summary.planned += rest.parts.size() - rest.nextPart;
        run.progress->setMaximum(run.summary.planned);
        if (stopRequested || run.halted)
            run.summary.unsettled += rest.numbers.size();
        else
            sendEntry(run, rest, batchNo, false);
    }
    if (entry.numbers.isEmpty())
        return;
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
    if (entry.nextPart == 0 && !maybeSent && !entry.hasResume()) {
        // Every attempt proved that nothing went out: the numbers go back
        // where they were, as if the batch had never been taken. (Numbers
        // some SMS of which went out stay, with their notes, for a resend
        // of the rest.)
        // Entry-box lines without places in this run's box (an earlier
        // run's, or split off a batch) join the queue.
        const auto places = run.boxPlaces.find(entry.id);
        giveBack(*run.journal, entry, !stale && places != run.boxPlaces.end() ? &places->second : nullptr);
        run.summary.returned += entry.numbers.size();
        return;
    }
    // Either a part went out and the rest must follow the same numbers, or
    // the gateway may have taken it without a word: the entry stays open for
    // the next run to ask about, or for the operator.
    run.summary.unsettled += entry.numbers.size();
}

int SendEngine::sendBatch(const QStringList &batch, const QString &part, const QString &extra)
{
    const QStringList numbers = batch.size() > kBatchSize ? batch.first(kBatchSize) : batch;
    Submitter::Accepted ok;
    bool maybeSent = false;
    const int code = m_submitter.submit(credentials(), toCommaText(numbers), numbers.size(), part, extra, ok, maybeSent);
    if (code == 0)
        deductBalance(ok.count, ok.price);
    return code;
}

void SendEngine::loadGatewayNames()
{
    if (m_route)
        return;
    // The one gateway's name goes into the journal, so that an entry still
    // asks it should more gateways come before it.
    try {
        m_firstName = Settings(m.workspace.paths).firstGatewayName();
        m_firstRate = readGatewayRate(m.workspace.paths);
    } catch (const IniError &) {
        m_firstName = kFirstGatewayName;
    }
}

bool SendEngine::useEntryGateway(const JournalEntry &entry)
{
    if (m_route)
        return m_route->select(entry.gateway);
    return entry.gateway.isEmpty() || entry.gateway == m_firstName;
}

QString SendEngine::gatewayName() const
{
    return m_route ? m_route->currentName() : m_firstName;
}

MessageRate SendEngine::gatewayRate() const
{
    return m_route ? m_route->currentRate() : m_firstRate;
}

void SendEngine::useGateway(Run &run, JournalEntry &entry)
{
    if (m_route) {
        // An entry stays with the gateway it went to; one whose gateway is
        // gone (the operator chose to resend it) goes where a new one would.
        if (entry.gateway.isEmpty() || !m_route->select(entry.gateway))
            m_route->pickFirstUp(run.preferred);
    }
    run.journal->setGateway(entry, gatewayName());
}

bool SendEngine::failOver(Run &run, JournalEntry &entry, int code, bool maybeSent)
{
    // A gateway that may hold the part keeps it: elsewhere it would be a
    // second copy. So does one that has sent some SMS of it (resume notes).
    // (An in-flight mark is this attempt's own: maybeSent tells whether any
    // attempt may have gone out.)
    if (!m_route || maybeSent || entry.hasResume() || gateway::outcomeOf(code) != gateway::Outcome::NothingSent)
        return false;
    if (!m_route->failOver())
        return false;
    if (!m.gateway.hasIdempotency() && entry.inFlight >= 0)
        run.journal->clearInFlight(entry);
    run.journal->setGateway(entry, gatewayName());
    return true;
}

void SendEngine::pace(Run &run, const JournalEntry &entry, int part)
{
    const double n = double(messagesOf(entry, part));
    // Waited in short steps, so that a stop takes effect within one.
    for (;;) {
        const qint64 wait = run.pace->waitMs(gatewayName(), gatewayRate(), n);
        if (wait <= 0 || stopRequested)
            break;
        m.pause(int(qMin<qint64>(wait, 200)));
        pump(run);
    }
    if (!stopRequested)
        run.pace->take(gatewayName(), gatewayRate(), n);
}

} // namespace qunfa
