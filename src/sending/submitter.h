#pragma once
// One submission: one part of the message to one batch through the gateway,
// with its attempts. What a failed attempt proves comes from the one table
// of gateway codes (gateway::outcomeOf).
#include "gateway/gateway.h"

#include <QList>
#include <QString>
#include <functional>

namespace qunfa {

// Waits the given milliseconds between gateway attempts.
using PauseFunction = std::function<void(int ms)>;

class Submitter {
public:
    static constexpr int kAttempts = 4;
    static constexpr int kPauseMs = 1000;
    static constexpr double kFallbackPrice = 0.1;

    // The gateway's answer to an accepted submission, its count being the
    // messages charged.
    using Accepted = SubmitResult;

    Submitter(Gateway &gateway, PauseFunction pause);

    // Submits part to the numbers (their comma text, `size` of them) with up
    // to 4 attempts, 1000 ms apart; 0 when accepted (out holds the answer),
    // else the last error code. maybeSent is set when some attempt ended
    // without proof that nothing went out. A gateway without idempotency
    // gets no second attempt after such an ending. The caller sets the
    // submission's key (Gateway::useSubmissionKey) first. texts: per
    // number its own whole text instead of part (Submission::texts).
    int submit(const Credentials &credentials, const QString &commaText, qsizetype size, const QString &part,
               const QString &extra, Accepted &out, bool &maybeSent, const QStringList &resume = {},
               const QStringList &texts = {});

    // The gateway's price text as a number; the fallback price when it is none.
    static double unitPrice(const QString &priceText);

private:
    Gateway &m_gateway;
    PauseFunction m_pause;
};

} // namespace qunfa
