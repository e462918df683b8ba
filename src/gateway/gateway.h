#pragma once
// The gateway as the rest of the program sees it: blocking operations that
// take plain inputs and return plain results, each with a code (0 = success,
// anything else an error code that describe() explains).
#include "gateway/gateway_protocol.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace qunfa {

// The gateway account a call is made for.
struct Credentials {
    QString account;
    QString password;
};

// One part of the message to one batch.
struct Submission {
    Credentials credentials;
    QString part;
    QString extra;
    // Up to 500 numbers as comma text (see comma_text.h).
    QString numbers;
    // Fields of the protocol that qunfa itself leaves empty.
    QString reserved;
    int reservedInt = 0;
    // Per number of the batch, in its order (or empty): the whole text that
    // number gets, where every recipient has a message of its own; part is
    // then empty. The gateway makes each text's SMS itself and charges each
    // number for its own.
    QStringList texts;
    // Per number (or empty): what an earlier attempt of a gateway that
    // splits the text itself got through (PartialNumber::resume), so that
    // only what may not have gone out is sent again.
    QStringList resume;
};

struct SubmitResult {
    int code = 0;
    // With code 0: the price of one message to one number in yuan, as
    // decimal text; the messages charged (0 when the gateway gives no count);
    // the numbers of the batch it refused one by one (their places in the
    // batch, with a code each): the others were delivered.
    QString price;
    int count = 0;
    QList<gateway::NumberRefusal> refused;
    // One per number of the batch: the gateway's message ID, empty where it
    // gives none (refused places, older servers, Kannel).
    QStringList messageIds;
    // A gateway that splits the text into several SMS (SMPP): per further
    // SMS, one message ID per number, so that each SMS's report counts.
    std::vector<QStringList> moreIds;
    // Numbers of the batch whose outcome is not all told above: `unknown`,
    // some SMS went out and the answer was lost (only the operator may send
    // them again); `unsent`, nothing or only some SMS went out and the rest
    // provably did not (the connection could not be made again).
    QList<gateway::PartialNumber> unknown;
    QList<gateway::PartialNumber> unsent;
    bool complete() const { return unknown.isEmpty() && unsent.isEmpty(); }
};

// A message's state as delivery reports tell it. Waiting and AtSmsc are
// both "waiting"; the other three are final: no later report changes them.
enum class DeliveryState { Waiting = 0, AtSmsc = 1, Delivered = 2, Failed = 3, Expired = 4 };

// One delivery report. Either messageId names the message (the gateway's
// ID from its answer), or run, part and number do (Kannel's report URL).
struct DeliveryReport {
    QString messageId;
    QString run;
    int part = -1; // from 0
    QString number;
    DeliveryState state = DeliveryState::Waiting;
    int error = 0; // the gateway's reason code for a failure
    qint64 at = 0; // seconds since 1970 (UTC); 0: when it arrived
};

// A message a recipient sent back (SMPP's mobile-originated deliver_sm).
struct InboundMessage {
    QString from;
    QString text;
    qint64 at = 0;
};

// A page of the gateway's reports after a cursor.
struct ReportsResult {
    int code = 0;
    std::vector<DeliveryReport> reports;
    QString next;           // the cursor after this page
    qint64 windowSecs = -1; // how long after acceptance a report may come; -1: not said
    std::vector<InboundMessage> inbound; // replies that came with the reports
};

struct BalanceResult {
    int code = 0;
    double balance = 0; // yuan, 0 or more, with code 0
};

struct RechargeResult {
    int code = 0;
};

// What a gateway holds under a submission's key, as its status request says.
struct SubmissionStatus {
    // 0 when the gateway answered; else why it could not be asked (the
    // submission's outcome is still open then).
    int code = 0;
    // With code 0: true, the gateway accepted the submission and the fields
    // below are its stored answer; false, the gateway holds nothing under
    // the key and will never accept it now: nothing went out.
    bool accepted = false;
    QString price;
    int count = 0;
    QList<gateway::NumberRefusal> refused;
    QStringList messageIds;
};

class Gateway {
public:
    virtual ~Gateway() = default;

    virtual BalanceResult balance(const Credentials &credentials) = 0;
    virtual RechargeResult recharge(const Credentials &credentials, const QString &cardNo,
                                    const QString &cardPassword) = 0;
    virtual SubmitResult submit(const Submission &submission) = 0;
    // address: a host name, an IP address or an http:// / https:// URL; port
    // applies when the address names none. Returns the code.
    virtual int setAddress(const QString &address, int port) = 0;
    // The Chinese reason for any code returned by the operations (of the
    // last call, where the gateway's own words add to it).
    virtual Text describe(int code) const = 0;

    // Called by the send engine before the first attempt of every new
    // submission (one part to one batch). All submit calls until the next
    // beginSubmission are attempts of that submission and carry the same
    // idempotency key, so the gateway delivers and charges it at most once.
    virtual void beginSubmission() = 0;
    // Sets the idempotency key for the following attempts instead: the send
    // journal keeps its keys, so a later run can repeat a submission whose
    // answer it never saw and get the first outcome.
    virtual void useSubmissionKey(const QByteArray &key)
    {
        (void)key;
        beginSubmission();
    }

    // The following submissions carry `part` (from 0) of run `run`: a
    // gateway whose delivery reports come back to qunfa by URL (Kannel)
    // puts them in it.
    virtual void setReportTarget(const QString &run, int part) { (void)run, (void)part; }

    // Whether a repeated submission under the same key is recognised. A
    // gateway without (Kannel) sends every attempt again, so a submission
    // whose answer was lost must not be repeated without the operator.
    virtual bool hasIdempotency() const { return true; }
    // Whether the gateway answers status requests: a submission whose answer
    // was lost is then settled by asking, never by sending it again.
    virtual bool hasStatusQuery() const { return false; }
    // Asks what the gateway holds under key (a submission of `numbers`
    // numbers); delivers nothing.
    virtual SubmissionStatus status(const Credentials &credentials, const QByteArray &key, int numbers)
    {
        (void)credentials, (void)key, (void)numbers;
        return {gateway::UnknownOperation};
    }

    // Whether the gateway answers report queries (reports()).
    virtual bool hasReportQuery() const { return false; }
    // At most `limit` reports after `cursor` (empty: from the start).
    virtual ReportsResult reports(const Credentials &credentials, const QString &cursor, int limit)
    {
        (void)credentials, (void)cursor, (void)limit;
        return {gateway::UnknownOperation, {}, {}, -1};
    }

    // Reports that came in on the gateway's own connection (SMPP) and wait
    // for a reading to store them: the send engine reads them between
    // batches so that the sender is answered soon.
    virtual qint64 heldReports() const { return 0; }

    // How many SMS one recipient costs for the text, where the gateway
    // makes the SMS itself (-1: it takes the engine's parts as they are).
    virtual int smsPerRecipient(const QString &text) const
    {
        (void)text;
        return -1;
    }

    // A run ended: a gateway with a session of its own (SMPP) ends it, so
    // that what the far end sends from now on goes to the report reading's
    // session instead of waiting on one that nobody reads.
    virtual void endSession() {}

    // Whether the gateway takes a long message whole and splits it itself
    // (Kannel with concatenation): one submission then carries the whole
    // text, so a recipient gets every part or none, and count is the
    // messages charged.
    virtual bool takesWholeText() const { return false; }

    // Whether the gateway keeps the account: balance query and recharge.
    virtual bool hasAccountOperations() const { return true; }
};

} // namespace qunfa
