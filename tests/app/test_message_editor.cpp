// The message editor as the operator uses it: the list's kept columns
// inserted as placeholders, templates saved and chosen by name, the
// preview and totals of a personalised message, and what the send button
// says before such a run. Keys and clicks to the real main window.
#include "fake_gateway.h"
#include "gateway_process.h"
#include "window_gateway.h"
#include "gateway/http_gateway.h"
#include "gui/main_form.h"
#include "gui/template_form.h"
#include "storage/ini_file_rm.h"
#include "storage/saved_templates.h"
#include "storage/recipient_fields.h"
#include "storage/settings.h"
#include "sending/message_template.h"
#include "storage/sqlite.h"
#include "testkit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qunfa;
using test::ScriptedSeam;
using test::TempHome;

namespace {

struct Fixture {
    Fixture() { TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password()); }

    // The list with kept columns: each row a number and its values.
    void fillList(const QStringList &names, const QList<QStringList> &rows)
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        Transaction t(c);
        RecipientFields::addNames(c, names);
        Statement add = c.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile, Fields) VALUES (?, ?)"));
        for (const QStringList &row : rows) {
            const QString fields = RecipientFields::encode(row.mid(1));
            add.bind(1, row[0]);
            if (fields.isNull())
                add.bindNull(2);
            else
                add.bind(2, fields);
            add.run();
        }
        t.commit();
    }

    TMainForm &create()
    {
        auto sdk = std::make_unique<test::FakeGateway>();
        sdk->describeWith = [](int code) { return QString::number(code); };
        gateway = sdk.get();
        form = std::make_unique<TMainForm>(home.paths(), seam, std::move(sdk));
        if (!form->openListAndSettings())
            qFatal("the list did not open");
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("the window was not shown");
        return *form;
    }

    TempHome home;
    ScriptedSeam seam;
    test::FakeGateway *gateway = nullptr;
    std::unique_ptr<TMainForm> form;
};

// Text as an input method commits it (Chinese has no key of its own).
void typeText(QWidget *into, const QString &text)
{
    into->setFocus(Qt::OtherFocusReason);
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(into, &typed);
}

void clickItem(QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(text));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
}

// Runs `inDialog` on the template dialog that `open` brings up, once it is up.
void withTemplateDialog(QPushButton *open, const std::function<void(TTemplateForm &)> &inDialog)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TTemplateForm *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        inDialog(*dialog);
        if (dialog->isVisible()) // the test's last click left it open
            QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    });
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY2(seen, "no template dialog came up");
}

// The entries of a menu that pops up from a button.
QMenu *poppedMenu(TMainForm &f, QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    auto *menu = f.findChild<QMenu *>(QStringLiteral("PopupMenu4"));
    if (!menu || !QTest::qWaitForWindowExposed(menu))
        return nullptr;
    return menu;
}

QStringList menuTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << a->text() + (a->isEnabled() ? QString() : QStringLiteral("(off)"));
    return out;
}

} // namespace

class TestMessageEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 插入列名 offers the list's kept columns in their order and puts the
    // picked one at the cursor as a placeholder; a list of numbers only
    // offers none.
    void columnsAreOfferedAndInserted()
    {
        Fixture fx;
        fx.fillList({QStringLiteral("姓名"), QStringLiteral("单号")},
                    {{QStringLiteral("13800000001"), QStringLiteral("张三"), QStringLiteral("A1")}});
        TMainForm &f = fx.create();
        typeText(f.messageEdit, QStringLiteral("尊敬的，您好"));
        QTextCursor at = f.messageEdit->textCursor();
        at.setPosition(3);
        f.messageEdit->setTextCursor(at);

        QMenu *menu = poppedMenu(f, f.fieldButton);
        QVERIFY(menu);
        QCOMPARE(menuTexts(menu), (QStringList{QStringLiteral("姓名"), QStringLiteral("单号")}));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("尊敬的{姓名}，您好"));
        QVERIFY(f.messageEdit->hasFocus());
        // The editor goes on where the placeholder ended.
        QTest::keyClicks(f.messageEdit, QStringLiteral("!"));
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("尊敬的{姓名}!，您好"));

        Fixture numbersOnly;
        numbersOnly.fillList({}, {{QStringLiteral("13800000001")}});
        TMainForm &g = numbersOnly.create();
        menu = poppedMenu(g, g.fieldButton);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QVERIFY(!menu->actions()[0]->isEnabled());
        menu->close();
        QVERIFY(g.messageEdit->toPlainText().isEmpty());
    }

    // 保存为模板 keeps the editor's text under the typed name; the same
    // name again asks, and No keeps the old text; 选择模板 puts the clicked
    // one in the editor (undo brings the text before back); 删除 asks and
    // removes.
    void templatesAreSavedChosenAndRemovedByClicks()
    {
        Fixture fx;
        TMainForm &f = fx.create();
        const QString first = QStringLiteral("尊敬的{姓名}，您的订单{单号}已发货");
        typeText(f.messageEdit, first);
        withTemplateDialog(f.saveTemplateButton, [&](TTemplateForm &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("保存为模板"));
            QCOMPARE(d.bodyView->toPlainText(), first);
            QCOMPARE(d.focusWidget(), d.nameEdit);
            typeText(d.nameEdit, QStringLiteral("发货通知"));
            QTest::mouseClick(d.okButton, Qt::LeftButton);
        });
        Connection c(fx.home.paths().database(), fx.home.password());
        c.open();
        QVERIFY(SavedTemplates(c).find(QStringLiteral("发货通知")));
        QCOMPARE(SavedTemplates(c).find(QStringLiteral("发货通知"))->body, first);
        QVERIFY(fx.seam.messages.empty());

        // Another text under the same name, picked from the list: No keeps
        // the old one and the dialog open, Yes replaces it.
        const QString second = QStringLiteral("{姓名}您好，订单{单号}明天送达");
        f.messageEdit->selectAll();
        typeText(f.messageEdit, second);
        for (const bool yes : {false, true}) {
            fx.seam.answers = {yes};
            withTemplateDialog(f.saveTemplateButton, [&](TTemplateForm &d) {
                clickItem(d.templateList, QStringLiteral("发货通知"));
                QCOMPARE(d.nameEdit->text(), QStringLiteral("发货通知"));
                QCOMPARE(d.bodyView->toPlainText(), second);
                QTest::mouseClick(d.okButton, Qt::LeftButton);
                QCOMPARE(d.isVisible(), !yes);
            });
            QCOMPARE(fx.seam.last(), QStringLiteral("模板“发货通知”已存在，是否用当前短信内容替换它？"));
            QCOMPARE(SavedTemplates(c).find(QStringLiteral("发货通知")).value_or(SavedTemplate{}).body, yes ? second : first);
        }
        SavedTemplates(c).save(QStringLiteral("节日问候"), QStringLiteral("节日快乐"), false);

        // A blank name is refused in the dialog, nothing saved.
        fx.seam.messages.clear();
        withTemplateDialog(f.saveTemplateButton, [&](TTemplateForm &d) {
            QTest::keyClicks(d.nameEdit, QStringLiteral("   "));
            QTest::mouseClick(d.okButton, Qt::LeftButton);
            QVERIFY(d.isVisible());
        });
        QCOMPARE(fx.seam.texts(), QStringList{QStringLiteral("模板名称不能为空")});
        QCOMPARE(SavedTemplates(c).all().size(), 2);

        // Choosing: the list in name order, the clicked one's text shown and taken.
        f.messageEdit->setPlainText(QStringLiteral("草稿"));
        withTemplateDialog(f.chooseTemplateButton, [&](TTemplateForm &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("选择模板"));
            QVERIFY(!d.nameEdit->isVisible());
            QCOMPARE(d.templateList->count(), 2);
            clickItem(d.templateList, QStringLiteral("节日问候"));
            QCOMPARE(d.bodyView->toPlainText(), QStringLiteral("节日快乐"));
            clickItem(d.templateList, QStringLiteral("发货通知"));
            QCOMPARE(d.bodyView->toPlainText(), second);
            QTest::mouseClick(d.okButton, Qt::LeftButton);
        });
        QCOMPARE(f.messageEdit->toPlainText(), second);
        QTest::keyClick(f.messageEdit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("草稿"));

        // Removing asks; No keeps it, Yes removes it from the list and the home.
        for (const bool yes : {false, true}) {
            fx.seam.answers = {yes};
            withTemplateDialog(f.chooseTemplateButton, [&](TTemplateForm &d) {
                clickItem(d.templateList, QStringLiteral("节日问候"));
                QTest::mouseClick(d.deleteButton, Qt::LeftButton);
                QCOMPARE(d.templateList->count(), yes ? 1 : 2);
            });
            QCOMPARE(fx.seam.last(), QStringLiteral("确定删除模板“节日问候”吗？"));
        }
        QVERIFY(!SavedTemplates(c).find(QStringLiteral("节日问候")));
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("草稿"));

        // Nothing to save, nothing to choose: said, no dialog.
        SavedTemplates(c).remove(QStringLiteral("发货通知"));
        f.messageEdit->clear();
        fx.seam.messages.clear();
        QTest::mouseClick(f.saveTemplateButton, Qt::LeftButton);
        QTest::mouseClick(f.chooseTemplateButton, Qt::LeftButton);
        QCOMPARE(fx.seam.texts(), (QStringList{QStringLiteral("短信内容为空，没有可保存的模板"),
                                               QStringLiteral("还没有保存的模板：写好短信后点“保存为模板”")}));
    }

    // A message with placeholders: the measure labels show the largest
    // message (字数, 内容条数) and the whole run (总条数), the preview the
    // first recipients and the longest with their own text, and the
    // summary the cost and that the recipients' messages differ in parts.
    void previewAndTotalsFollowTheTyping()
    {
        Fixture fx;
        Settings(fx.home.paths()).setUnitPrice(0.04);
        const QString longName = QString(80, u'长');
        fx.fillList({QStringLiteral("姓名"), QStringLiteral("单号")},
                    {{QStringLiteral("13800000001"), QStringLiteral("张三"), QStringLiteral("A1")},
                     {QStringLiteral("13800000002"), QStringLiteral("李四"), QStringLiteral("B22")},
                     {QStringLiteral("13800000003"), QStringLiteral("王五"), QStringLiteral("C3")},
                     {QStringLiteral("13800000004"), longName, QStringLiteral("D4")}});
        TMainForm &f = fx.create();
        auto *summary = f.findChild<QLabel *>(QStringLiteral("Label8"));
        auto *preview = f.findChild<QPlainTextEdit *>(QStringLiteral("Memo2"));
        QVERIFY(summary && preview);
        typeText(f.messageEdit, QStringLiteral("尊敬的，订单已发货"));
        QVERIFY(!preview->isVisible()); // one text for all: the measure as before
        QCOMPARE(f.totalLabel->text(), QStringLiteral("4"));

        QTextCursor at = f.messageEdit->textCursor();
        at.setPosition(3);
        f.messageEdit->setTextCursor(at);
        typeText(f.messageEdit, QStringLiteral("{姓名}"));
        at.setPosition(10);
        f.messageEdit->setTextCursor(at);
        QTest::keyClicks(f.messageEdit, QStringLiteral("{"));
        typeText(f.messageEdit, QStringLiteral("单号"));
        QTest::keyClicks(f.messageEdit, QStringLiteral("}"));
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("尊敬的{姓名}，订单{单号}已发货"));
        QVERIFY(preview->isVisible());

        // 9 characters of text around each name and order number; the long
        // name makes 80 + 9 + 2 = 91 characters: two parts, the others one.
        QCOMPARE(f.charactersLabel->text(), QStringLiteral("91"));
        QCOMPARE(f.partsLabel->text(), QStringLiteral("2"));
        QCOMPARE(f.totalLabel->text(), QStringLiteral("5"));
        QVERIFY2(summary->text().contains(QStringLiteral("4个号码，共5条短信，约0.20元")), qPrintable(summary->text()));
        QVERIFY2(summary->text().contains(QStringLiteral("各号码的短信长度不同：每个号码1到2条，共5条")), qPrintable(summary->text()));
        const QStringList lines = preview->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), TMainForm::kPreviewCount + 1);
        QCOMPARE(lines[0], QStringLiteral("第1个 13800000001（13字，1条）：尊敬的张三，订单A1已发货"));
        QCOMPARE(lines[1], QStringLiteral("第2个 13800000002（14字，1条）：尊敬的李四，订单B22已发货"));
        QVERIFY2(lines[3].startsWith(QStringLiteral("最长 13800000004（91字，2条）：尊敬的") + longName), qPrintable(lines[3]));

        // Shortened below one part each: no word of uneven parts any more.
        f.messageEdit->selectAll();
        typeText(f.messageEdit, QStringLiteral("{单号}"));
        QCOMPARE(f.totalLabel->text(), QStringLiteral("4"));
        QCOMPARE(f.charactersLabel->text(), QStringLiteral("3"));
        QVERIFY2(!summary->text().contains(QStringLiteral("长度不同")), qPrintable(summary->text()));

        // A column the list lacks, and a number of the entry box (no
        // fields), are named before anything is sent.
        typeText(f.messageEdit, QStringLiteral("{地址}"));
        QVERIFY2(summary->text().contains(QStringLiteral("号码列表没有短信中 {地址} 这一列")), qPrintable(summary->text()));
        f.messageEdit->selectAll();
        typeText(f.messageEdit, QStringLiteral("{姓名}好"));
        f.entryBox->setFocus();
        QTest::keyClicks(f.entryBox, QStringLiteral("13900000009"));
        QTest::keyClick(f.entryBox, Qt::Key_Tab); // leaving the box takes its lines into the list
        QVERIFY2(summary->text().contains(QStringLiteral("1个号码的 {姓名} 为空")), qPrintable(summary->text()));
        QVERIFY2(summary->text().contains(QStringLiteral("13900000009")), qPrintable(summary->text()));
        QCOMPARE(f.countLabel->text(), QStringLiteral("共5条"));
        QCOMPARE(f.charactersLabel->text(), QStringLiteral("81"));

        // A large list is measured once the typing pauses, not at each key.
        f.measureAtOnceUpTo = 4;
        f.messageEdit->selectAll();
        typeText(f.messageEdit, QStringLiteral("{单号}"));
        QCOMPARE(f.charactersLabel->text(), QStringLiteral("81"));
        QTRY_COMPARE(f.charactersLabel->text(), QStringLiteral("3"));
    }

    // 立即发送 with a placeholder the list lacks, or a recipient without the
    // value: the run does not go, and the operator reads which placeholder
    // and which numbers.
    void sendNamesWhatBlocksTheRun()
    {
        Fixture fx;
        fx.fillList({QStringLiteral("姓名")}, {{QStringLiteral("13800000001"), QStringLiteral("张三")},
                                                {QStringLiteral("13800000002"), QString()}});
        TMainForm &f = fx.create();
        fx.gateway->otherCode = 0;
        typeText(f.messageEdit, QStringLiteral("{姓名}您好，{地址}"));
        QTest::mouseClick(f.sendButton, Qt::LeftButton);
        QCOMPARE(fx.seam.texts(), (QStringList{QStringLiteral("号码列表没有短信中 {地址} 这一列。\n"
                                                              "1个号码的 {姓名} 为空：\n"
                                                              "  13800000002（{姓名}）")}));
        QCOMPARE(int(fx.gateway->calls.size()), 0);
        QCOMPARE(f.countLabel->text(), QStringLiteral("共2条"));
        QCOMPARE(f.messageEdit->toPlainText(), QStringLiteral("{姓名}您好，{地址}"));
        QVERIFY(f.sendButton->isEnabled());
    }

    // Recipients whose messages split into more parts than others': the
    // send button asks first; No sends nothing, Yes sends to all.
    void sendAsksAboutUnevenParts()
    {
        Fixture fx;
        fx.fillList({QStringLiteral("姓名")}, {{QStringLiteral("13800000001"), QStringLiteral("张三")},
                                                {QStringLiteral("13800000002"), QString(80, u'长')},
                                                {QStringLiteral("13800000003"), QStringLiteral("李四")}});
        TIniFileRM(fx.home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, 10);
        TMainForm &f = fx.create();
        fx.gateway->otherCode = 0;
        typeText(f.messageEdit, QStringLiteral("{姓名}您好"));
        QCOMPARE(f.totalLabel->text(), QStringLiteral("4"));
        const QString question = QStringLiteral("各号码的短信长度不同：每个号码1到2条，共4条。\n仍要发送吗？");
        fx.seam.answers = {false};
        QTest::mouseClick(f.sendButton, Qt::LeftButton);
        QCOMPARE(fx.seam.texts(), QStringList{question});
        QCOMPARE(int(fx.gateway->calls.size()), 0);
        QCOMPARE(f.countLabel->text(), QStringLiteral("共3条"));

        fx.seam.messages.clear();
        fx.seam.answers = {true};
        QTest::mouseClick(f.sendButton, Qt::LeftButton);
        QCOMPARE(fx.seam.texts(), (QStringList{question, QStringLiteral("短信发送成功")}));
        QVERIFY(!fx.gateway->calls.empty());
        QCOMPARE(f.countLabel->text(), QStringLiteral("共0条"));
    }

    // A personalised message through the real qunfa-gateway in three
    // batches: from its log, every number got exactly its own text, framed
    // with the signature, and nothing is left.
    void personalMessageThroughTheGateway()
    {
        Fixture fx;
        QTemporaryDir serverDir;
        GatewayProcess server(serverDir.path());
        QVERIFY(test::startAccountGateway(server, fx.home.paths(), QStringLiteral("1001"),
                                          QStringLiteral("personal-secret")));
        MessageFrameValues frame;
        frame.signature = QStringLiteral("示例公司");
        frame.signatureLast = true;
        Settings(fx.home.paths()).setMessageFrame(frame);
        QList<QStringList> rows;
        QMap<QString, QString> expected;
        for (int i = 1; i <= 1100; ++i) {
            const QString number = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
            rows.append({number, QStringLiteral("客户%1").arg(i), QStringLiteral("D%1").arg(i * 7)});
            expected.insert(number, QStringLiteral("客户%1您好，订单D%2已发货【示例公司】").arg(i).arg(i * 7));
        }
        fx.fillList({QStringLiteral("姓名"), QStringLiteral("单号")}, rows);
        fx.form = std::make_unique<TMainForm>(fx.home.paths(), fx.seam, std::make_unique<HttpGateway>());
        QVERIFY(fx.form->openListAndSettings());
        TMainForm &f = *fx.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        typeText(f.messageEdit, QStringLiteral("{姓名}您好，订单{单号}已发货"));
        QTest::mouseClick(f.sendButton, Qt::LeftButton);
        QCOMPARE(fx.seam.texts(), QStringList{QStringLiteral("短信发送成功")});

        QMap<QString, QString> delivered;
        for (const QJsonObject &row : server.log()) {
            const QString number = row.value(QLatin1String("number")).toString();
            QVERIFY2(!delivered.contains(number), qPrintable(number + QStringLiteral(" twice")));
            delivered.insert(number, row.value(QLatin1String("part")).toString());
        }
        QCOMPARE(delivered.size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(delivered.value(it.key()), it.value());
        QCOMPARE(f.countLabel->text(), QStringLiteral("共0条"));
    }
};

QTEST_MAIN(TestMessageEditor)
#include "test_message_editor.moc"
