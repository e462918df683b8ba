#include "gateway/smpp_gateway.h"

namespace qunfa {

using namespace gateway;

SmppGateway::SmppGateway() : m_addressError(NoAddress) {}

SmppGateway::~SmppGateway() = default;

void SmppGateway::configure(const SmppSettings &settings)
{
    m_settings = settings;
}

BalanceResult SmppGateway::balance(const Credentials &)
{
    return {NoBalanceQuery};
}

RechargeResult SmppGateway::recharge(const Credentials &, const QString &, const QString &)
{
    return {NoRecharge};
}

int SmppGateway::setAddress(const QString &address, int port)
{
    const QString host = address.trimmed();
    if (host.isEmpty())
        return m_addressError = NoAddress;
    if (host.contains(u'/') || host.contains(u':') || port <= 0 || port > 65535)
        return m_addressError = InvalidAddress;
    m_host = host;
    m_port = port;
    return m_addressError = Ok;
}

Text SmppGateway::describe(int code) const
{
    return gateway::describe(code);
}

SubmitResult SmppGateway::submit(const Submission &)
{
    if (m_addressError != Ok)
        return {m_addressError};
    return {NotConnected};
}

} // namespace qunfa
