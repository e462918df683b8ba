// The message editor: its measure, the preview and totals of a message
// with placeholders (sending/message_template.h), the list's kept columns
// to insert, and the templates kept by name.
#include "gui/main_form.h"
#include "gui/template_form.h"
#include "sending/message_frame.h"
#include "sending/message_measure.h"
#include "sending/message_template.h"
#include "storage/saved_templates.h"
#include "storage/settings.h"
#include "ui_main_form.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>

namespace qunfa {

namespace {

// One preview line: the number, then its message on one line.
QString previewLine(const QString &head, const RecipientMessage &m)
{
    QString text = m.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("⏎"));
    return QStringLiteral("%1 %2（%3字，%4条）：%5").arg(head, m.number).arg(m.characters).arg(m.parts).arg(text);
}

} // namespace

void TMainForm::updateMessageMeasure()
{
    const MessageTemplate message(messageEdit->toPlainText(), list.isOpen() ? list.fieldNames() : QStringList());
    if (message.isPersonal()) {
        // Every recipient's text is made and counted: a large list is
        // measured once the typing pauses; a run's changes to the list once
        // it has ended.
        if (m_sending)
            return;
        if (m_recipients > measureAtOnceUpTo)
            m_measureTimer->start();
        else
            measureEachRecipient();
        return;
    }
    m_measureTimer->stop();
    ui->Panel8->hide();
    // Counted as it goes out: with the signature and opt-out text.
    const QString framed = frameMessage(messageEdit->toPlainText(), Settings(workspace.paths).messageFrame());
    const MessageMeasure m = measureMessage(framed, m_recipients, firstPartLength, smsGateway.get());
    charactersLabel->setText(QString::number(m.characters));
    partsLabel->setText(QString::number(m.parts));
    totalLabel->setText(QString::number(m.total));
}

void TMainForm::measureEachRecipient()
{
    if (m_sending) // the run's end measures again
        return;
    const MessageTemplate message(messageEdit->toPlainText(), list.isOpen() ? list.fieldNames() : QStringList());
    if (!message.isPersonal())
        return;
    TemplateSurveyOptions options = TemplateSurveyOptions::forHome(workspace.paths, smsGateway.get());
    options.firstPartLength = firstPartLength;
    options.secondPartLength = secondPartLength;
    options.previewCount = kPreviewCount;
    const TemplateSurvey survey =
        surveyTemplate(message, TemplateRecipients(list.isOpen() ? &list : nullptr, entryLines()), options);
    // The largest message, and the whole run.
    charactersLabel->setText(QString::number(survey.longest.characters));
    partsLabel->setText(QString::number(survey.mostParts));
    totalLabel->setText(QString::number(survey.totalParts));

    QString summary;
    if (survey.blocked()) {
        summary = survey.blockedText().zh();
    } else {
        summary = survey.summaryText().zh();
        if (survey.unevenParts())
            summary += QStringLiteral("\n") + survey.unevenText().zh();
    }
    ui->Label8->setText(summary);
    QPalette palette = ui->Label8->palette();
    palette.setColor(QPalette::WindowText, survey.blocked() || survey.unevenParts() ? QColor(Qt::red) : QColor(Qt::black));
    ui->Label8->setPalette(palette);
    QStringList lines;
    for (const RecipientMessage &m : survey.first)
        lines << previewLine(QStringLiteral("第%1个").arg(m.index + 1), m);
    if (survey.longest.index >= qsizetype(survey.first.size()))
        lines << previewLine(QStringLiteral("最长"), survey.longest);
    ui->Memo2->setPlainText(lines.join(u'\n'));
    ui->Panel8->show();
}

void TMainForm::showFieldMenu()
{
    fieldMenu->clear();
    const QStringList names = list.isOpen() ? list.fieldNames() : QStringList();
    for (const QString &name : names) {
        QAction *a = fieldMenu->addAction(name);
        connect(a, &QAction::triggered, this, [this, name] { insertField(name); });
    }
    if (names.isEmpty())
        fieldMenu->addAction(QStringLiteral("号码列表没有其他列（导入时可保留姓名等列）"))->setEnabled(false);
    fieldMenu->popup(fieldButton->mapToGlobal(QPoint(0, fieldButton->height())));
}

void TMainForm::insertField(const QString &name)
{
    messageEdit->insertPlainText(MessageTemplate::placeholderFor(name));
    messageEdit->setFocus(Qt::OtherFocusReason);
}

void TMainForm::saveTemplate()
{
    const QString body = messageEdit->toPlainText();
    if (const Text why = SavedTemplates::bodyProblem(body); !why.isEmpty()) {
        seam.warn(why);
        return;
    }
    TTemplateForm dialog(this, connection, seam, TTemplateForm::Mode::Save, body);
    dialog.exec();
}

void TMainForm::chooseTemplate()
{
    if (SavedTemplates(connection).all().isEmpty()) {
        seam.inform(QStringLiteral("还没有保存的模板：写好短信后点“保存为模板”"));
        return;
    }
    TTemplateForm dialog(this, connection, seam, TTemplateForm::Mode::Choose);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // One edit of the document: 撤消 brings the text before back.
    QTextCursor cursor(messageEdit->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(dialog.chosenBody());
    messageEdit->setTextCursor(cursor);
    messageEdit->setFocus(Qt::OtherFocusReason);
}

} // namespace qunfa
