#pragma once
// The send engine: one run sends the message to every number of the send
// queue and of the entry box, part by part in batches of at most 500 numbers,
// and removes every batch that received a part, so what is left in the list
// is what a later run still has to send.
//
// Its pieces: the run (batches, retries, cancel) in send_engine.cpp; one
// gateway call with its attempts in submitter.h; what earlier runs left open
// in send_settle.cpp; the end of a run (record, balance, report) in
// send_end.cpp; the texts in send_texts.*. The ledger is send_journal.h, the
// run log send_records.h.
#include "gateway/gateway_protocol.h"
#include "sending/entry_box.h"
#include "sending/message_checks.h"
#include "sending/message_parts.h"
#include "sending/send_journal.h"
#include "sending/send_records.h"
#include "sending/submitter.h"
#include "core/progress.h"
#include "core/rate.h"
#include "storage/workspace.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace qunfa {

class CarrierLookup;
class MessageSeam;
class Gateway;
class GatewayRoute;
class SendRecipients;
class RunGate;
struct SendGroup;

// The pause of the program: windows keep painting, while user input waits
// until the run next lets messages run, so a stop takes effect where it
// would after a plain sleep.
void pauseKeepingWindowsPainted(int ms);

// What the run needs of the main window besides its components.
class SendHost {
public:
    virtual ~SendHost() = default;
    // The text of the message editor, as the editor holds it.
    virtual QString messageText() const = 0;
    virtual void clearMessage() = 0;
    // The send button, disabled for the whole run.
    virtual void setSendEnabled(bool enabled) = 0;
    // The stored balance changed: show it again.
    virtual void refreshBalance() = 0;
    // The message or the list changed: measure the message again.
    virtual void updateMessageMeasure() = 0;
    // The gateway account.
    virtual QString accountNumber() const = 0;
    virtual QString accountPassword() const = 0;
};

// What the operator decides for submissions whose outcome is still open
// after the gateway was asked: sent under their own keys with their own
// message, given back to the list, or given up. Cancel sends nothing now.
enum class PendingChoice { Cancel, Resend, Return, Drop };

// Shown the entries left open and how many numbers the list holds.
using PendingDecider = std::function<PendingChoice(const std::vector<JournalEntry> &open, qint64 listCount)>;

// Shown what the message gives pause about (message_checks.h): whether to
// send it all the same.
using ConcernDecider = std::function<bool(const MessageConcerns &concerns)>;

struct SendDependencies {
    Workspace &workspace;      // config.dat, the list and its command object
    EntryBox &entryBox;        // the window's entry box
    SendHost &host;
    Gateway &gateway;
    MessageSeam &seam;
    ProgressHost &progress;    // where a run shows its progress; its cancel stops the run
    PauseFunction pause;
    // Decides for the entries left open; when empty, the message seam asks
    // whether to resend them (yes) or send nothing now (no).
    PendingDecider decidePending = {};
    // Decides on a message with concerns; when empty, the message seam asks
    // (MessageConcerns::question).
    ConcernDecider decideConcerns = {};
    // Asked before each batch whether it may go now (pause, quiet hours);
    // none: every batch goes at once.
    RunGate *gate = nullptr;
};

// What one run did, for callers that want more than the final box.
struct SendRunSummary {
    qint64 recipients = 0;
    qint64 planned = 0;
    qint64 submissions = 0; // progress position at the end
    bool anySuccess = false;
    bool anyFailure = false;
    qint64 settled = 0;     // numbers of earlier runs' open submissions taken up
    qint64 refused = 0;     // numbers the gateway refused one by one
    qint64 unsettled = 0;   // numbers whose outcome is not known yet (kept for the next run)
    qint64 unknown = 0;     // of those, the numbers sent without an idempotency key and no answer
    qint64 returned = 0;    // numbers given back to the list: proven unsent, or by the operator's choice
    qint64 dropped = 0;     // numbers of open submissions the operator gave up
    bool cancelled = false; // open submissions were left undecided, so nothing was sent
    bool done = false;      // every number the run set out to send got every part
    qint64 skipped = 0;     // numbers gone from the queue before their batch was taken
    qint64 optedOut = 0;    // numbers left out for the opt-out list (and taken off the list)
    qint64 delivered = 0;   // numbers that received every part in this run
    qint64 messages = 0;    // messages the gateway charged
    double cost = 0;
    QString runId;          // the run's send record
    QString balanceError;   // why config.dat could not take the lowered balance
};

