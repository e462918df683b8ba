#include "cli/commands.h"

namespace qunfa::cli {

const std::vector<CommandInfo> &commands()
{
    // The order of the usage text.
    static const std::vector<CommandInfo> table = [] {
        std::vector<CommandInfo> all;
        for (auto group : {queueCommands, cleanupCommands})
            for (CommandInfo &c : group()) {
                c.onServer = true;
                all.push_back(std::move(c));
            }
#ifndef QUNFA_CLI_LIST_ONLY
        for (auto group : {sendCommands, templateCommands, whenCommands, accountCommands, gatewayCommands, dbCommands})
            for (CommandInfo &c : group())
                all.push_back(std::move(c));
#endif
        return all;
    }();
    return table;
}

const CommandInfo *findCommand(const QString &name)
{
    for (const CommandInfo &c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

} // namespace qunfa::cli
