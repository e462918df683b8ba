// The SMS a text becomes (alphabet, segments, what a cut may not split) and
// the SMPP PDUs: what is written reads back, what comes from a centre is
// read field by field, and broken bytes are refused.
#include "gateway/sms_text.h"
#include "gateway/smpp_gateway.h"
#include "gateway/smpp_pdu.h"

#include <QtTest>

using namespace qunfa;

// Checks text splitting, SMPP encoding and decoding, and the gateway's resume notes purely in
// memory, with no connection to a centre. Qt Test runs the private slots and feeds a slot from the
// one with the same name plus _data, once per row. Deliver bodies are put together octet by octet
// by small local helpers, so the decoder is held to the wire layout and not to an encoder of its
// own. The slots share no state and can run in any order.
class SmppCodecTest : public QObject {
    Q_OBJECT
private slots:
    void splitsText_data();
    void splitsText();
    void gsmRoundTrip();
    void framing();
    void submitReadsBack();
    void readsReceiptsAndReplies();
    void refusesBrokenBodies_data();
    void refusesBrokenBodies();
    void resumeNotes();
};

void SmppCodecTest::splitsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("coding");
    // Sizes leave out the concatenation header. GSM text is held one septet per octet, so a lone
    // SMS takes 160 and a part of a longer text 153.
    QTest::addColumn<QList<int>>("sizes"); // octets per SMS

    QTest::newRow("GSM one") << QString(160, u'a') << 0 << QList<int>{160};
    QTest::newRow("GSM two") << QString(161, u'a') << 0 << QList<int>{153, 8};
    // Each euro sign is an escape plus a code: 81 make 162 septets, over 160. A part of 153 holds
    // 76 whole pairs, 152 septets, and leaves 5 pairs, 10 septets.
    QTest::newRow("extension counts two") << QString(81, u'€') << 0 << QList<int>{152, 10};
    // The 153rd septet would be an escape: it moves to the next SMS with its code.
    QTest::newRow("escape kept whole") << QString(152, u'a') + QString(5, u'{') << 0 << QList<int>{152, 10};
    QTest::newRow("UCS-2 one") << QString(70, u'中') << 8 << QList<int>{140};
    // 140 characters are 280 octets. Parts hold 67 characters, 134 octets, so 67 + 67 + 6 gives
    // 134, 134 and 12.
    QTest::newRow("UCS-2 three") << QString(140, u'中') << 8 << QList<int>{134, 134, 12};
    // A single character outside the GSM alphabet turns the whole text to UCS-2: 7 characters, 14
    // octets.
    QTest::newRow("one Chinese character") << QStringLiteral("Hello 中") << 8 << QList<int>{14};
    // A surrogate pair at the cut goes whole into the next SMS.
    QTest::newRow("surrogate kept whole") << QString(66, u'中') + QStringLiteral("😀") + QString(10, u'中') << 8
                                          << QList<int>{132, 24};
    QTest::newRow("empty") << QString() << 0 << QList<int>{};
}

void SmppCodecTest::splitsText()
{
    QFETCH(QString, text);
    QFETCH(int, coding);
    QFETCH(QList<int>, sizes);
    const sms::Split s = sms::split(text);
    QList<int> got;
    for (const QByteArray &seg : s.segments)
        got.append(int(seg.size()));
    QCOMPARE(got, sizes);
    if (!sizes.isEmpty())
        QCOMPARE(int(s.coding), coding);
    // The count must agree with the real split, including the septets lost where a cut moves back.
    QCOMPARE(sms::segmentCount(text), int(sizes.size()));
    // The SMS together give the text back.
    QString joined;
    // Each segment is decoded alone, so a character split between two would not come back.
    for (const QByteArray &seg : s.segments)
        joined += smpp::decodeText(seg, s.coding, false);
    QCOMPARE(joined, text);
}

void SmppCodecTest::gsmRoundTrip()
{
    const QString all = QStringLiteral("@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./09:;<=>?¡AZÄÖÑÜ§¿azäöñüà^{}\\[~]|€");
    QVERIFY(sms::gsmEncodable(all));
    QCOMPARE(sms::gsmDecode(sms::gsmEncode(all)), all);
    // The length is given because the first octet, the code of @, is zero and would end a C
    // string.
    QCOMPARE(sms::gsmEncode(QStringLiteral("@a€")), QByteArray("\x00\x61\x1b\x65", 4));
    for (const QString &no : {QStringLiteral("中"), QStringLiteral("`"), QStringLiteral("ç")})
        QVERIFY2(!sms::gsmEncodable(no), qPrintable(no));
}

