#include "qt_message_seam.h"

#include <QMessageBox>

namespace qunfa {

namespace {
int show(QWidget *owner, QMessageBox::Icon icon, const QString &text, const QString &caption,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, caption.isEmpty() ? kAppTitle : caption, text, buttons, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}
} // namespace

void QtMessageSeam::inform(const QString &text, const QString &caption)
{
    show(m_owner, QMessageBox::NoIcon, text, caption, QMessageBox::Ok);
}

void QtMessageSeam::warn(const QString &text, const QString &caption)
{
    show(m_owner, QMessageBox::Warning, text, caption, QMessageBox::Ok);
}

void QtMessageSeam::error(const QString &text, const QString &caption)
{
    show(m_owner, QMessageBox::Critical, text, caption, QMessageBox::Ok);
}

bool QtMessageSeam::askYesNo(const QString &text, const QString &caption)
{
    return show(m_owner, QMessageBox::Warning, text, caption, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtMessageSeam::askQuestion(const QString &text, const QString &caption)
{
    return show(m_owner, QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace qunfa
