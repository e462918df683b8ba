/*
 * Runs the built programs as child processes and waits for them with blocking calls.
 * GatewayProcess lets the server pick its port, learns it from the first line of output, and runs
 * further commands as separate short processes on the same database path. CliOnGateway writes the
 * setup and password files, starts such a server with them and then points the CLI at it.
 * rawExchange() and SignedRequest build and send requests byte by byte to a server that is already
 * listening.
 */
#include "gateway_process.h"

#include "gateway/gateway_protocol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>
#include <sys/resource.h>

using namespace qunfa::gateway;

static QString binary()
{
    return QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-gateway"));
}

CliOnGateway::CliOnGateway(const QString &home, const QStringList &serverArgs, const QString &balance)
    : m_home(home), m_gateway(home)
{
    QFile setup(QDir(home).filePath(QStringLiteral("setup.json")));
    if (!setup.open(QIODevice::WriteOnly))
        return;
    setup.write(R"({"accounts":[{"account":"7001","password":"acct-pw","balance":")" + balance.toUtf8()
                + R"(","price":"0.05"}]})");
    setup.close();
    QFile pw(QDir(home).filePath(QStringLiteral("pw.txt")));
    if (!pw.open(QIODevice::WriteOnly))
        return;
    pw.write("acct-pw\n");
    pw.close();
    // The order matters: the port is known only after start() has returned true, and a failed step
    // skips the ones after it.
    m_ok = m_gateway.start(QStringList{QStringLiteral("--setup"), setup.fileName()} + serverArgs)
        && run({QStringLiteral("server"), QStringLiteral("127.0.0.1"), QString::number(m_gateway.port())}) == 0
        && run({QStringLiteral("account"), QStringLiteral("7001"), QStringLiteral("--password-file"), pw.fileName()}) == 0;
}

int CliOnGateway::run(const QStringList &args, QByteArray *out) const
{
    QProcess p;
    p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")),
            QStringList{QStringLiteral("--home"), m_home, QStringLiteral("--no-upkeep")} + args);
    if (!p.waitForStarted(10000))
        return -1;
    // Ends the child's standard input, so a command that reads it sees the end instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        qInfo("%s", err.constData());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

GatewayProcess::GatewayProcess(const QString &dir) : m_dir(dir), m_db(QDir(dir).filePath(QStringLiteral("gw.db")))
{
}

GatewayProcess::~GatewayProcess()
{
    stop();
}

bool GatewayProcess::start(const QStringList &extra)
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_files > 0) {
        const rlim_t files = rlim_t(m_files);
        // Runs in the child before the program is loaded, so the limit binds the server and not
        // the test process. The number is captured by value.
        m_proc.setChildProcessModifier([files] {
            const rlimit r{files, files};
            setrlimit(RLIMIT_NOFILE, &r);
        });
    }
    m_proc.start(binary(), QStringList{QStringLiteral("--db"), m_db, QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--admin")}
                               + extra);
    if (!m_proc.waitForStarted(10000))
        return false;
    // Output may arrive in pieces, so this waits until a whole line is there. Each further piece
    // gets 10 seconds of its own.
    while (!m_proc.canReadLine()) {
        if (!m_proc.waitForReadyRead(10000))
            return false;
    }
    const QByteArray line = m_proc.readLine().trimmed();
    if (!line.startsWith("listening 127.0.0.1:"))
        return false;
    m_port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    return m_port != 0;
}

void GatewayProcess::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    m_proc.terminate();
    if (!m_proc.waitForFinished(5000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

int GatewayProcess::waitForExit(int ms)
{
    // waitForFinished() fails for a process that has ended already, as one
    // may have while an event loop ran in the test.
    if (m_proc.state() != QProcess::NotRunning && !m_proc.waitForFinished(ms))
        return -1;
    return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

QByteArray GatewayProcess::run(const QStringList &args, const QByteArray &input, int *exitCode) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList all = args;
    // Both inserts go to place 1, so the second pushes the first along: {"log"} becomes log --db
    // PATH. The command itself must therefore be the first argument.
    all.insert(1, m_db);
    all.insert(1, QStringLiteral("--db"));
    p.start(binary(), all);
    p.waitForStarted(10000);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

QList<QJsonObject> GatewayProcess::log() const
{
    QList<QJsonObject> rows;
    for (const QByteArray &line : run({QStringLiteral("log")}).split('\n'))
        if (!line.isEmpty())
            rows << QJsonDocument::fromJson(line).object();
    return rows;
}

bool GatewayProcess::setFaults(const QJsonObject &faults) const
{
    const QByteArray body = QJsonDocument(faults).toJson(QJsonDocument::Compact);
    const RawAnswer a = rawExchange(m_port, "POST /admin/faults HTTP/1.1\r\nHost: x\r\nContent-Length: "
                                                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return a.status == 200 && a.code == 0;
}

RawAnswer rawExchange(quint16 port, const QByteArray &request)
{
    RawAnswer answer;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return answer;
    s.write(request);
    QByteArray in;
    qsizetype end = -1;
    qint64 length = -1;
    // The second condition takes up bytes that are already buffered when the wait fails, as when
    // the server has closed the connection.
    while (s.waitForReadyRead(10000) || s.bytesAvailable()) {
        in += s.readAll();
        end = in.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        const QByteArray head = in.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // The 15 is the length of "content-length:", so the value starts right after the colon. An
        // answer without the header counts as one with an empty body.
        length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (in.size() >= end + 4 + length)
            break;
    }
    // An answer cut short is returned with the defaults, status 0 and code 1, so it cannot pass
    // for a success.
    if (end < 0 || in.size() < end + 4 + length)
        return answer;
    // In "HTTP/1.1 200 OK" the three status digits start at offset 9.
    answer.status = in.mid(9, 3).toInt();
    answer.body = QJsonDocument::fromJson(in.mid(end + 4, length)).object();
    answer.code = answer.body.value(QLatin1String("code")).toInt(1);
    return answer;
}

QByteArray SignedRequest::bytes() const
{
    const QByteArray n = nonce.isEmpty() ? randomToken() : nonce;
    const QByteArray ts = QByteArray::number(timestamp ? timestamp : QDateTime::currentSecsSinceEpoch());
    const QByteArray acc = account.toUtf8();
    // The signature covers the account's plain UTF-8 bytes while the header carries them
    // percent-encoded. The idempotency key is signed even when it is empty and its header is left
    // out.
    const QByteArray sig = sign(password, canonicalRequest("POST", path, acc, ts, n, key, body));
    QByteArray out = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nX-Qunfa-Account: " + QUrl::toPercentEncoding(account) + "\r\nX-Qunfa-Timestamp: " + ts
        + "\r\nX-Qunfa-Nonce: " + n + "\r\nX-Qunfa-Signature: " + sig + "\r\n";
    if (!key.isEmpty())
        out += "Idempotency-Key: " + key + "\r\n";
    return out + "\r\n" + body;
}
