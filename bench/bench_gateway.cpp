/*
 * Runs qunfa-gateway from the harness's own folder twice: first to put the account into the state
 * file, then as the server that stays up as long as the object. The server's first output line
 * carries the port; a step that fails prints a message and leaves the port at 0.
 */
#include "bench_gateway.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace bench {

LocalGateway::LocalGateway(const QString &stateFile, const QString &account, const QString &password)
{
    const QString binary = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qunfa-gateway"));
    QProcess setup;
    setup.start(binary, {QStringLiteral("add-account"), QStringLiteral("--db"), stateFile, QStringLiteral("--account"),
                         account, QStringLiteral("--balance"), QStringLiteral("1000000"), QStringLiteral("--price"),
                         QStringLiteral("0.01")});
    setup.write(password.toUtf8() + '\n');
    setup.closeWriteChannel();
    if (!setup.waitForFinished(30000) || setup.exitCode() != 0) {
        std::fprintf(stderr, "cannot set up %s\n", qPrintable(binary));
        return;
    }
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The access log goes beside the state file, not between the bench lines.
    m_server.start(binary, {QStringLiteral("--db"), stateFile, QStringLiteral("--port"), QStringLiteral("0"),
                            QStringLiteral("--access-log"), stateFile + QStringLiteral(".access.log")});
    // Output may arrive in pieces, so wait for a whole line; ten seconds without more output end
    // the wait.
    while (m_server.waitForReadyRead(10000) && !m_server.canReadLine()) {
    }
    const QByteArray line = m_server.readLine().trimmed();
    // A line that ends in :45123 gives 45123; a tail that is no number gives 0 and is refused
    // below.
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    if (!line.startsWith("listening") || port <= 0) {
        std::fprintf(stderr, "the gateway server did not start\n");
        return;
    }
    m_port = port;
}

LocalGateway::~LocalGateway()
{
    m_server.terminate();
    m_server.waitForFinished(5000);
}

} // namespace bench
