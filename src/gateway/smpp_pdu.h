#pragma once
// SMPP 3.4 PDUs: the few that a transceiver sends and reads, encoded and
// decoded here. Every decoder takes bytes from the network and checks each
// length against what is left, so no PDU can make it read past its end.
#include <QByteArray>
#include <QString>
#include <optional>

namespace qunfa::smpp {

enum Command : quint32 {
    GenericNack = 0x80000000,
    BindReceiver = 0x00000001,
    BindTransmitter = 0x00000002,
    SubmitSm = 0x00000004,
    DeliverSm = 0x00000005,
    Unbind = 0x00000006,
    BindTransceiver = 0x00000009,
    EnquireLink = 0x00000015,
    DataSm = 0x00000103,
    RespBit = 0x80000000,
};

enum Status : quint32 {
    ROk = 0x00,
    RInvMsgLen = 0x01,
    RInvCmdLen = 0x02,
    RInvCmdId = 0x03,
    RInvBndSts = 0x04,
    RAlyBnd = 0x05,
    RSysErr = 0x08,
    RInvDstAdr = 0x0B,
    RBindFail = 0x0D,
    RInvPaswd = 0x0E,
    RInvSysId = 0x0F,
    RMsgQFul = 0x14,
    RThrottled = 0x58,
    RxTAppn = 0x64, // temporary error of the receiving application: send again later
};

inline constexpr int kHeaderSize = 16;
// The largest PDU read: a deliver_sm with a long message_payload fits.
inline constexpr int kMaxPdu = 70000;

inline constexpr quint16 kTagReceiptedMessageId = 0x001E;
inline constexpr quint16 kTagMessageState = 0x0427;
inline constexpr quint16 kTagMessagePayload = 0x0424;
inline constexpr quint16 kTagNetworkErrorCode = 0x0423;

// esm_class bits
inline constexpr quint8 kEsmUdhi = 0x40;
inline constexpr quint8 kEsmReceipt = 0x04;       // SMSC delivery receipt
inline constexpr quint8 kEsmTypeMask = 0x3C;

struct Header {
    quint32 length = 0;
    quint32 command = 0;
    quint32 status = 0;
    quint32 sequence = 0;
};

// The first PDU of buffered stream bytes: its length when whole, 0 while
// more bytes are needed, -1 when the stream cannot be a PDU stream (a length
// under the header's or over kMaxPdu).
int frameLength(const char *data, qsizetype size);
Header readHeader(const char *data);

// A PDU with its header; body empty for the bodiless ones.
QByteArray encode(quint32 command, quint32 status, quint32 sequence, const QByteArray &body = {});

struct Bind {
    QByteArray systemId;   // at most 15 octets
    QByteArray password;   // at most 8
    QByteArray systemType; // at most 12
};
// The body of a bind_transceiver; empty when a field is too long or holds NUL.
QByteArray bindBody(const Bind &bind);

struct Submit {
    QByteArray serviceType;
    quint8 sourceTon = 0;
    quint8 sourceNpi = 0;
    QByteArray source;       // at most 20 octets
    quint8 destTon = 0;
    quint8 destNpi = 1;
    QByteArray destination;  // at most 20 octets
    quint8 esmClass = 0;
    quint8 registeredDelivery = 0;
    quint8 dataCoding = 0;
    QByteArray shortMessage; // at most 254 octets
};
// The body of a submit_sm; empty when a field does not fit.
QByteArray submitBody(const Submit &submit);
// The fields of a submit_sm body (for tests and the fuzzer).
std::optional<Submit> decodeSubmit(const QByteArray &body);

// The message_id of a submit_sm_resp body (empty bodies are allowed with an
// error status). nullopt when the body is malformed.
std::optional<QByteArray> decodeSubmitResp(const QByteArray &body);
// The system_id of a bind_*_resp body.
std::optional<QByteArray> decodeBindResp(const QByteArray &body);

struct Deliver {
    QByteArray serviceType;
    quint8 sourceTon = 0;
    quint8 sourceNpi = 0;
    QByteArray source;
    quint8 destTon = 0;
    quint8 destNpi = 0;
    QByteArray destination;
    quint8 esmClass = 0;
    quint8 dataCoding = 0;
    QByteArray shortMessage;
    // TLVs that matter here.
    std::optional<QByteArray> receiptedMessageId;
    int messageState = -1;
    std::optional<QByteArray> payload;
    QByteArray networkError;

    bool isReceipt() const { return (esmClass & kEsmTypeMask) == kEsmReceipt || (esmClass & kEsmTypeMask) == 0x20; }
    // short_message, or message_payload when that is what it carries.
    const QByteArray &text() const { return payload ? *payload : shortMessage; }
};
// A deliver_sm (or data_sm) body; nullopt when malformed.
std::optional<Deliver> decodeDeliver(const QByteArray &body, bool dataSm = false);

// What a delivery receipt's text says: "id:… sub:… dlvrd:… submit date:…
// done date:YYMMDDhhmm[ss] stat:DELIVRD err:000 text:…".
struct ReceiptText {
    QByteArray id;
    QByteArray stat;
    QByteArray err;
    QByteArray doneDate;
};
std::optional<ReceiptText> parseReceiptText(const QByteArray &text);

// A message's text as the coding of a deliver_sm gives it: 8 UCS-2
// big-endian, 0 and 1 the GSM default alphabet / ASCII, 3 Latin-1.
QString decodeText(const QByteArray &bytes, quint8 dataCoding, bool udhi);

} // namespace qunfa::smpp
