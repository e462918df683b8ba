// qunfa-cli: when runs may send (the quiet hours).
#include "cli/commands.h"

#include "cli/args.h"
#include "sending/run_gate.h"

namespace qunfa::cli {

namespace {

// quiet [on|off|set START END|show] [--json]
CommandRun parseQuiet(const QStringList &args)
{
    const Args a(args, {}, {kJson});
    const QString action = a.positional.isEmpty() ? QStringLiteral("show") : a.positional.first();
    const QStringList rest = a.positional.mid(1);
    const bool json = a.has(kJson);
    QTime start, end;
    if (action == QStringLiteral("set")) {
        if (rest.size() != 2)
            throw UsageError(Text::tr("quiet set 需要开始和结束时间，如 quiet set 21:00 08:00"));
        start = QuietHours::parseTime(rest[0]);
        end = QuietHours::parseTime(rest[1]);
        if (!start.isValid() || !end.isValid())
            throw UsageError(Text::tr("时间应写成 HH:MM（00:00 到 23:59），如 21:00"));
        if (start == end)
            throw UsageError(Text::tr("静默时段的开始和结束不能相同"));
    } else if (action == QStringLiteral("on") || action == QStringLiteral("off") || action == QStringLiteral("show")) {
        if (!rest.isEmpty())
            throw UsageError(Text::tr("quiet 只能带 on、off、set START END 或 show 之一"));
    } else {
        throw UsageError(Text::tr("quiet 只能带 on、off、set START END 或 show 之一"));
    }
    if (json && action != QStringLiteral("show"))
        throw UsageError(Text::tr("--json 只用于 quiet show"));
    return [=](Session &s) {
        QuietHours quiet = QuietHours::stored(s.paths);
        if (action == QStringLiteral("on") || action == QStringLiteral("off")) {
            quiet.on = action == QStringLiteral("on");
            quiet.store(s.paths);
        } else if (action == QStringLiteral("set")) {
            // Setting the hours switches them on: that is what they are set for.
            quiet = {true, start, end};
            quiet.store(s.paths);
        }
        if (json) {
            printJson({{QStringLiteral("on"), quiet.on},
                       {QStringLiteral("start"), quiet.start.toString(QStringLiteral("HH:mm"))},
                       {QStringLiteral("end"), quiet.end.toString(QStringLiteral("HH:mm"))}});
            return 0;
        }
        s.console.out(quiet.on ? Text::tr("静默时段：%1（开）").arg(quiet.range())
                               : Text::tr("静默时段：%1（关）").arg(quiet.range()));
        return 0;
    };
}

} // namespace

std::vector<CommandInfo> whenCommands()
{
    return {
        {QStringLiteral("quiet"), QStringLiteral("[on|off|set START END|show] [--json]"),
         QT_TRANSLATE_NOOP("qunfa", "静默时段：此时段内发送在两批之间暂停，到点后继续（默认关，21:00–08:00）"), parseQuiet},
    };
}

} // namespace qunfa::cli
