#pragma once
// The gateway component over HTTP+JSON (protocol in docs/gateway-protocol.md).
// Every operation blocks until the answer arrives or the timeout passes; the
// wait runs a local event loop that keeps windows painted but holds back user
// input, so nothing else starts while a call is under way.
#include "gateway/mobile_sdk.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

namespace qunfa {

class HttpGateway : public MobileSdk {
public:
    HttpGateway();
    ~HttpGateway() override;

    void QueryBalance(const QString &account, const QString &password, double &balance) override;
    void RechargeAccount(const QString &account, const QString &password, const QString &cardNo,
                         const QString &cardPassword, int &result) override;
    void DescribeError(int code, QString &text) override;
    void SubmitMessage(const QString &account, const QString &password, const QString &part, const QString &extra,
                       const QString &numbers, const QString &reserved, int reservedInt, QString &price, int &count,
                       int &result) override;
    void SetGatewayAddress(const QString &address, int port, int &result) override;
    void BeginSubmission() override;
    void UseSubmissionKey(const QByteArray &key) override;
    QList<gateway::NumberRefusal> LastRefusals() const override;
    bool hasStatusQuery() const override { return true; }
    SubmissionStatus QuerySubmission(const QString &account, const QString &password, const QByteArray &key,
                                     int numbers) override;

    // Attempts of one recharge while its answers are lost.
    static constexpr int kRechargeAttempts = 3;

    // Longest wait for one answer, in milliseconds (default 15000).
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }
    // Certificate authorities trusted besides the system's (a private gateway's CA).
    void setExtraCaCertificates(const QList<QSslCertificate> &certs) { m_extraCas = certs; }
    // The address that requests go to; empty while none is set or it is invalid.
    QUrl baseUrl() const { return m_base; }
    // The idempotency key of the current submission (empty before its first attempt).
    QByteArray submissionKey() const { return m_key; }

private:
    struct Answer {
        int code;
        QJsonObject body;
        QByteArray raw;
    };
    Answer call(const char *path, const QString &account, const QString &password, const QJsonObject &body,
                const QByteArray &nonce, const QByteArray &idempotencyKey = {});

    std::unique_ptr<QNetworkAccessManager> m_nam;
    QUrl m_base;
    int m_addressError;
    int m_timeoutMs = 15000;
    QList<QSslCertificate> m_extraCas;
    QByteArray m_key;
    QStringList m_keyContent; // what the key was first used for
    QList<gateway::NumberRefusal> m_refusals;
};

} // namespace qunfa