class SendEngine {
public:
    static constexpr int kBatchSize = 500;
    // Longest time the stored balance lags behind the accepted parts.
    static constexpr int kBalanceWriteMs = 500;

    explicit SendEngine(SendDependencies deps);
    ~SendEngine();

    // Stops the run at the next batch or part; cleared by start() only.
    bool stopRequested = false;
    int firstPartLength = kFirstPartLength;
    int secondPartLength = kSecondPartLength;
    // The run's own limit, besides each gateway's stored one.
    MessageRate rate;
    // The clock the pace is kept by (ms); waits go through the pause function.
    TokenBucket::Clock clock = steadyClock();

    // The send button: refuses an empty list or message, then runs.
    SendRunSummary start();
    // One run; extra goes to every submission as its extra text. Open
    // submissions are first settled by asking the gateway; those still open
    // go to decidePending.
    SendRunSummary send(const QString &extra);
    // Sends only the open submissions (of one run when run is not empty),
    // each with its own message and keys: the operator chose to resend them.
    SendRunSummary resendPending(const QString &run = {});
    // Asks the gateway about every open submission and closes what its
    // answers prove: accepted parts are recorded and charged, a first part
    // it never took gives the numbers back to the list. Sends nothing.
    // Returns the entries still open. Refuses (empty, *busy set) while
    // another run holds the home's run lock.
    std::vector<JournalEntry> settleOpen(SendRunSummary &summary, bool *busy = nullptr);
    // Gives the entries back to the list (Return) or gives them up (Drop),
    // under the run lock; false when another run holds it.
    bool decide(PendingChoice choice, const QString &run = {}, SendRunSummary *summary = nullptr);
    // Submits part to the batch (at most 500 numbers) with up to 4 attempts,
    // 1000 ms apart; 0 when accepted, else the last error code. The caller
    // sets the submission's key (Gateway::useSubmissionKey) first.
    int sendBatch(const QStringList &batch, const QString &part, const QString &extra);
    // Lowers the stored balance by n × price (0.1 when price is no number),
    // stores the price as UnitPrice and returns the new balance.
    double deductBalance(qsizetype n, const QString &price);
    // The progress window's cancel button.
    void cancel();

