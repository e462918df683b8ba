#include "qt_message_seam.h"

#include <QMessageBox>

namespace qunfa {

namespace {
int show(QWidget *owner, QMessageBox::Icon icon, const QString &text, const QString &caption,
         QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption.isEmpty() ? kAppTitle : caption, text, buttons, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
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

} // namespace qunfa
