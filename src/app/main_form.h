#pragma once
// TMainForm: the program's main window. It owns the database components and
// the gateway component and routes every command.
#include "app_paths.h"
#include "message_seam.h"
#include "gateway.h"
#include "recipient_db.h"
#include "workspace.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui { class TMainForm; }
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace qunfa {

class RecipientModel;
class SendEngine;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    TMainForm(AppPaths paths, MessageSeam &seam, std::unique_ptr<Gateway> sdk, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Shared with the commands.
    bool StopRequested = false;
    int FirstPartLength = 70;
    int SecondPartLength = 56;
    QString AccountNumber;
    QString AccountPassword;
    QString PurchaseAddress;

    Connection ADOConnection1;
    ListQuery ADOQuery1;
    Command ADOCommand1;
    Workspace workspace;
    std::unique_ptr<Gateway> MobileSDK1;
    MessageSeam &seam;
    // Builds the gateway component from the stored settings; after the
    // server settings are confirmed the window takes a new one (the gateway
    // kind may have changed). Unset: the component stays.
    std::function<std::unique_ptr<Gateway>()> MakeGateway;

    void FormCreate();
    int RefreshRecipientCount();
    void RefreshBalanceLabel();
    void UpdateMessageMeasure();

    // The lines of the entry box, as the box counts them.
    QStringList entryLines() const;

    // Controls under their designer names.
    QPlainTextEdit *Memo1;
    QPlainTextEdit *RichEdit1;
    QTableView *DBGridEh1;
    QLabel *Label2, *Label5, *Label6, *Label10, *Label13;
    QPushButton *Button1;
    QPushButton *NewSpeedButton1, *NewSpeedButton2, *NewSpeedButton3, *NewSpeedButton4, *NewSpeedButton5;
    QMenu *PopupMenu1, *PopupMenu2, *PopupMenu3;
    QAction *N1, *T1, *C1, *P1, *D1, *A1;
    QAction *N4, *N8, *N5, *N6, *N7, *N10;
    QAction *MenuItem1, *N9, *MenuItem3, *AccountItem, *RefusedItem, *OptOutItem, *RecordsItem, *PendingItem;

    // Handlers.
    void NewSpeedButton1Click();
    void NewSpeedButton2Click();
    void NewSpeedButton3Click();
    void NewSpeedButton4Click();
    void NewSpeedButton5Click();
    void PopupMenu1Popup();
    void D1Click();
    bool Memo1KeyPress(QChar key);
    void Memo1Exit();
    void RichEdit1Change();
    void Button1Click();
    void N4Click();
    void N5Click();
    void N6Click();
    void N7Click();
    void N8Click();
    void N10Click();
    void MenuItem1Click();
    void N9Click();
    void MenuItem3Click();
    void AccountItemClick();
    // The numbers the gateway refused in earlier runs.
    void RefusedItemClick();
    void OptOutItemClick();
    void RecordsItemClick();
    // 待定的发送: asks the gateway about open submissions, then shows what
    // is still open with the operator's choices.
    void PendingItemClick();

    // Runs a handler; an error that escapes it goes to the standard error report.
    void guarded(const std::function<void()> &handler);

    // Asked when the window is closed while a send runs.
    static inline const QString kStopSendingQuestion =
        QStringLiteral("短信正在发送，是否停止发送并退出？\r\n选择“是”停止发送，发送结束后程序退出；选择“否”继续发送。");
    // The balance label before the first balance is stored.
    static inline const QString kBalanceNotQueried = QStringLiteral("未查询");
    // Said when the local estimate falls below zero.
    QString balanceBelowZeroText(double balance) const;
    // The balance the label shows; NaN while none is stored.
    double shownBalance() const { return m_balance; }
    // The questions before the list loses numbers.
    static QString clearQuestion(qint64 rows);
    static QString cleanUpQuestion(const QString &command, qint64 rows);
    // From this many rows a clean-up asks first.
    static constexpr qint64 kConfirmCleanUpFrom = 100000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_gatewayStale = false; // take a new one when the run ends
    void renewGateway();

    void buildMenus();
    void layOutMeasureLabels();
    void showBalance(double balance);
    bool confirmCleanUp(const QString &command);
    std::unique_ptr<Ui::TMainForm> ui;
    RecipientModel *m_model;
    bool m_inMemo1Exit = false;
    double m_balance = 0;
    SendEngine *m_sending = nullptr; // the run under way, if any
    // A send run of the window: the engine set up as the send button does.
    void sendRun(const std::function<void(SendEngine &)> &go);
    bool m_closeAfterRun = false;
};

// The balance as the balance label shows it (without the currency sign).
QString formatBalance(double value);

} // namespace qunfa
