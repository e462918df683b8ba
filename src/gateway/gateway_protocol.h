#pragma once
// What the client and the gateway server share: endpoints, header names,
// limits, the request signature and the error codes with their texts.
// docs/gateway-protocol.md describes the same for other implementations.
#include "core/text.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace qunfa::gateway {

inline constexpr char kBalancePath[] = "/v1/balance";
inline constexpr char kRechargePath[] = "/v1/recharge";
inline constexpr char kSubmitPath[] = "/v1/submit";
// Asks what the gateway holds under a submission's key; never sends anything.
inline constexpr char kStatusPath[] = "/v1/status";
// Delivery reports after a cursor.
inline constexpr char kReportsPath[] = "/v1/reports";
// Most reports in one answer: 500 of them stay well under kMaxAnswerBody.
inline constexpr int kMaxReportsPage = 500;

inline constexpr char kAccountHeader[] = "X-Qunfa-Account";
inline constexpr char kTimestampHeader[] = "X-Qunfa-Timestamp";
inline constexpr char kNonceHeader[] = "X-Qunfa-Nonce";
inline constexpr char kSignatureHeader[] = "X-Qunfa-Signature";
inline constexpr char kIdempotencyHeader[] = "Idempotency-Key";

inline constexpr int kMaxNumbers = 500;
// Largest request body the server reads: 500 long numbers and a long part fit
// many times over.
inline constexpr qint64 kMaxRequestBody = 256 * 1024;
// The texts per number of one submission at most, in UTF-8 with line
// breaks counted twice (as JSON escapes them): with 500 numbers the request
// stays under kMaxRequestBody.
inline constexpr qint64 kMaxTextsBytes = 160 * 1024;
// Largest answer the client reads; a submission's answer with a message ID
// or a refusal for each of 500 numbers stays under 20 KiB.
inline constexpr qint64 kMaxAnswerBody = 64 * 1024;
// How far a request's timestamp may lie from the server's clock.
inline constexpr qint64 kMaxClockSkewSecs = 300;
// How long the server keeps the answer of an accepted submission or recharge
// under its idempotency key.
inline constexpr qint64 kKeyRetentionSecs = 30 * 86400;

// Error codes. The server's are -1 to -99, the client's own (transport) -100
// and below; 0 is success.
enum Code : int {
    Ok = 0,
    BadSignature = -1,
    UnknownAccount = -2,
    StaleTimestamp = -3,
    ReplayedNonce = -4,
    MalformedRequest = -5,
    TooManyNumbers = -6,
    EmptyNumbers = -7,
    InsufficientBalance = -8,
    CardUnknown = -9,
    CardUsed = -10,
    CardWrongPassword = -11,
    Refused = -12,
    EmptyPart = -13,
    RequestTooLarge = -14,
    ServerFailure = -15,
    UnknownOperation = -16,
    KeyConflict = -17,
    BadNumber = -18,
    TooManyAttempts = -19,
    // A status request found the key unknown and closed it: a submission
    // under it that arrives later is refused, so "unknown" stays true.
    SubmissionWithdrawn = -20,

    NoAddress = -101,
    ConnectionRefused = -102,
    Timeout = -103,
    MalformedAnswer = -104,
    TlsFailure = -105,
    NetworkError = -106,
    HostNotFound = -107,
    InvalidAddress = -108,
    ConnectionLost = -109,
    ProxyFailure = -110,
    // No connection came about: the request never went out.
    NotConnected = -111,

    // Kannel's sendsms answers (-200 and below): the first group says that
    // nothing was sent.
    KannelAuthFailed = -201,
    KannelNoSender = -202,
    KannelDenied = -203,
    KannelTemporary = -204,
    KannelNotRoutable = -205,
    KannelRejected = -206,
    KannelSendFailed = -207,
    // An error status that does not say whether anything went out.
    KannelServerError = -210,
    // Operations a Kannel gateway does not offer.
    NoBalanceQuery = -211,
    NoRecharge = -212,

    // An SMPP session (-300 and below): each proves that nothing went out.
    SmppBindRefused = -301,  // the SMS centre refused the account or password
    SmppNoBind = -302,       // the centre never answered the bind
    SmppTextTooLong = -303,  // more SMS than one concatenated message holds
    SmppBadSetting = -304,   // system_id, password or source too long for the protocol
    // A number the SMS centre refused: kSmppStatusBase minus its command
    // status (so 0x0B, a wrong destination, is -10011).
    SmppStatusBase = -10000,
};

