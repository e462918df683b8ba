// What `qunfa-cli COMMAND --help` prints: the usage line, what the command
// does, its options, its exit status and an example.
#include "cli/commands.h"

#include <QHash>

namespace qunfa::cli {

namespace {

struct Help {
    QString zh;
    QString en;
};

const QHash<QString, Help> &details()
{
    static const QHash<QString, Help> table{
        {QStringLiteral("list"),
         {QStringLiteral("  --json   一行 JSON：{\"numbers\":[...],\"count\":N}\n\n"
                         "示例：qunfa-cli list > queue.txt"),
          QStringLiteral("  --json   one line of JSON: {\"numbers\":[...],\"count\":N}\n\n"
                         "example: qunfa-cli list > queue.txt")}},
        {QStringLiteral("count"),
         {QStringLiteral("  --json   一行 JSON：{\"count\":N}；出错时为 {\"status\":N,\"message\":\"...\"}\n\n"
                         "示例：qunfa-cli count --json"),
          QStringLiteral("  --json   one line of JSON: {\"count\":N}; on an error {\"status\":N,\"message\":\"...\"}\n\n"
                         "example: qunfa-cli count --json")}},
        {QStringLiteral("add"),
         {QStringLiteral("像输入框一样检查号码：只有数字；7位以上的号码以1开头共11位，或以0开头共10到12位。\n"
                         "第一个无效号码使命令停止（退出状态 1），它之前的号码已保存。\n"
                         "  --from-file FILE   每行一个号码；\"-\" 为标准输入\n\n"
                         "示例：qunfa-cli add 13800138000 02088886666"),
          QStringLiteral("Numbers are checked as the entry box checks them: digits only; 7 or more digits start\n"
                         "with 1 and have 11, or start with 0 and have 10 to 12. The first invalid number stops the\n"
                         "command (exit status 1); the numbers before it are stored.\n"
                         "  --from-file FILE   one number a line; \"-\" reads standard input\n\n"
                         "example: qunfa-cli add 13800138000 02088886666")}},
        {QStringLiteral("import"),
         {QStringLiteral("  FILE                  .csv 文件，或 Excel 工作簿（.xls、.xlsx，按内容区分）；\"-\" 为标准输入\n"
                         "  --field NAME          号码所在的列，按文件第一行的名称\n"
                         "  --sheet NAME          工作表（默认第一个）\n"
                         "  --on-mismatch skip|stop  字段数不对的记录：跳过，或停止导入（默认，退出状态 1）\n"
                         "不是有效电话号码的值照样导入，并给出警告。Ctrl+C 停止导入，已导入的号码保留（退出状态 130）。\n\n"
                         "示例：qunfa-cli import customers.csv --field 手机 --on-mismatch skip"),
          QStringLiteral("  FILE                  a .csv file, or an Excel workbook (.xls, .xlsx, told apart by content);\n"
                         "                        \"-\" reads standard input\n"
                         "  --field NAME          the column of the numbers, as the file's first line names it\n"
                         "  --sheet NAME          the worksheet (default: the first)\n"
                         "  --on-mismatch skip|stop  a record with too few or too many fields: skip it, or stop\n"
                         "                        the import there (the default; exit status 1)\n"
                         "Values that are no telephone number are imported all the same, with a warning. Ctrl+C\n"
                         "stops the import; what arrived stays (exit status 130).\n\n"
                         "example: qunfa-cli import customers.csv --field 手机 --on-mismatch skip")}},
        {QStringLiteral("generate"),
         {QStringLiteral("  SECTION...            7位号段，每个号段10000个号码\n"
                         "  --province NAME       该省的全部号段\n"
                         "  --city NAME           该市的全部号段\n"
                         "  --carrier 移动|联通   只要一个运营商的号段\n\n"
                         "示例：qunfa-cli generate --city 广州市 --carrier 移动"),
          QStringLiteral("  SECTION...            7-digit sections, 10000 numbers each\n"
                         "  --province NAME       every section of the province\n"
                         "  --city NAME           every section of the city\n"
                         "  --carrier 移动|联通   the sections of one carrier only (mobile|unicom)\n\n"
                         "example: qunfa-cli generate --city 广州市 --carrier 移动")}},
        {QStringLiteral("dedupe"),
         {QStringLiteral("相同的号码只留下最后一个。\n\n示例：qunfa-cli dedupe"),
          QStringLiteral("Of equal numbers the last one stays.\n\nexample: qunfa-cli dedupe")}},
        {QStringLiteral("remove"),
         {QStringLiteral("  mobile   中国移动的号码（按 info.db 的号段前缀表）\n"
                         "  unicom   中国联通的号码\n"
                         "  phs      小灵通号码\n\n示例：qunfa-cli remove phs"),
          QStringLiteral("  mobile   China Mobile's numbers (by the prefix table of info.db)\n"
                         "  unicom   China Unicom's numbers\n"
                         "  phs      PHS numbers\n\nexample: qunfa-cli remove phs")}},
        {QStringLiteral("shuffle"),
         {QStringLiteral("示例：qunfa-cli shuffle"), QStringLiteral("example: qunfa-cli shuffle")}},
        {QStringLiteral("clear"),
         {QStringLiteral("不询问，立即删除发送列表中的全部号码。\n\n示例：qunfa-cli clear"),
          QStringLiteral("Deletes every number of the send queue at once, without a question.\n\nexample: qunfa-cli clear")}},
        {QStringLiteral("filter"),
         {QStringLiteral("条件是“字段 比较 关键字”：字段如 手机号码；比较为 = <> > >= < <= 或 含有（也可写标签，如 不等于）。\n"
                         "条件按给出的顺序连接，并关系优先。\n\n"
                         "示例：qunfa-cli filter --where '手机号码 含有 138' --and '手机号码 <> 13800138000'"),
          QStringLiteral("A condition is \"FIELD COMPARISON KEYWORD\": a field such as 手机号码; a comparison = <> >\n"
                         ">= < <= or 含有 (contains), or its label such as 不等于. Conditions join in the order\n"
                         "given, AND binding first.\n\n"
                         "example: qunfa-cli filter --where '手机号码 含有 138' --and '手机号码 <> 13800138000'")}},
        {QStringLiteral("send"),
         {QStringLiteral("  --message TEXT | --message-file FILE   短信内容（文件 \"-\" 为标准输入）\n"
                         "  --on-failure stop|retry:N   网关拒绝四次后：停止（默认），或再试 N 次\n"
                         "结果尚未确定的发送存在时拒绝发送（退出状态 4），请先用 qunfa-cli pending 决定。\n"
                         "  --json                      运行结果的一行 JSON\n"
                         "退出状态：0 全部发送；1 列表或短信为空、被拒绝；4 有号码未发送或结果未确认；130 被 Ctrl+C 停止。\n\n"
                         "示例：qunfa-cli send --message-file notice.txt --on-failure retry:3"),
          QStringLiteral("  --message TEXT | --message-file FILE   the message (file \"-\": standard input)\n"
                         "  --on-failure stop|retry:N   after four refusals: stop (default), or try N times more\n"
                         "While submissions of open outcome exist it refuses to start (exit status 4): decide\n"
                         "with qunfa-cli pending first.\n"
                         "  --json                      the run's figures as one line of JSON\n"
                         "exit status: 0 all sent; 1 empty list or message, refused; 4 numbers left or outcome\n"
                         "unconfirmed; 130 stopped by Ctrl+C.\n\n"
                         "example: qunfa-cli send --message-file notice.txt --on-failure retry:3")}},
        {QStringLiteral("pending"),
         {QStringLiteral("不带动作：先向网关询问（不发送任何短信），再列出结果仍未确定的发送，每行：发送编号、时间、号码数、原因、短信内容，以 Tab 分隔。\n"
                         "  resend   按原短信补发（只收到前一部分的号码补发其余部分）\n"
                         "  return   把号码放回发送列表原来的位置\n"
                         "  drop     放弃这些号码\n"
                         "  --run ID 只处理这一次发送的\n"
                         "  --json   {\"pending\":[{\"run\",\"since\",\"numbers\",\"message\",\"parts\",\"parts_accepted\",\"reason\"}...]}\n\n"
                         "示例：qunfa-cli pending resend"),
          QStringLiteral("Without an action: asks the gateway first (nothing is sent), then lists the submissions whose\n"
                         "outcome is still open, one a line, tab-separated: run, time, numbers, reason, message.\n"
                         "  resend   send them their original message (the rest, where only the first parts arrived)\n"
                         "  return   put the numbers back in the queue where they stood\n"
                         "  drop     give them up\n"
                         "  --run ID only that run's\n"
                         "  --json   {\"pending\":[{\"run\",\"since\",\"numbers\",\"message\",\"parts\",\"parts_accepted\",\"reason\"}...]}\n\n"
                         "example: qunfa-cli pending resend")}},
        {QStringLiteral("refused"),
         {QStringLiteral("每行：时间（ISO 8601，带时区）、号码、条数、代码、原因，以 Tab 分隔。\n"
                         "  --clear   清空该记录\n"
                         "  --json    {\"count\":N,\"refused\":[{\"at\",\"number\",\"part\",\"code\",\"reason\"}...]}\n\n"
                         "示例：qunfa-cli refused --json"),
          QStringLiteral("One line each, tab-separated: time (ISO 8601 with offset), number, part, code, reason.\n"
                         "  --clear   empty the record\n"
                         "  --json    {\"count\":N,\"refused\":[{\"at\",\"number\",\"part\",\"code\",\"reason\"}...]}\n\n"
                         "example: qunfa-cli refused --json")}},
        {QStringLiteral("optout"),
         {QStringLiteral("  add NUMBER... | add --from-file FILE   加入退订名单\n"
                         "  remove NUMBER...                       从名单中删除\n"
                         "  import FILE --field NAME [--sheet NAME] 从文件导入一列\n"
                         "  list [--json]                          列出名单；--json：{\"count\":N,\"numbers\":[...]}\n\n"
                         "示例：qunfa-cli optout add '+86 138-0013-8000'"),
          QStringLiteral("  add NUMBER... | add --from-file FILE   add to the opt-out list\n"
                         "  remove NUMBER...                       take off the list\n"
                         "  import FILE --field NAME [--sheet NAME] import one column of a file\n"
                         "  list [--json]                          print the list; --json: {\"count\":N,\"numbers\":[...]}\n\n"
                         "example: qunfa-cli optout add '+86 138-0013-8000'")}},
        {QStringLiteral("history"),
         {QStringLiteral("每次发送一行，时间为 ISO 8601 格式并带时区（如 2024-05-03T14:02:00+08:00）。\n"
                         "  --json              JSON 数组\n"
                         "  --run ID            只看这一次，带被拒号码\n"
                         "  --refused-csv FILE  把这一次的被拒号码写成 Excel 可打开的 CSV 文件\n\n"
                         "示例：qunfa-cli history --json"),
          QStringLiteral("One run a line; times are ISO 8601 with their offset (e.g. 2024-05-03T14:02:00+08:00).\n"
                         "  --json              a JSON array\n"
                         "  --run ID            that run only, with its refused numbers\n"
                         "  --refused-csv FILE  that run's refused numbers as a CSV file Excel opens\n\n"
                         "example: qunfa-cli history --json")}},
        {QStringLiteral("balance"),
         {QStringLiteral("  --json   {\"balance\":N}，或 {\"error\":CODE,\"reason\":\"...\",\"status\":3}\n"
                         "退出状态 3：网关拒绝；1：该网关不支持余额查询（Kannel）。\n\n示例：qunfa-cli balance"),
          QStringLiteral("  --json   {\"balance\":N}, or {\"error\":CODE,\"reason\":\"...\",\"status\":3}\n"
                         "exit status 3: the gateway refused; 1: the gateway has no balance query (Kannel).\n\n"
                         "example: qunfa-cli balance")}},
        {QStringLiteral("recharge"),
         {QStringLiteral("  --card NUMBER              充值卡号\n"
                         "  --card-password-file FILE  充值卡密码在文件第一行（\"-\" 为标准输入）\n"
                         "退出状态 3：网关拒绝这张卡。\n\n"
                         "示例：qunfa-cli recharge --card 8800001 --card-password-file - <<< \"$CARD_PASSWORD\""),
          QStringLiteral("  --card NUMBER              the card number\n"
                         "  --card-password-file FILE  the card password, first line of FILE (\"-\": standard input)\n"
                         "exit status 3: the gateway refused the card.\n\n"
                         "example: qunfa-cli recharge --card 8800001 --card-password-file - <<< \"$CARD_PASSWORD\"")}},
        {QStringLiteral("server"),
         {QStringLiteral("  ADDRESS PORT        主机名、IP 地址或 http:// / https:// 网址，以及端口\n"
                         "  --kind qunfa|kannel 网关类型\n"
                         "  --user NAME --password-file FILE --sender NUMBER --smsc ID --price YUAN   Kannel 的设置\n"
                         "  --parts whole|split   长短信整条交给 Kannel 拆分（默认）或逐条发送\n\n"
                         "示例：qunfa-cli server sms.example.com 8080"),
          QStringLiteral("  ADDRESS PORT        a host name, an IP address or an http:// / https:// URL, and the port\n"
                         "  --kind qunfa|kannel the gateway kind\n"
                         "  --user NAME --password-file FILE --sender NUMBER --smsc ID --price YUAN   Kannel's settings\n"
                         "  --parts whole|split   a long message whole, split by Kannel (default), or part by part\n\n"
                         "example: qunfa-cli server sms.example.com 8080")}},
        {QStringLiteral("account"),
         {QStringLiteral("  --password-file FILE   密码在文件第一行（\"-\" 为标准输入）；不给则保留原密码\n\n"
                         "示例：qunfa-cli account 1001 --password-file ~/.qunfa-password"),
          QStringLiteral("  --password-file FILE   the password, first line of FILE (\"-\": standard input); without it\n"
                         "                         the stored one stays\n\n"
                         "example: qunfa-cli account 1001 --password-file ~/.qunfa-password")}},
        {QStringLiteral("upkeep"),
         {QStringLiteral("  --clear-list   同时清空发送列表（不加时保留列表中未发送的号码）\n"
                         "需要独占数据文件夹：窗口或其他 qunfa-cli 正在使用时拒绝（退出状态 1）。\n\n示例：qunfa-cli upkeep"),
          QStringLiteral("  --clear-list   empty the send queue too (without it, unsent numbers stay)\n"
                         "Needs the home folder alone: refused while the window or another run uses it (exit\n"
                         "status 1).\n\nexample: qunfa-cli upkeep")}},
    };
    return table;
}

} // namespace

QString commandHelp(const CommandInfo &command)
{
    QString text = tr(QStringLiteral("用法："), QStringLiteral("usage: ")) + QStringLiteral("qunfa-cli [options] ")
        + (command.name + u' ' + command.synopsis).trimmed() + QStringLiteral("\n\n")
        + tr(command.summaryZh, command.summaryEn) + QStringLiteral("\n");
    const auto found = details().constFind(command.name);
    if (found != details().constEnd())
        text += u'\n' + tr(found->zh, found->en) + u'\n';
    text += u'\n'
        + tr(QStringLiteral("退出状态：0 完成，1 被拒绝或失败，2 用法错误，3 网关拒绝，4 发送未全部完成，130 被 Ctrl+C 中断。"),
             QStringLiteral("exit status: 0 done, 1 refused or failed, 2 usage error, 3 the gateway refused, 4 not\n"
                            "everything sent, 130 interrupted by Ctrl+C."));
    return text;
}

} // namespace qunfa::cli
