#pragma once
// How a message is cut into SMS parts and which part length a number takes.
// Lengths count UTF-16 code units of the message with CR LF line breaks.
#include <QString>

namespace qunfa {

// Characters per part for mobile and short numbers, and for all others.
inline constexpr int kFirstPartLength = 70;
inline constexpr int kSecondPartLength = 56;

// Parts a message of `length` code units takes; the empty message takes one.
int messagePartCount(qsizetype length, int partLength);

// Part `index` (from 0): code units index * partLength to index * partLength +
// partLength - 1; the last part takes what is left.
QString messagePart(const QString &message, int index, int partLength);

// True for numbers sent with the first part length: those that begin with "1"
// and those of at most 6 bytes in GB18030. Fixed-line and PHS numbers with an
// area code take the second.
bool takesFirstPartLength(const QString &number);

} // namespace qunfa
