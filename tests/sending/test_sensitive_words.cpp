// The sensitive-word check: every occurrence in one pass, in the form the
// carriers compare (no case, full-width as narrow), and the operator's file.
#include "sending/sensitive_words.h"
#include "testkit.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <set>
#include <tuple>

using namespace qunfa;

namespace {

// Every (word, start) pair the text holds, by brute force.
std::set<std::pair<QString, qsizetype>> bruteForce(const QStringList &words, const QString &text)
{
    std::set<std::pair<QString, qsizetype>> out;
    QString t = text;
    // Folding replaces one UTF-16 unit by one, so a position in t is also a position in text.
    for (QChar &c : t)
        c = QChar(SensitiveWords::fold(c.unicode()));
    for (const QString &w : words) {
        QString f = w;
        for (QChar &c : f)
            c = QChar(SensitiveWords::fold(c.unicode()));
        // Goes on from at + 1, not from the end of the match, so overlapping occurrences count:
        // "aa" in "aaa" is found at 0 and at 1.
        for (qsizetype at = t.indexOf(f); at >= 0; at = t.indexOf(f, at + 1))
            out.insert({w, at});
    }
    return out;
}

// Puts the hits into the same form as bruteForce() so that the two sets can be compared. A set has
// no order; the order of hits is checked by find(), which compares lists.
std::set<std::pair<QString, qsizetype>> found(const SensitiveWords &words, const QString &text)
{
    std::set<std::pair<QString, qsizetype>> out;
    for (const SensitiveWords::Hit &h : words.find(text)) {
        const QString w = words.words()[h.word];
        out.insert({w, h.start});
    }
    return out;
}

} // namespace

