// qunfa-cli: the operations of the desktop client without a window, on the
// same info.db and config.dat, for scripts and servers without a display.
#include "cli/args.h"
#include "core/build_config.h"
#include "cli/commands.h"
#include "core/exit_status.h"
#include "storage/ini_file_rm.h"
#include "core/home_lock.h"
#include "sources/xls_reader.h"
#include "storage/postgres.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

using namespace qunfa;
using namespace qunfa::cli;

namespace {

// Set when the command was given --json: its failures print JSON too.
bool g_json = false;

QString usageLine()
{
    return QStringLiteral("qunfa-cli [--home DIR] [--db postgresql://...] [--lang zh|en] [--no-upkeep] COMMAND ...");
}

void printHelp(Console &console)
{
    QString text = Text::tr("用法：") + usageLine() + QStringLiteral("\n\n");
    text += Text::tr("选项：\n");
    text += Text::tr("  --home DIR     info.db 和 config.dat 所在的文件夹（默认：程序所在的文件夹，如果其中有\n"
                              "                 info.db 且可写；否则为 $XDG_DATA_HOME/qunfa，即 ~/.local/share/qunfa）\n");
    text += Text::tr("  --db URL       号码列表、发送记录等放在这个 PostgreSQL 数据库中，而不是 info.db（db 和 upkeep 命令除外）\n"
                     "                 （postgresql://用户@主机:端口/数据库；缺少的部分取自 PGHOST 等环境变量；\n"
                     "                 非本机的主机默认 sslmode=verify-full；密码放在 PGPASSFILE 中）；\n"
                     "                 不给出时用设置中保存的地址（号码列表的数据库），都没有时用 info.db\n");
    text += Text::tr("  --lang zh|en   中文或英文说明（默认按 LANG：zh、C 或未设置为中文，其他为英文）\n");
    text += Text::tr("  --no-upkeep    不起作用，为旧脚本保留（qunfa-cli 从不做启动维护，见 upkeep 命令）\n");
    text += Text::tr("  --version      显示版本\n");
    text += Text::tr("\n命令：\n");
    for (const CommandInfo &c : commands()) {
        text += QStringLiteral("  ") + (c.name + u' ' + c.synopsis).trimmed() + u'\n';
        text += QStringLiteral("      ") + Text::tr(c.summary) + u'\n';
    }
    text += Text::tr("\n凡是读取文件的地方，\"-\" 表示标准输入。--json 输出一行 JSON 到标准输出，其他信息转到标准错误。"
                              "\n退出状态：0 完成；1 被拒绝或失败；2 用法错误；3 网关拒绝；4 发送未全部完成（有号码剩下或结果未确认）；"
                              "130 被 Ctrl+C 中断。密码只从文件读取。\n运行 qunfa-cli COMMAND --help 查看一个命令的说明。");
    console.out(text);
}

// A failure of a --json command: one JSON object on standard output as
// well, unless the command printed its own.
void printJsonFailure(int status, const QString &message)
{
    if (!g_json || stdoutWritten())
        return;
    writeStdout(QJsonDocument(QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("message"), message}})
                    .toJson(QJsonDocument::Compact)
                + '\n');
}

int usageError(Console &console, const QString &message, const CommandInfo *command)
{
    console.err(QStringLiteral("qunfa-cli: ") + message);
    console.err(Text::tr("用法：")
                + (command ? QStringLiteral("qunfa-cli [options] ") + command->name + u' ' + command->synopsis
                           : usageLine()));
    console.err(command ? Text::tr("运行 qunfa-cli %1 --help 查看该命令的说明").arg(command->name)
                        : Text::tr("运行 qunfa-cli --help 查看全部命令"));
    printJsonFailure(exit_status::kUsage, message);
    return exit_status::kUsage;
}

// The end of every run: an interrupted run says so by its status, a
// failure of a --json command in JSON, and output that could not be
// written is a failure however the command went.
int finish(Console &console, int status)
{
    if (InterruptScope::interrupted())
        status = exit_status::kInterrupted;
    if (status != exit_status::kDone)
        printJsonFailure(status, console.lastError());
    if (!stdoutIntact()) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        console.err(Text::tr("qunfa-cli: 无法写入标准输出：%1")
                        .arg(reason));
        if (status == exit_status::kDone)
            status = exit_status::kFailure;
    }
    return status;
}

