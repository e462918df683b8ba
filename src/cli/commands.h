#pragma once
// The commands of qunfa-cli. Each one first reads its arguments (a usage
// error stops it before anything is touched) and then runs on the session.
#include "core/app_paths.h"
#include "storage/recipient_db.h"
#include "cli/terminal.h"
#include "storage/workspace.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace qunfa::cli {

// What one run of the program works on: the terminal, the folder of the data
// files and, once a command needs them, the database components.
class Session {
public:
    explicit Session(AppPaths paths);
    ~Session();
    Console console;
    TerminalSeam seam{console};
    const AppPaths paths;
    // Opens info.db and the list query on first use. The list holds its
    // rows only where a command asks for them (Loaded); otherwise it counts.
    enum class Rows { Counted, Loaded };
    Workspace &workspace(Rows rows = Rows::Counted);
    // The database alone, for commands that need no list.
    Connection &connection();
    // A refusal of the command itself: on standard error, exit status 1.
    int refuse(const QString &text);
    // The command was given --json: a failure prints a JSON object as well.
    bool json = false;

private:
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<ListQuery> m_list;
    std::unique_ptr<Command> m_command;
    std::unique_ptr<Workspace> m_workspace;
};

// The exit status of a run (exit_status.h).
using CommandRun = std::function<int(Session &)>;

// A stored time (ISO 8601, local time) with its offset from UTC.
QString isoWithOffset(const QString &stored);

// How a command shares the home folder with the other qunfa processes.
enum class HomeUse {
    Shared, // with the window and other runs
    Alone,  // no other qunfa process may use it (the upkeep)
};

struct CommandInfo {
    QString name;
    QString synopsis; // the arguments after the name
    QString summaryZh;
    QString summaryEn;
    // Reads the arguments; throws UsageError.
    std::function<CommandRun(const QStringList &args)> parse;
    HomeUse home = HomeUse::Shared;
};

const std::vector<CommandInfo> &commands();
const CommandInfo *findCommand(const QString &name);
// What COMMAND --help prints.
QString commandHelp(const CommandInfo &command);

} // namespace qunfa::cli
