// qunfa-cli end to end: the real binary on a temporary home, against the
// real qunfa-gateway.
#include "gateway_process.h"
#include "core/home_lock.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "storage/saved_templates.h"
#include "cli_process.h"
#include "storage/schema.h"
#include "testkit.h"
#include "xls_writer.h"
#include "xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QRegularExpression>
#include <QDateTime>
#include <QTest>
#include <atomic>
#include <csignal>
#include <thread>

using namespace qunfa;
using test::TempHome;

namespace {

using test::CliHome;
using test::CliRun;

// Both ends are included and the counter is padded to four digits: ("1380011", 0, 9) gives the ten
// numbers 13800110000 to 13800110009. The width is a minimum, so a value past 9999 would make a
// longer number.
QStringList generated(const QString &section, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << section + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    return out;
}

// Starts gw with account 7001 (balance 100, 0.05 a message) and makes it
// the home's gateway and account.
bool useGateway(const CliHome &h, GatewayProcess &gw)
{
    // The setup file goes into the home folder itself. It gives the gateway the same account
    // number and password that the account command stores further down, and the two must agree for
    // a later send to be accepted.
    const QString setup = h.write(QStringLiteral("setup.json"),
                                  R"({"accounts":[{"account":"7001","password":"acct-pw","balance":"100","price":"0.05"}]})");
    // The gateway starts before the commands below because its port is asked for from the running
    // process and then stored in the home by the server command.
    if (!gw.start({QStringLiteral("--setup"), setup}))
        return false;
    const QString pwFile = h.write(QStringLiteral("pw.txt"), "acct-pw\n");
    // Two separate runs of the program, each of which leaves its part in the home's settings. The
    // account run is skipped when the server run fails. The result is returned rather than checked
    // here, because a QVERIFY inside a helper would leave the helper and not the test.
    return h.run({QStringLiteral("server"), QStringLiteral("127.0.0.1"), QString::number(gw.port())}).code == 0
        && h.run({QStringLiteral("account"), QStringLiteral("7001"), QStringLiteral("--password-file"), pwFile}).code == 0;
}

} // namespace

