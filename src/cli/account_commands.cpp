// qunfa-cli: the gateway, the account and the upkeep of the home.
#include "cli/commands.h"

#include "cli/args.h"
#include "cli/server_options.h"
#include "core/exit_status.h"
#include "core/input_limits.h"
#include "gateway/account_ops.h"
#include "gateway/gateway_settings.h"
#include "gateway/gateway.h"
#include "processing/condition_builder.h"
#include "sending/message_frame.h"
#include "sending/opt_out.h"
#include "sending/send_engine.h"
#include "sending/send_journal.h"
#include "sources/csv_reader.h"
#include "storage/send_queue.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "storage/upkeep.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <cstring>

namespace qunfa::cli {

namespace {

CommandRun parseBalance(const QStringList &args)
{
    const Args a(args, {}, {kJson});
    noPositional(a);
    const bool json = a.has(kJson);
    return [json](Session &s) {
        const StoredAccount account = readStoredAccount(s.paths);
        const std::unique_ptr<Gateway> gateway = makeGateway(s.paths);
        if (!json) {
            if (reportBalance(s.paths, *gateway, s.seam, account.number, account.password))
                return exit_status::kDone;
            // Kannel keeps no balance: no refusal of the gateway's.
            return gateway->hasAccountOperations() ? exit_status::kGatewayRefused : exit_status::kFailure;
        }
        const BalanceResult balance = fetchBalance(s.paths, *gateway, account.number, account.password);
        if (balance.code == 0) {
            printJson({{QStringLiteral("balance"), balance.balance}});
            return 0;
        }
        const int code = balance.code;
        const Text reason = gateway->describe(code);
        const int status = gateway->hasAccountOperations() ? exit_status::kGatewayRefused : exit_status::kFailure;
        printJson({{QStringLiteral("error"), code}, {QStringLiteral("reason"), reason.toString()}, {QStringLiteral("status"), status}});
        return status;
    };
}

CommandRun parseRecharge(const QStringList &args)
{
    const Args a(args, {QStringLiteral("card"), QStringLiteral("card-password-file")});
    noPositional(a);
    const QString card = a.required(QStringLiteral("card"));
    const QString passwordFile = a.required(QStringLiteral("card-password-file"));
    return [=](Session &s) {
        QString why;
        const std::optional<QString> cardPassword = readSecret(passwordFile, &why);
        if (!cardPassword)
            return s.refuse(why);
        const StoredAccount account = readStoredAccount(s.paths);
        const std::unique_ptr<Gateway> gateway = makeGateway(s.paths);
        switch (rechargeWithCard(s.paths, *gateway, s.seam, account.number, account.password, card, *cardPassword)) {
        case RechargeOutcome::Done:
            return exit_status::kDone;
        case RechargeOutcome::Failed:
            return exit_status::kGatewayRefused;
        default:
            return exit_status::kFailure;
        }
    };
}

// A whole number within bounds given to an option, else a usage error.
int boundedNumber(const Args &a, const QString &name, int low, int high, int def)
{
    const std::optional<QString> text = a.value(name);
    if (!text)
        return def;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok, 10);
    if (!ok || value < low || value > high)
        throw UsageError(Text::tr("--%1 是 %2 到 %3 之间的整数").arg(name).arg(low).arg(high));
    return value;
}

} // namespace

