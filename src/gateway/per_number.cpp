/*
 * Splits a submission with one text per number into one-number submissions, passes them to `one`
 * in batch order, and folds the answers into a single result. Each place in that result is the
 * number's index in the batch, not the 0 a one-number answer gives.
 */
#include "gateway/per_number.h"

#include "gateway/comma_text.h"

namespace qunfa {

SubmitResult submitPerNumber(const Submission &submission, const std::function<SubmitResult(const Submission &)> &one)
{
    QStringList batch;
    if (const int code = readBatch(submission.numbers, batch); code != gateway::Ok)
        return {code};
    if (submission.texts.size() != batch.size())
        return {gateway::MalformedRequest};
    // The resume list may be shorter than the batch or empty; a number without a note reads as an
    // empty one.
    const auto noteOf = [&](qsizetype i) { return i < submission.resume.size() ? submission.resume[i] : QString(); };
    SubmitResult out;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        Submission single = submission;
        single.numbers = toCommaText({batch[i]});
        single.part = submission.texts[i];
        single.texts.clear();
        single.resume = noteOf(i).isEmpty() ? QStringList() : QStringList{noteOf(i)};
        const SubmitResult r = one(single);
        if (r.code != gateway::Ok) {
            const bool nothing = gateway::outcomeOf(r.code) == gateway::Outcome::NothingSent;
            if (i == 0 && nothing)
                return r;
            (nothing ? out.unsent : out.unknown).append({int(i), noteOf(i)});
            // Example: of five numbers the third fails with an open outcome. Place 2 goes to
            // unknown, 3 and 4 to unsent, and what places 0 and 1 got stays.
            for (qsizetype j = i + 1; j < batch.size(); ++j)
                out.unsent.append({int(j), noteOf(j)});
            break;
        }
        out.price = r.price;
        out.count += r.count;
        for (const gateway::NumberRefusal &refusal : r.refused)
            out.refused.append({int(i), refusal.code});
        for (const gateway::PartialNumber &p : r.unknown)
            out.unknown.append({int(i), p.resume});
        for (const gateway::PartialNumber &p : r.unsent)
            out.unsent.append({int(i), p.resume});
        out.messageIds.append(r.messageIds.value(0));
        // Texts of different lengths make different numbers of SMS: a
        // further SMS's list has an empty ID where a number had none.
        if (out.moreIds.size() < r.moreIds.size())
            out.moreIds.resize(r.moreIds.size(), QStringList(i, QString()));
        // Example: after one SMS for place 0 and three for place 1, there are two lists, each with
        // an empty ID for place 0 and then the ID of place 1.
        for (size_t k = 0; k < out.moreIds.size(); ++k)
            out.moreIds[k].append(k < r.moreIds.size() ? r.moreIds[k].value(0) : QString());
    }
    // Places never tried keep empty IDs, so every list has one per number.
    while (out.messageIds.size() < batch.size())
        out.messageIds.append(QString());
    for (QStringList &ids : out.moreIds)
        while (ids.size() < batch.size())
            ids.append(QString());
    return out;
}

} // namespace qunfa
