// The CSV reader: records, comma text and the decoding of the file's bytes.
#include "sources/csv_reader.h"
#include "core/text_codec.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using namespace qunfa;

namespace {

// Gives the text a few characters at a time, as a file arrives in pieces:
// every place in it is a piece boundary once.
class PieceSource : public CsvTextSource {
public:
    PieceSource(QString text, qsizetype piece) : m_text(std::move(text)), m_piece(piece) {}
    bool readMore(QString &text) override
    {
        if (m_at >= m_text.size())
            return false;
        text += QStringView(m_text).mid(m_at, m_piece);
        m_at += m_piece;
        return true;
    }

private:
    QString m_text;
    qsizetype m_piece;
    qsizetype m_at = 0;
};

QStringList streamedRecords(CsvTextSource &source, int n)
{
    QStringList records;
    CsvRecordReader reader(source, n);
    while (reader.next())
        records.append(joinCommaText(reader.fields()));
    return records;
}

QString wholeText(CsvTextSource &source)
{
    QString text;
    while (source.readMore(text)) {
    }
    return text;
}

// The bytes as a file on disk, opened as the import opens it.
struct FileOnDisk {
    explicit FileOnDisk(const QByteArray &bytes)
    {
        QFile f(dir.filePath(QStringLiteral("list.csv")));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write the fixture");
        f.close();
        opened = file.open(f.fileName());
    }
    QTemporaryDir dir;
    CsvFile file;
    bool opened = false;
};

} // namespace

class TestCsvReader : public QObject {
    Q_OBJECT
private slots:
    void splitsRecords_data();
    void splitsRecords();
    void splitsCommaText_data();
    void splitsCommaText();
    void commaTextCarriesEveryField_data();
    void commaTextCarriesEveryField();
    void nulCutsTheRecordForTheImport();
    void firstLine_data();
    void firstLine();
    void decodes_data();
    void decodes();
    void decodesTextValidInBoth_data();
    void decodesTextValidInBoth();
    void recordPastTheLimit();

private:
    void streamsAsDecoded(const QByteArray &bytes, const QString &text);
};

void TestCsvReader::splitsRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("records");

    QTest::newRow("LF") << "h1,h2\n1,2\n3,4\n" << 2 << QStringList{"h1,h2", "1,2", "3,4"};
    QTest::newRow("CR LF") << "h1,h2\r\n1,2\r\n3,4\r\n" << 2 << QStringList{"h1,h2", "1,2", "3,4"};
    QTest::newRow("last line without break") << "h\n1\n2" << 1 << QStringList{"h", "1", "2"};
    QTest::newRow("last line ends in CR only") << "h\r\n1\r" << 1 << QStringList{"h", "1"};
    QTest::newRow("empty text") << "" << 2 << QStringList{};
    QTest::newRow("header only") << "a,b\r\n" << 2 << QStringList{"a,b"};
    QTest::newRow("blank line is N empty fields") << "a,b,c\n\n1,2,3\n" << 3 << QStringList{"a,b,c", ",,", "1,2,3"};
    QTest::newRow("blank line, one field") << "a\r\n\r\n5\r\n" << 1 << QStringList{"a", "\"\"", "5"};
    QTest::newRow("padded to N") << "a,b,c\n1\n1,2\n" << 3 << QStringList{"a,b,c", "1,,", "1,2,"};
    QTest::newRow("cut to N") << "a\n1,2,3\n" << 1 << QStringList{"a", "1"};
    QTest::newRow("quoted comma") << "a,b\n\"x,y\",2\n" << 2 << QStringList{"a,b", "\"x,y\",2"};
    QTest::newRow("field over lines") << "a,b\n\"x\ny\",2\n3,4\n" << 2
                                      << QStringList{"a,b", "\"x\ny\",2", "3,4"};
    QTest::newRow("field over CR LF lines") << "a,b\r\n\"x\r\ny\",2\r\n" << 2 << QStringList{"a,b", "\"x\r\ny\",2"};
    QTest::newRow("doubled quotes") << "a\n\"say \"\"hi\"\"\"\n" << 1 << QStringList{"a", "\"say \"\"hi\"\"\""};
    QTest::newRow("quote inside unquoted field") << "a\nab\"c\n" << 1 << QStringList{"a", "\"ab\"\"c\""};
    QTest::newRow("quote after closing quote") << "a\n\"x\"y\"z\n" << 1 << QStringList{"a", "\"xy\"\"z\""};
    QTest::newRow("quoted field at text start") << "\"h 1\",h2\n1,2" << 2 << QStringList{"\"h 1\",h2", "1,2"};
    QTest::newRow("unclosed quote runs to the end") << "a,b\n\"x,1\n2,3\n" << 2 << QStringList{"a,b", "\"x,1\n2,3\n\","};
    QTest::newRow("blank kept and quoted") << "a\n 138 \n" << 1 << QStringList{"a", "\" 138 \""};
    QTest::newRow("Chinese") << "手机,姓名\n13800138000,张三\n" << 2 << QStringList{"手机,姓名", "13800138000,张三"};
}

