#pragma once
// The gateway component over SMPP 3.4 (docs/smpp.md): one transceiver
// session with a carrier's or aggregator's SMS centre, on Qt's networking.
// A submission is one submit_sm per number and SMS of the text, with up to
// `window` of them unanswered and at most `throughput` a second. SMPP has
// no idempotency: the send engine marks the submission in flight first, and
// what went out without an answer is reported as unknown, never sent again
// here. Delivery receipts and replies (deliver_sm) are held until the
// report reading has stored them, and only then answered, so that none is
// lost to a kill.
#include "gateway/gateway.h"
#include "gateway/smpp_settings.h"

#include <QElapsedTimer>
#include <QHash>
#include <deque>
#include <memory>

class QSslSocket;

namespace qunfa {

class SmppGateway : public Gateway {
public:
    // An idle session is checked with enquire_link this often.
    static constexpr int kEnquireMs = 30000;
    // A centre that answers nothing in this time while answers are due
    // (or a connection, a bind) is given up.
    static constexpr int kAnswerTimeoutMs = 30000;
    // Waits between attempts to connect again after a drop.
    static constexpr int kReconnectAttempts = 5;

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
    int smsPerRecipient(const QString &text) const override;
    bool hasAccountOperations() const override { return false; }

    // Receipts and replies come in on the session: a reading hands out what
    // came (binding first when no session is up) and answers, on the next
    // reading, what the cursor says was stored.
    bool hasReportQuery() const override { return true; }
    ReportsResult reports(const Credentials &credentials, const QString &cursor, int limit) override;
    qint64 heldReports() const override;

    // Unbinds and closes the session (also done by the destructor).
    void close();
    void endSession() override { close(); }

    // For tests: the first wait for a reconnection.
    void setReconnectDelayMs(int ms) { m_reconnectMs = ms; }
    // How many sessions were bound so far (a test of reconnection reads it).
    int bindCount() const { return m_binds; }

    // The note kept for a number whose SMS did not all get an answer
    // (PartialNumber::resume): its concatenation reference, which SMS were
    // accepted, and their message IDs.
    struct Resume {
        int ref = -1;
        std::vector<QString> ids; // per SMS: its ID once accepted, else empty
    };
    static QString resumeText(const Resume &resume);
    static Resume parseResume(const QString &text, int segments);

private:
    struct Item;
    struct Inbound {
        quint64 serial = 0;
        quint32 sequence = 0;
        int generation = 0; // the session it came on
        quint32 command = 0; // deliver_sm or data_sm, answered in kind
        bool handedOut = false;
        bool isReport = false;
        DeliveryReport report;
        InboundMessage message;
    };

    int ensureBound();
    int connectAndBind();
    void dropSession();
    bool writePdu(const QByteArray &pdu);
    quint32 nextSequence();
    // Reads what the socket has, waiting at most waitMs for more; false when
    // the session is gone.
    bool pump(int waitMs);
    void handlePdu(const QByteArray &pdu);
    void answer(quint32 command, quint32 status, quint32 sequence, const QByteArray &body = {});
    // deliver_sm_resp / data_sm_resp: an empty message_id.
    void answerDelivery(quint32 command, quint32 status, quint32 sequence);
    void acknowledge(quint64 upTo);

    SmppSettings m_settings;
    QString m_host;
    int m_port = 0;
    int m_addressError;
    int m_reconnectMs = 500;

    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_rx;
    bool m_bound = false;
    int m_generation = 0;
    int m_binds = 0;
    quint32 m_sequence = 0;
    QElapsedTimer m_lastSent;
    QElapsedTimer m_lastHeard;

    struct Answer {
        quint32 command = 0;
        quint32 status = 0;
        QByteArray body;
    };
    // Responses read and not yet taken, by sequence number.
    QHash<quint32, Answer> m_answers;

    std::deque<Inbound> m_inbound;
    quint64 m_inboundSerial = 0;
    QByteArray m_token; // names this object's cursors
    quint32 m_nextRef = 0;
};

} // namespace qunfa
