// The clean-up of the list on small send queues whose rows show each rule.
#include "processing/cleanup.h"
#include "storage/schema.h"
#include "storage/send_queue.h"
#include "testkit.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <map>

using namespace qunfa;
using namespace qunfa::test;

namespace {

// The clean-ups that take nothing but the list, as the menu lists them.
enum class Cleanup { RemoveDuplicates, RemoveMobile, RemoveUnicom, RemovePhs };

qint64 run(Connection &conn, Cleanup c)
{
    switch (c) {
    case Cleanup::RemoveDuplicates: return removeDuplicates(conn);
    case Cleanup::RemoveMobile: return removeCarrier(conn, NumberKind::Mobile);
    case Cleanup::RemoveUnicom: return removeCarrier(conn, NumberKind::Unicom);
    case Cleanup::RemovePhs: return removeCarrier(conn, NumberKind::Phs);
    }
    return -1;
}

const QString kNull = QStringLiteral("<null>");

// fillQueue writes a null QString as NULL; "<null>" in a list stands for it.
QStringList withNulls(QStringList numbers)
{
    for (QString &n : numbers)
        if (n == kNull)
            n = QString();
    return numbers;
}

struct Row {
    qint64 id;
    QString mobile; // kNull for NULL
    bool operator==(const Row &) const = default;
};

std::vector<Row> rows(Connection &conn)
{
    std::vector<Row> out;
    Statement s = conn.prepare(QStringLiteral("SELECT ID, Mobile FROM sendqueue ORDER BY ID"));
    while (s.next())
        out.push_back({s.integer(0), s.isNull(1) ? kNull : s.text(1)});
    return out;
}

QStringList mobiles(const std::vector<Row> &rs)
{
    QStringList out;
    for (const Row &r : rs)
        out << r.mobile;
    return out;
}

bool tableExists(Connection &conn, const QString &name)
{
    Statement s = conn.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ? COLLATE NOCASE"));
    s.bind(1, name);
    return s.next() && s.integer(0) > 0;
}

// One open info.db with the three database components.
struct Fixture {
    TempHome home;
    Connection conn{home.paths().database(), home.password()};
    ListQuery list{conn};
    Command command{conn};
    Workspace ws{home.paths(), conn, list, command};
    int opened = 0;
    Fixture()
    {
        conn.open();
        list.afterOpen = [this] { ++opened; };
    }
};

// Numbers of every carrier by their real prefixes, and texts that are no
// mobile numbers.
const QStringList kCarrierRows{
    "13412345678", "13491234567", "13512345678", "13912345678", "15012345678", "19812345678", // 移动 but 1349
    "13012345678", "15512345678", "15612345678", "17612345678", "18512345678", "18612345678", // 联通
    "13312345678", "15312345678", "17712345678", "18912345678", "19912345678",                // 电信
    "19212345678", "17012345678", "16512345678", // 广电, virtual operators
    "  13812345678", " 13012345678\t", "+8613812345678", "8618612345678",               // written otherwise
    "138123456789", "1381234567", "138-1234-5678", "  1381234", "10086", "1", "abc", "20000", "2000", " 21",
    "01012345678", "0", " 0101234567", kNull, "",
};

QStringList without(const QStringList &numbers, const QStringList &removed)
{
    QStringList out;
    for (const QString &n : numbers)
        if (!removed.contains(n))
            out << n;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Cleanup)

class TestQueueCommands : public QObject {
    Q_OBJECT
private slots:
    void statement_data();
    void statement();
    void statementRereadsList();
    void carriersByTheTableOfInfoDb();
    void failureSkipsReread();
    void cacheSizeGivenBack();
    void shuffleKeepsNumbersWithFreshIds_data();
    void shuffleKeepsNumbersWithFreshIds();
    void shuffleFailureLeavesQueue();
    void shuffleOrderIsUniform();
    void onePassDuplicateFilterMatchesTheStatement();
};

void TestQueueCommands::statement_data()
{
    QTest::addColumn<Cleanup>("command");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    const QStringList dupes{"138", "139", "138", kNull, "138", kNull, "abc", "ABC", "", " 138", ""};
    // The last copy of each number stays; case does not tell numbers apart,
    // a leading blank does; NULLs are never removed, empty texts are numbers.
    QTest::newRow("duplicates") << Cleanup::RemoveDuplicates << dupes
                                << QStringList{"139", kNull, "138", kNull, "ABC", " 138", ""};
    QTest::newRow("duplicates, none") << Cleanup::RemoveDuplicates << QStringList{"1", "2", kNull}
                                      << QStringList{"1", "2", kNull};

    // By the prefix list built into the program: this info.db has an empty one.
    QTest::newRow("mobile")
        << Cleanup::RemoveMobile << kCarrierRows
        << without(kCarrierRows, {"13412345678", "13512345678", "13912345678", "15012345678", "19812345678",
                                  "  13812345678", "+8613812345678"});
    QTest::newRow("unicom")
        << Cleanup::RemoveUnicom << kCarrierRows
        << without(kCarrierRows, {"13012345678", "15512345678", "15612345678", "17612345678", "18512345678",
                                  "18612345678", " 13012345678\t", "8618612345678"});
    QTest::newRow("phs") << Cleanup::RemovePhs << kCarrierRows
                         << without(kCarrierRows, {"01012345678", "0"});

    for (Cleanup c : {Cleanup::RemoveDuplicates, Cleanup::RemoveMobile, Cleanup::RemoveUnicom,
                           Cleanup::RemovePhs})
        QTest::addRow("empty queue %d", int(c)) << c << QStringList() << QStringList();
}

void TestQueueCommands::statement()
{
    QFETCH(Cleanup, command);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    Fixture f;
    fillQueue(f.conn, withNulls(before));
    const std::vector<Row> old = rows(f.conn);
    const qint64 removed = run(f.conn, command);
    const std::vector<Row> now = rows(f.conn);
    QCOMPARE(mobiles(now), after);
    QCOMPARE(removed, qint64(old.size() - now.size()));
    // Rows are only removed: each survivor keeps its ID.
    for (const Row &r : now)
        QVERIFY(std::find(old.begin(), old.end(), r) != old.end());
}

void TestQueueCommands::statementRereadsList()
{
    Fixture f;
    fillQueue(f.conn, {"138", "138", "139"});
    f.list.open();
    QCOMPARE(f.list.rowCount(), 3);
    f.opened = 0;
    runAndReread(f.ws, [&] { removeDuplicates(f.conn, f.list.rowCount()); });
    QCOMPARE(f.opened, 1);
    QCOMPARE(f.list.rowCount(), 2);
    QCOMPARE(f.list.mobile(0), QStringLiteral("138"));
    QCOMPARE(f.list.id(0), 2);
}

// The prefix table of info.db decides when it holds rows; without one (an
// info.db built before it had the table) the built-in list does.
void TestQueueCommands::carriersByTheTableOfInfoDb()
{
    Fixture f;
    const QStringList numbers{"13812345678", "13912345678", "18612345678", "18912345678"};
    fillQueue(f.conn, numbers);
    removeCarrier(f.conn, NumberKind::Mobile);
    QCOMPARE(queueNumbers(f.conn), QStringList({"18612345678", "18912345678"}));

    // A list of the operator's own, with a four-digit prefix before its
    // three-digit one: 1391 goes elsewhere than 139.
    f.conn.exec(QStringLiteral("DELETE FROM sendqueue;"
                               "INSERT INTO main.CarrierPrefix VALUES ('189',0),('139',1),('1391',0),('138',1)"));
    fillQueue(f.conn, numbers + QStringList{"13951234567"});
    removeCarrier(f.conn, NumberKind::Mobile);
    QCOMPARE(queueNumbers(f.conn), QStringList({"13812345678", "18612345678", "13951234567"}));
    removeCarrier(f.conn, NumberKind::Unicom);
    QCOMPARE(queueNumbers(f.conn), QStringList({"18612345678"}));

    // No table at all.
    f.conn.exec(QStringLiteral("DROP TABLE CarrierPrefix"));
    removeCarrier(f.conn, NumberKind::Unicom);
    QCOMPARE(queueNumbers(f.conn), QStringList());
}

void TestQueueCommands::failureSkipsReread()
{
    Fixture f;
    fillQueue(f.conn, {"138", "139"});
    f.list.open();
    f.opened = 0;
    // The first statement takes effect before the second one fails.
    QVERIFY_THROWS_EXCEPTION(DbError, runAndReread(f.ws, [&] {
        f.conn.exec(QStringLiteral("DELETE FROM sendqueue WHERE Mobile = '138'; DELETE FROM no_such_table"));
    }));
    QCOMPARE(f.opened, 0);
    QCOMPARE(f.list.rowCount(), 2);
    QCOMPARE(queueNumbers(f.conn), QStringList{"139"});
}

void TestQueueCommands::cacheSizeGivenBack()
{
    // The commands borrow a larger page cache and give it back, also when
    // they fail.
    Fixture f;
    fillQueue(f.conn, {"138", "138"});
    f.conn.exec(QStringLiteral("PRAGMA cache_size = 123"));
    auto cacheSize = [&] {
        Statement s = f.conn.prepare(QStringLiteral("PRAGMA cache_size"));
        return s.next() ? s.integer(0) : -1;
    };
    removeDuplicates(f.conn);
    QCOMPARE(cacheSize(), 123);
    shuffleList(f.conn);
    QCOMPARE(cacheSize(), 123);
    removeCarrier(f.conn, NumberKind::Mobile);
    QCOMPARE(cacheSize(), 123);
    f.conn.exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON sendqueue BEGIN SELECT RAISE(ABORT, 'delete refused'); END"));
    QVERIFY_THROWS_EXCEPTION(DbError, clearList(f.conn));
    QCOMPARE(cacheSize(), 123);
    QVERIFY_THROWS_EXCEPTION(DbError, removeMatching(f.conn, {{QString(), QStringLiteral("手机号码"), QStringLiteral("含有"), QStringLiteral("1")}}));
    QCOMPARE(cacheSize(), 123);
}

void TestQueueCommands::shuffleKeepsNumbersWithFreshIds_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<bool>("leftover");
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QString::number(13800000000LL + i % 150); // some numbers twice
    many << kNull << kNull << "";
    QTest::newRow("rows with duplicates and nulls") << many << false;
    QTest::newRow("scratch table left over") << many << true;
    QTest::newRow("empty queue") << QStringList() << false;
    QTest::newRow("empty queue, scratch table left over") << QStringList() << true;
}

