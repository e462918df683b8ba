#pragma once
// The state of one send run, shared by the pieces of the send engine.
#include "sending/message_template.h"
#include "sending/send_engine.h"
#include "sending/send_pace.h"

#include <QElapsedTimer>
#include <QString>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qunfa {

// Marks a recipient that came from the entry box; queue IDs are never negative.
inline constexpr qint64 kEntryBoxId = std::numeric_limits<qint64>::min();

inline qint64 batchCount(qsizetype n, qsizetype size = SendEngine::kBatchSize)
{
    return n == 0 ? 0 : (n - 1) / size + 1;
}

// The numbers of a run in one buffer, so a million of them cost tens of MB
// rather than one allocation each.
class SendRecipients {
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

// Numbers of a run whose batches go out alike: cut at one part length, and
// trying one gateway first (that of their carrier).
struct SendGroup {
    std::vector<quint32> members; // places in the run's recipients
    bool firstLength = true;      // parts cut at firstPartLength, else at secondPartLength
    int gateway = -1;             // the route's gateway tried first; -1: the first that is up
    qsizetype batchSize = SendEngine::kBatchSize;
};

struct SendEngine::Run {
    SendRecipients recipients;
    // A list other stations send from too (a server): its numbers are not
    // read at the start but claimed batch by batch (SendEngine::sendShared);
    // sharedCount is how many it held then.
    bool shared = false;
    qint64 sharedCount = 0;
    // The run stopped claiming before the shared list was empty.
    bool sharedLeft = false;
    // Rows of the shared list whose values the message lacks, left there
    // (added after the run checked the list).
    qint64 emptyLeft = 0;
    // Recipients of the run: of the snapshot, and of the shared list.
    qint64 total() const { return recipients.size() + sharedCount; }
    QString message;
    // A message with placeholders, framed: each number's text is made from
    // it as its batch is taken (none: message goes to all).
    std::unique_ptr<MessageTemplate> personal;
    int personalParts = 0; // the most SMS a recipient's text takes
    ProgressSink *progress = nullptr; // while the progress shows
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
    // The gateway the group being sent tries first (SendGroup::gateway).
    int preferred = -1;
    std::unique_ptr<SendPace> pace;
    // Messages each gateway took, in the order first used.
    std::vector<std::pair<QString, qint64>> byGateway;
    void countFor(const QString &gateway, qint64 messages)
    {
        for (auto &g : byGateway)
            if (g.first == gateway) {
                g.second += messages;
                return;
            }
        byGateway.emplace_back(gateway, messages);
    }
};

} // namespace qunfa