void SmppCodecTest::framing()
{
    const QByteArray pdu = smpp::encode(smpp::EnquireLink, 0, 42);
    QCOMPARE(pdu.size(), 16);
    QCOMPARE(smpp::frameLength(pdu.constData(), pdu.size()), 16);
    QCOMPARE(smpp::frameLength(pdu.constData(), 15), 0); // more to come
    // Three octets do not even hold the four-octet length field, so it must not be read yet.
    QCOMPARE(smpp::frameLength(pdu.constData(), 3), 0);
    const smpp::Header h = smpp::readHeader(pdu.constData());
    QCOMPARE(h.command, quint32(smpp::EnquireLink));
    QCOMPARE(h.sequence, 42u);
    // A length under the header's or over the limit is no PDU stream.
    for (quint32 length : {0u, 15u, quint32(smpp::kMaxPdu) + 1, 0xFFFFFFFFu}) {
        QByteArray bad = pdu;
        // The length is written big-endian, highest octet first.
        bad[0] = char(length >> 24), bad[1] = char(length >> 16), bad[2] = char(length >> 8), bad[3] = char(length);
        // The lengths over the limit also exceed the 16 octets at hand, yet the answer must be -1
        // and not 0, or a reader would wait for a PDU that never completes.
        QCOMPARE(smpp::frameLength(bad.constData(), bad.size()), -1);
    }
}

void SmppCodecTest::submitReadsBack()
{
    smpp::Submit s;
    s.sourceTon = 5;
    s.sourceNpi = 0;
    s.source = "QUNFA";
    s.destTon = 1;
    s.destination = "8613800138000";
    s.esmClass = smpp::kEsmUdhi;
    s.registeredDelivery = 1;
    s.dataCoding = 8;
    // Six octets of user data header, announced by the UDHI flag, and 134 of text fill the 140
    // octets of one SMS.
    s.shortMessage = QByteArray("\x05\x00\x03\x2a\x02\x01", 6) + QByteArray(134, 'x');
    const auto back = smpp::decodeSubmit(smpp::submitBody(s));
    QVERIFY(back);
    QCOMPARE(back->source, s.source);
    QCOMPARE(back->sourceTon, quint8(5));
    QCOMPARE(back->destination, s.destination);
    QCOMPARE(back->destTon, quint8(1));
    QCOMPARE(back->esmClass, s.esmClass);
    QCOMPARE(back->registeredDelivery, quint8(1));
    QCOMPARE(back->dataCoding, quint8(8));
    QCOMPARE(back->shortMessage, s.shortMessage);
    // Fields the protocol bounds are refused, not cut.
    smpp::Submit tooLong = s;
    tooLong.destination = QByteArray(21, '1');
    QVERIFY(smpp::submitBody(tooLong).isEmpty());
    // Starts again from the valid message, so that only the short message can cause the refusal.
    tooLong = s;
    tooLong.shortMessage = QByteArray(255, 'x');
    QVERIFY(smpp::submitBody(tooLong).isEmpty());
    QVERIFY(smpp::bindBody({"systemid", "123456789", ""}).isEmpty());
    // Eight characters pass where nine are refused: the limit of nine octets includes the closing
    // zero.
    QVERIFY(!smpp::bindBody({"systemid", "12345678", "VMA"}).isEmpty());
}

namespace {
QByteArray cstr(const QByteArray &s) { return s + '\0'; }
// Tag and length are two big-endian octets each, and the length counts the value alone.
QByteArray tlv(quint16 tag, const QByteArray &value)
{
    QByteArray out;
    out.append(char(tag >> 8)).append(char(tag)).append(char(value.size() >> 8)).append(char(value.size()));
    return out + value;
}
QByteArray deliverBody(quint8 esm, quint8 coding, const QByteArray &sm, const QByteArray &tlvs = {})
{
    // The order is fixed by the protocol, as the fields carry no names. An empty string still
    // takes its zero octet, and the short message follows its own one-octet length.
    return cstr("") + char(1) + char(1) + cstr("8613800138000") + char(0) + char(1) + cstr("10690000") + char(esm)
        + char(0) + char(0) + cstr("") + cstr("") + char(0) + char(0) + char(coding) + char(0) + char(sm.size()) + sm
        + tlvs;
}
} // namespace