ServerOptions::ServerOptions(const QStringList &args, const QStringList &extraValued)
{
    const QStringList kannelOnly{QStringLiteral("user"), QStringLiteral("sender"), QStringLiteral("smsc"),
                                 QStringLiteral("parts")};
    const QStringList smppValued{QStringLiteral("system-id"), QStringLiteral("system-type"), QStringLiteral("source"),
                                 QStringLiteral("source-ton"), QStringLiteral("source-npi"),
                                 QStringLiteral("throughput"), QStringLiteral("window")};
    const QStringList smppFlags{QStringLiteral("tls"), QStringLiteral("no-tls")};
    const QStringList smppOnly = smppValued + smppFlags;
    const QStringList valued = QStringList{QStringLiteral("kind"), QStringLiteral("password-file"),
                                           QStringLiteral("price"), QStringLiteral("rate"), QStringLiteral("carriers")}
        + kannelOnly + smppValued + extraValued;
    const Args a(args, QSet<QString>(valued.begin(), valued.end()), QSet<QString>(smppFlags.begin(), smppFlags.end()));
    positional = a.positional;
    for (const QString &name : extraValued)
        if (const std::optional<QString> v = a.value(name))
            extra.insert(name, *v);
    const std::optional<QString> kindText = a.value(QStringLiteral("kind"));
    if (kindText == kKindQunfa)
        kind = GatewayKind::Qunfa;
    else if (kindText == kKindKannel)
        kind = GatewayKind::Kannel;
    else if (kindText == kKindSmpp)
        kind = GatewayKind::Smpp;
    else if (kindText)
        throw UsageError(Text::tr("--kind 只能是 qunfa、kannel 或 smpp"));
    const auto anyOf = [&a](const QStringList &names) {
        return std::any_of(names.begin(), names.end(), [&a](const QString &n) { return a.has(n); });
    };
    kannelOptions = anyOf(kannelOnly);
    smppOptions = anyOf(smppOnly);
    passwordFile = a.value(QStringLiteral("password-file"));
    price = a.value(QStringLiteral("price"));
    shared = passwordFile || price;
    if ((kannelOptions || smppOptions || shared) && kind == GatewayKind::Qunfa)
        throw UsageError(Text::tr("--kind qunfa 不带 Kannel 或 SMPP 的设置"));
    if (kannelOptions && (smppOptions || kind == GatewayKind::Smpp))
        throw UsageError(Text::tr("--user、--sender、--smsc、--parts 只用于 Kannel 网关"));
    if (smppOptions && kind == GatewayKind::Kannel)
        throw UsageError(Text::tr("--system-id、--system-type、--tls、--no-tls、--source、--source-ton、--source-npi、"
                                  "--throughput、--window 只用于 SMPP 网关"));
    user = a.value(QStringLiteral("user"));
    sender = a.value(QStringLiteral("sender"));
    smsc = a.value(QStringLiteral("smsc"));
    parts = a.value(QStringLiteral("parts"));
    if (parts && *parts != u"whole" && *parts != u"split")
        throw UsageError(Text::tr("--parts 只能是 whole 或 split"));
    if (price && normalisedPrice(*price).isEmpty())
        throw UsageError(Text::tr("--price 是每条短信的价格（元），如 0.05"));
    if (const std::optional<QString> r = a.value(QStringLiteral("rate")))
        rate = rateOption(*r);
    if (const std::optional<QString> c = a.value(QStringLiteral("carriers"))) {
        carriers = parseCarriers(*c);
        if (!carriers)
            throw UsageError(Text::tr("--carriers 是运营商的列表，如 mobile,telecom 或 移动,电信（none 为不指定）：%1").arg(*c));
    }
    systemId = a.value(QStringLiteral("system-id"));
    systemType = a.value(QStringLiteral("system-type"));
    source = a.value(QStringLiteral("source"));
    if (a.has(QStringLiteral("tls")) && a.has(QStringLiteral("no-tls")))
        throw UsageError(Text::tr("--tls 和 --no-tls 只能给一个"));
    if (a.has(QStringLiteral("tls")) || a.has(QStringLiteral("no-tls")))
        tls = a.has(QStringLiteral("tls"));
    ton = boundedNumber(a, QStringLiteral("source-ton"), 0, 6, -1);
    npi = boundedNumber(a, QStringLiteral("source-npi"), 0, 18, -1);
    throughput = boundedNumber(a, QStringLiteral("throughput"), 0, SmppSettings::kMaxThroughput, -1);
    window = boundedNumber(a, QStringLiteral("window"), 1, SmppSettings::kMaxWindow, -1);
}

std::optional<QString> ServerOptions::readPassword(Session &s, int *refused) const
{
    if (!passwordFile)
        return QString();
    QString why;
    const std::optional<QString> read = readSecret(*passwordFile, &why);
    if (!read)
        *refused = s.refuse(why);
    return read;
}

