#pragma once
// config.dat's values, typed: Settings reads and writes every one of them,
// and nothing else names a section or a key (tests do, to craft files).
// The names and the file format stay as stored files have them.
#include "core/text.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QStringList>
#include <memory>
#include <optional>

namespace qunfa {

class AppPaths;
class Connection;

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
// The gateway kind: "qunfa" (default), "kannel" or "smpp".
inline const QString kGatewayKind = QStringLiteral("Kind");
inline const QString kKannel = QStringLiteral("Kannel");
inline const QString kKannelUser = QStringLiteral("User");
inline const QString kKannelPassword = QStringLiteral("Password");
inline const QString kKannelSender = QStringLiteral("Sender");
inline const QString kKannelSmsc = QStringLiteral("Smsc");
inline const QString kKannelPrice = QStringLiteral("Price");
// 1: the send engine hands Kannel a long message part by part; else whole.
inline const QString kKannelSplitParts = QStringLiteral("SplitParts");
// Where qunfa's receiver of Kannel's delivery reports listens (an IP
// address; port 0: no receiver, no reports asked), and the host that
// Kannel's report URL names when that is not the listening address.
inline const QString kKannelReportAddress = QStringLiteral("ReportAddress");
inline const QString kKannelReportPort = QStringLiteral("ReportPort");
inline const QString kKannelReportHost = QStringLiteral("ReportHost");
// Hours after acceptance within which Kannel's report comes, or none will.
inline const QString kKannelReportWindow = QStringLiteral("ReportWindowHours");
// The secret that Kannel's report URLs carry (Settings::kannelReportSecret).
inline const QString kKannelReportSecret = QStringLiteral("ReportSecret");
inline const QString kSmpp = QStringLiteral("Smpp");
inline const QString kSmppSystemId = QStringLiteral("SystemId");
inline const QString kSmppPassword = QStringLiteral("Password");
inline const QString kSmppSystemType = QStringLiteral("SystemType");
inline const QString kSmppTls = QStringLiteral("Tls");
inline const QString kSmppSource = QStringLiteral("Source");
inline const QString kSmppSourceTon = QStringLiteral("SourceTon");
inline const QString kSmppSourceNpi = QStringLiteral("SourceNpi");
// submit_sm per second; 0: no limit but the window.
inline const QString kSmppThroughput = QStringLiteral("Throughput");
inline const QString kSmppWindow = QStringLiteral("Window");
inline const QString kSmppPrice = QStringLiteral("Price");
// The operator's opt-out words besides the built-in ones, comma-separated.
inline const QString kOptOut = QStringLiteral("OptOut");
inline const QString kOptOutWords = QStringLiteral("Words");
// What every message carries besides the operator's text.
inline const QString kMessage = QStringLiteral("Message");
inline const QString kMessageSignature = QStringLiteral("Signature");
inline const QString kMessageSignatureLast = QStringLiteral("SignatureLast");
inline const QString kMessageSignatureRequired = QStringLiteral("SignatureRequired");
inline const QString kMessageOptOutTextOn = QStringLiteral("OptOutTextOn");
inline const QString kMessageOptOutText = QStringLiteral("OptOutText");
inline const QString kAccount = QStringLiteral("Account");
inline const QString kAccountNumber = QStringLiteral("Number");
inline const QString kAccountPassword = QStringLiteral("Password");
inline const QString kPurchaseAddress = QStringLiteral("PurchaseAddress");
// Quiet hours: 1 when on; their start and end as HH:mm.
inline const QString kQuiet = QStringLiteral("QuietHours");
inline const QString kQuietOn = QStringLiteral("On");
inline const QString kQuietStart = QStringLiteral("Start");
inline const QString kQuietEnd = QStringLiteral("End");
// The window's scheduled run: its time (ISO, local time; empty: none) and
// the message the editor held when it was set.
inline const QString kSchedule = QStringLiteral("Schedule");
inline const QString kScheduleAt = QStringLiteral("At");
inline const QString kScheduleMessage = QStringLiteral("Message");
inline const QString kDatabase = QStringLiteral("Database");
inline const QString kDatabasePassword = QStringLiteral("Password");
// The PostgreSQL database of the list (storage/postgres.h); empty: info.db.
inline const QString kDatabaseServer = QStringLiteral("Server");
// The first gateway's name (in its Server section) and its rate limit
// ("20/s", "600/min"; empty: none), and the gateways in the order tried.
// Every further gateway keeps the sections of the first under names of its
// own (Settings' slot).
inline const QString kGatewayName = QStringLiteral("Name");
inline const QString kGatewayRate = QStringLiteral("Rate");
// The carriers whose numbers a gateway takes before the others try it
// ("mobile,telecom"; empty: none).
inline const QString kGatewayCarriers = QStringLiteral("Carriers");
inline const QString kGateways = QStringLiteral("Gateways");
inline const QString kGatewayOrder = QStringLiteral("Order");
} // namespace cfg