void TestCsvReader::splitsRecords()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QStringList, records);
    QCOMPARE(SplitCsvRecords(text, n), records);
    QCOMPARE(countCsvRecords(text), records.size());
    // The same records when the text comes a piece at a time.
    for (qsizetype piece : {1, 2, 5}) {
        PieceSource source(text, piece);
        QCOMPARE(streamedRecords(source, n), records);
    }
    // And from a file: counted on its bytes, read as it is decoded.
    for (const QByteArray &bytes : {text.toUtf8(), toGb18030(text)}) {
        FileOnDisk disk(bytes);
        QVERIFY(disk.opened);
        QCOMPARE(disk.file.recordCount(), records.size());
        const std::unique_ptr<CsvTextSource> source = disk.file.text();
        QVERIFY(source);
        QCOMPARE(streamedRecords(*source, n), records);
    }
}

void TestCsvReader::splitsCommaText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("two names") << "手机,姓名" << QStringList{"手机", "姓名"};
    QTest::newRow("blank ends an unquoted item") << "a b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("quoted blank") << "\"a b\",c" << QStringList{"a b", "c"};
    QTest::newRow("doubled quote") << "\"x\"\"y\",z" << QStringList{"x\"y", "z"};
    QTest::newRow("blanks around items") << "  a ,\t b  " << QStringList{"a", "b"};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    QTest::newRow("leading comma") << ",a" << QStringList{"", "a"};
    QTest::newRow("only commas") << ",," << QStringList{"", "", ""};
    QTest::newRow("empty text") << "" << QStringList{};
    QTest::newRow("two quotes") << "\"\"" << QStringList{""};
    QTest::newRow("text after closing quote") << "\"a\"b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("unclosed quote") << "x,\"open, end" << QStringList{"x", "open, end"};
    QTest::newRow("NUL ends the text") << QString::fromLatin1("a,b\0c,d", 7) << QStringList{"a", "b"};
    QTest::newRow("NUL after comma") << QString::fromLatin1("a,\0b", 4) << QStringList{"a", ""};
}

void TestCsvReader::splitsCommaText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(splitCommaText(text), items);
}

void TestCsvReader::commaTextCarriesEveryField_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QStringList{"1", "2"} << "1,2";
    QTest::newRow("one empty field") << QStringList{""} << "\"\"";
    QTest::newRow("empty fields") << QStringList{"", "", ""} << ",,";
    QTest::newRow("empty at ends") << QStringList{"", "a", ""} << ",a,";
    QTest::newRow("blank and control") << QStringList{" a", "b\tc", "d\x01"} << "\" a\",\"b\tc\",\"d\x01\"";
    QTest::newRow("quote and comma") << QStringList{"x\"y", "1,2"} << "\"x\"\"y\",\"1,2\"";
    QTest::newRow("line break") << QStringList{"a\r\nb"} << "\"a\r\nb\"";
    QTest::newRow("Chinese") << QStringList{"张三", "北京"} << "张三,北京";
}

