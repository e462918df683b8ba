#pragma once
// Runs the real qunfa-gateway of the build for a test: starts it on a free
// loopback port over a state file in a folder of the test, runs its
// commands, and speaks raw HTTP to it for requests the client never sends.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class GatewayProcess {
public:
    explicit GatewayProcess(const QString &dir);
    ~GatewayProcess();
    QString db() const { return m_db; }
    quint16 port() const { return m_port; }
    // Starts serving with --admin and any further arguments; false on failure.
    bool start(const QStringList &extra = {});
    void stop();
    // Starts the server with at most this many open files (0: as inherited).
    void setOpenFileLimit(int files) { m_files = files; }
    qint64 processId() const { return m_proc.processId(); }
    // Waits for the server to end; its exit status, or -1 when it crashed or
    // did not end in time.
    int waitForExit(int ms);

    // Runs a command of qunfa-gateway on this state file; its standard output.
    QByteArray run(const QStringList &args, const QByteArray &input = {}, int *exitCode = nullptr) const;
    // The delivered-message log (the log command), oldest first.
    QList<QJsonObject> log() const;
    // Sets fault injection through the admin endpoint.
    bool setFaults(const QJsonObject &faults) const;

private:
    QString m_dir;
    QString m_db;
    QProcess m_proc;
    quint16 m_port = 0;
    int m_files = 0;
};

// A home folder (its config.dat naming the database's password) whose
// qunfa-cli sends through a qunfa-gateway of its own, as account 7001: the
// server started (with any further arguments) with that account and the
// balance given, and `server` and `account` run as an operator runs them.
// ok() false when any of that failed.
class CliOnGateway {
public:
    explicit CliOnGateway(const QString &home, const QStringList &serverArgs = {},
                          const QString &balance = QStringLiteral("100000"));
    bool ok() const { return m_ok; }
    GatewayProcess &gateway() { return m_gateway; }
    // Runs qunfa-cli --home HOME --no-upkeep ARGS; its exit status (-1 when
    // it crashed or hung), its standard output in *out when given.
    int run(const QStringList &args, QByteArray *out = nullptr) const;

private:
    QString m_home;
    GatewayProcess m_gateway;
    bool m_ok = false;
};

struct RawAnswer {
    int status = 0; // 0: no HTTP answer came
    int code = 1;   // the JSON code; 1 when the body has none
    QJsonObject body;
};

// Sends bytes as they are and reads one answer.
RawAnswer rawExchange(quint16 port, const QByteArray &request);
// A request signed as the client signs it; every part can be spoiled by the caller.
struct SignedRequest {
    QByteArray path = "/v1/balance";
    QString account;
    QString password; // the key of the signature
    QByteArray body = "{}";
    QByteArray nonce;     // random when empty
    qint64 timestamp = 0; // now when 0
    QByteArray key;       // idempotency key
    QByteArray bytes() const;
};
