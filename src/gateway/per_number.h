#pragma once
// A submission whose numbers each have a text of their own (Submission::texts)
// through a gateway that sends one text to a batch (Kannel, SMPP): one
// message per number, in order. Numbers after a failure are told apart from
// those before it, so that a failure halfway never makes the numbers that
// got their text go again.
#include "gateway/gateway.h"

#include <functional>

namespace qunfa {

// Sends each number its text through `one` (a submission of that one number,
// its text as the part, its resume note); the answers as one answer for
// the batch. A failure of the first number that proves nothing went out is
// the answer; any other failure ends the batch with that number of unknown
// or unsent outcome and the rest unsent.
SubmitResult submitPerNumber(const Submission &submission, const std::function<SubmitResult(const Submission &)> &one);

} // namespace qunfa
