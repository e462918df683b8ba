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
    void inform(const QString &text, const QString &caption = {}) override;
    void warn(const QString &text, const QString &caption = {}) override;
    void error(const QString &text, const QString &caption = {}) override;
    bool askYesNo(const QString &text, const QString &caption = {}) override;
    bool askQuestion(const QString &text, const QString &caption = {}) override;

private:
    QPointer<QWidget> m_owner;
};

} // namespace qunfa
