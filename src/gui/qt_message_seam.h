#pragma once
#include "core/message_seam.h"

#include <QPointer>
#include <QWidget>

namespace qunfa {

// The width a message box needs so that its title bar shows the caption whole.
int captionWidth(const QWidget &box, const QString &caption);

// The real message boxes; they stay on top of all windows.
class QtMessageSeam : public MessageSeam {
public:
    explicit QtMessageSeam(QWidget *owner = nullptr) : m_owner(owner) {}
    void inform(const Text &text, const Text &caption = {}) override;
    void warn(const Text &text, const Text &caption = {}) override;
    void error(const Text &text, const Text &caption = {}) override;
    bool askYesNo(const Text &text, const Text &caption = {}) override;
    bool askQuestion(const Text &text, const Text &caption = {}) override;

private:
    QPointer<QWidget> m_owner;
};

} // namespace qunfa
