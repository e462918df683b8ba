#pragma once
// How much of a file from outside the programs hold at once. Every limit lies
// far beyond any real list (docs/import.md states them) and is checked while
// the input is read, so a hostile file is refused before it costs memory.
#include <QtGlobal>

namespace qunfa {

struct InputLimits {
    // One CSV record, in characters.
    qint64 csvRecordChars = qint64(1) << 20;
    // The text of one cell of a workbook, in characters.
    qint64 cellChars = qint64(1) << 20;
    // A workbook's table of shared texts as held: 2 bytes a character and 4 a text.
    qint64 sharedStringsBytes = qint64(256) << 20;
    // A workbook or CSV file read from standard input (it is spooled to a
    // temporary file, never held whole).
    qint64 stdinFileBytes = qint64(1) << 30;
    // A list of numbers for add --from-file (held as lines).
    qint64 numberListBytes = qint64(16) << 20;
    // A message from --message-file.
    qint64 messageBytes = qint64(64) << 10;
    // The one line of a password file.
    qint64 secretLineBytes = 4096;
};

// The limits in force: the ones above, each lowered where the environment
// variable QUNFA_INPUT_LIMITS asks for less ("cell-chars=100,stdin-file-bytes=4096";
// names as in docs/import.md), so that tests reach them with small files.
// Never raised from outside.
const InputLimits &inputLimits();

} // namespace qunfa
