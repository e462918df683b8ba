/*
 * A gateway double that never touches a network: a test presets the public answer fields, lets the
 * code under test call the overrides, then reads back the counters and last-seen values.
 */
#pragma once
#include "gateway/mobile_sdk.h"

// Records what the main window hands to the gateway.
class AddressRecorder : public qunfa::MobileSdk {
public:
    void QueryBalance(const QString &account, const QString &, double &balance) override
    {
        lastAccount = account;
        balance = balanceAnswer;
    }
    void RechargeAccount(const QString &, const QString &, const QString &, const QString &, int &r) override
    {
        r = rechargeResult;
        // Only a zero result changes the balance: with balanceAfterRecharge at 50, the next
        // QueryBalance gives 50, while a failed recharge leaves the old answer.
        if (r == 0)
            balanceAnswer = balanceAfterRecharge;
    }
    void DescribeError(int code, QString &text) override { text = QString::number(code); }
    void SubmitMessage(const QString &, const QString &, const QString &, const QString &, const QString &,
                       const QString &, int, QString &price, int &, int &result) override
    {
        // Counted before the outcome is chosen, so refused messages count too.
        ++submissions;
        price = QStringLiteral("0.05");
        result = acceptAll ? 0 : -1;
    }
    void SetGatewayAddress(const QString &address, int port, int &result) override
    {
        ++addressCalls;
        lastAddress = address;
        lastPort = port;
        result = 0;
    }
    void BeginSubmission() override {}
    bool hasAccountOperations() const override { return accountOperations; }
    bool acceptAll = false;
    bool accountOperations = true; // false: like Kannel
    // Nonzero means failure, so a test must set 0 for a recharge to succeed.
    int rechargeResult = -1;
    double balanceAfterRecharge = 0;
    double balanceAnswer = -1;
    QString lastAccount;
    int submissions = 0;
    int addressCalls = 0;
    QString lastAddress;
    int lastPort = 0;
};
