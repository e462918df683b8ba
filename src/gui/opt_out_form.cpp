/*
 * Shows the opt-out list stored in the workspace and changes it by typing, removing or importing
 * numbers. The list widget is only a view: each change is written through OptOutList, after which
 * load reads everything back, so the count and the remove button follow the stored data. An import
 * goes through a scratch queue first and is merged from there.
 */
#include "gui/opt_out_form.h"

#include "core/message_seam.h"
#include "sending/opt_out.h"
#include "storage/recipient_db.h"
#include "sending/send_journal.h"
#include "ui_opt_out_form.h"
#include "storage/workspace.h"

#include <QRegularExpression>

namespace qunfa {

TOptOutForm::TOptOutForm(QWidget *owner, const Workspace &ws, MessageSeam &seam,
                         std::function<void(QWidget *, Workspace &)> importInto)
    : QDialog(owner), ui(std::make_unique<Ui::TOptOutForm>()), m_ws(ws), m_seam(seam), m_importInto(std::move(importInto))
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    numberList = ui->LB_Numbers;
    numberEdit = ui->Edit1;
    countLabel = ui->Label2;
    addButton = ui->Button1;
    removeButton = ui->Button2;
    importButton = ui->Button3;
    closeButton = ui->Button4;
    connect(addButton, &QPushButton::clicked, this, &TOptOutForm::addClicked);
    connect(removeButton, &QPushButton::clicked, this, &TOptOutForm::removeClicked);
    connect(importButton, &QPushButton::clicked, this, &TOptOutForm::importClicked);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Without an import callback the button stays disabled; importClicked tests again because it
    // is public.
    importButton->setEnabled(bool(m_importInto));
    load();
    numberEdit->setFocus();
}

TOptOutForm::~TOptOutForm() = default;

void TOptOutForm::load()
{
    const QStringList numbers = OptOutList(m_ws.connection).numbers();
    numberList->clear();
    numberList->addItems(numbers);
    countLabel->setText(QStringLiteral("共%1个号码").arg(numbers.size()));
    removeButton->setEnabled(!numbers.isEmpty());
}

void TOptOutForm::addClicked()
{
    // A run of separators counts as one, so "a,;b" gives two parts.
    QStringList typed = numberEdit->text().split(QRegularExpression(QStringLiteral("[,，;；\\r\\n]+")), Qt::SkipEmptyParts);
    if (typed.isEmpty()) {
        m_seam.inform(QStringLiteral("请先输入要加入退订名单的号码"));
        numberEdit->setFocus();
        return;
    }
    OptOutList list(m_ws.connection);
    for (QString &n : typed)
        n = n.trimmed();
    // All parts are checked before the first is stored: one bad entry adds nothing, and the text
    // stays in the edit for correction.
    for (const QString &n : typed)
        if (!OptOutList::looksTyped(n)) {
            m_seam.inform(QStringLiteral("“%1”不是号码，请重新输入").arg(n));
            numberEdit->setFocus();
            return;
        }
    list.add(typed);
    numberEdit->clear();
    load();
    numberEdit->setFocus();
}

void TOptOutForm::removeClicked()
{
    // The texts are copied out now because load deletes the list items. The button is enabled
    // whenever the list has numbers, so an empty selection can get this far.
    QStringList chosen;
    for (const QListWidgetItem *item : numberList->selectedItems())
        chosen.append(item->text());
    if (chosen.isEmpty()) {
        m_seam.inform(QStringLiteral("请先选择要删除的号码"));
        return;
    }
    if (!m_seam.askYesNo(QStringLiteral("确定要从退订名单中删除选中的%1个号码吗？删除后这些号码会再收到短信").arg(chosen.size()),
                         QStringLiteral("提示")))
        return;
    OptOutList(m_ws.connection).remove(chosen);
    load();
}

void TOptOutForm::importClicked()
{
    if (!m_importInto)
        return;
    // The callback fills this separate workspace instead of m_ws; scratch has to live until
    // addQueue has read its connection. If nothing was changed or ignored, no report appears.
    ScratchQueue scratch(m_ws);
    m_importInto(this, scratch.workspace());
    const OptOutList::Change c = OptOutList(m_ws.connection).addQueue(scratch.connection());
    load();
    // The one report of the import: what the list kept, not what the file held.
    if (c.changed > 0 || c.ignored > 0)
        m_seam.inform(optOutImportReport(c));
}



} // namespace qunfa