    // Texts of the run, shared with tests.
    static QString progressText(qint64 current, qint64 planned);
    // The rate achieved (messages a second, 0: not known yet) and the
    // seconds left (-1: not known), added to the progress text.
    static QString paceText(double rate, qint64 secondsLeft);
    static Text failureQuestion(qint64 batch, int part, const Text &reason, int code);
    static Text pendingQuestion(const std::vector<JournalEntry> &open, qint64 listCount);
    // Why an entry is still open, in the operator's words.
    static Text openReason(const JournalEntry &entry);
    static Text returnedText(qint64 numbers);
    // The message of a run as it goes out: the editor's text framed with the
    // signature and opt-out text of the settings.
    QString framedMessage() const;
    // The lock file that one run at a time holds in the home folder.
    static QString runLockPath(const AppPaths &paths);

private:
    struct Run;
    enum class Scope { ListAndPending, PendingOnly };
    SendRunSummary run(const QString &extra, Scope scope, const QString &pendingRun);
    // The operator's word on a message with concerns; true when it has none.
    bool concernsAccepted();
    // The SMS that part `part` of the entry costs all its numbers, as the
    // gateway counts them.
    qint64 messagesOf(const JournalEntry &entry, int part) const;
    void collect(SendRecipients &out);
    // The run's numbers in groups: by part length, and by the gateway their
    // carrier is routed to when gateways take carriers first.
    std::vector<SendGroup> groups(Run &run);
    // The gateway a number's carrier is routed to first (-1: the first that
    // is up); carriers is null when no gateway takes carriers.
    int routedGateway(CarrierLookup *carriers, const QString &number) const;
    // Numbers per submission to a gateway (-1: the first): fewer than a full
    // batch when a rate limit is below a batch a second.
    qsizetype batchSizeFor(Run &run, int gateway) const;
    void sendGroup(Run &run, const SendGroup &group, const QStringList &partTexts, const QString &extra);
    // Sends a list shared with other stations: claims the next free rows
    // batch by batch until none is left, each claim cut in groups as
    // groups() cuts a snapshot. textsA/B: the parts at either length.
    void sendShared(Run &run, const QStringList &textsA, const QStringList &textsB, const QString &extra);
    // Sends the parts of a journal entry from its next one on; stale: the
    // entry was left by an earlier run, whose entry box is gone.
    void sendEntry(Run &run, JournalEntry &entry, qint64 batchNo, bool stale);
    // Lets the progress run pending messages; a cancel request there stops the run.
    void pump(Run &run);
    // Before a batch is claimed: waits at the gate while it holds; false
    // when the run is to stop.
    bool passGate(Run &run);
    // The gateway the entry's next part goes to: the one an earlier part or
    // attempt went to, else the first that is up; recorded in the journal.
    void useGateway(Run &run, JournalEntry &entry);
    // After a failure that proves nothing went out (and no earlier attempt
    // may have): moves the entry on to the next gateway that is up. False
    // when there is none, or the failure may have sent something.
    bool failOver(Run &run, JournalEntry &entry, int code, bool maybeSent);
    // Waits until the rates allow the entry's part k to go out (or the run
    // is stopped) and takes its messages from the buckets.
    void pace(Run &run, const JournalEntry &entry, int part);
    // Reads the one gateway's name and rate (without a route).
    void loadGatewayNames();
    // Makes the gateway that the entry went to current; false when it is no
    // longer stored (then it cannot be asked).
    bool useEntryGateway(const JournalEntry &entry);
    // The name and stored rate of the gateway now in use.
    QString gatewayName() const;
    MessageRate gatewayRate() const;
    Credentials credentials() const;
    // The gateway's refusals of one part as the journal keeps them; their
    // places in the batch join refusedHere.
    std::vector<RefusedNumber> refusedOf(const JournalEntry &entry, int part,
                                         const QList<gateway::NumberRefusal> &refusals, const QString &runId,
                                         QSet<int> &refusedHere);
    // Asks the gateway what it holds under the entry's next parts and
    // records what the answers prove. false: the gateway could not be asked.
    bool askAbout(JournalEntry &entry, SendRunSummary &summary, const QString &runId);
    // Gives an entry back: queue rows to their IDs, entry-box lines of this
    // run (boxPlaces: their lines in the box as the run read it) back into
    // the box where they stood.
    void giveBack(SendJournal &journal, const JournalEntry &entry, const std::vector<qsizetype> *boxPlaces);
    std::vector<JournalEntry> settle(SendJournal &journal, SendRunSummary &summary, const QString &runId);
    // Lowers the stored balance by what the run charged since the last write,
    // and brings the run's send record up to date.
    void storeBalance(Run &run);
    // Stores the reports and replies that came in on the gateway's own
    // connection, so that it can answer them (at most maxPages pages; all
    // when negative). A failure leaves them for the next reading.
    void storeHeldReports(int maxPages);
    void writeRecord(Run &run, const QString &outcome);
    void finish(Run &run, bool completed);

    SendDependencies m;
    Submitter m_submitter;
    // The gateways when several are stored (m.gateway is then this route).
    GatewayRoute *m_route = nullptr;
    // The one gateway's name and rate otherwise.
    QString m_firstName;
    MessageRate m_firstRate;
    // The entry box's lines when the run read them, and which of them left
    // the box with their batch, to put unsent ones back where they stood.
    QStringList m_boxLines;
    std::vector<bool> m_boxTaken;
};

} // namespace qunfa
