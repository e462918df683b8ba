// A run of a message with each recipient's own fields, through the engine:
// what stops it before anything goes out, the question before a run whose
// recipients' messages differ in SMS, and batches of long texts kept under
// the gateway's request size.
#include "send_rig.h"
#include "storage/recipient_fields.h"
#include "storage/sqlite.h"

#include <QTest>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// A rig whose list keeps 姓名 and 单号; fields: SQL for each row's stored fields.
struct PersonalRig : Rig {
    PersonalRig(const QStringList &queue, const QStringList &lines, const QString &message, const QString &fields)
        : Rig(queue, lines, message)
    {
        RecipientFields::addNames(conn, {QStringLiteral("姓名"), QStringLiteral("单号")});
        conn.exec(QStringLiteral("UPDATE sendqueue SET Fields = %1").arg(fields));
        list.reopen();
    }
};

} // namespace

class TestSendPersonal : public QObject {
    Q_OBJECT
private slots:
    // A value missing, a placeholder of no column, or an entry-box line
    // (which keeps no fields): the operator is told what, and nothing goes
    // out or leaves the list.
    void blockedBeforeAnythingGoes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("named");
        QTest::newRow("empty value") << "{单号}已发货" << QStringList{} << "13800000002";
        QTest::newRow("no such column") << "{称呼}您好" << QStringList{} << "{称呼}";
        QTest::newRow("entry-box line") << "{姓名}您好" << QStringList{"13900000000"} << "13900000000";
    }
    void blockedBeforeAnythingGoes()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        QFETCH(QString, named);
        // Row 3's order number is empty.
        PersonalRig rig(mobiles(5), lines, message,
                        QStringLiteral("'客户' || ID || char(31) || CASE WHEN ID = 3 THEN '' ELSE 'D' || ID END"));
        rig.engine.start();
        QCOMPARE(rig.seam.messages.size(), size_t(1));
        QCOMPARE(rig.seam.messages.front().kind, QStringLiteral("inform"));
        QVERIFY2(rig.seam.last().contains(named), qPrintable(rig.seam.last()));
        QVERIFY(rig.gateway.calls.empty());
        QCOMPARE(rig.queue(), mobiles(5));
        QCOMPARE(rig.box.content, lines);
    }

    // Names of different lengths split into 1 and 2 SMS: the operator is
    // asked first; no sends nothing, yes sends each number its own text
    // once, in one submission, charged per SMS.
    void unevenPartsAsked()
    {
        PersonalRig rig(mobiles(4), {}, QString(67, u'字') + QStringLiteral("{姓名}"),
                        QStringLiteral("CASE WHEN ID % 2 = 0 THEN '王五' ELSE '欧阳小明' END"));
        rig.gateway.wholeText = false;
        rig.seam.answers = {false};
        rig.engine.start();
        QVERIFY2(rig.seam.last().contains(QStringLiteral("每个号码1到2条")), qPrintable(rig.seam.last()));
        QVERIFY(rig.gateway.calls.empty());

        rig.seam.answers = {true};
        rig.engine.start();
        QCOMPARE(rig.gateway.calls.size(), size_t(1));
        QCOMPARE(rig.gateway.calls.front().part, QString());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(rig.gateway.received.value(mobiles(4)[i]),
                     QStringList{QString(67, u'字') + (i % 2 ? QStringLiteral("王五") : QStringLiteral("欧阳小明"))});
        QVERIFY(rig.queue().isEmpty());
    }

    // 500 texts of 260 characters pass what one request may carry: the run
    // cuts such batches short, sends every number its text once, and ends.
    void longTextsMakeSmallerBatches()
    {
        PersonalRig rig(mobiles(600), {}, QStringLiteral("{姓名}：{单号}"),
                        QStringLiteral("'客户' || ID || char(31) || '%1'").arg(QString(250, u'长')));
        rig.engine.start();
        QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("短信发送成功")});
        QVERIFY(rig.gateway.calls.size() > 2);
        for (const FakeGateway::Call &call : rig.gateway.calls)
            QVERIFY(call.numbers.size() < 500);
        QCOMPARE(rig.gateway.received.size(), 600);
        for (int id = 1; id <= 600; ++id)
            QCOMPARE(rig.gateway.received.value(mobiles(600)[id - 1]),
                     QStringList{QStringLiteral("客户%1：").arg(id) + QString(250, u'长')});
        QCOMPARE(rig.window.positions.back(), rig.window.maximum);
    }
};

QTEST_GUILESS_MAIN(TestSendPersonal)
#include "test_send_personal.moc"
