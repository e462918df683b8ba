#include "cli/commands.h"

namespace qunfa::cli {

const std::vector<CommandInfo> &commands()
{
    // The order of the usage text.
    static const std::vector<CommandInfo> table = [] {
        std::vector<CommandInfo> all;
        // --db moves the list, the ledger and the records: every command
        // but those that name their own database (db) or work on the
        // home's file alone (upkeep).
        const auto add = [&all](std::vector<CommandInfo> group, bool onServer) {
            for (CommandInfo &c : group) {
                c.onServer = onServer && c.home != HomeUse::Alone;
                all.push_back(std::move(c));
            }
        };
        add(queueCommands(), true);
        add(cleanupCommands(), true);
#ifndef QUNFA_CLI_LIST_ONLY
        for (auto group : {sendCommands, templateCommands, whenCommands, accountCommands, gatewayCommands})
            add(group(), true);
        add(dbCommands(), false);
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