bool ServerOptions::toSmpp(GatewayKind stored) const
{
    // The password and the price go to the kind given, else to the
    // stored SMPP gateway, else (as before there was SMPP) to Kannel.
    return smppOptions || kind == GatewayKind::Smpp || (!kind && !kannelOptions && stored == GatewayKind::Smpp);
}

void ServerOptions::applyTo(SmppSettings &smpp, const QString &password) const
{
    smpp.password = password; // kept unless a new one is given
    smpp.systemId = systemId.value_or(smpp.systemId);
    smpp.systemType = systemType.value_or(smpp.systemType);
    smpp.tls = tls.value_or(smpp.tls);
    smpp.source = source.value_or(smpp.source);
    if (ton >= 0)
        smpp.sourceTon = ton;
    if (npi >= 0)
        smpp.sourceNpi = npi;
    if (throughput >= 0)
        smpp.throughput = throughput;
    if (window >= 0)
        smpp.window = window;
    smpp.price = price.value_or(smpp.price);
}

void ServerOptions::applyTo(KannelSettings &kannel, const QString &password) const
{
    kannel.password = password; // kept unless a new one is given
    kannel.user = user.value_or(kannel.user);
    kannel.sender = sender.value_or(kannel.sender);
    kannel.smsc = smsc.value_or(kannel.smsc);
    kannel.price = price.value_or(kannel.price);
    if (parts)
        kannel.splitParts = *parts == u"split";
}

std::optional<int> ServerOptions::refuseTakenCarriers(Session &s, const QString &name) const
{
    if (!carriers)
        return std::nullopt;
    const auto taken = carrierTakenElsewhere(s.paths, *carriers, name);
    if (!taken)
        return std::nullopt;
    return s.refuse(Text::tr("%1号码已由网关 %2 先发；一个运营商只能指定一个网关")
                        .arg(carrierName(taken->second).toString(), taken->first));
}

MessageRate rateOption(const QString &text)
{
    const std::optional<MessageRate> rate = MessageRate::parse(text);
    if (!rate)
        throw UsageError(Text::tr("--rate 是每秒或每分钟的短信条数，如 20/s 或 600/min（0 为不限）"));
    return *rate;
}

void describeGateway(Session &s, const AppPaths &paths, const QString &slot)
{
    const GatewayKind stored = readGatewayKind(paths, slot);
    if (stored == GatewayKind::Kannel) {
        const KannelSettings now = readKannelSettings(paths, slot);
        s.console.out(Text::tr("网关类型：Kannel 用户名：%1 发送号码：%2 短信中心：%3 单价：%4元 长短信：%5")
                          .arg(now.user, now.sender, now.smsc, now.price,
                               now.splitParts ? Text::tr("按条分开发送") : Text::tr("整条发送")));
    } else if (stored == GatewayKind::Smpp) {
        const SmppSettings now = readSmppSettings(paths, slot);
        // Never the password.
        s.console.out(Text::tr("网关类型：SMPP 系统 ID：%1 系统类型：%2 TLS：%3 发送号码：%4 TON：%5 NPI：%6 "
                               "速率：%7 窗口：%8 单价：%9元")
                          .arg(now.systemId, now.systemType, now.tls ? Text::tr("是") : Text::tr("否"), now.source,
                               QString::number(now.sourceTon), QString::number(now.sourceNpi),
                               now.throughput == 0 ? Text::tr("不限") : Text::tr("%1条/秒").arg(now.throughput),
                               QString::number(now.window), now.price));
    } else {
        s.console.out(Text::tr("网关类型：qunfa"));
    }
    const MessageRate rate = readGatewayRate(paths, slot);
    if (rate.limited())
        s.console.out(Text::tr("发送速率上限：%1").arg(rate.text()));
    const QList<CarrierKind> carriers = readGatewayCarriers(paths, slot);
    if (!carriers.isEmpty())
        s.console.out(Text::tr("先发这些运营商的号码：%1").arg(carriersText(carriers)));
}