// The code of an SMPP command status, and back (-1 when code is none).
inline int smppStatusCode(quint32 status) { return SmppStatusBase - int(status & 0xFFFF); }
inline int smppStatusOf(int code) { return code <= SmppStatusBase && code > SmppStatusBase - 0x10000 ? SmppStatusBase - code : -1; }

// The reason text for a code; unknown codes get a general text naming them.
Text describe(int code);

// The text that the signature covers: method, path, account, timestamp,
// nonce, idempotency key (empty for all but submissions) and the SHA-256 of
// the body, each on a line of its own.
QByteArray canonicalRequest(const QByteArray &method, const QByteArray &path, const QByteArray &account,
                            const QByteArray &timestamp, const QByteArray &nonce,
                            const QByteArray &idempotencyKey, const QByteArray &body);
// HMAC-SHA256 of the canonical request keyed with the password, in lower-case hex.
QByteArray sign(const QString &password, const QByteArray &canonical);
// The proof that the caller knows a prepaid card's password, bound to one request.
QByteArray cardProof(const QString &cardPassword, const QString &cardNo, const QByteArray &nonce);
// Compares two byte strings in time that depends only on their lengths.
bool sameBytes(const QByteArray &a, const QByteArray &b);
// 128 random bits in hex, for nonces and idempotency keys.
QByteArray randomToken();
// Nonces and idempotency keys: 16 to 64 characters of [A-Za-z0-9_-].
bool isToken(const QByteArray &token);

// What a failed or answered call proves about the submission it carried.
enum class Outcome {
    NothingSent, // no request went out, or the gateway refused it before keeping its key
    Sent,        // the gateway accepted it
    Unknown,     // no answer, a cut connection, an answer that cannot be read
};
// One table for every code of every gateway kind; codes it does not know are
// Unknown, since only a proof may give numbers back to the list.
Outcome outcomeOf(int code);

// What identifies a submission's content under its key: part, extra text,
// numbers (comma text), reserved text and number, and the texts per number
// where there are any, each length-prefixed so that no field can run into
// the next.
QByteArray submissionContent(const QString &part, const QString &extra, const QString &numbers,
                             const QString &reserved, double reservedInt, const QStringList &texts = {});

// A refused number of an accepted submission: its place in the batch (from 0)
// and the gateway's code for it.
struct NumberRefusal {
    int index;
    int code;
};

// A number of a batch whose SMS did not all get an answer: its place, and
// the gateway's own note of what went out (empty: nothing known to have).
struct PartialNumber {
    int index;
    QString resume;
};

// The places of the refused numbers.
QList<int> refusedIndexes(const QList<NumberRefusal> &refused);

// A price as answers carry it: decimal text such as "0.08", never negative.
bool isPriceText(const QString &text);

// The body of an accepted submission of `numbers` numbers: the price, the
// count delivered, a message ID per delivered number and the refused ones.
struct SubmitAnswer {
    QString price;
    int count = 0;
    QStringList messageIds; // one per number of the batch, empty where refused
    QList<NumberRefusal> refused;
    // The SMS charged: more than count where each number's own text took
    // several (a submission with texts per number); count otherwise.
    int messages = 0;
};
// false when the body is no such answer (the client then reports a
// malformed answer), a price that is no decimal text included.
bool parseSubmitAnswer(const QByteArray &json, int numbers, SubmitAnswer &out);

// One report of a report query's answer.
struct ReportItem {
    QString id;
    QString number;
    QString state; // "delivered" or "failed"
    int error = 0;
    qint64 at = 0; // seconds since 1970
};
struct ReportsAnswer {
    QList<ReportItem> reports;
    QString next;
    qint64 windowSecs = 0;
};
// false when the body is no report query answer of at most `limit` reports.
bool parseReportsAnswer(const QJsonObject &o, int limit, ReportsAnswer &out);

// The code of an answer that came with an HTTP status, and its object in
// *object: MalformedAnswer for a body that is no JSON object with an
// integral code, for a positive code, and for success under a status other
// than 200.
int answerCode(const QByteArray &body, int httpStatus, QJsonObject *object);

} // namespace qunfa::gateway
