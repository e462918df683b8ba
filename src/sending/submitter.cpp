/*
 * Offers one submission to the gateway until it is accepted, the attempts run out or a repeat
 * might send a second copy. The request is filled once and stays the same for each attempt; the
 * outcome of each failure decides whether to go on. The price text of an answer is turned into a
 * number separately by unitPrice.
 */
#include "sending/submitter.h"

#include <QLocale>
#include <cmath>

namespace qunfa {

Submitter::Submitter(Gateway &gateway, PauseFunction pause) : m_gateway(gateway), m_pause(std::move(pause)) {}

int Submitter::submit(const Credentials &credentials, const QString &commaText, qsizetype size, const QString &part,
                      const QString &extra, Accepted &out, bool &maybeSent, const QStringList &resume,
                      const QStringList &texts)
{
    Submission submission;
    submission.credentials = credentials;
    submission.part = part;
    submission.extra = extra;
    submission.numbers = commaText;
    submission.resume = resume;
    submission.texts = texts;
    int result = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const SubmitResult answer = m_gateway.submit(submission);
        result = answer.code;
        // Taken from failed answers too; an accepted one replaces out as a whole.
        out.price = answer.price;
        if (result == 0) {
            out = answer;
            // A gateway that gives no count per number charged the batch.
            if (out.refused.isEmpty() && out.count == 0 && out.complete())
                out.count = int(size);
            return 0;
        }
        const gateway::Outcome outcome = gateway::outcomeOf(result);
        // Only ever raised, so a doubtful attempt still counts after a later clear refusal. The
        // caller has to start it at false.
        if (outcome != gateway::Outcome::NothingSent)
            maybeSent = true;
        // Another attempt could send a second copy.
        if (!m_gateway.hasIdempotency() && outcome == gateway::Outcome::Unknown)
            return result;
        m_pause(kPauseMs);
    }
    return result;
}

double Submitter::unitPrice(const QString &priceText)
{
    // The gateway writes its price with a point whatever the local settings.
    bool ok = false;
    const double price = QLocale::c().toDouble(priceText.trimmed(), &ok);
    // Empty or unreadable text gives 0.1, and so does "inf" or "nan", which would spoil every sum
    // it entered.
    return ok && std::isfinite(price) ? price : kFallbackPrice;
}

} // namespace qunfa
