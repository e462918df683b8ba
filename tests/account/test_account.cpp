// The account commands: server settings, balance query, recharge and the
// account dialog, against a scripted gateway and a real config.dat.
#include "fake_gateway.h"
#include "gateway/gateway.h"
#include "gateway/gateway_protocol.h"
#include "gateway/gateway_route.h"
#include "gateway/gateway_settings.h"
#include "gateway/http_gateway.h"
#include "gateway/kannel_gateway.h"
#include "gateway/smpp_gateway.h"
#include "gui/account_commands.h"
#include "gui/account_form.h"
#include "gui/charge_up_form.h"
#include "gui/config_form.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// The gateway of these tests: reasons as "原因<code>".
FakeGateway scriptedGateway()
{
    FakeGateway gw;
    gw.describeWith = [](int code) { return QStringLiteral("原因%1").arg(code); };
    return gw;
}

// A balance answer as the tables give it: a negative figure is an error code.
BalanceResult balanceAnswer(double figure)
{
    return figure < 0 ? BalanceResult{int(figure)} : BalanceResult{0, figure};
}

// Acts on the modal dialog that the next exec() opens, then lets it finish.
void onNextDialog(const std::function<void(QWidget *)> &act)
{
    QTimer::singleShot(0, [act] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        act(dialog);
    });
}

// Types text key by key, also characters that have no key of their own.
void typeInto(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? QTest::asciiToKey(char(c.unicode())) : Qt::Key_unknown,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

class TestAccount : public QObject {
    Q_OBJECT
private slots:
    void serverSettingsShowStored_data();
    void serverSettingsShowStored();
    void portKeyFilter_data();
    void portKeyFilter();
    void serverSettingsConfirm_data();
    void serverSettingsConfirm();
    void serverSettingsCancelStoresNothing();
    void serverSettingsRate_data();
    void serverSettingsRate();
    void serverSettingsCarriers();
    void gatewayListKeepsEachGatewaysSettings();
    void serverSettingsRefusedAddressIsSaid();
    void serverSettingsThroughTheMenu();
    void kannelSettings();
    void smppSettings();
    void smppStoredNumbersBounded_data();
    void smppStoredNumbersBounded();
    void smppPasswordKeptAndGatewayBuilt();
    void smppKeepsNoAccount();
    void balanceQuery_data();
    void balanceQuery();
    void rechargeRefusesEmptyEntries_data();
    void rechargeRefusesEmptyEntries();
    void rechargeOutcome_data();
    void rechargeOutcome();
    void rechargeRestoresTheWindowAfterAnError();
    void cardPasswordMaskedUnlessAsked();
    void purchaseLink_data();
    void purchaseLink();
    void accountDialog_data();
    void accountDialog();
    void accountPasswordNeverShownBack();
};

void TestAccount::serverSettingsShowStored_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::newRow("nothing stored") << false << "" << "80";
    QTest::newRow("stored") << true << "gw.example.com" << "8080";
}

void TestAccount::serverSettingsShowStored()
{
    QFETCH(bool, stored);
    QFETCH(QString, address);
    QFETCH(QString, port);
    TempHome home;
    if (stored) {
        TIniFileRM ini(home.paths().config());
        ini.WriteString(cfg::kServer, cfg::kServerIp, address);
        ini.WriteInteger(cfg::kServer, cfg::kServerPort, port.toInt());
    }
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    TConfigForm form(nullptr, home.paths(), seam, &gateway);
    QCOMPARE(form.windowTitle(), QStringLiteral("设置"));
    QCOMPARE(form.addressEdit->text(), address);
    QCOMPARE(form.portEdit->text(), port);
}

void TestAccount::portKeyFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits stay") << "8080" << "8080";
    QTest::newRow("letters are dropped") << "8a0b8-0.x" << "8080";
    QTest::newRow("full-width digits are dropped") << "８0" << "0";
}

void TestAccount::portKeyFilter()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    TConfigForm form(nullptr, home.paths(), seam, &gateway);
    form.portEdit->clear();
    typeInto(form.portEdit, typed);
    QCOMPARE(form.portEdit->text(), shown);
    // Backspace is a character the box takes.
    QTest::keyClick(form.portEdit, Qt::Key_Backspace);
    QCOMPARE(form.portEdit->text(), shown.chopped(1));
}

void TestAccount::serverSettingsConfirm_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("port");
    QTest::newRow("address and port") << "10.0.0.5" << "8080" << 8080;
    QTest::newRow("empty port box") << "gw.example.com" << "" << 80;
    QTest::newRow("pasted text that is no number") << "gw.example.com" << "http" << 80;
    QTest::newRow("pasted fraction truncated") << "gw" << "443.9" << 443;
    QTest::newRow("empty address is kept") << "" << "81" << 81;
}

void TestAccount::serverSettingsConfirm()
{
    QFETCH(QString, address);
    QFETCH(QString, portText);
    QFETCH(int, port);
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    TConfigForm form(nullptr, home.paths(), seam, &gateway);
    form.addressEdit->setText(address);
    form.portEdit->setText(portText); // set directly: pasted text is not filtered
    QTest::mouseClick(form.okButton, Qt::LeftButton);

    QCOMPARE(form.result(), int(QDialog::Accepted));
    const TIniFileRM ini(home.paths().config());
    QCOMPARE(ini.ReadString(cfg::kServer, cfg::kServerIp, QStringLiteral("none")), address);
    QCOMPARE(ini.ReadInteger(cfg::kServer, cfg::kServerPort, -1), port);
    QCOMPARE(gateway.addresses, (QList<QPair<QString, int>>{{address, port}}));
}

