#pragma once
// The built qunfa-cli run as a process of its own on a temporary home.
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>

namespace qunfa::test {

struct CliRun {
    int code = -1; // -1: did not start, hung or crashed
    QByteArray out; // standard output as written
    QString err;
    QString text() const { return QString::fromUtf8(out); }
};

// Waits for a started qunfa-cli and takes what it wrote; code -1 when it
// hung (it is killed) or crashed.
inline CliRun collectCli(QProcess &p, int timeoutMs)
{
    CliRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The caller's language settings are left out, so the output is the default
// language's unless env sets one.
inline CliRun runCli(const QStringList &args, const QByteArray &input = {}, const QMap<QString, QString> &env = {})
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        e.remove(QString::fromLatin1(name));
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QDir(qEnvironmentVariable("QUNFA_BIN_DIR")).filePath(QStringLiteral("qunfa-cli")), args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    return collectCli(p, 120000);
}

// A home folder with a fresh keyed info.db whose password config.dat names.
struct CliHome {
    CliHome() { TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password()); }

    CliRun run(const QStringList &args, const QByteArray &input = {}) const
    {
        return runCli(QStringList{QStringLiteral("--home"), home.path()} + args, input);
    }
    QStringList queue() const
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        return queueNumbers(c);
    }
    void fill(const QStringList &numbers) const
    {
        Connection c(home.paths().database(), home.password());
        c.open();
        fillQueue(c, numbers);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(home.file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(home.file(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return f.fileName();
    }
    int bootCount() const { return TIniFileRM(home.paths().config()).ReadInteger(cfg::kOther, cfg::kBootCount, -1); }

    TempHome home{true};
};

} // namespace qunfa::test
