/*
 * Forwards the Gateway calls to one current member and keeps what a change of member must carry
 * along. pickFirstUp or select chooses the member for a batch, and failOver moves on along the
 * order that the last pick left in m_order. The submission key and the report target are stored
 * here as well as passed on, so that makeCurrent can hand them to the next gateway. Two calls do
 * not follow the current member: setAddress goes to the first and endSession to all. At least one
 * gateway must have been added before any operation is forwarded.
 */
#include "gateway/gateway_route.h"

#include <algorithm>

namespace qunfa {

void GatewayRoute::add(const QString &name, std::unique_ptr<Gateway> gateway, MessageRate rate,
                       const QList<CarrierKind> &carriers)
{
    m_members.push_back({name, std::move(gateway), rate, carriers, {}});
}

bool GatewayRoute::routesCarriers() const
{
    for (const Member &m : m_members)
        if (!m.carriers.isEmpty())
            return true;
    return false;
}

int GatewayRoute::routedTo(int carrier) const
{
    // When two gateways list the same carrier, the one added first wins.
    for (int i = 0; i < size(); ++i)
        if (m_members[size_t(i)].carriers.contains(CarrierKind(carrier)))
            return i;
    return -1;
}

bool GatewayRoute::isUp(const Member &m) const
{
    // No success clears a mark; it simply runs out. A gateway that failed 59999 ms ago is still
    // passed over, and at 60000 ms it is tried again.
    return !m.downSince.isValid() || m.downSince.elapsed() >= kDownMs;
}

void GatewayRoute::makeCurrent(int i)
{
    // Picking the same gateway again must leave its submission alone: going on would call
    // beginSubmission or hand over the key a second time.
    if (i == m_current)
        return;
    m_current = i;
    if (m_hasKey)
        cur().useSubmissionKey(m_key);
    else
        cur().beginSubmission();
    if (m_reportPart >= 0)
        cur().setReportTarget(m_reportRun, m_reportPart);
}

void GatewayRoute::pickFirstUp(int preferred)
{
    m_order.clear();
    // With three gateways and preferred 2 the order becomes 2, 0, 1. An index out of range, such
    // as the -1 of routedTo, leaves the order as added.
    if (preferred >= 0 && preferred < size())
        m_order.push_back(preferred);
    for (int i = 0; i < size(); ++i)
        if (i != preferred)
            m_order.push_back(i);
    for (const int i : m_order)
        if (isUp(m_members[size_t(i)])) {
            makeCurrent(i);
            return;
        }
    makeCurrent(m_order.front());
}

bool GatewayRoute::select(const QString &name)
{
    // Dropped even when the name turns out to be unknown, so a later failOver follows the order in
    // which the gateways were added.
    m_order.clear();
    if (name.isEmpty()) {
        makeCurrent(0);
        return true;
    }
    for (int i = 0; i < size(); ++i)
        if (m_members[size_t(i)].name == name) {
            makeCurrent(i);
            return true;
        }
    return false;
}

bool GatewayRoute::failOver()
{
    std::vector<int> order = m_order;
    if (order.empty())
        for (int i = 0; i < size(); ++i)
            order.push_back(i);
    const auto at = std::find(order.begin(), order.end(), m_current);
    // The search only goes forward and never wraps: in the order 2, 0, 1 with 0 current, only 1 is
    // left to try.
    for (auto next = at == order.end() ? at : at + 1; next != order.end(); ++next)
        if (isUp(m_members[size_t(*next)])) {
            // The mark must be set before makeCurrent changes m_current, or it would land on the
            // gateway just chosen.
            m_members[size_t(m_current)].downSince.start();
            makeCurrent(*next);
            return true;
        }
    return false;
}

BalanceResult GatewayRoute::balance(const Credentials &credentials)
{
    return cur().balance(credentials);
}

RechargeResult GatewayRoute::recharge(const Credentials &credentials, const QString &cardNo,
                                      const QString &cardPassword)
{
    return cur().recharge(credentials, cardNo, cardPassword);
}

SubmitResult GatewayRoute::submit(const Submission &submission)
{
    return cur().submit(submission);
}

int GatewayRoute::setAddress(const QString &address, int port)
{
    return m_members.front().gateway->setAddress(address, port);
}

Text GatewayRoute::describe(int code) const
{
    return cur().describe(code);
}

void GatewayRoute::beginSubmission()
{
    // m_key keeps its old bytes, but makeCurrent reads it only while m_hasKey is set.
    m_hasKey = false;
    cur().beginSubmission();
}

void GatewayRoute::useSubmissionKey(const QByteArray &key)
{
    m_key = key;
    m_hasKey = true;
    cur().useSubmissionKey(key);
}

void GatewayRoute::setReportTarget(const QString &run, int part)
{
    m_reportRun = run;
    m_reportPart = part;
    cur().setReportTarget(run, part);
}

bool GatewayRoute::hasIdempotency() const
{
    return cur().hasIdempotency();
}

bool GatewayRoute::hasStatusQuery() const
{
    return cur().hasStatusQuery();
}

SubmissionStatus GatewayRoute::status(const Credentials &credentials, const QByteArray &key, int numbers)
{
    return cur().status(credentials, key, numbers);
}

bool GatewayRoute::hasReportQuery() const
{
    return cur().hasReportQuery();
}

ReportsResult GatewayRoute::reports(const Credentials &credentials, const QString &cursor, int limit)
{
    return cur().reports(credentials, cursor, limit);
}

qint64 GatewayRoute::heldReports() const
{
    return cur().heldReports();
}

int GatewayRoute::smsPerRecipient(const QString &text) const
{
    return cur().smsPerRecipient(text);
}

void GatewayRoute::endSession()
{
    // A batch may have moved between gateways, so more than the current one can have a session
    // open.
    for (Member &m : m_members)
        m.gateway->endSession();
}

bool GatewayRoute::takesWholeText() const
{
    return cur().takesWholeText();
}

bool GatewayRoute::hasAccountOperations() const
{
    return cur().hasAccountOperations();
}

} // namespace qunfa
