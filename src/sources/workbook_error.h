#pragma once
#include "core/error.h"
#include <QString>
#include <stdexcept>

namespace qunfa {

// A workbook of either kind that cannot be read; message() is the reason
// for the user.
class WorkbookError : public Error {
public:
    explicit WorkbookError(const Text &text) : Error(Kind::Workbook, text) {}
};

} // namespace qunfa