void TestQueueCommands::shuffleKeepsNumbersWithFreshIds()
{
    QFETCH(QStringList, numbers);
    QFETCH(bool, leftover);
    Fixture f;
    fillQueue(f.conn, withNulls(numbers));
    if (leftover)
        f.conn.exec(QStringLiteral("CREATE TABLE sendqueue_temp AS SELECT * FROM sendqueue"));
    const std::vector<Row> old = rows(f.conn);
    const qint64 oldMax = old.empty() ? 0 : old.back().id;

    shuffleList(f.conn);

    const std::vector<Row> now = rows(f.conn);
    QVERIFY(!tableExists(f.conn, QStringLiteral("sendqueue_temp")));
    QStringList a = mobiles(old), b = mobiles(now);
    const QStringList order = b;
    a.sort();
    b.sort();
    QCOMPARE(b, a);
    for (const Row &r : now)
        QVERIFY2(r.id > oldMax, "every ID is new");
    QVERIFY2(queueIndexExists(f.conn), "the index is built again");
    if (numbers.size() > 100)
        QVERIFY2(order != mobiles(old), "the order changed");
}

void TestQueueCommands::shuffleFailureLeavesQueue()
{
    Fixture f;
    fillQueue(f.conn, {"138", "139", "130", "138"});
    const std::vector<Row> old = rows(f.conn);
    // The inserts of the last steps fail, after the queue was emptied.
    f.conn.exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON sendqueue BEGIN SELECT RAISE(ABORT, 'insert refused'); END"));
    try {
        shuffleList(f.conn);
        QFAIL("the shuffle did not report the failure");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("insert refused")), qPrintable(e.message()));
    }
    QVERIFY(rows(f.conn) == old);
    QVERIFY(!tableExists(f.conn, QStringLiteral("sendqueue_temp")));
    QVERIFY2(queueIndexExists(f.conn), "the failure takes the drop of the index back");
    QVERIFY(!f.conn.inTransaction());
}

