#pragma once
// The one error type of the logic: what kind of thing failed, and the
// sentence the operator reads, as a catalogue text with its arguments so
// that each front end shows it in its language. The named errors below it
// (DbError, WorkbookError...) only fix the kind, so that a front end catches
// Error once and a caller that can mend one kind catches that one.
#include "core/text.h"

#include <QString>
#include <stdexcept>

namespace qunfa {

class Error : public std::runtime_error {
public:
    enum class Kind {
        Database,  // info.db or the gateway's store
        Config,    // config.dat
        Workbook,  // an Excel workbook
        Csv,       // a CSV file
        Condition, // a filter condition
        HomeBusy,  // another program holds the data folder
        Usage,     // a command line that does not fit
    };
    // what() holds the Chinese, the text of record.
    Error(Kind kind, const Text &text) : std::runtime_error(text.zh().toStdString()), m_kind(kind), m_text(text) {}
    Kind kind() const { return m_kind; }
    const Text &text() const { return m_text; }
    QString message() const { return m_text.zh(); }

private:
    Kind m_kind;
    Text m_text;
};

} // namespace qunfa
