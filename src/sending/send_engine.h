#pragma once
// The send engine: one run sends the message to every number of the send
// queue and of the entry box, part by part in batches of at most 500 numbers,
// and removes every batch that received a part, so what is left in the list
// is what a later run still has to send.
#include "entry_box.h"
#include "message_parts.h"
#include "send_journal.h"
#include "send_records.h"
#include "workspace.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace qunfa {

class MessageSeam;
class MobileSdk;

// The progress window of a run (TProgressForm in the program).
class SendWindow {
public:
    virtual ~SendWindow() = default;
    virtual void setCaption(const QString &caption) = 0;
    virtual void setText(const QString &text) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual void setPosition(int position) = 0;
    // Puts handler on the cancel button; a close request then runs it too.
    virtual void setCancelHandler(std::function<void()> handler) = 0;
    virtual void show() = 0;
    // Lets pending window messages run: repaints, the cancel button.
    virtual void pump() = 0;
    virtual void bringToFront() = 0;
    // Closes the window; the run does not touch it afterwards.
    virtual void close() = 0;
};

using SendWindowFactory = std::function<std::unique_ptr<SendWindow>()>;

// Waits the given milliseconds between gateway attempts.
using PauseFunction = std::function<void(int ms)>;

// The pause of the program: windows keep painting, while user input waits
// until the run next lets messages run, so a stop takes effect where it
// would after a plain sleep.
void pauseKeepingWindowsPainted(int ms);

// What the run needs of the main window besides its components.
class SendHost {
public:
    virtual ~SendHost() = default;
    // The text of the message editor RichEdit1, as the editor holds it.
    virtual QString messageText() const = 0;
    virtual void clearMessage() = 0;
    // Button1, disabled for the whole run.
    virtual void setSendEnabled(bool enabled) = 0;
    virtual void RefreshBalanceLabel() = 0;
    virtual void UpdateMessageMeasure() = 0;
    // The gateway account.
    virtual QString accountNumber() const = 0;
    virtual QString accountPassword() const = 0;
};

struct SendDependencies {
    Workspace &workspace;      // config.dat, ADOQuery1, ADOCommand1
    EntryBox &entryBox;        // Memo1
    SendHost &host;
    MobileSdk &gateway;        // MobileSDK1
    MessageSeam &seam;
    SendWindowFactory openWindow;
    PauseFunction pause;
    // Answers the question about submissions of unknown outcome (true:
    // send again); the message seam asks when it is empty.
    std::function<bool(const QString &question)> askUnknown = {};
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
    qint64 skippedUnknown = 0; // numbers of earlier runs' unknown submissions the operator chose not to repeat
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
    static constexpr int kAttempts = 4;
    static constexpr int kPauseMs = 1000;
    static constexpr double kFallbackPrice = 0.1;
    // Longest time the stored balance lags behind the accepted parts.
    static constexpr int kBalanceWriteMs = 500;

    explicit SendEngine(SendDependencies deps);
    ~SendEngine();

    // Stops the run at the next batch or part; cleared by Button1Click only.
    bool StopRequested = false;
    int FirstPartLength = kFirstPartLength;
    int SecondPartLength = kSecondPartLength;

    // The send button: refuses an empty list or message, then runs.
    SendRunSummary Button1Click();
    // One run; extra goes to every submission as its extra text.
    SendRunSummary SendMessages(const QString &extra);
    // Submits part to the batch (at most 500 numbers) with up to 4 attempts,
    // 1000 ms apart; 0 when accepted, else the last error code. The caller
    // sets the submission's key (MobileSdk::UseSubmissionKey) first.
    int SendBatch(const QStringList &batch, const QString &part, const QString &extra);
    // Lowers the stored balance by n × price (0.1 when price is no number),
    // stores the price as UnitPrice and returns the new balance.
    double DeductBalance(qsizetype n, const QString &price);
    // The progress window's cancel button.
    void CancelSending();

    // Texts of the run, shared with tests.
    static QString progressText(qint64 current, qint64 planned);
    static QString failureQuestion(qint64 batch, int part, const QString &reason, int code);
    static QString unknownQuestion(qint64 numbers);
    // The lock file that one run at a time holds in the home folder.
    static QString runLockPath(const AppPaths &paths);

private:
    class Recipients;
    struct Run;
    struct Accepted;
    void collect(Recipients &out);
    void sendGroup(Run &run, const std::vector<quint32> &group, int partLength, int parts, const QString &extra);
    // Sends the parts of a journal entry from its next one on; stale: the
    // entry was left by an earlier run, whose entry box is gone.
    void sendEntry(Run &run, JournalEntry &entry, qint64 batchNo, bool stale);
    int submit(const QString &commaText, qsizetype size, const QString &part, const QString &extra, Accepted &out);
    // The gateway's price text as a number; the fallback price when it is none.
    static double unitPrice(const QString &priceText);
    // Lowers the stored balance by what the run charged since the last write,
    // and brings the run's send record up to date.
    void storeBalance(Run &run);
    void writeRecord(Run &run, const QString &outcome);
    // Asks once whether the submissions of unknown outcome among entries go
    // again; on No their parts count as done.
    void settleUnknown(Run &run, std::vector<JournalEntry> &entries);
    void finish(Run &run, bool completed);

    SendDependencies m;
};

} // namespace qunfa
