#pragma once
// TExcelImportForm: the wizard that imports one column of an Excel workbook
// (.xls or .xlsx) or one field of a CSV file into the send queue.
#include "sources/import_file.h"
#include "core/message_seam.h"
#include "storage/workspace.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui { class TExcelImportForm; }
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace qunfa {

class TExcelImportForm : public QDialog {
    Q_OBJECT
public:
    TExcelImportForm(QWidget *parent, Workspace &ws, MessageSeam &seam);
    ~TExcelImportForm() override;

    QStackedWidget *Notebook1;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLineEdit *Edit1;
    QComboBox *ComboBox1;
    QComboBox *ComboBox2;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
    QPushButton *Button4;
    QFrame *Bevel1;

    // The file-open dialog: returns the chosen path, or nothing when the
    // operator cancels. Tests put their own in its place.
    std::function<QString()> OpenDialog1;

    // Whether the file chosen on page 0 is a CSV file.
    bool CsvMode = false;

    void Button1Click();
    void Button2Click();
    void Button3Click();

    void reject() override;

    // For a list other than the send list: the wizard's caption and field
    // question name it, and the caller reports what arrived.
    void importFor(const QString &caption, const QString &fieldQuestion);
    // How the last import ended.
    ImportResult Result;

private:
    void leaveFilePage();
    void leaveTablePage();
    void say(const ImportProblem &problem);
    void startImport();
    void showFieldPage(const QStringList &fields);

    std::unique_ptr<Ui::TExcelImportForm> ui;
    Workspace &m_ws;
    MessageSeam &m_seam;
    // The file chosen on page 0, with its chosen sheet.
    ImportFile m_file;
    bool m_importing = false;
    bool m_quietWhenDone = false;
};

} // namespace qunfa
