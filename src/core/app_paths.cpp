#include "core/app_paths.h"

#include "core/build_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <unistd.h>

namespace qunfa {

namespace {

bool writableFolder(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// Copies source to target unless target exists. The copy is made under a
// name of its own and then linked in place, so that two programs starting
// at once neither see a half-copied file nor replace one already in use.
void seedDatabase(const QString &source, const QString &target)
{
    const QString temp = target + QStringLiteral(".seed%1").arg(QCoreApplication::applicationPid());
    QFile::remove(temp);
    if (!QFile::copy(source, temp))
        return;
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) != 0 && errno != EEXIST && !QFileInfo::exists(target))
        ::rename(from.constData(), to.constData()); // a file system without hard links
    QFile::remove(temp);
}

} // namespace

AppPaths::AppPaths(QString home) : m_home(QDir::fromNativeSeparators(std::move(home)))
{
    if (!m_home.endsWith(u'/'))
        m_home += u'/';
}

AppPaths AppPaths::standard()
{
    const QString program = QCoreApplication::applicationDirPath();
    return forProgram(program, userFolder(), shippedDatabases(program));
}

QString AppPaths::helperProgram(const QString &name)
{
    const QString dir = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString beside = QDir(dir).filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(dir + QStringLiteral("/" QUNFA_HELPERS_FROM_BIN "/") + name);
}

AppPaths AppPaths::forProgram(const QString &programFolder, const QString &userFolder, const QStringList &shipped)
{
    const AppPaths beside(programFolder);
    if (QFileInfo::exists(beside.database()) && writableFolder(programFolder))
        return beside;
    const AppPaths user(userFolder);
    if (!QFileInfo::exists(user.database())) {
        // The data of one user: readable by that user only.
        QDir().mkpath(userFolder);
        QFile::setPermissions(userFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const QString &source : shipped) {
            if (QFileInfo(source).isFile()) {
                seedDatabase(source, user.database());
                break;
            }
        }
    }
    return user;
}

QString AppPaths::userFolder()
{
    // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/qunfa"));
}

QStringList AppPaths::shippedDatabases(const QString &programFolder)
{
    return {QDir::cleanPath(programFolder + u'/' + QStringLiteral(QUNFA_SHARE_FROM_BIN) + QStringLiteral("/info.db")),
            AppPaths(programFolder).database()};
}

} // namespace qunfa