void TestAccount::serverSettingsCancelStoresNothing()
{
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    TConfigForm form(nullptr, home.paths(), seam, &gateway);
    form.addressEdit->setText(QStringLiteral("changed"));
    QTest::mouseClick(form.cancelButton, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(!QFile::exists(home.paths().config()));
    QVERIFY(gateway.addresses.isEmpty());
}

void TestAccount::serverSettingsRate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");
    QTest::newRow("per second") << "20/s" << true << "20/s";
    QTest::newRow("per minute") << "30/min" << true << "30/min";
    QTest::newRow("per minute, a whole rate a second") << "600/min" << true << "10/s";
    QTest::newRow("none") << "" << true << "";
    QTest::newRow("no unit") << "20" << false << "";
    QTest::newRow("a word") << "快" << false << "";
}

// The gateway's rate limit in the settings dialog: a valid one is stored
// and shown again, one that is none says how to write it and stores nothing.
void TestAccount::serverSettingsRate()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    TConfigForm form(nullptr, home.paths(), seam, &gateway);
    auto *rate = form.findChild<QLineEdit *>(QStringLiteral("Edit_Rate"));
    QVERIFY(rate);
    form.addressEdit->setText(QStringLiteral("10.0.0.5"));
    typeInto(rate, typed);
    QTest::mouseClick(form.okButton, Qt::LeftButton);
    QCOMPARE(form.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(seam.texts().size(), accepted ? 0 : 1);
    if (!accepted) {
        QVERIFY(seam.texts().first().contains(QStringLiteral("20/s")));
        QVERIFY(!QFile::exists(home.paths().config()));
        return;
    }
    QCOMPARE(Settings(home.paths()).gatewayRate(), stored);
    TConfigForm again(nullptr, home.paths(), seam, &gateway);
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("Edit_Rate"))->text(), stored);
}

// The carriers the first gateway takes first, ticked in the dialog: stored,
// shown again and listed by qunfa-cli; one that a second gateway takes
// already is refused in the words qunfa-cli uses, and nothing is stored.
void TestAccount::serverSettingsCarriers()
{
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    const auto check = [](const TConfigForm &form, const char *name) {
        auto *box = form.findChild<QCheckBox *>(QString::fromLatin1(name));
        if (!box)
            throw std::runtime_error(name);
        return box;
    };
    {
        TConfigForm form(nullptr, home.paths(), seam, &gateway);
        form.addressEdit->setText(QStringLiteral("10.0.0.5"));
        QTest::keyClick(check(form, "ChB_Mobile"), Qt::Key_Space);
        QTest::keyClick(check(form, "ChB_Telecom"), Qt::Key_Space);
        QTest::mouseClick(form.okButton, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(seam.texts(), QStringList{});
    }
    QCOMPARE(readGatewayCarriers(home.paths()), (QList<CarrierKind>{CarrierKind::Mobile, CarrierKind::Telecom}));
    QProcess cli;
    cli.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
              {QStringLiteral("--home"), home.path(), QStringLiteral("gateway"), QStringLiteral("list"),
               QStringLiteral("--json")});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonArray listed = QJsonDocument::fromJson(cli.readAllStandardOutput())
                                  .object().value(QLatin1String("gateways")).toArray();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.at(0).toObject().value(QLatin1String("carriers")).toArray(), (QJsonArray{"mobile", "telecom"}));

    // A second gateway takes 联通 first: the first may not take it too.
    std::vector<GatewayConfig> list = readGatewayConfigs(home.paths());
    GatewayConfig second;
    second.name = QStringLiteral("backup");
    second.address = QStringLiteral("10.0.0.6");
    second.port = 8080;
    second.carriers = {CarrierKind::Unicom};
    list.push_back(second);
    writeGatewayConfigs(home.paths(), list);
    const auto stored = [&home] {
        QFile file(home.paths().config());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = stored();
    const qsizetype checks = gateway.addresses.size();
    TConfigForm form(nullptr, home.paths(), seam, &gateway);
    form.show();
    QVERIFY(check(form, "ChB_Mobile")->isChecked());
    QVERIFY(!check(form, "ChB_Unicom")->isChecked());
    QVERIFY(check(form, "ChB_Telecom")->isChecked());
    QTest::keyClick(check(form, "ChB_Unicom"), Qt::Key_Space);
    QTest::keyClick(check(form, "ChB_Telecom"), Qt::Key_Space);
    form.rateEdit->setText(QStringLiteral("5/s"));
    QTest::mouseClick(form.okButton, Qt::LeftButton);
    QVERIFY(form.isVisible());
    QCOMPARE(seam.texts(), QStringList{QStringLiteral("联通号码已由网关 backup 先发；一个运营商只能指定一个网关")});
    QCOMPARE(seam.messages.front().kind, QStringLiteral("warn"));
    QVERIFY(!before.isEmpty());
    QCOMPARE(stored(), before);
    QCOMPARE(gateway.addresses.size(), checks);

    // Unticked again, the rest is stored.
    QTest::keyClick(check(form, "ChB_Unicom"), Qt::Key_Space);
    QTest::mouseClick(form.okButton, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(readGatewayCarriers(home.paths()), QList<CarrierKind>{CarrierKind::Mobile});
    QCOMPARE(readGatewayRate(home.paths()).text(), QStringLiteral("5/s"));
    list = readGatewayConfigs(home.paths());
    QCOMPARE(list.size(), size_t(2));
    QCOMPARE(list[1].carriers, QList<CarrierKind>{CarrierKind::Unicom});
}

// Several gateways: each keeps its own kind, address, settings and
// password through a reordering (the first always in the plain sections),
// and a removal leaves no password of a gone gateway behind.
void TestAccount::gatewayListKeepsEachGatewaysSettings()
{
    TempHome home;
    ServerSettingsChange change{QStringLiteral("gw.example.com"), 8080, GatewayKind::Qunfa};
    QString reason;
    saveServerSettings(home.paths(), change, &reason);
    std::vector<GatewayConfig> list = readGatewayConfigs(home.paths());
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].name, QStringLiteral("main"));
    GatewayConfig kannel;
    kannel.name = QStringLiteral("k2");
    kannel.kind = GatewayKind::Kannel;
    kannel.address = QStringLiteral("10.0.0.7");
    kannel.port = 13013;
    kannel.kannel.user = QStringLiteral("ku");
    kannel.kannel.password = QStringLiteral("kannel-secret");
    kannel.kannel.price = QStringLiteral("0.07");
    kannel.rate = MessageRate{5};
    list.push_back(kannel);
    writeGatewayConfigs(home.paths(), list);

    const auto names = [](const std::vector<GatewayConfig> &l) {
        QStringList out;
        for (const GatewayConfig &c : l)
            out << c.name;
        return out;
    };
    const auto check = [&](const GatewayConfig &c) {
        QCOMPARE(c.kind, GatewayKind::Kannel);
        QCOMPARE(c.address, QStringLiteral("10.0.0.7"));
        QCOMPARE(c.port, 13013);
        QCOMPARE(c.kannel.user, QStringLiteral("ku"));
        QCOMPARE(c.kannel.password, QStringLiteral("kannel-secret"));
        QCOMPARE(c.rate.perSecond, 5.0);
    };
    list = readGatewayConfigs(home.paths());
    QCOMPARE(names(list), (QStringList{QStringLiteral("main"), QStringLiteral("k2")}));
    check(list[1]);
    std::unique_ptr<Gateway> built = makeGateway(home.paths());
    auto *route = dynamic_cast<GatewayRoute *>(built.get());
    QVERIFY(route);
    QCOMPARE(route->size(), 2);
    QCOMPARE(route->name(1), QStringLiteral("k2"));

    // Reordered: the Kannel gateway is the first, in the plain sections.
    std::swap(list[0], list[1]);
    writeGatewayConfigs(home.paths(), list);
    list = readGatewayConfigs(home.paths());
    QCOMPARE(names(list), (QStringList{QStringLiteral("k2"), QStringLiteral("main")}));
    check(list[0]);
    QCOMPARE(readGatewayKind(home.paths()), GatewayKind::Kannel);
    QCOMPARE(Settings(home.paths()).serverAddress(), QStringLiteral("10.0.0.7"));
    QCOMPARE(list[1].kind, GatewayKind::Qunfa);
    QCOMPARE(list[1].address, QStringLiteral("gw.example.com"));
    // The qunfa gateway in k2's former place took no Kannel password with it.
    QVERIFY(list[1].kannel.password.isEmpty());

    // Removed: one gateway again, built as it always was.
    list.erase(list.begin() + 1);
    writeGatewayConfigs(home.paths(), list);
    QCOMPARE(names(readGatewayConfigs(home.paths())), QStringList{QStringLiteral("k2")});
    built = makeGateway(home.paths());
    QVERIFY(dynamic_cast<KannelGateway *>(built.get()));
    QVERIFY(readKannelSettings(home.paths(), QStringLiteral("k2")).password.isEmpty());
}

