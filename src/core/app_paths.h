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

private:
    QString m_home;
};

} // namespace qunfa
