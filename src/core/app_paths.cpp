#include "app_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace qunfa {

AppPaths::AppPaths(QString home) : m_home(QDir::fromNativeSeparators(std::move(home)))
{
    if (!m_home.endsWith(u'/'))
        m_home += u'/';
}

AppPaths AppPaths::fromExecutable()
{
    return AppPaths(QCoreApplication::applicationDirPath());
}

} // namespace qunfa
