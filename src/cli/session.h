#pragma once
// The session of one qunfa-cli run, and what the commands of every group
// share: reading files and secrets, JSON output, the gateway.
#include "core/app_paths.h"
#include "cli/terminal.h"
#include "storage/recipient_db.h"
#include "storage/workspace.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFile;

namespace qunfa::cli {

class Args;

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
    int refuse(const Text &text);
    // The command was given --json: a failure prints a JSON object as well.
    bool json = false;
    // --db: the list, the ledger and the records live in this PostgreSQL
    // database instead of the home's info.db (storage/postgres.h).
    std::optional<QString> server;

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

// The count label of the main window after a change of the list.
void showCount(Session &s);
// A usage error when the command got arguments it takes none of.
void noPositional(const Args &a);
QString cannotRead(const QString &path);
// "-" names standard input wherever a file is read.
bool isStdin(const QString &path);
bool openInput(QFile &f, const QString &path);
QString tooLarge(const QString &path, qint64 limit);
// A whole file, or standard input for "-", of at most `limit` bytes; a
// larger one is refused once a byte more than that came, never held whole.
// *why is the reason when there are no bytes.
std::optional<QByteArray> readFile(const QString &path, qint64 limit, QString *why);
// A message from a file (or standard input for "-") of at most the input
// limit, decoded like the 8-bit files the program reads; the line break that
// editors put at the end of a file is no part of the message.
std::optional<QString> readMessageFile(const QString &path, QString *why);
// A secret is the first line of a file, or of standard input for "-"; it
// never comes on the command line, where other users can read it.
std::optional<QString> readSecret(const QString &path, QString *why);
// One JSON object on a line of standard output: what --json prints.
void printJson(const QJsonObject &object);
extern const QString kJson;
// --on-mismatch: how many questions about a record of the wrong length
// are answered Yes (skip it).
qint64 mismatchAnswers(const std::optional<QString> &choice);
// Imports one column of a CSV file or workbook into ws's queue, as the
// wizard does, with the columns `keep` beside each number; the exit status
// of the command (a name of `keep` the file lacks is a usage error).
int importFile(Session &s, Workspace &ws, const QString &path, const QString &field,
               const std::optional<QString> &sheet, qint64 skips, bool quietWhenDone = false,
               const QStringList &keep = {});

} // namespace qunfa::cli
