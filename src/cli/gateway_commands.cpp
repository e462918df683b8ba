// qunfa-cli: the ordered list of gateways a run sends through.
#include "cli/commands.h"

#include "cli/args.h"
#include "cli/server_options.h"
#include "core/exit_status.h"
#include "gateway/account_ops.h"
#include "gateway/gateway_settings.h"
#include "sending/send_journal.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qunfa::cli {

namespace {

// Gives the text form of a kind for the listing. Qunfa leaves the switch and shares the final
// return, so a value outside the enum would also be shown as kKindQunfa.
QString kindName(GatewayKind kind)
{
    switch (kind) {
    case GatewayKind::Kannel:
        return kKindKannel;
    case GatewayKind::Smpp:
        return kKindSmpp;
    case GatewayKind::Qunfa:
        break;
    }
    return kKindQunfa;
}

// Finds a gateway by its exact name, case included, and gives -1 when there is none. Callers use
// the result both as an offset for erase() and, when it is 0, as the sign of the first gateway.
qsizetype indexOf(const std::vector<GatewayConfig> &list, const QString &name)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return qsizetype(i);
    return -1;
}

// Only marked for translation here; parseRemove and parseOrder pass it through Text::tr() when
// they report it, so the language chosen for the run applies.
const char *const kNoSuchGateway = QT_TRANSLATE_NOOP("qunfa", "没有名为 %1 的网关（qunfa-cli gateway list 列出网关）");

// Checks the arguments at once and returns the work as a lambda, so a usage error is thrown before
// a session exists. The lambda copies what it needs, because args and the locals are gone when it
// runs.
CommandRun parseAdd(const QStringList &args)
{
    const ServerOptions o(args);
    if (o.positional.size() != 3)
        throw UsageError(Text::tr("gateway add 需要名称、地址和端口"));
    const QString name = o.positional[0];
    if (!isGatewayName(name))
        throw UsageError(Text::tr("网关名称是1到32个字母、数字、_ 或 -"));
    const QString address = o.positional[1];
    const int port = portFromText(o.positional[2]);
    return [=](Session &s) {
        std::vector<GatewayConfig> list = readGatewayConfigs(s.paths);
        // Names identify gateways in the journal and in the other actions, so a second one of the
        // same name is refused, before the password is read.
        if (indexOf(list, name) >= 0)
            return s.refuse(Text::tr("已有名为 %1 的网关；要改它的设置，请先用 gateway remove 删除").arg(name));
        // Without a password, readPassword() leaves the exit status to return in refused.
        int refused = 0;
        const std::optional<QString> password = o.readPassword(s, &refused);
        if (!password)
            return refused;
        // A value here is the exit status of a refusal; the configuration has not been written yet
        // at this point.
        if (const std::optional<int> taken = o.refuseTakenCarriers(s, name))
            return *taken;
        // With no kind given, SMPP options decide first, then Kannel or shared ones; with none of
        // these the gateway becomes a Qunfa one.
        GatewayConfig c;
        c.name = name;
        c.address = address;
        c.port = port;
        // A new gateway's kind is the one given, else the one its options belong to.
        c.kind = o.kind.value_or(o.smppOptions ? GatewayKind::Smpp
                                                : o.kannelOptions || o.shared ? GatewayKind::Kannel : GatewayKind::Qunfa);
        if (c.kind == GatewayKind::Smpp)
            o.applyTo(c.smpp, *password);
        else if (c.kind == GatewayKind::Kannel)
            o.applyTo(c.kannel, *password);
        c.rate = o.rate.value_or(MessageRate{});
        c.carriers = o.carriers.value_or(QList<CarrierKind>{});
        // A new gateway goes to the end, so the existing order of use stays as it was. The message
        // below relies on this: after the append the list's size is the gateway's position, 3 when
        // two existed before.
        list.push_back(c);
        writeGatewayConfigs(s.paths, list);
        s.console.out(Text::tr("网关 %1（第%2个）：%3 端口：%4").arg(name).arg(qint64(list.size())).arg(address).arg(port));
        describeGateway(s, s.paths, name);
        return exit_status::kDone;
    };
}

// Reads the configuration without changing it. Text rows are printed as the loop reaches them,
// while JSON rows are gathered and printed as one object at the end, which also appears, with
// count 0, for an empty list.
CommandRun parseList(const QStringList &args)
{
    const Args a(args, {}, {kJson});
    noPositional(a);
    const bool json = a.has(kJson);
    return [=](Session &s) {
        const std::vector<GatewayConfig> list = readGatewayConfigs(s.paths);
        QJsonArray out;
        for (const GatewayConfig &c : list) {
            QStringList carriers;
            for (const CarrierKind k : c.carriers)
                carriers.append(carrierKey(k));
            if (json) {
                out.append(QJsonObject{{QStringLiteral("name"), c.name},
                                       {QStringLiteral("kind"), kindName(c.kind)},
                                       {QStringLiteral("address"), c.address},
                                       {QStringLiteral("port"), c.port},
                                       {QStringLiteral("rate"), c.rate.text()},
                                       {QStringLiteral("carriers"), QJsonArray::fromStringList(carriers)}});
                continue;
            }
            // Tab-separated: name, kind, address, port, rate (empty: none),
            // the carriers it takes first (comma-separated, empty: none).
            s.console.out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                              .arg(c.name, kindName(c.kind), c.address)
                              .arg(c.port)
                              .arg(c.rate.text(), carriers.join(u',')));
        }
        if (json)
            printJson({{QStringLiteral("count"), out.size()}, {QStringLiteral("gateways"), out}});
        return exit_status::kDone;
    };
}

