#pragma once
// TConfigForm: the gateway server's address and port, the gateway kind, the
// settings of a Kannel and of an SMPP gateway, and the carriers it takes first.
#include "gateway/account_ops.h"
#include "core/app_paths.h"

#include <QDialog>
#include <memory>

namespace Ui { class TConfigForm; }
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace qunfa {

class MessageSeam;
class Gateway;

class TConfigForm : public QDialog {
    Q_OBJECT
public:
    // checker: the gateway that checks the address; by default one of the
    // kind the dialog stores.
    TConfigForm(QWidget *owner, const AppPaths &paths, MessageSeam &seam, Gateway *checker = nullptr);
    ~TConfigForm() override;

    // The controls; each keeps its designer name (Edit1, Button1...) as its
    // objectName, by which the window tests find it.
    QLabel *addressLabel, *portLabel;
    QLineEdit *addressEdit, *portEdit;
    // The gateway's rate limit ("20/s", "600/min"; empty: none).
    QLineEdit *rateEdit;
    QPushButton *okButton, *cancelButton;
    // The kind (0 the qunfa protocol, 1 Kannel, 2 SMPP) and Kannel's user,
    // password (empty keeps the stored one), sender, SMS centre and price.
    QComboBox *kindCombo;
    QGroupBox *kannelGroup;
    QLineEdit *kannelUserEdit, *kannelPasswordEdit, *senderEdit, *smscEdit, *unitPriceEdit;
    // The SMPP account: system_id, password (empty keeps the stored one),
    // system_type, TLS, source address with its TON and NPI (each item's
    // data is its value), submits per second (0: no limit), window, price.
    QGroupBox *smppGroup;
    QLineEdit *smppSystemIdEdit, *smppPasswordEdit, *smppSystemTypeEdit, *smppSourceEdit, *smppPriceEdit;
    QCheckBox *smppTlsCheck;
    QComboBox *smppTonCombo, *smppNpiCombo;
    QSpinBox *smppThroughputSpin, *smppWindowSpin;

    // Quiet hours: on or off, their start and end.
    QCheckBox *quietCheck;
    QTimeEdit *quietStartEdit, *quietEndEdit;

    // The carriers whose numbers the first gateway takes first: 移动, 联通,
    // 电信, in the order of kRoutedCarriers.
    QCheckBox *mobileCheck, *unicomCheck, *telecomCheck;

    // The PostgreSQL database of the list (empty: the home's info.db); taken
    // at the next start.
    QLineEdit *databaseEdit;

    void loadSettings();
    // Whether a character typed into the port box is kept.
    static bool portAccepts(QChar key);
    void saveClicked();
    void kindChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QCheckBox *> carrierChecks() const;

    std::unique_ptr<Ui::TConfigForm> ui;
    AppPaths m_paths;
    MessageSeam &m_seam;
    Gateway *m_checker;
};

} // namespace qunfa
