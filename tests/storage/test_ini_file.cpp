#include "ini_file_rm.h"
#include "text_codec.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using qunfa::IniError;
using qunfa::TIniFileRM;

class TestIniFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("config.dat")); }
    QByteArray fileText() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init() { QFile::remove(path()); }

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
        QCOMPARE(name.size(), 4 * l);
        QCOMPARE(value.size(), 8 * l - 4);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9-]+$")).match(value).hasMatch());
        QCOMPARE(TIniFileRM::EncodeName(text), name); // names are stable
        QCOMPARE(TIniFileRM::DecodeValue(value), text);
        // Bytes of 128 and more give groups that begin with "-".
        const QByteArray bytes = qunfa::toGb18030(text);
        for (qsizetype i = 0; i < l; ++i)
            QCOMPARE(name.at(4 * i) == u'-', quint8(bytes[i]) >= 128);
    }

    void fillerIsSkipped()
    {
        const QString v = TIniFileRM::EncodeValue(QStringLiteral("宋体 12.5"));
        QString changed = v;
        for (qsizetype pos = 4; pos + 4 <= changed.size(); pos += 8)
            changed.replace(pos, 4, QStringLiteral("0000"));
        QVERIFY(changed != v);
        QCOMPARE(TIniFileRM::DecodeValue(changed), QStringLiteral("宋体 12.5"));
    }

    void roundTripThroughFile()
    {
        TIniFileRM ini(path());
        ini.WriteString(QStringLiteral("Server"), QStringLiteral("ServerIp"), QStringLiteral("网关.example"));
        ini.WriteString(QStringLiteral("Server"), QStringLiteral("Empty"), QString());
        ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 3);
        ini.WriteFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 12.5);
        const QString longValue(5000, u'x');
        ini.WriteString(QStringLiteral("Long"), QStringLiteral("v"), longValue);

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
        QVERIFY(QRegularExpression(QStringLiteral("^[\\[\\]0-9=\\r\\n-]*$")).match(QString::fromLatin1(raw)).hasMatch());
        QCOMPARE(QFile::permissions(path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        // Overwriting keeps one entry per key.
        again.WriteInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 4);
        QCOMPARE(TIniFileRM(path()).ReadInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 0), 4);
        QCOMPARE(fileText().count('='), 5);
    }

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

    void letterCaseOfNames()
    {
        TIniFileRM ini(path());
        ini.WriteString(QStringLiteral("SMS"), QStringLiteral("Balance"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("sms"), QStringLiteral("Balance"), QStringLiteral("2"));
        QCOMPARE(ini.ReadString(QStringLiteral("SMS"), QStringLiteral("Balance"), {}), QStringLiteral("1"));
        QCOMPARE(ini.ReadString(QStringLiteral("sms"), QStringLiteral("Balance"), {}), QStringLiteral("2"));
        QCOMPARE(ini.ReadString(QStringLiteral("SMS"), QStringLiteral("balance"), QStringLiteral("none")), QStringLiteral("none"));
    }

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
        ini.WriteString(QStringLiteral("T"), QStringLiteral("k"), stored);
        QCOMPARE(ini.ReadInteger(QStringLiteral("T"), QStringLiteral("k"), -1), asInt);
        QCOMPARE(ini.ReadFloat(QStringLiteral("T"), QStringLiteral("k"), -1.0), asFloat);
    }

    void floatWritesGeneralNotation()
    {
        TIniFileRM ini(path());
        for (double v : {10.0, 12.5, 0.1, 123456.789, -3.0}) {
            ini.WriteFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), v);
            QCOMPARE(ini.ReadFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 0), v);
        }
        ini.WriteFloat(QStringLiteral("SMS"), QStringLiteral("Balance"), 10.0);
        QCOMPARE(ini.ReadString(QStringLiteral("SMS"), QStringLiteral("Balance"), {}), QStringLiteral("10"));
    }

    void brokenGroupIsAConversionError()
    {
        TIniFileRM ini(path());
        ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 1);
        QByteArray raw = fileText();
        const qsizetype eq = raw.lastIndexOf('=');
        raw.replace(eq + 1, 4, "12ab");
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(raw);
        f.close();
        QVERIFY_THROWS_EXCEPTION(IniError, ini.ReadInteger(QStringLiteral("Other"), QStringLiteral("BootCount_DB"), 0));
    }

    void unwritableFileKeepsOldContent()
    {
        TIniFileRM ini(path());
        ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("kept"));
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        bool threw = false;
        try {
            ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("new"));
        } catch (const IniError &e) {
            threw = true;
            QVERIFY(e.message().contains(QStringLiteral("config.dat")));
        }
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!threw && geteuid() == 0)
            QSKIP("root may write into a read-only folder");
        QVERIFY(threw);
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("k"), {}), QStringLiteral("kept"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
