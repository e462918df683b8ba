#pragma once
// An SMPP 3.4 SMS centre that is not ours, for a test or a bench:
// fake_smsc.pl (on Debian's libnet-smpp-perl) on a free loopback port, with
// its log of every PDU it answered read back as events. It stops the process
// it started.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace qunfa::test {

// One line of the centre's log. Fields a line does not carry keep their
// defaults; raw holds the whole line.
struct SmscEvent {
    // listen, connect, bind, submit, deliver, deliver_resp, enquire_link,
    // unbind, drop, close, unknown, malformed, resp, stop
    QString ev;
    int conn = 0;          // connections are numbered from 1 in order of arrival
    quint32 seq = 0;       // the PDU's sequence_number
    quint32 status = 0;    // the command status answered (deliver_resp: received)
    QString cmd;           // bind: bind_transceiver, bind_transmitter or bind_receiver
    QString systemId;      // bind
    QString dest, src;     // submit, deliver
    int destTon = 0, destNpi = 0, srcTon = 0, srcNpi = 0; // submit
    int esm = 0, dcs = 0, reg = 0; // submit: esm_class, data_coding, registered_delivery
    QByteArray sm;         // short_message, decoded from the log's hex
    QString id;            // the message_id given (submit with status 0), or a receipt's
    bool nack = false;     // submit answered with generic_nack
    QString kind;          // deliver, deliver_resp: receipt or mo
    QString stat;          // receipt: DELIVRD, UNDELIV or EXPIRED
    int attempt = 0;       // deliver: 1 the first time, more when sent again
    QString text;          // deliver of kind mo: the text
    QString by;            // close: client, server, unbind, drop, error, malformed
    QJsonObject raw;
};

class SmscRig {
public:
    struct Options {
        QString systemId; // empty: any system_id binds
        QString password; // empty: any password binds
        // destination => command status of its submit_sm_resp
        QList<QPair<QString, quint32>> refuse;
        // After the at-th accepted submit_sm the next count get
        // ESME_RTHROTTLED (queueFull: ESME_RMSGQFUL); at -1: never.
        int throttleAt = -1, throttleCount = 0;
        int queueFullAt = -1, queueFullCount = 0;
        // The connection closes right after the answer to the dropAfter-th
        // accepted submit_sm of the centre's life, once; -1: never.
        int dropAfter = -1;
        // The nackAt-th submit_sm read gets generic_nack with nackStatus.
        int nackAt = -1;
        quint32 nackStatus = 0x03;
        bool receipts = false;
        QList<QPair<QString, int>> receiptFail; // destination => err of stat:UNDELIV
        QStringList receiptExpire;              // destinations whose receipt says EXPIRED
        int receiptDelayMs = 0;
        QList<QPair<QString, QString>> mo; // from => text, sent after the first bind that may receive
        QString moTo;                      // empty: the bind's address_range, else 10690000
        int moDelayMs = 0;
        QString firstId; // ten hex digits; empty: from the clock
    };

    explicit SmscRig(const QString &dir);
    SmscRig(const QString &dir, const Options &options);
    ~SmscRig();
    SmscRig(const SmscRig &) = delete;
    SmscRig &operator=(const SmscRig &) = delete;

    // Empty when perl and Net::SMPP are there; else why not (a test skips).
    static QString missing();
    // Starts the centre and waits until it listens; false with the reason.
    // A centre stopped may be started again: it keeps its log and port file
    // folder and listens on a new port.
    bool start(QString *why);
    // The stop file first, then SIGTERM, then SIGKILL.
    void stop();
    bool running() const;

    quint16 port() const { return m_port; }
    QString logPath() const;
    // The command line start() runs, for a bench that starts it by hand.
    QStringList arguments() const;

    // Every line of the log so far, in order; a line being written is left out.
    QList<SmscEvent> events() const;
    // The submit_sm the centre accepted (status 0), in order.
    QList<SmscEvent> submits() const;

private:
    QString m_dir;
    Options m_options;
    std::unique_ptr<QProcess> m_proc;
    quint16 m_port = 0;
};

} // namespace qunfa::test