// Checks the matcher in two ways: fixed cases with their exact hits, and random lists compared
// with a plain search for each word. Both go by the words as words() returns them, since a hit
// holds an index into that list and not the word itself. The last test covers reading the words
// from a file.
class TestSensitiveWords : public QObject {
    Q_OBJECT
private slots:
    void find_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected"); // "word@start", in the order they end
        const QStringList cn{"发票", "代开发票", "套现"};
        QTest::newRow("none") << cn << "您的订单已发货" << QStringList{};
        QTest::newRow("one") << cn << "可开发票" << QStringList{"发票@2"};
        // Both words end on the last character; the longer one, from 1, is reported before the
        // shorter one, from 3.
        QTest::newRow("a word inside a longer one") << cn << "请代开发票" << QStringList{"代开发票@1", "发票@3"};
        QTest::newRow("twice") << cn << "套现套现" << QStringList{"套现@0", "套现@2"};
        QTest::newRow("broken by a blank") << cn << "发 票" << QStringList{};
        QTest::newRow("at both ends") << cn << "发票与套现" << QStringList{"发票@0", "套现@3"};
        const QStringList classic{"he", "she", "his", "hers"};
        // "she" covers 1 to 3 and "he" 2 to 3, so both end at the e; "hers" covers 2 to 5 and ends
        // last. The search must go on from "he" into "hers" after reporting "she".
        QTest::newRow("overlaps on the fail chain") << classic << "ushers" << QStringList{"she@1", "he@2", "hers@2"};
        const QStringList latin{"VIP", "ｓｅｘ"};
        QTest::newRow("no case") << latin << "尊贵的vip客户" << QStringList{"VIP@3"};
        QTest::newRow("full-width text") << latin << "ＶＩＰ专享" << QStringList{"VIP@0"};
        // The hit carries the word as it stands in the list, full-width, not as it was written in
        // the text.
        QTest::newRow("full-width word") << latin << "SEX" << QStringList{"ｓｅｘ@0"};
        QTest::newRow("empty list") << QStringList{} << "发票" << QStringList{};
        // If the blank were kept as a word, it would be found at 1 in "a b".
        QTest::newRow("blank words are none") << QStringList{" ", ""} << "a b" << QStringList{};
    }
    void find()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const SensitiveWords list(words);
        QStringList got;
        for (const SensitiveWords::Hit &h : list.find(text))
            got << QStringLiteral("%1@%2").arg(list.words()[h.word]).arg(h.start);
        QCOMPARE(got, expected);
        QCOMPARE(list.contains(text), !expected.isEmpty());
        // Passed in empty; mark() has to size it to one flag for each word, as the loop reads seen
        // at each index of words().
        std::vector<bool> seen;
        QCOMPARE(list.mark(text, seen), !expected.isEmpty());
        for (qsizetype i = 0; i < list.words().size(); ++i) {
            const bool in = std::any_of(expected.begin(), expected.end(), [&](const QString &e) {
                return e.section(u'@', 0, 0) == list.words()[i];
            });
            QCOMPARE(bool(seen[size_t(i)]), in);
        }
    }

    // Many random lists and texts over a small alphabet, where words share
    // prefixes and suffixes at every turn, against a search per word.
    void agreesWithASearchPerWord()
    {
        // A fixed seed makes a failing round come back the same on the next run.
        QRandomGenerator rng(20261218);
        // The full-width Ａ folds to the same character as a, so lists can hold words that differ
        // in spelling alone.
        const QString alphabet = QStringLiteral("ab票发Ａ");
        auto randomText = [&](int minLen, int maxLen) {
            QString s;
            // bounded() excludes its limit, hence the + 1: randomText(1, 5) gives 1 plus 0 to 4
            // characters.
            const int n = minLen + int(rng.bounded(maxLen - minLen + 1));
            for (int i = 0; i < n; ++i)
                s += alphabet[int(rng.bounded(int(alphabet.size())))];
            return s;
        };
        for (int round = 0; round < 300; ++round) {
            QStringList words;
            for (int i = 0, n = 1 + int(rng.bounded(12)); i < n; ++i) {
                const QString w = randomText(1, 5);
                // Drops exact repeats only; "a" and "Ａ" may both go into the list.
                if (!words.contains(w))
                    words << w;
            }
            const SensitiveWords list(words);
            // Words equal once folded ("A" and "Ａ") count as one.
            QStringList kept = list.words();
            for (int t = 0; t < 5; ++t) {
                const QString text = randomText(0, 40);
                auto expected = bruteForce(kept, text);
                // A word folded like an earlier one is found under the earlier.
                auto got = found(list, text);
                // Credits each occurrence to the first kept word with the same folded form. Should
                // kept hold both "a" and "Ａ", brute force reports ("a", 0) and ("Ａ", 0) for the
                // text "a", and the set merges them into ("a", 0).
                std::set<std::pair<QString, qsizetype>> expectedFirst;
                for (const auto &[w, at] : expected) {
                    QString f = w;
                    for (QChar &c : f)
                        c = QChar(SensitiveWords::fold(c.unicode()));
                    QString first;
                    for (const QString &k : kept) {
                        QString g = k;
                        for (QChar &c : g)
                            c = QChar(SensitiveWords::fold(c.unicode()));
                        if (g == f) {
                            first = k;
                            break;
                        }
                    }
                    expectedFirst.insert({first, at});
                }
                QVERIFY2(got == expectedFirst, qPrintable(words.join(u',') + QStringLiteral(" in ") + text));
            }
        }
    }

    // The operator's file: one word a line, comments and blanks no words;
    // the home gets the shipped example once and keeps its own edits.
    void fileOfTheHome()
    {
        test::TempHome home;
        const QString path = SensitiveWords::fileIn(home.paths());
        QVERIFY(QFile::exists(path));
        Text why;
        const SensitiveWords example = SensitiveWords::forHome(home.paths(), &why);
        QVERIFY(why.isEmpty());
        QVERIFY(example.words().contains(QStringLiteral("发票")));
        // No # in the words means that no comment line of the example was taken for one.
        QVERIFY(!example.words().join(u' ').contains(u'#'));

        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A comment, an empty line, a word with blanks around it and a CRLF end, and a plain word:
        // two trimmed words must remain. The file is closed before forHome() reads it, so the
        // buffered bytes are on disk.
        f.write("# 我们自己的\n\n  优惠券 \r\n秒杀\n");
        f.close();
        const SensitiveWords own = SensitiveWords::forHome(home.paths(), &why);
        QCOMPARE(own.words(), (QStringList{"优惠券", "秒杀"}));

        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path)); // a folder where the file should be
        // Reading a folder fails whoever runs the test, which withdrawn file permissions would not
        // ensure for root. The result must be no list at all, as distinct from an empty list, with
        // the reason in why.
        const std::optional<QStringList> none = SensitiveWords::readFile(path, &why);
        QVERIFY(!none);
        QVERIFY(why.zh().contains(QStringLiteral("无法读取敏感词文件")));
    }
};

QTEST_GUILESS_MAIN(TestSensitiveWords)
#include "test_sensitive_words.moc"
