// 发送记录 as the operator meets it from the main window: what became of a
// run's numbers, filling in as reports are applied while it is open; the
// numbers that did not arrive with their reasons, exported through the save
// dialog and put back on the send list.
#include "delivery_fixture.h"
#include "fake_gateway.h"
#include "gateway/gateway_settings.h"
#include "gateway_process.h"
#include "gui/main_form.h"
#include "gui/send_records_form.h"
#include "sending/opt_out.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace qunfa;
using Col = TSendRecordsForm::Column;

class TestRecordsWindow : public QObject {
    Q_OBJECT
private slots:
    void figuresFailedListExportAndRequeue();
    void readingReportsOnDemandFromTheGateway();
    void messagesOfEachGateway();
};

namespace {

constexpr qint64 kSentAt = 1797469200; // 2026-12-17 01:00:00 UTC

QStringList figures(const TSendRecordsForm &form, int row)
{
    QStringList out;
    for (const int c : {Col::Delivered, Col::Failed, Col::Expired, Col::Waiting})
        out << form.runTable->item(row, c)->text();
    return out;
}

QStringList failedRows(const TSendRecordsForm &form)
{
    QStringList out;
    for (int r = 0; r < form.failedTable->rowCount(); ++r)
        out << form.failedTable->item(r, 0)->text() + u' ' + form.failedTable->item(r, 2)->text();
    return out;
}

// Answers the save dialog the way an operator does: takes the name it
// suggests and clicks its save button.
void acceptSaveDialog(QObject *context, QString *title, QString *suggested)
{
    QTimer::singleShot(0, context, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // Closed whatever happens below.
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        *title = dialog->windowTitle();
        *suggested = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        QPushButton *save = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save);
        // The dialog reads its folder in the background first.
        QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), 60000);
        QTest::mouseClick(save, Qt::LeftButton);
    });
}

} // namespace

