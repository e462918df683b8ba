#pragma once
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
    virtual void inform(const QString &text, const QString &caption = {}) = 0;
    // A box with a warning icon and an OK button.
    virtual void warn(const QString &text, const QString &caption = {}) = 0;
    // A box with an error icon and an OK button (also the standard error report).
    virtual void error(const QString &text, const QString &caption = {}) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const QString &text, const QString &caption = {}) = 0;
    // A Yes/No question with a question icon and No as the default answer.
    virtual bool askQuestion(const QString &text, const QString &caption = {}) { return askYesNo(text, caption); }
};

} // namespace qunfa
