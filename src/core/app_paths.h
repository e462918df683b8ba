#pragma once
#include <QString>

namespace qunfa {

// The folder that holds info.db, config.dat and the temporary da.mdb: the
// executable's folder unless --home says otherwise. Ends with a separator.
class AppPaths {
public:
    explicit AppPaths(QString home);
    static AppPaths fromExecutable();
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
