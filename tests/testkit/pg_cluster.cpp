/*
 * Brings up a private PostgreSQL server in the constructor and takes it down in the destructor.
 * The constructor checks the binaries, prepares the folder, runs initdb and then pg_ctl; the first
 * step that fails leaves its reason and m_running false. Server commands go through run(), which
 * changes user when needed, while psql() connects over TCP as any client would, using the address
 * url() builds.
 */
#include "pg_cluster.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

namespace qunfa::test {

namespace {

// Port 0 lets the system choose. The probe closes on return, which frees the port for the server
// but also for anyone else.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

QString PgCluster::binDir()
{
    return QStringLiteral("/usr/lib/postgresql/15/bin");
}

bool PgCluster::run(const QStringList &command, QString *output) const
{
    QStringList argv = command;
    if (m_asNobody)
        argv = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")}
               + argv;
    QProcess p;
    // The folder belongs to whichever user the command runs as; the inherited directory may be
    // closed to nobody.
    p.setWorkingDirectory(m_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(argv.first(), argv.mid(1));
    if (!p.waitForStarted() || !p.waitForFinished(-1))
        return false;
    // Filled in before the exit code is judged, so a failed command's messages can go into the
    // reason.
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

PgCluster::PgCluster()
{
    if (!QFileInfo(binDir() + QStringLiteral("/initdb")).isExecutable()) {
        m_reason = QStringLiteral("PostgreSQL 15 is not installed (no %1/initdb)").arg(binDir());
        return;
    }
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return;
    }
    m_data = m_dir.filePath(QStringLiteral("data"));
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody) {
            m_reason = QStringLiteral("running as root and there is no user nobody to run PostgreSQL");
            return;
        }
        // Must be set before the first run(), or initdb would start as root and refuse.
        m_asNobody = true;
        QFile(m_dir.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (::chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_reason = QStringLiteral("cannot give the temporary folder to nobody");
            return;
        }
    }
    QString out;
    // The superuser made here is the one url() names, and trust lets it in without a password. The
    // C locale needs none installed on the machine.
    if (!run({binDir() + QStringLiteral("/initdb"), QStringLiteral("-D"), m_data, QStringLiteral("-A"),
              QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("qunfa"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             &out)) {
        m_reason = QStringLiteral("initdb failed: ") + out.trimmed();
        return;
    }
    // A few tries: another program may take the port between probe and start.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        m_port = freePort();
        // The socket goes into the temporary folder because the server's user can write there.
        // Without fsync a crash could lose data, which does not matter for a cluster that is
        // thrown away.
        const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -c port=%1 -c unix_socket_directories=%2"
                                               " -c fsync=off -c max_connections=50")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        // With -w, success means the server already accepts connections.
        m_running = run({binDir() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-l"),
                         m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"), options, QStringLiteral("-w"),
                         QStringLiteral("start")},
                        &out);
    }
    if (!m_running) {
        QFile log(m_dir.filePath(QStringLiteral("log")));
        log.open(QIODevice::ReadOnly);
        m_reason = QStringLiteral("pg_ctl start failed: ") + out.trimmed() + u' ' + QString::fromUtf8(log.readAll());
    }
}

PgCluster::~PgCluster()
{
    // An immediate stop skips the final checkpoint, as the data is discarded anyway. Waiting
    // matters: m_dir deletes the folder right after this body, and the server must be gone by
    // then.
    if (m_running)
        run({binDir() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

QString PgCluster::url(const QString &database) const
{
    return QStringLiteral("postgresql://qunfa@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

QString PgCluster::psql(const QString &database, const QString &sql) const
{
    QProcess p;
    // -A and -t leave bare values, so SELECT 1 gives "1"; errors go to standard error and are not
    // in the result.
    p.start(binDir() + QStringLiteral("/psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), url(database),
             QStringLiteral("-c"), sql});
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Connects to postgres, which initdb creates, since the new database does not exist yet. The name
// is unquoted and folded to lower case by the server, while the URL keeps it as given, so pass it
// in lower case.
QString PgCluster::createDatabase(const QString &name)
{
    // The name is the test's own, never outside input.
    psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name);
    return url(name);
}

} // namespace qunfa::test
