#pragma once
// TTemplateForm: the messages kept by name (storage/saved_templates.h).
// 保存为模板 names the editor's text (a name kept already is replaced only
// after a question); 选择模板 hands one back to the editor. Both can delete.
#include <QDialog>
#include <memory>

namespace Ui { class TTemplateForm; }
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace qunfa {

class Connection;
class MessageSeam;

class TTemplateForm : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Save, Choose };
    // body: the text to save (Save); unused when choosing.
    TTemplateForm(QWidget *owner, Connection &conn, MessageSeam &seam, Mode mode, const QString &body = {});
    ~TTemplateForm() override;

    // The controls, by their designer names.
    QLineEdit *nameEdit;
    QListWidget *templateList;
    QPlainTextEdit *bodyView;
    QPushButton *okButton, *cancelButton, *deleteButton;

    // The chosen template's text (Choose, after Accepted).
    QString chosenBody() const { return m_chosen; }

    void okClicked();
    void deleteClicked();

private:
    void load(const QString &select);
    void showSelected();
    std::unique_ptr<Ui::TTemplateForm> ui;
    Connection &m_conn;
    MessageSeam &m_seam;
    Mode m_mode;
    QString m_body;
    QString m_chosen;
};

} // namespace qunfa
