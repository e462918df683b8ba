// The window on a list in a PostgreSQL database of a throwaway cluster:
// the list's commands by keys and clicks, checked from a second connection
// (psql); the grid that pages a large list; the settings' address.
#include "fake_gateway.h"
#include "gui/config_form.h"
#include "gui/main_form.h"
#include "gui/nums_section_form.h"
#include "gui/search_form.h"
#include "pg_cluster.h"
#include "storage/ini_file_rm.h"
#include "storage/postgres.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace qunfa;
using test::PgCluster;
using test::ScriptedSeam;
using test::TempHome;

namespace {

std::unique_ptr<test::FakeGateway> quietGateway()
{
    auto gw = std::make_unique<test::FakeGateway>();
    gw->describeWith = [](int code) { return QString::number(code); };
    return gw;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWindowPg : public QObject {
    Q_OBJECT

    std::unique_ptr<PgCluster> m_cluster;
    int m_databases = 0;

    QString freshDatabase(QString *name)
    {
        *name = QStringLiteral("window%1").arg(++m_databases);
        return m_cluster->createDatabase(*name);
    }
    void needCluster()
    {
        if (!m_cluster->running())
            QSKIP(qPrintable(m_cluster->reason()));
    }

private slots:
    void initTestCase() { m_cluster = std::make_unique<PgCluster>(); }
    void cleanupTestCase() { m_cluster.reset(); }

    // qunfa --db: the window opens the server's list, says so in its
    // title, and its commands change the rows that a second connection sees.
    void listCommandsReachTheServer()
    {
        needCluster();
        QString name;
        const QString url = freshDatabase(&name);
        TempHome home(true);
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        ScriptedSeam seam;
        TMainForm f(home.paths(), seam, quietGateway(), listServer(home.paths(), url));
        QVERIFY(f.openListAndSettings());
        QVERIFY(f.connection.isPostgres());
        QCOMPARE(f.windowTitle(), kAppTitle + QStringLiteral(" - ") + pgDisplayName(url));
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        auto rows = [&] { return m_cluster->psql(name, QStringLiteral("SELECT count(*) FROM sendqueue")).toInt(); };

        // Typed into the entry box; leaving it stores the numbers.
        f.entryBox->setFocus();
        for (const char *number : {"13800000001", "13800000001", "18612345678", "13912345678"}) {
            QTest::keyClicks(f.entryBox, QString::fromLatin1(number));
            QTest::keyClick(f.entryBox, Qt::Key_Return);
        }
        QTest::keyClick(f.entryBox, Qt::Key_Tab);
        QTRY_COMPARE(rows(), 4);
        QCOMPARE(f.listView->model()->rowCount(), 4);
        QCOMPARE(f.countLabel->text(), QStringLiteral("共4条"));
        QCOMPARE(f.listView->model()->index(3, 0).data().toString(), QStringLiteral("13912345678"));

        f.dedupeAction->trigger();
        QTRY_COMPARE(rows(), 3);
        f.removeUnicomAction->trigger();
        QTRY_COMPARE(rows(), 2);
        QCOMPARE(m_cluster->psql(name, QStringLiteral("SELECT string_agg(Mobile::text, ',' ORDER BY ID) FROM sendqueue")),
                 QStringLiteral("13800000001,13912345678"));
        QCOMPARE(f.listView->model()->rowCount(), 2);

        // 按条件过滤, its value bound on the server too.
        QTimer::singleShot(0, &f, [&] {
            auto *form = qobject_cast<TSearchForm *>(QApplication::activeModalWidget());
            QVERIFY(form);
            form->comparisonCombo->setCurrentText(QStringLiteral("含有"));
            form->setKeyword(QStringLiteral("139'"));
            form->queryButton->click();
        });
        f.filterAction->trigger();
        QCOMPARE(rows(), 2);
        QTimer::singleShot(0, &f, [&] {
            auto *form = qobject_cast<TSearchForm *>(QApplication::activeModalWidget());
            QVERIFY(form);
            form->comparisonCombo->setCurrentText(QStringLiteral("含有"));
            form->setKeyword(QStringLiteral("139"));
            form->queryButton->click();
        });
        f.filterAction->trigger();
        QCOMPARE(rows(), 1);
        QCOMPARE(seam.last(), QStringLiteral("共过滤1个号码"));
        QCOMPARE(f.listView->model()->rowCount(), 1);

        // 生成号码: the regions come from the home's info.db, the numbers go
        // to the server.
        int generated = 0;
        QTimer::singleShot(0, &f, [&] {
            auto *dialog = qobject_cast<TNumsSectionForm *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            dialog->regionTree->expandAll();
            QTreeWidgetItem *city = dialog->regionTree->topLevelItem(0)->child(0);
            QTest::mouseClick(dialog->regionTree->viewport(), Qt::LeftButton, {},
                              dialog->regionTree->visualItemRect(city).center());
            QVERIFY(dialog->sectionList->count() > 0);
            QListWidgetItem *first = dialog->sectionList->item(0);
            QTest::mouseClick(dialog->sectionList->viewport(), Qt::LeftButton, {},
                              dialog->sectionList->visualRect(dialog->sectionList->indexFromItem(first)).center());
            generated = int(dialog->sectionList->selectedItems().size()) * 10000;
            QTest::mouseClick(dialog->addButton, Qt::LeftButton);
        });
        QTest::mouseClick(f.generateButton, Qt::LeftButton);
        QCOMPARE(generated, 10000);
        QCOMPARE(rows(), 1 + generated);
        QCOMPARE(f.listView->model()->rowCount(), 1 + generated);

        const QString before =
            m_cluster->psql(name, QStringLiteral("SELECT string_agg(Mobile::text, ',' ORDER BY Mobile) FROM sendqueue"));
        f.shuffleAction->trigger();
        QCOMPARE(m_cluster->psql(name, QStringLiteral("SELECT string_agg(Mobile::text, ',' ORDER BY Mobile) FROM sendqueue")),
                 before);
        QVERIFY(m_cluster->psql(name, QStringLiteral("SELECT Mobile FROM sendqueue ORDER BY ID LIMIT 1"))
                != QStringLiteral("13800000001"));
        QCOMPARE(f.listView->model()->index(0, 0).data().toString(),
                 m_cluster->psql(name, QStringLiteral("SELECT Mobile FROM sendqueue ORDER BY ID LIMIT 1")));

        seam.answers.push_back(true); // 确定要清空号码列表吗？
        QTest::mouseClick(f.clearButton, Qt::LeftButton);
        QTRY_COMPARE(rows(), 0);
        QCOMPARE(f.countLabel->text(), QStringLiteral("共0条"));
        QCOMPARE(f.listView->model()->rowCount(), 0);
        for (const test::SeamMessage &m : seam.messages)
            QVERIFY2(m.kind != QLatin1String("error"), qPrintable(m.text));
    }

    // The settings' address: stored in config.dat, the list's database of
    // the window and of qunfa-cli from then on unless --db names another;
    // one with a password is refused in qunfa-cli's words, storing nothing.
    void settingsKeepTheAddress()
    {
        TempHome home;
        ScriptedSeam seam;
        test::FakeGateway gateway;
        gateway.describeWith = [](int code) { return QString::number(code); };
        const QString address = QStringLiteral("postgresql://station@db.example:5433/qunfa");
        {
            TConfigForm form(nullptr, home.paths(), seam, &gateway);
            QCOMPARE(form.databaseEdit->text(), QString());
            form.addressEdit->setText(QStringLiteral("127.0.0.1"));
            form.databaseEdit->setFocus();
            QTest::keyClicks(form.databaseEdit, address);
            QTest::mouseClick(form.okButton, Qt::LeftButton);
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        QCOMPARE(TIniFileRM(home.paths().config()).ReadString(cfg::kDatabase, cfg::kDatabaseServer, QString()), address);
        QCOMPARE(listServer(home.paths()), std::optional(address));
        const QString given = QStringLiteral("postgresql://other@127.0.0.1/list");
        QCOMPARE(listServer(home.paths(), given), std::optional(given));
        {
            TConfigForm form(nullptr, home.paths(), seam, &gateway);
            QCOMPARE(form.databaseEdit->text(), address);
        }

        const QByteArray stored = fileBytes(home.paths().config());
        seam.messages.clear();
        {
            TConfigForm form(nullptr, home.paths(), seam, &gateway);
            form.show();
            form.databaseEdit->clear();
            form.databaseEdit->setFocus();
            QTest::keyClicks(form.databaseEdit, QStringLiteral("postgresql://station:secret@db.example/qunfa"));
            form.quietCheck->setChecked(!form.quietCheck->isChecked()); // not stored either
            QTest::mouseClick(form.okButton, Qt::LeftButton);
            QVERIFY(form.isVisible());
            QCOMPARE(seam.messages.size(), size_t(1));
            QCOMPARE(seam.last(), QStringLiteral("数据库的地址中不能有密码：请把密码放在 PGPASSFILE 指定的文件中"));
        }
        QCOMPARE(fileBytes(home.paths().config()), stored);

        // Emptied: back to info.db.
        {
            TConfigForm form(nullptr, home.paths(), seam, &gateway);
            form.databaseEdit->clear();
            QTest::mouseClick(form.okButton, Qt::LeftButton);
        }
        QCOMPARE(listServer(home.paths()), std::nullopt);
    }

    void gridPagesALargeList_data()
    {
        QTest::addColumn<bool>("gaps");
        QTest::newRow("IDs without gaps") << false;
        QTest::newRow("IDs with gaps") << true;
    }

    // Jumping to the end of a large list on the server shows its last
    // numbers having read a page or two, not the list; a walk over all of it
    // holds no more than the pages kept, and reads every row as psql does.
    void gridPagesALargeList()
    {
        QFETCH(bool, gaps);
        needCluster();
        QString name;
        const QString url = freshDatabase(&name);
        {
            Connection c{ServerAddress{url}};
            c.open(); // the tables
        }
        const int made = int(ListQuery::kPageRows * ListQuery::kPagesKept) * 3 / 2 + 10001;
        m_cluster->psql(name, QStringLiteral("INSERT INTO sendqueue (Mobile) SELECT '139' || lpad(g::text, 8, '0')"
                                             " FROM generate_series(1, %1) g")
                                  .arg(made));
        if (gaps)
            m_cluster->psql(name, QStringLiteral("DELETE FROM sendqueue WHERE ID % 7 = 3 OR ID BETWEEN 5000 AND 9000"));
        const int count = m_cluster->psql(name, QStringLiteral("SELECT count(*) FROM sendqueue")).toInt();
        auto numberAt = [&](int row) {
            return m_cluster->psql(name, QStringLiteral("SELECT Mobile FROM sendqueue ORDER BY ID OFFSET %1 LIMIT 1").arg(row));
        };

        TempHome home;
        TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
        ScriptedSeam seam;
        TMainForm f(home.paths(), seam, quietGateway(), listServer(home.paths(), url));
        QVERIFY(f.openListAndSettings());
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCOMPARE(f.listView->model()->rowCount(), count);
        QTest::keyClick(f.listView, Qt::Key_End, Qt::ControlModifier);
        QTest::qWait(0);
        QCOMPARE(f.listView->currentIndex().row(), count - 1);
        QCOMPARE(f.listView->currentIndex().data().toString(), numberAt(count - 1));
        QVERIFY2(f.list.rowsFetched() <= 3 * ListQuery::kPageRows, qPrintable(QString::number(f.list.rowsFetched())));

        // The middle, and a screen up from the end.
        for (int row : {count / 2, count - 1 - int(ListQuery::kPageRows), 4999})
            QCOMPARE(f.list.mobile(row), numberAt(row));
        QVERIFY(f.list.rowsFetched() < count / 4);

        const QStringList all =
            m_cluster->psql(name, QStringLiteral("SELECT Mobile FROM sendqueue ORDER BY ID")).split(u'\n');
        QCOMPARE(all.size(), count);
        for (int row = 0; row < count; ++row)
            if (f.list.mobile(row) != all[row])
                QFAIL(qPrintable(QStringLiteral("row %1: %2 instead of %3").arg(row).arg(f.list.mobile(row), all[row])));
        QVERIFY(f.list.rowsRead() <= qsizetype(ListQuery::kPagesKept) * ListQuery::kPageRows);
        QVERIFY(f.list.rowsRead() < count);

        // Appended in the window: the last page grows.
        f.entryBox->setFocus();
        QTest::keyClicks(f.entryBox, QStringLiteral("13700000000"));
        QTest::keyClick(f.entryBox, Qt::Key_Tab);
        QTRY_COMPARE(f.listView->model()->rowCount(), count + 1);
        QCOMPARE(f.list.mobile(count), QStringLiteral("13700000000"));
        QCOMPARE(f.list.mobile(count - 1), all.last());
    }
};

QTEST_MAIN(TestWindowPg)
#include "test_window_pg.moc"
