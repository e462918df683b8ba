// The info.db builder and the info.db the build ships.
#include "core/build_config.h"
#include "core/text_codec.h"
#include "storage/recipient_db.h"
#include "storage/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>

using namespace qunfa;

namespace {

// The builder uses this key when it gets no --password-file, so every database built without that
// option has to open with it.
const QString kBuildPassword = QStringLiteral(QUNFA_BUILD_DB_PASSWORD);

// An unset variable gives an empty string, and the paths made from it would then start at the root
// directory, so the run needs QUNFA_BIN_DIR set.
QString binDir() { return qEnvironmentVariable("QUNFA_BIN_DIR"); }
QString dataDir() { return QStringLiteral(QUNFA_DATA_DIR); }

// The -1 stays when the builder did not start, ran out of time or crashed. A bare code != 0
// therefore does not tell a refusal from a run that broke down, which is why most failure tests
// also look at err or at the files left behind.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the builder to its end and collects both output streams. The arguments go to the process as
// a list with no shell between, so spaces and Chinese text in paths need no quoting.
Run runBuilder(const QStringList &args)
{
    QProcess p;
    p.start(binDir() + QStringLiteral("/qunfa-mkinfodb"), args);
    Run r;
    // False covers both a failed start and a run longer than two minutes (the limit is in
    // milliseconds). The caller then gets code -1 with empty texts.
    if (!p.waitForFinished(120000))
        return r;
    // Qt defines the exit code just for a normal exit, so a crash is mapped to -1 here.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Every row of a query as its columns joined with commas.
QStringList rows(Connection &conn, const QString &sql, std::optional<qint64> param = std::nullopt)
{
    Statement s = conn.prepare(sql);
    // Parameters count from 1, while the columns read below count from 0.
    if (param)
        s.bind(1, *param);
    QStringList out;
    while (s.next()) {
        QStringList cols;
        for (int i = 0; i < s.columnCount(); ++i)
            cols << s.text(i);
        // A comma inside a value is not escaped. Callers that split a row again rely on columns
        // such as IDs and sections, which hold none.
        out << cols.join(u',');
    }
    return out;
}

// Gives the first column of the first row. Without a row the result is -1, which no count can
// equal, so an empty result cannot pass for an expected 0.
qint64 scalar(Connection &conn, const QString &sql)
{
    Statement s = conn.prepare(sql);
    return s.next() ? s.integer(0) : -1;
}

// A file that cannot be opened looks the same as an empty one, so a caller that compares contents
// has to check first that it got something.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly empties an existing file, while Append keeps it and adds at the end. The file is
// closed on return, so a builder started afterwards reads the complete contents.
bool writeFile(const QString &path, const QByteArray &bytes, bool append = false)
{
    QFile f(path);
    return f.open(append ? QIODevice::Append : QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The line numbers that the builder blamed in file, ascending.
QList<int> blamedLines(const QString &err, const QString &fileName)
{
    QList<int> lines;
    // The name is escaped so that the dot in real.csv matches a dot alone. From "real.csv:12:" the
    // capture takes 12.
    const QRegularExpression re(QRegularExpression::escape(fileName) + QStringLiteral(":(\\d+):"));
    for (auto it = re.globalMatch(err); it.hasNext();)
        lines << it.next().captured(1).toInt();
    // Repeats are kept, so a line blamed twice makes the comparison with the expected list fail.
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

// The tests share the copied database in m_dir and open their own connections to it. Those that
// need a builder run write to paths of their own, so they do not depend on one another's output.
class TestMkInfoDb : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shipped; // a copy: opening a database switches it to WAL, and bin/ is shared

private Q_SLOTS:
    // Qt Test runs this slot before the others and skips them if it fails, so they can take
    // m_shipped as present.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_shipped = m_dir.filePath(QStringLiteral("shipped.db"));
        QVERIFY2(QFile::copy(binDir() + QStringLiteral("/info.db"), m_shipped), "the build did not make bin/info.db");
    }

    // A wrong key has to fail in open() itself, not in some later query. The inner block ends the
    // failed connection before the right key is tried on the same file.
    void shippedDatabaseOpensOnlyWithTheBuildPassword()
    {
        {
            Connection wrong(m_shipped, QStringLiteral("not-the-key"));
            QVERIFY_THROWS_EXCEPTION(DbError, wrong.open());
        }
        Connection conn(m_shipped, kBuildPassword);
        conn.open();
        // SQLite makes sqlite_sequence itself for AUTOINCREMENT tables, so it is left out. The
        // names sort by byte value: capitals come first, and the underscore comes before small
        // letters, which puts send_runs ahead of sendqueue. A new table has to be added to the
        // list at that place.
        QCOMPARE(rows(conn, QStringLiteral("SELECT type || ' ' || name FROM sqlite_master "
                                           "WHERE type IN ('table', 'view') AND name <> 'sqlite_sequence' ORDER BY name")),
                 QStringList({QStringLiteral("table CarrierPrefix"), QStringLiteral("table SectionNum"), QStringLiteral("table city"),
                              QStringLiteral("table delivery"), QStringLiteral("table delivery_cursor"), QStringLiteral("table delivery_msg"), QStringLiteral("table delivery_orphans"),
                              QStringLiteral("table delivery_runs"),
                              QStringLiteral("table optout"), QStringLiteral("table province"), QStringLiteral("table queue_fields"),
                              QStringLiteral("table saved_templates"),
                              QStringLiteral("table send_charges"), QStringLiteral("table send_journal"),
                              QStringLiteral("table send_progress"), QStringLiteral("table send_refused"),
                              QStringLiteral("table send_runs"), QStringLiteral("table sendqueue"),
                              QStringLiteral("view v_SectionNum")}));
        // The shipped file carries the schema version the program is compiled with, and its queue
        // starts empty.
        QCOMPARE(scalar(conn, QStringLiteral("PRAGMA user_version")), qint64(kSchemaVersion));
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM sendqueue")), 0);
    }

    void provincesAndCitiesAreComplete()
    {
        Connection conn(m_shipped, kBuildPassword);
        conn.open();
        // Mainland China: 31 provincial divisions; 333 prefecture-level ones
        // (293 cities, 7 prefectures, 30 autonomous prefectures, 3 leagues)
        // plus the 4 municipalities as their own cities.
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(DISTINCT provName) FROM province")), 31);
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(DISTINCT CityName) FROM city")), 337);
        // The same number with and without DISTINCT means that no city name occurs twice.
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city")), 337);
        // The four endings exclude one another and add up to the whole table: 30 + 7 + 3 + 297 =
        // 337. The 297 are the 293 cities and the 4 municipalities, so a name with any other
        // ending would upset the sum.
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city WHERE CityName LIKE '%自治州'")), 30);
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city WHERE CityName LIKE '%地区'")), 7);
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city WHERE CityName LIKE '%盟'")), 3);
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city WHERE CityName LIKE '%市'")), 297);
        // Each municipality is a province whose one city has the same name. A second city under it
        // would make the list longer than one and fail.
        for (const QString &m : {QStringLiteral("北京市"), QStringLiteral("天津市"), QStringLiteral("上海市"), QStringLiteral("重庆市")})
            QCOMPARE(rows(conn, QStringLiteral("SELECT c.CityName FROM city c JOIN province p ON p.ID = c.provid "
                                               "WHERE p.provName = '%1'").arg(m)),
                     QStringList{m});

        // The link is checked both ways: no city points to a missing province, and no province is
        // left without a city.
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city WHERE provid NOT IN (SELECT ID FROM province)")), 0);
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM province WHERE ID NOT IN (SELECT provid FROM city)")), 0);
        // A city ID is its province ID times 100 plus a number below 100. Integer division gives
        // the province back: 1901 / 100 is 19 and 709 / 100 is 7.
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city WHERE ID / 100 <> provid")), 0);
    }

    void sampleSectionsAreWellFormedAndReachableByProvince()
    {
        Connection conn(m_shipped, kBuildPassword);
        conn.open();
        // GLOB has to match the whole value, so a section is exactly seven digits starting with 1,
        // such as 1380010.
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM SectionNum WHERE length(mob_head) <> 7 "
                                             "OR mob_head NOT GLOB '1[0-9][0-9][0-9][0-9][0-9][0-9]'")), 0);
        const qint64 total = scalar(conn, QStringLiteral("SELECT count(*) FROM SectionNum"));
        QVERIFY(total > 0);
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(DISTINCT mob_head) FROM SectionNum")), total);
        // Every city needs at least one section of carrier 0 (移动) and one of carrier 1 (联通), or a
        // choice of city and carrier would come up empty.
        for (int type : {0, 1})
            QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city c WHERE NOT EXISTS "
                                                 "(SELECT 1 FROM SectionNum s WHERE s.CityId = c.ID AND s.mob_type = %1)")
                                      .arg(type)),
                     0);

        // Each section starts with a prefix that carriers.csv gives to its
        // carrier, the longest one counting (1349 is not 134's).
        QHash<QString, QString> carrierOf;
        for (const QByteArray &line : fileBytes(dataDir() + QStringLiteral("/carriers.csv")).split('\n'))
            if (!line.isEmpty() && !line.startsWith('#'))
                carrierOf.insert(QString::fromUtf8(line.split(',').value(0)), QString::fromUtf8(line.split(',').value(1).trimmed()));
        // Makes sure that the file was read and that it has a four-digit prefix, without which the
        // rule of the longest prefix would go untested.
        QVERIFY(carrierOf.contains(QStringLiteral("1349")));
        for (const QString &row : rows(conn, QStringLiteral("SELECT mob_head, mob_type FROM SectionNum"))) {
            const QStringList f = row.split(u',');
            // Four digits are looked up first and three are the fallback. 1349001 finds 1349,
            // while 1380010 finds no 1380 and takes the carrier of 138.
            QVERIFY2(carrierOf.value(f[0].left(4), carrierOf.value(f[0].left(3))) == f[1], qPrintable(row));
        }

        // A province lists through v_SectionNum exactly the sections of its
        // cities, with and without the carrier filter of the section dialog.
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM v_SectionNum")), total);
        const QStringList provinces = rows(conn, QStringLiteral("SELECT ID FROM province"));
        // The filter is appended to a WHERE clause that already has a condition, hence the leading
        // "and". The empty one stands for no carrier choice.
        for (const QString &filter : {QString(), QStringLiteral(" and mob_type=0"), QStringLiteral(" and mob_type=1")}) {
            for (const QString &p : provinces) {
                QStringList viaCities;
                // The first column of city has to stay the ID, because the section() call below
                // cuts it out of the joined row.
                for (const QString &c : rows(conn, QStringLiteral("select * from city where provid=") + p))
                    viaCities += rows(conn, QStringLiteral("select mob_head from SectionNum where CityId=:CityId") + filter,
                                      c.section(u',', 0, 0).toLongLong());
                // The parameter is called :CityId here too, although it carries a province ID.
                // That works because rows() binds by position and not by name.
                QStringList viaView = rows(conn, QStringLiteral("select mob_head from v_SectionNum where ProvId=:CityId") + filter,
                                           p.toLongLong());
                // Neither query has an ORDER BY, and one list is gathered city by city, so both
                // are sorted before they are compared.
                viaCities.sort();
                viaView.sort();
                // Two empty lists would agree as well, so a province without sections has to fail
                // here.
                QVERIFY(!viaView.isEmpty());
                QCOMPARE(viaView, viaCities);
            }
        }

        // The sample is deterministic: a new build gives the same rows.
        const QString fresh = m_dir.filePath(QStringLiteral("fresh.db"));
        const Run run = runBuilder({QStringLiteral("--out"), fresh, QStringLiteral("--data"), dataDir()});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        Connection again(fresh, kBuildPassword);
        again.open();
        // mob_head is unique, as checked above, so this order is fixed and the two lists can be
        // compared row by row.
        const QString all = QStringLiteral("SELECT mob_head, CityId, mob_type FROM SectionNum ORDER BY mob_head");
        QCOMPARE(rows(again, all), rows(conn, all));
    }

    // The prefix table the clean-up commands classify by: today's prefixes.
    void carrierPrefixesAreTheRealOnes()
    {
        Connection conn(m_shipped, kBuildPassword);
        conn.open();
        // Finds the carrier of a number by its longest matching prefix, or -1 if none matches. The
        // || binds tighter than GLOB, so the pattern is the prefix plus '*'. 13491234567 matches
        // both 134 and 1349, and the descending length picks 1349, which gives 2.
        const auto carrier = [&](const QString &number) {
            Statement s = conn.prepare(QStringLiteral(
                "SELECT mob_type FROM CarrierPrefix WHERE ? GLOB prefix || '*' ORDER BY length(prefix) DESC LIMIT 1"));
            s.bind(1, number);
            return s.next() ? int(s.integer(0)) : -1;
        };
        // The number beside each list is the mob_type expected for its prefixes. The last group
        // must be absent from the table, so its numbers have to give -1.
        const QList<std::pair<QStringList, int>> expected{
            {{"134", "135", "136", "137", "138", "139", "147", "150", "151", "152", "157", "158", "159", "172",
              "178", "182", "183", "184", "187", "188", "195", "197", "198"}, 0},
            {{"130", "131", "132", "145", "155", "156", "166", "175", "176", "185", "186", "196"}, 1},
            {{"133", "1349", "149", "153", "173", "177", "180", "181", "189", "190", "191", "193", "199"}, 2},
            {{"192"}, 3},
            {{"140", "162", "165", "167", "170", "171", "174", "100", "120"}, -1},
        };
        // Each prefix is filled up to eleven digits: 138 becomes 13812345678 and 1349 becomes
        // 13491234567. The filling starts with 1, so 134 becomes 13412345678 and does not run into
        // 1349.
        for (const auto &[prefixes, type] : expected)
            for (const QString &p : prefixes)
                QVERIFY2(carrier(p + QStringLiteral("12345678").left(11 - p.size())) == type, qPrintable(p));
        // The groups above with a carrier hold 23 + 12 + 13 + 1 = 49 prefixes, so the table has no
        // others. Adding a prefix to carriers.csv means changing both the lists and this number.
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM CarrierPrefix")), 49);

        // A list of the operator's own replaces the shipped one.
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("prefixes.csv"));
        const QString out = dir.filePath(QStringLiteral("info.db"));
        // Carriers may be given as words, short or with 中国 in front. 1300 is taken out of 130 and
        // given to another carrier, which the checks below build on.
        QVERIFY(writeFile(list, "138,移动\n130,中国联通\n1300,电信\n199,广电\n"));
        Run run = runBuilder({QStringLiteral("--out"), out, QStringLiteral("--data"), dataDir(),
                              QStringLiteral("--carriers"), list});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        Connection own(out, kBuildPassword);
        own.open();
        // The prefixes sort as text, so 1300 comes between 130 and 138.
        QCOMPARE(rows(own, QStringLiteral("SELECT prefix, mob_type FROM CarrierPrefix ORDER BY prefix")),
                 QStringList({"130,1", "1300,2", "138,0", "199,3"}));
        // 130 is the one prefix of 联通 in this list, but numbers under 1300 belong to 电信. The
        // generated sample has to leave that range out.
        QCOMPARE(scalar(own, QStringLiteral("SELECT count(*) FROM SectionNum WHERE mob_head GLOB '1300*'")), 0);

        // Without a three-digit prefix for 联通 no sample can be made.
        QVERIFY(writeFile(list, "138,0\n1300,1\n"));
        // The output exists from the run before, so --force is needed to get past that refusal and
        // reach the error about the prefix.
        run = runBuilder({QStringLiteral("--out"), out, QStringLiteral("--data"), dataDir(),
                          QStringLiteral("--carriers"), list, QStringLiteral("--force")});
        QVERIFY(run.code != 0);
        QVERIFY2(run.err.contains(QStringLiteral("no three-digit prefix for 联通")), qPrintable(run.err));
    }

    // A row with an empty expected list stands for a build that must be refused as a whole. Bad
    // lines are counted from 1 over the raw file, with headers, comments and blank lines included.
    void sectionList_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("expected"); // section,city ID,carrier
        QTest::addColumn<QList<int>>("badLines");

        // A city may be given by ID, by full name or by its name without the ending, so 延边 finds
        // 延边朝鲜族自治州 under 709. The expected rows are in order of section, not in the order of the
        // input.
        QTest::newRow("IDs, names, carrier words, quotes, header")
            << QByteArray("section,city,carrier\n"
                          "1380010,101,0\n"
                          "1300000,北京市,1\n"
                          "1391234, 广州 ,移动\n"
                          "\"1861234\",\"延边\",\"中国联通\"\n")
            << QStringList{"1300000,101,1", "1380010,101,0", "1391234,1901,0", "1861234,709,1"} << QList<int>{};
        // The list is not UTF-8, so the builder has to recognise the encoding before it can look
        // up the city names.
        QTest::newRow("GB18030, CR LF, comments and blank lines")
            << toGb18030(QStringLiteral("1350000,石家庄,移动\r\n# 注释\r\n\r\n1550000,乌鲁木齐市,联通\r\n"))
            << QStringList{"1350000,301,0", "1550000,3101,1"} << QList<int>{};
        // One run has to report all eleven faults and not stop at the first. The two good lines
        // must not be blamed, yet they do not save the build: nothing is written.
        QTest::newRow("every kind of bad line")
            << QByteArray("1380010,101,0\n"    // 1 good
                          "138001,101,0\n"     // 2 six digits
                          "13800100,101,0\n"   // 3 eight digits
                          "2380010,101,0\n"    // 4 not a mobile section
                          "1380011,9999,0\n"   // 5 no such city ID
                          "1380012,火星市,0\n" // 6 no such city
                          "1380013,张家,0\n"   // 7 张家口市 or 张家界市
                          "1380014,101,2\n"    // 8 no such carrier
                          "1300015,101,移动\n" // 9 130 belongs to 联通
                          "1380010,201,0\n"    // 10 repeats line 1
                          "1380016,101\n"      // 11 a field missing
                          "\"1380017,101,0\n"  // 12 unbalanced quote
                          "1390000,天津,移动\n") // 13 good
            << QStringList{} << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // No line is at fault, so none is blamed, but a list without any section still has to
        // fail.
        QTest::newRow("only a header") << QByteArray("section,city,carrier\n") << QStringList{} << QList<int>{};
    }

    void sectionList()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, expected);
        QFETCH(QList<int>, badLines);

        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("real.csv"));
        const QString out = dir.filePath(QStringLiteral("info.db"));
        QVERIFY(writeFile(list, csv));
        const Run run = runBuilder({QStringLiteral("--out"), out, QStringLiteral("--data"), dataDir(),
                                    QStringLiteral("--sections"), list});
        // This comes before the split into success and failure because it holds for both: a good
        // list must have no line blamed.
        QCOMPARE(blamedLines(run.err, QStringLiteral("real.csv")), badLines);
        if (expected.isEmpty()) {
            QVERIFY(run.code != 0);
            // A refused build leaves neither an output file nor a partly written one beside the
            // list.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("real.csv")});
            return;
        }
        QVERIFY2(run.code == 0, qPrintable(run.err));
        Connection conn(out, kBuildPassword);
        conn.open();
        QCOMPARE(rows(conn, QStringLiteral("SELECT mob_head, CityId, mob_type FROM SectionNum ORDER BY mob_head")), expected);
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city")), 337);
    }

    // Each line is added to otherwise good data and breaks one rule, so that the builder cannot
    // refuse it for another reason.
    void faultyReferenceData_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("line");

        // 3201 / 100 is 32, so the ID fits its province and the missing province 32 is the fault.
        QTest::newRow("city of an unknown province") << QStringLiteral("cities.csv") << QByteArray("3201,32,某市");
        // 412 / 100 is 4 and not 3. In the next row 312 does fit province 3, so there the repeated
        // name is what counts.
        QTest::newRow("city ID outside its province") << QStringLiteral("cities.csv") << QByteArray("412,3,某市");
        QTest::newRow("city name twice") << QStringLiteral("cities.csv") << QByteArray("312,3,石家庄市");
        QTest::newRow("province ID twice") << QStringLiteral("provinces.csv") << QByteArray("5,某省");
        QTest::newRow("prefix twice") << QStringLiteral("carriers.csv") << QByteArray("138,1");
        // 174 is not among the shipped prefixes, so the carrier 9 is the one thing wrong here.
        QTest::newRow("carrier unknown") << QStringLiteral("carriers.csv") << QByteArray("174,9");
        QTest::newRow("prefix of five digits") << QStringLiteral("carriers.csv") << QByteArray("17401,2");
    }

    void faultyReferenceData()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, line);

        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        // The builder takes a whole directory as --data, so all the CSV files are copied and the
        // source data stays unchanged.
        for (const QString &name : QDir(dataDir()).entryList({QStringLiteral("*.csv")}, QDir::Files))
            QVERIFY(QFile::copy(dataDir() + u'/' + name, data + u'/' + name));
        const QByteArray before = fileBytes(data + u'/' + file);
        QVERIFY(writeFile(data + u'/' + file, line + '\n', true));
        // The added line comes after all the existing line breaks: a file with 40 of them gets its
        // new line as number 41. This relies on each data file ending in a line break, or the
        // added text would join the last line.
        const int lineNumber = int(before.count('\n')) + 1;

        const QString out = dir.filePath(QStringLiteral("info.db"));
        const Run run = runBuilder({QStringLiteral("--out"), out, QStringLiteral("--data"), data});
        QVERIFY(run.code != 0);
        QCOMPARE(blamedLines(run.err, file), QList<int>{lineNumber});
        QVERIFY(!QFile::exists(out));
    }

    void replacesOnlyWhenForcedAndKeepsTheOldFileOnFailure()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("info.db"));
        const QString passwordFile = dir.filePath(QStringLiteral("password"));
        // The file ends in a line break, but the password used to open the database below does
        // not, so the builder has to drop it. The Chinese characters check that the key is read as
        // UTF-8.
        QVERIFY(writeFile(passwordFile, "own key 口令\n"));
        const QStringList base{QStringLiteral("--out"), out, QStringLiteral("--data"), dataDir()};

        Run run = runBuilder(base + QStringList{QStringLiteral("--password-file"), passwordFile});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // The password must not show up in what the builder prints.
        QVERIFY(!run.out.contains(QStringLiteral("own key")) && !run.err.contains(QStringLiteral("own key")));
        {
            Connection byDefault(out, kBuildPassword);
            QVERIFY_THROWS_EXCEPTION(DbError, byDefault.open());
            Connection own(out, QStringLiteral("own key 口令"));
            own.open();
            QCOMPARE(scalar(own, QStringLiteral("SELECT count(*) FROM province")), 31);
        }
        // Read after both connections are gone, because opening a database can change its file.
        // From here on nothing opens it until the forced build, so the bytes can be compared
        // exactly.
        const QByteArray first = fileBytes(out);
        QVERIFY(!first.isEmpty());

        // Without --force an existing file is refused, and the message has to name the option that
        // allows it.
        run = runBuilder(base);
        QVERIFY(run.code != 0);
        QVERIFY(run.err.contains(QStringLiteral("--force")));
        QCOMPARE(fileBytes(out), first);

        // A failed build leaves the old file alone even when forced.
        const QString badList = dir.filePath(QStringLiteral("bad.csv"));
        QVERIFY(writeFile(badList, "123,101,0\n"));
        run = runBuilder(base + QStringList{QStringLiteral("--force"), QStringLiteral("--sections"), badList});
        QVERIFY(run.code != 0);
        QCOMPARE(fileBytes(out), first);

        // No password file is given this time. That the result opens with the build password
        // proves that the old database was really replaced.
        run = runBuilder(base + QStringList{QStringLiteral("--force")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        Connection conn(out, kBuildPassword);
        conn.open();
        QCOMPARE(scalar(conn, QStringLiteral("SELECT count(*) FROM city")), 337);
        // Closing the last connection lets SQLite remove its -wal and -shm files, which would
        // otherwise appear in the listing below.
        conn.close();
        // Hidden files are listed too, so a temporary file left by any of the four runs would be
        // noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("bad.csv"), QStringLiteral("info.db"), QStringLiteral("password")}));
    }
};

// A core application without a display is enough, as the tests only need files and processes.
QTEST_GUILESS_MAIN(TestMkInfoDb)
#include "test_mkinfodb.moc"