// Qt Test calls the private slots one by one, and a slot whose name ends in _data supplies the
// rows for the slot named before the suffix. The class has no fields: a test that needs a home
// makes its own CliHome, so tests do not depend on their order.
class TestCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An .xlsx workbook, then the carrier commands by real prefixes.
    void xlsxImportAndCarrierRemoval()
    {
        using namespace test;
        CliHome h;
        const QString book = h.home.file(QStringLiteral("book.xlsx"));
        // The first sheet is a decoy, so the import must follow --sheet. The column under 手机 holds
        // one number as a numeric cell, one as a shared string and one as an inline string; the
        // three must come out as the same kind of plain digits.
        QVERIFY(writeXlsx(book, {{QStringLiteral("Sheet1"), {{0, {shared(QStringLiteral("x"))}}}},
                                 {QStringLiteral("号码"),
                                  {{0, {shared(QStringLiteral("手机"))}},
                                   {0, {num(13800138000.0)}},
                                   {0, {shared(QStringLiteral("18612345678"))}},
                                   {0, {inl(QStringLiteral("18912345678"))}},
                                   {0, {shared(QStringLiteral("abc"))}}}}}));
        const QStringList quiet{QStringLiteral("--no-upkeep")};
        CliRun r = h.run(quiet + QStringList{QStringLiteral("import"), book, QStringLiteral("--sheet"), QStringLiteral("号码"),
                                             QStringLiteral("--field"), QStringLiteral("手机")});
        QCOMPARE(r.code, 0);
        // "abc" is imported, as the file holds it, and warned of.
        QVERIFY(r.text().isEmpty());
        // Four rows were imported and one of them, "abc", is no phone number. With that warning
        // the whole report goes to standard error and standard output stays empty; an import with
        // nothing to warn of, as in scriptedJob, reports on standard output.
        QCOMPARE(r.err, QStringLiteral("导入完成，共导入4个号码\n其中1个不是有效的电话号码，例如“abc”；请检查选择的字段是否正确，"
                                       "发送前可以用“按条件过滤”删除它们\n"));
        QCOMPARE(h.queue(), (QStringList{"13800138000", "18612345678", "18912345678", "abc"}));

        // The prefixes decide: 186 goes with unicom, 138 goes with mobile in the next step, and
        // 189 belongs to neither. "abc" has no carrier, so both removals leave it where it is.
        QCOMPARE(h.run(quiet + QStringList{QStringLiteral("remove"), QStringLiteral("unicom")}).code, 0);
        QCOMPARE(h.queue(), (QStringList{"13800138000", "18912345678", "abc"}));
        QCOMPARE(h.run(quiet + QStringList{QStringLiteral("remove"), QStringLiteral("mobile")}).code, 0);
        QCOMPARE(h.queue(), (QStringList{"18912345678", "abc"}));
    }

    // --keep: the named columns stay beside each number and list --json
    // shows them; a name the file lacks is a usage error naming it.
    void keptColumnsThroughTheCli()
    {
        CliHome h;
        const QStringList quiet{QStringLiteral("--no-upkeep")};
        const QString csv = h.write(QStringLiteral("orders.csv"), "姓名,手机,单号\r\n张三,13000000001,A1\r\n李四,13800110005,\r\n");
        // Of the two names in --keep the file has 单号 but not 快递. One missing name is enough to
        // refuse the whole import, so the queue must still be empty afterwards, without even the
        // rows whose other columns were found.
        CliRun r = h.run(quiet + QStringList{"import", csv, "--field", "手机", "--keep", "单号,快递"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("快递")), qPrintable(r.err));
        QVERIFY(h.queue().isEmpty());
        // A list of numbers only keeps the plain JSON shape.
        r = h.run(quiet + QStringList{"list", "--json"});
        QCOMPARE(QJsonDocument::fromJson(r.out).object(), (QJsonObject{{"count", 0}, {"numbers", QJsonArray{}}}));

        QCOMPARE(h.run(quiet + QStringList{"import", csv, "--field", "手机", "--keep", "单号,姓名"}).code, 0);
        r = h.run(quiet + QStringList{"list", "--json"});
        QCOMPARE(r.code, 0);
        // The second order has an empty 单号. It must be listed as an empty string and not left out,
        // so that a reader of the JSON can tell an empty cell from a column that was not kept. The
        // order of the keys does not matter to the comparison.
        const QJsonArray numbers{
            QJsonObject{{"number", "13000000001"}, {"fields", QJsonObject{{"单号", "A1"}, {"姓名", "张三"}}}},
            QJsonObject{{"number", "13800110005"}, {"fields", QJsonObject{{"单号", ""}, {"姓名", "李四"}}}}};
        QCOMPARE(QJsonDocument::fromJson(r.out).object(), (QJsonObject{{"count", 2}, {"numbers", numbers}}));
        // The plain listing stays one number a line.
        QCOMPARE(h.run(quiet + QStringList{"list"}).text(), QStringLiteral("13000000001\n13800110005\n"));
    }

    // A workbook that crashes the reading library ends the import with the
    // reason; the list stays as it was.
    void crashingWorkbook()
    {
        CliHome h;
        const QStringList quiet{QStringLiteral("--no-upkeep")};
        // One number is put in first, so that the last check can tell a list left alone from one
        // that was emptied.
        QCOMPARE(h.run(quiet + QStringList{QStringLiteral("add"), QStringLiteral("13800138000")}).code, 0);
        const QString book = h.home.file(QStringLiteral("crafted.xls"));
        // The workbook is copied into the temporary home and read there, which leaves the source
        // tree's file out of the test. QFile::copy fails when the target exists; here the home is
        // new.
        QVERIFY(QFile::copy(QStringLiteral(QUNFA_SOURCE_DIR "/fuzz/regressions/freexl/crash-1c35969727f3f594a0464c7c1ae6796b19286e4f"),
                            book));
        const CliRun r = h.run(quiet + QStringList{QStringLiteral("import"), book, QStringLiteral("--field"), QStringLiteral("手机")});
        QCOMPARE(r.code, 1);
        // Both output streams are joined, so these checks fix what the operator is told, the
        // file's full path and the reason, but not on which stream it appears.
        QVERIFY2((r.text() + r.err).contains(book + QStringLiteral("文件打开失败")), qPrintable(r.text() + r.err));
        QVERIFY2((r.text() + r.err).contains(QStringLiteral("工作簿已损坏，无法读取")), qPrintable(r.text() + r.err));
        QCOMPARE(h.queue(), QStringList{QStringLiteral("13800138000")});
    }

    // A whole job: server and account, recharge, two imports, a section,
    // clean-up, and a send whose refused submission is answered by the
    // options, first with stop and then with one retry.
    void scriptedJob()
    {
        CliHome h;
        GatewayProcess gw(h.home.path());
        const QString setup = h.write(QStringLiteral("setup.json"),
                                      R"({"accounts":[{"account":"7001","password":"acct-pw","balance":"100","price":"0.05"}],
                                          "cards":[{"card":"CARD1","password":"card-pw","value":"50"}]})");
        QVERIFY(gw.start({QStringLiteral("--setup"), setup}));
        const QString port = QString::number(gw.port());

        // Scripts written for earlier versions pass --no-upkeep; it is still
        // accepted (and, like every run, the job counts no start).
        CliRun r = h.run({QStringLiteral("server"), QStringLiteral("127.0.0.1"), port});
        QCOMPARE(r.code, 0);
        const QStringList quiet{QStringLiteral("--no-upkeep")};
        const QString pwFile = h.write(QStringLiteral("pw.txt"), "acct-pw\n");
        // The account number is typed with a blank on each side. The next check reads config.dat
        // and expects 7001 without them.
        QCOMPARE(h.run(quiet + QStringList{QStringLiteral("account"), QStringLiteral(" 7001 "), QStringLiteral("--password-file"), pwFile}).code, 0);
        QCOMPARE(TIniFileRM(h.home.paths().config()).ReadString(cfg::kAccount, cfg::kAccountNumber, {}), QStringLiteral("7001"));

        // The card password comes on standard input; trailing blanks are not sent.
        r = h.run(quiet + QStringList{QStringLiteral("recharge"), QStringLiteral("--card"), QStringLiteral("CARD1"),
                                      QStringLiteral("--card-password-file"), QStringLiteral("-")},
                  "card-pw  \n");
        QCOMPARE(r.code, 0);
        // The account starts with 100 and the card is worth 50, so the balance after the recharge
        // is 150. The same card is then used again, which must end in exit code 3 and not in a
        // second 50.
        QCOMPARE(r.text(), QStringLiteral("充值成功\n目前帐户余额有：150元\n"));
        r = h.run(quiet + QStringList{QStringLiteral("recharge"), QStringLiteral("--card"), QStringLiteral("CARD1"),
                                      QStringLiteral("--card-password-file"), QStringLiteral("-")},
                  "card-pw\n");
        QCOMPARE(r.code, 3); // the gateway refused the used card
        QVERIFY2(r.text().startsWith(QStringLiteral("充值失败，原因：")), qPrintable(r.text()));

        // Four data rows, each with its own difficulty: blanks around the number, a quoted cell, a
        // landline number, and a repeat of the first number. The import counts and stores all
        // four, since repeats are left for the dedupe command.
        const QString csv = h.write(QStringLiteral("list.csv"), "姓名,手机,备注\r\n张三, 13000000001 ,a\r\n李四,\"13800110005\",b\r\n"
                                                                "王五,02012345678,\r\n赵六,13000000001,again\r\n");
        r = h.run(quiet + QStringList{QStringLiteral("import"), csv, QStringLiteral("--field"), QStringLiteral("手机")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("导入完成\n共导入4个手机号码\n"));

        const QString xls = h.home.file(QStringLiteral("book.xls"));
        // Again the wanted sheet is the second one. 13000000002.0 is a numeric cell and must
        // arrive as 13000000002, with no decimal part or exponent, while 13800110006 is already
        // text.
        QVERIFY(test::writeXls(xls, {{QStringLiteral("Sheet1"), {{QStringLiteral("x")}, {QStringLiteral("1")}}},
                                     {QStringLiteral("号码"), {{QStringLiteral("手机")}, {13000000002.0}, {QStringLiteral("13800110006")}}}}));
        r = h.run(quiet + QStringList{QStringLiteral("import"), xls, QStringLiteral("--field"), QStringLiteral("手机"),
                                      QStringLiteral("--sheet"), QStringLiteral("号码")});
        QCOMPARE(r.code, 0);
        QCOMPARE(h.queue(), (QStringList{"13000000001", "13800110005", "02012345678", "13000000001", "13000000002", "13800110006"}));

        // The section has seven digits, which leaves four to fill in: 13800110000 to 13800119999,
        // or 10000 numbers. 13800110005 and 13800110006 are in the list already, so this step also
        // makes the repeats that dedupe has to deal with.
        r = h.run(quiet + QStringList{QStringLiteral("generate"), QStringLiteral("1380011")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("共生成10000个号码\n"));

        // The later of equal numbers stays.
        QCOMPARE(h.run(quiet + QStringList{QStringLiteral("dedupe")}).code, 0);
        // Before this the list had 6 + 10000 entries. The first 13000000001 goes and the second
        // stays, which is why it now stands after 02012345678. The imported 13800110005 and
        // 13800110006 go in favour of the generated ones, leaving 3 + 10000.
        QCOMPARE(h.queue(), QStringList({"02012345678", "13000000001", "13000000002"}) + generated("1380011", 0, 9999));

        // The first condition matches 13800110010 to 13800119999, which is 9990 numbers, and the
        // --or condition adds 13000000002, making 9991. Left are 02012345678, 13000000001 and the
        // ten numbers ending in 0000 to 0009, twelve in all.
        r = h.run(quiet + QStringList{QStringLiteral("filter"), QStringLiteral("--where"), QStringLiteral("手机号码 大于 13800110009"),
                                      QStringLiteral("--or"), QStringLiteral("手机号码 = 13000000002")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("共过滤9991个号码\n"));
        const QStringList left = QStringList({"02012345678", "13000000001"}) + generated("1380011", 0, 9);
        QCOMPARE(h.queue(), left);

        const QString message = QStringLiteral("会议通知：明天九点在三楼开会");
        const QStringList send{QStringLiteral("send"), QStringLiteral("--message"), message};
        // Every attempt of the first submission is refused: the question is
        // answered no, nothing is sent and the list stays.
        QVERIFY(gw.setFaults({{"refuse", 4}, {"refuseCode", -12}}));
        // No --on-failure is given, so the question about the failed submission gets its default
        // answer, echoed as 否 on standard error. The run must stop there with its own exit code 4,
        // the list unchanged and the gateway's log empty.
        r = h.run(quiet + send);
        QCOMPARE(r.code, 4); // nothing sent, the numbers are left
        QVERIFY2(r.err.contains(QStringLiteral("第1-1短信发送失败。原因：")) && r.err.contains(QStringLiteral("\n> 否\n")),
                 qPrintable(r.err));
        QVERIFY2(r.text().startsWith(QStringLiteral("短信发送被终止\n")), qPrintable(r.text()));
        QCOMPARE(h.queue(), left);
        QVERIFY(gw.log().isEmpty());

        // The same refusal answered with one retry: everything goes.
        QVERIFY(gw.setFaults({{"refuse", 4}, {"refuseCode", -12}}));
        // The four refusals are used up by the first submission again. The question is then
        // answered 是 once and the second round meets a gateway that accepts, so the failure text
        // must appear exactly once on standard error.
        r = h.run(quiet + send + QStringList{QStringLiteral("--on-failure"), QStringLiteral("retry:1")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err.count(QStringLiteral("短信发送失败")), 1);
        QVERIFY2(r.err.contains(QStringLiteral("\n> 是\n")), qPrintable(r.err));
        QVERIFY(h.queue().isEmpty());

        QStringList delivered;
        for (const QJsonObject &row : gw.log()) {
            QCOMPARE(row.value("account").toString(), QStringLiteral("7001"));
            QCOMPARE(row.value("part").toString(), message);
            delivered << row.value("number").toString();
        }
        // Both lists are sorted because the order of the gateway's log is not what is tested.
        // Sorting keeps repeats, so a number delivered twice would make the lists differ just as a
        // missing one would.
        delivered.sort();
        QStringList expected = left;
        expected.sort();
        QCOMPARE(delivered, expected);
        // The local estimate: the balance after the recharge less 12 × 0.05.
        QCOMPARE(TIniFileRM(h.home.paths().config()).ReadFloat(cfg::kSms, cfg::kBalance, -1), 149.4);
        QCOMPARE(h.run(quiet + QStringList{QStringLiteral("balance")}).text(), QStringLiteral("余额：149.4元\n"));
        // -1 is what bootCount returns when config.dat has no start counter. The whole job, every
        // command of it, must not have created one.
        QCOMPARE(h.bootCount(), -1);
    }

    // The opt-out list from the command line, a send that honours it, and
    // the run's record with the gateway's refusals.
    void optOutAndHistory()
    {
        CliHome h;
        GatewayProcess gw(h.home.path());
        QVERIFY(useGateway(h, gw));

        const QString optOut = QStringLiteral("optout");
        CliRun r = h.run({optOut, QStringLiteral("add"), QStringLiteral("+86 130-0000-0001"), QStringLiteral("abc")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("退订名单新增1个号码（1个已在名单中或不是号码）\n"));
        // The three rows cover three cases: 13000000002 is new, 8613000000003 is new once its
        // country code is dropped, and 13000000001 was added above in another spelling. Hence two
        // added and one already there.
        const QString stops = h.write(QStringLiteral("stops.csv"), "姓名,手机\r\n甲,13000000002\r\n乙,8613000000003\r\n丙,13000000001\r\n");
        r = h.run({optOut, QStringLiteral("import"), stops, QStringLiteral("--field"), QStringLiteral("手机")});
        QCOMPARE(r.code, 0);
        // One report, of what the list kept: not the import's count of the file.
        QCOMPARE(r.text(), QStringLiteral("导入完成，退订名单新增2个号码，1个已在名单中\n"));
        QCOMPARE(h.queue(), QStringList()); // the import went to the opt-out list only
        // 13000000003 is taken off the opt-out list again. The send below relies on this: the
        // number must be delivered there, while 13000000001 and 13000000002 are held back.
        QCOMPARE(h.run({optOut, QStringLiteral("remove"), QStringLiteral("13000000003")}).code, 0);
        QCOMPARE(h.run({optOut, QStringLiteral("list")}).text(), QStringLiteral("13000000001\n13000000002\n"));
        r = h.run({optOut, QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out).object(),
                 (QJsonObject{{"count", 2}, {"numbers", QJsonArray{"13000000001", "13000000002"}}}));
        // Typed text that is no number is not taken for the digits in it.
        r = h.run({optOut, QStringLiteral("add"), QStringLiteral("abc1")});
        QCOMPARE(r.text(), QStringLiteral("退订名单新增0个号码（1个已在名单中或不是号码）\n"));

        // A list with both opted-out numbers (in another spelling too) and a
        // number the gateway refuses.
        const QString list = h.write(QStringLiteral("list.csv"), "手机\r\n13000000001\r\n13000000003\r\n\"86 13000000002\"\r\n"
                                                                "\"130 0000 0009\"\r\n13000000004\r\n");
        QCOMPARE(h.run({QStringLiteral("import"), list, QStringLiteral("--field"), QStringLiteral("手机")}).code, 0);
        // Five numbers are planned. 13000000001 and "86 13000000002" are opted out, "130 0000
        // 0009" is refused by the gateway, and 13000000003 and 13000000004 go out. Refusals and
        // opt-outs count as dealt with, so the run exits with 0 and the queue ends empty.
        r = h.run({QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("通知")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.text().contains(QStringLiteral("其中2个号码在退订名单中")) && r.text().contains(QStringLiteral("其中1个号码被网关拒绝")),
                 qPrintable(r.text()));
        QVERIFY(h.queue().isEmpty());
        QStringList delivered;
        for (const QJsonObject &row : gw.log())
            delivered << row.value("number").toString();
        delivered.sort();
        QCOMPARE(delivered, (QStringList{"13000000003", "13000000004"}));

        r = h.run({QStringLiteral("history"), QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonArray runs = QJsonDocument::fromJson(r.text().toUtf8()).array();
        QCOMPARE(runs.size(), 1);
        const QJsonObject run = runs[0].toObject();
        QCOMPARE(run.value("outcome").toString(), QStringLiteral("done"));
        QCOMPARE(run.value("message").toString(), QStringLiteral("通知"));
        // The counts must add up: 2 delivered, 1 refused and 2 opted out make the 5 planned. Only
        // the delivered ones cost anything, 2 messages at 0.05 being 0.1; QCOMPARE compares
        // doubles with a tolerance, so rounding does not matter.
        QCOMPARE(run.value("planned").toInt(), 5);
        QCOMPARE(run.value("delivered").toInt(), 2);
        QCOMPARE(run.value("refused").toInt(), 1);
        QCOMPARE(run.value("opted_out").toInt(), 2);
        QCOMPARE(run.value("messages").toInt(), 2);
        QCOMPARE(run.value("cost").toDouble(), 0.1);
        QVERIFY(!run.value("ended").toString().isEmpty());
        // Times are instants: ISO 8601 with the offset from UTC.
        const QRegularExpression instant(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$"));
        for (const char *field : {"started", "ended"})
            QVERIFY2(instant.match(run.value(field).toString()).hasMatch(), qPrintable(run.value(field).toString()));
        // Qt reads an ISO time without an offset as local time and one with Z or an offset as UTC
        // or a fixed offset. A local result here would mean that the offset was lost from the
        // text.
        QCOMPARE(QDateTime::fromString(run.value("ended").toString(), Qt::ISODate).timeSpec() == Qt::LocalTime, false);

        r = h.run({QStringLiteral("refused"), QStringLiteral("--json")});
        QCOMPARE(r.code, 0);
        const QJsonObject refusedJson = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(refusedJson.value("count").toInt(), 1);
        const QJsonObject refusedOne = refusedJson.value("refused").toArray().at(0).toObject();
        // The refused number is recorded as it stood in the list, blanks included, so the operator
        // can find it again in the source file.
        QCOMPARE(refusedOne.value("number").toString(), QStringLiteral("130 0000 0009"));
        QCOMPARE(refusedOne.value("part").toInt(), 1);
        QVERIFY(refusedOne.value("code").toInt() < 0);
        QVERIFY(!refusedOne.value("reason").toString().isEmpty());
        QVERIFY2(instant.match(refusedOne.value("at").toString()).hasMatch(), qPrintable(refusedOne.value("at").toString()));
        // The plain listing starts with the same instant as the JSON, followed by a tab, so both
        // forms show a refusal's time in the same way.
        QVERIFY(h.run({QStringLiteral("refused")}).text().startsWith(refusedOne.value("at").toString() + u'\t'));

        const QString exported = h.home.file(QStringLiteral("refused.csv"));
        r = h.run({QStringLiteral("history"), QStringLiteral("--run"), run.value("run").toString(), QStringLiteral("--refused-csv"),
                   exported});
        QCOMPARE(r.code, 0);
        const QByteArray csv = h.read(QStringLiteral("refused.csv"));
        // The file begins with the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding of the Chinese headings. The two line ends counted below are the heading's
        // and that of the single refusal.
        QVERIFY2(csv.startsWith("\xEF\xBB\xBF" "号码,第几条,代码,原因,时间\r\n130 0000 0009,1,"), csv.constData());
        QCOMPARE(csv.count("\r\n"), 2);
        // A run that does not exist is a failure, exit code 1. Code 2 is kept for command lines
        // that are wrong in themselves.
        QCOMPARE(h.run({QStringLiteral("history"), QStringLiteral("--run"), QStringLiteral("nope")}).code, 1);
    }

    // A message with a word of the home's list is refused with the words
    // named and nothing sent; --ignore-words sends it, once to each number.
    void sensitiveWordsRefuseASend()
    {
        CliHome h;
        GatewayProcess gw(h.home.path());
        QVERIFY(useGateway(h, gw));
        h.write(QStringLiteral("sensitive-words.txt"), "# ours\n发票\nVIP\n");
        QCOMPARE(h.run({QStringLiteral("add"), QStringLiteral("13000000001"), QStringLiteral("13000000002")}).code, 0);

        // The message has VIP in full-width small letters, while the list has it in plain
        // capitals. It must still be found, so neither letter width nor case may hide a word. 发票
        // is found as written, which makes two words.
        const QStringList send{QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("ｖｉｐ客户可开发票")};
        CliRun r = h.run(send + QStringList{QStringLiteral("--json")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("发票、VIP")) || r.err.contains(QStringLiteral("VIP、发票")), qPrintable(r.err));
        const QJsonObject out = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(out.value("error").toString(), QStringLiteral("message"));
        QCOMPARE(out.value("words").toArray().size(), 2);
        QVERIFY(gw.log().isEmpty());
        // The refused send leaves both numbers in the queue, and the run with --ignore-words below
        // uses them. Were they taken here, the later delivery check would fail.
        QCOMPARE(h.queue().size(), 2);

        r = h.run(send + QStringList{QStringLiteral("--ignore-words")});
        QCOMPARE(r.code, 0);
        QStringList delivered;
        for (const QJsonObject &row : gw.log())
            delivered << row.value("number").toString();
        delivered.sort();
        QCOMPARE(delivered, (QStringList{"13000000001", "13000000002"}));

        // An unreadable list is no licence to send unchecked.
        QCOMPARE(h.run({QStringLiteral("add"), QStringLiteral("13000000003")}).code, 0);
        QVERIFY(QFile::remove(h.home.file(QStringLiteral("sensitive-words.txt"))));
        // A directory under the list's name exists but cannot be read as a file, whatever rights
        // the test runs with. Taking away the read permission would not do that for a root user.
        QVERIFY(QDir().mkdir(h.home.file(QStringLiteral("sensitive-words.txt"))));
        r = h.run({QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("通知")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("无法读取敏感词文件")), qPrintable(r.err));
        // The two entries are those of the earlier --ignore-words send. The refused one must add
        // nothing.
        QCOMPARE(gw.log().size(), 2);
    }

    // A message with {列名}: preview and send refuse a placeholder of no
    // column (usage) and empty values (failure), naming them, before
    // anything goes out; words made up by a value and the text around it
    // are found; each number then gets exactly its own text once.
    void templatePreviewAndSend()
    {
        CliHome h;
        GatewayProcess gw(h.home.path());
        QVERIFY(useGateway(h, gw));
        h.write(QStringLiteral("sensitive-words.txt"), "发票\n");
        // The second row has no name, for the check on empty values. The third has an order number
        // of 72 characters, which makes its text too long for a single message and so gives the
        // numbers different message counts later on.
        const QString csv = h.write(QStringLiteral("a.csv"), "手机,姓名,单号\n13000000001,王发,A1\n13000000002,,A2\n"
                                                             "13000000003,李四,A3" + QByteArray(70, '0') + "\n");
        const QStringList keep{"import", csv, "--field", "手机", "--keep", "姓名,单号"};
        QCOMPARE(h.run(keep).code, 0);
        const auto json = [](const CliRun &r) { return QJsonDocument::fromJson(r.out).object(); };

        // preview and send must refuse the same things in the same way, so both go through
        // identical checks. The send is refused each time, which is why the log can be checked
        // once after the loop.
        for (const QString command : {"preview", "send"}) {
            // 姓名 is a column and 称呼 is not, so just 称呼 is reported. An unknown placeholder is a
            // mistake in the command, code 2; in the next command both columns exist and a row's
            // value is missing, which is a failure, code 1.
            CliRun r = h.run({command, "--message", "{称呼}{姓名}您好", "--json"});
            QCOMPARE(r.code, 2);
            QVERIFY2(r.err.contains(QStringLiteral("{称呼}")), qPrintable(r.err));
            QCOMPARE(json(r).value("unknown").toArray(), QJsonArray{QStringLiteral("称呼")});
            r = h.run({command, "--message", "{姓名}，订单{单号}", "--json"});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QStringLiteral("13000000002")) && r.err.contains(QStringLiteral("{姓名}")), qPrintable(r.err));
            QCOMPARE(json(r).value("empty").toArray(), QJsonArray{QStringLiteral("姓名")});
            QCOMPARE(json(r).value("empty_count").toInt(), 1);
        }
        QVERIFY(gw.log().isEmpty());
        QCOMPARE(h.queue().size(), 3);

        // An import adds to the list, so it is cleared before the file is read again. The file is
        // then rewritten under the same name without the incomplete row, because keep already
        // holds its path.
        QCOMPARE(h.run({"clear"}).code, 0);
        h.write(QStringLiteral("a.csv"), "手机,姓名,单号\n13000000001,王发,A1\n13000000003,李四,A3" + QByteArray(70, '0') + "\n");
        QCOMPARE(h.run(keep).code, 0);
        // The template has no 发票 in it. With the name 王发 the text becomes 王发票据A1已寄出, and the word
        // appears across the end of the value and the start of the text after it. A check of the
        // template alone would miss it.
        const QString message = QStringLiteral("{姓名}票据{单号}已寄出");
        const QString first = QStringLiteral("王发票据A1已寄出");
        const QString longest = QStringLiteral("李四票据A3") + QString(70, u'0') + QStringLiteral("已寄出");
        CliRun r = h.run({"preview", "--message", message, "--count", "1", "--json"});
        QCOMPARE(r.code, 0);
        QJsonObject o = json(r);
        QCOMPARE(o.value("first").toArray().size(), 1);
        QCOMPARE(o.value("first").toArray().at(0).toObject().value("text").toString(), first);
        QCOMPARE(o.value("longest").toObject().value("text").toString(), longest);
        // The first text has 9 characters and fits one message. The longest has 6 + 70 + 3 = 79,
        // more than the 70 a single message in Chinese can hold, so it takes two. That makes 3
        // messages in all, and uneven is true because the counts differ.
        QCOMPARE(o.value("messages").toInt(), 3);
        QCOMPARE(o.value("uneven").toBool(), true);
        QCOMPARE(o.value("words").toArray(), QJsonArray{QStringLiteral("发票")});
        // Without --json the rows go to standard output as tab-separated fields, while the remark
        // that a number takes 1 to 2 messages goes to standard error. A script reading the rows
        // does not meet it.
        r = h.run({"preview", "--message", message});
        QVERIFY2(r.out.contains("1\t13000000001\t1\t" + first.toUtf8()), r.out.constData());
        QVERIFY2(r.err.contains(QStringLiteral("1到2条")), qPrintable(r.err));

        r = h.run({"send", "--message", message});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("发票")), qPrintable(r.err));
        QVERIFY(gw.log().isEmpty());
        QCOMPARE(h.run({"send", "--message", message, "--ignore-words"}).code, 0);
        // Texts are collected in a list for each number. Comparing with a list of one text then
        // proves both that the text is right and that the number got it once; a second delivery
        // would make the list longer. The 79-character text is expected back as one whole.
        QMap<QString, QStringList> got;
        for (const QJsonObject &row : gw.log())
            got[row.value("number").toString()] << row.value("part").toString();
        QCOMPARE(got.value("13000000001"), QStringList{first});
        QCOMPARE(got.value("13000000003"), QStringList{longest});
        QCOMPARE(got.size(), 2);
    }

    // The signature and opt-out text set once go out with every message; a
    // required signature that a message lacks refuses the send.
    void signatureAndOptOutText()
    {
        CliHome h;
        GatewayProcess gw(h.home.path());
        QVERIFY(useGateway(h, gw));
        QCOMPARE(h.run({QStringLiteral("add"), QStringLiteral("13000000001")}).code, 0);

        const QString signature = QStringLiteral("signature");
        // A signature is demanded before one has been set, so the next send cannot satisfy the
        // rule. It is refused with code 1 and the JSON says unsigned, and nothing reaches the
        // gateway.
        QCOMPARE(h.run({signature, QStringLiteral("--required")}).code, 0);
        CliRun r = h.run({QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("通知"), QStringLiteral("--json")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有签名")), qPrintable(r.err));
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value("unsigned").toBool(), true);
        QVERIFY(gw.log().isEmpty());

        // The name is given with its brackets, shown with them and kept without them, as the JSON
        // below has it. --required is not repeated here, yet the result still says 必需: options
        // that are left out keep their stored values.
        r = h.run({signature, QStringLiteral("【示例公司】"), QStringLiteral("--last"), QStringLiteral("--optout-text"), QStringLiteral("on")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("签名：【示例公司】（放在最后，必需）\n退订提示：回T退订（附加）\n"));
        r = h.run({signature, QStringLiteral("--json")});
        QCOMPARE(QJsonDocument::fromJson(r.out).object(),
                 (QJsonObject{{"signature", "示例公司"}, {"place", "last"}, {"required", true}, {"optout_text", "回T退订"},
                              {"optout_text_on", true}}));
        QCOMPARE(h.run({QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("通知")}).code, 0);
        QCOMPARE(gw.log().size(), 1);
        const QJsonArray runs = QJsonDocument::fromJson(h.run({QStringLiteral("history"), QStringLiteral("--json")}).out).array();
        // The order of the pieces is fixed: the message, then the opt-out text, then a signature
        // placed last. The history keeps this complete text, not just what was given to --message.
        QCOMPARE(runs.last().toObject().value("message").toString(), QStringLiteral("通知回T退订【示例公司】"));

        // Contradictory requests are usage errors: a new signature together with --clear, and in
        // the next line both places at once. Neither may be settled by letting one option win.
        QCOMPARE(h.run({signature, QStringLiteral("甲"), QStringLiteral("--clear")}).code, 2);
        QCOMPARE(h.run({signature, QStringLiteral("--first"), QStringLiteral("--last")}).code, 2);
    }

    // Templates kept by name: what one process saves the next lists and
    // shows as saved (placeholders, line breaks); a kept name is replaced
    // only with --replace; the window's table is the same.
    void templatesByName()
    {
        CliHome h;
        const QStringList t{QStringLiteral("template")};
        const QString body = QStringLiteral("尊敬的{姓名}，\n您的订单{单号}已发货");
        CliRun r = h.run(t + QStringList{"save", "发货通知", "--message", body});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("模板“发货通知”已保存\n"));
        QFile file(h.home.file(QStringLiteral("promo.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("新品到店\n");
        file.close();
        // The name loses its outer blanks and is kept as Promo. The file's text ends in a line
        // break which is not part of the template: the list below shows no trailing \n, and show
        // prints a single line end.
        QCOMPARE(h.run(t + QStringList{"save", " Promo ", "--message-file", file.fileName()}).code, 0);

        // Names are compared without regard to case, so promo meets the stored Promo and is
        // refused without --replace. The show with PROMO then proves two things: the lookup
        // ignores case as well, and the old text is still there.
        r = h.run(t + QStringList{"save", "promo", "--message", "另一段"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("模板“promo”已存在：加 --replace 替换它")), qPrintable(r.err));
        QCOMPARE(h.run(t + QStringList{"show", "PROMO"}).text(), QStringLiteral("新品到店\n"));

        // A line break inside a template is listed as a backslash and an n, which keeps each
        // template on one line. The show command below prints the real line break.
        QCOMPARE(h.run(t + QStringList{"list"}).text(),
                 QStringLiteral("Promo\t新品到店\n发货通知\t尊敬的{姓名}，\\n您的订单{单号}已发货\n"));
        QCOMPARE(h.run(t + QStringList{"show", "发货通知"}).text(), body + u'\n');
        // Replacing also takes over the new spelling, so the name is promo from here on. The count
        // must stay at 2, which shows that no second entry was made beside the old one.
        r = h.run(t + QStringList{"save", "promo", "--message", "另一段", "--replace", "--json"});
        QCOMPARE(r.code, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out).object(), (QJsonObject{{"name", "promo"}, {"replaced", true}}));
        r = h.run(t + QStringList{"list", "--json"});
        const QJsonObject listed = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(listed.value("count").toInt(), 2);
        const QJsonObject first = listed.value("templates").toArray().first().toObject();
        QCOMPARE(first.value("name").toString(), QStringLiteral("promo"));
        QCOMPARE(first.value("body").toString(), QStringLiteral("另一段"));
        QVERIFY2(QDateTime::fromString(first.value("saved").toString(), Qt::ISODate).isValid(), qPrintable(r.text()));
        {
            // The table is read directly, through the class SavedTemplates, to prove that the text
            // is stored unchanged and not merely printed correctly. The block closes this
            // connection before the next command uses the database.
            Connection c(h.home.paths().database(), h.home.password());
            c.open();
            QCOMPARE(SavedTemplates(c).find(QStringLiteral("发货通知"))->body, body);
        }

        QCOMPARE(h.run(t + QStringList{"remove", "Promo"}).code, 0);
        r = h.run(t + QStringList{"remove", "promo"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有名为“promo”的模板")), qPrintable(r.err));
        QCOMPARE(h.run(t + QStringList{"show", "promo"}).code, 1);
        QCOMPARE(h.run(t + QStringList{"list"}).text().count(u'\n'), 1);
        // The refusal with its English, as the rest of the CLI.
        r = h.run(QStringList{"--lang", "en"} + t + QStringList{"show", "promo"});
        QVERIFY2(r.err.contains(QStringLiteral("there is no template named \"promo\"")), qPrintable(r.err));
    }

    // The opt-out words: listed with the built-in ones, added and removed by
    // one process and seen by the next, kept in config.dat.
    void optOutWords()
    {
        CliHome h;
        const QStringList words{QStringLiteral("optout"), QStringLiteral("words")};
        CliRun r = h.run(words);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("T\t内置\nTD\t内置\n退订\t内置\n"));
        // STOP and 取消 are new, the latter without its blanks. td is the built-in TD in small
        // letters, and stop repeats the STOP from the same command line, so two are added and two
        // are reported as already there.
        r = h.run(words + QStringList{"add", "STOP", " 取消 ", "td", "stop"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("新增2个退订词（2个已有或内置）\n"));
        QCOMPARE(h.run(words).text(), QStringLiteral("T\t内置\nTD\t内置\n退订\t内置\nSTOP\n取消\n"));
        QCOMPARE(TIniFileRM(h.home.paths().config()).ReadString(cfg::kOptOut, cfg::kOptOutWords, QString()),
                 QStringLiteral("STOP,取消"));
        r = h.run(words + QStringList{"--json"});
        QCOMPARE(r.code, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out).object(),
                 (QJsonObject{{"built_in", QJsonArray{"T", "TD", "退订"}}, {"words", QJsonArray{"STOP", "取消"}}}));
        // stop removes the stored STOP, since case is ignored here too. TD is built in and cannot
        // be removed; it is counted as not being one's own word and explained in a second line,
        // and the run still exits with 0.
        r = h.run(words + QStringList{"remove", "stop", "TD"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("删除了1个退订词（1个不在自定义的退订词中）\n内置的退订词 T、TD、退订 不能删除\n"));
        QCOMPARE(h.run(words).text(), QStringLiteral("T\t内置\nTD\t内置\n退订\t内置\n取消\n"));
        // In English as the rest of the CLI.
        r = h.run(QStringList{"--lang", "en"} + words);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.text().startsWith(QStringLiteral("T\t")) && !r.text().contains(QStringLiteral("内置")), qPrintable(r.text()));
    }

    // A run is no start of the desktop program: seven counts in a row change
    // nothing, neither the list nor the counter nor config.dat.
    void runsNeitherCountNorEmpty()
    {
        CliHome h;
        {
            Connection c(h.home.paths().database(), h.home.password());
            test::fillQueue(c, {QStringLiteral("13800000001"), QStringLiteral("13800000002")});
        }
        // The counter is set to a value before the runs, so a run that counted itself would show
        // as a changed number. The file's bytes are taken after this write and compared whole at
        // the end, which would also catch a rewrite that changed anything else.
        TIniFileRM(h.home.paths().config()).WriteInteger(cfg::kOther, cfg::kBootCount, 4);
        const QByteArray config = h.read(QStringLiteral("config.dat"));
        QStringList counts;
        for (int i = 0; i < 7; ++i)
            counts << h.run({QStringLiteral("count")}).text().trimmed();
        QCOMPARE(counts, QStringList(7, QStringLiteral("2")));
        QCOMPARE(h.read(QStringLiteral("config.dat")), config);
        QCOMPARE(h.run({QStringLiteral("list")}).text(), QStringLiteral("13800000001\n13800000002\n"));
        QCOMPARE(h.bootCount(), 4);
    }

    // The upkeep on request: refused while another qunfa process uses the
    // home (nothing touched), done once it has the home alone.
    void upkeepOnRequest()
    {
        CliHome h;
        {
            Connection c(h.home.paths().database(), h.home.password());
            test::fillQueue(c, {QStringLiteral("13800000001")});
        }
        TIniFileRM(h.home.paths().config()).WriteInteger(cfg::kOther, cfg::kBootCount, 3);
        {
            // The test itself plays the window by holding the home's shared lock. An upkeep needs
            // the home alone and must give up with a message naming the folder. The lock is
            // released at the end of the block, so the next upkeep can go ahead.
            const std::unique_ptr<HomeLock> window = HomeLock::shared(h.home.paths(), 1000);
            const CliRun r = h.run({QStringLiteral("upkeep")});
            QCOMPARE(r.code, 1);
            QCOMPARE(r.err, QStringLiteral("另一个 qunfa 程序正在使用数据文件夹 %1，请关闭它后再维护数据库\n")
                                .arg(QDir::toNativeSeparators(h.home.paths().home())));
            QCOMPARE(h.queue(), QStringList{QStringLiteral("13800000001")});
            QCOMPARE(h.bootCount(), 3);
        }
        // Unsent numbers stay unless the operator asks for them to go.
        CliRun r = h.run({QStringLiteral("upkeep")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("维护完成：数据库已压缩，发送列表中的1个号码保留（清空请加 --clear-list）\n"));
        QCOMPARE(h.queue(), QStringList{QStringLiteral("13800000001")});
        // The upkeep sets the start counter from 3 back to 0, whether or not numbers are left in
        // the list.
        QCOMPARE(h.bootCount(), 0);
        r = h.run({QStringLiteral("upkeep"), QStringLiteral("--clear-list")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.text(), QStringLiteral("维护完成：发送列表已清空，数据库已压缩\n"));
        QVERIFY(h.queue().isEmpty());
        QVERIFY(!QFile::exists(h.home.paths().compactCopy()));
    }

    // A full disk under send --json: one JSON line on standard output all
    // the same, with the reason in the operator's words naming the file,
    // and the list untouched.
    void sendJsonOnAFullDisk()
    {
        test::SmallFilesystem fs(1024);
        if (!fs.mounted())
            QSKIP(qPrintable(fs.reason()));
        // The home is made on the ordinary disk first, and its database and settings are then
        // copied to the small one. config.dat has to go along because it holds the password of the
        // copied info.db.
        CliHome h;
        h.fill({QStringLiteral("13800000001"), QStringLiteral("13800000002")});
        const QString home = fs.path() + QStringLiteral("/home");
        QVERIFY(QDir().mkpath(home));
        for (const QString &name : {QStringLiteral("info.db"), QStringLiteral("config.dat")})
            QVERIFY(QFile::copy(h.home.file(name), home + u'/' + name));
        // The disk is filled after the copies are in place and before the program runs. Filled any
        // earlier, there would be no room for the home itself.
        QVERIFY(fs.fill());

        const CliRun r = test::runCli({QStringLiteral("--home"), home, QStringLiteral("send"), QStringLiteral("--message"),
                                       QStringLiteral("通知"), QStringLiteral("--json")});
        QCOMPARE(r.code, 1);
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        // trimmed takes off the final line end, so a single piece after the split means exactly
        // one line. The defaults used below work the same way: toBool(true) would give true for a
        // missing "done" and fail the check.
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(o.value(QStringLiteral("done")).toBool(true), false);
        QCOMPARE(o.value(QStringLiteral("error")).toString(), QStringLiteral("database"));
        const QString reason = o.value(QStringLiteral("reason")).toString();
        QVERIFY2(reason.contains(QStringLiteral("磁盘已满")) && reason.contains(QStringLiteral("info.db")), qPrintable(reason));
        QVERIFY2(r.err.contains(QStringLiteral("磁盘已满")), qPrintable(r.err));

        // In English, the same line in English.
        const CliRun en = test::runCli({QStringLiteral("--home"), home, QStringLiteral("send"), QStringLiteral("--message"),
                                        QStringLiteral("x"), QStringLiteral("--json")},
                                       {}, {{QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")}});
        // runCli removes the caller's language settings before it adds the given ones, so LANG
        // alone selects English in this run. The exit code must not depend on the language.
        QCOMPARE(en.code, 1);
        const QString enReason = QJsonDocument::fromJson(en.out.trimmed()).object().value(QStringLiteral("reason")).toString();
        QVERIFY2(enReason.contains(QStringLiteral("the disk is full")), qPrintable(enReason));

        // Nothing was taken from the list.
        QVERIFY(QFile::remove(fs.path() + QStringLiteral("/filler")));
        // The filler has been deleted by now, which leaves the database room to work when it is
        // opened. The copy still has the password of the home it was copied from.
        Connection c(home + QStringLiteral("/info.db"), h.home.password());
        c.open();
        QCOMPARE(test::queueNumbers(c), (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000002")}));
    }

    // While a start runs its upkeep (the home held alone), a run waits for
    // it instead of reading a file about to be replaced.
    // A large import drops the Mobile index while it inserts. Killed then,
    // it leaves a prefix of the file and nothing broken; the next import
    // puts the index back.
    void killedLargeImportKeepsAPrefixAndTheNextPutsTheIndexBack()
    {
        CliHome h;
        QStringList numbers;
        QByteArray csv = "m\n";
        // The fixed seed gives the same numbers in every run, so a failure can be repeated. Each
        // number is 13 followed by nine zero-padded digits, and the list remembers them in file
        // order for the comparison with what was stored.
        QRandomGenerator rng(11);
        for (int i = 0; i < 500000; ++i) {
            numbers << QStringLiteral("13%1").arg(rng.bounded(1000000000u), 9, 10, QLatin1Char('0'));
            csv += numbers.back().toLatin1() + '\n';
        }
        const QString file = h.write(QStringLiteral("big.csv"), csv);
        QVERIFY(!file.isEmpty());

        // The process is run by hand because runCli waits for the end, and this import has to be
        // stopped in the middle.
        QProcess p;
        p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
                {QStringLiteral("--home"), h.home.path(), QStringLiteral("import"), file, QStringLiteral("--field"),
                 QStringLiteral("m")});
        QVERIFY(p.waitForStarted(10000));
        // A second connection looks at the database while the import writes to it. The missing
        // index is the sign that the import is in its inserting phase, and the same connection is
        // used later to see the index return.
        Connection watch(h.home.paths().database(), h.home.password());
        watch.open();
        bool indexGone = false;
        // Looks every 10 ms, for about 30 seconds at most, and stops early when the import ends by
        // itself. The check after the loop also asks that the process is still running, since
        // killing a finished import would prove nothing.
        for (int i = 0; i < 3000 && !indexGone && p.state() == QProcess::Running; ++i) {
            QThread::msleep(10);
            indexGone = !queueIndexExists(watch);
        }
        QVERIFY2(indexGone && p.state() == QProcess::Running, "the import ended before it was seen at work");
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(!queueIndexExists(watch));

        const QStringList kept = h.queue();
        QVERIFY(kept.size() < numbers.size());
        // Whatever was stored must be the first rows of the file in their order, without gaps. How
        // many there are depends on the moment of the kill, so the expected list is cut to the
        // length that was found.
        QCOMPARE(kept, numbers.mid(0, kept.size()));

        // One further number is enough: the index must come back after any next import, not just a
        // large one. The kept numbers stay, so the final count is theirs plus one.
        const QString more = h.write(QStringLiteral("more.csv"), "m\n13000000001\n");
        const CliRun r = h.run({QStringLiteral("import"), more, QStringLiteral("--field"), QStringLiteral("m")});
        QCOMPARE(r.code, 0);
        QVERIFY(queueIndexExists(watch));
        Statement check = watch.prepare(QStringLiteral("PRAGMA integrity_check"));
        QVERIFY(check.next());
        QCOMPARE(check.text(0), QStringLiteral("ok"));
        // Ends the reading statement before another process opens the same database, so that no
        // read lock is left on the file.
        check.reset();
        QCOMPARE(h.run({QStringLiteral("count")}).text(), QStringLiteral("%1\n").arg(kept.size() + 1));
    }

    // The test holds the home alone, as an upkeep would, and starts a count. The count must wait
    // until the lock is released and then finish normally with the right answer, instead of
    // failing or reading at once.
    void runWaitsForAnUpkeep()
    {
        CliHome h;
        {
            Connection c(h.home.paths().database(), h.home.password());
            test::fillQueue(c, {QStringLiteral("13800000001")});
        }
        std::unique_ptr<HomeLock> upkeep = HomeLock::alone(h.home.paths());
        QVERIFY(upkeep);
        QProcess p;
        p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
                {QStringLiteral("--home"), h.home.path(), QStringLiteral("count")});
        QVERIFY(p.waitForStarted(10000));
        // A count that is still running after 1.5 seconds is taken to be waiting. waitForFinished
        // returns false when its time runs out, hence the negation.
        QVERIFY(!p.waitForFinished(1500));
        upkeep.reset();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardOutput(), QByteArray("1\n"));
    }

    // The window and a run write config.dat at the same time: each write
    // replaces the whole file, and none may bring back an older one.
    // A home whose info.db an earlier version made (no numbered schema steps,
    // no ledger tables) is opened by several qunfa-cli processes at once:
    // each brings it up to date or finds it done, none fails, nothing is lost.
    void oldHomeOpenedByProcessesAtOnce()
    {
        CliHome h;
        h.fill({QStringLiteral("13800000001"), QStringLiteral("13800000002")});
        {
            Connection c(h.home.paths().database(), h.home.password());
            c.open();
            // This puts the database back to the state before the numbered steps: the tables those
            // steps add are dropped and user_version is 0 again. The queue with its two numbers is
            // left in place and must survive the update.
            c.exec(QStringLiteral("DROP TABLE send_journal; DROP TABLE send_progress; DROP TABLE send_refused;"
                                  "DROP TABLE optout; DROP TABLE send_runs; DROP TABLE send_charges;"
                                  "PRAGMA user_version = 0"));
        }
        // Three of the commands read tables that were just dropped, so they succeed only if the
        // tables are there again when they read. count asks for the queue, which was there all
        // along.
        const QList<QStringList> commands{{QStringLiteral("refused"), QStringLiteral("--json")},
                                          {QStringLiteral("optout"), QStringLiteral("list"), QStringLiteral("--json")},
                                          {QStringLiteral("history"), QStringLiteral("--json")},
                                          {QStringLiteral("count"), QStringLiteral("--json")}};
        // QProcess can be neither copied nor moved, so the vector holds pointers. All four are
        // started before any is waited for; starting and collecting in one loop would run them one
        // after the other and test nothing at once.
        std::vector<std::unique_ptr<QProcess>> running;
        for (const QStringList &args : commands) {
            running.push_back(std::make_unique<QProcess>());
            running.back()->start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
                                  QStringList{QStringLiteral("--home"), h.home.path()} + args);
        }
        for (size_t i = 0; i < running.size(); ++i) {
            const CliRun r = test::collectCli(*running[i], 120000);
            QVERIFY2(r.code == 0, qPrintable(commands[qsizetype(i)].join(u' ') + u' ' + r.err));
        }
        Connection c(h.home.paths().database(), h.home.password());
        c.open();
        QCOMPARE(schemaVersion(c), kSchemaVersion);
        QCOMPARE(test::queueNumbers(c), (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000002")}));
    }

    // A thread stands for the window and keeps writing the balance while twelve runs of the
    // program write the server's port. Both change the same file, so a write based on an older
    // copy of it would undo the other side's value.
    void concurrentSettingsWritesKeepEachOther()
    {
        CliHome h;
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::thread window([&] {
            TIniFileRM ini(h.home.paths().config());
            for (int i = 1; !stop; ++i) {
                // The value is noted after it has been written. Once the thread has been joined,
                // written therefore holds the last balance that went into the file, and that is
                // what the file must show.
                ini.WriteFloat(cfg::kSms, cfg::kBalance, i);
                written = i;
            }
        });
        // Failures are collected and checked after the join. A QVERIFY inside the loop would
        // return from the test with the thread still running, and destroying a joinable
        // std::thread ends the whole program.
        QStringList lost;
        for (int port = 1001; port <= 1012; ++port) {
            const CliRun r = h.run({QStringLiteral("server"), QStringLiteral("127.0.0.1"), QString::number(port)});
            if (r.code != 0)
                lost << r.err;
            // The port is read back at once, while the other thread goes on writing. Each round
            // uses a different port, so an older file brought back by the thread shows as the
            // previous number.
            const int stored = TIniFileRM(h.home.paths().config()).ReadInteger(cfg::kServer, cfg::kServerPort, -1);
            if (stored != port)
                lost << QStringLiteral("port %1 read back as %2").arg(port).arg(stored);
        }
        stop = true;
        window.join();
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(u'\n')));
        QCOMPARE(TIniFileRM(h.home.paths().config()).ReadFloat(cfg::kSms, cfg::kBalance, -1), double(written));
        // The database password was written when the home was made and is touched by neither side
        // since. It must have come through all the rewriting of the file.
        QCOMPARE(TIniFileRM(h.home.paths().config()).ReadString(cfg::kDatabase, cfg::kDatabasePassword, {}),
                 h.home.password());
    }

    // The SMPP kind's options over a home that has an SMPP account stored:
    // what each command line leaves in config.dat, under its keys, and what
    // it shows (never the password).
    void smppServerOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("stored"); // "Section/Key=value"
        QTest::addColumn<QString>("shown");
        QTest::newRow("every SMPP option")
            << QStringList{"--kind", "smpp", "--system-id", "qunfa01", "--password-file", "-", "--system-type", "VMA",
                           "--tls", "--source", "QunfaCo", "--source-ton", "5", "--source-npi", "0",
                           "--throughput", "50", "--window", "30", "--price", "0.0450"}
            << QStringList{"Server/Kind=smpp", "Smpp/SystemId=qunfa01", "Smpp/Password=新密码 2", "Smpp/SystemType=VMA",
                           "Smpp/Tls=1", "Smpp/Source=QunfaCo", "Smpp/SourceTon=5", "Smpp/SourceNpi=0",
                           "Smpp/Throughput=50", "Smpp/Window=30", "Smpp/Price=0.045"}
            << "网关类型：SMPP 系统 ID：qunfa01 系统类型：VMA TLS：是 发送号码：QunfaCo TON：5 NPI：0 速率：50条/秒 窗口：30 单价：0.045元";
        // Options that are not named keep their values: the system ID, the source and the password
        // come from the base command. A throughput of 0 is stored as 0 and shown as 不限, no limit.
        QTest::newRow("no password file keeps the stored password")
            << QStringList{"--window", "5", "--no-tls"}
            << QStringList{"Server/Kind=smpp", "Smpp/Password=旧密码", "Smpp/Window=5", "Smpp/Tls=0",
                           "Smpp/SystemId=base", "Smpp/Throughput=0"}
            << "TLS：否 发送号码：1069 TON：1 NPI：1 速率：不限 窗口：5";
        // Without --kind the stored kind, smpp, decides where the password and the price go. The
        // entries "Kannel/Price=" and "Kannel/Password=" with nothing after the sign say that
        // those keys must be absent or empty.
        QTest::newRow("password and price go to the stored kind")
            << QStringList{"--password-file", "-", "--price", "0.06"}
            << QStringList{"Smpp/Password=新密码 2", "Smpp/Price=0.06", "Kannel/Price=", "Kannel/Password="}
            << "单价：0.06元";
        // Here the kind given on the same command line decides, not the stored one. The SMPP
        // password must stay as the base command left it, so that changing the kind does not lose
        // the other account.
        QTest::newRow("password and price to Kannel when it is chosen")
            << QStringList{"--kind", "kannel", "--password-file", "-", "--price", "0.06"}
            << QStringList{"Server/Kind=kannel", "Kannel/Password=新密码 2", "Kannel/Price=0.06",
                           "Smpp/Password=旧密码", "Smpp/Price=0.1"}
            << "网关类型：Kannel";
        QTest::newRow("back to qunfa keeps the SMPP account")
            << QStringList{"--kind", "qunfa"}
            << QStringList{"Server/Kind=qunfa", "Smpp/SystemId=base", "Smpp/Password=旧密码"}
            << "网关类型：qunfa";
    }

    // Each row runs two commands. The first stores a complete SMPP account, the second applies the
    // row's options to it, so that both what changes and what is kept can be seen.
    void smppServerOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, stored);
        QFETCH(QString, shown);
        CliHome h;
        const QString pw = h.write(QStringLiteral("pw.txt"), "旧密码\n");
        const QStringList base{QStringLiteral("server"), QStringLiteral("smsc.example.com"), QStringLiteral("2775")};
        CliRun r = h.run(base + QStringList{"--kind", "smpp", "--system-id", "base", "--password-file", pw, "--tls",
                                            "--source", "1069", "--source-ton", "1"});
        QCOMPARE(r.code, 0);
        // The new password is offered on standard input in every row, but only the rows with
        // "--password-file -" may take it. The blank inside 新密码 2 belongs to the password and must
        // be kept.
        r = h.run(base + args, "新密码 2\n");
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.text().contains(shown), qPrintable(r.text()));
        for (const QString &secret : {QStringLiteral("旧密码"), QStringLiteral("新密码")})
            QVERIFY(!r.text().contains(secret) && !r.err.contains(secret));
        const TIniFileRM ini(h.home.paths().config());
        for (const QString &entry : stored) {
            // For "Smpp/Tls=1" the part before the slash is the section, Smpp; the rest, Tls=1, is
            // cut at the equals sign to give the key. The entry is then put together again with
            // the stored value, so a failed comparison shows section, key and value in one text.
            const QString section = entry.section(u'/', 0, 0);
            const QString key = entry.section(u'/', 1).section(u'=', 0, 0);
            QCOMPARE(section + u'/' + key + u'=' + ini.ReadString(section, key, QString()), entry);
        }
    }

    // An SMSC keeps no balance: answered here, as for Kannel, without asking.
    void smppKeepsNoAccount()
    {
        // No gateway is started in this test. The refusals of balance and recharge have to come
        // from the stored kind alone, with exit code 1.
        CliHome h;
        QCOMPARE(h.run({"server", "smsc.example.com", "2775", "--kind", "smpp"}).code, 0);
        CliRun r = h.run({"balance"});
        QCOMPARE(r.code, 1);
        QVERIFY2((r.text() + r.err).contains(QStringLiteral("该网关不支持余额查询")), qPrintable(r.text() + r.err));
        r = h.run({"balance", "--json"});
        QCOMPARE(r.code, 1);
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value("status").toInt(), 1);
        const QString card = h.write(QStringLiteral("card.txt"), "123456\n");
        r = h.run({"recharge", "--card", "8800001", "--card-password-file", card});
        QCOMPARE(r.code, 1);
        QVERIFY2((r.text() + r.err).contains(QStringLiteral("该网关不支持充值")), qPrintable(r.text() + r.err));
    }

    void usageErrors_data()
    {
        // Each row is a command line that must be refused before any work is done. The files named
        // in them, such as a.csv, are never created, so the refusal must come from the arguments
        // and not from a failed attempt to open a file.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"purge"};
        QTest::newRow("unknown global option") << QStringList{"--colour", "list"};
        QTest::newRow("bad language") << QStringList{"--lang", "fr", "count"};
        QTest::newRow("unknown option") << QStringList{"count", "--all"};
        QTest::newRow("add: numbers and file") << QStringList{"add", "13800000001", "--from-file", "x"};
        QTest::newRow("add: nothing") << QStringList{"add"};
        QTest::newRow("import: no field") << QStringList{"import", "a.csv"};
        QTest::newRow("import: bad answer") << QStringList{"import", "a.csv", "--field", "f", "--on-mismatch", "ask"};
        // The section has six digits, one fewer than the seven that leave exactly four to
        // generate, as in 1380011.
        QTest::newRow("generate: short section") << QStringList{"generate", "138001"};
        QTest::newRow("generate: two modes") << QStringList{"generate", "1380011", "--province", "甲省"};
        QTest::newRow("generate: bad carrier") << QStringList{"generate", "--city", "甲一市", "--carrier", "电信"};
        QTest::newRow("remove: unknown kind") << QStringList{"remove", "all"};
        QTest::newRow("filter: no where") << QStringList{"filter", "--and", "手机号码 含有 138"};
        QTest::newRow("filter: no keyword part") << QStringList{"filter", "--where", "手机号码"};
        QTest::newRow("send: no message") << QStringList{"send"};
        QTest::newRow("send: bad answer") << QStringList{"send", "--message", "x", "--on-failure", "retry"};
        QTest::newRow("recharge: no password file") << QStringList{"recharge", "--card", "1"};
        QTest::newRow("server: no port") << QStringList{"server", "127.0.0.1"};
        QTest::newRow("server: parts neither whole nor split") << QStringList{"server", "127.0.0.1", "13013", "--parts", "half"};
        QTest::newRow("server: unknown kind") << QStringList{"server", "h", "2775", "--kind", "smp"};
        QTest::newRow("server: Kannel option for SMPP") << QStringList{"server", "h", "2775", "--kind", "smpp", "--user", "u"};
        QTest::newRow("server: SMPP option for Kannel") << QStringList{"server", "h", "13013", "--kind", "kannel", "--window", "5"};
        // No --kind is given here, so the options themselves contradict each other: one belongs to
        // Kannel, the other to SMPP.
        QTest::newRow("server: options of both kinds") << QStringList{"server", "h", "2775", "--smsc", "x", "--system-id", "y"};
        QTest::newRow("server: price for qunfa") << QStringList{"server", "h", "80", "--kind", "qunfa", "--price", "0.1"};
        QTest::newRow("server: TLS on and off") << QStringList{"server", "h", "2775", "--tls", "--no-tls"};
        QTest::newRow("server: TON 7") << QStringList{"server", "h", "2775", "--source-ton", "7"};
        QTest::newRow("server: NPI 19") << QStringList{"server", "h", "2775", "--source-npi", "19"};
        QTest::newRow("server: NPI no number") << QStringList{"server", "h", "2775", "--source-npi", "isdn"};
        QTest::newRow("server: window 0") << QStringList{"server", "h", "2775", "--window", "0"};
        QTest::newRow("server: window past the bound") << QStringList{"server", "h", "2775", "--window", "1001"};
        QTest::newRow("server: throughput negative") << QStringList{"server", "h", "2775", "--throughput", "-1"};
        QTest::newRow("server: throughput a fraction") << QStringList{"server", "h", "2775", "--throughput", "2.5"};
        QTest::newRow("value missing") << QStringList{"send", "--message"};
        QTest::newRow("optout: no action") << QStringList{"optout"};
        QTest::newRow("optout: unknown action") << QStringList{"optout", "purge"};
        QTest::newRow("optout: add nothing") << QStringList{"optout", "add"};
        QTest::newRow("optout: import no field") << QStringList{"optout", "import", "a.csv"};
        // The words are listed by "optout words" with nothing after it, so list is no action
        // there, although "optout list" is valid.
        QTest::newRow("optout words: unknown action") << QStringList{"optout", "words", "list"};
        QTest::newRow("optout words: add nothing") << QStringList{"optout", "words", "add"};
        // The words are stored in config.dat joined by commas, so one that contains a comma would
        // be read back as two.
        QTest::newRow("optout words: a comma") << QStringList{"optout", "words", "add", "STOP,TD"};
        QTest::newRow("optout words: blanks only") << QStringList{"optout", "words", "add", " "};
        QTest::newRow("optout words: from a file") << QStringList{"optout", "words", "add", "x", "--from-file", "w.txt"};
        QTest::newRow("template: no action") << QStringList{"template"};
        QTest::newRow("template: unknown action") << QStringList{"template", "purge"};
        QTest::newRow("template: save without name") << QStringList{"template", "save", "--message", "x"};
        QTest::newRow("template: save without message") << QStringList{"template", "save", "n"};
        QTest::newRow("template: save, two messages") << QStringList{"template", "save", "n", "--message", "x", "--message-file", "f"};
        QTest::newRow("template: name too long") << QStringList{"template", "save", QString(41, u'名'), "--message", "x"};
        QTest::newRow("template: show two names") << QStringList{"template", "show", "a", "b"};
        QTest::newRow("template: replace when listing") << QStringList{"template", "list", "--replace"};
        QTest::newRow("history: csv without run") << QStringList{"history", "--refused-csv", "x.csv"};
    }

    // A usage error exits with 2 before anything is touched, not even the start counter.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        CliHome h;
        {
            // One number is stored first, so that the last check can tell an untouched queue from
            // one that a refused command has emptied.
            Connection c(h.home.paths().database(), h.home.password());
            c.open();
            test::fillQueue(c, {QStringLiteral("13800000001")});
        }
        const CliRun r = h.run(args);
        QCOMPARE(r.code, 2);
        // The usage text is expected in the default language and on standard error. Standard
        // output must stay empty, so a script that reads it does not take the help for data.
        QVERIFY2(r.err.contains(QStringLiteral("用法：qunfa-cli")), qPrintable(r.err));
        QVERIFY(r.text().isEmpty());
        QCOMPARE(h.bootCount(), -1);
        QCOMPARE(h.queue(), QStringList{QStringLiteral("13800000001")});
    }

    void invalidNumberStopsAdd_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("arguments") << false;
        QTest::newRow("file") << true;
    }

    // The first invalid number stops with the entry box's message; the ones
    // before it are stored, the ones after it are not.
    void invalidNumberStopsAdd()
    {
        QFETCH(bool, fromFile);
        CliHome h;
        // The empty entry is passed over, and 0201234567 and 123456 are accepted. 1380000000 looks
        // like a mobile number but has ten digits instead of eleven, so the command stops there
        // and 13800000003 is never reached.
        const QStringList numbers{"13800000001", "", "0201234567", "123456", "1380000000", "13800000003"};
        QStringList args{QStringLiteral("add")};
        if (fromFile)
            args << QStringLiteral("--from-file") << h.write(QStringLiteral("n.txt"), numbers.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        else
            args << numbers;
        // The same entries are given either as arguments or as lines of a file with Windows line
        // ends. Message, exit code and stored numbers must be the same both ways, so a leftover
        // carriage return would show here.
        const CliRun r = h.run(args);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("号码列表里包含有无效的号码:1380000000，请重新输入该号码\n"));
        QCOMPARE(h.queue(), (QStringList{"13800000001", "0201234567", "123456"}));
    }
};

// The guiless form creates a QCoreApplication, so the tests run without a display. The class is
// declared in this source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
