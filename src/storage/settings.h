#pragma once
// Names of the sections and keys of config.dat, and the values that several
// parts of the program read.
#include <QString>

namespace qunfa {

class AppPaths;

namespace cfg {
inline const QString kOther = QStringLiteral("Other");
inline const QString kBootCount = QStringLiteral("BootCount_DB");
inline const QString kSms = QStringLiteral("SMS");
inline const QString kBalance = QStringLiteral("Balance");
inline const QString kUnitPrice = QStringLiteral("UnitPrice");
// The charges of accepted submissions (ten-thousandths of a yuan, the
// journal's running total) that Balance already includes.
inline const QString kChargedUnits = QStringLiteral("ChargedUnits");
inline const QString kServer = QStringLiteral("Server");
inline const QString kServerIp = QStringLiteral("ServerIp");
inline const QString kServerPort = QStringLiteral("ServerPort");
// The gateway kind: "qunfa" (default) or "kannel".
inline const QString kGatewayKind = QStringLiteral("Kind");
inline const QString kKannel = QStringLiteral("Kannel");
inline const QString kKannelUser = QStringLiteral("User");
inline const QString kKannelPassword = QStringLiteral("Password");
inline const QString kKannelSender = QStringLiteral("Sender");
inline const QString kKannelSmsc = QStringLiteral("Smsc");
inline const QString kKannelPrice = QStringLiteral("Price");
// 1: the send engine hands Kannel a long message part by part; else whole.
inline const QString kKannelSplitParts = QStringLiteral("SplitParts");
inline const QString kAccount = QStringLiteral("Account");
inline const QString kAccountNumber = QStringLiteral("Number");
inline const QString kAccountPassword = QStringLiteral("Password");
inline const QString kPurchaseAddress = QStringLiteral("PurchaseAddress");
inline const QString kDatabase = QStringLiteral("Database");
inline const QString kDatabasePassword = QStringLiteral("Password");
} // namespace cfg

// The password of info.db: config.dat may name it; otherwise the value the
// build configuration keyed the shipped file with.
QString databasePassword(const AppPaths &paths);

} // namespace qunfa