#ifdef QUNFA_CLI_LIST_ONLY
// This program runs the list's commands only, so that they start neither the
// network stack nor the send engine; everything else (the other commands,
// the help of all of them) runs in the whole program, an internal helper,
// in place of this one, on the same home and with the same arguments.
int runWhole(Console &console, char **argv, const std::optional<QString> &home, bool onHome)
{
    const QString whole = AppPaths::helperProgram(QStringLiteral("qunfa-cli-full"));
    std::vector<QByteArray> args;
    args.push_back(argv[0]);
    if (onHome && !home) {
        args.push_back("--home");
        args.push_back(QFile::encodeName(AppPaths::standard().home()));
    }
    for (char **arg = argv + 1; *arg; ++arg)
        args.push_back(*arg);
    std::vector<char *> pointers;
    for (QByteArray &a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    ::execv(QFile::encodeName(whole).constData(), pointers.data());
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    console.err(Text::tr("qunfa-cli: 无法启动 %1：%2").arg(QDir::toNativeSeparators(whole), reason));
    return finish(console, exit_status::kFailure);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qunfa-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUNFA_VERSION));
    QStringList args = QCoreApplication::arguments().mid(1);
    setEnglish(englishFromEnvironment());

    std::optional<QString> home;
    std::optional<QString> server;
    bool help = false;
    Console bootConsole;
    // The options before the command.
    while (!args.isEmpty() && args.first().startsWith(u'-')) {
        const QString arg = args.takeFirst();
        const qsizetype eq = arg.indexOf(u'=');
        const QString name = arg.left(eq);
        auto valueOf = [&]() -> std::optional<QString> {
            if (eq >= 0)
                return arg.mid(eq + 1);
            if (args.isEmpty())
                return std::nullopt;
            return args.takeFirst();
        };
        if (name == QStringLiteral("--help") || name == QStringLiteral("-h")) {
            help = true;
        } else if (arg == QStringLiteral("--version")) {
            bootConsole.out(QStringLiteral("qunfa-cli ") + QCoreApplication::applicationVersion());
            return finish(bootConsole, exit_status::kDone);
        } else if (arg == QStringLiteral("--no-upkeep")) {
            // qunfa-cli never runs the start-up upkeep; scripts may still say so.
        } else if (name == QStringLiteral("--home")) {
            home = valueOf();
            if (!home || home->isEmpty())
                return usageError(bootConsole, Text::tr("--home 需要一个文件夹"), nullptr);
        } else if (name == QStringLiteral("--db")) {
            server = valueOf();
            const Text refusal = pgAddressRefusal(server.value_or(QString()));
            if (!refusal.isEmpty())
                return usageError(bootConsole, QStringLiteral("--db: ") + refusal.toString(), nullptr);
        } else if (name == QStringLiteral("--lang")) {
            const std::optional<QString> lang = valueOf();
            if (!lang || (*lang != QStringLiteral("en") && *lang != QStringLiteral("zh")))
                return usageError(bootConsole, QStringLiteral("--lang zh|en"), nullptr);
            setEnglish(*lang == QStringLiteral("en"));
        } else {
            return usageError(bootConsole, Text::tr("未知的选项 %1").arg(arg),
                              nullptr);
        }
    }
    // "help COMMAND" is "COMMAND --help".
    if (!args.isEmpty() && args.first() == QStringLiteral("help") && args.size() > 1 && findCommand(args[1])) {
        args.removeFirst();
        args.append(QStringLiteral("--help"));
        help = false;
    }
    if (help || (!args.isEmpty() && args.first() == QStringLiteral("help"))) {
#ifdef QUNFA_CLI_LIST_ONLY
        return runWhole(bootConsole, argv, home, false);
#endif
        printHelp(bootConsole);
        return finish(bootConsole, exit_status::kDone);
    }
    if (args.isEmpty())
        return usageError(bootConsole, Text::tr("缺少命令"), nullptr);
    g_json = args.contains(QStringLiteral("--json"));

    const CommandInfo *command = findCommand(args.first());
#ifdef QUNFA_CLI_LIST_ONLY
    if (!command)
        return runWhole(bootConsole, argv, home, true);
#endif
    if (!command)
        return usageError(bootConsole, Text::tr("未知的命令 %1").arg(args.first()),
                          nullptr);
    const QStringList commandArgs = args.mid(1);
    const qsizetype end = commandArgs.indexOf(QStringLiteral("--"));
    const QStringList beforeEnd = end < 0 ? commandArgs : commandArgs.first(end);
    if (beforeEnd.contains(QStringLiteral("--help")) || beforeEnd.contains(QStringLiteral("-h"))) {
        bootConsole.out(commandHelp(*command));
        return finish(bootConsole, exit_status::kDone);
    }
    g_json = beforeEnd.contains(QStringLiteral("--json"));
    CommandRun run;
    try {
        // Every argument is read before anything is touched.
        run = command->parse(commandArgs);
    } catch (const UsageError &e) {
        return usageError(bootConsole, e.text().toString(), command);
    }

    if (server && !command->onServer)
        return usageError(bootConsole, Text::tr("--db 不用于 %1 命令").arg(command->name), command);
    // Held until the run ends, after the session's connection is closed.
    std::unique_ptr<HomeLock> homeLock;
    Session session(home ? AppPaths(*home) : AppPaths::standard());
    session.json = g_json;
    session.server = server;
    int status = exit_status::kFailure;
    try {
        // Without --db, the commands that take it run on the database stored in the settings.
        if (!server && command->onServer)
            session.server = listServer(session.paths);
        // A run is no start of the desktop program: it neither counts nor
        // runs the start-up upkeep, and it keeps any start's upkeep from
        // replacing info.db under it. Only the upkeep command needs the home alone.
        if (command->home == HomeUse::Alone) {
            FileLock::Failure why = FileLock::None;
            homeLock = HomeLock::alone(session.paths, &why);
            if (!homeLock && why == FileLock::Busy)
                return finish(session.console,
                              session.refuse(Text::tr("另一个 qunfa 程序正在使用数据文件夹 %1，请关闭它后再维护数据库")
                                                 .arg(QDir::toNativeSeparators(session.paths.home()))));
        } else {
            homeLock = HomeLock::shared(session.paths, kHomeWaitMs);
        }
        status = run(session);
    } catch (const Error &e) {
        session.seam.error(e.text());
    } catch (const std::exception &e) {
        session.seam.error(QString::fromUtf8(e.what()));
    }
    return finish(session.console, status);
}
