#include "settings.h"

#include "app_paths.h"
#include "build_config.h"
#include "ini_file_rm.h"

namespace qunfa {

QString databasePassword(const AppPaths &paths)
{
    const QString configured = TIniFileRM(paths.config()).ReadString(cfg::kDatabase, cfg::kDatabasePassword, QString());
    return configured.isEmpty() ? QStringLiteral(QUNFA_BUILD_DB_PASSWORD) : configured;
}

} // namespace qunfa