void TestQueueCommands::shuffleOrderIsUniform()
{
    // 600 shuffles of three rows: each of the six orders is expected 100
    // times. The bound is the chi-square value that a fair shuffle passes
    // with probability 1 - 1e-6 (5 degrees of freedom).
    // Every run starts from the same order: repeated shuffles of one queue
    // would even out a biased shuffle.
    Fixture f;
    std::map<QString, int> seen;
    const int runs = 600;
    for (int i = 0; i < runs; ++i) {
        f.conn.exec(QStringLiteral("DELETE FROM sendqueue"));
        fillQueue(f.conn, {"a", "b", "c"});
        shuffleList(f.conn);
        ++seen[queueNumbers(f.conn).join(QString())];
    }
    QCOMPARE(seen.size(), size_t(6));
    double chi = 0;
    for (const auto &[order, count] : seen)
        chi += (count - 100.0) * (count - 100.0) / 100.0;
    QVERIFY2(chi < 35.9, qPrintable(QStringLiteral("chi-square %1").arg(chi)));
}

// The one pass removes exactly the rows the statement would, on a list with
// repeats in every case and order, NULLs and empty texts among them.
void TestQueueCommands::onePassDuplicateFilterMatchesTheStatement()
{
    QRandomGenerator rng(31);
    QStringList numbers;
    const QStringList few{"abc", "ABC", "Abc", "", " 1", "1", "13800138000"};
    for (int i = 0; i < 5000; ++i)
        numbers << (rng.bounded(10) == 0 ? kNull
                    : rng.bounded(3) == 0 ? few[rng.bounded(int(few.size()))]
                                          : QString::number(13000000000LL + rng.bounded(3000)));
    Fixture ours;
    fillQueue(ours.conn, withNulls(numbers));
    Fixture theirs;
    fillQueue(theirs.conn, withNulls(numbers));
    const qint64 removed = removeDuplicates(ours.conn);
    theirs.conn.exec(SendQueue::removeDuplicatesStatement());
    const std::vector<Row> kept = rows(ours.conn);
    QVERIFY(kept == rows(theirs.conn));
    QCOMPARE(removed, qint64(numbers.size()) - qint64(kept.size()));
    QVERIFY(removed > 1000);
}

QTEST_GUILESS_MAIN(TestQueueCommands)
#include "test_queue_commands.moc"
