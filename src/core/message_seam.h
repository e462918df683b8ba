#pragma once
#include "core/text.h"

#include <QString>

namespace qunfa {

// The program's title, also the caption of its plain message boxes.
inline const QString kAppTitle = QStringLiteral("短信群发工具");

// Every message box of the program goes through this seam so that tests can
// read the exact text and answer the questions.
class MessageSeam {
public:
    virtual ~MessageSeam() = default;
    // A plain box with an OK button; an empty caption means the program's title.
    virtual void inform(const Text &text, const Text &caption = {}) = 0;
    // A box with a warning icon and an OK button.
    virtual void warn(const Text &text, const Text &caption = {}) = 0;
    // A box with an error icon and an OK button (also the standard error report).
    virtual void error(const Text &text, const Text &caption = {}) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const Text &text, const Text &caption = {}) = 0;
    // A Yes/No question with a question icon and No as the default answer.
    virtual bool askQuestion(const Text &text, const Text &caption = {}) { return askYesNo(text, caption); }
};

} // namespace qunfa
