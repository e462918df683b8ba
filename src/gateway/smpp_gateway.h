#pragma once
// The gateway component over SMPP 3.4: a transceiver session with a
// carrier's or aggregator's SMS centre (docs/smpp.md).
#include "gateway/gateway.h"
#include "gateway/smpp_settings.h"

#include <memory>

namespace qunfa {

class SmppGateway : public Gateway {
public:
    SmppGateway();
    ~SmppGateway() override;

    void configure(const SmppSettings &settings);
    const SmppSettings &settings() const { return m_settings; }

    // An SMS centre keeps no balance and no cards for qunfa.
    BalanceResult balance(const Credentials &credentials) override;
    RechargeResult recharge(const Credentials &credentials, const QString &cardNo,
                            const QString &cardPassword) override;
    // The credentials are not used: the account is the configured one.
    SubmitResult submit(const Submission &submission) override;
    // A host name or IP address; a URL is refused.
    int setAddress(const QString &address, int port) override;
    Text describe(int code) const override;
    void beginSubmission() override {}
    bool hasIdempotency() const override { return false; }
    bool takesWholeText() const override { return true; }
    bool hasAccountOperations() const override { return false; }

private:
    SmppSettings m_settings;
    QString m_host;
    int m_port = 0;
    int m_addressError;
};

} // namespace qunfa
