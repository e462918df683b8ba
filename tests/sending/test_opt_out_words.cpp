// Replies that ask to be put on the opt-out list, and the operator's own
// opt-out words in config.dat.
#include "sending/opt_out.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QTest>

using namespace qunfa;
using test::TempHome;

// The first test checks the matching rule with words passed in directly; the second checks how the
// operator's words are stored and then fed to that same rule.
class TestOptOutWords : public QObject {
    Q_OBJECT
private slots:
    void isOptOutReply_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("optOut");
        const QStringList none;
        // Upper case and surrounding blanks on purpose: the extra words are normalised as the
        // reply is, not compared as written.
        const QStringList own{QStringLiteral("STOP"), QStringLiteral(" 取消 ")};
        QTest::newRow("T") << "T" << none << true;
        QTest::newRow("td lower case") << "td" << none << true;
        QTest::newRow("Td mixed case") << "Td" << none << true;
        QTest::newRow("退订") << "退订" << none << true;
        QTest::newRow("blanks, tab and line end around") << " \tTD \r\n" << none << true;
        QTest::newRow("ideographic space around") << "\u3000退订\u3000" << none << true;
        // Full-width letters match their ordinary forms.
        QTest::newRow("full-width TD") << "ＴＤ" << none << true;
        // The whole reply must be the word once outer blanks are gone. This row and the next four
        // keep ordinary replies that merely contain one from opting a customer out.
        QTest::newRow("word within a sentence") << "请帮我退订" << none << false;
        QTest::newRow("word and punctuation") << "TD。" << none << false;
        QTest::newRow("blank inside") << "T D" << none << false;
        QTest::newRow("word twice") << "TDTD" << none << false;
        QTest::newRow("a longer word that starts with one") << "TDX" << none << false;
        QTest::newRow("empty") << "" << none << false;
        QTest::newRow("blanks only") << "   " << none << false;
        QTest::newRow("operator's word not given") << "stop" << none << false;
        QTest::newRow("operator's word, other case") << "stop" << own << true;
        QTest::newRow("operator's word stored with blanks") << "取消" << own << true;
        QTest::newRow("built-in ones stay with extra words") << "t" << own << true;
        // Both sides are empty after trimming; without this rule a blank reply would count as an
        // opt-out.
        QTest::newRow("an empty extra word matches nothing") << " " << QStringList{QString()} << false;
    }

    void isOptOutReply()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, extra);
        QFETCH(bool, optOut);
        QCOMPARE(OptOutList::isOptOutReply(text, extra), optOut);
    }

    // Kept in config.dat across programs; built-in words and doubles are
    // not stored, a built-in word cannot be removed.
    void operatorWords()
    {
        TempHome home;
        OptOutWords words(home.paths());
        QVERIFY(words.extra().isEmpty());
        // STOP is stored trimmed. td is built in, stop repeats STOP in another case, and "a,b" is
        // refused because the comma separates words in the file.
        OptOutWords::Change c = words.add({QStringLiteral(" STOP "), QStringLiteral("td"), QStringLiteral("取消"),
                                           QStringLiteral("stop"), QStringLiteral("a,b")});
        QCOMPARE(c.changed, (QStringList{"STOP", "取消"}));
        QCOMPARE(c.ignored, (QStringList{"td", "stop", "a,b"}));
        // A new object on the same home shows that add() has already written the words to disk.
        QCOMPARE(OptOutWords(home.paths()).extra(), (QStringList{"STOP", "取消"}));
        QCOMPARE(TIniFileRM(home.paths().config()).ReadString(cfg::kOptOut, cfg::kOptOutWords, QString()),
                 QStringLiteral("STOP,取消"));
        QVERIFY(OptOutList::isOptOutReply(QStringLiteral("Stop"), OptOutWords(home.paths()).extra()));

        // Removal ignores case too, and the result gives the word as passed in, Stop, not as
        // stored. Built-in and unknown words are returned as ignored.
        c = words.remove({QStringLiteral("Stop"), QStringLiteral("TD"), QStringLiteral("never")});
        QCOMPARE(c.changed, QStringList{"Stop"});
        QCOMPARE(c.ignored, (QStringList{"TD", "never"}));
        QCOMPARE(words.extra(), QStringList{"取消"});
        QVERIFY(!OptOutList::isOptOutReply(QStringLiteral("STOP"), words.extra()));
        // TD still matches after the attempt to remove it.
        QVERIFY(OptOutList::isOptOutReply(QStringLiteral("TD"), words.extra()));
    }
};

QTEST_GUILESS_MAIN(TestOptOutWords)
#include "test_opt_out_words.moc"
