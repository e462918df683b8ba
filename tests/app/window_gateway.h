#pragma once
// The window's tests that send: an account of 10,000 yuan at 0.1 a message on
// a real qunfa-gateway, and a home whose config.dat points at it.
#include "core/app_paths.h"
#include "gateway_process.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"

#include <QStringList>

namespace qunfa::test {

inline bool startAccountGateway(GatewayProcess &server, const AppPaths &paths, const QString &account,
                                const QString &password, const QStringList &serverArgs = {})
{
    int code = -1;
    server.run({QStringLiteral("add-account"), QStringLiteral("--account"), account, QStringLiteral("--balance"),
                QStringLiteral("10000"), QStringLiteral("--price"), QStringLiteral("0.1")},
               password.toUtf8() + '\n', &code);
    if (code != 0 || !server.start(serverArgs))
        return false;
    TIniFileRM ini(paths.config());
    ini.WriteString(cfg::kServer, cfg::kServerIp, QStringLiteral("127.0.0.1"));
    ini.WriteInteger(cfg::kServer, cfg::kServerPort, server.port());
    ini.WriteString(cfg::kAccount, cfg::kAccountNumber, account);
    ini.WriteString(cfg::kAccount, cfg::kAccountPassword, password);
    ini.WriteFloat(cfg::kSms, cfg::kBalance, 10000);
    return true;
}

} // namespace qunfa::test
