#pragma once
// How a message is cut into SMS parts and which part length a number takes.
// Lengths count UTF-16 code units of the message with CR LF line breaks.
#include <QString>

namespace qunfa {

// Characters per part for mobile and short numbers, and for all others.
inline constexpr int kFirstPartLength = 70;
inline constexpr int kSecondPartLength = 56;

// Parts the message takes; the empty message takes one. A part holds
// partLength code units, except that a cut never falls inside a surrogate
// pair (a character outside the BMP): such a part ends one unit earlier.
int messagePartCount(const QString &message, int partLength);

// Part `index` (from 0), cut as messagePartCount counts; the last part takes
// what is left.
QString messagePart(const QString &message, int index, int partLength);

// True for numbers sent with the first part length: those that begin with "1"
// and those of at most 6 bytes in GB18030. Fixed-line and PHS numbers with an
// area code take the second.
bool takesFirstPartLength(const QString &number);

} // namespace qunfa
