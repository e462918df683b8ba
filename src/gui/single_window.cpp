#include "gui/single_window.h"

#include "core/home_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <unistd.h>

namespace qunfa {

namespace {

constexpr int kAnswerWaitMs = 5000;

} // namespace

WindowGuard::WindowGuard(AppPaths paths, QObject *parent) : QObject(parent), m_paths(std::move(paths))
{
    connect(&m_server, &QLocalServer::newConnection, this, &WindowGuard::answer);
}

WindowGuard::~WindowGuard() = default;

QString WindowGuard::serverName(const AppPaths &paths)
{
    QString home = QFileInfo(paths.home()).canonicalFilePath();
    if (home.isEmpty())
        home = QDir::cleanPath(QDir(paths.home()).absolutePath());
    const QByteArray digest = QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    // Per user: the sockets live in the shared temporary folder.
    return QStringLiteral("qunfa-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool WindowGuard::claim(MessageSeam &seam)
{
    FileLock::Failure why = FileLock::None;
    m_lock = FileLock::tryLock(m_paths.lockFile(), FileLock::Exclusive, lockslot::kWindow, &why);
    if (!m_lock && why == FileLock::Busy) {
        QLocalSocket socket;
        socket.connectToServer(serverName(m_paths));
        bool answered = false;
        if (socket.waitForConnected(kAnswerWaitMs)) {
            socket.write(kRequest);
            socket.waitForBytesWritten(kAnswerWaitMs);
            while (!answered && socket.waitForReadyRead(kAnswerWaitMs))
                answered = socket.readAll().contains(kAnswer.trimmed());
        }
        if (!answered)
            seam.inform(QStringLiteral("短信群发工具已经打开（数据文件夹 %1）")
                            .arg(QDir::toNativeSeparators(m_paths.home())));
        return false;
    }
    // No lock file (a read-only folder): nothing there can be counted or
    // replaced, so a second window does no harm; there is just no answering.
    if (!m_lock)
        return true;
    // The lock is ours, so a socket of that name is a crashed window's.
    QLocalServer::removeServer(serverName(m_paths));
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(serverName(m_paths));
    return true;
}

void WindowGuard::answer()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto read = [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kRequest) {
                if (onActivate)
                    onActivate();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, read);
        read();
    }
}

} // namespace qunfa
