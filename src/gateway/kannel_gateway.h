#pragma once
// The gateway component over Kannel's sendsms interface (docs/kannel.md):
// one HTTP POST on the smsbox's sendsms port per batch and message (or part,
// where the operator chose that), every number of the batch in X-Kannel-To.
// Kannel keeps no account for qunfa and recognises no
// repeated submission: balance and recharge are refused, and the send engine
// never repeats a submission whose answer it did not see.
#include "gateway/gateway.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace qunfa {

struct KannelSettings {
    QString user;     // the sendsms-user's username
    QString password;
    QString sender;   // `from`; empty leaves it to Kannel's default sender
    QString smsc;     // `smsc`; empty lets Kannel route
    QString price;    // yuan per message, decimal text with a point
    // The send engine hands over a long message part by part, each an SMS
    // of its own; by default it goes whole and Kannel splits and
    // concatenates it, so that a receiver gets all of it or nothing.
    bool splitParts = false;
};

class KannelGateway : public Gateway {
public:
    // The path of sendsms when the address names none.
    static constexpr char kSendsmsPath[] = "/cgi-bin/sendsms";

    KannelGateway();
    ~KannelGateway() override;

    void configure(const KannelSettings &settings) { m_settings = settings; }
    const KannelSettings &settings() const { return m_settings; }

    // Kannel knows no balance and no cards.
    BalanceResult balance(const Credentials &credentials) override;
    RechargeResult recharge(const Credentials &credentials, const QString &cardNo,
                            const QString &cardPassword) override;
    Text describe(int code) const override;
    // The credentials are not used: Kannel's user and password are the
    // configured ones. The price is the configured price.
    SubmitResult submit(const Submission &submission) override;
    // address may be a URL with the path of sendsms; without one the path is
    // /cgi-bin/sendsms.
    int setAddress(const QString &address, int port) override;
    void beginSubmission() override {}
    bool hasIdempotency() const override { return false; }
    bool takesWholeText() const override { return !m_settings.splitParts; }
    bool hasAccountOperations() const override { return false; }

    void setTimeout(int ms) { m_timeoutMs = ms; }
    void setExtraCaCertificates(const QList<QSslCertificate> &certs) { m_extraCas = certs; }
    // Where sendsms requests go; empty while no valid address is set.
    QUrl sendsmsUrl() const { return m_url; }

    // Whether Kannel takes the number as one receiver: its default
    // sendsms-chars are digits, "+" and "-", and a blank separates receivers.
    static bool acceptsNumber(const QString &number);
    // Whether the part needs UCS-2 (coding 2): it holds a character outside
    // the GSM 7-bit alphabet.
    static bool needsUcs2(const QString &part);
    // How many SMS Kannel makes of a text when it splits it with
    // concatenation headers: 160 GSM 7-bit characters or 70 UCS-2 units in
    // one, else 153 or 67 in each.
    static int segments(const QString &text);
    // Kannel's answer as a code: 0 for "0: Accepted for delivery" and "3:
    // Queued for later delivery".
    static int answerCode(int status, const QByteArray &body);

private:
    KannelSettings m_settings;
    QUrl m_url;
    int m_addressError;
    int m_timeoutMs = 15000;
    QList<QSslCertificate> m_extraCas;
    QString m_lastAnswer; // Kannel's text of the last refusal
    bool m_badSetting = false; // the last call failed on a setting that cannot be sent
};

} // namespace qunfa
