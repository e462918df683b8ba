#include "gui/qt_message_seam.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace qunfa {

int captionWidth(const QWidget &box, const QString &caption)
{
    // Title bars often use a larger, bold font; the buttons and the icon take
    // room of their own.
    QFont font = box.font();
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.25);
    else
        font.setPixelSize(font.pixelSize() * 5 / 4);
    constexpr int titleBarRoom = 140;
    return QFontMetrics(font).horizontalAdvance(caption) + titleBarRoom;
}

namespace {
int show(QWidget *owner, QMessageBox::Icon icon, const Text &text, const Text &caption,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    const QString title = caption.isEmpty() ? kAppTitle : caption.toString();
    QMessageBox box(icon, title, text.toString(), buttons, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // A box sized to a short text would cut its own caption ("短信···具"): it
    // is made wide enough for the caption beside the title bar's buttons.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth(box, title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}
} // namespace

void QtMessageSeam::inform(const Text &text, const Text &caption)
{
    show(m_owner, QMessageBox::NoIcon, text, caption, QMessageBox::Ok);
}

void QtMessageSeam::warn(const Text &text, const Text &caption)
{
    show(m_owner, QMessageBox::Warning, text, caption, QMessageBox::Ok);
}

void QtMessageSeam::error(const Text &text, const Text &caption)
{
    show(m_owner, QMessageBox::Critical, text, caption, QMessageBox::Ok);
}

bool QtMessageSeam::askYesNo(const Text &text, const Text &caption)
{
    return show(m_owner, QMessageBox::Warning, text, caption, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtMessageSeam::askQuestion(const Text &text, const Text &caption)
{
    return show(m_owner, QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace qunfa
