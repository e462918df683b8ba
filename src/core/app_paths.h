#pragma once
#include <QString>

namespace qunfa {

// The folder that holds info.db, config.dat and the temporary da.mdb. Ends
// with a separator.
class AppPaths {
public:
    explicit AppPaths(QString home);
    // The folder a program uses without --home: see forProgram().
    static AppPaths standard();
    // The program's own folder when it holds info.db and may be written (a
    // portable copy or a build); otherwise userFolder, which is created and,
    // when it has no info.db yet, given a copy of the first shipped database
    // that exists. An installed program thus never writes beside itself,
    // even when run by a user who could write there.
    static AppPaths forProgram(const QString &programFolder, const QString &userFolder, const QStringList &shipped);
    // $XDG_DATA_HOME/qunfa, or ~/.local/share/qunfa.
    static QString userFolder();
    // Where an installed program's shipped info.db lies, then the one beside it.
    static QStringList shippedDatabases(const QString &programFolder);
    // An internal helper program: beside the running one in a build, in the
    // helpers' folder of an installation.
    static QString helperProgram(const QString &name);

    QString home() const { return m_home; }
    QString database() const { return m_home + QStringLiteral("info.db"); }
    QString config() const { return m_home + QStringLiteral("config.dat"); }
    QString compactCopy() const { return m_home + QStringLiteral("da.mdb"); }
    // The file whose locks tell the qunfa processes on this home apart.
    QString lockFile() const { return m_home + kLockFileName; }
    static inline const QString kLockFileName = QStringLiteral("qunfa.lock");

private:
    QString m_home;
};

} // namespace qunfa
