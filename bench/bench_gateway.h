#pragma once
// A local qunfa-gateway for the benches: one account on a fresh state file.
#include <QProcess>
#include <QString>

namespace bench {

class LocalGateway {
public:
    // Starts the server of this build on a free loopback port with account
    // (password, balance 1,000,000, price 0.01); port() is 0 on failure.
    LocalGateway(const QString &stateFile, const QString &account, const QString &password);
    ~LocalGateway();
    int port() const { return m_port; }

private:
    QProcess m_server;
    int m_port = 0;
};

} // namespace bench
