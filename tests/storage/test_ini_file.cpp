/*
 * Checks TIniFileRM from two sides: its static encoding functions on plain strings, and whole
 * objects that write to and read from a real file. The file tests share one path in one temporary
 * folder, and init() deletes what lies there, so each test function and each data row starts
 * without a file. A typical test writes through one object and then reads back through the same or
 * a second one, looks at the raw bytes, or expects an IniError. Two tests change process or file
 * state, the default locale and the file mode, and put it back before they end.
 */
#include "storage/ini_file_rm.h"
#include "testkit.h"
#include "core/text_codec.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using qunfa::IniError;
using qunfa::TIniFileRM;

// The folder lives as long as the test object and goes with it. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row.
class TestIniFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("config.dat")); }
    // A file that cannot be opened gives the same empty array as an empty file, so a comparison of
    // two results says something only when the file is known to exist.
    QByteArray fileText() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    // The result of the removal is ignored, since before the first test, and after tests that only
    // read, there is no file to delete.
    void init() { QFile::remove(path()); }

    // The rows differ in bytes per character in GB18030: "a短b" is 1 + 2 + 1 = 4 bytes, "😀x" is 4 +
    // 1 = 5. Lengths counted in characters or in UTF-16 units would pass for the ASCII rows only.
    void encodedLengths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one byte") << QStringLiteral("a");
        QTest::newRow("ascii") << QStringLiteral("127.0.0.1");
        QTest::newRow("chinese") << QStringLiteral("短信群发");
        QTest::newRow("mixed") << QStringLiteral("a短b");
        QTest::newRow("four-byte gb18030") << QStringLiteral("😀x");
    }
    void encodedLengths()
    {
        QFETCH(QString, text);
        const qsizetype l = qunfa::toGb18030(text).size();
        const QString name = TIniFileRM::EncodeName(text);
        const QString value = TIniFileRM::EncodeValue(text);
        // A name takes four characters per byte. A value has four more characters of filler
        // between two groups, but none after the last: 4 * l + 4 * (l - 1) = 8 * l - 4. For "a短b"
        // that is 16 and 28, and for a single byte both are 4.
        QCOMPARE(name.size(), 4 * l);
        QCOMPARE(value.size(), 8 * l - 4);
        // Digits and hyphens alone keep "=" and brackets, which have a meaning in the file's
        // syntax, out of a stored value.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9-]+$")).match(value).hasMatch());
        QCOMPARE(TIniFileRM::EncodeName(text), name); // names are stable
        QCOMPARE(TIniFileRM::DecodeValue(value), text);
        // Bytes of 128 and more give groups that begin with "-".
        const QByteArray bytes = qunfa::toGb18030(text);
        // Names have no filler, so the group of byte i begins at 4 * i. For "a短b" the hyphens
        // stand at 4 and 8, the two bytes of 短, and not at 0 or 12.
        for (qsizetype i = 0; i < l; ++i)
            QCOMPARE(name.at(4 * i) == u'-', quint8(bytes[i]) >= 128);
    }

    void fillerIsSkipped()
    {
        const QString v = TIniFileRM::EncodeValue(QStringLiteral("宋体 12.5"));
        QString changed = v;
        // Filler begins after the first group and returns every eight characters. This text has 9
        // bytes and so 68 characters, which puts eight fillers at 4, 12 and so on up to 60; the
        // bound keeps the last group untouched.
        for (qsizetype pos = 4; pos + 4 <= changed.size(); pos += 8)
            changed.replace(pos, 4, QStringLiteral("0000"));
        // Had the filler been zeros already, the decoding below would compare the same string and
        // prove nothing.
        QVERIFY(changed != v);
        QCOMPARE(TIniFileRM::DecodeValue(changed), QStringLiteral("宋体 12.5"));
    }

    void roundTripThroughFile()
    {
        TIniFileRM ini(path());
        ini.WriteString(QStringLiteral("Server"), QStringLiteral("ServerIp"), QStringLiteral("网关.example"));
        // A key stored with an empty value counts as present: the read further down must give the
        // empty string and not its default "dflt".
        ini.WriteString(QStringLiteral("Server"), QStringLiteral("Empty"), QString());
        ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 3);
        ini.WriteFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 12.5);
        // Encoded, this value is 8 * 5000 - 4 = 39996 characters on one line, so a reader with a
        // short line limit would cut it.
        const QString longValue(5000, u'x');
        ini.WriteString(QStringLiteral("Long"), QStringLiteral("v"), longValue);

        // A second object has not seen the writes, so what it returns can only come from the file.
        TIniFileRM again(path());
        QCOMPARE(again.ReadString(QStringLiteral("Server"), QStringLiteral("ServerIp"), {}), QStringLiteral("网关.example"));
        QCOMPARE(again.ReadString(QStringLiteral("Server"), QStringLiteral("Empty"), QStringLiteral("dflt")), QString());
        QCOMPARE(again.ReadInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 0), 3);
        QCOMPARE(again.ReadFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 0), 12.5);
        QCOMPARE(again.ReadString(QStringLiteral("Long"), QStringLiteral("v"), {}), longValue);
        // Nothing readable is stored.
        const QByteArray raw = fileText();
        QVERIFY(!raw.contains("Server"));
        QVERIFY(!raw.contains("12.5"));
        // Section names, keys and values are all covered: apart from brackets, "=" and line ends
        // the file may hold only digits and hyphens.
        QVERIFY(QRegularExpression(QStringLiteral("^[\\[\\]0-9=\\r\\n-]*$")).match(QString::fromLatin1(raw)).hasMatch());
        QCOMPARE(QFile::permissions(path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        // Overwriting keeps one entry per key.
        again.WriteInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 4);
        QCOMPARE(TIniFileRM(path()).ReadInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 0), 4);
        // Encoded text has no "=", so each one in the file marks an entry. Six writes went to five
        // different keys, and the last one replaced its entry.
        QCOMPARE(fileText().count('='), 5);
    }

    // No file exists here, so every read falls back to its default. The check at the end covers
    // the constructor as well as all the reads before it.
    void defaults()
    {
        TIniFileRM ini(path());
        QCOMPARE(ini.ReadInteger(QStringLiteral("Server"), QStringLiteral("ServerPort"), 80), 80);
        QCOMPARE(ini.ReadFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 0), 0.0);
        QCOMPARE(ini.ReadString(QStringLiteral("Server"), QStringLiteral("ServerIp"), QString()), QString());
        // A missing key with a non-empty default gives the default itself, not decoded.
        QCOMPARE(ini.ReadString(QStringLiteral("Server"), QStringLiteral("ServerIp"), QStringLiteral("abcdefgh")),
                 QStringLiteral("abcdefgh"));
        QVERIFY(!QFile::exists(path())); // reading creates nothing
    }

    // Section and key names are matched exactly. "SMS" and "sms" hold separate entries, and the
    // key "balance" is missing although "Balance" exists.
    void letterCaseOfNames()
    {
        TIniFileRM ini(path());
        ini.WriteString(QStringLiteral("SMS"), QStringLiteral("Balance"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("sms"), QStringLiteral("Balance"), QStringLiteral("2"));
        QCOMPARE(ini.ReadString(QStringLiteral("SMS"), QStringLiteral("Balance"), {}), QStringLiteral("1"));
        QCOMPARE(ini.ReadString(QStringLiteral("sms"), QStringLiteral("Balance"), {}), QStringLiteral("2"));
        QCOMPARE(ini.ReadString(QStringLiteral("SMS"), QStringLiteral("balance"), QStringLiteral("none")), QStringLiteral("none"));
    }

    // Both reads get -1 as the default, so -1 in a row means that the text was not a number of
    // that type. "0x1F" is 1 * 16 + 15 = 31 as an integer but no float, and "12.5" as an integer
    // falls back instead of being cut to 12.
    void typedReads_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<double>("asFloat");
        QTest::newRow("decimal") << "42" << 42 << 42.0;
        QTest::newRow("negative") << "-7" << -7 << -7.0;
        QTest::newRow("hex") << "0x1F" << 31 << -1.0;
        QTest::newRow("hex upper") << "0XfF" << 255 << -1.0;
        QTest::newRow("bare 0x") << "0x" << -1 << -1.0;
        QTest::newRow("float") << "12.5" << -1 << 12.5;
        QTest::newRow("garbage") << "abc" << -1 << -1.0;
        QTest::newRow("empty") << "" << -1 << -1.0;
    }
    void typedReads()
    {
        QFETCH(QString, stored);
        QFETCH(int, asInt);
        QFETCH(double, asFloat);
        TIniFileRM ini(path());
        // Stored as a string, the text reaches the file as it is, and the conversion is left to
        // the typed reads.
        ini.WriteString(QStringLiteral("T"), QStringLiteral("k"), stored);
        QCOMPARE(ini.ReadInteger(QStringLiteral("T"), QStringLiteral("k"), -1), asInt);
        QCOMPARE(ini.ReadFloat(QStringLiteral("T"), QStringLiteral("k"), -1.0), asFloat);
    }

    void floatWritesGeneralNotation()
    {
        TIniFileRM ini(path());
        // QCOMPARE on doubles allows a difference of about one part in 10^12. Text with six
        // significant digits would turn 123456.789 into 123457 and fail.
        for (double v : {10.0, 12.5, 0.1, 123456.789, -3.0}) {
            ini.WriteFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), v);
            QCOMPARE(ini.ReadFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 0), v);
        }
        ini.WriteFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 10.0);
        QCOMPARE(ini.ReadString(QStringLiteral("SMS"), QStringLiteral("Balance"), {}), QStringLiteral("10"));
    }

    // Numbers are written with a point under every locale and read back under
    // any other; a value stored with a decimal comma (as earlier versions
    // wrote it under such a locale) reads back too.
    void floatsSurviveLocales_data()
    {
        QTest::addColumn<QString>("writer"); // locale of the writing program; empty: the text is stored as given
        // With a writer named, this is the text WriteFloat must leave in the file; without one it
        // is the input itself.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<double>("value");
        QTest::newRow("de → C") << "de_DE" << "171.86" << "C" << 171.86;
        QTest::newRow("C → de") << "C" << "171.86" << "de_DE" << 171.86;
        QTest::newRow("fr → en") << "fr_FR" << "-0.08" << "en_US" << -0.08;
        QTest::newRow("ru → de, large") << "ru_RU" << "1234567.5" << "de_DE" << 1234567.5;
        QTest::newRow("en → ru, tiny") << "en_US" << "1.5e-05" << "ru_RU" << 1.5e-05;
        QTest::newRow("ar → C") << "ar_EG" << "12.5" << "C" << 12.5;
        QTest::newRow("old comma file, read under C") << "" << "171,86" << "C" << 171.86;
        QTest::newRow("old comma file, read under de") << "" << "-0,08" << "de_DE" << -0.08;
        // In en_US the comma groups thousands, yet it has to be read as the decimal sign here:
        // 1.234, not 1234.
        QTest::newRow("old comma file, thousands-looking") << "" << "1,234" << "en_US" << 1.234;
        QTest::newRow("old comma file, exponent") << "" << "1,5E-05" << "C" << 1.5e-05;
        QTest::newRow("blanks around") << "" << " 12.5 " << "de_DE" << 12.5;
    }
    void floatsSurviveLocales()
    {
        QFETCH(QString, writer);
        QFETCH(QString, stored);
        QFETCH(QString, reader);
        QFETCH(double, value);
        const QLocale before;
        TIniFileRM ini(path());
        if (writer.isEmpty()) {
            ini.WriteString(QStringLiteral("SMS"), QStringLiteral("Balance"), stored);
        } else {
            QLocale::setDefault(QLocale(writer));
            ini.WriteFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), value);
        }
        QLocale::setDefault(QLocale(reader));
        const QString text = ini.ReadString(QStringLiteral("SMS"), QStringLiteral("Balance"), {});
        // No row has the value -999, so a failed conversion cannot be taken for a correct read.
        const double read = ini.ReadFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), -999);
        // The locale is put back before the comparisons, because a failing QCOMPARE leaves the
        // function at once and later rows would run under this row's locale.
        QLocale::setDefault(before);
        QCOMPARE(text, stored);
        QCOMPARE(read, value);
    }

    // A file its owner made read-only is refused with the error that names
    // it, not replaced; it keeps its content and its mode.
    void readOnlyFileIsRefused()
    {
        TIniFileRM ini(path());
        ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("kept"));
        const QByteArray before = fileText();
        // Only the file loses its write permission. The folder still allows a new file to be
        // renamed over the old one, so the refusal must depend on the mode of the file.
        QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        try {
            ini.WriteFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 1.5);
            QFAIL("wrote a read-only file");
        } catch (const IniError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("无法写入配置文件 ") + QDir::toNativeSeparators(path())),
                     qPrintable(e.message()));
        }
        QCOMPARE(fileText(), before);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0440));
        QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // A new file is its owner's alone; a rewrite keeps the mode it was given.
    void rewriteKeepsTheMode()
    {
        TIniFileRM ini(path());
        ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 1);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // 0640 differs from the 0600 of a new file, so a rewrite that made a fresh file without
        // carrying the mode over would show.
        QCOMPARE(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
        ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 2);
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0640));
        // The new value shows that the second write took place and the mode was not kept merely
        // because nothing was written.
        QCOMPARE(ini.ReadInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 0), 2);
    }

    void brokenGroupIsAConversionError()
    {
        TIniFileRM ini(path());
        ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 1);
        QByteArray raw = fileText();
        // The file has one entry, whose value "1" is one byte and so exactly one group. The four
        // characters replaced are the whole value, and the line end stays.
        const qsizetype eq = raw.lastIndexOf('=');
        raw.replace(eq + 1, 4, "12ab");
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(raw);
        f.close();
        // Text that decodes but is no number gives the default, as in typedReads; a group that
        // cannot be decoded throws instead, although a default is given.
        QVERIFY_THROWS_EXCEPTION(IniError, ini.ReadInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 0));
    }

    // A folder that refuses the new file: the error, and the old content stays.
    void unwritableFolderKeepsOldContent()
    {
        TIniFileRM(path()).WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("kept"));
        qunfa::test::ReadOnlyFolder folder({path()});
        if (!folder.isReady())
            QSKIP(qPrintable(folder.reason()));
        // From here on the object works on the file inside the read-only folder, not on path(),
        // and its fileName() is what the message must name.
        TIniFileRM ini(QDir(folder.path()).filePath(QStringLiteral("config.dat")));
        try {
            ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new"));
            QFAIL("wrote into a read-only folder");
        } catch (const IniError &e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(ini.fileName())), qPrintable(e.message()));
        }
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("k"), {}), QStringLiteral("kept"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