// The name of the gateway when none was ever given.
inline const QString kFirstGatewayName = QStringLiteral("main");

struct AccountSettings {
    QString number;
    QString password;
    QString purchaseAddress;
};

// A Kannel gateway's settings as stored (the price as written).
struct KannelValues {
    QString user;
    QString password;
    QString sender;
    QString smsc;
    QString price;
    bool splitParts = false;
};

// An SMPP account's settings as stored; a number that was never stored (or
// is no number) reads as nullopt, so that the gateway layer puts its
// default in.
struct SmppValues {
    QString systemId;
    QString password;
    QString systemType;
    bool tls = false;
    QString source;
    std::optional<int> sourceTon;
    std::optional<int> sourceNpi;
    std::optional<int> throughput;
    std::optional<int> window;
    QString price;
};

// Where the receiver of Kannel's delivery reports listens.
inline const QString kDefaultReportAddress = QStringLiteral("127.0.0.1");
inline constexpr int kDefaultReportPort = 13080;

inline constexpr int kDefaultReportWindowHours = 48;

struct ReportReceiverValues {
    QString address = kDefaultReportAddress;
    int port = kDefaultReportPort; // 0: off
    QString host;                  // in the report URL; empty: the address
    int windowHours = kDefaultReportWindowHours;
};

// The signature (【name】, first or last) and the opt-out text that every
// message gets (sending/message_frame.h).
struct MessageFrameValues {
    QString signature; // the name, without the brackets; empty: none
    bool signatureLast = false;
    bool signatureRequired = false; // a message without one asks first
    bool optOutTextOn = false;
    QString optOutText = QStringLiteral("回T退订");
};

// The hours in which runs hold between batches; a time that reads as no
// time keeps its default.
struct QuietHoursValues {
    bool on = false;
    QTime start{21, 0};
    QTime end{8, 0};
};

struct ScheduleValues {
    QDateTime at; // invalid: none kept
    QString message;
};

// Every read and write goes to the file (TIniFileRM keeps no cache); a
// write throws IniError when the file cannot be written.
class Settings {
public:
    explicit Settings(const AppPaths &paths);
    // The gateway settings (server, kind, Kannel, SMPP, rate) of a further
    // gateway; an empty slot is the first gateway's, as stored before there
    // were several.
    Settings(const AppPaths &paths, const QString &slot);

    // The local balance estimate in yuan; def when none was ever stored.
    double balance(double def = 0.0) const;
    // The charges of the journal's running total that Balance includes
    // (ten-thousandths of a yuan); nothing when not stored.
    std::optional<qint64> chargedUnits() const;
    // The one writer of the balance: Balance and the charges it includes,
    // each where given, in one rewrite of the file, so a reader sees both
    // new or neither.
    void updateBalance(std::optional<double> balance, std::optional<qint64> chargedUnits = std::nullopt);

