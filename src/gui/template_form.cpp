/*
 * Lets the operator keep a message under a name or pick a kept one, with one dialog for both
 * modes. The constructor takes the controls out of the designer form, connects them and calls
 * load(), which refills the list; showSelected() then follows the selected row. In Choose mode
 * okClicked() puts the template's body in m_chosen before accepting; in Save mode it stores m_body
 * under the typed name. Bodies are looked up by name when shown and again when chosen, because the
 * list holds names only.
 */
#include "gui/template_form.h"

#include "core/message_seam.h"
#include "storage/saved_templates.h"
#include "ui_template_form.h"

namespace qunfa {

TTemplateForm::TTemplateForm(QWidget *owner, Connection &conn, MessageSeam &seam, Mode mode, const QString &body)
    : QDialog(owner), ui(std::make_unique<Ui::TTemplateForm>()), m_conn(conn), m_seam(seam), m_mode(mode), m_body(body)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    nameEdit = ui->Edit1;
    templateList = ui->LB_Templates;
    bodyView = ui->Memo1;
    okButton = ui->Button1;
    cancelButton = ui->Button2;
    deleteButton = ui->Button3;
    nameEdit->setMaxLength(int(SavedTemplates::kMaxName));
    if (mode == Mode::Save) {
        setWindowTitle(QStringLiteral("保存为模板"));
        okButton->setText(QStringLiteral("保存(&S)"));
        ui->Label3->setText(QStringLiteral("要保存的内容："));
    } else {
        setWindowTitle(QStringLiteral("选择模板"));
        okButton->setText(QStringLiteral("选择(&O)"));
        // Choosing goes by the list alone.
        ui->Label1->hide();
        nameEdit->hide();
    }
    connect(templateList, &QListWidget::currentRowChanged, this, [this] { showSelected(); });
    connect(templateList, &QListWidget::itemDoubleClicked, this, [this] {
        if (m_mode == Mode::Choose)
            okClicked();
    });
    connect(okButton, &QPushButton::clicked, this, &TTemplateForm::okClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(deleteButton, &QPushButton::clicked, this, &TTemplateForm::deleteClicked);
    load(QString());
    if (mode == Mode::Save) {
        // What is saved is the editor's text: shown until a kept one is clicked.
        bodyView->setPlainText(m_body);
        nameEdit->setFocus();
    }
}

// Defined here because the header only declares Ui::TTemplateForm, and unique_ptr needs the
// complete type to delete it.
TTemplateForm::~TTemplateForm() = default;

void TTemplateForm::load(const QString &select)
{
    // clear() and setCurrentRow() would emit currentRowChanged and run showSelected() on a
    // half-filled list, so the signals stay off until this function returns.
    const QSignalBlocker quiet(templateList);
    templateList->clear();
    for (const SavedTemplate &t : SavedTemplates(m_conn).all()) {
        templateList->addItem(t.name);
        if (t.name.compare(select, Qt::CaseInsensitive) == 0)
            templateList->setCurrentRow(templateList->count() - 1);
    }
    if (m_mode == Mode::Choose && templateList->currentRow() < 0 && templateList->count() > 0)
        templateList->setCurrentRow(0);
    // Save mode does not reach showSelected() below, so the button is set here for both modes.
    deleteButton->setEnabled(templateList->currentRow() >= 0);
    if (m_mode == Mode::Choose) {
        okButton->setEnabled(templateList->currentRow() >= 0);
        showSelected();
    }
}

void TTemplateForm::showSelected()
{
    const int row = templateList->currentRow();
    deleteButton->setEnabled(row >= 0);
    if (m_mode == Mode::Choose)
        okButton->setEnabled(row >= 0);
    if (row < 0) {
        if (m_mode == Mode::Choose)
            bodyView->clear();
        return;
    }
    const QString name = templateList->item(row)->text();
    // Saving shows what is saved; clicking a kept name is how the operator
    // saves over it.
    if (m_mode == Mode::Save) {
        // Only the name is taken over; bodyView keeps showing m_body, the text that will be
        // stored.
        nameEdit->setText(name);
        return;
    }
    const std::optional<SavedTemplate> t = SavedTemplates(m_conn).find(name);
    bodyView->setPlainText(t ? t->body : QString());
}

void TTemplateForm::okClicked()
{
    SavedTemplates templates(m_conn);
    if (m_mode == Mode::Choose) {
        const int row = templateList->currentRow();
        if (row < 0)
            return;
        const std::optional<SavedTemplate> t = templates.find(templateList->item(row)->text());
        if (!t) { // another program removed it meanwhile
            m_seam.warn(SavedTemplates::notFound(templateList->item(row)->text()));
            load(QString());
            return;
        }
        m_chosen = t->body;
        accept();
        return;
    }
    const QString name = nameEdit->text();
    for (const Text &why : {SavedTemplates::nameProblem(name), SavedTemplates::bodyProblem(m_body)})
        if (!why.isEmpty()) {
            m_seam.warn(why);
            nameEdit->setFocus();
            return;
        }
    // With false an existing name is left alone and reported as Exists; only after a yes does the
    // second call, with true, replace it. A no returns to the name field with its text selected
    // for retyping.
    if (templates.save(name, m_body, false) == SavedTemplates::Saved::Exists) {
        if (!m_seam.askQuestion(SavedTemplates::replaceQuestion(name))) {
            nameEdit->setFocus();
            nameEdit->selectAll();
            return;
        }
        templates.save(name, m_body, true);
    }
    accept();
}

void TTemplateForm::deleteClicked()
{
    const int row = templateList->currentRow();
    if (row < 0)
        return;
    const QString name = templateList->item(row)->text();
    if (!m_seam.askQuestion(QStringLiteral("确定删除模板“%1”吗？").arg(name)))
        return;
    SavedTemplates(m_conn).remove(name);
    // Clicking a row copied its name into the field, so the removed name is cleared along with the
    // row.
    if (m_mode == Mode::Save)
        nameEdit->clear();
    // Choose mode moves on to the first remaining row and shows its body; Save mode ends with no
    // row selected and deletion disabled.
    load(QString());
}

} // namespace qunfa