// A gateway that cannot use the address: the settings are stored all the
// same (as qunfa-cli server does), the reason is said, and the dialog stays
// open for a correction.
void TestAccount::serverSettingsRefusedAddressIsSaid()
{
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    gateway.addressCode = -7;
    TConfigForm form(nullptr, home.paths(), seam, &gateway);
    form.show();
    form.addressEdit->setText(QStringLiteral("bad host"));
    QTest::mouseClick(form.okButton, Qt::LeftButton);
    QVERIFY(form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(seam.texts(), QStringList{QStringLiteral("原因-7")});
    QCOMPARE(seam.messages.front().kind, QStringLiteral("warn"));
    QCOMPARE(TIniFileRM(home.paths().config()).ReadString(cfg::kServer, cfg::kServerIp, {}), QStringLiteral("bad host"));
    gateway.addressCode = 0;
    form.addressEdit->setText(QStringLiteral("gw.local"));
    QTest::mouseClick(form.okButton, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(seam.messages.size(), size_t(1));
}

void TestAccount::serverSettingsThroughTheMenu()
{
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    onNextDialog([](QWidget *dialog) {
        auto *form = qobject_cast<TConfigForm *>(dialog);
        QVERIFY(form);
        form->addressEdit->setText(QStringLiteral("gw.local"));
        QTest::keyClick(form->addressEdit, Qt::Key_Return); // the default button
    });
    ShowServerSettings(nullptr, home.paths(), seam, &gateway);
    QCOMPARE(gateway.addresses, (QList<QPair<QString, int>>{{QStringLiteral("gw.local"), 80}}));
}

// The gateway kind and Kannel's fields: stored encoded, shown again (the
// password never), and what the program builds from them.
void TestAccount::kannelSettings()
{
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    {
        TConfigForm form(nullptr, home.paths(), seam, &gateway);
        form.show();
        QCOMPARE(form.kindCombo->currentIndex(), 0);
        QVERIFY(!form.kannelGroup->isEnabled());
        form.addressEdit->setText(QStringLiteral("sms.example.com"));
        form.portEdit->setText(QStringLiteral("13013"));
        form.kindCombo->setFocus();
        QTest::keyClick(form.kindCombo, Qt::Key_Down);
        QVERIFY(form.kannelGroup->isEnabled());
        QTest::keyClicks(form.kannelUserEdit, QStringLiteral(" qunfa "));
        typeInto(form.kannelPasswordEdit, QStringLiteral("密码 1"));
        QCOMPARE(form.kannelPasswordEdit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(form.senderEdit, QStringLiteral("10690001"));
        QTest::keyClicks(form.smscEdit, QStringLiteral("cmcc"));
        form.unitPriceEdit->clear();
        QTest::keyClicks(form.unitPriceEdit, QStringLiteral("0.050"));
        QTest::mouseClick(form.okButton, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    QCOMPARE(readGatewayKind(home.paths()), GatewayKind::Kannel);
    KannelSettings stored = readKannelSettings(home.paths());
    QCOMPARE(stored.user, QStringLiteral("qunfa"));
    QCOMPARE(stored.password, QStringLiteral("密码 1"));
    QCOMPARE(stored.sender, QStringLiteral("10690001"));
    QCOMPARE(stored.smsc, QStringLiteral("cmcc"));
    QCOMPARE(stored.price, QStringLiteral("0.05"));
    // Nothing of it in plain text.
    QFile raw(home.paths().config());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    QVERIFY(!bytes.contains("kannel") && !bytes.contains("qunfa") && !bytes.contains("10690001"));
    raw.close();
    std::unique_ptr<Gateway> built = makeGateway(home.paths());
    auto *kannel = dynamic_cast<KannelGateway *>(built.get());
    QVERIFY(kannel);
    QCOMPARE(kannel->sendsmsUrl().toString(), QStringLiteral("http://sms.example.com:13013/cgi-bin/sendsms"));
    QCOMPARE(kannel->settings().password, QStringLiteral("密码 1"));
    // Reports come to the receiver's default address with the home's secret,
    // made once, kept out of the clear, the same for every gateway built.
    const QByteArray secret = Settings(home.paths()).kannelReportSecret();
    QCOMPARE(secret.size(), 64);
    QCOMPARE(kannel->reportUrl(), KannelGateway::reportUrlBase(QStringLiteral("127.0.0.1"), 13080, secret));
    QCOMPARE(kannelReportUrlBase(home.paths()), kannel->reportUrl());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains(secret));
    raw.close();
    // Listening on every address, the URL names this host unless told.
    Settings(home.paths()).setReportReceiver({QStringLiteral("0.0.0.0"), 14000, QString()});
    QCOMPARE(kannelReportUrlBase(home.paths()), KannelGateway::reportUrlBase(QStringLiteral("127.0.0.1"), 14000, secret));
    Settings(home.paths()).setReportReceiver({QStringLiteral("0.0.0.0"), 14000, QStringLiteral("qunfa.lan")});
    QCOMPARE(kannelReportUrlBase(home.paths()), KannelGateway::reportUrlBase(QStringLiteral("qunfa.lan"), 14000, secret));
    // Port 0 switches reports off.
    Settings(home.paths()).setReportReceiver({QStringLiteral("127.0.0.1"), 0, QString()});
    QVERIFY(kannelReportUrlBase(home.paths()).isEmpty());
    QVERIFY(dynamic_cast<KannelGateway *>(makeGateway(home.paths()).get())->reportUrl().isEmpty());
    Settings(home.paths()).setReportReceiver({});
    // A long message goes to Kannel whole unless the operator chose parts.
    QVERIFY(!stored.splitParts);
    QVERIFY(kannel->takesWholeText());
    stored.splitParts = true;
    stored.password.clear();
    writeKannelSettings(home.paths(), stored);

    {
        // Shown again without the password; an empty box keeps it, a price
        // that is no number becomes the default.
        TConfigForm form(nullptr, home.paths(), seam, &gateway);
        QCOMPARE(form.kindCombo->currentIndex(), 1);
        QCOMPARE(form.kannelUserEdit->text(), QStringLiteral("qunfa"));
        QVERIFY(form.kannelPasswordEdit->text().isEmpty());
        QVERIFY(!form.kannelPasswordEdit->placeholderText().isEmpty());
        QCOMPARE(form.unitPriceEdit->text(), QStringLiteral("0.05"));
        form.unitPriceEdit->setText(QStringLiteral("abc"));
        QTest::mouseClick(form.okButton, Qt::LeftButton);
    }
    stored = readKannelSettings(home.paths());
    QCOMPARE(stored.password, QStringLiteral("密码 1"));
    QCOMPARE(stored.price, kDefaultKannelPrice);
    // The dialog has no field for it and keeps the operator's choice.
    QVERIFY(stored.splitParts);
    QVERIFY(!makeGateway(home.paths())->takesWholeText());

    {
        TConfigForm form(nullptr, home.paths(), seam, &gateway);
        form.kindCombo->setFocus();
        QTest::keyClick(form.kindCombo, Qt::Key_Up);
        QVERIFY(!form.kannelGroup->isEnabled());
        QTest::mouseClick(form.okButton, Qt::LeftButton);
    }
    QCOMPARE(readGatewayKind(home.paths()), GatewayKind::Qunfa);
    built = makeGateway(home.paths());
    QVERIFY(dynamic_cast<HttpGateway *>(built.get()));
}

// Chosen and typed as the operator does, read back from config.dat under
// its own keys; shown again without the password, which an empty box keeps.
void TestAccount::smppSettings()
{
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    {
        TConfigForm form(nullptr, home.paths(), seam, &gateway);
        form.show();
        QVERIFY(!form.smppGroup->isEnabled());
        QTest::keyClicks(form.addressEdit, QStringLiteral("smsc.example.com"));
        form.portEdit->clear();
        QTest::keyClicks(form.portEdit, QStringLiteral("2775"));
        form.kindCombo->setFocus();
        QTest::keyClick(form.kindCombo, Qt::Key_Down);
        QTest::keyClick(form.kindCombo, Qt::Key_Down);
        QCOMPARE(form.kindCombo->currentText(), QStringLiteral("SMPP"));
        QVERIFY(form.smppGroup->isEnabled());
        QVERIFY(!form.kannelGroup->isEnabled());
        QTest::keyClicks(form.smppSystemIdEdit, QStringLiteral(" smppclient1 "));
        typeInto(form.smppPasswordEdit, QStringLiteral("密码 2"));
        QCOMPARE(form.smppPasswordEdit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(form.smppSystemTypeEdit, QStringLiteral("VMA"));
        form.smppTlsCheck->setFocus();
        QTest::keyClick(form.smppTlsCheck, Qt::Key_Space);
        QTest::keyClicks(form.smppSourceEdit, QStringLiteral("QunfaCo"));
        form.smppTonCombo->setFocus();
        QTest::keyClicks(form.smppTonCombo, QStringLiteral("5"));
        form.smppNpiCombo->setFocus();
        QTest::keyClicks(form.smppNpiCombo, QStringLiteral("9"));
        for (QSpinBox *spin : {form.smppThroughputSpin, form.smppWindowSpin}) {
            spin->setFocus();
            QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        }
        QTest::keyClicks(form.smppThroughputSpin, QStringLiteral("50"));
        // Past the bound the box takes no more digits.
        QTest::keyClick(form.smppWindowSpin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form.smppWindowSpin, QStringLiteral("20000"));
        QCOMPARE(form.smppWindowSpin->value(), 200);
        QTest::keyClick(form.smppWindowSpin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form.smppWindowSpin, QStringLiteral("30"));
        form.smppPriceEdit->selectAll();
        QTest::keyClicks(form.smppPriceEdit, QStringLiteral("0.0450"));
        QTest::mouseClick(form.okButton, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    QVERIFY(seam.texts().isEmpty());
    const TIniFileRM ini(home.paths().config());
    QCOMPARE(ini.ReadString(cfg::kServer, cfg::kGatewayKind, QString()), QStringLiteral("smpp"));
    QCOMPARE(ini.ReadString(cfg::kServer, cfg::kServerIp, QString()), QStringLiteral("smsc.example.com"));
    QCOMPARE(ini.ReadInteger(cfg::kServer, cfg::kServerPort, 0), 2775);
    QCOMPARE(ini.ReadString(cfg::kSmpp, cfg::kSmppSystemId, QString()), QStringLiteral("smppclient1"));
    QCOMPARE(ini.ReadString(cfg::kSmpp, cfg::kSmppPassword, QString()), QStringLiteral("密码 2"));
    QCOMPARE(ini.ReadString(cfg::kSmpp, cfg::kSmppSystemType, QString()), QStringLiteral("VMA"));
    QCOMPARE(ini.ReadInteger(cfg::kSmpp, cfg::kSmppTls, 0), 1);
    QCOMPARE(ini.ReadString(cfg::kSmpp, cfg::kSmppSource, QString()), QStringLiteral("QunfaCo"));
    QCOMPARE(ini.ReadInteger(cfg::kSmpp, cfg::kSmppSourceTon, -1), 5);
    QCOMPARE(ini.ReadInteger(cfg::kSmpp, cfg::kSmppSourceNpi, -1), 9);
    QCOMPARE(ini.ReadInteger(cfg::kSmpp, cfg::kSmppThroughput, -1), 50);
    QCOMPARE(ini.ReadInteger(cfg::kSmpp, cfg::kSmppWindow, -1), 30);
    QCOMPARE(ini.ReadString(cfg::kSmpp, cfg::kSmppPrice, QString()), QStringLiteral("0.045"));
    // Kannel's fields were not touched.
    QVERIFY(ini.ReadString(cfg::kKannel, cfg::kKannelUser, QStringLiteral("none")) == QStringLiteral("none"));

    {
        TConfigForm form(nullptr, home.paths(), seam, &gateway);
        form.show();
        QCOMPARE(form.kindCombo->currentIndex(), 2);
        QVERIFY(form.smppGroup->isEnabled());
        QCOMPARE(form.smppSystemIdEdit->text(), QStringLiteral("smppclient1"));
        QVERIFY(form.smppPasswordEdit->text().isEmpty());
        QCOMPARE(form.smppPasswordEdit->placeholderText(), QStringLiteral("已保存，不修改请留空"));
        QVERIFY(form.smppTlsCheck->isChecked());
        QCOMPARE(form.smppTonCombo->currentData().toInt(), 5);
        QCOMPARE(form.smppNpiCombo->currentData().toInt(), 9);
        QCOMPARE(form.smppThroughputSpin->value(), 50);
        QCOMPARE(form.smppWindowSpin->value(), 30);
        QCOMPARE(form.smppPriceEdit->text(), QStringLiteral("0.045"));
        form.smppTlsCheck->setFocus();
        QTest::keyClick(form.smppTlsCheck, Qt::Key_Space);
        form.okButton->setFocus();
        QTest::keyClick(form.okButton, Qt::Key_Return);
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    SmppSettings stored = readSmppSettings(home.paths());
    QCOMPARE(stored.password, QStringLiteral("密码 2"));
    QVERIFY(!stored.tls);
    QCOMPARE(stored.window, 30);

    {
        // Back to the qunfa protocol: the SMPP fields stay for another time.
        TConfigForm form(nullptr, home.paths(), seam, &gateway);
        form.kindCombo->setFocus();
        QTest::keyClick(form.kindCombo, Qt::Key_Home);
        QVERIFY(!form.smppGroup->isEnabled());
        QTest::mouseClick(form.okButton, Qt::LeftButton);
    }
    QCOMPARE(readGatewayKind(home.paths()), GatewayKind::Qunfa);
    QCOMPARE(readSmppSettings(home.paths()).systemId, QStringLiteral("smppclient1"));
}

// What config.dat holds (hand-edited, or from an older or newer program)
// reads as a number the session can work with.
void TestAccount::smppStoredNumbersBounded_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    const SmppSettings d;
    QTest::newRow("window never stored") << cfg::kSmppWindow << QString() << d.window;
    QTest::newRow("window no number") << cfg::kSmppWindow << "ten" << d.window;
    QTest::newRow("window 0") << cfg::kSmppWindow << "0" << 1;
    QTest::newRow("window 1") << cfg::kSmppWindow << "1" << 1;
    QTest::newRow("window past the bound") << cfg::kSmppWindow << "99999" << SmppSettings::kMaxWindow;
    QTest::newRow("throughput negative") << cfg::kSmppThroughput << "-5" << 0;
    QTest::newRow("throughput as stored") << cfg::kSmppThroughput << " 50 " << 50;
    QTest::newRow("throughput past the bound") << cfg::kSmppThroughput << "1000000" << SmppSettings::kMaxThroughput;
    QTest::newRow("TON 6") << cfg::kSmppSourceTon << "6" << 6;
    QTest::newRow("TON 7") << cfg::kSmppSourceTon << "7" << d.sourceTon;
    QTest::newRow("TON 0") << cfg::kSmppSourceTon << "0" << 0;
    QTest::newRow("NPI 18") << cfg::kSmppSourceNpi << "18" << 18;
    QTest::newRow("NPI 19") << cfg::kSmppSourceNpi << "19" << d.sourceNpi;
    QTest::newRow("NPI -1") << cfg::kSmppSourceNpi << "-1" << d.sourceNpi;
    QTest::newRow("NPI 0") << cfg::kSmppSourceNpi << "0" << 0;
}

void TestAccount::smppStoredNumbersBounded()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, read);
    TempHome home;
    if (!stored.isNull())
        TIniFileRM(home.paths().config()).WriteString(cfg::kSmpp, key, stored);
    const SmppSettings s = readSmppSettings(home.paths());
    const int got = key == cfg::kSmppWindow ? s.window
        : key == cfg::kSmppThroughput      ? s.throughput
        : key == cfg::kSmppSourceTon       ? s.sourceTon
                                           : s.sourceNpi;
    QCOMPARE(got, read);
    // Stored again, it stays within its bounds.
    writeSmppSettings(home.paths(), s);
    QCOMPARE(TIniFileRM(home.paths().config()).ReadString(cfg::kSmpp, key, QString()), QString::number(read));
}

void TestAccount::smppPasswordKeptAndGatewayBuilt()
{
    TempHome home;
    SmppSettings s;
    s.systemId = QStringLiteral(" smppclient1 ");
    s.password = QStringLiteral("pw 秘密");
    s.systemType = QStringLiteral("VMA");
    s.tls = true;
    s.source = QStringLiteral("QunfaCo");
    s.sourceTon = 5;
    s.sourceNpi = 0;
    s.throughput = 0;
    s.window = SmppSettings::kMaxWindow + 1;
    s.price = QStringLiteral("0.0450");
    ServerSettingsChange change{QStringLiteral("smsc.example.com"), 2775, GatewayKind::Smpp};
    change.smpp = s;
    QString reason;
    QCOMPARE(saveServerSettings(home.paths(), change, &reason), 0);
    QCOMPARE(Settings(home.paths()).gatewayKind(), kKindSmpp);
    // Nothing of it in plain text.
    QFile raw(home.paths().config());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    QVERIFY(!bytes.contains("smppclient1") && !bytes.contains("smpp") && !bytes.contains("QunfaCo")
            && !bytes.contains("pw "));
    raw.close();

    // A change with no password keeps the stored one; the rest is replaced.
    s.password.clear();
    s.tls = false;
    s.window = 20;
    change.smpp = s;
    QCOMPARE(saveServerSettings(home.paths(), change, &reason), 0);
    std::unique_ptr<Gateway> built = makeGateway(home.paths());
    auto *smpp = dynamic_cast<SmppGateway *>(built.get());
    QVERIFY(smpp);
    QVERIFY(!smpp->hasAccountOperations());
    const SmppSettings &got = smpp->settings();
    QCOMPARE(got.systemId, QStringLiteral("smppclient1"));
    QCOMPARE(got.password, QStringLiteral("pw 秘密"));
    QCOMPARE(got.systemType, QStringLiteral("VMA"));
    QCOMPARE(got.tls, false);
    QCOMPARE(got.source, QStringLiteral("QunfaCo"));
    QCOMPARE(got.sourceTon, 5);
    QCOMPARE(got.sourceNpi, 0);
    QCOMPARE(got.throughput, 0);
    QCOMPARE(got.window, 20);
    QCOMPARE(got.price, QStringLiteral("0.045"));
    // The address goes to the gateway as to every kind: a URL is no SMSC.
    change.address = QStringLiteral("http://smsc.example.com");
    QVERIFY(saveServerSettings(home.paths(), change, &reason) != 0);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(readGatewayKind(home.paths()), GatewayKind::Smpp);
}

// The window's balance query and recharge with the SMPP gateway the program
// builds: nothing is asked of the SMSC, no card dialog opens.
void TestAccount::smppKeepsNoAccount()
{
    TempHome home;
    ServerSettingsChange change{QStringLiteral("smsc.example.com"), 2775, GatewayKind::Smpp};
    QCOMPARE(saveServerSettings(home.paths(), change), 0);
    Settings(home.paths()).updateBalance(3.5);
    const std::unique_ptr<Gateway> gateway = makeGateway(home.paths());
    ScriptedSeam seam;
    int refreshes = 0;
    QueryBalance(home.paths(), *gateway, seam, QStringLiteral("acct"), QStringLiteral("pw"), [&] { ++refreshes; });
    QCOMPARE(seam.texts(), QStringList{QStringLiteral("该网关不支持余额查询\r\n按设定的单价估算的余额：3.5元")});
    QCOMPARE(Settings(home.paths()).balance(), 3.5);
    ShowRecharge(nullptr, home.paths(), *gateway, seam, QStringLiteral("acct"), QStringLiteral("pw"), QString());
    QCOMPARE(seam.texts().last(), QStringLiteral("该网关不支持充值"));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(gateway->balance({QStringLiteral("acct"), QStringLiteral("pw")}).code, int(gateway::NoBalanceQuery));
}

void TestAccount::balanceQuery_data()
{
    QTest::addColumn<double>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("stored");
    QTest::newRow("a balance with a fraction") << 12.5 << "余额：12.5元" << 12.5;
    QTest::newRow("a whole balance") << 10.0 << "余额：10元" << 10.0;
    QTest::newRow("nothing left") << 0.0 << "余额：0元" << 0.0;
    QTest::newRow("error code") << -3.0 << "余额查询失败，原因：原因-3" << 7.0;
    QTest::newRow("another error code") << -104.0 << "余额查询失败，原因：原因-104" << 7.0;
}

void TestAccount::balanceQuery()
{
    QFETCH(double, answer);
    QFETCH(QString, message);
    QFETCH(double, stored);
    TempHome home;
    TIniFileRM(home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 7.0);
    FakeGateway gateway = scriptedGateway();
    gateway.balanceAnswer = balanceAnswer(answer);
    ScriptedSeam seam;
    int refreshes = 0;
    QueryBalance(home.paths(), gateway, seam, QStringLiteral("acct"), QStringLiteral("pw"), [&] { ++refreshes; });
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(TIniFileRM(home.paths().config()).ReadFloat(cfg::kSms, cfg::kBalance, -1), stored);
    QCOMPARE(refreshes, 1);
}

void TestAccount::rechargeRefusesEmptyEntries_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no card number") << "" << "123" << "请输入充值帐号" << "Edit1";
    QTest::newRow("no card password") << "8800001" << "" << "请输入充值密码" << "Edit2";
}

void TestAccount::rechargeRefusesEmptyEntries()
{
    QFETCH(QString, card);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    TChargeUpForm form(nullptr, home.paths(), gateway, seam, QStringLiteral("acct"), QStringLiteral("pw"), QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.cardEdit->setText(card);
    form.cardPasswordEdit->setText(password);
    form.rechargeButton->setFocus();
    QTest::mouseClick(form.rechargeButton, Qt::LeftButton);

    QCOMPARE(seam.texts(), QStringList{message});
    QVERIFY(gateway.recharges.isEmpty());
    QVERIFY(form.isVisible());
    QCOMPARE(form.result(), 0);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
}

void TestAccount::rechargeOutcome_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("balance");
    QTest::addColumn<QString>("sent");     // card|card password as the gateway got them
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<double>("stored");

    QTest::newRow("credited") << "8800001" << "123456" << 0 << 25.0 << "8800001|123456" << "充值成功\r\n目前帐户余额有：25元"
                              << true << 25.0;
    QTest::newRow("trailing spaces and controls dropped, leading kept, card as typed")
        << " 8800001 " << "  12 34 \t " << 0 << 0.5 << " 8800001 |  12 34" << "充值成功\r\n目前帐户余额有：0.5元" << true
        << 0.5;
    QTest::newRow("refused") << "8800001" << "bad" << -11 << 99.0 << "8800001|bad" << "充值失败，原因：原因-11" << false
                             << 3.0;
    QTest::newRow("credited, balance query failed")
        << "8800001" << "123456" << 0 << -103.0 << "8800001|123456" << "充值成功\r\n余额查询失败，原因：原因-103" << true
        << 3.0;
}

void TestAccount::rechargeOutcome()
{
    QFETCH(QString, card);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(double, balance);
    QFETCH(QString, sent);
    QFETCH(QString, message);
    QFETCH(bool, closes);
    QFETCH(double, stored);

    TempHome home;
    TIniFileRM(home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 3.0);
    FakeGateway gateway = scriptedGateway();
    gateway.rechargeCode = code;
    gateway.balanceAnswer = balanceAnswer(balance);
    ScriptedSeam seam;
    TChargeUpForm form(nullptr, home.paths(), gateway, seam, QStringLiteral("acct"), QStringLiteral("pw"), QString());
    // What the window looked like while the recharge call was under way.
    bool cursorWasWaiting = false, buttonWasEnabled = true;
    gateway.duringRecharge = [&] {
        cursorWasWaiting = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        buttonWasEnabled = form.rechargeButton->isEnabled();
    };
    form.show();
    form.cardEdit->setText(card);
    form.cardPasswordEdit->setText(password);
    QTest::mouseClick(form.rechargeButton, Qt::LeftButton);

    QCOMPARE(gateway.recharges, QStringList{QStringLiteral("acct|pw|") + sent});
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(form.result() == QDialog::Accepted, closes);
    QCOMPARE(form.isVisible(), !closes);
    QCOMPARE(int(gateway.balanceAccounts.size()), code == 0 ? 1 : 0);
    QCOMPARE(TIniFileRM(home.paths().config()).ReadFloat(cfg::kSms, cfg::kBalance, -1), stored);
    // Hourglass and disabled button during the call only; entries kept.
    QVERIFY(cursorWasWaiting);
    QVERIFY(!buttonWasEnabled);
    QVERIFY(form.rechargeButton->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(form.cardEdit->text(), card);
    QCOMPARE(form.cardPasswordEdit->text(), password);
}

void TestAccount::rechargeRestoresTheWindowAfterAnError()
{
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    gateway.duringRecharge = [] { throw std::runtime_error("gateway failure"); };
    ScriptedSeam seam;
    TChargeUpForm form(nullptr, home.paths(), gateway, seam, QStringLiteral("acct"), QStringLiteral("pw"), QString());
    form.cardEdit->setText(QStringLiteral("1"));
    form.cardPasswordEdit->setText(QStringLiteral("2"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, form.rechargeClicked());
    QVERIFY(form.rechargeButton->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void TestAccount::cardPasswordMaskedUnlessAsked()
{
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    TChargeUpForm form(nullptr, home.paths(), gateway, seam, QString(), QString(), QString());
    QCOMPARE(form.windowTitle(), QStringLiteral("帐号充值"));
    QCOMPARE(form.cardPasswordEdit->echoMode(), QLineEdit::Password);
    form.showPasswordBox->setChecked(true);
    QCOMPARE(form.cardPasswordEdit->echoMode(), QLineEdit::Normal);
    form.showPasswordBox->setChecked(false);
    QCOMPARE(form.cardPasswordEdit->echoMode(), QLineEdit::Password);
}

void TestAccount::purchaseLink_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened");
    QTest::newRow("no address opens nothing") << "" << "";
    QTest::newRow("web page") << "https://shop.example.com/cards" << "https://shop.example.com/cards";
    QTest::newRow("host name only") << "shop.example.com" << "http://shop.example.com";
    QTest::newRow("local file is not started") << "file:///usr/bin/xterm" << "";
}

void TestAccount::purchaseLink()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    TempHome home;
    FakeGateway gateway = scriptedGateway();
    ScriptedSeam seam;
    TChargeUpForm form(nullptr, home.paths(), gateway, seam, QString(), QString(), address);
    QStringList urls;
    form.openUrl = [&](const QUrl &url) {
        urls << url.toString();
        return true;
    };
    form.show();
    QTest::mouseClick(form.howToBuyLabel, Qt::LeftButton);
    QCOMPARE(urls, opened.isEmpty() ? QStringList() : QStringList{opened});
    // A link with no page still answers its question: where cards are sold
    // and where their address is set.
    if (opened.isEmpty()) {
        QCOMPARE(seam.messages.size(), size_t(1));
        QVERIFY2(seam.last().contains(QStringLiteral("服务商")) && seam.last().contains(QStringLiteral("帐号设置")),
                 qPrintable(seam.last()));
        if (!address.isEmpty())
            QVERIFY(seam.last().contains(address));
    } else {
        QVERIFY(seam.messages.empty());
    }

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(form.howToBuyLabel, &enter);
    QCOMPARE(form.howToBuyLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form.howToBuyLabel, &leave);
    QCOMPARE(form.howToBuyLabel->palette().color(QPalette::WindowText), form.palette().color(QPalette::WindowText));
}

void TestAccount::accountDialog_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password"); // typed; empty keeps the stored one
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("storedNumber");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<QString>("shop"); // typed over the stored purchase address
    QTest::addColumn<QString>("storedShop");
    QTest::newRow("new account") << "2002" << "new-secret" << true << "2002" << "new-secret"
                                 << " https://cards.example.com " << "https://cards.example.com";
    QTest::newRow("empty password box keeps the password") << "2002" << "" << true << "2002" << "old-secret"
                                                           << "https://old.example.com" << "https://old.example.com";
    QTest::newRow("cancel stores nothing") << "2002" << "new-secret" << false << "1001" << "old-secret"
                                           << "https://cards.example.com" << "https://old.example.com";
}

void TestAccount::accountDialog()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(QString, storedNumber);
    QFETCH(QString, storedPassword);
    QFETCH(QString, shop);
    QFETCH(QString, storedShop);
    TempHome home;
    {
        TIniFileRM ini(home.paths().config());
        ini.WriteString(cfg::kAccount, cfg::kAccountNumber, QStringLiteral("1001"));
        ini.WriteString(cfg::kAccount, cfg::kAccountPassword, QStringLiteral("old-secret"));
        ini.WriteString(cfg::kAccount, cfg::kPurchaseAddress, QStringLiteral("https://old.example.com"));
    }
    QString fieldNumber = QStringLiteral("1001"), fieldPassword = QStringLiteral("old-secret");
    QString fieldShop = QStringLiteral("https://old.example.com");
    onNextDialog([=](QWidget *dialog) {
        auto *form = qobject_cast<TAccountForm *>(dialog);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("帐号设置"));
        QCOMPARE(form->numberEdit->text(), QStringLiteral("1001"));
        QCOMPARE(form->purchaseAddressEdit->text(), QStringLiteral("https://old.example.com"));
        form->numberEdit->setText(number);
        QTest::keyClicks(form->passwordEdit, password);
        form->purchaseAddressEdit->clear();
        QTest::keyClicks(form->purchaseAddressEdit, shop);
        QTest::mouseClick(ok ? form->okButton : form->cancelButton, Qt::LeftButton);
    });
    QCOMPARE(ShowAccountSettings(nullptr, home.paths(), fieldNumber, fieldPassword, fieldShop), ok);

    const StoredAccount stored = readStoredAccount(home.paths());
    QCOMPARE(stored.number, storedNumber);
    QCOMPARE(stored.password, storedPassword);
    QCOMPARE(fieldNumber, storedNumber);
    QCOMPARE(fieldPassword, storedPassword);
    QCOMPARE(stored.purchaseAddress, storedShop);
    QCOMPARE(fieldShop, storedShop);
    QFile file(home.paths().config());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(storedPassword.toUtf8()));
}

void TestAccount::accountPasswordNeverShownBack()
{
    TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kAccount, cfg::kAccountPassword, QStringLiteral("old-secret"));
    TAccountForm form(nullptr, home.paths());
    QVERIFY(form.passwordEdit->text().isEmpty());
    QCOMPARE(form.passwordEdit->echoMode(), QLineEdit::Password);
    QVERIFY(!form.passwordEdit->placeholderText().contains(QStringLiteral("old-secret")));
}

QTEST_MAIN(TestAccount)
#include "test_account.moc"