namespace {

CommandRun parseServer(const QStringList &args)
{
    const ServerOptions o(args);
    if (o.positional.size() != 2)
        throw UsageError(Text::tr("server 需要地址和端口"));
    const QString address = o.positional[0];
    const int port = portFromText(o.positional[1]);

    return [=](Session &s) {
        int refused = 0;
        const std::optional<QString> password = o.readPassword(s, &refused);
        if (!password)
            return refused;
        if (const std::optional<int> taken = o.refuseTakenCarriers(s, Settings(s.paths).firstGatewayName()))
            return *taken;
        const bool toSmpp = o.toSmpp(readGatewayKind(s.paths));
        ServerSettingsChange change{address, port, o.kind};
        if (toSmpp && (o.smppOptions || o.shared)) {
            SmppSettings smpp = readSmppSettings(s.paths);
            o.applyTo(smpp, *password);
            change.smpp = smpp;
        } else if (!toSmpp && (o.kannelOptions || o.shared)) {
            KannelSettings kannel = readKannelSettings(s.paths);
            o.applyTo(kannel, *password);
            change.kannel = kannel;
        }
        if (o.rate)
            writeGatewayRate(s.paths, *o.rate);
        if (o.carriers)
            writeGatewayCarriers(s.paths, *o.carriers);
        QString reason;
        const int result = saveServerSettings(s.paths, change, &reason);
        s.console.out(Text::tr("服务器：%1 端口：%2").arg(address).arg(port));
        describeGateway(s, s.paths, QString());
        if (result == 0)
            return 0;
        // Stored all the same, as the dialog does; the operator learns why it will not work.
        s.seam.warn(reason);
        return 1;
    };
}

CommandRun parseAccount(const QStringList &args)
{
    const Args a(args, {QStringLiteral("password-file")});
    if (a.positional.size() != 1)
        throw UsageError(Text::tr("account 需要帐号"));
    const QString number = a.positional.first();
    const std::optional<QString> passwordFile = a.value(QStringLiteral("password-file"));
    return [=](Session &s) {
        QString password;
        if (passwordFile) {
            QString why;
            const std::optional<QString> read = readSecret(*passwordFile, &why);
            if (!read)
                return s.refuse(why);
            password = *read;
        }
        // As in the dialog, no new password keeps the stored one.
        const StoredAccount stored = saveAccount(s.paths, number, password);
        s.console.out(Text::tr("帐号：%1").arg(stored.number));
        return 0;
    };
}

// The signature and the opt-out text that every message gets: shown
// without options, changed by them; what is not given stays.
CommandRun parseSignature(const QStringList &args)
{
    const Args a(args, {QStringLiteral("optout-text")},
                 {kJson, QStringLiteral("clear"), QStringLiteral("first"), QStringLiteral("last"), QStringLiteral("required"),
                  QStringLiteral("optional")});
    if (a.positional.size() > 1)
        throw UsageError(Text::tr("signature 只带一个签名"));
    const std::optional<QString> name = a.positional.isEmpty() ? std::nullopt : std::optional(a.positional.first());
    const bool clear = a.has(QStringLiteral("clear"));
    if (name && clear)
        throw UsageError(Text::tr("请给出签名或 --clear，二者取一"));
    if (name && signatureText(*name).isEmpty())
        throw UsageError(Text::tr("签名不能为空"));
    if (a.has(QStringLiteral("first")) && a.has(QStringLiteral("last")))
        throw UsageError(Text::tr("--first 和 --last 二者取一"));
    if (a.has(QStringLiteral("required")) && a.has(QStringLiteral("optional")))
        throw UsageError(Text::tr("--required 和 --optional 二者取一"));
    const std::optional<QString> optOutText = a.value(QStringLiteral("optout-text"));
    if (optOutText && optOutText->trimmed().isEmpty())
        throw UsageError(Text::tr("--optout-text 需要 on、off 或退订提示的文字"));
    const bool json = a.has(kJson);
    return [=](Session &s) {
        Settings settings(s.paths);
        MessageFrameValues v = settings.messageFrame();
        const MessageFrameValues before = v;
        if (name)
            v.signature = signatureText(*name).mid(1).chopped(1);
        if (clear)
            v.signature.clear();
        if (a.has(QStringLiteral("first")) || a.has(QStringLiteral("last")))
            v.signatureLast = a.has(QStringLiteral("last"));
        if (a.has(QStringLiteral("required")) || a.has(QStringLiteral("optional")))
            v.signatureRequired = a.has(QStringLiteral("required"));
        if (optOutText) {
            if (*optOutText == QStringLiteral("on") || *optOutText == QStringLiteral("off")) {
                v.optOutTextOn = *optOutText == QStringLiteral("on");
            } else {
                v.optOutText = optOutText->trimmed();
                v.optOutTextOn = true;
            }
        }
        if (v.signature != before.signature || v.signatureLast != before.signatureLast
            || v.signatureRequired != before.signatureRequired || v.optOutTextOn != before.optOutTextOn
            || v.optOutText != before.optOutText)
            settings.setMessageFrame(v);
        if (json) {
            printJson({{QStringLiteral("signature"), v.signature},
                       {QStringLiteral("place"), v.signatureLast ? QStringLiteral("last") : QStringLiteral("first")},
                       {QStringLiteral("required"), v.signatureRequired},
                       {QStringLiteral("optout_text"), v.optOutText},
                       {QStringLiteral("optout_text_on"), v.optOutTextOn}});
            return 0;
        }
        s.console.out(v.signature.isEmpty()
                          ? Text::tr("签名：无%1").arg(v.signatureRequired ? Text::tr("（必需）") : QString())
                          : Text::tr("签名：%1（%2%3）")
                                .arg(signatureText(v.signature),
                                     v.signatureLast ? Text::tr("放在最后") : Text::tr("放在最前"),
                                     v.signatureRequired ? Text::tr("，必需") : QString()));
        s.console.out(Text::tr("退订提示：%1（%2）").arg(v.optOutText, v.optOutTextOn ? Text::tr("附加") : Text::tr("不附加")));
        return 0;
    };
}

// The desktop program's upkeep, on request: the send queue emptied and
// info.db compacted, the start counter back at 0. main() has taken the home
// alone for it.
CommandRun parseUpkeep(const QStringList &args)
{
    const Args a(args, {}, {QStringLiteral("clear-list")});
    noPositional(a);
    const bool clear = a.has(QStringLiteral("clear-list"));
    return [clear](Session &s) {
        qint64 kept = 0;
        if (!RunUpkeep(s.paths, s.seam, [&](qint64 count) {
                kept = clear ? 0 : count;
                return clear;
            }))
            return 1;
        Settings(s.paths).setBootCount(0);
        if (clear || kept == 0)
            s.seam.inform(Text::tr("维护完成：发送列表已清空，数据库已压缩"));
        else
            s.seam.inform(Text::tr("维护完成：数据库已压缩，发送列表中的%1个号码保留（清空请加 --clear-list）")
                              .arg(kept));
        return 0;
    };
}

} // namespace

