#pragma once
// TConfigForm: the gateway server's address and port.
#include "account_ops.h"
#include "app_paths.h"

#include <QDialog>
#include <memory>

namespace Ui { class TConfigForm; }
class QLabel;
class QLineEdit;
class QPushButton;

namespace qunfa {

class MobileSdk;

class TConfigForm : public QDialog {
    Q_OBJECT
public:
    TConfigForm(QWidget *owner, const AppPaths &paths, MobileSdk &sdk);
    ~TConfigForm() override;

    QLabel *Label12, *Label13;
    QLineEdit *Edit1, *Edit2;
    QPushButton *Button1, *Button2;

    void FormCreate();
    // Whether a character typed into the port box is kept.
    static bool Edit2KeyPress(QChar key);
    void Button1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TConfigForm> ui;
    AppPaths m_paths;
    MobileSdk &m_sdk;
};

} // namespace qunfa
