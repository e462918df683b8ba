/*
 * Turns the typed settings into reads and writes of section and key pairs in config.dat, and picks
 * the database that holds the list. Methods that touch the file open their own TIniFileRM on
 * m_file and keep no values between calls, so a change made by another program shows at the next
 * read. Gateway values go through sec(), which ties them to this object's slot; account, balance,
 * message, report, quiet-hours, schedule and database values are shared by all slots. Getters put
 * defaults in for what is absent or unusable. The free functions at the end work in sequence:
 * listServer settles and checks the address, and its result goes to listConnection and
 * listDatabaseName.
 */
#include "storage/settings.h"

#include "core/app_paths.h"
#include "core/build_config.h"
#include "core/error.h"
#include "storage/ini_file_rm.h"
#include "storage/postgres.h"
#include "storage/sqlite.h"

#include <QDir>

#include <QRandomGenerator>

namespace qunfa {

Settings::Settings(const AppPaths &paths) : m_file(paths.config()) {}

Settings::Settings(const AppPaths &paths, const QString &slot) : m_file(paths.config()), m_slot(slot) {}

QString Settings::sec(const QString &section) const
{
    // With the slot "b" the section "Server" becomes "Server@b". The empty slot must keep the bare
    // name, or the first gateway's stored settings would no longer be found.
    return m_slot.isEmpty() ? section : section + u'@' + m_slot;
}

void Settings::clearGatewayPasswords()
{
    // Writes the empty passwords directly, because setKannel and setSmpp take an empty password as
    // "keep the stored one" and so cannot erase it. Both kinds are emptied, whichever the slot
    // uses.
    TIniFileRM ini(m_file);
    ini.WriteString(sec(cfg::kKannel), cfg::kKannelPassword, QString());
    ini.WriteString(sec(cfg::kSmpp), cfg::kSmppPassword, QString());
}

QString Settings::gatewayRate() const
{
    return TIniFileRM(m_file).ReadString(sec(cfg::kServer), cfg::kGatewayRate, QString());
}

void Settings::setGatewayRate(const QString &rate)
{
    TIniFileRM(m_file).WriteString(sec(cfg::kServer), cfg::kGatewayRate, rate);
}

QString Settings::gatewayCarriers() const
{
    return TIniFileRM(m_file).ReadString(sec(cfg::kServer), cfg::kGatewayCarriers, QString());
}

void Settings::setGatewayCarriers(const QString &carriers)
{
    TIniFileRM(m_file).WriteString(sec(cfg::kServer), cfg::kGatewayCarriers, carriers);
}

QString Settings::firstGatewayName() const
{
    // The bare section, not sec(): whatever slot this object is for, the answer is the first
    // gateway's name. A name of blanks only counts as none.
    const QString name = TIniFileRM(m_file).ReadString(cfg::kServer, cfg::kGatewayName, QString()).trimmed();
    return name.isEmpty() ? kFirstGatewayName : name;
}

void Settings::setFirstGatewayName(const QString &name)
{
    // The stored order is not touched. With the order "main,b", renaming "main" to "x" makes
    // gatewayNames return x, main, b until setGatewayNames writes the new order.
    TIniFileRM(m_file).WriteString(cfg::kServer, cfg::kGatewayName, name);
}

QStringList Settings::gatewayNames() const
{
    // The first name comes from its own key and not from the order, so the list has an entry even
    // when no order is stored, and that gateway leads wherever the order puts it. With "main" as
    // the first name, a stored "b, main,b" gives main, b.
    const QString first = firstGatewayName();
    QStringList names{first};
    const QStringList stored =
        TIniFileRM(m_file).ReadString(cfg::kGateways, cfg::kGatewayOrder, QString()).split(u',', Qt::SkipEmptyParts);
    for (const QString &n : stored)
        if (!names.contains(n.trimmed()))
            names.append(n.trimmed());
    return names;
}

void Settings::setGatewayNames(const QStringList &names)
{
    // A name must hold no comma, since gatewayNames splits the text at commas: "a,b" would come
    // back as two gateways.
    TIniFileRM(m_file).WriteString(cfg::kGateways, cfg::kGatewayOrder, names.join(u','));
}

double Settings::balance(double def) const
{
    return TIniFileRM(m_file).ReadFloat(cfg::kSms, cfg::kBalance, def);
}

std::optional<qint64> Settings::chargedUnits() const
{
    bool known = false;
    // Read as text so that an absent or unreadable total stays apart from a stored 0: the
    // conversion fails on both and the caller gets nullopt.
    const qint64 units = TIniFileRM(m_file).ReadString(cfg::kSms, cfg::kChargedUnits, QString()).toLongLong(&known);
    return known ? std::optional<qint64>(units) : std::nullopt;
}

void Settings::updateBalance(std::optional<double> balance, std::optional<qint64> chargedUnits)
{
    // Both values are collected first because only a single WriteFloats call puts them into the
    // file together. With neither given, the file is not rewritten at all.
    QList<QPair<QString, double>> values;
    if (balance)
        values.append({cfg::kBalance, *balance});
    // The total passes through a double, which holds whole numbers exactly up to 2^53; in
    // ten-thousandths of a yuan that is about 900 billion yuan.
    if (chargedUnits)
        values.append({cfg::kChargedUnits, double(*chargedUnits)});
    if (!values.isEmpty())
        TIniFileRM(m_file).WriteFloats(cfg::kSms, values);
}

double Settings::unitPrice(double def) const
{
    return TIniFileRM(m_file).ReadFloat(cfg::kSms, cfg::kUnitPrice, def);
}

void Settings::setUnitPrice(double price)
{
    TIniFileRM ini(m_file);
    // A price never stored reads as -1 here, so it differs from any price of 0 or more and even a
    // first price of 0 gets written.
    if (ini.ReadFloat(cfg::kSms, cfg::kUnitPrice, -1.0) != price)
        ini.WriteFloat(cfg::kSms, cfg::kUnitPrice, price);
}

QString Settings::serverAddress() const
{
    return TIniFileRM(m_file).ReadString(sec(cfg::kServer), cfg::kServerIp, QString());
}

int Settings::serverPort(int def) const
{
    return TIniFileRM(m_file).ReadInteger(sec(cfg::kServer), cfg::kServerPort, def);
}

void Settings::setServer(const QString &address, int port)
{
    TIniFileRM ini(m_file);
    ini.WriteString(sec(cfg::kServer), cfg::kServerIp, address);
    ini.WriteInteger(sec(cfg::kServer), cfg::kServerPort, port);
}

AccountSettings Settings::account() const
{
    const TIniFileRM ini(m_file);
    return {ini.ReadString(cfg::kAccount, cfg::kAccountNumber, QString()),
            ini.ReadString(cfg::kAccount, cfg::kAccountPassword, QString()),
            ini.ReadString(cfg::kAccount, cfg::kPurchaseAddress, QString())};
}

void Settings::setAccount(const QString &number, const QString &password, const std::optional<QString> &purchaseAddress)
{
    TIniFileRM ini(m_file);
    ini.WriteString(cfg::kAccount, cfg::kAccountNumber, number.trimmed());
    // An empty password means "unchanged", so a caller need not know the stored one to change the
    // number. Unlike the other two values it is not trimmed, as blanks may belong to it.
    if (!password.isEmpty())
        ini.WriteString(cfg::kAccount, cfg::kAccountPassword, password);
    // Absent and empty differ: nullopt leaves the stored address alone, an empty string overwrites
    // it with nothing.
    if (purchaseAddress)
        ini.WriteString(cfg::kAccount, cfg::kPurchaseAddress, purchaseAddress->trimmed());
}

QString Settings::gatewayKind() const
{
    return TIniFileRM(m_file).ReadString(sec(cfg::kServer), cfg::kGatewayKind, QString());
}

void Settings::setGatewayKind(const QString &kind)
{
    TIniFileRM(m_file).WriteString(sec(cfg::kServer), cfg::kGatewayKind, kind);
}

KannelValues Settings::kannel() const
{
    const TIniFileRM ini(m_file);
    KannelValues v;
    v.user = ini.ReadString(sec(cfg::kKannel), cfg::kKannelUser, QString());
    v.password = ini.ReadString(sec(cfg::kKannel), cfg::kKannelPassword, QString());
    v.sender = ini.ReadString(sec(cfg::kKannel), cfg::kKannelSender, QString());
    v.smsc = ini.ReadString(sec(cfg::kKannel), cfg::kKannelSmsc, QString());
    v.price = ini.ReadString(sec(cfg::kKannel), cfg::kKannelPrice, QString());
    v.splitParts = ini.ReadInteger(sec(cfg::kKannel), cfg::kKannelSplitParts, 0) != 0;
    return v;
}

void Settings::setKannel(const KannelValues &v)
{
    TIniFileRM ini(m_file);
    ini.WriteString(sec(cfg::kKannel), cfg::kKannelUser, v.user);
    // Skipping the write is what keeps the stored password; clearGatewayPasswords is the way to
    // empty it.
    if (!v.password.isEmpty())
        ini.WriteString(sec(cfg::kKannel), cfg::kKannelPassword, v.password);
    ini.WriteString(sec(cfg::kKannel), cfg::kKannelSender, v.sender);
    ini.WriteString(sec(cfg::kKannel), cfg::kKannelSmsc, v.smsc);
    ini.WriteString(sec(cfg::kKannel), cfg::kKannelPrice, v.price);
    ini.WriteInteger(sec(cfg::kKannel), cfg::kKannelSplitParts, v.splitParts ? 1 : 0);
}

namespace {

// Goes through text instead of ReadInteger, which would need a default that looks like a stored
// number. " 5 " gives 5 and "0" gives 0; an absent key, "5x" or a value beyond int gives nullopt.
std::optional<int> readNumber(const TIniFileRM &ini, const QString &section, const QString &key)
{
    bool ok = false;
    const int value = ini.ReadString(section, key, QString()).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The counterpart of readNumber: nullopt is written as empty text, which reads back as nullopt, so
// a number stored earlier can be taken away again.
void writeNumber(TIniFileRM &ini, const QString &section, const QString &key, std::optional<int> value)
{
    ini.WriteString(section, key, value ? QString::number(*value) : QString());
}

} // namespace

SmppValues Settings::smpp() const
{
    const TIniFileRM ini(m_file);
    SmppValues v;
    v.systemId = ini.ReadString(sec(cfg::kSmpp), cfg::kSmppSystemId, QString());
    v.password = ini.ReadString(sec(cfg::kSmpp), cfg::kSmppPassword, QString());
    v.systemType = ini.ReadString(sec(cfg::kSmpp), cfg::kSmppSystemType, QString());
    v.tls = ini.ReadInteger(sec(cfg::kSmpp), cfg::kSmppTls, 0) != 0;
    v.source = ini.ReadString(sec(cfg::kSmpp), cfg::kSmppSource, QString());
    v.sourceTon = readNumber(ini, sec(cfg::kSmpp), cfg::kSmppSourceTon);
    v.sourceNpi = readNumber(ini, sec(cfg::kSmpp), cfg::kSmppSourceNpi);
    // A stored 0 must stay apart from nothing stored: 0 means no limit but the window, while
    // nullopt leaves the choice to the gateway layer.
    v.throughput = readNumber(ini, sec(cfg::kSmpp), cfg::kSmppThroughput);
    v.window = readNumber(ini, sec(cfg::kSmpp), cfg::kSmppWindow);
    v.price = ini.ReadString(sec(cfg::kSmpp), cfg::kSmppPrice, QString());
    return v;
}

void Settings::setSmpp(const SmppValues &v)
{
    TIniFileRM ini(m_file);
    ini.WriteString(sec(cfg::kSmpp), cfg::kSmppSystemId, v.systemId);
    if (!v.password.isEmpty())
        ini.WriteString(sec(cfg::kSmpp), cfg::kSmppPassword, v.password);
    ini.WriteString(sec(cfg::kSmpp), cfg::kSmppSystemType, v.systemType);
    ini.WriteInteger(sec(cfg::kSmpp), cfg::kSmppTls, v.tls ? 1 : 0);
    ini.WriteString(sec(cfg::kSmpp), cfg::kSmppSource, v.source);
    writeNumber(ini, sec(cfg::kSmpp), cfg::kSmppSourceTon, v.sourceTon);
    writeNumber(ini, sec(cfg::kSmpp), cfg::kSmppSourceNpi, v.sourceNpi);
    writeNumber(ini, sec(cfg::kSmpp), cfg::kSmppThroughput, v.throughput);
    writeNumber(ini, sec(cfg::kSmpp), cfg::kSmppWindow, v.window);
    ini.WriteString(sec(cfg::kSmpp), cfg::kSmppPrice, v.price);
}

MessageFrameValues Settings::messageFrame() const
{
    const TIniFileRM ini(m_file);
    MessageFrameValues v;
    v.signature = ini.ReadString(cfg::kMessage, cfg::kMessageSignature, QString());
    v.signatureLast = ini.ReadInteger(cfg::kMessage, cfg::kMessageSignatureLast, 0) != 0;
    v.signatureRequired = ini.ReadInteger(cfg::kMessage, cfg::kMessageSignatureRequired, 0) != 0;
    v.optOutTextOn = ini.ReadInteger(cfg::kMessage, cfg::kMessageOptOutTextOn, 0) != 0;
    // The default is the text the struct starts with, so the built-in wording stands in one place
    // only, in MessageFrameValues.
    v.optOutText = ini.ReadString(cfg::kMessage, cfg::kMessageOptOutText, v.optOutText);
    return v;
}

void Settings::setMessageFrame(const MessageFrameValues &v)
{
    TIniFileRM ini(m_file);
    ini.WriteString(cfg::kMessage, cfg::kMessageSignature, v.signature);
    ini.WriteInteger(cfg::kMessage, cfg::kMessageSignatureLast, v.signatureLast ? 1 : 0);
    ini.WriteInteger(cfg::kMessage, cfg::kMessageSignatureRequired, v.signatureRequired ? 1 : 0);
    ini.WriteInteger(cfg::kMessage, cfg::kMessageOptOutTextOn, v.optOutTextOn ? 1 : 0);
    // Stored even while the switch is off, so the operator's wording is still there when it is
    // turned on again.
    ini.WriteString(cfg::kMessage, cfg::kMessageOptOutText, v.optOutText);
}

QStringList Settings::optOutWords() const
{
    // Without SkipEmptyParts an empty entry would split into one empty word instead of no words.
    // The words are returned untrimmed, and one that holds a comma comes back as two.
    return TIniFileRM(m_file).ReadString(cfg::kOptOut, cfg::kOptOutWords, QString()).split(u',', Qt::SkipEmptyParts);
}

void Settings::setOptOutWords(const QStringList &words)
{
    TIniFileRM(m_file).WriteString(cfg::kOptOut, cfg::kOptOutWords, words.join(u','));
}

ReportReceiverValues Settings::reportReceiver() const
{
    const TIniFileRM ini(m_file);
    // Starts from the struct's defaults; a value that fails its check below is left out, so its
    // default stands. The bare Kannel section is used because all slots share one receiver.
    ReportReceiverValues v;
    const QString address = ini.ReadString(cfg::kKannel, cfg::kKannelReportAddress, QString()).trimmed();
    if (!address.isEmpty())
        v.address = address;
    const int port = ini.ReadInteger(cfg::kKannel, cfg::kKannelReportPort, kDefaultReportPort);
    // 0 passes, as it means that the receiver is off. A stored 70000 fails and leaves 13080.
    if (port >= 0 && port <= 65535)
        v.port = port;
    v.host = ini.ReadString(cfg::kKannel, cfg::kKannelReportHost, QString()).trimmed();
    const int hours = ini.ReadInteger(cfg::kKannel, cfg::kKannelReportWindow, kDefaultReportWindowHours);
    // Accepts 1 to 8760 hours, a year of 365 days; 0, a negative or a larger number leaves 48.
    if (hours > 0 && hours <= 24 * 365)
        v.windowHours = hours;
    return v;
}

void Settings::setReportReceiver(const ReportReceiverValues &v)
{
    // Stores the numbers as given; the range checks are made in reportReceiver, so a port of 70000
    // written here reads back as 13080.
    TIniFileRM ini(m_file);
    ini.WriteString(cfg::kKannel, cfg::kKannelReportAddress, v.address.trimmed());
    ini.WriteInteger(cfg::kKannel, cfg::kKannelReportPort, v.port);
    ini.WriteString(cfg::kKannel, cfg::kKannelReportHost, v.host.trimmed());
    ini.WriteInteger(cfg::kKannel, cfg::kKannelReportWindow, v.windowHours);
}

QByteArray Settings::kannelReportSecret()
{
    const auto stored = [this] {
        const QByteArray s = TIniFileRM(m_file).ReadString(cfg::kKannel, cfg::kKannelReportSecret, QString()).toLatin1();
        // fromHex skips characters that are no hexadecimal digits and toHex writes lower case, so
        // the round trip gives the same text only for 64 lower-case digits. Anything else, upper
        // case included, counts as no secret and is replaced by a new one.
        return s.size() == 64 && QByteArray::fromHex(s).toHex() == s ? s : QByteArray();
    };
    QByteArray secret = stored();
    if (!secret.isEmpty())
        return secret;
    // Eight words of 32 bits are 32 bytes, which toHex turns into the 64 digits that stored() asks
    // for. system() draws from the operating system's generator, which suits a secret, unlike a
    // generator with a guessable seed.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    secret = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    TIniFileRM(m_file).WriteString(cfg::kKannel, cfg::kKannelReportSecret, QString::fromLatin1(secret));
    // Read back: of two programs making one at once, the one written last
    // is the one both go on with.
    const QByteArray kept = stored();
    return kept.isEmpty() ? secret : kept;
}

QuietHoursValues Settings::quietHours() const
{
    const TIniFileRM ini(m_file);
    QuietHoursValues v;
    // Only 1 turns quiet hours on; the other switches here take any number but 0 as on.
    v.on = ini.ReadInteger(cfg::kQuiet, cfg::kQuietOn, 0) == 1;
    const QTime start = QTime::fromString(ini.ReadString(cfg::kQuiet, cfg::kQuietStart, QString()), QStringLiteral("HH:mm"));
    const QTime end = QTime::fromString(ini.ReadString(cfg::kQuiet, cfg::kQuietEnd, QString()), QStringLiteral("HH:mm"));
    // An absent or malformed text parses to an invalid time. Start and end are judged apart, so a
    // bad end falls back to 08:00 while a good start is kept.
    if (start.isValid())
        v.start = start;
    if (end.isValid())
        v.end = end;
    return v;
}

void Settings::setQuietHours(const QuietHoursValues &v)
{
    TIniFileRM ini(m_file);
    ini.WriteInteger(cfg::kQuiet, cfg::kQuietOn, v.on ? 1 : 0);
    // Seconds are dropped: 21:30:45 is stored as 21:30. An invalid time becomes empty text, which
    // quietHours reads as the default.
    ini.WriteString(cfg::kQuiet, cfg::kQuietStart, v.start.toString(QStringLiteral("HH:mm")));
    ini.WriteString(cfg::kQuiet, cfg::kQuietEnd, v.end.toString(QStringLiteral("HH:mm")));
}

ScheduleValues Settings::schedule() const
{
    const TIniFileRM ini(m_file);
    ScheduleValues v;
    // The time is read before the message, the reverse of the order in which setSchedule writes
    // them, so the message belonging to a time seen here is already in the file. Without a valid
    // time, a message left in the file is ignored.
    v.at = QDateTime::fromString(ini.ReadString(cfg::kSchedule, cfg::kScheduleAt, QString()), Qt::ISODate);
    if (v.at.isValid())
        v.message = ini.ReadString(cfg::kSchedule, cfg::kScheduleMessage, QString());
    return v;
}

void Settings::setSchedule(const ScheduleValues &v)
{
    TIniFileRM ini(m_file);
    // The message first: a reader that sees the time sees its message.
    ini.WriteString(cfg::kSchedule, cfg::kScheduleMessage, v.at.isValid() ? v.message : QString());
    // ISODate holds whole seconds, so milliseconds are lost. An invalid time empties both keys,
    // which schedule() reads as none kept.
    ini.WriteString(cfg::kSchedule, cfg::kScheduleAt, v.at.isValid() ? v.at.toString(Qt::ISODate) : QString());
}

int Settings::bootCount() const
{
    return TIniFileRM(m_file).ReadInteger(cfg::kOther, cfg::kBootCount, 0);
}

void Settings::setBootCount(int count)
{
    TIniFileRM(m_file).WriteInteger(cfg::kOther, cfg::kBootCount, count);
}

QString Settings::databasePassword() const
{
    const QString configured = TIniFileRM(m_file).ReadString(cfg::kDatabase, cfg::kDatabasePassword, QString());
    // An empty entry counts as not configured, so config.dat can replace the build's password but
    // cannot ask for none.
    return configured.isEmpty() ? QStringLiteral(QUNFA_BUILD_DB_PASSWORD) : configured;
}

QString databasePassword(const AppPaths &paths)
{
    return Settings(paths).databasePassword();
}

QString Settings::listServer() const
{
    return TIniFileRM(m_file).ReadString(cfg::kDatabase, cfg::kDatabaseServer, QString()).trimmed();
}

void Settings::setListServer(const QString &address)
{
    // Checked before the write, so a refused address leaves the stored one as it was.
    const Text refusal = listServerRefusal(address);
    if (!refusal.isEmpty())
        throw Error(Error::Kind::Config, refusal);
    TIniFileRM(m_file).WriteString(cfg::kDatabase, cfg::kDatabaseServer, address.trimmed());
}

Text listServerRefusal(const QString &address)
{
    // An empty address is settled here and not passed to pgAddressRefusal, since in the settings
    // it stands for info.db. An empty Text means no refusal.
    return address.trimmed().isEmpty() ? Text() : pgAddressRefusal(address.trimmed());
}

std::optional<QString> listServer(const AppPaths &paths, const std::optional<QString> &given)
{
    // A given address is settled without looking at config.dat, so a bad stored address does not
    // stop a run that names its own.
    if (given) {
        // Asks pgAddressRefusal directly, with the text untrimmed: listServerRefusal would let an
        // empty address pass as info.db, which is a rule for the settings only.
        const Text refusal = pgAddressRefusal(*given);
        if (!refusal.isEmpty())
            throw Error(Error::Kind::Usage, refusal);
        return given;
    }
    const QString stored = Settings(paths).listServer();
    if (stored.isEmpty())
        return std::nullopt;
    // A hand-edited file may hold what the settings would have refused.
    const Text refusal = listServerRefusal(stored);
    if (!refusal.isEmpty())
        throw Error(Error::Kind::Config, refusal);
    return stored;
}

std::unique_ptr<Connection> listConnection(const AppPaths &paths, const std::optional<QString> &server)
{
    // The address is not checked again, so it should come from listServer. The password from
    // databasePassword goes only to info.db.
    if (server)
        return std::make_unique<Connection>(ServerAddress{*server});
    return std::make_unique<Connection>(paths.database(), databasePassword(paths));
}

QString listDatabaseName(const AppPaths &paths, const std::optional<QString> &server)
{
    // Use this name, not the address itself, for messages and titles, because the address may
    // contain a password.
    return server ? pgDisplayName(*server) : QDir::toNativeSeparators(paths.database());
}

} // namespace qunfa
