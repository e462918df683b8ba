/*
 * Drives a three-page import wizard: choosing a file, choosing one of its tables, then choosing
 * the field that holds the number. The one m_file object carries the work from page to page: it is
 * opened on leaving the first page, given a table on leaving the second, and run from the third. A
 * CSV file skips the table page, both forwards and back. A problem found between pages goes to
 * say() and leaves the wizard on its page. Once an import has run, the dialog closes and
 * importResult tells how it ended.
 */
#include "gui/excel_import_form.h"

#include "sources/csv_reader.h"
#include "sources/import_runner.h"
#include "gui/progress_window_host.h"
#include "gui/qt_chinese.h"
#include "ui_excel_import_form.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <optional>

namespace qunfa {

namespace {

// The same button moves on and starts the import, so whoever enters or leaves the field page has
// to swap these two captions.
const QString kNext = QStringLiteral("下一步(&N)");
const QString kStart = QStringLiteral("开始导入");
// What the field page grows by when it offers fields to keep.
constexpr int kKeepHeight = 120;

} // namespace

TExcelImportForm::TExcelImportForm(QWidget *parent, Workspace &ws, MessageSeam &seam)
    : QDialog(parent), ui(std::make_unique<Ui::TExcelImportForm>()), m_ws(ws), m_seam(seam)
{
    ui->setupUi(this);
    pages = ui->Notebook1;
    sheetLabel = ui->Label1;
    fileLabel = ui->Label2;
    fieldLabel = ui->Label3;
    fileEdit = ui->Edit1;
    sheetCombo = ui->ComboBox1;
    fieldCombo = ui->ComboBox2;
    browseButton = ui->Button1;
    nextButton = ui->Button2;
    backButton = ui->Button3;
    cancelButton = ui->Button4;
    separator = ui->Bevel1;
    keepLabel = new QLabel(QStringLiteral("保留的其他字段（勾选后与号码一起保存）："), ui->Page2);
    keepLabel->setObjectName(QStringLiteral("Label4"));
    keepLabel->setGeometry(16, 76, 380, 18);
    keepList = new QListWidget(ui->Page2);
    keepList->setObjectName(QStringLiteral("LB_Keep"));
    keepList->setGeometry(16, 98, 381, 100);
    setTabOrder(fieldCombo, keepList);
    // Also gives the wizard its first fixed size, so it has to follow the assignments of the
    // pages, separator and buttons it moves.
    showKeepList(false);

    askOpenPath = [this] {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // One entry that shows both kinds of file.
        dialog.setNameFilter(QStringLiteral("Excel,CSV Files(*.xls *.xlsx *.csv)"));
        localizeFileDialog(dialog);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };

    connect(browseButton, &QPushButton::clicked, this, &TExcelImportForm::browseClicked);
    connect(nextButton, &QPushButton::clicked, this, &TExcelImportForm::nextClicked);
    connect(backButton, &QPushButton::clicked, this, &TExcelImportForm::backClicked);
    connect(cancelButton, &QPushButton::clicked, this, &TExcelImportForm::reject);
    // Fires for changes made by code as well, so the field preselected in showFieldPage is locked
    // in the keep list without a further call.
    connect(fieldCombo, &QComboBox::currentIndexChanged, this, &TExcelImportForm::numberFieldChanged);

    pages->setCurrentIndex(0);
}

TExcelImportForm::~TExcelImportForm() = default;

// Has to be called before the field page appears: showFieldPage and startImport read
// m_quietWhenDone to leave out the kept fields, and nothing here resets it.
void TExcelImportForm::importFor(const QString &caption, const QString &fieldQuestion)
{
    setWindowTitle(caption);
    fieldLabel->setText(fieldQuestion);
    m_quietWhenDone = true;
}

// Escape and the window's close button end here too, so disabling the cancel button alone would
// not keep the wizard open during a run.
void TExcelImportForm::reject()
{
    // While an import runs, the wizard waits for it.
    if (!m_importing)
        QDialog::reject();
}

void TExcelImportForm::browseClicked()
{
    const QString path = askOpenPath ? askOpenPath() : QString();
    if (!path.isEmpty())
        fileEdit->setText(QFileInfo(path).absoluteFilePath());
}

void TExcelImportForm::nextClicked()
{
    switch (pages->currentIndex()) {
    case 0:
        leaveFilePage();
        break;
    case 1:
        leaveTablePage();
        break;
    default:
        startImport();
        break;
    }
}

void TExcelImportForm::backClicked()
{
    if (pages->currentIndex() == 1) {
        pages->setCurrentIndex(0);
        backButton->setEnabled(false);
    } else if (pages->currentIndex() == 2) {
        showKeepList(false);
        nextButton->setText(kNext);
        // A CSV file returns to the file page, where there is nothing further back and the button
        // is disabled; a workbook returns to its tables with the button still enabled.
        pages->setCurrentIndex(csvMode ? 0 : 1);
        backButton->setEnabled(!csvMode);
    }
}

void TExcelImportForm::leaveFilePage()
{
    const QString path = fileEdit->text();
    if (std::optional<ImportProblem> problem = m_file.open(path)) {
        say(*problem);
        if (!problem->serious)
            fileEdit->setFocus();
        return;
    }
    csvMode = m_file.isCsv();
    if (csvMode) {
        showFieldPage(m_file.fields());
    } else {
        // The operator may have come back and picked another workbook, so the earlier tables go
        // first. With no tables the index stays at -1, which leaveTablePage refuses.
        sheetCombo->clear();
        sheetCombo->addItems(m_file.tables());
        sheetCombo->setCurrentIndex(0);
        pages->setCurrentIndex(1);
    }
    backButton->setEnabled(true);
}

void TExcelImportForm::leaveTablePage()
{
    if (sheetCombo->currentIndex() < 0) {
        say(ImportFile::noTableChosen());
        sheetCombo->setFocus();
        return;
    }
    if (std::optional<ImportProblem> problem = m_file.openTable(sheetCombo->currentText())) {
        say(*problem);
        return;
    }
    showFieldPage(m_file.fields());
}

void TExcelImportForm::say(const ImportProblem &problem)
{
    if (problem.serious)
        m_seam.error(problem.text, kFileErrorCaption);
    else
        m_seam.inform(problem.text);
}

void TExcelImportForm::showFieldPage(const QStringList &fields)
{
    // The keep list is filled before the combo, because filling the combo calls
    // numberFieldChanged, which needs the rows to be there.
    keepList->clear();
    for (const QString &field : fields) {
        auto *item = new QListWidgetItem(field, keepList);
        // Without the selectable flag a row can be ticked but not highlighted, so the tick is the
        // one mark it can carry.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    fieldCombo->clear();
    fieldCombo->addItems(fields);
    // The field named like a number column is chosen already; the operator
    // may pick another one.
    fieldCombo->setCurrentIndex(guessNumberField(fields));
    // Only the send list keeps further columns.
    showKeepList(!m_quietWhenDone && fields.size() > 1);
    pages->setCurrentIndex(2);
    nextButton->setText(kStart);
}

void TExcelImportForm::showKeepList(bool shown)
{
    // Positions are worked out from fixed bases, so repeated calls do not add up: hidden, the
    // buttons sit at 103 in a wizard 137 high; shown, at 223 in one 257 high.
    const int extra = shown ? kKeepHeight : 0;
    keepLabel->setVisible(shown);
    keepList->setVisible(shown);
    pages->resize(pages->width(), 88 + extra);
    separator->move(separator->x(), 92 + extra);
    for (QPushButton *b : {backButton, nextButton, cancelButton})
        b->move(b->x(), 103 + extra);
    setFixedSize(411, 137 + extra);
}

void TExcelImportForm::numberFieldChanged(int index)
{
    // Rows and combo entries come from the same field list in the same order, so one index fits
    // both. An index of -1, as after clear(), matches no row and unlocks them all.
    for (int i = 0; i < keepList->count(); ++i) {
        QListWidgetItem *item = keepList->item(i);
        if (i == index) {
            item->setCheckState(Qt::Unchecked);
            item->setFlags(Qt::ItemIsUserCheckable);
        } else {
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        }
    }
}

void TExcelImportForm::startImport()
{
    const int index = fieldCombo->currentIndex();
    if (index < 0) {
        say(ImportFile::noFieldChosen());
        fieldCombo->setFocus();
        return;
    }
    QStringList keepNames;
    if (!m_quietWhenDone)
        for (int i = 0; i < keepList->count(); ++i)
            if (i != index && keepList->item(i)->checkState() == Qt::Checked)
                keepNames.append(keepList->item(i)->text());
    ImportProblem problem;
    // Asked before m_importing is set and the buttons are disabled, so a refusal here has nothing
    // to undo.
    const std::optional<KeptColumns> keep = m_file.keptColumns(keepNames, &problem);
    if (!keep) {
        say(problem);
        return;
    }
    // The buttons rest while the run lets window messages through.
    m_importing = true;
    nextButton->setEnabled(false);
    backButton->setEnabled(false);
    cancelButton->setEnabled(false);
    ProgressWindowHost progress(this);
    const ImportContext ctx{m_ws, m_seam, progress, m_quietWhenDone};
    const ImportResult result = m_file.run(ctx, index, *keep);
    m_importing = false;
    // Stored before the dialog closes, so a caller finds it filled when exec() returns. Statuses
    // other than Failed count as accepted, and importResult has to be read to tell them apart.
    importResult = result;
    if (result.status == ImportResult::Failed)
        QDialog::reject();
    else
        accept();
}

} // namespace qunfa