// Removes one gateway by name after three refusals: unknown name, last gateway, and numbers whose
// result is still open.
CommandRun parseRemove(const QStringList &args)
{
    const Args a(args, {});
    if (a.positional.size() != 1)
        throw UsageError(Text::tr("gateway remove 需要网关名称"));
    const QString name = a.positional.first();
    return [=](Session &s) {
        std::vector<GatewayConfig> list = readGatewayConfigs(s.paths);
        const qsizetype at = indexOf(list, name);
        if (at < 0)
            return s.refuse(Text::tr(kNoSuchGateway).arg(name));
        // Keeps at least one gateway in the list; parseOrder depends on that when it takes
        // list.front().
        if (list.size() == 1)
            return s.refuse(Text::tr("这是唯一的网关，不能删除；要改它的设置，请用 qunfa-cli server"));
        // Open entries are settled by asking the gateway they went to.
        qint64 open = 0;
        // An entry without a gateway name belongs to the gateway at position 0, so it counts
        // against that one. The sum is of numbers, not entries: two entries of 100 and 40 numbers
        // give 140.
        for (const JournalEntry &e : SendJournal(s.connection()).openEntries())
            if (e.gateway == name || (e.gateway.isEmpty() && at == 0))
                open += e.numbers.size();
        if (open > 0)
            return s.refuse(Text::tr("网关 %1 还有%2个号码的发送结果尚未确定，请先用 qunfa-cli pending 处理").arg(name).arg(open));
        // Removing the first gateway moves the next one to position 0. The check above has made
        // sure that no open unnamed entry would then pass to it.
        list.erase(list.begin() + at);
        writeGatewayConfigs(s.paths, list);
        s.console.out(Text::tr("已删除网关 %1").arg(name));
        return exit_status::kDone;
    };
}

// Moves the named gateways to the front in the order given and leaves the others behind them. With
// A, B, C configured, "order C A" gives C, A, B.
CommandRun parseOrder(const QStringList &args)
{
    const Args a(args, {});
    if (a.positional.isEmpty())
        throw UsageError(Text::tr("gateway order 需要网关名称，按先后顺序"));
    const QStringList names = a.positional;
    return [=](Session &s) {
        std::vector<GatewayConfig> list = readGatewayConfigs(s.paths);
        // Copied before the loop, which may erase this very element.
        const QString first = list.front().name;
        std::vector<GatewayConfig> ordered;
        // Found gateways move from list to ordered, so a name missing from list but present in
        // ordered was given twice. A refusal in the middle changes nothing stored, since both
        // vectors are local.
        for (const QString &n : names) {
            const qsizetype at = indexOf(list, n);
            if (at < 0)
                return s.refuse(indexOf(ordered, n) >= 0 ? Text::tr("网关 %1 给了两次").arg(n)
                                                         : Text::tr(kNoSuchGateway).arg(n));
            ordered.push_back(list[size_t(at)]);
            list.erase(list.begin() + at);
        }
        // The ones not named follow in their order.
        for (GatewayConfig &c : list)
            ordered.push_back(std::move(c));
        // The journal must be updated before the new order is written: afterwards "the first
        // gateway" would mean another one, and unnamed entries would be asked about in the wrong
        // place. If the first stays the same, they still point to the right one.
        if (ordered.front().name != first) {
            // Entries recorded as "the first gateway" keep the one they went to.
            SendJournal(s.connection()).nameFirstGateway(first);
        }
        writeGatewayConfigs(s.paths, ordered);
        QStringList now;
        for (const GatewayConfig &c : ordered)
            now.append(c.name);
        s.console.out(Text::tr("网关的顺序：%1").arg(now.join(QStringLiteral(" → "))));
        return exit_status::kDone;
    };
}

// Picks the parser by the first argument and hands it the rest. With no arguments value(0) is an
// empty text, which fits no action and ends in the usage error.
CommandRun parseGateway(const QStringList &args)
{
    const QString action = args.value(0);
    const QStringList rest = args.mid(1);
    if (action == u"add")
        return parseAdd(rest);
    if (action == u"list")
        return parseList(rest);
    if (action == u"remove")
        return parseRemove(rest);
    if (action == u"order")
        return parseOrder(rest);
    throw UsageError(Text::tr("gateway 需要 add、list、remove 或 order"));
}

} // namespace

// Registers one command; parseGateway tells its actions apart. The summary is only marked here and
// is translated when the help is printed.
std::vector<CommandInfo> gatewayCommands()
{
    return {{QStringLiteral("gateway"),
             QStringLiteral("add NAME ADDRESS PORT ") + kServerOptionsSynopsis
                 + QStringLiteral(" | list [--json] | remove NAME | order NAME..."),
             QT_TRANSLATE_NOOP("qunfa", "多个网关：按顺序使用，前一个不可用时改用下一个"), parseGateway}};
}

} // namespace qunfa::cli
