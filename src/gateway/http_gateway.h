#pragma once
// The gateway component over HTTP+JSON (protocol in docs/gateway-protocol.md).
// Every operation blocks until the answer arrives or the timeout passes; the
// wait runs a local event loop that keeps windows painted but holds back user
// input, so nothing else starts while a call is under way.
#include "gateway/gateway.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

namespace qunfa {

class HttpGateway : public Gateway {
public:
    HttpGateway();
    ~HttpGateway() override;

    BalanceResult balance(const Credentials &credentials) override;
    RechargeResult recharge(const Credentials &credentials, const QString &cardNo,
                            const QString &cardPassword) override;
    SubmitResult submit(const Submission &submission) override;
    int setAddress(const QString &address, int port) override;
    Text describe(int code) const override;
    void beginSubmission() override;
    void useSubmissionKey(const QByteArray &key) override;
    bool hasStatusQuery() const override { return true; }
    SubmissionStatus status(const Credentials &credentials, const QByteArray &key, int numbers) override;
    bool hasReportQuery() const override { return true; }
    ReportsResult reports(const Credentials &credentials, const QString &cursor, int limit) override;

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
    Answer call(const char *path, const Credentials &credentials, const QJsonObject &body, const QByteArray &nonce,
                const QByteArray &idempotencyKey = {});

    std::unique_ptr<QNetworkAccessManager> m_nam;
    QUrl m_base;
    int m_addressError;
    int m_timeoutMs = 15000;
    QList<QSslCertificate> m_extraCas;
    QByteArray m_key;
    QStringList m_keyContent; // what the key was first used for
};

} // namespace qunfa
