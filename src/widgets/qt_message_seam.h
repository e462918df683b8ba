#pragma once
#include "message_seam.h"

#include <QPointer>
#include <QWidget>

namespace qunfa {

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
