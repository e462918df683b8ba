#include "cli/commands.h"

namespace qunfa::cli {

const std::vector<CommandInfo> &commands()
{
    // The order of the usage text.
    static const std::vector<CommandInfo> table = [] {
        std::vector<CommandInfo> all;
#ifdef QUNFA_CLI_LIST_ONLY
        for (auto group : {queueCommands, cleanupCommands})
#else
        for (auto group : {queueCommands, cleanupCommands, sendCommands, templateCommands, whenCommands, accountCommands,
                           gatewayCommands})
#endif
            for (CommandInfo &c : group())
                all.push_back(std::move(c));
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