    double unitPrice(double def) const;
    // Writes only a price that differs: each write rewrites the whole file.
    void setUnitPrice(double price);

    QString serverAddress() const;
    int serverPort(int def) const;
    void setServer(const QString &address, int port);

    AccountSettings account() const;
    // The number (trimmed); the password unless empty; the purchase address
    // (trimmed) unless absent.
    void setAccount(const QString &number, const QString &password, const std::optional<QString> &purchaseAddress);

    // The gateway kind as written ("qunfa", "kannel"), empty when not set.
    QString gatewayKind() const;
    void setGatewayKind(const QString &kind);
    KannelValues kannel() const;
    // An empty password keeps the stored one.
    void setKannel(const KannelValues &values);
    SmppValues smpp() const;
    // An empty password keeps the stored one; a number not given is written
    // as nothing, so that it reads as not stored.
    void setSmpp(const SmppValues &values);
    MessageFrameValues messageFrame() const;
    void setMessageFrame(const MessageFrameValues &values);
    // The opt-out words the operator added, in the order added.
    QStringList optOutWords() const;
    void setOptOutWords(const QStringList &words);
    // A port outside 0..65535 or an empty address reads as the default.
    ReportReceiverValues reportReceiver() const;
    void setReportReceiver(const ReportReceiverValues &values);
    // The secret that Kannel's report URLs carry, so that only the Kannel
    // qunfa told can post delivery reports: 64 hexadecimal digits, made at
    // random on the first call and kept here with the other secrets (never
    // in the clear, never logged). Throws IniError when it cannot be kept.
    QByteArray kannelReportSecret();

    QuietHoursValues quietHours() const;
    void setQuietHours(const QuietHoursValues &values);
    ScheduleValues schedule() const;
    // An invalid time removes the kept schedule.
    void setSchedule(const ScheduleValues &values);
    // Empties the slot's stored passwords (before another gateway's
    // settings take the slot).
    void clearGatewayPasswords();
    // The gateway's rate limit as written; empty when none.
    QString gatewayRate() const;
    void setGatewayRate(const QString &rate);
    // The carriers routed to the gateway as written; empty when none.
    QString gatewayCarriers() const;
    void setGatewayCarriers(const QString &carriers);
    // The gateways' names, the first gateway's first; never empty.
    QStringList gatewayNames() const;
    // The order (the first must be the first gateway's name, set with it).
    void setGatewayNames(const QStringList &names);
    QString firstGatewayName() const;
    void setFirstGatewayName(const QString &name);

    // Program starts since the last upkeep.
    int bootCount() const;
    void setBootCount(int count);

    // The password of info.db: config.dat may name it; otherwise the value
    // the build configuration keyed the shipped file with.
    QString databasePassword() const;
    // The address of the PostgreSQL database the list is on, as stored
    // (trimmed); empty: the home's info.db.
    QString listServer() const;
    // Throws an Error with listServerRefusal's text for an address that
    // may not be used; an empty one goes back to info.db.
    void setListServer(const QString &address);

private:
    // The section of this slot's gateway settings.
    QString sec(const QString &section) const;
    QString m_file;
    QString m_slot;
};

QString databasePassword(const AppPaths &paths);

// Why an address for the settings is refused (pgAddressRefusal); empty when
// it may be stored, as an empty one (info.db) may.
Text listServerRefusal(const QString &address);
// The PostgreSQL database the list is on: the address given (--db) over the
// one stored in config.dat; none: the home's info.db. A refused address
// (pgAddressRefusal) throws its Error, a given one as a usage error.
std::optional<QString> listServer(const AppPaths &paths, const std::optional<QString> &given = std::nullopt);
// A connection (not yet open) to that database.
std::unique_ptr<Connection> listConnection(const AppPaths &paths, const std::optional<QString> &server);
// The database as the operator is shown it: info.db's path, or the address
// without its password.
QString listDatabaseName(const AppPaths &paths, const std::optional<QString> &server);

} // namespace qunfa
