#pragma once
// The one error type of the logic: what kind of thing failed, and the
// sentence the operator reads (Chinese, the source language of the texts).
// The named errors below it (DbError, WorkbookError...) only fix the kind,
// so that a front end catches Error once and a caller that can mend one
// kind catches that one.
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
    Error(Kind kind, const QString &message) : std::runtime_error(message.toUtf8().toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

} // namespace qunfa
