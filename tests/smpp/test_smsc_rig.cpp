// The SMPP centre of the tests starts on a free port, answers a bind it reads
// from a plain socket and has logged it by the time the answer arrives; it
// ends through its stop file.
#include "smsc_rig.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace qunfa::test;

namespace {

// Lays a bind request out as a 16-byte header of four big-endian 32-bit fields, then the body. The
// length field counts the header too: "qunfa" and "smsc-pw" give 6 + 8 + 1 + 1 + 3 = 19 body
// bytes, so it holds 35.
QByteArray bindTransceiver(quint32 seq, const QByteArray &systemId, const QByteArray &password)
{
    // The terminators are added as single chars; a string literal "\0" would append nothing and
    // run the fields together.
    QByteArray body = systemId + '\0' + password + '\0' + '\0'; // system_type empty
    body += char(0x34);                                         // interface_version 3.4
    body += QByteArray(3, 0);                                   // addr_ton, addr_npi, address_range empty
    QByteArray pdu(16, 0);
    qToBigEndian<quint32>(quint32(16 + body.size()), pdu.data());
    qToBigEndian<quint32>(0x00000009, pdu.data() + 4);
    qToBigEndian<quint32>(0, pdu.data() + 8);
    qToBigEndian<quint32>(seq, pdu.data() + 12);
    return pdu + body;
}

} // namespace

class TestSmscRig : public QObject {
    Q_OBJECT
private slots:
    void init();
    void answersAndLogsABind_data();
    void answersAndLogsABind();
};

void TestSmscRig::init()
{
    // QSKIP in init() skips the test function about to run, so a machine that cannot run the
    // centre reports a skip and not a failure.
    const QString missing = SmscRig::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestSmscRig::answersAndLogsABind_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<quint32>("status");
    QTest::newRow("wrong password: ESME_RINVPASWD") << QByteArray("not-it") << quint32(0x0E);
    QTest::newRow("right password") << QByteArray("smsc-pw") << quint32(0);
}

void TestSmscRig::answersAndLogsABind()
{
    QFETCH(QByteArray, password);
    QFETCH(quint32, status);
    QTemporaryDir dir;
    SmscRig::Options options;
    options.systemId = QStringLiteral("qunfa");
    options.password = QStringLiteral("smsc-pw");
    // Declared after dir, so the rig is destroyed before its directory is removed.
    SmscRig smsc(dir.path(), options);
    QString why;
    QVERIFY2(smsc.start(&why), qPrintable(why));
    QVERIFY(smsc.port() != 0);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, smsc.port());
    QVERIFY(socket.waitForConnected(30000));
    socket.write(bindTransceiver(4711, "qunfa", password));
    QByteArray answer;
    // TCP may deliver the answer in pieces, so reading goes on until a full header is there or a
    // wait times out.
    while (answer.size() < 16 && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    QVERIFY(answer.size() >= 16);
    const auto field = [&answer](int at) { return qFromBigEndian<quint32>(answer.constData() + at); };
    QCOMPARE(field(0), quint32(answer.size()));
    // An answer carries the request's command id with the top bit set: 0x00000009 becomes
    // 0x80000009. The sequence number comes back unchanged.
    QCOMPARE(field(4), quint32(0x80000009));
    QCOMPARE(field(8), status);
    QCOMPARE(field(12), quint32(4711));

    // The line is written before the answer goes out.
    QList<SmscEvent> binds;
    // The log also holds other kinds of event, such as the final "stop", so the binds are picked
    // out before counting.
    for (const SmscEvent &e : smsc.events())
        if (e.ev == QLatin1String("bind"))
            binds << e;
    QCOMPARE(binds.size(), 1);
    QCOMPARE(binds[0].seq, quint32(4711));
    QCOMPARE(binds[0].status, status);
    QCOMPARE(binds[0].cmd, QStringLiteral("bind_transceiver"));
    QCOMPARE(binds[0].systemId, QStringLiteral("qunfa"));
    QCOMPARE(binds[0].conn, 1);

    smsc.stop();
    QVERIFY(!smsc.running());
    const QList<SmscEvent> all = smsc.events();
    QVERIFY(!all.isEmpty());
    QCOMPARE(all.last().ev, QStringLiteral("stop"));
}

QTEST_GUILESS_MAIN(TestSmscRig)
#include "test_smsc_rig.moc"
