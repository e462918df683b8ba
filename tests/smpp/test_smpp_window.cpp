// The window sending through an SMS centre that is not ours, as an operator
// works it: the measure counts the centre's SMS, a drop mid-window leaves
// the unanswered numbers to the operator, and resending them from the
// pending dialog completes every message once, as the centre's log shows.
#include "gateway/gateway_settings.h"
#include "gui/main_form.h"
#include "gui/pending_form.h"
#include "smsc_check.h"
#include "smsc_rig.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace qunfa;
using namespace qunfa::test;

class SmppWindowTest : public QObject {
    Q_OBJECT
private slots:
    void dropMidRunIsTheOperatorsToResend();
};

void SmppWindowTest::dropMidRunIsTheOperatorsToResend()
{
    const QString missing = SmscRig::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    TIniFileRM(home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 1000);
    SmscRig::Options o;
    o.dropAfter = 150;
    SmscRig smsc(home.path(), o);
    QString why;
    QVERIFY2(smsc.start(&why), qPrintable(why));
    writeGatewayKind(home.paths(), GatewayKind::Smpp);
    SmppSettings s;
    s.systemId = QStringLiteral("qunfa01");
    s.password = QStringLiteral("pw");
    s.source = QStringLiteral("10690001");
    s.window = 20;
    writeSmppSettings(home.paths(), s);
    Settings(home.paths()).setServer(QStringLiteral("127.0.0.1"), smsc.port());

    QStringList numbers;
    for (int i = 0; i < 300; ++i)
        numbers.append(QStringLiteral("1370000%1").arg(i, 4, 10, QLatin1Char('0')));
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        fillQueue(c, numbers);
    }
    ScriptedSeam seam;
    TMainForm form(home.paths(), seam, makeGateway(home.paths()));
    QVERIFY(form.openListAndSettings());
    form.show();
    const QString message = QString(70, u'短') + QStringLiteral("信测试，回T退订");
    // Chinese comes from the input method, committed text by text.
    form.messageEdit->setFocus();
    QInputMethodEvent typed;
    typed.setCommitString(message);
    QCoreApplication::sendEvent(form.messageEdit, &typed);
    QCOMPARE(form.messageEdit->toPlainText(), message);
    // 78 UCS-2 units: two SMS of the centre, for each of 300 numbers.
    QCOMPARE(form.partsLabel->text(), QStringLiteral("2"));
    QCOMPARE(form.totalLabel->text(), QStringLiteral("600"));

    QTest::mouseClick(form.sendButton, Qt::LeftButton);
    QVERIFY2(seam.last().contains(QStringLiteral("没有得到网关的应答")), qPrintable(seam.texts().join(u'|')));
    const int before = int(smsc.submits().size());
    QVERIFY(before < 600);

    // The next press shows the open numbers; the operator resends them.
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TPendingForm *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown = dialog->summaryLabel->text();
        QTest::mouseClick(dialog->resendButton, Qt::LeftButton);
    });
    QTest::mouseClick(form.sendButton, Qt::LeftButton);
    QVERIFY2(!shown.isEmpty(), qPrintable(seam.texts().join(u'|')));

    const QHash<QString, Received> got = received(smsc.submits());
    QCOMPARE(got.size(), numbers.size());
    for (const QString &n : numbers) {
        const Received one = got.value(n);
        QVERIFY2(one.wellFormed && one.sms == 2 && one.text == message, qPrintable(n));
    }
    QVERIFY(form.sendButton->isEnabled());
}

QTEST_MAIN(SmppWindowTest)
#include "test_smpp_window.moc"
