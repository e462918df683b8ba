// qunfa-cli: the operations of the desktop client without a window, on the
// same info.db and config.dat, for scripts and servers without a display.
#include "cli/args.h"
#include "core/build_config.h"
#include "cli/commands.h"
#include "core/exit_status.h"
#include "storage/ini_file_rm.h"
#include "core/home_lock.h"
#include "sources/xls_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

using namespace qunfa;
using namespace qunfa::cli;

namespace {

// Set when the command was given --json: its failures print JSON too.
bool g_json = false;

QString usageLine()
{
    return QStringLiteral("qunfa-cli [--home DIR] [--lang zh|en] [--no-upkeep] COMMAND ...");
}

void printHelp(Console &console)
{
    QString text = tr(QStringLiteral("用法："), QStringLiteral("usage: ")) + usageLine() + QStringLiteral("\n\n");
    text += tr(QStringLiteral("选项：\n"), QStringLiteral("options:\n"));
    text += tr(QStringLiteral("  --home DIR     info.db 和 config.dat 所在的文件夹（默认：程序所在的文件夹，如果其中有\n"
                              "                 info.db 且可写；否则为 $XDG_DATA_HOME/qunfa，即 ~/.local/share/qunfa）\n"),
               QStringLiteral("  --home DIR     folder of info.db and config.dat (default: the program's folder when it\n"
                              "                 holds info.db and may be written, else $XDG_DATA_HOME/qunfa, that is\n"
                              "                 ~/.local/share/qunfa)\n"));
    text += tr(QStringLiteral("  --lang zh|en   中文或英文说明（默认按 LANG：zh、C 或未设置为中文，其他为英文）\n"),
               QStringLiteral("  --lang zh|en   Chinese or English texts (default from LANG: Chinese for zh, C or\n"
                              "                 none, English for any other language)\n"));
    text += tr(QStringLiteral("  --no-upkeep    不起作用，为旧脚本保留（qunfa-cli 从不做启动维护，见 upkeep 命令）\n"),
               QStringLiteral("  --no-upkeep    no effect, kept for older scripts (qunfa-cli never runs the start-up\n"
                              "                 upkeep; see the upkeep command)\n"));
    text += tr(QStringLiteral("  --version      显示版本\n"), QStringLiteral("  --version      print the version\n"));
    text += tr(QStringLiteral("\n命令：\n"), QStringLiteral("\ncommands:\n"));
    for (const CommandInfo &c : commands()) {
        text += QStringLiteral("  ") + (c.name + u' ' + c.synopsis).trimmed() + u'\n';
        text += QStringLiteral("      ") + tr(c.summaryZh, c.summaryEn) + u'\n';
    }
    text += tr(QStringLiteral("\n凡是读取文件的地方，\"-\" 表示标准输入。--json 输出一行 JSON 到标准输出，其他信息转到标准错误。"
                              "\n退出状态：0 完成；1 被拒绝或失败；2 用法错误；3 网关拒绝；4 发送未全部完成（有号码剩下或结果未确认）；"
                              "130 被 Ctrl+C 中断。密码只从文件读取。\n运行 qunfa-cli COMMAND --help 查看一个命令的说明。"),
               QStringLiteral("\nWherever a file is read, \"-\" stands for standard input. --json prints one line of JSON on\n"
                              "standard output and moves every other message to standard error.\n"
                              "exit status: 0 done, 1 refused or failed, 2 usage error, 3 the gateway refused, 4 not\n"
                              "everything sent (numbers left or outcome unconfirmed), 130 interrupted by Ctrl+C.\n"
                              "Passwords are read from files only, never taken from the command line.\n"
                              "Run qunfa-cli COMMAND --help for one command."));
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
    console.err(tr(QStringLiteral("用法："), QStringLiteral("usage: "))
                + (command ? QStringLiteral("qunfa-cli [options] ") + command->name + u' ' + command->synopsis
                           : usageLine()));
    console.err(command ? tr(QStringLiteral("运行 qunfa-cli %1 --help 查看该命令的说明"),
                             QStringLiteral("run qunfa-cli %1 --help for this command")).arg(command->name)
                        : tr(QStringLiteral("运行 qunfa-cli --help 查看全部命令"), QStringLiteral("run qunfa-cli --help for every command")));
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
        console.err(tr(QStringLiteral("qunfa-cli: 无法写入标准输出：%1"), QStringLiteral("qunfa-cli: cannot write standard output: %1"))
                        .arg(reason));
        if (status == exit_status::kDone)
            status = exit_status::kFailure;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qunfa-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUNFA_VERSION));
    QStringList args = QCoreApplication::arguments().mid(1);
    setEnglish(englishFromEnvironment());

    std::optional<QString> home;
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
                return usageError(bootConsole, tr(QStringLiteral("--home 需要一个文件夹"), QStringLiteral("--home needs a folder")), nullptr);
        } else if (name == QStringLiteral("--lang")) {
            const std::optional<QString> lang = valueOf();
            if (!lang || (*lang != QStringLiteral("en") && *lang != QStringLiteral("zh")))
                return usageError(bootConsole, QStringLiteral("--lang zh|en"), nullptr);
            setEnglish(*lang == QStringLiteral("en"));
        } else {
            return usageError(bootConsole, tr(QStringLiteral("未知的选项 %1"), QStringLiteral("unknown option %1")).arg(arg),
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
        printHelp(bootConsole);
        return finish(bootConsole, exit_status::kDone);
    }
    if (args.isEmpty())
        return usageError(bootConsole, tr(QStringLiteral("缺少命令"), QStringLiteral("no command given")), nullptr);
    g_json = args.contains(QStringLiteral("--json"));

    const CommandInfo *command = findCommand(args.first());
    if (!command)
        return usageError(bootConsole, tr(QStringLiteral("未知的命令 %1"), QStringLiteral("unknown command %1")).arg(args.first()),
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
        return usageError(bootConsole, e.message(), command);
    }

    // Held until the run ends, after the session's connection is closed.
    std::unique_ptr<HomeLock> homeLock;
    Session session(home ? AppPaths(*home) : AppPaths::standard());
    session.json = g_json;
    int status = exit_status::kFailure;
    try {
        // A run is no start of the desktop program: it neither counts nor
        // runs the start-up upkeep, and it keeps any start's upkeep from
        // replacing info.db under it. Only the upkeep command needs the home alone.
        if (command->home == HomeUse::Alone) {
            FileLock::Failure why = FileLock::None;
            homeLock = HomeLock::alone(session.paths, &why);
            if (!homeLock && why == FileLock::Busy)
                return finish(session.console,
                              session.refuse(tr(QStringLiteral("另一个 qunfa 程序正在使用数据文件夹 %1，请关闭它后再维护数据库"),
                                                QStringLiteral("another qunfa program uses the home folder %1; close it first"))
                                                 .arg(QDir::toNativeSeparators(session.paths.home()))));
        } else {
            homeLock = HomeLock::shared(session.paths, kHomeWaitMs);
        }
        status = run(session);
    } catch (const Error &e) {
        session.seam.error(e.message());
    } catch (const std::exception &e) {
        session.seam.error(QString::fromUtf8(e.what()));
    }
    return finish(session.console, status);
}
