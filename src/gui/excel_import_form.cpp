#include "gui/excel_import_form.h"

#include "sources/csv_reader.h"
#include "sources/import_runner.h"
#include "gui/progress_window_host.h"
#include "gui/qt_chinese.h"
#include "ui_excel_import_form.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <optional>

namespace qunfa {

namespace {

const QString kNext = QStringLiteral("下一步(&N)");
const QString kStart = QStringLiteral("开始导入");

} // namespace

TExcelImportForm::TExcelImportForm(QWidget *parent, Workspace &ws, MessageSeam &seam)
    : QDialog(parent), ui(std::make_unique<Ui::TExcelImportForm>()), m_ws(ws), m_seam(seam)
{
    ui->setupUi(this);
    Notebook1 = ui->Notebook1;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Edit1 = ui->Edit1;
    ComboBox1 = ui->ComboBox1;
    ComboBox2 = ui->ComboBox2;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    Bevel1 = ui->Bevel1;
    setFixedSize(411, 137);

    OpenDialog1 = [this] {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // One entry that shows both kinds of file.
        dialog.setNameFilter(QStringLiteral("Excel,CSV Files(*.xls *.xlsx *.csv)"));
        localizeFileDialog(dialog);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };

    connect(Button1, &QPushButton::clicked, this, &TExcelImportForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TExcelImportForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TExcelImportForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TExcelImportForm::reject);

    // FormCreate
    Notebook1->setCurrentIndex(0);
}

TExcelImportForm::~TExcelImportForm() = default;

void TExcelImportForm::importFor(const QString &caption, const QString &fieldQuestion)
{
    setWindowTitle(caption);
    Label3->setText(fieldQuestion);
    m_quietWhenDone = true;
}

void TExcelImportForm::reject()
{
    // While an import runs, the wizard waits for it.
    if (!m_importing)
        QDialog::reject();
}

void TExcelImportForm::Button1Click()
{
    const QString path = OpenDialog1 ? OpenDialog1() : QString();
    if (!path.isEmpty())
        Edit1->setText(QFileInfo(path).absoluteFilePath());
}

void TExcelImportForm::Button2Click()
{
    switch (Notebook1->currentIndex()) {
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

void TExcelImportForm::Button3Click()
{
    if (Notebook1->currentIndex() == 1) {
        Notebook1->setCurrentIndex(0);
        Button3->setEnabled(false);
    } else if (Notebook1->currentIndex() == 2) {
        Button2->setText(kNext);
        Notebook1->setCurrentIndex(CsvMode ? 0 : 1);
        Button3->setEnabled(!CsvMode);
    }
}

void TExcelImportForm::leaveFilePage()
{
    const QString path = Edit1->text();
    if (std::optional<ImportProblem> problem = m_file.open(path)) {
        say(*problem);
        if (!problem->serious)
            Edit1->setFocus();
        return;
    }
    CsvMode = m_file.isCsv();
    if (CsvMode) {
        showFieldPage(m_file.fields());
    } else {
        ComboBox1->clear();
        ComboBox1->addItems(m_file.tables());
        ComboBox1->setCurrentIndex(0);
        Notebook1->setCurrentIndex(1);
    }
    Button3->setEnabled(true);
}

void TExcelImportForm::leaveTablePage()
{
    if (ComboBox1->currentIndex() < 0) {
        say(ImportFile::noTableChosen());
        ComboBox1->setFocus();
        return;
    }
    if (std::optional<ImportProblem> problem = m_file.openTable(ComboBox1->currentText())) {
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
    ComboBox2->clear();
    ComboBox2->addItems(fields);
    // The field named like a number column is chosen already; the operator
    // may pick another one.
    ComboBox2->setCurrentIndex(guessNumberField(fields));
    Notebook1->setCurrentIndex(2);
    Button2->setText(kStart);
}

void TExcelImportForm::startImport()
{
    const int index = ComboBox2->currentIndex();
    if (index < 0) {
        say(ImportFile::noFieldChosen());
        ComboBox2->setFocus();
        return;
    }
    // The buttons rest while the run lets window messages through.
    m_importing = true;
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    Button4->setEnabled(false);
    ProgressWindowHost progress(this);
    const ImportContext ctx{m_ws, m_seam, progress, m_quietWhenDone};
    const ImportResult result = m_file.run(ctx, index);
    m_importing = false;
    Result = result;
    if (result.status == ImportResult::Failed)
        QDialog::reject();
    else
        accept();
}

} // namespace qunfa
