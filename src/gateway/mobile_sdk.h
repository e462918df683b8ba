#pragma once
// The gateway component as the rest of the program sees it: five blocking
// operations that report through their last out argument (0 = success,
// anything else an error code that DescribeError explains).
#include "gateway/gateway_protocol.h"

#include <QList>
#include <QString>

namespace qunfa {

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
};

class MobileSdk {
public:
    virtual ~MobileSdk() = default;

    // balance: the caller presets -1.0; afterwards 0 or more is the balance in
    // yuan, a negative value the error code.
    virtual void QueryBalance(const QString &account, const QString &password, double &balance) = 0;
    virtual void RechargeAccount(const QString &account, const QString &password, const QString &cardNo,
                                 const QString &cardPassword, int &result) = 0;
    // The Chinese reason for any code returned by the operations.
    virtual void DescribeError(int code, QString &text) = 0;
    // numbers: up to 500 numbers as comma text (see comma_text.h). price: the
    // price of one message to one number in yuan, as decimal text.
    virtual void SubmitMessage(const QString &account, const QString &password, const QString &part,
                               const QString &extra, const QString &numbers, const QString &reserved,
                               int reservedInt, QString &price, int &count, int &result) = 0;
    // address: a host name, an IP address or an http:// / https:// URL; port
    // applies when the address names none.
    virtual void SetGatewayAddress(const QString &address, int port, int &result) = 0;

    // Called by the send engine before the first attempt of every new
    // submission (one part to one batch). All SubmitMessage calls until the
    // next BeginSubmission are attempts of that submission and carry the same
    // idempotency key, so the gateway delivers and charges it at most once.
    virtual void BeginSubmission() = 0;
    // Sets the idempotency key for the following attempts instead: the send
    // journal keeps its keys, so a later run can repeat a submission whose
    // answer it never saw and get the first outcome.
    virtual void UseSubmissionKey(const QByteArray &key) { (void)key; BeginSubmission(); }
    // The numbers of the last accepted submission that the gateway refused
    // one by one (their places in the batch, with a code each); the others
    // were delivered.
    virtual QList<gateway::NumberRefusal> LastRefusals() const { return {}; }

    // Whether a repeated submission under the same key is recognised. A
    // gateway without (Kannel) sends every attempt again, so a submission
    // whose answer was lost must not be repeated without the operator.
    virtual bool hasIdempotency() const { return true; }
    // Whether the gateway answers status requests: a submission whose answer
    // was lost is then settled by asking, never by sending it again.
    virtual bool hasStatusQuery() const { return false; }
    // Asks what the gateway holds under key (a submission of `numbers`
    // numbers); delivers nothing.
    virtual SubmissionStatus QuerySubmission(const QString &account, const QString &password, const QByteArray &key,
                                             int numbers)
    {
        (void)account, (void)password, (void)key, (void)numbers;
        return {gateway::UnknownOperation};
    }

    // Whether the gateway takes a long message whole and splits it itself
    // (Kannel with concatenation): one submission then carries the whole
    // text, so a recipient gets every part or none, and count is the
    // messages charged.
    virtual bool takesWholeText() const { return false; }

    // Whether the gateway keeps the account: balance query and recharge.
    virtual bool hasAccountOperations() const { return true; }
};

} // namespace qunfa