std::vector<CommandInfo> accountCommands()
{
    return {
        {QStringLiteral("balance"), QStringLiteral("[--json]"), QT_TRANSLATE_NOOP("qunfa", "余额查询"), parseBalance},
        {QStringLiteral("recharge"), QStringLiteral("--card NUMBER --card-password-file FILE"), QT_TRANSLATE_NOOP("qunfa", "用充值卡充值"), parseRecharge},
        {QStringLiteral("server"),
         QStringLiteral("ADDRESS PORT ") + kServerOptionsSynopsis,
         QT_TRANSLATE_NOOP("qunfa", "服务器设置（网关类型，Kannel 或 SMPP 网关的帐号、密码、发送号码、单价等）"),
         parseServer},
        {QStringLiteral("account"), QStringLiteral("NUMBER [--password-file FILE]"), QT_TRANSLATE_NOOP("qunfa", "帐号设置"), parseAccount},
        {QStringLiteral("signature"),
         QStringLiteral("[NAME | --clear] [--first|--last] [--required|--optional] [--optout-text on|off|TEXT] [--json]"),
         QT_TRANSLATE_NOOP("qunfa", "短信签名（【公司名】）和附加在每条短信后的退订提示"), parseSignature},
        {QStringLiteral("upkeep"), QStringLiteral("[--clear-list]"),
         QT_TRANSLATE_NOOP("qunfa", "压缩数据库，加 --clear-list 时同时清空发送列表（桌面程序每第六次启动时做的维护）"), parseUpkeep,
         HomeUse::Alone}
    };
}

} // namespace qunfa::cli
