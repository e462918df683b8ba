#include "storage/settings.h"

#include "core/app_paths.h"
#include "core/build_config.h"
#include "storage/ini_file_rm.h"

namespace qunfa {

QString databasePassword(const AppPaths &paths)
{
    const QString configured = TIniFileRM(paths.config()).ReadString(cfg::kDatabase, cfg::kDatabasePassword, QString());
    return configured.isEmpty() ? QStringLiteral(QUNFA_BUILD_DB_PASSWORD) : configured;
}

} // namespace qunfa
