// Messages kept by name in info.db: the name rules, saving over a name only
// when asked to, and a file of the previous version gaining the table.
#include "storage/saved_templates.h"
#include "storage/schema.h"
#include "storage/sqlite.h"
#include "testkit.h"

#include <QTest>

using namespace qunfa;
using qunfa::test::TempHome;

class TestSavedTemplates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem"); // a part of the refusal; empty: kept
        QTest::newRow("plain") << "发货通知" << "";
        QTest::newRow("blanks around are trimmed") << "  发货通知 " << "";
        QTest::newRow("empty") << "" << "不能为空";
        QTest::newRow("blanks only") << " \u3000 " << "不能为空";
        QTest::newRow("longest") << QString(SavedTemplates::kMaxName, u'名') << "";
        QTest::newRow("one too long") << QString(SavedTemplates::kMaxName + 1, u'名') << "太长";
        QTest::newRow("line break inside") << "a\nb" << "控制字符";
        QTest::newRow("tab inside") << "a\tb" << "控制字符";
        QTest::newRow("quotes and SQL") << "x'); DROP TABLE sendqueue; --" << "";
    }
    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        const Text why = SavedTemplates::nameProblem(name);
        if (problem.isEmpty())
            QVERIFY2(why.isEmpty(), qPrintable(why.zh()));
        else
            QVERIFY2(why.zh().contains(problem), qPrintable(why.zh()));

        TempHome home;
        Connection conn(home.paths().database(), home.password());
        conn.open();
        SavedTemplates templates(conn);
        if (problem.isEmpty()) {
            QCOMPARE(templates.save(name, QStringLiteral("正文"), false), SavedTemplates::Saved::Added);
            QCOMPARE(templates.find(name)->name, name.trimmed());
        } else {
            QVERIFY_THROWS_EXCEPTION(Error, templates.save(name, QStringLiteral("正文"), false));
            QVERIFY(templates.all().isEmpty());
        }
        // The list is untouched whatever the name held.
        Statement s = conn.prepare(QStringLiteral("SELECT count(*) FROM sendqueue"));
        QVERIFY(s.next());
    }

    // A name kept already is replaced only when the caller says so (the
    // window asks first); Latin case does not make another name; what one
    // program saves the other sees at once.
    void saveReplaceAndRemove()
    {
        TempHome home;
        Connection window(home.paths().database(), home.password());
        window.open();
        Connection cli(home.paths().database(), home.password());
        cli.open();
        SavedTemplates saved(window);
        SavedTemplates other(cli);

        QCOMPARE(saved.save(QStringLiteral("Promo"), QStringLiteral("尊敬的{姓名}，新品到店"), false),
                 SavedTemplates::Saved::Added);
        QCOMPARE(saved.save(QStringLiteral("发货"), QStringLiteral("您的订单{单号}已发货"), false),
                 SavedTemplates::Saved::Added);
        QCOMPARE(other.save(QStringLiteral("promo"), QStringLiteral("另一段"), false), SavedTemplates::Saved::Exists);
        QCOMPARE(saved.find(QStringLiteral("PROMO"))->body, QStringLiteral("尊敬的{姓名}，新品到店"));
        QVERIFY_THROWS_EXCEPTION(Error, other.save(QStringLiteral("空的"), QStringLiteral(" \n "), false));

        QCOMPARE(other.save(QStringLiteral(" promo "), QStringLiteral("另一段"), true), SavedTemplates::Saved::Replaced);
        const QList<SavedTemplate> all = saved.all();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].name, QStringLiteral("promo")); // the new spelling
        QCOMPARE(all[0].body, QStringLiteral("另一段"));
        QCOMPARE(all[1].name, QStringLiteral("发货"));
        QVERIFY(!all[1].saved.isEmpty());

        QVERIFY(other.remove(QStringLiteral("PROMO")));
        QVERIFY(!saved.remove(QStringLiteral("promo")));
        QVERIFY(!saved.find(QStringLiteral("promo")));
        QCOMPARE(saved.all().size(), 1);
    }

    // A home of the version before the table opens with its list as it was
    // and the table added.
    void previousVersionGainsTheTable()
    {
        TempHome home;
        {
            Connection conn(home.paths().database(), home.password());
            conn.open();
            test::fillQueue(conn, {QStringLiteral("13800000001")});
            conn.exec(QStringLiteral("DROP TABLE saved_templates; PRAGMA user_version = 6"));
        }
        Connection conn(home.paths().database(), home.password());
        conn.open();
        QCOMPARE(schemaVersion(conn), kSchemaVersion);
        QCOMPARE(test::queueNumbers(conn), QStringList{QStringLiteral("13800000001")});
        SavedTemplates templates(conn);
        QVERIFY(templates.all().isEmpty());
        QCOMPARE(templates.save(QStringLiteral("t"), QStringLiteral("x"), false), SavedTemplates::Saved::Added);
    }
};

QTEST_GUILESS_MAIN(TestSavedTemplates)
#include "test_saved_templates.moc"
