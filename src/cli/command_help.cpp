// What `qunfa-cli COMMAND --help` prints: the usage line, what the command
// does, its options, its exit status and an example.
#include "cli/commands.h"

#include <QHash>

namespace qunfa::cli {

namespace {

// Each command's options and example, a catalogue text (Text::tr).
const QHash<QString, const char *> &details()
{
    // Built once, on the first call. The key must equal CommandInfo::name exactly, as nothing
    // checks the two against each other. QT_TRANSLATE_NOOP only marks a literal for the
    // translation tools and returns it unchanged; commandHelp() translates it when the help is
    // printed. The Chinese text is thus the lookup key as well, and changing one character, even a
    // space used for alignment, detaches its existing translations. Adjacent literals join into
    // one string, so each line break must be written as \n. Entries end without one, because
    // commandHelp() adds it. A doubled backslash, as in the template entry, prints a literal \n.
    static const QHash<QString, const char *> table{
        {QStringLiteral("list"),
         {QT_TRANSLATE_NOOP("qunfa", "  --json   一行 JSON：{\"numbers\":[...],\"count\":N}；列表保留了其他列（import --keep）时，\n"
                         "           每个号码为 {\"number\":\"...\",\"fields\":{\"列名\":\"值\",...}}\n\n"
                         "示例：qunfa-cli list > queue.txt")}},
        {QStringLiteral("count"),
         {QT_TRANSLATE_NOOP("qunfa", "  --json   一行 JSON：{\"count\":N}；出错时为 {\"status\":N,\"message\":\"...\"}\n\n"
                         "示例：qunfa-cli count --json")}},
        {QStringLiteral("add"),
         {QT_TRANSLATE_NOOP("qunfa", "像输入框一样检查号码：只有数字；7位以上的号码以1开头共11位，或以0开头共10到12位。\n"
                         "第一个无效号码使命令停止（退出状态 1），它之前的号码已保存。\n"
                         "  --from-file FILE   每行一个号码；\"-\" 为标准输入\n\n"
                         "示例：qunfa-cli add 13800138000 02088886666")}},
        {QStringLiteral("import"),
         {QT_TRANSLATE_NOOP("qunfa", "  FILE                  .csv 文件，或 Excel 工作簿（.xls、.xlsx，按内容区分）；\"-\" 为标准输入\n"
                         "  --field NAME          号码所在的列，按文件第一行的名称\n"
                         "  --keep NAME,NAME...   同时保留这些列（如 姓名,单号），与号码放在一起；文件中没有的列名为用法错误（退出状态 2）\n"
                         "  --sheet NAME          工作表（默认第一个）\n"
                         "  --on-mismatch skip|stop  字段数不对的记录：跳过，或停止导入（默认，退出状态 1）\n"
                         "不是有效电话号码的值照样导入，并给出警告。Ctrl+C 停止导入，已导入的号码保留（退出状态 130）。\n\n"
                         "示例：qunfa-cli import customers.csv --field 手机 --keep 姓名,单号 --on-mismatch skip")}},
        {QStringLiteral("generate"),
         {QT_TRANSLATE_NOOP("qunfa", "  SECTION...            7位号段，每个号段10000个号码\n"
                         "  --province NAME       该省的全部号段\n"
                         "  --city NAME           该市的全部号段\n"
                         "  --carrier 移动|联通   只要一个运营商的号段\n\n"
                         "示例：qunfa-cli generate --city 广州市 --carrier 移动")}},
        {QStringLiteral("dedupe"),
         {QT_TRANSLATE_NOOP("qunfa", "相同的号码只留下最后一个。\n\n示例：qunfa-cli dedupe")}},
        {QStringLiteral("remove"),
         {QT_TRANSLATE_NOOP("qunfa", "  mobile   中国移动的号码（按 info.db 的号段前缀表）\n"
                         "  unicom   中国联通的号码\n"
                         "  phs      小灵通号码\n\n示例：qunfa-cli remove phs")}},
        {QStringLiteral("shuffle"),
         {QT_TRANSLATE_NOOP("qunfa", "示例：qunfa-cli shuffle")}},
        {QStringLiteral("clear"),
         {QT_TRANSLATE_NOOP("qunfa", "不询问，立即删除发送列表中的全部号码。\n\n示例：qunfa-cli clear")}},
        {QStringLiteral("filter"),
         {QT_TRANSLATE_NOOP("qunfa", "条件是“字段 比较 关键字”：字段如 手机号码；比较为 = <> > >= < <= 或 含有（也可写标签，如 不等于）。\n"
                         "条件按给出的顺序连接，并关系优先。\n\n"
                         "示例：qunfa-cli filter --where '手机号码 含有 138' --and '手机号码 <> 13800138000'")}},
        {QStringLiteral("send"),
         {QT_TRANSLATE_NOOP("qunfa", "  --message TEXT | --message-file FILE   短信内容（文件 \"-\" 为标准输入）\n"
                         "  --on-failure stop|retry:N   网关拒绝四次后：停止（默认），或再试 N 次\n"
                         "  --rate N/s|N/min            每秒或每分钟最多发出的短信条数，平稳发送（另有各网关自己的上限）\n"
                         "  --ignore-words              短信含有敏感词（数据文件夹中的 sensitive-words.txt）时仍然发送；\n"
                         "                              不加时列出这些词并拒绝发送（退出状态 1）\n"
                         "  --unsigned                  设置要求签名而短信没有签名时仍然发送（不加时拒绝）\n"
                         "发送的短信带有 qunfa-cli signature 设置的签名和退订提示。\n"
                         "短信中的 {列名} 换成每个号码在该列的值（import --keep），每个号码一条自己的短信；\n"
                         "没有这一列时拒绝（退出状态 2），有号码的值为空时列出这些号码并拒绝（退出状态 1）。\n"
                         "发送前可用 qunfa-cli preview 查看。\n"
                         "  --at \"YYYY-MM-DD HH:MM\"    等到这个时间再发送（Ctrl+C 取消）；已过去的时间是用法错误\n"
                         "  --ignore-quiet-hours        本次不受静默时段限制\n"
                         "  --wait-quiet-hours          在静默时段内开始时，等到它结束再发送\n"
                         "                              （不带这两个选项时，在静默时段内拒绝发送，退出状态 2）\n"
                         "  --pause-file FILE           这个文件存在时，在两批之间暂停；删除它即继续\n"
                         "Ctrl+Z（SIGTSTP）在本批发完后暂停，fg 或 kill -CONT 继续。\n"
                         "结果尚未确定的发送存在时拒绝发送（退出状态 4），请先用 qunfa-cli pending 决定。\n"
                         "  --json                      运行结果的一行 JSON\n"
                         "退出状态：0 全部发送；1 列表或短信为空、被拒绝；2 用法错误、静默时段；4 有号码未发送或结果未确认；130 被 Ctrl+C 停止。\n\n"
                         "示例：qunfa-cli send --message-file notice.txt --on-failure retry:3")}},
        {QStringLiteral("preview"),
         {QT_TRANSLATE_NOOP("qunfa", "不发送，只显示每个号码将收到的短信（{列名} 换成该号码的值，带签名和退订提示）：\n"
                         "前 N 个号码和最长的一条各一行：序号（最长的为“最长”）、号码、条数、短信内容，以 Tab 分隔；\n"
                         "然后是号码数、总条数、按单价估算的费用。各号码条数不同或含有敏感词时在标准错误给出提示。\n"
                         "  --message TEXT | --message-file FILE   短信内容，与 send 相同\n"
                         "  --count N   显示前 N 个号码（默认 3，最多 1000）\n"
                         "  --json      {\"recipients\",\"messages\",\"cost\",\"fewest_parts\",\"most_parts\",\"uneven\",\"first\":[...],\"longest\",\"words\"}\n"
                         "退出状态：0；没有这一列时 2，有号码的值为空时 1（与 send 相同，并列出）。\n\n"
                         "示例：qunfa-cli preview --message '尊敬的{姓名}，您的订单{单号}已发货' --count 5")}},
        {QStringLiteral("pending"),
         {QT_TRANSLATE_NOOP("qunfa", "不带动作：先向网关询问（不发送任何短信），再列出结果仍未确定的发送，每行：发送编号、时间、号码数、原因、短信内容，以 Tab 分隔。\n"
                         "  resend   按原短信补发（只收到前一部分的号码补发其余部分）\n"
                         "  return   把号码放回发送列表原来的位置\n"
                         "  drop     放弃这些号码\n"
                         "  --run ID 只处理这一次发送的\n"
                         "  --json   {\"pending\":[{\"run\",\"since\",\"numbers\",\"message\",\"parts\",\"parts_accepted\",\"reason\"}...]}\n\n"
                         "示例：qunfa-cli pending resend")}},
        {QStringLiteral("refused"),
         {QT_TRANSLATE_NOOP("qunfa", "每行：时间（ISO 8601，带时区）、号码、条数、代码、原因，以 Tab 分隔。\n"
                         "  --clear   清空该记录\n"
                         "  --json    {\"count\":N,\"refused\":[{\"at\",\"number\",\"part\",\"code\",\"reason\"}...]}\n\n"
                         "示例：qunfa-cli refused --json")}},
        {QStringLiteral("optout"),
         {QT_TRANSLATE_NOOP("qunfa", "  add NUMBER... | add --from-file FILE   加入退订名单\n"
                         "  remove NUMBER...                       从名单中删除\n"
                         "  import FILE --field NAME [--sheet NAME] 从文件导入一列\n"
                         "  list [--json]                          列出名单；--json：{\"count\":N,\"numbers\":[...]}\n"
                         "  words [--json]                         列出退订词：回复的短信全文是其中一个时，发送者加入名单\n"
                         "                                         （内置 T、TD、退订；不分大小写，忽略前后空格）；\n"
                         "                                         --json：{\"built_in\":[...],\"words\":[...]}\n"
                         "  words add WORD... | words remove WORD... 增删自定义的退订词（不能含逗号）\n\n"
                         "示例：qunfa-cli optout add '+86 138-0013-8000'\n"
                         "      qunfa-cli optout words add STOP 取消")}},
        {QStringLiteral("history"),
         {QT_TRANSLATE_NOOP("qunfa", "每次发送一行，时间为 ISO 8601 格式并带时区（如 2024-05-03T14:02:00+08:00）。\n"
                         "  --json              JSON 数组\n"
                         "  --run ID            只看这一次，带被拒号码\n"
                         "  --refused-csv FILE  把这一次的被拒号码写成 Excel 可打开的 CSV 文件\n\n"
                         "示例：qunfa-cli history --json")}},
        {QStringLiteral("report"),
         {QT_TRANSLATE_NOOP("qunfa", "先向网关读取新到的回执，再列出一次发送的号码数。\n"
                         "  failed     未送达的号码（失败或已过期），每行一个，可交给 add --from-file -\n"
                         "  --run ID   这一次发送（默认最近一次）\n"
                         "  --json     {\"run\",\"delivered\",\"failed\",\"expired\",\"waiting\"}\n"
                         "  --follow   每2秒读取一次，直到没有号码等待回执或超过网关的回执期限\n"
                         "退出状态 3：无法读取网关的回执（列出已知的数字）；130：按了 Ctrl+C。\n\n"
                         "示例：qunfa-cli report failed | qunfa-cli add --from-file -")}},
        {QStringLiteral("balance"),
         {QT_TRANSLATE_NOOP("qunfa", "  --json   {\"balance\":N}，或 {\"error\":CODE,\"reason\":\"...\",\"status\":3}\n"
                         "退出状态 3：网关拒绝；1：该网关不支持余额查询（Kannel、SMPP）。\n\n示例：qunfa-cli balance")}},
        {QStringLiteral("recharge"),
         {QT_TRANSLATE_NOOP("qunfa", "  --card NUMBER              充值卡号\n"
                         "  --card-password-file FILE  充值卡密码在文件第一行（\"-\" 为标准输入）\n"
                         "退出状态 3：网关拒绝这张卡。\n\n"
                         "示例：qunfa-cli recharge --card 8800001 --card-password-file - <<< \"$CARD_PASSWORD\"")}},
        {QStringLiteral("quiet"),
         {QT_TRANSLATE_NOOP("qunfa", "  show (默认)        显示静默时段和是否打开\n"
                         "  on | off           打开或关闭静默时段\n"
                         "  set START END      设定时段（HH:MM，可跨午夜）并打开它\n"
                         "  --json             {\"on\",\"start\",\"end\"}（只用于 show）\n"
                         "静默时段内，发送在两批之间暂停，到点后自动继续。\n\n"
                         "示例：qunfa-cli quiet set 21:00 08:00")}},
        {QStringLiteral("server"),
         {QT_TRANSLATE_NOOP("qunfa", "  ADDRESS PORT        主机名、IP 地址或 http:// / https:// 网址，以及端口\n"
                         "  --kind qunfa|kannel|smpp 网关类型（不给则不变）\n"
                         "  --password-file FILE  Kannel 或 SMPP 的密码在文件第一行（\"-\" 为标准输入）；不给则保留原密码\n"
                         "  --price YUAN          每条短信的价格（元）\n"
                         "  --rate N/s|N/min      这个网关每秒或每分钟最多发出的短信条数（0 为不限）\n"
                         "  不带 --kind 时，密码和单价用于已设置的网关类型（SMPP，否则 Kannel）。\n"
                         "Kannel：\n"
                         "  --user NAME --sender NUMBER --smsc ID   用户名、发送号码、短信中心\n"
                         "  --parts whole|split   长短信整条交给 Kannel 拆分（默认）或逐条发送\n"
                         "SMPP：\n"
                         "  --system-id ID --system-type TYPE   帐号（system_id）和系统类型（一般不填）\n"
                         "  --tls | --no-tls      是否用 TLS 加密连接\n"
                         "  --source ADDRESS      发送号码（source_addr）\n"
                         "  --source-ton N        其号码类型 0..6（0 未知，1 国际，2 国内，5 字母数字）\n"
                         "  --source-npi N        其编号计划 0..18（0 未知，1 ISDN）\n"
                         "  --throughput N        每秒最多发出几条，0 为不限（0..100000）\n"
                         "  --window N            已发出、尚未得到应答的短信最多几条（1..1000）\n\n"
                         "示例：qunfa-cli server sms.example.com 8080\n"
                         "      qunfa-cli server smsc.example.com 2775 --kind smpp --system-id qunfa --password-file - <<< \"$SMPP_PW\"")}},
        {QStringLiteral("gateway"),
         {QT_TRANSLATE_NOOP("qunfa", "发送时每批号码交给第一个可用的网关；网关证明没有发出（如连接被拒绝、网关拒收）时，这一批改交下一个网关。\n"
                         "结果不确定（没有应答）的一批不会交给别的网关，而是向原网关询问或留给 qunfa-cli pending。\n"
                         "第一个网关就是 qunfa-cli server 和设置窗口设置的网关。\n"
                         "  add NAME ADDRESS PORT [选项]   加在最后；选项同 server（--kind、--password-file、--price、--rate……）\n"
                         "  list [--json]                  每行：名称、类型、地址、端口、速率上限，以 Tab 分隔；\n"
                         "                                 --json：{\"count\":N,\"gateways\":[{\"name\",\"kind\",\"address\",\"port\",\"rate\"}...]}\n"
                         "  remove NAME                    删除（还有结果未定的发送时拒绝）\n"
                         "  order NAME...                  按给出的顺序排在前面，其余的随后\n\n"
                         "示例：qunfa-cli gateway add backup sms2.example.com 8080 --rate 50/s\n"
                         "      qunfa-cli gateway order backup main")}},
        {QStringLiteral("account"),
         {QT_TRANSLATE_NOOP("qunfa", "  --password-file FILE   密码在文件第一行（\"-\" 为标准输入）；不给则保留原密码\n\n"
                         "示例：qunfa-cli account 1001 --password-file ~/.qunfa-password")}},
        {QStringLiteral("signature"),
         {QT_TRANSLATE_NOOP("qunfa", "不带参数：显示设置。\n"
                         "  NAME                  签名，发送时为【NAME】（已带【】的不重复）\n"
                         "  --clear               不用签名\n"
                         "  --first | --last      签名放在短信最前（默认）或最后\n"
                         "  --required            短信没有签名时，窗口先询问，send 拒绝（除非 --unsigned）\n"
                         "  --optional            不要求签名\n"
                         "  --optout-text on|off|TEXT  在每条短信后附加退订提示（默认文字：回T退订）\n"
                         "  --json                一行 JSON\n"
                         "签名和退订提示计入字数和条数；短信中已有的不再附加。\n\n"
                         "示例：qunfa-cli signature 示例公司 --required --optout-text on")}},
        {QStringLiteral("db"),
         {QT_TRANSLATE_NOOP("qunfa", "  copy --to URL     把本文件夹 info.db 中的发送列表（连同附加列）、发送记录、被拒号码、退订名单和模板\n"
                         "                    复制到这个 PostgreSQL 数据库；它必须还没有这些数据\n"
                         "  copy --from URL   从 PostgreSQL 数据库复制回本文件夹的 info.db（同样必须为空）\n"
                         "复制在一个事务中完成，失败时目标不变；还有待定的发送（pending）时拒绝。完成后显示复制了多少。\n\n"
                         "示例：qunfa-cli db copy --to postgresql://qunfa@db.example.com/qunfa")}},
        {QStringLiteral("template"),
         {QT_TRANSLATE_NOOP("qunfa", "模板保存在数据文件夹的 info.db 中，与窗口的“保存为模板”“选择模板”是同一批。\n"
                         "名称不分英文大小写，最多40个字。\n"
                         "  list                  每行：名称、Tab、内容（换行写成 \\n）\n"
                         "  show NAME             显示内容\n"
                         "  save NAME --message TEXT | --message-file FILE   保存；同名模板已存在时拒绝（退出状态 1），\n"
                         "                        加 --replace 替换它\n"
                         "  remove NAME           删除；没有这个模板时退出状态 1\n"
                         "  --json                一行 JSON：list 为 {\"count\":N,\"templates\":[{\"name\",\"body\",\"saved\"}...]}\n\n"
                         "示例：qunfa-cli template save 发货通知 --message '尊敬的{姓名}，您的订单{单号}已发货'\n"
                         "      qunfa-cli send --message \"$(qunfa-cli template show 发货通知)\"")}},
        {QStringLiteral("upkeep"),
         {QT_TRANSLATE_NOOP("qunfa", "  --clear-list   同时清空发送列表（不加时保留列表中未发送的号码）\n"
                         "需要独占数据文件夹：窗口或其他 qunfa-cli 正在使用时拒绝（退出状态 1）。\n\n示例：qunfa-cli upkeep")}},
    };
    // Returned by reference to the one static table. commandHelp() calls details() twice and
    // compares an iterator from one call with the end from the other, which is valid only while
    // both calls yield the same container; returning a copy would break that.
    return table;
}

} // namespace

// Joins up to four parts: usage line, summary, details and the common exit statuses. Each part
// supplies its own line breaks so that exactly one blank line separates it from the next. A
// command with no options, such as shuffle, goes through the same steps with an empty synopsis.
QString commandHelp(const CommandInfo &command)
{
    // trimmed() removes the space left behind by an empty synopsis: "dedupe" plus a space plus
    // nothing becomes "dedupe". For remove the result is "remove mobile|unicom|phs". The synopsis
    // is printed as written, without translation, while summary is a marked literal that gets its
    // translation only here.
    QString text = Text::tr("用法：") + QStringLiteral("qunfa-cli [options] ")
        + (command.name + u' ' + command.synopsis).trimmed() + QStringLiteral("\n\n")
        + Text::tr(command.summary) + QStringLiteral("\n");
    // constFind() looks the name up without inserting, so asking for a command that has no entry
    // leaves the table as it was.
    const auto found = details().constFind(command.name);
    // A missing entry is not an error: the help then goes from the summary straight to the exit
    // statuses. When there is one, the leading line break makes the blank line after the summary,
    // and the trailing one closes the last line of the details.
    if (found != details().constEnd())
        text += u'\n' + Text::tr(*found) + u'\n';
    // The text so far ends in a line break with or without details, so one more gives a blank line
    // in both cases. This list is common to all commands; a status that means something particular
    // for one command belongs in its entry in details(), which is printed above this line.
    text += u'\n'
        + Text::tr("退出状态：0 完成，1 被拒绝或失败，2 用法错误，3 网关拒绝，4 发送未全部完成，130 被 Ctrl+C 中断。");
    // The last line has no line break of its own, unlike the parts before it.
    return text;
}

} // namespace qunfa::cli