void TestRecordsWindow::figuresFailedListExportAndRequeue()
{
    test::TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    // What earlier sessions left: a run of an earlier version (no reports
    // kept), then a run of six numbers with its first reports.
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        RunRecord old;
        old.run = QStringLiteral("r0");
        old.started = QStringLiteral("2026-12-01T09:00:00");
        old.message = QStringLiteral("旧通知");
        old.outcome = QStringLiteral("done");
        SendRecords(conn).begin(old);
        test::acceptRun(conn, QStringLiteral("r1"),
                        {"13800000001", "13800000002", "13800000003", "13800000004", "13800000005", "13800000006"},
                        kSentAt);
        test::report(conn,
                     {{"13800000001", DeliveryState::Delivered, 0, kSentAt + 5},
                      {"13800000002", DeliveryState::Failed, 1, kSentAt + 6},
                      {"13800000003", DeliveryState::Failed, 2, kSentAt + 7}},
                     kSentAt + 10);
        OptOutList(conn).add({QStringLiteral("13800000003")});
        test::fillQueue(conn, {"13900000000"});
    }
    test::ScriptedSeam seam;
    TMainForm window(home.paths(), seam, std::make_unique<test::FakeGateway>());
    QVERIFY(window.openListAndSettings());
    window.show();
    QCOMPARE(window.countLabel->text(), QStringLiteral("共1条"));

    // The poll of reports, as another connection on the same info.db.
    Connection poll(home.paths().database(), home.password());
    poll.open();

    // The save dialog opens in the home folder, under a name it suggests.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString csvPath = home.file(QStringLiteral("失败号码.csv"));
    QStringList opened, afterSignal, afterTimer, failedShown, failedLater, oldRun;
    QString label, labelLater, saveTitle, suggestedName;
    bool oldButtons = true;
    // Driven from inside the dialog; it closes however the checks went.
    const auto drive = [&](TSendRecordsForm *form) {
        QCOMPARE(form->currentRun(), QStringLiteral("r1")); // the newest first
        opened = figures(*form, 0);
        label = form->deliveryLabel->text();
        failedShown = failedRows(*form);

        // Told that reports were applied: the figures follow at once.
        test::report(poll,
                     {{"13800000004", DeliveryState::Delivered, 0, kSentAt + 20},
                      {"13800000005", DeliveryState::Failed, 3, kSentAt + 21}},
                     kSentAt + 30);
        form->reportsArrived();
        afterSignal = figures(*form, 0);
        failedLater = failedRows(*form);

        // Not told: the dialog reads them again on its own while open.
        DeliveryLog(poll).expireWaiting(kSentAt + 1, kSentAt + 3 * 86400);
        QTRY_COMPARE_WITH_TIMEOUT(figures(*form, 0).join(u','), QStringLiteral("2,3,1,0"), 60000);
        afterTimer = figures(*form, 0);
        labelLater = form->deliveryLabel->text();

        acceptSaveDialog(form, &saveTitle, &suggestedName);
        QTest::mouseClick(form->exportFailedButton, Qt::LeftButton);

        QTest::mouseClick(form->requeueButton, Qt::LeftButton);

        // The old run: nothing known, nothing to do.
        form->runTable->selectRow(1);
        oldRun = figures(*form, 1);
        oldButtons = form->exportFailedButton->isEnabled() || form->requeueButton->isEnabled()
            || form->failedTable->rowCount() > 0;
        oldRun << form->deliveryLabel->text();
        QTest::mouseClick(form->closeButton, Qt::LeftButton);
    };
    QTimer::singleShot(0, &window, [&] {
        auto *form = qobject_cast<TSendRecordsForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        drive(form);
        form->reject();
    });
    window.recordsAction->trigger();
    QVERIFY(!QApplication::activeModalWidget());

    QCOMPARE(opened, (QStringList{"1", "2", "0", "3"}));
    QCOMPARE(label, QStringLiteral("回执：已送达 1，发送失败 2，已过期 0，等待回执 3（共6个号码）"));
    QCOMPARE(failedShown, (QStringList{QStringLiteral("13800000002 空号（号码不存在）"),
                                       QStringLiteral("13800000003 关机或不在服务区")}));
    QCOMPARE(afterSignal, (QStringList{"2", "3", "0", "1"}));
    QCOMPARE(int(failedLater.size()), 3);
    QCOMPARE(failedLater.last(), QStringLiteral("13800000005 被运营商拦截"));
    QCOMPARE(afterTimer, (QStringList{"2", "3", "1", "0"}));
    QCOMPARE(labelLater, QStringLiteral("回执：已送达 2，发送失败 3，已过期 1，等待回执 0（共6个号码）"));
    QCOMPARE(oldRun, (QStringList{"", "", "", "", QStringLiteral("这次发送没有回执记录")}));
    QVERIFY(!oldButtons);

    // The file as Excel opens it: one row per number, in the order sent.
    QCOMPARE(saveTitle, QStringLiteral("导出失败号码"));
    QCOMPARE(suggestedName, QStringLiteral("失败号码.csv"));
    QFile f(csvPath);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(csvPath));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3).chopped(2)).split(QStringLiteral("\r\n"));
    QCOMPARE(int(lines.size()), 5);
    QCOMPARE(lines[0], QStringLiteral("号码,状态,原因,时间"));
    const QStringList expected{QStringLiteral("13800000002,发送失败,空号（号码不存在）"),
                               QStringLiteral("13800000003,发送失败,关机或不在服务区"),
                               QStringLiteral("13800000005,发送失败,被运营商拦截"),
                               QStringLiteral("13800000006,已过期,在回执期限内没有收到回执")};
    const qint64 times[] = {kSentAt + 6, kSentAt + 7, kSentAt + 21, kSentAt + 3 * 86400};
    for (int i = 0; i < expected.size(); ++i) {
        const QString line = lines[i + 1];
        QVERIFY2(line.startsWith(expected[i] + u','), qPrintable(line));
        // The time carries its offset, so it names one moment anywhere.
        const QString at = line.section(u',', 3);
        QVERIFY2(QRegularExpression(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$")).match(at).hasMatch(), qPrintable(at));
        QCOMPARE(QDateTime::fromString(at, Qt::ISODate).toSecsSinceEpoch(), times[i]);
    }

    // Back on the list, minus the opted-out number; the window shows them.
    QCOMPARE(seam.texts(),
             (QStringList{QStringLiteral("已导出4个失败号码到 %1").arg(csvPath),
                          QStringLiteral("已将3个失败号码重新加入发送列表，退订名单中的1个号码未加入")}));
    QCOMPARE(test::queueNumbers(window.connection),
             (QStringList{"13900000000", "13800000002", "13800000005", "13800000006"}));
    QCOMPARE(window.countLabel->text(), QStringLiteral("共4条"));
    QCOMPARE(window.listView->model()->rowCount(), 4);
    QCOMPARE(window.listView->model()->index(3, 0).data().toString(), QStringLiteral("13800000006"));
}

// A run sent by qunfa-cli through qunfa-gateway, which fails a fifth of the
// messages' reports; the window's 发送记录 reads them from the gateway when
// the operator clicks 读取回执, and shows what the gateway's log says.
void TestRecordsWindow::readingReportsOnDemandFromTheGateway()
{
    test::TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    CliOnGateway client(home.path(), {QStringLiteral("--report-fail"), QStringLiteral("20")}, QStringLiteral("1000"));
    QVERIFY(client.ok());
    const auto cli = [&](const QStringList &args) { return client.run(args); };
    GatewayProcess &gw = client.gateway();
    QStringList numbers;
    for (int i = 0; i < 300; ++i)
        numbers << QStringLiteral("136%1").arg(i, 8, 10, QLatin1Char('0'));
    {
        Connection conn(home.paths().database(), home.password());
        conn.open();
        test::fillQueue(conn, numbers);
    }
    QCOMPARE(cli({QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("通知")}), 0);
    qint64 failed = 0;
    for (const QJsonObject &row : gw.log())
        failed += row.value(QLatin1String("outcome")).toString() == u"failed";
    QVERIFY(failed > 0 && failed < numbers.size());

    test::ScriptedSeam seam;
    TMainForm window(home.paths(), seam, makeGateway(home.paths()));
    window.gatewayFactory = [&home] { return makeGateway(home.paths()); };
    QVERIFY(window.openListAndSettings());
    window.show();
    QStringList before, after;
    QTimer::singleShot(0, &window, [&] {
        auto *form = qobject_cast<TSendRecordsForm *>(QApplication::activeModalWidget());
        QVERIFY(form);
        before = figures(*form, 0);
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("Button5")), Qt::LeftButton);
        after = figures(*form, 0);
        form->reject();
    });
    window.recordsAction->trigger();
    QCOMPARE(before, (QStringList{"0", "0", "0", QString::number(numbers.size())}));
    QCOMPARE(after, (QStringList{QString::number(numbers.size() - failed), QString::number(failed), "0", "0"}));
    QVERIFY2(seam.messages.empty(), qPrintable(seam.texts().join(u'|')));
}

// A run through several gateways: the row says how many messages each took,
// as the run's record keeps them (and history --json gives them).
void TestRecordsWindow::messagesOfEachGateway()
{
    test::TempHome home;
    Connection conn(home.paths().database(), home.password());
    conn.open();
    RunRecord r;
    r.run = QStringLiteral("r1");
    r.started = QStringLiteral("2026-12-17T09:00:00");
    r.message = QStringLiteral("通知");
    r.outcome = QStringLiteral("done");
    r.messages = 150;
    SendRecords(conn).begin(r);
    r.gateways = QStringLiteral("main:120 backup-2:30");
    SendRecords(conn).update(r);
    test::ScriptedSeam seam;
    TSendRecordsForm form(nullptr, conn, seam);
    QCOMPARE(form.runTable->rowCount(), 1);
    QCOMPARE(form.runTable->item(0, Col::Gateways)->text(), QStringLiteral("main(120)，backup-2(30)"));
    QCOMPARE(form.runTable->item(0, Col::Messages)->text(), QStringLiteral("150"));
}

QTEST_MAIN(TestRecordsWindow)
#include "test_records_window.moc"
