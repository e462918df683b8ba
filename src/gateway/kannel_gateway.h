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

    // Kannel's delivery reports come to qunfa's report receiver as GET
    // requests on this path, the query carrying the home's secret, the
    // run, the part, and what Kannel fills in: the number the message went
    // to (%p), the report's type (%d: 1 delivered, 2 failed, 4 buffered,
    // 8 at the SMS centre, 16 refused by it), the SMS centre's words (%A)
    // and the time (%T). See docs/kannel.md.
    static constexpr char kReportPath[] = "/kannel/dlr";
    static constexpr char kReportKey[] = "key";
    static constexpr char kReportRun[] = "run";
    static constexpr char kReportPart[] = "part";
    static constexpr char kReportNumber[] = "to";
    static constexpr char kReportType[] = "type";
    static constexpr char kReportReply[] = "reply";
    static constexpr char kReportTime[] = "at";
    // Every kind of report: the three final ones and the two on the way.
    static constexpr int kReportMask = 31;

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
    int smsPerRecipient(const QString &text) const override { return takesWholeText() ? segments(text) : -1; }
    bool hasAccountOperations() const override { return false; }

    // Reports are asked for (dlr-mask and dlr-url) when the base of their
    // URL is set (reportUrlBase); empty asks for none.
    void setReportUrl(const QString &base) { m_reportBase = base; }
    QString reportUrl() const { return m_reportBase; }
    void setReportTarget(const QString &run, int part) override;
    // The receiver's URL with the secret: "http://HOST:PORT/kannel/dlr?key=SECRET";
    // empty when host is no host name or IP address.
    static QString reportUrlBase(const QString &host, int port, const QByteArray &secret);
    // The dlr-url Kannel gets for a part of a run: the base and the fields.
    static QString reportUrl(const QString &base, const QString &run, int part);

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
    QString m_reportBase;
    QString m_reportRun;
    int m_reportPart = -1;
};

} // namespace qunfa
