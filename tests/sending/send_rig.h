#pragma once
// A send engine wired to fakes: a scripted gateway, an entry box over a list
// of lines, a main window that counts its refreshes, and a progress window
// that records what it was told. The database and config.dat are real.
#include "fake_gateway.h"
#include "gateway/comma_text.h"
#include "gateway/gateway.h"
#include "sending/send_engine.h"
#include "testkit.h"
#include "storage/workspace.h"

#include <deque>
#include <functional>
#include <vector>

namespace qunfa::test {

class FakeBox : public EntryBox {
public:
    QStringList content;
    QStringList lines() const override { return content; }
    bool removeFirstLineEqual(const QString &number) override;
    void restoreLines(const QList<QPair<qsizetype, QString>> &placed) override { insertAtPlaces(content, placed); }
};

class FakeHost : public SendHost {
public:
    QString message;
    QString account = QStringLiteral("acct");
    QString password = QStringLiteral("secret");
    int cleared = 0, balanceRefreshes = 0, measures = 0;
    QList<bool> enabled;

    QString messageText() const override { return message; }
    void clearMessage() override
    {
        ++cleared;
        message.clear();
    }
    void setSendEnabled(bool on) override { enabled << on; }
    void refreshBalance() override { ++balanceRefreshes; }
    void updateMessageMeasure() override { ++measures; }
    QString accountNumber() const override { return account; }
    QString accountPassword() const override { return password; }
};

// What the progress windows of a rig were told.
struct WindowLog {
    int opened = 0, shown = 0, pumps = 0, fronts = 0, closed = 0;
    QString caption;
    QStringList texts;
    int maximum = -1;
    QList<int> positions;
    std::function<void()> cancel;    // the run's handler on the cancel button
    bool cancelRequested = false;    // the flag of a progress without one
    // Runs on every pump, after the pump was counted.
    std::function<void()> onPump;
};

// The run's progress as a log: opened and shown at once, closed, what it showed.
class FakeProgress : public ProgressHost, public ProgressSink {
public:
    explicit FakeProgress(WindowLog &log) : m_log(log) {}
    ProgressSink &open(const QString &caption, const QString &text) override;
    void close() override;
    void setMaximum(qint64 maximum) override { m_log.maximum = int(maximum); }
    void setPosition(qint64 position) override { m_log.positions << int(position); }
    void setText(const QString &text) override { m_log.texts << text; }
    void pump() override;
    bool cancelled() const override { return m_log.cancelRequested; }
    void setCancelHandler(std::function<void()> handler) override { m_log.cancel = std::move(handler); }
    void bringToFront() override { ++m_log.fronts; }

private:
    WindowLog &m_log;
    bool m_closed = false;
};

struct Rig {
    // other: the gateway the engine talks to; the scripted one when none.
    explicit Rig(const QStringList &queue = {}, const QStringList &lines = {}, const QString &message = QStringLiteral("你好"),
                 Gateway *other = nullptr);
    ~Rig();

    TempHome home;
    Connection conn;
    ListQuery list;
    Command command;
    Workspace ws;
    FakeBox box;
    FakeHost host;
    FakeGateway gateway;
    ScriptedSeam seam;
    WindowLog window;
    FakeProgress progress{window};
    QList<int> pauses;
    std::function<void()> onPause;
    int openings = 0;            // of the list query, from the start of the run
    QStringList deletes;         // removals of queue rows, with their values
    // The operator's choice for open submissions; the seam's yes (resend)
    // or no (send nothing now) when empty. Each showing is kept.
    PendingDecider decide;
    std::vector<std::vector<JournalEntry>> pendingShown;
    SendEngine engine;

    QStringList queue() { return queueNumbers(conn); }
    double storedFloat(const QString &key);
    void setBalance(double balance);
};

// n mobile numbers 138xxxxxxxx, counting from first.
QStringList mobiles(int n, int first = 0);
// n fixed-line numbers 010xxxxxxxx.
QStringList fixedLines(int n, int first = 0);
// A message of n distinct characters, so that every part is recognisable.
QString distinctText(int n);

} // namespace qunfa::test
