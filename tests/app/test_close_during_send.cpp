// Closing the main window while a send runs, against the real qunfa-gateway
// answering late: the window asks, a stop takes effect as the cancel button's
// does, and the window goes only once the run has ended.
#include "gateway_process.h"
#include "window_gateway.h"
#include "gateway/http_gateway.h"
#include "storage/ini_file_rm.h"
#include "gui/main_form.h"
#include "progress_user.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace qunfa;
using namespace qunfa::test;

namespace {

const QString kAccount = QStringLiteral("1001");
const QString kPassword = QStringLiteral("close-secret");

QStringList numbers(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    return out;
}

struct Rig {
    TempHome home;
    QTemporaryDir serverDir;
    GatewayProcess server{serverDir.path()};
    ScriptedSeam seam;
    std::unique_ptr<TMainForm> form;

    bool start(int delayMs, const QStringList &queue)
    {
        if (!startAccountGateway(server, home.paths(), kAccount, kPassword,
                                 {QStringLiteral("--delay"), QString::number(delayMs)}))
            return false;
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        {
            Connection c(home.paths().database(), home.password());
            c.open();
            fillQueue(c, queue);
        }
        form = std::make_unique<TMainForm>(home.paths(), seam, std::make_unique<HttpGateway>());
        form->openListAndSettings();
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }
    QSet<QString> delivered() const
    {
        QSet<QString> out;
        for (const QJsonObject &row : server.log())
            out << row.value(QLatin1String("number")).toString();
        return out;
    }
    QStringList left() const
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        return queueNumbers(c);
    }
};

} // namespace

class TestCloseDuringSend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closeAskedStopAndQuit_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop and quit") << true;
        QTest::newRow("go on sending") << false;
    }

    void closeAskedStopAndQuit()
    {
        QFETCH(bool, stop);
        const QStringList all = numbers(1500); // three batches
        Rig rig;
        QVERIFY(rig.start(300, all));
        TMainForm &f = *rig.form;
        f.messageEdit->setPlainText(QStringLiteral("通知"));
        rig.seam.answers = {stop};

        // The operator closes the window by its title bar once the run is under way.
        bool requested = false, visibleAfterRequest = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &f, [&] {
            if (requested || !visibleProgressForm())
                return;
            requested = true;
            f.windowHandle()->close();
            visibleAfterRequest = f.isVisible();
        });
        watch.start(20);
        QTest::mouseClick(f.sendButton, Qt::LeftButton);
        watch.stop();

        QVERIFY(requested);
        QVERIFY(visibleAfterRequest);
        QVERIFY(f.isVisible()); // the run ended with the window still there
        const QStringList texts = rig.seam.texts();
        QCOMPARE(texts.value(0), TMainForm::kStopSendingQuestion);
        QCOMPARE(texts.size(), 2);
        const QSet<QString> delivered = rig.delivered();
        const QStringList left = rig.left();
        if (stop) {
            QVERIFY(texts.value(1).startsWith(QStringLiteral("短信发送被终止\r\n")));
            QVERIFY2(delivered.size() < all.size(), qPrintable(QString::number(delivered.size())));
            // The window goes once the run's handler is left.
            QTRY_VERIFY(!f.isVisible());
        } else {
            QCOMPARE(texts.value(1), QStringLiteral("短信发送成功"));
            QCOMPARE(delivered.size(), all.size());
            QTest::qWait(100);
            QVERIFY(f.isVisible());
        }
        // Every number was either delivered or is still in the list, never both.
        QCOMPARE(delivered.size() + left.size(), all.size());
        for (const QString &n : left)
            QVERIFY(!delivered.contains(n));
    }
};

QTEST_MAIN(TestCloseDuringSend)
#include "test_close_during_send.moc"
