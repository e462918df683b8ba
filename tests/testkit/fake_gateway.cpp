/*
 * Plays the gateway in memory: results come from fields a test sets, and submissions, recharges,
 * balance queries and addresses are logged for it to read. beginSubmission() or useSubmissionKey()
 * sets the current key, and submit() works under it. With keepsKeys on, submit() files its answer
 * under that key, where status() finds it; a key status() does not find is barred from later
 * submits.
 */
#include "fake_gateway.h"

#include "gateway/comma_text.h"

#include <QTest>

namespace qunfa::test {

SubmitResult submitNumbers(Gateway &gw, const QStringList &numbers, const QString &part, const Credentials &credentials)
{
    Submission sub;
    sub.credentials = credentials;
    sub.part = part;
    sub.numbers = toCommaText(numbers);
    return gw.submit(sub);
}

BalanceResult FakeGateway::balance(const Credentials &credentials)
{
    balanceAccounts << credentials.account;
    return balanceAnswer;
}

RechargeResult FakeGateway::recharge(const Credentials &credentials, const QString &cardNo,
                                     const QString &cardPassword)
{
    recharges << QStringList{credentials.account, credentials.password, cardNo, cardPassword}.join(u'|');
    if (duringRecharge)
        duringRecharge();
    // Not reached when duringRecharge throws: the call is on record, but the balance stays as it
    // was.
    if (rechargeCode == 0 && balanceAfterRecharge)
        balanceAnswer = {0, *balanceAfterRecharge};
    return {rechargeCode};
}

int FakeGateway::setAddress(const QString &address, int port)
{
    addresses.append({address, port});
    return addressCode;
}

Text FakeGateway::describe(int code) const
{
    return describeWith ? describeWith(code) : gateway::describe(code);
}

void FakeGateway::beginSubmission()
{
    ++keys;
    m_key = gateway::randomToken();
}

void FakeGateway::useSubmissionKey(const QByteArray &key)
{
    ++keys;
    m_key = key;
}

SubmitResult FakeGateway::submit(const Submission &s)
{
    bool ok = false;
    const QStringList numbers = fromCommaText(s.numbers, &ok);
    if (!ok)
        QTest::qFail("the numbers are no comma text", __FILE__, __LINE__);
    calls.push_back({s.credentials.account, s.credentials.password, s.part, s.extra, s.reserved, numbers,
                     s.reservedInt, keys});
    // Comes before any lookup or delivery, so a throw here stores no answer and uses up no
    // scripted code.
    if (onSubmit)
        onSubmit();
    if (keepsKeys && m_closed.contains(m_key))
        return {gateway::SubmissionWithdrawn};
    const QByteArray content = gateway::submissionContent(s.part, s.extra, s.numbers, s.reserved, s.reservedInt, s.texts);
    Stored answer;
    const auto known = keepsKeys ? m_stored.constFind(m_key) : m_stored.constEnd();
    // Without keepsKeys every call lands here. A repeat under a stored key uses up no scripted
    // code, and a non-zero code leaves the key unstored, so a retry may still deliver.
    if (known == m_stored.constEnd()) {
        int code = otherCode;
        if (!results.empty()) {
            code = results.front();
            results.pop_front();
        }
        if (code != 0)
            return {code};
        answer.content = content;
        for (int i = 0; i < numbers.size(); ++i) {
            if (refusesNumber && refusesNumber(numbers[i])) {
                // The position counts from 0: of three numbers with the second refused, refused
                // holds {1, BadNumber} and count ends at 2.
                answer.refused.append({i, gateway::BadNumber});
            } else {
                received[numbers[i]].append(s.texts.isEmpty() ? s.part : s.texts.value(i));
                ++answer.count;
            }
        }
        // Kept before anything else can happen: a kill after delivery must
        // find it when the submission is repeated.
        if (keepsKeys)
            m_stored.insert(m_key, answer);
        ++deliveries;
        if (afterDelivery)
            afterDelivery(deliveries);
    } else if (known->content != content) {
        return {gateway::KeyConflict};
    } else {
        answer = *known;
    }
    // Refusals and conflicts returned earlier, so they use up no lost answer.
    if (loseAnswers > 0) {
        --loseAnswers;
        return {gateway::Timeout};
    }
    return {0, price, answer.count, answer.refused};
}

SubmissionStatus FakeGateway::status(const Credentials &, const QByteArray &key, int)
{
    ++statusRequests;
    // Comes before the lookup: with statusDown at 1, the first request leaves an unknown key open
    // and the second closes it.
    if (statusDown > 0) {
        --statusDown;
        return {gateway::ConnectionRefused};
    }
    const auto stored = m_stored.constFind(key);
    if (stored == m_stored.constEnd()) {
        // Closed for good: a copy still under way is refused.
        m_closed.insert(key);
        return {0, false};
    }
    return {0, true, price, stored->count, stored->refused};
}

} // namespace qunfa::test
