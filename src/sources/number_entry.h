#pragma once
// Rules of the entry box: the key filter, the validity test of a typed number,
// and moving the typed lines into the send queue.
#include "core/text.h"

#include <QChar>
#include <QString>
#include <QStringView>
#include <QStringList>

namespace qunfa {

class ListQuery;

// Whether a typed character may enter the box: digits and the control codes
// of copy, backspace, line feed, enter, paste and cut.
bool acceptsEntryKey(QChar c);

bool IsValidMobile(QStringView line);
// The message that names the first invalid line.
Text invalidNumberMessage(const QString &line);

// The lines of a text as a multi-line box counts them: an empty text has none
// and an empty last line is not counted.
QStringList boxLines(const QString &text);

struct EntryMove {
    qsizetype consumed = 0; // lines taken from the top: stored or empty
    qsizetype stored = 0;
    bool invalid = false;   // stopped at the invalid line lines[consumed]
    QString error;          // stopped because storing lines[consumed] failed
};

// Works the lines from the top: drops empty lines, appends each valid line as
// a new row through the list query, and stops at the first invalid line or
// failing insert. Every line before the stop is stored, in order; the rest
// stays pending. The rows are posted in one transaction that is committed up
// to the stop, which keeps that rule and avoids one disk sync per number.
EntryMove moveEntryLines(const QStringList &lines, ListQuery &list);

} // namespace qunfa
