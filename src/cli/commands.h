#pragma once
// The commands of qunfa-cli. Each one first reads its arguments (a usage
// error stops it before anything is touched) and then runs on the session.
#include "cli/session.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace qunfa::cli {

// How a command shares the home folder with the other qunfa processes.
enum class HomeUse {
    Shared, // with the window and other runs
    Alone,  // no other qunfa process may use it (the upkeep)
};

struct CommandInfo {
    QString name;
    QString synopsis; // the arguments after the name
    const char *summary; // a catalogue text (Text::tr)
    // Reads the arguments; throws UsageError.
    std::function<CommandRun(const QStringList &args)> parse;
    HomeUse home = HomeUse::Shared;
    // Whether it runs on a PostgreSQL database (--db).
    bool onServer = false;
};

// Every command, in the order of the usage text; each group keeps its
// commands with their synopses in its own file (cli/*_commands.cpp).
const std::vector<CommandInfo> &commands();
std::vector<CommandInfo> queueCommands();
std::vector<CommandInfo> cleanupCommands();
std::vector<CommandInfo> sendCommands();
std::vector<CommandInfo> whenCommands();
std::vector<CommandInfo> accountCommands();
std::vector<CommandInfo> templateCommands();
std::vector<CommandInfo> gatewayCommands();
std::vector<CommandInfo> dbCommands();
const CommandInfo *findCommand(const QString &name);
// What COMMAND --help prints.
QString commandHelp(const CommandInfo &command);

} // namespace qunfa::cli
