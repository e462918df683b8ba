#pragma once
#include <QString>
#include <stdexcept>

namespace qunfa {

// A workbook of either kind that cannot be read; message() is the reason
// for the user.
class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const QString &message) : std::runtime_error(message.toUtf8().toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace qunfa