void TestCsvReader::commaTextCarriesEveryField()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, text);
    QCOMPARE(joinCommaText(fields), text);
    QCOMPARE(splitCommaText(text), fields);
}

void TestCsvReader::nulCutsTheRecordForTheImport()
{
    // The record keeps its NUL; the comma text the import splits again ends there.
    const QString text = QString::fromLatin1("a,b,c\n1,x\0y,3\n4,5,6\n", 20);
    CsvRecordReader reader(text, 3);
    QVERIFY(reader.next());
    QVERIFY(reader.next());
    QCOMPARE(reader.fields(), (QStringList{"1", QString::fromLatin1("x\0y", 3), "3"}));
    QStringList buffer;
    QCOMPARE(reader.importFields(buffer), (QStringList{"1", "x"}));
    QVERIFY(reader.next());
    QCOMPARE(reader.importFields(buffer), (QStringList{"4", "5", "6"}));
    QVERIFY(!reader.next());
}

void TestCsvReader::firstLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("line");

    QTest::newRow("CR LF") << "a,b\r\nc" << true << "a,b";
    QTest::newRow("LF") << "a,b\nc" << true << "a,b";
    QTest::newRow("CR") << "a,b\rc" << true << "a,b";
    QTest::newRow("no break") << "a,b" << true << "a,b";
    QTest::newRow("empty first line") << "\r\nx" << true << "";
    QTest::newRow("no line at all") << "" << false << "";
}

void TestCsvReader::firstLine()
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, line);
    QString got;
    QCOMPARE(firstCsvLine(text, &got), found);
    QCOMPARE(got, line);
}

void TestCsvReader::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QString chinese = QStringLiteral("手机,姓名\r\n13800138000,张三\r\n");
    QTest::newRow("GB18030") << toGb18030(chinese) << chinese;
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF") + chinese.toUtf8() << chinese;
    QTest::newRow("UTF-8 without mark") << chinese.toUtf8() << chinese;
    QTest::newRow("ASCII") << QByteArray("mobile\n138\n") << QStringLiteral("mobile\n138\n");
    QTest::newRow("mark and ASCII") << QByteArray("\xEF\xBB\xBFmobile\n138") << QStringLiteral("mobile\n138");
    // GB text whose bytes happen to form no valid UTF-8 past the first letters.
    // "一" in GB18030 happens to be valid UTF-8; the cut character after it is not.
    const QByteArray cut = toGb18030(QStringLiteral("一,138\n")) + toGb18030(QStringLiteral("张")).left(1);
    QTest::newRow("character cut at the end") << cut << fromGb18030(cut);
    QTest::newRow("GB after ASCII") << QByteArray("id,") + toGb18030(QStringLiteral("号码")) << QStringLiteral("id,号码");
    // Large enough for several pieces: characters fall across their ends.
    QString many = QStringLiteral("手机,姓名\r\n");
    for (int i = 0; many.size() < 1536 * 1024; ++i)
        many += QStringLiteral("1380013%1,郑伟强%2\r\n").arg(i % 10000, 4, 10, QLatin1Char('0')).arg(i % 7);
    QTest::newRow("GB names throughout a large file") << toGb18030(many) << many;
    QTest::newRow("UTF-8 names throughout a large file") << many.toUtf8() << many;
    QTest::newRow("mark and a large file") << QByteArray("\xEF\xBB\xBF") + many.toUtf8() << many;
}

void TestCsvReader::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeCsvBytes(bytes), text);
    streamsAsDecoded(bytes, text);
}

