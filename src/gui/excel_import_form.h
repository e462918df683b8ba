#pragma once
// TExcelImportForm: the wizard that imports one column of an Excel workbook
// (.xls or .xlsx) or one field of a CSV file into the send queue, with the
// further fields the operator ticks kept beside each number.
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
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace qunfa {

class TExcelImportForm : public QDialog {
    Q_OBJECT
public:
    TExcelImportForm(QWidget *parent, Workspace &ws, MessageSeam &seam);
    ~TExcelImportForm() override;

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QStackedWidget *pages;
    QLabel *sheetLabel;
    QLabel *fileLabel;
    QLabel *fieldLabel;
    QLineEdit *fileEdit;
    QComboBox *sheetCombo;
    QComboBox *fieldCombo;
    QPushButton *browseButton;
    QPushButton *nextButton;
    QPushButton *backButton;
    QPushButton *cancelButton;
    QFrame *separator;
    // The field page's other fields, ticked to be kept beside each number
    // (LB_Keep; not offered for a list other than the send list).
    QLabel *keepLabel;
    QListWidget *keepList;

    // The file-open dialog: returns the chosen path, or nothing when the
    // operator cancels. Tests put their own in its place.
    std::function<QString()> askOpenPath;

    // Whether the file chosen on page 0 is a CSV file.
    bool csvMode = false;

    void browseClicked();
    void nextClicked();
    void backClicked();

    void reject() override;

    // For a list other than the send list: the wizard's caption and field
    // question name it, and the caller reports what arrived.
    void importFor(const QString &caption, const QString &fieldQuestion);
    // How the last import ended.
    ImportResult importResult;

private:
    void leaveFilePage();
    void leaveTablePage();
    void say(const ImportProblem &problem);
    void startImport();
    void showFieldPage(const QStringList &fields);
    // Shows or hides the kept fields' list; the wizard grows to hold it.
    void showKeepList(bool shown);
    // The number's field cannot be ticked as well.
    void numberFieldChanged(int index);

    std::unique_ptr<Ui::TExcelImportForm> ui;
    Workspace &m_ws;
    MessageSeam &m_seam;
    // The file chosen on page 0, with its chosen sheet.
    ImportFile m_file;
    bool m_importing = false;
    bool m_quietWhenDone = false;
};

} // namespace qunfa