void SmppCodecTest::readsReceiptsAndReplies()
{
    const QByteArray text = "id:0A1B2C sub:001 dlvrd:000 submit date:2612180930 done date:2612180931 stat:UNDELIV "
                            "err:012 text:hello there";
    const auto d = smpp::decodeDeliver(
        deliverBody(0x04, 0, text, tlv(smpp::kTagReceiptedMessageId, "0A1B2C\0") + tlv(smpp::kTagMessageState, "\x05")));
    QVERIFY(d);
    QVERIFY(d->isReceipt());
    QCOMPARE(d->receiptedMessageId.value(), QByteArray("0A1B2C"));
    QCOMPARE(d->messageState, 5);
    QCOMPARE(d->source, QByteArray("8613800138000"));
    const auto r = smpp::parseReceiptText(d->text());
    QVERIFY(r);
    QCOMPARE(r->id, QByteArray("0A1B2C"));
    QCOMPARE(r->stat, QByteArray("UNDELIV"));
    QCOMPARE(r->err, QByteArray("012"));
    // The two dates differ by a minute, so taking the submit date by mistake would show.
    QCOMPARE(r->doneDate, QByteArray("2612180931"));

    // A reply in UCS-2, and one in the payload TLV.
    const auto mo = smpp::decodeDeliver(deliverBody(0, 8, QByteArray("\x90\x00\x8b\xa2", 4)));
    QVERIFY(mo && !mo->isReceipt());
    QCOMPARE(smpp::decodeText(mo->text(), mo->dataCoding, false), QStringLiteral("退订"));
    // The short message is empty here, so text() has to take the payload.
    const auto payload = smpp::decodeDeliver(deliverBody(0, 0, {}, tlv(smpp::kTagMessagePayload, "TD")));
    QVERIFY(payload);
    QCOMPARE(smpp::decodeText(payload->text(), 0, false), QStringLiteral("TD"));
    QCOMPARE(smpp::decodeSubmitResp(cstr("ABC")).value(), QByteArray("ABC"));
    // An empty body is a valid response with an empty id; a refusal would make value() throw.
    QCOMPARE(smpp::decodeSubmitResp({}).value(), QByteArray());
}

void SmppCodecTest::refusesBrokenBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    const QByteArray good = deliverBody(0x04, 0, "id:1 stat:DELIVRD");
    // Twenty octets end after the first digit of the destination address.
    QTest::newRow("cut in a field") << good.left(20);
    // The length octet says 17 but only 14 octets follow.
    QTest::newRow("short message longer than the body") << good.left(good.size() - 3);
    // The cut applies to the TLV alone: its header promises 5 octets and 3 are there.
    QTest::newRow("TLV longer than the body") << good + tlv(smpp::kTagReceiptedMessageId, "12345").left(7);
    QTest::newRow("TLV header cut") << good + QByteArray("\x00\x1e\x00", 3);
    QTest::newRow("message state of two octets") << good + tlv(smpp::kTagMessageState, "\x02\x02");
    // With no closing zero, the search for the end must stop at the field's limit or the body's
    // end.
    QTest::newRow("address without its end") << QByteArray("\0\1\1", 3) + QByteArray(200, '9');
    QTest::newRow("empty") << QByteArray();
}

void SmppCodecTest::refusesBrokenBodies()
{
    QFETCH(QByteArray, body);
    QVERIFY(!smpp::decodeDeliver(body));
}

void SmppCodecTest::resumeNotes()
{
    SmppGateway::Resume r;
    r.ref = 42;
    // One id per SMS, empty where none was accepted. The comma and colon inside the ids are also
    // the note's separators, so they must survive the round trip.
    r.ids = {QStringLiteral("A,1"), QString(), QStringLiteral("C:3")};
    const QString text = SmppGateway::resumeText(r);
    const SmppGateway::Resume back = SmppGateway::parseResume(text, 3);
    QCOMPARE(back.ref, 42);
    QCOMPARE(back.ids, r.ids);
    // A note for a text of another length is no note.
    QCOMPARE(SmppGateway::parseResume(text, 2).ref, -1);
    // Two ids match the count of 2, so it is the reference that is refused: 300 does not fit in
    // one octet.
    QCOMPARE(SmppGateway::parseResume(QStringLiteral("300:a,b"), 2).ref, -1);
    // Nothing accepted: nothing to note.
    QVERIFY(SmppGateway::resumeText({7, {QString(), QString()}}).isEmpty());
}

QTEST_GUILESS_MAIN(SmppCodecTest)
#include "test_smpp_codec.moc"