// Bytes that are valid UTF-8 and valid GB18030 alike: the likelier reading.
void TestCsvReader::decodesTextValidInBoth_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // GB text: read as UTF-8, "郑伟强" becomes U+05A3 U+03B0 U+01FF.
    const auto gb = [](const QString &text) { QTest::addRow("GB %s", qPrintable(text.left(24))) << toGb18030(text) << text; };
    gb(QStringLiteral("mobile,name\r\n13800138000,郑伟强\r\n13900139000,谭霞\r\n"));
    gb(QStringLiteral("13800138000,卢\n")); // one character, U+00AC
    gb(QStringLiteral("13800138000,毛毛\n")); // "ëë", accented letters with no word around them
    gb(QStringLiteral("13800138000,卢伟\n"));
    // The names come after 2 MB of digits: the whole file decides.
    QString late = QStringLiteral("mobile,name\n");
    while (late.size() < 2 * 1024 * 1024)
        late += QStringLiteral("13800138000,\n");
    QTest::newRow("GB names late in a large file") << toGb18030(late + QStringLiteral("13900139000,郑伟强\n")) << late + QStringLiteral("13900139000,郑伟强\n");

    // UTF-8 text whose bytes are also valid GB text (or nearly so).
    const auto utf8 = [](const QString &text) { QTest::addRow("UTF-8 %s", qPrintable(text.left(24))) << text.toUtf8() << text; };
    utf8(QStringLiteral("mobile,name\n13800138000,Привет Мир\n")); // GB reads it as hanzi, partly outside GB2312
    utf8(QStringLiteral("13800138000,Ωμέγα\n"));
    utf8(QStringLiteral("13800138000,café,Müller,Łódź\n"));
    utf8(QStringLiteral("13800138000,Cafe\u0301\n")); // a combining accent after its letter
    utf8(QStringLiteral("13800138000,25°C,±5\n"));
    utf8(QStringLiteral("13800138000,阿卜杜拉·买买提\n"));
    utf8(QStringLiteral("13800138000,郑伟强 👍\n"));
}

void TestCsvReader::decodesTextValidInBoth()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QStringDecoder utf8(QStringDecoder::Utf8);
    utf8.decode(bytes);
    QVERIFY2(!utf8.hasError(), "the fixture must be valid UTF-8");
    QCOMPARE(decodeCsvBytes(bytes), text);
    streamsAsDecoded(bytes, text);
}

// A record longer than the limit stops the reader there, after the records
// before it, with the line it starts on; its bytes, never held, do not
// sway the choice of encoding either, also when the file ends inside it.
void TestCsvReader::recordPastTheLimit()
{
    const QByteArray run = QString(QStringLiteral("中")).toUtf8().repeated(2 << 20); // 6 MiB, no place to cut
    FileOnDisk disk(QStringLiteral("姓名,手机\n张三,13800138000\n\"两\n行\",13800138001\n").toUtf8() + run
                    + "\n李四,13900139000\n" + run);
    QVERIFY(disk.opened);
    QVERIFY(disk.file.isUtf8());
    QCOMPARE(disk.file.recordCount(), 6);
    const std::unique_ptr<CsvTextSource> source = disk.file.text();
    CsvRecordReader reader(*source, 2);
    QStringList got;
    try {
        while (reader.next())
            got << reader.fields().join(u'|');
        QFAIL("read to the end");
    } catch (const CsvError &e) {
        QCOMPARE(e.message(), QStringLiteral("第5行的记录太长（一条记录最多1048576个字符），无法读取"));
    }
    QCOMPARE(got, (QStringList{"姓名|手机", "张三|13800138000", "两\n行|13800138001"}));
}

// A file read a piece at a time makes the choice the whole bytes make, gives
// the same text and the same first line.
void TestCsvReader::streamsAsDecoded(const QByteArray &bytes, const QString &text)
{
    FileOnDisk disk(bytes);
    QVERIFY(disk.opened);
    const std::unique_ptr<CsvTextSource> source = disk.file.text();
    QVERIFY(source);
    QCOMPARE(wholeText(*source), text);
    QString expected, got;
    QCOMPARE(disk.file.headerLine(&got), firstCsvLine(text, &expected));
    QCOMPARE(got, expected);
}

QTEST_APPLESS_MAIN(TestCsvReader)
#include "test_csv_reader.moc"
