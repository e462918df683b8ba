#pragma once
// The gateway every test talks to when it does not start a real one: answers
// scripted per call, every call recorded, each capability a switch. With
// keepsKeys it follows the server's rules for idempotency keys, and what it
// delivered is its log of what each recipient received.
#include "gateway/gateway.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace qunfa::test {

// One batch of numbers, sent to gw as the submitter sends it.
SubmitResult submitNumbers(Gateway &gw, const QStringList &numbers, const QString &part, const Credentials &credentials);

class FakeGateway : public Gateway {
public:
    // Capabilities.
    bool idempotency = true;
    bool statusQuery = false;
    bool wholeText = false;
    bool accountOperations = true;
    // The reason texts; the real table when empty.
    std::function<QString(int code)> describeWith;

    // setAddress: every address and port handed over, and the code returned.
    QList<QPair<QString, int>> addresses;
    int addressCode = 0;

    // balance: the account of every query, and the answer.
    QStringList balanceAccounts;
    BalanceResult balanceAnswer;
    // recharge: every call as account|password|card|card password, its code,
    // and the balance after a credited card (the old one when unset).
    QStringList recharges;
    int rechargeCode = 0;
    std::optional<double> balanceAfterRecharge;
    // Runs during every recharge; it may throw.
    std::function<void()> duringRecharge;

    // submit: every call, in order.
    struct Call {
        QString account, password, part, extra, reserved;
        QStringList numbers;
        int reservedInt = 0;
        int key = 0; // how many submissions had begun when the call was made
    };
    std::vector<Call> calls;
    // Submissions begun (beginSubmission and useSubmissionKey).
    int keys = 0;
    // Runs at every call, after it was recorded; it may throw (a kill).
    std::function<void()> onSubmit;
    // The codes of the next calls that would deliver; each non-zero one
    // refuses its call before anything is delivered. When used up, every
    // call gets otherCode.
    std::deque<int> results;
    int otherCode = 0;
    QString price = QStringLiteral("0.05");
    // Numbers refused one by one (BadNumber); the others are delivered.
    std::function<bool(const QString &number)> refusesNumber;
    // Answers lost on the way back (after delivering, or after a repeat).
    int loseAnswers = 0;

    // The server's rules: a repeat under a known key gets the first answer
    // and delivers nothing; other content under it is a conflict; a key the
    // status request found unused is closed for good.
    bool keepsKeys = false;
    // Status requests: how many were made, and how many of the next ones
    // find the gateway unreachable.
    int statusRequests = 0;
    int statusDown = 0;

    // What was delivered: number -> parts (or its own whole text), in order
    // of delivery.
    QMap<QString, QStringList> received;
    int deliveries = 0; // submissions delivered, repeats not counted
    // Runs after a submission was delivered, with its count from 1; it may
    // throw (a kill after the gateway took it).
    std::function<void(int delivery)> afterDelivery;

    BalanceResult balance(const Credentials &credentials) override;
    RechargeResult recharge(const Credentials &credentials, const QString &cardNo,
                            const QString &cardPassword) override;
    SubmitResult submit(const Submission &submission) override;
    int setAddress(const QString &address, int port) override;
    Text describe(int code) const override;
    void beginSubmission() override;
    void useSubmissionKey(const QByteArray &key) override;
    bool hasIdempotency() const override { return idempotency; }
    bool hasStatusQuery() const override { return statusQuery; }
    SubmissionStatus status(const Credentials &credentials, const QByteArray &key, int numbers) override;
    bool takesWholeText() const override { return wholeText; }
    bool hasAccountOperations() const override { return accountOperations; }

private:
    struct Stored {
        QByteArray content;
        int count = 0;
        QList<gateway::NumberRefusal> refused;
    };
    QMap<QByteArray, Stored> m_stored;
    QSet<QByteArray> m_closed;
    QByteArray m_key;
};

} // namespace qunfa::test
