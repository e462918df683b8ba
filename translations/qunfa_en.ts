<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Text</name>
    <message>
        <source>发送列表为空，无法发送</source>
        <translation>the list is empty: nothing to send</translation>
    </message>
    <message>
        <source>请先输入短信内容</source>
        <translation>no message text</translation>
    </message>
    <message>
        <source>发送列表为空。请先添加要发送的手机号码，再进行发送</source>
        <translation>the list is empty: add the numbers to send to first</translation>
    </message>
    <message>
        <source>发送进度</source>
        <translation>sending</translation>
    </message>
    <message>
        <source>正在发送,请稍等...</source>
        <translation>sending, please wait...</translation>
    </message>
    <message>
        <source>短信发送成功</source>
        <translation>message sent</translation>
    </message>
    <message>
        <source>短信发送被终止<byte value="xd"/>
</source>
        <translation>sending stopped
</translation>
    </message>
    <message>
        <source>短信发送结束<byte value="xd"/>
</source>
        <translation>sending ended
</translation>
    </message>
    <message>
        <source>列表里剩余的号码为发送失败或未发送的号码，您可以再次进行发送</source>
        <translation>the numbers left in the list failed or were not sent; you can send again</translation>
    </message>
    <message>
        <source><byte value="xd"/>
其中%1个号码被网关拒绝，已从列表中移除，可在“被拒号码”中查看原因</source>
        <translation>
%1 numbers were refused by the gateway and left the list; see why with qunfa-cli refused</translation>
    </message>
    <message>
        <source><byte value="xd"/>
另有%1个号码的发送结果尚未得到网关确认，下次发送时将先向网关询问，不会重复发送</source>
        <translation>
the outcome of %1 more numbers is not yet confirmed by the gateway; the next send asks the gateway first and sends nothing twice</translation>
    </message>
    <message>
        <source><byte value="xd"/>
另有%1个号码的短信没有得到网关的应答，无法确定是否已经发出；不会自动重发，请在“待定的发送”中决定</source>
        <translation>
the gateway did not answer for %1 more numbers, so whether they were sent is unknown; nothing is sent again on its own: decide with qunfa-cli pending</translation>
    </message>
    <message>
        <source><byte value="xd"/>
其中%1个号码确认没有发出，已放回发送列表</source>
        <translation>
%1 numbers were proven unsent and are back in the list</translation>
    </message>
    <message>
        <source><byte value="xd"/>
其中%1个号码在退订名单中，没有发送，已从列表中移除</source>
        <translation>
%1 numbers are on the opt-out list: not sent, and taken off the list</translation>
    </message>
    <message>
        <source>另一个程序正在发送这个号码列表，请等它结束后再发送</source>
        <translation>another program is sending this list; send when it has ended</translation>
    </message>
    <message>
        <source>有%1个号码的发送结果尚未确定，这次没有发送任何短信。请在“待定的发送”中选择补发、放回发送列表或放弃</source>
        <translation>the outcome of %1 numbers is still open, so nothing was sent this time; resend, return or drop them under pending</translation>
    </message>
    <message>
        <source>短信已发送，但余额无法保存到配置文件：</source>
        <translation>the messages were sent, but the balance could not be saved to the settings file: </translation>
    </message>
    <message>
        <source><byte value="xd"/>
其中%1个号码是发送开始后加入列表的，短信要用的列没有值，没有发送，留在发送列表中</source>
        <translation>
%1 numbers were added to the list after the run started and lack a value the message uses: not sent, and left in the list</translation>
    </message>
</context>
<context>
    <name>qunfa</name>
    <message>
        <source>余额查询</source>
        <translation>query the account balance</translation>
    </message>
    <message>
        <source>用充值卡充值</source>
        <translation>recharge the account with a prepaid card</translation>
    </message>
    <message>
        <source>帐号设置</source>
        <translation>set the gateway account</translation>
    </message>
    <message>
        <source>压缩数据库，加 --clear-list 时同时清空发送列表（桌面程序每第六次启动时做的维护）</source>
        <translation>compact the database, and with --clear-list empty the queue (the desktop program&apos;s sixth-start upkeep)</translation>
    </message>
    <message>
        <source>重复号码过滤</source>
        <translation>remove duplicate numbers</translation>
    </message>
    <message>
        <source>清除移动、联通或小灵通号码</source>
        <translation>remove the numbers of one carrier</translation>
    </message>
    <message>
        <source>打乱号码顺序</source>
        <translation>shuffle the queue</translation>
    </message>
    <message>
        <source>清空发送列表</source>
        <translation>empty the queue</translation>
    </message>
    <message>
        <source>按条件过滤：删除符合条件的号码</source>
        <translation>remove the numbers that match the conditions</translation>
    </message>
    <message>
        <source>  --json   一行 JSON：{&quot;count&quot;:N}；出错时为 {&quot;status&quot;:N,&quot;message&quot;:&quot;...&quot;}

示例：qunfa-cli count --json</source>
        <translation>  --json   one line of JSON: {&quot;count&quot;:N}; on an error {&quot;status&quot;:N,&quot;message&quot;:&quot;...&quot;}

example: qunfa-cli count --json</translation>
    </message>
    <message>
        <source>像输入框一样检查号码：只有数字；7位以上的号码以1开头共11位，或以0开头共10到12位。
第一个无效号码使命令停止（退出状态 1），它之前的号码已保存。
  --from-file FILE   每行一个号码；&quot;-&quot; 为标准输入

示例：qunfa-cli add 13800138000 02088886666</source>
        <translation>Numbers are checked as the entry box checks them: digits only; 7 or more digits start
with 1 and have 11, or start with 0 and have 10 to 12. The first invalid number stops the
command (exit status 1); the numbers before it are stored.
  --from-file FILE   one number a line; &quot;-&quot; reads standard input

example: qunfa-cli add 13800138000 02088886666</translation>
    </message>
    <message>
        <source>  SECTION...            7位号段，每个号段10000个号码
  --province NAME       该省的全部号段
  --city NAME           该市的全部号段
  --carrier 移动|联通   只要一个运营商的号段

示例：qunfa-cli generate --city 广州市 --carrier 移动</source>
        <translation>  SECTION...            7-digit sections, 10000 numbers each
  --province NAME       every section of the province
  --city NAME           every section of the city
  --carrier 移动|联通   the sections of one carrier only (mobile|unicom)

example: qunfa-cli generate --city 广州市 --carrier 移动</translation>
    </message>
    <message>
        <source>相同的号码只留下最后一个。

示例：qunfa-cli dedupe</source>
        <translation>Of equal numbers the last one stays.

example: qunfa-cli dedupe</translation>
    </message>
    <message>
        <source>  mobile   中国移动的号码（按 info.db 的号段前缀表）
  unicom   中国联通的号码
  phs      小灵通号码

示例：qunfa-cli remove phs</source>
        <translation>  mobile   China Mobile&apos;s numbers (by the prefix table of info.db)
  unicom   China Unicom&apos;s numbers
  phs      PHS numbers

example: qunfa-cli remove phs</translation>
    </message>
    <message>
        <source>示例：qunfa-cli shuffle</source>
        <translation>example: qunfa-cli shuffle</translation>
    </message>
    <message>
        <source>不询问，立即删除发送列表中的全部号码。

示例：qunfa-cli clear</source>
        <translation>Deletes every number of the send queue at once, without a question.

example: qunfa-cli clear</translation>
    </message>
    <message>
        <source>条件是“字段 比较 关键字”：字段如 手机号码；比较为 = &lt;&gt; &gt; &gt;= &lt; &lt;= 或 含有（也可写标签，如 不等于）。
条件按给出的顺序连接，并关系优先。

示例：qunfa-cli filter --where &apos;手机号码 含有 138&apos; --and &apos;手机号码 &lt;&gt; 13800138000&apos;</source>
        <translation>A condition is &quot;FIELD COMPARISON KEYWORD&quot;: a field such as 手机号码; a comparison = &lt;&gt; &gt;
&gt;= &lt; &lt;= or 含有 (contains), or its label such as 不等于. Conditions join in the order
given, AND binding first.

example: qunfa-cli filter --where &apos;手机号码 含有 138&apos; --and &apos;手机号码 &lt;&gt; 13800138000&apos;</translation>
    </message>
    <message>
        <source>不带动作：先向网关询问（不发送任何短信），再列出结果仍未确定的发送，每行：发送编号、时间、号码数、原因、短信内容，以 Tab 分隔。
  resend   按原短信补发（只收到前一部分的号码补发其余部分）
  return   把号码放回发送列表原来的位置
  drop     放弃这些号码
  --run ID 只处理这一次发送的
  --json   {&quot;pending&quot;:[{&quot;run&quot;,&quot;since&quot;,&quot;numbers&quot;,&quot;message&quot;,&quot;parts&quot;,&quot;parts_accepted&quot;,&quot;reason&quot;}...]}

示例：qunfa-cli pending resend</source>
        <translation>Without an action: asks the gateway first (nothing is sent), then lists the submissions whose
outcome is still open, one a line, tab-separated: run, time, numbers, reason, message.
  resend   send them their original message (the rest, where only the first parts arrived)
  return   put the numbers back in the queue where they stood
  drop     give them up
  --run ID only that run&apos;s
  --json   {&quot;pending&quot;:[{&quot;run&quot;,&quot;since&quot;,&quot;numbers&quot;,&quot;message&quot;,&quot;parts&quot;,&quot;parts_accepted&quot;,&quot;reason&quot;}...]}

example: qunfa-cli pending resend</translation>
    </message>
    <message>
        <source>每行：时间（ISO 8601，带时区）、号码、条数、代码、原因，以 Tab 分隔。
  --clear   清空该记录
  --json    {&quot;count&quot;:N,&quot;refused&quot;:[{&quot;at&quot;,&quot;number&quot;,&quot;part&quot;,&quot;code&quot;,&quot;reason&quot;}...]}

示例：qunfa-cli refused --json</source>
        <translation>One line each, tab-separated: time (ISO 8601 with offset), number, part, code, reason.
  --clear   empty the record
  --json    {&quot;count&quot;:N,&quot;refused&quot;:[{&quot;at&quot;,&quot;number&quot;,&quot;part&quot;,&quot;code&quot;,&quot;reason&quot;}...]}

example: qunfa-cli refused --json</translation>
    </message>
    <message>
        <source>每次发送一行，时间为 ISO 8601 格式并带时区（如 2024-05-03T14:02:00+08:00）。
  --json              JSON 数组
  --run ID            只看这一次，带被拒号码
  --refused-csv FILE  把这一次的被拒号码写成 Excel 可打开的 CSV 文件

示例：qunfa-cli history --json</source>
        <translation>One run a line; times are ISO 8601 with their offset (e.g. 2024-05-03T14:02:00+08:00).
  --json              a JSON array
  --run ID            that run only, with its refused numbers
  --refused-csv FILE  that run&apos;s refused numbers as a CSV file Excel opens

example: qunfa-cli history --json</translation>
    </message>
    <message>
        <source>  --card NUMBER              充值卡号
  --card-password-file FILE  充值卡密码在文件第一行（&quot;-&quot; 为标准输入）
退出状态 3：网关拒绝这张卡。

示例：qunfa-cli recharge --card 8800001 --card-password-file - &lt;&lt;&lt; &quot;$CARD_PASSWORD&quot;</source>
        <translation>  --card NUMBER              the card number
  --card-password-file FILE  the card password, first line of FILE (&quot;-&quot;: standard input)
exit status 3: the gateway refused the card.

example: qunfa-cli recharge --card 8800001 --card-password-file - &lt;&lt;&lt; &quot;$CARD_PASSWORD&quot;</translation>
    </message>
    <message>
        <source>  --password-file FILE   密码在文件第一行（&quot;-&quot; 为标准输入）；不给则保留原密码

示例：qunfa-cli account 1001 --password-file ~/.qunfa-password</source>
        <translation>  --password-file FILE   the password, first line of FILE (&quot;-&quot;: standard input); without it
                         the stored one stays

example: qunfa-cli account 1001 --password-file ~/.qunfa-password</translation>
    </message>
    <message>
        <source>  --clear-list   同时清空发送列表（不加时保留列表中未发送的号码）
需要独占数据文件夹：窗口或其他 qunfa-cli 正在使用时拒绝（退出状态 1）。

示例：qunfa-cli upkeep</source>
        <translation>  --clear-list   empty the send queue too (without it, unsent numbers stay)
Needs the home folder alone: refused while the window or another run uses it (exit
status 1).

example: qunfa-cli upkeep</translation>
    </message>
    <message>
        <source>按顺序列出发送列表，每行一个号码</source>
        <translation>print the send queue in order, one number a line</translation>
    </message>
    <message>
        <source>发送列表的号码数</source>
        <translation>print how many numbers the queue holds</translation>
    </message>
    <message>
        <source>像输入框一样检查并添加号码</source>
        <translation>add numbers, checked like the entry box</translation>
    </message>
    <message>
        <source>从 CSV 文件或 Excel 工作簿（.xls、.xlsx）导入一列号码</source>
        <translation>import one column of a CSV file or Excel workbook (.xls, .xlsx)</translation>
    </message>
    <message>
        <source>生成号段的全部号码（每次最多50个号段）</source>
        <translation>generate every number of sections (at most 50 a run)</translation>
    </message>
    <message>
        <source>有%1个号码的发送结果尚未确定。请先用 qunfa-cli pending 查看，再用 qunfa-cli pending resend（按原短信补发）、return（放回发送列表）或 drop（放弃）决定</source>
        <translation>the outcome of %1 numbers is still open: see qunfa-cli pending, then decide with qunfa-cli pending resend (send them their original message), return (put them back in the queue) or drop (give them up)</translation>
    </message>
    <message>
        <source>退订名单新增%1个号码（%2个已在名单中或不是号码）</source>
        <translation>%1 numbers added to the opt-out list (%2 already there or no number)</translation>
    </message>
    <message>
        <source>已从退订名单中删除%1个号码（%2个不在名单中）</source>
        <translation>%1 numbers removed from the opt-out list (%2 were not on it)</translation>
    </message>
    <message>
        <source>把短信发给发送列表的全部号码</source>
        <translation>send the message to every number of the queue</translation>
    </message>
    <message>
        <source>结果尚未确定的发送：先向网关询问，再列出；或按原短信补发、放回发送列表、放弃</source>
        <translation>submissions of open outcome: listed after asking the gateway, or resent, returned to the queue, dropped</translation>
    </message>
    <message>
        <source>列出被网关拒绝的号码及原因（或清空该记录）</source>
        <translation>list the numbers the gateway refused, with reasons (or clear them)</translation>
    </message>
    <message>
        <source>退订名单：名单中的号码不会收到短信</source>
        <translation>the opt-out list: its numbers never receive a message</translation>
    </message>
    <message>
        <source>发送记录：每次发送的时间、数量、费用和结果</source>
        <translation>send records: each run&apos;s times, figures, cost and outcome</translation>
    </message>
    <message>
        <source>server 需要地址和端口</source>
        <translation>server takes ADDRESS PORT</translation>
    </message>
    <message>
        <source>--parts 只能是 whole 或 split</source>
        <translation>--parts takes whole or split</translation>
    </message>
    <message>
        <source>--price 是每条短信的价格（元），如 0.05</source>
        <translation>--price is yuan per message, e.g. 0.05</translation>
    </message>
    <message>
        <source>服务器：%1 端口：%2</source>
        <translation>server: %1 port: %2</translation>
    </message>
    <message>
        <source>网关类型：Kannel 用户名：%1 发送号码：%2 短信中心：%3 单价：%4元 长短信：%5</source>
        <translation>gateway kind: Kannel user: %1 sender: %2 smsc: %3 price: %4 yuan long messages: %5</translation>
    </message>
    <message>
        <source>按条分开发送</source>
        <translation>split</translation>
    </message>
    <message>
        <source>整条发送</source>
        <translation>whole</translation>
    </message>
    <message>
        <source>网关类型：qunfa</source>
        <translation>gateway kind: qunfa</translation>
    </message>
    <message>
        <source>account 需要帐号</source>
        <translation>account takes NUMBER</translation>
    </message>
    <message>
        <source>帐号：%1</source>
        <translation>account: %1</translation>
    </message>
    <message>
        <source>维护完成：发送列表已清空，数据库已压缩</source>
        <translation>upkeep done: the queue is empty and the database compacted</translation>
    </message>
    <message>
        <source>维护完成：数据库已压缩，发送列表中的%1个号码保留（清空请加 --clear-list）</source>
        <translation>upkeep done: the database compacted, the %1 numbers of the queue kept (--clear-list empties it)</translation>
    </message>
    <message>
        <source>--%1 需要一个值</source>
        <translation>--%1 needs a value</translation>
    </message>
    <message>
        <source>未知的选项 %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>--%1 只能给一次</source>
        <translation>--%1 given twice</translation>
    </message>
    <message>
        <source>缺少 --%1</source>
        <translation>--%1 is required</translation>
    </message>
    <message>
        <source>remove 需要 mobile、unicom 或 phs</source>
        <translation>remove takes mobile, unicom or phs</translation>
    </message>
    <message>
        <source>filter 以 --where 条件开始</source>
        <translation>filter starts with --where CONDITION</translation>
    </message>
    <message>
        <source>--where 只能给一次，其余条件用 --and 或 --or</source>
        <translation>one --where; further conditions take --and or --or</translation>
    </message>
    <message>
        <source>条件的写法是“字段 比较 关键字”：%1</source>
        <translation>a condition reads &quot;FIELD COMPARISON KEYWORD&quot;: %1</translation>
    </message>
    <message>
        <source>用法：</source>
        <translation>usage: </translation>
    </message>
    <message>
        <source>退出状态：0 完成，1 被拒绝或失败，2 用法错误，3 网关拒绝，4 发送未全部完成，130 被 Ctrl+C 中断。</source>
        <translation>exit status: 0 done, 1 refused or failed, 2 usage error, 3 the gateway refused, 4 not
everything sent, 130 interrupted by Ctrl+C.</translation>
    </message>
    <message>
        <source>选项：
</source>
        <translation>options:
</translation>
    </message>
    <message>
        <source>  --home DIR     info.db 和 config.dat 所在的文件夹（默认：程序所在的文件夹，如果其中有
                 info.db 且可写；否则为 $XDG_DATA_HOME/qunfa，即 ~/.local/share/qunfa）
</source>
        <translation>  --home DIR     folder of info.db and config.dat (default: the program&apos;s folder when it
                 holds info.db and may be written, else $XDG_DATA_HOME/qunfa, that is
                 ~/.local/share/qunfa)
</translation>
    </message>
    <message>
        <source>  --lang zh|en   中文或英文说明（默认按 LANG：zh、C 或未设置为中文，其他为英文）
</source>
        <translation>  --lang zh|en   Chinese or English texts (default from LANG: Chinese for zh, C or
                 none, English for any other language)
</translation>
    </message>
    <message>
        <source>  --no-upkeep    不起作用，为旧脚本保留（qunfa-cli 从不做启动维护，见 upkeep 命令）
</source>
        <translation>  --no-upkeep    no effect, kept for older scripts (qunfa-cli never runs the start-up
                 upkeep; see the upkeep command)
</translation>
    </message>
    <message>
        <source>  --version      显示版本
</source>
        <translation>  --version      print the version
</translation>
    </message>
    <message>
        <source>
命令：
</source>
        <translation>
commands:
</translation>
    </message>
    <message>
        <source>
凡是读取文件的地方，&quot;-&quot; 表示标准输入。--json 输出一行 JSON 到标准输出，其他信息转到标准错误。
退出状态：0 完成；1 被拒绝或失败；2 用法错误；3 网关拒绝；4 发送未全部完成（有号码剩下或结果未确认）；130 被 Ctrl+C 中断。密码只从文件读取。
运行 qunfa-cli COMMAND --help 查看一个命令的说明。</source>
        <translation>
Wherever a file is read, &quot;-&quot; stands for standard input. --json prints one line of JSON on
standard output and moves every other message to standard error.
exit status: 0 done, 1 refused or failed, 2 usage error, 3 the gateway refused, 4 not
everything sent (numbers left or outcome unconfirmed), 130 interrupted by Ctrl+C.
Passwords are read from files only, never taken from the command line.
Run qunfa-cli COMMAND --help for one command.</translation>
    </message>
    <message>
        <source>运行 qunfa-cli %1 --help 查看该命令的说明</source>
        <translation>run qunfa-cli %1 --help for this command</translation>
    </message>
    <message>
        <source>运行 qunfa-cli --help 查看全部命令</source>
        <translation>run qunfa-cli --help for every command</translation>
    </message>
    <message>
        <source>qunfa-cli: 无法写入标准输出：%1</source>
        <translation>qunfa-cli: cannot write standard output: %1</translation>
    </message>
    <message>
        <source>--home 需要一个文件夹</source>
        <translation>--home needs a folder</translation>
    </message>
    <message>
        <source>缺少命令</source>
        <translation>no command given</translation>
    </message>
    <message>
        <source>未知的命令 %1</source>
        <translation>unknown command %1</translation>
    </message>
    <message>
        <source>另一个 qunfa 程序正在使用数据文件夹 %1，请关闭它后再维护数据库</source>
        <translation>another qunfa program uses the home folder %1; close it first</translation>
    </message>
    <message>
        <source>请给出号码或 --from-file 文件，二者取一</source>
        <translation>give numbers or --from-file FILE, not both</translation>
    </message>
    <message>
        <source>--sheet 只用于 Excel 工作簿</source>
        <translation>--sheet is for Excel workbooks</translation>
    </message>
    <message>
        <source>请给出一个要导入的文件</source>
        <translation>give one file to import</translation>
    </message>
    <message>
        <source>--carrier 只能是 移动 或 联通</source>
        <translation>--carrier takes 移动 (mobile) or 联通 (unicom)</translation>
    </message>
    <message>
        <source>找不到城市：%1</source>
        <translation>no such city: %1</translation>
    </message>
    <message>
        <source>找不到省份：%1</source>
        <translation>no such province: %1</translation>
    </message>
    <message>
        <source>请给出号段，或 --province / --city，二者取一</source>
        <translation>give sections or --province / --city, not both</translation>
    </message>
    <message>
        <source>--carrier 只与 --province / --city 一起使用</source>
        <translation>--carrier goes with --province / --city</translation>
    </message>
    <message>
        <source>号段是7位数字：%1</source>
        <translation>a section is 7 digits: %1</translation>
    </message>
    <message>
        <source>没有可以生成的号段</source>
        <translation>no sections to generate</translation>
    </message>
    <message>
        <source>--on-failure 只能是 stop 或 retry:N</source>
        <translation>--on-failure takes stop or retry:N</translation>
    </message>
    <message>
        <source>请给出 --message 或 --message-file，二者取一</source>
        <translation>give --message or --message-file, not both</translation>
    </message>
    <message>
        <source>pending 只能带 resend、return 或 drop 之一</source>
        <translation>pending takes one of resend, return or drop</translation>
    </message>
    <message>
        <source>另一个程序正在发送这个号码列表，请等它结束后再试</source>
        <translation>another program is sending this list; try again when it has ended</translation>
    </message>
    <message>
        <source>%1个号码已放回发送列表</source>
        <translation>%1 numbers put back in the queue</translation>
    </message>
    <message>
        <source>已放弃%1个号码</source>
        <translation>%1 numbers given up</translation>
    </message>
    <message>
        <source>--clear 与 --json 不能一起使用</source>
        <translation>--clear and --json do not go together</translation>
    </message>
    <message>
        <source>optout list 只带 --json</source>
        <translation>optout list takes --json only</translation>
    </message>
    <message>
        <source>--refused-csv 需要 --run</source>
        <translation>--refused-csv needs --run</translation>
    </message>
    <message>
        <source>没有这次发送的记录：%1</source>
        <translation>no such run: %1</translation>
    </message>
    <message>
        <source>无法写入文件：%1</source>
        <translation>cannot write %1</translation>
    </message>
    <message>
        <source>已导出%1个被拒号码</source>
        <translation>%1 refused numbers exported</translation>
    </message>
    <message>
        <source>多余的参数 %1</source>
        <translation>unexpected argument %1</translation>
    </message>
    <message>
        <source>无法读取文件：%1</source>
        <translation>cannot read %1</translation>
    </message>
    <message>
        <source>标准输入的内容太多（最多%1字节）</source>
        <translation>standard input is too large (at most %1 bytes)</translation>
    </message>
    <message>
        <source>文件太大：%1（最多%2字节）</source>
        <translation>%1 is too large (at most %2 bytes)</translation>
    </message>
    <message>
        <source>密码文件的第一行太长：%1（最多%2字节）</source>
        <translation>the first line of %1 is too long for a password (at most %2 bytes)</translation>
    </message>
    <message>
        <source>标准输入</source>
        <translation>standard input</translation>
    </message>
    <message>
        <source>--on-mismatch 只能是 skip 或 stop</source>
        <translation>--on-mismatch takes skip or stop</translation>
    </message>
    <message>
        <source>&gt; 是</source>
        <translation>&gt; yes</translation>
    </message>
    <message>
        <source>&gt; 否</source>
        <translation>&gt; no</translation>
    </message>
    <message>
        <source>另一个程序正在维护数据文件夹 %1 中的数据库，请稍后再试</source>
        <translation>another program is running the upkeep of %1; try again later</translation>
    </message>
    <message>
        <source>&apos;%1&apos; 不是有效的整数值</source>
        <translation>&apos;%1&apos; is no valid whole number</translation>
    </message>
    <message>
        <source>无法写入配置文件 %1：%2</source>
        <translation>cannot write %1: %2</translation>
    </message>
    <message>
        <source>文件是只读的</source>
        <translation>the file is read-only</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>读写文件出错</source>
        <translation>a read or write error</translation>
    </message>
    <message>
        <source>没有写入这个文件的权限</source>
        <translation>no permission to write the file</translation>
    </message>
    <message>
        <source>文件正被另一个程序使用，请稍后再试</source>
        <translation>the file is in use by another program; try again later</translation>
    </message>
    <message>
        <source>文件已损坏</source>
        <translation>the file is damaged</translation>
    </message>
    <message>
        <source>无法打开文件</source>
        <translation>the file cannot be opened</translation>
    </message>
    <message>
        <source>数据库文件 %1 无法读写：%2（%3）</source>
        <translation>cannot read or write the database file %1: %2 (%3)</translation>
    </message>
    <message>
        <source>无法打开数据库文件 %1：%2</source>
        <translation>cannot open %1: %2</translation>
    </message>
    <message>
        <source>数据库密码错误，或者它不是本程序的数据库文件</source>
        <translation>wrong database password, or not a qunfa database</translation>
    </message>
    <message>
        <source>磁盘已满（文件夹 %1）</source>
        <translation>the disk is full (folder %1)</translation>
    </message>
    <message>
        <source>没有读取这个文件的权限</source>
        <translation>no permission to read it</translation>
    </message>
    <message>
        <source>文件夹 %1 不可写入</source>
        <translation>the folder %1 is not writable</translation>
    </message>
    <message>
        <source>文件 %1 是只读的</source>
        <translation>the file %1 is read-only</translation>
    </message>
    <message>
        <source>数据库文件 %1 不存在</source>
        <translation>the database file %1 does not exist</translation>
    </message>
    <message>
        <source>无法打开数据库文件 %1：文件是只读的</source>
        <translation>cannot open %1: the file is read-only</translation>
    </message>
    <message>
        <source>数据库文件 %1 不是本程序的数据库（缺少发送列表）</source>
        <translation>the database file %1 is not a qunfa database (it has no send queue)</translation>
    </message>
    <message>
        <source>数据库文件 %1 已存在</source>
        <translation>the database file %1 exists already</translation>
    </message>
    <message>
        <source>无法创建文件 %1：%2</source>
        <translation>cannot create the file %1: %2</translation>
    </message>
    <message>
        <source>发送列表中还有%1个号码没有发送，是否清空？</source>
        <translation>%1 numbers in the list were not sent; empty the list?</translation>
    </message>
    <message>
        <source>数据库文件压缩失败</source>
        <translation>compacting the database failed</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>第1行（字段名）太长（一条记录最多%1个字符），无法读取</source>
        <translation>line 1 (the field names) is too long (at most %1 characters a record)</translation>
    </message>
    <message>
        <source>文件不存在或无法读取</source>
        <translation>the file does not exist or cannot be read</translation>
    </message>
    <message>
        <source>第%1行的记录太长（一条记录最多%2个字符），无法读取</source>
        <translation>the record of line %1 is too long (at most %2 characters)</translation>
    </message>
    <message>
        <source>文件不存在，请重新输入</source>
        <translation>file not found</translation>
    </message>
    <message>
        <source>请先选择一个表</source>
        <translation>no such sheet</translation>
    </message>
    <message>
        <source>请选择一个保存手机号码的字段</source>
        <translation>no such field</translation>
    </message>
    <message>
        <source>%1文件打开失败<byte value="xd"/>
%2</source>
        <translation>cannot open %1
%2</translation>
    </message>
    <message>
        <source>%1文件是空的，没有可以导入的内容</source>
        <translation>%1 is empty: nothing to import</translation>
    </message>
    <message>
        <source>找不到相关的表</source>
        <translation>the workbook has no sheet</translation>
    </message>
    <message>
        <source>%1
表：%2</source>
        <translation>%1
sheets: %2</translation>
    </message>
    <message>
        <source>%1
字段：%2</source>
        <translation>%1
fields: %2</translation>
    </message>
    <message>
        <source>文件错误</source>
        <translation>file error</translation>
    </message>
    <message>
        <source>导入进度</source>
        <translation>import</translation>
    </message>
    <message>
        <source>开始导入...</source>
        <translation>starting the import...</translation>
    </message>
    <message>
        <source>数据导入中...%1/%2</source>
        <translation>importing... %1/%2</translation>
    </message>
    <message>
        <source>（空白）</source>
        <translation>(blank)</translation>
    </message>
    <message>
        <source><byte value="xd"/>
其中%1个不是有效的电话号码，例如%2；请检查选择的字段是否正确，发送前可以用“按条件过滤”删除它们</source>
        <translation>
%1 of them are no valid telephone number, e.g. %2; check that the field is the right one, and remove them with filter before sending</translation>
    </message>
    <message>
        <source>正在进行导入准备工作</source>
        <translation>preparing the import</translation>
    </message>
    <message>
        <source>无法读取文件</source>
        <translation>cannot read the file</translation>
    </message>
    <message>
        <source>字段数与数据数不匹配，一条记录无法导入。<byte value="xd"/>
是否还要继续从下一条开始导入？</source>
        <translation>a record does not have as many fields as the header; go on with the next one?</translation>
    </message>
    <message>
        <source><byte value="xd"/>
共导入%1个手机号码</source>
        <translation>
%1 numbers imported</translation>
    </message>
    <message>
        <source>导入失败：</source>
        <translation>import failed: </translation>
    </message>
    <message>
        <source>导入未完成</source>
        <translation>import stopped</translation>
    </message>
    <message>
        <source>导入被中断</source>
        <translation>import interrupted</translation>
    </message>
    <message>
        <source>导入完成</source>
        <translation>import complete</translation>
    </message>
    <message>
        <source>导入失败：%1<byte value="xd"/>
共导入%2个号码</source>
        <translation>import failed: %1
%2 numbers imported</translation>
    </message>
    <message>
        <source>导入完成，共导入%1个号码</source>
        <translation>import complete: %1 numbers</translation>
    </message>
    <message>
        <source>号码列表里包含有无效的号码:%1，请重新输入该号码</source>
        <translation>invalid number: %1</translation>
    </message>
    <message>
        <source>号码生成错误<byte value="xd"/>
系统提示错误原因:</source>
        <translation>number generation failed
the reason: </translation>
    </message>
    <message>
        <source>每次最多只能生成%1个号码，您已经选择了%2个号段，将会生成%1个号码。</source>
        <translation>at most %1 numbers per run: of the sections chosen, the first %2 are generated (%1 numbers)</translation>
    </message>
    <message>
        <source>共生成%1个号码</source>
        <translation>%1 numbers generated</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>note</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>不是Excel 97-2003工作簿（.xls），或文件已损坏</source>
        <translation>not an Excel 97-2003 workbook (.xls), or the file is damaged</translation>
    </message>
    <message>
        <source>文件中没有可以读取的工作簿</source>
        <translation>the file holds no workbook that can be read</translation>
    </message>
    <message>
        <source>工作簿已损坏或格式不受支持（错误代码%1）</source>
        <translation>the workbook is damaged or of a format not supported (error code %1)</translation>
    </message>
    <message>
        <source>工作簿已损坏，无法读取</source>
        <translation>the workbook is damaged and cannot be read</translation>
    </message>
    <message>
        <source>读取工作簿超时，文件可能已损坏</source>
        <translation>reading the workbook timed out; the file may be damaged</translation>
    </message>
    <message>
        <source>无法启动工作簿读取程序</source>
        <translation>cannot start the workbook reader</translation>
    </message>
    <message>
        <source>无法启动工作簿读取程序（%1）</source>
        <translation>cannot start the workbook reader (%1)</translation>
    </message>
    <message>
        <source>工作簿没有打开</source>
        <translation>no workbook is open</translation>
    </message>
    <message>
        <source>工作簿设有密码保护，无法读取</source>
        <translation>the workbook is protected by a password</translation>
    </message>
    <message>
        <source>工作簿中没有表%1</source>
        <translation>the workbook has no sheet %1</translation>
    </message>
    <message>
        <source>表中没有这个单元格</source>
        <translation>the sheet has no such cell</translation>
    </message>
    <message>
        <source>第%1行的单元格文字太长（最多%2个字符），无法读取</source>
        <translation>a cell of row %1 holds too long a text (at most %2 characters)</translation>
    </message>
    <message>
        <source>不是Excel工作簿（.xlsx），或文件已损坏</source>
        <translation>not an Excel workbook (.xlsx), or the file is damaged</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>工作簿中有一段文字太长（一个单元格最多%1个字符），无法读取</source>
        <translation>the workbook holds too long a text (at most %1 characters a cell)</translation>
    </message>
    <message>
        <source>值中不应有元素</source>
        <translation>an element inside a value</translation>
    </message>
    <message>
        <source>工作簿中的共享文字太多（超过%1 MB），无法读取</source>
        <translation>the workbook&apos;s shared texts are too large (over %1 MB)</translation>
    </message>
    <message>
        <source>缺少%1</source>
        <translation>%1 is missing</translation>
    </message>
    <message>
        <source>共享文字%1不存在</source>
        <translation>shared text %1 does not exist</translation>
    </message>
    <message>
        <source>行数超过Excel的上限</source>
        <translation>more rows than Excel allows</translation>
    </message>
    <message>
        <source>单元格位置%1无效</source>
        <translation>invalid cell position %1</translation>
    </message>
    <message>
        <source>第%1行的文字太长（一行最多%2个字符），无法读取</source>
        <translation>row %1 holds too much text (at most %2 characters a row)</translation>
    </message>
    <message>
        <source>工作簿设有密码保护，或不是.xlsx工作簿，无法读取</source>
        <translation>the workbook is protected by a password, or is no .xlsx workbook</translation>
    </message>
    <message>
        <source>查找字段、查找条件或关键字不能为空</source>
        <translation>field, comparison and keyword must not be empty</translation>
    </message>
    <message>
        <source>查找值不匹配，请输入数字。</source>
        <translation>the keyword does not fit the field: give a number</translation>
    </message>
    <message>
        <source>查找值不匹配，请输入“是”或者“否”。</source>
        <translation>the keyword does not fit the field: give 是 or 否</translation>
    </message>
    <message>
        <source>查找值不匹配，请输入日期或时间。</source>
        <translation>the keyword does not fit the field: give a date or a time</translation>
    </message>
    <message>
        <source>没有查找字段“%1”</source>
        <translation>unknown field &quot;%1&quot;</translation>
    </message>
    <message>
        <source>没有查找条件“%1”</source>
        <translation>unknown comparison &quot;%1&quot;</translation>
    </message>
    <message>
        <source>程序中缺少运营商号段表</source>
        <translation>the program lacks its table of carrier prefixes</translation>
    </message>
    <message>
        <source>共过滤%1个号码</source>
        <translation>%1 numbers removed</translation>
    </message>
    <message>
        <source>查询失败 原因：%1</source>
        <translation>filter failed: %1</translation>
    </message>
    <message>
        <source>号码太多，无法在一次中过滤重复号码</source>
        <translation>too many numbers to remove duplicates in one pass</translation>
    </message>
    <message>
        <source>正在处理数据，请稍等...</source>
        <translation>processing, please wait...</translation>
    </message>
    <message>
        <source><byte value="xd"/>
按设定的单价估算的余额：%1元</source>
        <translation>
balance estimated from the unit price: %1 yuan</translation>
    </message>
    <message>
        <source>余额：%1元</source>
        <translation>balance: %1 yuan</translation>
    </message>
    <message>
        <source>余额查询失败，原因：%1</source>
        <translation>balance query failed: %1</translation>
    </message>
    <message>
        <source>请输入充值帐号</source>
        <translation>no card number</translation>
    </message>
    <message>
        <source>请输入充值密码</source>
        <translation>no card password</translation>
    </message>
    <message>
        <source>充值失败，原因：%1</source>
        <translation>recharge failed: %1</translation>
    </message>
    <message>
        <source>充值成功<byte value="xd"/>
目前帐户余额有：%1元</source>
        <translation>recharged; balance now %1 yuan</translation>
    </message>
    <message>
        <source>充值成功<byte value="xd"/>
余额查询失败，原因：%1</source>
        <translation>recharged; the balance query failed: %1</translation>
    </message>
    <message>
        <source>充值卡由提供短信网关帐号的服务商出售，请向服务商购买。</source>
        <translation>recharge cards are sold by the provider of the gateway account; buy them there.</translation>
    </message>
    <message>
        <source><byte value="xd"/>
设置的购卡网址“%1”不是网页地址（http:// 或 https://）。</source>
        <translation>
the card shop address &quot;%1&quot; is no web address (http:// or https://).</translation>
    </message>
    <message>
        <source><byte value="xd"/>
服务商提供了购卡网址时，可以在“软件设置”→“帐号设置”中填写，这里就会打开它。</source>
        <translation>
when the provider gives a card shop address, enter it in the account settings and it opens here.</translation>
    </message>
    <message>
        <source>该网关不支持余额查询</source>
        <translation>this gateway has no balance query</translation>
    </message>
    <message>
        <source>该网关不支持充值</source>
        <translation>this gateway takes no recharge</translation>
    </message>
    <message>
        <source>操作成功</source>
        <translation>done</translation>
    </message>
    <message>
        <source>帐号或密码错误</source>
        <translation>wrong account or password</translation>
    </message>
    <message>
        <source>帐号不存在</source>
        <translation>no such account</translation>
    </message>
    <message>
        <source>请求时间与服务器时间相差超过5分钟，请校准本机时钟</source>
        <translation>the request&apos;s time differs from the server&apos;s by more than 5 minutes; set this machine&apos;s clock</translation>
    </message>
    <message>
        <source>重复的请求，已被服务器拒绝</source>
        <translation>a repeated request, refused by the server</translation>
    </message>
    <message>
        <source>请求格式错误</source>
        <translation>malformed request</translation>
    </message>
    <message>
        <source>号码数量超过500个</source>
        <translation>more than 500 numbers</translation>
    </message>
    <message>
        <source>号码列表为空</source>
        <translation>no numbers</translation>
    </message>
    <message>
        <source>帐户余额不足</source>
        <translation>the balance is too low</translation>
    </message>
    <message>
        <source>充值卡号不存在</source>
        <translation>no such card</translation>
    </message>
    <message>
        <source>充值卡已被使用</source>
        <translation>the card was used already</translation>
    </message>
    <message>
        <source>充值卡号或密码错误</source>
        <translation>wrong card number or password</translation>
    </message>
    <message>
        <source>网关拒绝发送</source>
        <translation>the gateway refused to send</translation>
    </message>
    <message>
        <source>短信内容为空</source>
        <translation>the message is empty</translation>
    </message>
    <message>
        <source>请求数据过大</source>
        <translation>the request is too large</translation>
    </message>
    <message>
        <source>网关服务器内部错误</source>
        <translation>internal error of the gateway server</translation>
    </message>
    <message>
        <source>网关不支持该操作</source>
        <translation>the gateway does not support this operation</translation>
    </message>
    <message>
        <source>提交编号已用于其他内容</source>
        <translation>the submission key was used for other content</translation>
    </message>
    <message>
        <source>号码格式错误</source>
        <translation>malformed number</translation>
    </message>
    <message>
        <source>密码错误次数过多，请稍后再试</source>
        <translation>too many wrong passwords; try again later</translation>
    </message>
    <message>
        <source>该提交已确认未发送并已撤销，网关不再接受</source>
        <translation>this submission was proven unsent and withdrawn; the gateway takes it no more</translation>
    </message>
    <message>
        <source>未设置网关服务器地址</source>
        <translation>no gateway server address is set</translation>
    </message>
    <message>
        <source>无法连接网关服务器（连接被拒绝）</source>
        <translation>cannot reach the gateway server (connection refused)</translation>
    </message>
    <message>
        <source>网关服务器响应超时</source>
        <translation>the gateway server did not answer in time</translation>
    </message>
    <message>
        <source>网关服务器的应答无法识别</source>
        <translation>the gateway server&apos;s answer cannot be read</translation>
    </message>
    <message>
        <source>与网关服务器的安全连接失败（证书无效或加密协商失败）</source>
        <translation>the secure connection to the gateway server failed (invalid certificate or failed negotiation)</translation>
    </message>
    <message>
        <source>网络错误，无法与网关服务器通信</source>
        <translation>network error: cannot talk to the gateway server</translation>
    </message>
    <message>
        <source>找不到网关服务器（地址无法解析）</source>
        <translation>gateway server not found (the address does not resolve)</translation>
    </message>
    <message>
        <source>网关服务器地址或端口无效</source>
        <translation>invalid gateway server address or port</translation>
    </message>
    <message>
        <source>与网关服务器的连接中断</source>
        <translation>the connection to the gateway server broke</translation>
    </message>
    <message>
        <source>无法与网关服务器建立连接</source>
        <translation>cannot connect to the gateway server</translation>
    </message>
    <message>
        <source>无法通过代理服务器连接网关（请检查 http_proxy、https_proxy 设置）</source>
        <translation>cannot reach the gateway through the proxy (check http_proxy and https_proxy)</translation>
    </message>
    <message>
        <source>Kannel网关的用户名或密码错误</source>
        <translation>wrong Kannel user name or password</translation>
    </message>
    <message>
        <source>Kannel网关要求填写发送号码</source>
        <translation>the Kannel gateway requires a sender number</translation>
    </message>
    <message>
        <source>号码被Kannel网关的黑名单或白名单拒绝</source>
        <translation>the number was refused by the Kannel gateway&apos;s black or white list</translation>
    </message>
    <message>
        <source>Kannel网关暂时无法发送，请稍后再试</source>
        <translation>the Kannel gateway cannot send for now; try again later</translation>
    </message>
    <message>
        <source>Kannel网关找不到可以发送该短信的短信中心</source>
        <translation>the Kannel gateway has no SMSC that can send this message</translation>
    </message>
    <message>
        <source>Kannel网关拒绝了发送请求</source>
        <translation>the Kannel gateway refused the request</translation>
    </message>
    <message>
        <source>Kannel网关发送失败</source>
        <translation>the Kannel gateway failed to send</translation>
    </message>
    <message>
        <source>Kannel网关内部错误，短信可能已经发出，也可能没有</source>
        <translation>internal error of the Kannel gateway; the message may or may not have been sent</translation>
    </message>
    <message>
        <source>未知错误（代码%1）</source>
        <translation>unknown error (code %1)</translation>
    </message>
    <message>
        <source>Kannel网关的用户名、密码、发送号码或短信中心含有换行等控制字符，无法发送</source>
        <translation>the Kannel user name, password, sender or SMSC holds a line break or another control character; cannot send</translation>
    </message>
    <message>
        <source>导入完成，退订名单新增%1个号码</source>
        <translation>import complete: %1 numbers added to the opt-out list</translation>
    </message>
    <message>
        <source>，%1个已在名单中</source>
        <translation>, %1 on it already</translation>
    </message>
    <message>
        <source>，%1个不是号码</source>
        <translation>, %1 no numbers</translation>
    </message>
    <message>
        <source>没有待定的发送</source>
        <translation>no submission is open</translation>
    </message>
    <message>
        <source>短信正在发送....(%1/%2)</source>
        <translation>sending... (%1/%2)</translation>
    </message>
    <message>
        <source>第%1-%2短信发送失败。原因：%3(%4)<byte value="xd"/>
是否继续重发该条?选择&apos;是&apos;继续发送，选择&apos;否&apos;结束发送</source>
        <translation>batch %1, part %2 failed: %3 (%4)
send it again? yes goes on sending, no ends the run</translation>
    </message>
    <message>
        <source>只收到了短信的前%1部分（共%2部分）</source>
        <translation>only the first %1 of %2 parts arrived</translation>
    </message>
    <message>
        <source>网关没有应答，无法确定是否已经发出</source>
        <translation>the gateway did not answer; whether it was sent is unknown</translation>
    </message>
    <message>
        <source>无法向网关确认是否已经收到</source>
        <translation>the gateway could not confirm whether it got them</translation>
    </message>
    <message>
        <source>以前的发送中有%1个号码的结果尚未确定（%2）。</source>
        <translation>the outcome of %1 numbers of an earlier send is still open (%2).</translation>
    </message>
    <message>
        <source><byte value="xd"/>
其中%1个号码只收到了短信的前一部分。</source>
        <translation>
%1 of them got only the first part of the message.</translation>
    </message>
    <message>
        <source><byte value="xd"/>
发送列表为空，这次只会处理这些号码。</source>
        <translation>
the list is empty: only these numbers are dealt with this time.</translation>
    </message>
    <message>
        <source><byte value="xd"/>
是否按原短信补发？选择&apos;是&apos;按原短信补发（有人可能收到两次），选择&apos;否&apos;这次不发送，稍后在“待定的发送”中决定</source>
        <translation>
send them their original message again? yes resends (some may get it twice), no sends nothing now: decide later under pending</translation>
    </message>
    <message>
        <source>有%1个号码确认没有发出，已放回发送列表原来的位置。请检查发送列表后再发送</source>
        <translation>%1 numbers were proven unsent and are back in the queue where they stood; look at the queue, then send again</translation>
    </message>
    <message>
        <source>等待回执</source>
        <translation>Waiting for a report</translation>
    </message>
    <message>
        <source>已提交短信中心</source>
        <translation>At the SMS centre</translation>
    </message>
    <message>
        <source>已送达</source>
        <translation>Delivered</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>已过期</source>
        <translation>Expired</translation>
    </message>
    <message>
        <source>在回执期限内没有收到回执</source>
        <translation>No report came within the report window</translation>
    </message>
    <message>
        <source>空号（号码不存在）</source>
        <translation>No such number</translation>
    </message>
    <message>
        <source>关机或不在服务区</source>
        <translation>Phone switched off or out of coverage</translation>
    </message>
    <message>
        <source>被运营商拦截</source>
        <translation>Blocked by the carrier</translation>
    </message>
    <message>
        <source>短信中心拒收</source>
        <translation>Refused by the SMS centre</translation>
    </message>
    <message>
        <source>未送达（代码%1）</source>
        <translation>Not delivered (code %1)</translation>
    </message>
    <message>
        <source>report 只能带 failed</source>
        <translation>report takes only failed</translation>
    </message>
    <message>
        <source>report failed 不能与 --follow 一起使用</source>
        <translation>report failed cannot be used with --follow</translation>
    </message>
    <message>
        <source>还没有发送记录</source>
        <translation>there are no send records yet</translation>
    </message>
    <message>
        <source>无法读取网关的回执：%1</source>
        <translation>cannot read the gateway&apos;s delivery reports: %1</translation>
    </message>
    <message>
        <source>已送达%1，失败%2，已过期%3，等待回执%4</source>
        <translation>delivered %1, failed %2, expired %3, waiting for a report %4</translation>
    </message>
    <message>
        <source>发送批次 %1</source>
        <translation>run %1</translation>
    </message>
    <message>
        <source>回执：先向网关读取，再列出一次发送（默认最近一次）的已送达、失败、已过期和等待回执的号码数；failed 列出未送达的号码，每行一个</source>
        <translation>delivery reports: read from the gateway, then the numbers of a run (the latest by default) delivered, failed, expired and waiting; failed lists the numbers not delivered, one per line</translation>
    </message>
    <message>
        <source>先向网关读取新到的回执，再列出一次发送的号码数。
  failed     未送达的号码（失败或已过期），每行一个，可交给 add --from-file -
  --run ID   这一次发送（默认最近一次）
  --json     {&quot;run&quot;,&quot;delivered&quot;,&quot;failed&quot;,&quot;expired&quot;,&quot;waiting&quot;}
  --follow   每2秒读取一次，直到没有号码等待回执或超过网关的回执期限
退出状态 3：无法读取网关的回执（列出已知的数字）；130：按了 Ctrl+C。

示例：qunfa-cli report failed | qunfa-cli add --from-file -</source>
        <translation>Reads the reports that came since the last reading from the gateway, then counts the numbers of a run.
  failed     the numbers not delivered (failed or expired), one per line, for add --from-file -
  --run ID   this run (default: the latest)
  --json     {&quot;run&quot;,&quot;delivered&quot;,&quot;failed&quot;,&quot;expired&quot;,&quot;waiting&quot;}
  --follow   reads every 2 seconds until no number waits for a report or the gateway&apos;s report window has passed
Exit status 3: the gateway&apos;s reports cannot be read (the figures known are shown); 130: Ctrl+C.

example: qunfa-cli report failed | qunfa-cli add --from-file -</translation>
    </message>
    <message>
        <source>未送达（短信中心未说明原因）</source>
        <translation>Not delivered (the SMS centre gave no reason)</translation>
    </message>
    <message>
        <source>Kannel回执接收地址“%1”不是IP地址</source>
        <translation>The address for Kannel&apos;s delivery reports, &quot;%1&quot;, is no IP address</translation>
    </message>
    <message>
        <source>无法读取本机的回执密钥</source>
        <translation>The secret of the delivery reports cannot be read</translation>
    </message>
    <message>
        <source>无法在 %1 端口 %2 上接收Kannel回执：%3</source>
        <translation>Cannot receive Kannel&apos;s delivery reports on %1 port %2: %3</translation>
    </message>
    <message>
        <source>Kannel回执接收已关闭（端口为0）</source>
        <translation>Receiving Kannel&apos;s delivery reports is switched off (port 0)</translation>
    </message>
    <message>
        <source>已将%1个失败号码重新加入发送列表</source>
        <translation>%1 failed numbers are back at the end of the send list</translation>
    </message>
    <message>
        <source>，退订名单中的%1个号码未加入</source>
        <translation>; %1 on the opt-out list were left out</translation>
    </message>
    <message>
        <source>，已在列表中的%1个号码未重复加入</source>
        <translation>; %1 already in the list were not added again</translation>
    </message>
    <message>
        <source>短信中心拒绝登录（system_id或密码错误）</source>
        <translation>the SMS centre refused the login (wrong system_id or password)</translation>
    </message>
    <message>
        <source>短信中心没有回应登录请求</source>
        <translation>the SMS centre did not answer the login</translation>
    </message>
    <message>
        <source>短信内容过长，超过一条长短信最多255段的限制</source>
        <translation>the message is too long: a concatenated message holds at most 255 SMS</translation>
    </message>
    <message>
        <source>SMPP的system_id、密码、system_type或发送号码超出协议允许的长度</source>
        <translation>the SMPP system_id, password, system_type or source address is longer than the protocol allows</translation>
    </message>
    <message>
        <source>短信中心拒绝：发送号码无效（%1）</source>
        <translation>refused by the SMS centre: invalid source address (%1)</translation>
    </message>
    <message>
        <source>短信中心拒绝：目的号码无效（%1）</source>
        <translation>refused by the SMS centre: invalid destination number (%1)</translation>
    </message>
    <message>
        <source>短信中心队列已满（%1）</source>
        <translation>the SMS centre&apos;s queue is full (%1)</translation>
    </message>
    <message>
        <source>短信中心拒绝：提交失败（%1）</source>
        <translation>refused by the SMS centre: submit_sm failed (%1)</translation>
    </message>
    <message>
        <source>短信中心限速（%1）</source>
        <translation>throttled by the SMS centre (%1)</translation>
    </message>
    <message>
        <source>短信中心拒绝（状态%1）</source>
        <translation>refused by the SMS centre (status %1)</translation>
    </message>
    <message>
        <source>--%1 是 %2 到 %3 之间的整数</source>
        <translation>--%1 takes a whole number from %2 to %3</translation>
    </message>
    <message>
        <source>--kind 只能是 qunfa、kannel 或 smpp</source>
        <translation>--kind takes qunfa, kannel or smpp</translation>
    </message>
    <message>
        <source>--kind qunfa 不带 Kannel 或 SMPP 的设置</source>
        <translation>--kind qunfa takes no Kannel or SMPP settings</translation>
    </message>
    <message>
        <source>--user、--sender、--smsc、--parts 只用于 Kannel 网关</source>
        <translation>--user, --sender, --smsc and --parts are for a Kannel gateway</translation>
    </message>
    <message>
        <source>--system-id、--system-type、--tls、--no-tls、--source、--source-ton、--source-npi、--throughput、--window 只用于 SMPP 网关</source>
        <translation>--system-id, --system-type, --tls, --no-tls, --source, --source-ton, --source-npi, --throughput and --window are for an SMPP gateway</translation>
    </message>
    <message>
        <source>--tls 和 --no-tls 只能给一个</source>
        <translation>give --tls or --no-tls, not both</translation>
    </message>
    <message>
        <source>网关类型：SMPP 系统 ID：%1 系统类型：%2 TLS：%3 发送号码：%4 TON：%5 NPI：%6 速率：%7 窗口：%8 单价：%9元</source>
        <translation>gateway kind: SMPP system id: %1 system type: %2 TLS: %3 source: %4 TON: %5 NPI: %6 throughput: %7 window: %8 price: %9 yuan</translation>
    </message>
    <message>
        <source>是</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>no</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>no limit</translation>
    </message>
    <message>
        <source>%1条/秒</source>
        <translation>%1 a second</translation>
    </message>
    <message>
        <source>服务器设置（网关类型，Kannel 或 SMPP 网关的帐号、密码、发送号码、单价等）</source>
        <translation>set the gateway server, its kind and a Kannel or SMPP gateway&apos;s account, password, sender, price and more</translation>
    </message>
    <message>
        <source>  add NUMBER... | add --from-file FILE   加入退订名单
  remove NUMBER...                       从名单中删除
  import FILE --field NAME [--sheet NAME] 从文件导入一列
  list [--json]                          列出名单；--json：{&quot;count&quot;:N,&quot;numbers&quot;:[...]}
  words [--json]                         列出退订词：回复的短信全文是其中一个时，发送者加入名单
                                         （内置 T、TD、退订；不分大小写，忽略前后空格）；
                                         --json：{&quot;built_in&quot;:[...],&quot;words&quot;:[...]}
  words add WORD... | words remove WORD... 增删自定义的退订词（不能含逗号）

示例：qunfa-cli optout add &apos;+86 138-0013-8000&apos;
      qunfa-cli optout words add STOP 取消</source>
        <translation>  add NUMBER... | add --from-file FILE   add to the opt-out list
  remove NUMBER...                       take off the list
  import FILE --field NAME [--sheet NAME] import one column of a file
  list [--json]                          print the list; --json: {&quot;count&quot;:N,&quot;numbers&quot;:[...]}
  words [--json]                         print the opt-out words: a reply whose whole text is one
                                         puts its sender on the list (built in: T, TD, 退订; case
                                         and blanks around ignored);
                                         --json: {&quot;built_in&quot;:[...],&quot;words&quot;:[...]}
  words add WORD... | words remove WORD... add or remove your own opt-out words (no comma)

example: qunfa-cli optout add &apos;+86 138-0013-8000&apos;
         qunfa-cli optout words add STOP 取消</translation>
    </message>
    <message>
        <source>  --json   {&quot;balance&quot;:N}，或 {&quot;error&quot;:CODE,&quot;reason&quot;:&quot;...&quot;,&quot;status&quot;:3}
退出状态 3：网关拒绝；1：该网关不支持余额查询（Kannel、SMPP）。

示例：qunfa-cli balance</source>
        <translation>  --json   {&quot;balance&quot;:N}, or {&quot;error&quot;:CODE,&quot;reason&quot;:&quot;...&quot;,&quot;status&quot;:3}
exit status 3: the gateway refused; 1: the gateway has no balance query (Kannel, SMPP).

example: qunfa-cli balance</translation>
    </message>
    <message>
        <source>optout words 不带 --from-file</source>
        <translation>optout words takes no --from-file</translation>
    </message>
    <message>
        <source>内置</source>
        <translation>built-in</translation>
    </message>
    <message>
        <source>--json 只用于 optout list 和 optout words</source>
        <translation>--json goes with optout list and optout words only</translation>
    </message>
    <message>
        <source>optout words 需要 add 或 remove，或不带动作列出退订词</source>
        <translation>optout words takes add or remove, or nothing to list the opt-out words</translation>
    </message>
    <message>
        <source>请给出退订词</source>
        <translation>give the opt-out words</translation>
    </message>
    <message>
        <source>退订词不能为空，也不能含逗号：“%1”</source>
        <translation>an opt-out word can be neither empty nor hold a comma: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>新增%1个退订词（%2个已有或内置）</source>
        <translation>%1 opt-out words added (%2 already there or built in)</translation>
    </message>
    <message>
        <source>删除了%1个退订词（%2个不在自定义的退订词中）</source>
        <translation>%1 opt-out words removed (%2 not among the operator&apos;s own)</translation>
    </message>
    <message>
        <source>内置的退订词 %1 不能删除</source>
        <translation>the built-in opt-out words %1 cannot be removed</translation>
    </message>
    <message>
        <source>optout 需要 add、remove、import、list 或 words</source>
        <translation>optout takes add, remove, import, list or words</translation>
    </message>
    <message>
        <source>元素嵌套超过%1层</source>
        <translation>elements nested deeper than %1 levels</translation>
    </message>
    <message>
        <source>%1不是正确的XML</source>
        <translation>%1 is not well-formed XML</translation>
    </message>
    <message>
        <source>无法读取敏感词文件 %1：%2</source>
        <translation>cannot read the sensitive-word file %1: %2</translation>
    </message>
    <message>
        <source>敏感词文件 %1 太大</source>
        <translation>the sensitive-word file %1 is too large</translation>
    </message>
    <message>
        <source>qunfa-cli: 无法启动 %1：%2</source>
        <translation>qunfa-cli: cannot start %1: %2</translation>
    </message>
    <message>
        <source>加 --ignore-words 不检查敏感词发送</source>
        <translation>add --ignore-words to send without the sensitive-word check</translation>
    </message>
    <message>
        <source>短信中含有敏感词：%1（加 --ignore-words 仍然发送）</source>
        <translation>the message holds sensitive words: %1 (add --ignore-words to send all the same)</translation>
    </message>
    <message>
        <source>文件中没有字段“%1”
字段：%2</source>
        <translation>the file has no field “%1”
fields: %2</translation>
    </message>
    <message>
        <source>  --json   一行 JSON：{&quot;numbers&quot;:[...],&quot;count&quot;:N}；列表保留了其他列（import --keep）时，
           每个号码为 {&quot;number&quot;:&quot;...&quot;,&quot;fields&quot;:{&quot;列名&quot;:&quot;值&quot;,...}}

示例：qunfa-cli list &gt; queue.txt</source>
        <translation>  --json   one line of JSON: {&quot;numbers&quot;:[...],&quot;count&quot;:N}; when the list keeps further
           columns (import --keep), each number is
           {&quot;number&quot;:&quot;...&quot;,&quot;fields&quot;:{&quot;column&quot;:&quot;value&quot;,...}}

example: qunfa-cli list &gt; queue.txt</translation>
    </message>
    <message>
        <source>  FILE                  .csv 文件，或 Excel 工作簿（.xls、.xlsx，按内容区分）；&quot;-&quot; 为标准输入
  --field NAME          号码所在的列，按文件第一行的名称
  --keep NAME,NAME...   同时保留这些列（如 姓名,单号），与号码放在一起；文件中没有的列名为用法错误（退出状态 2）
  --sheet NAME          工作表（默认第一个）
  --on-mismatch skip|stop  字段数不对的记录：跳过，或停止导入（默认，退出状态 1）
不是有效电话号码的值照样导入，并给出警告。Ctrl+C 停止导入，已导入的号码保留（退出状态 130）。

示例：qunfa-cli import customers.csv --field 手机 --keep 姓名,单号 --on-mismatch skip</source>
        <translation>  FILE                  a .csv file, or an Excel workbook (.xls, .xlsx, told apart by content);
                        &quot;-&quot; reads standard input
  --field NAME          the column of the numbers, as the file&apos;s first line names it
  --keep NAME,NAME...   also keep these columns (such as 姓名,单号) beside each number; a name
                        the file does not have is a usage error (exit status 2)
  --sheet NAME          the worksheet (default: the first)
  --on-mismatch skip|stop  a record with too few or too many fields: skip it, or stop
                        the import there (the default; exit status 1)
Values that are no telephone number are imported all the same, with a warning. Ctrl+C
stops the import; what arrived stays (exit status 130).

example: qunfa-cli import customers.csv --field 手机 --keep 姓名,单号 --on-mismatch skip</translation>
    </message>
    <message>
        <source>--keep 需要字段名，用逗号分隔</source>
        <translation>--keep needs field names, separated by commas</translation>
    </message>
    <message>
        <source>短信中含有敏感词：%1
通道可能拦截这条短信，费用照扣。</source>
        <translation>The message holds sensitive words: %1
The channel may block it and still charge it.</translation>
    </message>
    <message>
        <source>敏感词没有检查。</source>
        <translation>The sensitive words were not checked.</translation>
    </message>
    <message>
        <source>短信没有签名（【公司名】），通道可能拦截。</source>
        <translation>The message has no signature (【company】); the channel may block it.</translation>
    </message>
    <message>
        <source>仍要发送吗？</source>
        <translation>Send all the same?</translation>
    </message>
    <message>
        <source>signature 只带一个签名</source>
        <translation>signature takes one signature</translation>
    </message>
    <message>
        <source>请给出签名或 --clear，二者取一</source>
        <translation>give a signature or --clear, not both</translation>
    </message>
    <message>
        <source>签名不能为空</source>
        <translation>the signature cannot be empty</translation>
    </message>
    <message>
        <source>--first 和 --last 二者取一</source>
        <translation>--first or --last, not both</translation>
    </message>
    <message>
        <source>--required 和 --optional 二者取一</source>
        <translation>--required or --optional, not both</translation>
    </message>
    <message>
        <source>--optout-text 需要 on、off 或退订提示的文字</source>
        <translation>--optout-text needs on, off or the text of the opt-out note</translation>
    </message>
    <message>
        <source>签名：无%1</source>
        <translation>signature: none%1</translation>
    </message>
    <message>
        <source>（必需）</source>
        <translation> (required)</translation>
    </message>
    <message>
        <source>签名：%1（%2%3）</source>
        <translation>signature: %1 (%2%3)</translation>
    </message>
    <message>
        <source>放在最后</source>
        <translation>last</translation>
    </message>
    <message>
        <source>放在最前</source>
        <translation>first</translation>
    </message>
    <message>
        <source>，必需</source>
        <translation>, required</translation>
    </message>
    <message>
        <source>退订提示：%1（%2）</source>
        <translation>opt-out text: %1 (%2)</translation>
    </message>
    <message>
        <source>附加</source>
        <translation>appended</translation>
    </message>
    <message>
        <source>不附加</source>
        <translation>not appended</translation>
    </message>
    <message>
        <source>短信签名（【公司名】）和附加在每条短信后的退订提示</source>
        <translation>the signature (【company】) and the opt-out text appended to every message</translation>
    </message>
    <message>
        <source>不带参数：显示设置。
  NAME                  签名，发送时为【NAME】（已带【】的不重复）
  --clear               不用签名
  --first | --last      签名放在短信最前（默认）或最后
  --required            短信没有签名时，窗口先询问，send 拒绝（除非 --unsigned）
  --optional            不要求签名
  --optout-text on|off|TEXT  在每条短信后附加退订提示（默认文字：回T退订）
  --json                一行 JSON
签名和退订提示计入字数和条数；短信中已有的不再附加。

示例：qunfa-cli signature 示例公司 --required --optout-text on</source>
        <translation>Without options: shows the settings.
  NAME                  the signature, sent as 【NAME】 (brackets given are not doubled)
  --clear               no signature
  --first | --last      the signature first (default) or last in the message
  --required            a message without a signature: the window asks first, send
                        refuses (unless --unsigned)
  --optional            no signature required
  --optout-text on|off|TEXT  append the opt-out text to every message (default
                        text: 回T退订)
  --json                one line of JSON
The signature and opt-out text count in the characters and parts; what the message
holds already is not appended again.

example: qunfa-cli signature 示例公司 --required --optout-text on</translation>
    </message>
    <message>
        <source>短信没有签名（【公司名】）：用 qunfa-cli signature 公司名 设置签名，或加 --unsigned 仍然发送</source>
        <translation>the message has no signature (【company】): set one with qunfa-cli signature NAME, or add --unsigned to send all the same</translation>
    </message>
    <message>
        <source>现在是静默时段（%1），发送将等到 %2 才开始。<byte value="xd"/>
选择“是”现在就发送（本次不受静默时段限制）；选择“否”仍等静默时段结束。</source>
        <translation>these are the quiet hours (%1): sending waits until %2.
Choose Yes to send now (this run ignores the quiet hours); No to wait for their end.</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>paused</translation>
    </message>
    <message>
        <source>静默时段（%1），%2 继续发送</source>
        <translation>quiet hours (%1): sending goes on at %2</translation>
    </message>
    <message>
        <source>继续发送</source>
        <translation>sending goes on</translation>
    </message>
    <message>
        <source>定时发送的时间无效</source>
        <translation>the time of the scheduled send is no valid time</translation>
    </message>
    <message>
        <source>定时 %1 发送，还有%2天 %3</source>
        <translation>sending at %1, in %2 days %3</translation>
    </message>
    <message>
        <source>定时 %1 发送，还有 %2</source>
        <translation>sending at %1, in %2</translation>
    </message>
    <message>
        <source>定时在 %1 的发送没有按时发出。<byte value="xd"/>
选择“是”现在发送；选择“否”取消这次定时发送。</source>
        <translation>the send scheduled for %1 did not go out on time.
Choose Yes to send now; No to cancel the scheduled send.</translation>
    </message>
    <message>
        <source>已设定在 %1 定时发送。<byte value="xd"/>
选择“是”保留这次定时发送；选择“否”取消它。</source>
        <translation>a send is scheduled for %1.
Choose Yes to keep it; No to cancel it.</translation>
    </message>
    <message>
        <source>定时发送的时间 %1 已经过去，请选一个以后的时间</source>
        <translation>the time %1 has passed: choose a later time for the scheduled send</translation>
    </message>
    <message>
        <source>等到 %1 发送（按 Ctrl+C 取消）</source>
        <translation>waiting to send at %1 (Ctrl+C cancels)</translation>
    </message>
    <message>
        <source>  show (默认)        显示静默时段和是否打开
  on | off           打开或关闭静默时段
  set START END      设定时段（HH:MM，可跨午夜）并打开它
  --json             {&quot;on&quot;,&quot;start&quot;,&quot;end&quot;}（只用于 show）
静默时段内，发送在两批之间暂停，到点后自动继续。

示例：qunfa-cli quiet set 21:00 08:00</source>
        <translation>  show (default)     the quiet hours and whether they are on
  on | off           switch the quiet hours on or off
  set START END      set them (HH:MM, may cross midnight) and switch them on
  --json             {&quot;on&quot;,&quot;start&quot;,&quot;end&quot;} (show only)
Inside the quiet hours a run pauses between batches and goes on when they end.

example: qunfa-cli quiet set 21:00 08:00</translation>
    </message>
    <message>
        <source>--at 的时间应写成 &quot;YYYY-MM-DD HH:MM&quot;，如 &quot;2030-01-31 09:30&quot;：%1</source>
        <translation>--at takes a time written &quot;YYYY-MM-DD HH:MM&quot;, e.g. &quot;2030-01-31 09:30&quot;: %1</translation>
    </message>
    <message>
        <source>--ignore-quiet-hours 和 --wait-quiet-hours 只能给一个</source>
        <translation>give --ignore-quiet-hours or --wait-quiet-hours, not both</translation>
    </message>
    <message>
        <source>--pause-file 需要文件名</source>
        <translation>--pause-file takes a file name</translation>
    </message>
    <message>
        <source>已暂停（SIGTSTP）：fg 或 kill -CONT 继续</source>
        <translation>paused (SIGTSTP): fg or kill -CONT goes on</translation>
    </message>
    <message>
        <source>已暂停：%1 存在，删除它即继续</source>
        <translation>paused: %1 exists; remove it to go on</translation>
    </message>
    <message>
        <source>现在是静默时段（%1），没有发送。现在就发送请加 --ignore-quiet-hours，等到静默时段结束再发送请加 --wait-quiet-hours</source>
        <translation>these are the quiet hours (%1): nothing was sent. To send now add --ignore-quiet-hours; to send when they end add --wait-quiet-hours</translation>
    </message>
    <message>
        <source>quiet set 需要开始和结束时间，如 quiet set 21:00 08:00</source>
        <translation>quiet set takes a start and an end, e.g. quiet set 21:00 08:00</translation>
    </message>
    <message>
        <source>时间应写成 HH:MM（00:00 到 23:59），如 21:00</source>
        <translation>a time is written HH:MM (00:00 to 23:59), e.g. 21:00</translation>
    </message>
    <message>
        <source>静默时段的开始和结束不能相同</source>
        <translation>the quiet hours cannot start and end at the same time</translation>
    </message>
    <message>
        <source>quiet 只能带 on、off、set START END 或 show 之一</source>
        <translation>quiet takes one of on, off, set START END or show</translation>
    </message>
    <message>
        <source>--json 只用于 quiet show</source>
        <translation>--json goes with quiet show only</translation>
    </message>
    <message>
        <source>静默时段：%1（开）</source>
        <translation>quiet hours: %1 (on)</translation>
    </message>
    <message>
        <source>静默时段：%1（关）</source>
        <translation>quiet hours: %1 (off)</translation>
    </message>
    <message>
        <source>静默时段：此时段内发送在两批之间暂停，到点后继续（默认关，21:00–08:00）</source>
        <translation>quiet hours: a run pauses between batches inside them and goes on when they end (off by default, 21:00–08:00)</translation>
    </message>
    <message>
        <source>  速率：%1条/秒</source>
        <translation>  rate: %1 messages/s</translation>
    </message>
    <message>
        <source>%1小时%2分</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1分%2秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>  剩余时间：约%1</source>
        <translation>  time left: about %1</translation>
    </message>
    <message>
        <source>--rate 是每秒或每分钟的短信条数，如 20/s 或 600/min（0 为不限）</source>
        <translation>--rate is messages a second or a minute, such as 20/s or 600/min (0 for no limit)</translation>
    </message>
    <message>
        <source>发送速率上限：%1</source>
        <translation>rate limit: %1</translation>
    </message>
    <message>
        <source>  --message TEXT | --message-file FILE   短信内容（文件 &quot;-&quot; 为标准输入）
  --on-failure stop|retry:N   网关拒绝四次后：停止（默认），或再试 N 次
  --rate N/s|N/min            每秒或每分钟最多发出的短信条数，平稳发送（另有各网关自己的上限）
  --ignore-words              短信含有敏感词（数据文件夹中的 sensitive-words.txt）时仍然发送；
                              不加时列出这些词并拒绝发送（退出状态 1）
  --unsigned                  设置要求签名而短信没有签名时仍然发送（不加时拒绝）
发送的短信带有 qunfa-cli signature 设置的签名和退订提示。
短信中的 {列名} 换成每个号码在该列的值（import --keep），每个号码一条自己的短信；
没有这一列时拒绝（退出状态 2），有号码的值为空时列出这些号码并拒绝（退出状态 1）。
发送前可用 qunfa-cli preview 查看。
  --at &quot;YYYY-MM-DD HH:MM&quot;    等到这个时间再发送（Ctrl+C 取消）；已过去的时间是用法错误
  --ignore-quiet-hours        本次不受静默时段限制
  --wait-quiet-hours          在静默时段内开始时，等到它结束再发送
                              （不带这两个选项时，在静默时段内拒绝发送，退出状态 2）
  --pause-file FILE           这个文件存在时，在两批之间暂停；删除它即继续
Ctrl+Z（SIGTSTP）在本批发完后暂停，fg 或 kill -CONT 继续。
结果尚未确定的发送存在时拒绝发送（退出状态 4），请先用 qunfa-cli pending 决定。
  --json                      运行结果的一行 JSON
退出状态：0 全部发送；1 列表或短信为空、被拒绝；2 用法错误、静默时段；4 有号码未发送或结果未确认；130 被 Ctrl+C 停止。

示例：qunfa-cli send --message-file notice.txt --on-failure retry:3</source>
        <translation>  --message TEXT | --message-file FILE   the message (file &quot;-&quot;: standard input)
  --on-failure stop|retry:N   after four refusals: stop (default), or try N times more
  --rate N/s|N/min            messages a second or a minute at most, sent at an even pace (each gateway may
                              have a limit of its own too)
  --ignore-words              send although the message holds sensitive words (the file
                              sensitive-words.txt of the home); without it the words are
                              listed and the send is refused (exit status 1)
  --unsigned                  send although the settings require a signature and the
                              message has none (refused without it)
The message goes out with the signature and opt-out text set by qunfa-cli signature.
{NAME} in the message becomes the value each number keeps in that column (import --keep):
each number gets a message of its own. A name the list has no column for is refused
(exit status 2); numbers whose value is empty are listed and refused (exit status 1).
qunfa-cli preview shows the messages before sending.
  --at &quot;YYYY-MM-DD HH:MM&quot;    wait until that time, then send (Ctrl+C cancels); a time
                              that has passed is a usage error
  --ignore-quiet-hours        this run ignores the quiet hours
  --wait-quiet-hours          started inside the quiet hours: wait for their end, then send
                              (without either, a run inside them is refused, exit status 2)
  --pause-file FILE           while this file exists the run pauses between batches;
                              remove it to go on
Ctrl+Z (SIGTSTP) pauses once the batch under way is done; fg or kill -CONT goes on.
While submissions of open outcome exist it refuses to start (exit status 4): decide
with qunfa-cli pending first.
  --json                      the run&apos;s figures as one line of JSON
exit status: 0 all sent; 1 empty list or message, refused; 2 usage, quiet hours;
4 numbers left or outcome unconfirmed; 130 stopped by Ctrl+C.

example: qunfa-cli send --message-file notice.txt --on-failure retry:3</translation>
    </message>
    <message>
        <source>  ADDRESS PORT        主机名、IP 地址或 http:// / https:// 网址，以及端口
  --kind qunfa|kannel|smpp 网关类型（不给则不变）
  --password-file FILE  Kannel 或 SMPP 的密码在文件第一行（&quot;-&quot; 为标准输入）；不给则保留原密码
  --price YUAN          每条短信的价格（元）
  --rate N/s|N/min      这个网关每秒或每分钟最多发出的短信条数（0 为不限）
  不带 --kind 时，密码和单价用于已设置的网关类型（SMPP，否则 Kannel）。
Kannel：
  --user NAME --sender NUMBER --smsc ID   用户名、发送号码、短信中心
  --parts whole|split   长短信整条交给 Kannel 拆分（默认）或逐条发送
SMPP：
  --system-id ID --system-type TYPE   帐号（system_id）和系统类型（一般不填）
  --tls | --no-tls      是否用 TLS 加密连接
  --source ADDRESS      发送号码（source_addr）
  --source-ton N        其号码类型 0..6（0 未知，1 国际，2 国内，5 字母数字）
  --source-npi N        其编号计划 0..18（0 未知，1 ISDN）
  --throughput N        每秒最多发出几条，0 为不限（0..100000）
  --window N            已发出、尚未得到应答的短信最多几条（1..1000）

示例：qunfa-cli server sms.example.com 8080
      qunfa-cli server smsc.example.com 2775 --kind smpp --system-id qunfa --password-file - &lt;&lt;&lt; &quot;$SMPP_PW&quot;</source>
        <translation>  ADDRESS PORT        a host name, an IP address or an http:// / https:// URL, and the port
  --kind qunfa|kannel|smpp the gateway kind (without it the stored one stays)
  --password-file FILE  the Kannel or SMPP password, first line of FILE (&quot;-&quot;: standard input); without
                        it the stored one stays
  --price YUAN          the price of a message (yuan)
  --rate N/s|N/min      messages a second or a minute at most through this gateway (0 for no limit)
  Without --kind the password and the price go to the stored kind (SMPP, else Kannel).
Kannel:
  --user NAME --sender NUMBER --smsc ID   the user, the sender, the SMS centre
  --parts whole|split   a long message whole, split by Kannel (default), or part by part
SMPP:
  --system-id ID --system-type TYPE   the account (system_id) and system type (mostly none)
  --tls | --no-tls      the connection over TLS or not
  --source ADDRESS      the sender address (source_addr)
  --source-ton N        its type of number 0..6 (0 unknown, 1 international, 2 national, 5 alphanumeric)
  --source-npi N        its numbering plan 0..18 (0 unknown, 1 ISDN)
  --throughput N        messages a second at most, 0 for no limit (0..100000)
  --window N            messages awaiting the answer at most (1..1000)

example: qunfa-cli server sms.example.com 8080
         qunfa-cli server smsc.example.com 2775 --kind smpp --system-id qunfa --password-file - &lt;&lt;&lt; &quot;$SMPP_PW&quot;</translation>
    </message>
    <message>
        <source>发送时每批号码交给第一个可用的网关；网关证明没有发出（如连接被拒绝、网关拒收）时，这一批改交下一个网关。
结果不确定（没有应答）的一批不会交给别的网关，而是向原网关询问或留给 qunfa-cli pending。
第一个网关就是 qunfa-cli server 和设置窗口设置的网关。
  add NAME ADDRESS PORT [选项]   加在最后；选项同 server（--kind、--password-file、--price、--rate……）
  list [--json]                  每行：名称、类型、地址、端口、速率上限，以 Tab 分隔；
                                 --json：{&quot;count&quot;:N,&quot;gateways&quot;:[{&quot;name&quot;,&quot;kind&quot;,&quot;address&quot;,&quot;port&quot;,&quot;rate&quot;}...]}
  remove NAME                    删除（还有结果未定的发送时拒绝）
  order NAME...                  按给出的顺序排在前面，其余的随后

示例：qunfa-cli gateway add backup sms2.example.com 8080 --rate 50/s
      qunfa-cli gateway order backup main</source>
        <translation>Each batch goes to the first gateway that is up; when a gateway proves that nothing went out (a refused
connection, a refusal of the gateway), the batch moves on to the next one.
A batch of unknown outcome (no answer) never moves to another gateway: its own gateway is asked, or
qunfa-cli pending decides.
The first gateway is the one that qunfa-cli server and the settings dialog set.
  add NAME ADDRESS PORT [options]   appended at the end; the options of server (--kind, --password-file,
                                    --price, --rate...)
  list [--json]                     one line each: name, kind, address, port, rate limit, tab-separated;
                                    --json: {&quot;count&quot;:N,&quot;gateways&quot;:[{&quot;name&quot;,&quot;kind&quot;,&quot;address&quot;,&quot;port&quot;,&quot;rate&quot;}...]}
  remove NAME                       removes it (refused while it holds submissions of open outcome)
  order NAME...                     puts the named ones first in the order given, the others after them

example: qunfa-cli gateway add backup sms2.example.com 8080 --rate 50/s
         qunfa-cli gateway order backup main</translation>
    </message>
    <message>
        <source>没有名为 %1 的网关（qunfa-cli gateway list 列出网关）</source>
        <translation>no gateway is named %1 (qunfa-cli gateway list lists them)</translation>
    </message>
    <message>
        <source>gateway add 需要名称、地址和端口</source>
        <translation>gateway add needs a name, an address and a port</translation>
    </message>
    <message>
        <source>网关名称是1到32个字母、数字、_ 或 -</source>
        <translation>a gateway name is 1 to 32 letters, digits, _ or -</translation>
    </message>
    <message>
        <source>已有名为 %1 的网关；要改它的设置，请先用 gateway remove 删除</source>
        <translation>a gateway is named %1 already; to change its settings, remove it with gateway remove first</translation>
    </message>
    <message>
        <source>网关 %1（第%2个）：%3 端口：%4</source>
        <translation>gateway %1 (number %2): %3 port: %4</translation>
    </message>
    <message>
        <source>gateway remove 需要网关名称</source>
        <translation>gateway remove needs a gateway name</translation>
    </message>
    <message>
        <source>这是唯一的网关，不能删除；要改它的设置，请用 qunfa-cli server</source>
        <translation>this is the only gateway and cannot be removed; to change its settings, use qunfa-cli server</translation>
    </message>
    <message>
        <source>网关 %1 还有%2个号码的发送结果尚未确定，请先用 qunfa-cli pending 处理</source>
        <translation>gateway %1 still holds %2 numbers of open outcome: settle them with qunfa-cli pending first</translation>
    </message>
    <message>
        <source>已删除网关 %1</source>
        <translation>gateway %1 removed</translation>
    </message>
    <message>
        <source>gateway order 需要网关名称，按先后顺序</source>
        <translation>gateway order needs gateway names, first one first</translation>
    </message>
    <message>
        <source>网关 %1 给了两次</source>
        <translation>gateway %1 is named twice</translation>
    </message>
    <message>
        <source>网关的顺序：%1</source>
        <translation>gateway order: %1</translation>
    </message>
    <message>
        <source>gateway 需要 add、list、remove 或 order</source>
        <translation>gateway needs add, list, remove or order</translation>
    </message>
    <message>
        <source>多个网关：按顺序使用，前一个不可用时改用下一个</source>
        <translation>several gateways: used in order, the next one when one is down</translation>
    </message>
    <message>
        <source>无法连接数据库 %1：%2</source>
        <translation>cannot connect to the database %1: %2</translation>
    </message>
    <message>
        <source>数据库 %1 的版本（%2）比本程序（%3）新，请升级本程序</source>
        <translation>the database %1 is of a newer version (%2) than this program (%3); please upgrade this program</translation>
    </message>
    <message>
        <source>PostgreSQL 数据库不能导出为文件</source>
        <translation>a PostgreSQL database cannot be exported to a file</translation>
    </message>
    <message>
        <source>%1 中还有待定的发送，请先在那里处理（pending），再复制</source>
        <translation>%1 still has submissions of open outcome: settle them there first (pending), then copy</translation>
    </message>
    <message>
        <source>%1 中已有数据（%2），只能复制到空的数据库</source>
        <translation>%1 already holds data (%2); only an empty database can be copied into</translation>
    </message>
    <message>
        <source>已复制：号码%1个（附加列%2个），发送记录%3条，被拒号码%4个，退订号码%5个，模板%6个</source>
        <translation>copied: %1 numbers (%2 kept columns), %3 send records, %4 refused numbers, %5 opted-out numbers, %6 templates</translation>
    </message>
    <message>
        <source>  copy --to URL     把本文件夹 info.db 中的发送列表（连同附加列）、发送记录、被拒号码、退订名单和模板
                    复制到这个 PostgreSQL 数据库；它必须还没有这些数据
  copy --from URL   从 PostgreSQL 数据库复制回本文件夹的 info.db（同样必须为空）
复制在一个事务中完成，失败时目标不变；还有待定的发送（pending）时拒绝。完成后显示复制了多少。

示例：qunfa-cli db copy --to postgresql://qunfa@db.example.com/qunfa</source>
        <translation>  copy --to URL     copy the send list of this folder&apos;s info.db (with its kept columns), the send records,
                    the refused numbers, the opt-out list and the saved templates into this PostgreSQL database,
                    which must hold none yet
  copy --from URL   copy them back from the PostgreSQL database into this folder&apos;s info.db (which must hold none either)
The copy is one transaction: a failure leaves the target as it was. It is refused while submissions of open
outcome wait (pending). It says how much it copied.

example: qunfa-cli db copy --to postgresql://qunfa@db.example.com/qunfa</translation>
    </message>
    <message>
        <source>db 需要 copy</source>
        <translation>db needs copy</translation>
    </message>
    <message>
        <source>db copy 需要 --to 或 --from 之一</source>
        <translation>db copy needs one of --to and --from</translation>
    </message>
    <message>
        <source>把发送列表、发送记录和退订名单复制到空的 PostgreSQL 数据库，或从那里复制回来</source>
        <translation>copy the send list, the send records and the opt-out list to an empty PostgreSQL database, or back from one</translation>
    </message>
    <message>
        <source>模板名称不能为空</source>
        <translation>the template name is empty</translation>
    </message>
    <message>
        <source>模板名称太长：最多%1个字</source>
        <translation>the template name is too long: at most %1 characters</translation>
    </message>
    <message>
        <source>模板名称不能含有换行等控制字符</source>
        <translation>a template name holds no line break or other control character</translation>
    </message>
    <message>
        <source>短信内容为空，没有可保存的模板</source>
        <translation>the message is empty: there is no template to save</translation>
    </message>
    <message>
        <source>模板“%1”已存在，是否用当前短信内容替换它？</source>
        <translation>a template &quot;%1&quot; exists already. Replace it with the current message?</translation>
    </message>
    <message>
        <source>没有名为“%1”的模板</source>
        <translation>there is no template named &quot;%1&quot;</translation>
    </message>
    <message>
        <source>模板保存在数据文件夹的 info.db 中，与窗口的“保存为模板”“选择模板”是同一批。
名称不分英文大小写，最多40个字。
  list                  每行：名称、Tab、内容（换行写成 \n）
  show NAME             显示内容
  save NAME --message TEXT | --message-file FILE   保存；同名模板已存在时拒绝（退出状态 1），
                        加 --replace 替换它
  remove NAME           删除；没有这个模板时退出状态 1
  --json                一行 JSON：list 为 {&quot;count&quot;:N,&quot;templates&quot;:[{&quot;name&quot;,&quot;body&quot;,&quot;saved&quot;}...]}

示例：qunfa-cli template save 发货通知 --message &apos;尊敬的{姓名}，您的订单{单号}已发货&apos;
      qunfa-cli send --message &quot;$(qunfa-cli template show 发货通知)&quot;</source>
        <translation>The templates are kept in info.db in the data folder: the same ones as the window&apos;s 保存为模板 and 选择模板.
Names match without Latin case and are at most 40 characters long.
  list                  a line each: the name, a tab, the text (line breaks written \n)
  show NAME             print the text
  save NAME --message TEXT | --message-file FILE   save it; refused when a template of the name exists
                        (exit status 1), unless --replace is given
  remove NAME           remove it; exit status 1 when there is no such template
  --json                one line of JSON: for list {&quot;count&quot;:N,&quot;templates&quot;:[{&quot;name&quot;,&quot;body&quot;,&quot;saved&quot;}...]}

example: qunfa-cli template save 发货通知 --message &apos;尊敬的{姓名}，您的订单{单号}已发货&apos;
         qunfa-cli send --message &quot;$(qunfa-cli template show 发货通知)&quot;</translation>
    </message>
    <message>
        <source>template 只能带 list、show、save 或 remove 之一</source>
        <translation>template takes one of list, show, save or remove</translation>
    </message>
    <message>
        <source>template %1 需要一个模板名称</source>
        <translation>template %1 needs one template name</translation>
    </message>
    <message>
        <source>template list 不带模板名称</source>
        <translation>template list takes no template name</translation>
    </message>
    <message>
        <source>--message、--message-file 和 --replace 只用于 template save</source>
        <translation>--message, --message-file and --replace are for template save only</translation>
    </message>
    <message>
        <source>模板“%1”已删除</source>
        <translation>template &quot;%1&quot; removed</translation>
    </message>
    <message>
        <source>模板“%1”已存在：加 --replace 替换它</source>
        <translation>a template &quot;%1&quot; exists already: add --replace to replace it</translation>
    </message>
    <message>
        <source>模板“%1”已替换</source>
        <translation>template &quot;%1&quot; replaced</translation>
    </message>
    <message>
        <source>模板“%1”已保存</source>
        <translation>template &quot;%1&quot; saved</translation>
    </message>
    <message>
        <source>号码列表没有短信中 %1 这一列。</source>
        <translation>The list has no column for %1 of the message.</translation>
    </message>
    <message>
        <source>%1个号码的 %2 为空：</source>
        <translation>%1 numbers have no value for %2:</translation>
    </message>
    <message>
        <source>  ……另有%1个</source>
        <translation>  … and %1 more</translation>
    </message>
    <message>
        <source>各号码的短信长度不同：每个号码%1到%2条，共%3条。</source>
        <translation>The numbers&apos; messages differ in length: %1 to %2 SMS a number, %3 in all.</translation>
    </message>
    <message>
        <source>--count 是0到1000之间的整数</source>
        <translation>--count takes a whole number from 0 to 1000</translation>
    </message>
    <message>
        <source>最长</source>
        <translation>longest</translation>
    </message>
    <message>
        <source>%1个号码，共%2条短信，约%3元；每个号码%4到%5条</source>
        <translation>%1 numbers, %2 SMS in all, about %3 yuan; %4 to %5 SMS a number</translation>
    </message>
    <message>
        <source>预览每个号码收到的短信（{列名} 换成该号码的值）：前几个号码和最长的一条，以及总条数和费用</source>
        <translation>preview what each number gets ({NAME} becomes its value): the first numbers and the longest message, the total SMS and cost</translation>
    </message>
    <message>
        <source>不发送，只显示每个号码将收到的短信（{列名} 换成该号码的值，带签名和退订提示）：
前 N 个号码和最长的一条各一行：序号（最长的为“最长”）、号码、条数、短信内容，以 Tab 分隔；
然后是号码数、总条数、按单价估算的费用。各号码条数不同或含有敏感词时在标准错误给出提示。
  --message TEXT | --message-file FILE   短信内容，与 send 相同
  --count N   显示前 N 个号码（默认 3，最多 1000）
  --json      {&quot;recipients&quot;,&quot;messages&quot;,&quot;cost&quot;,&quot;fewest_parts&quot;,&quot;most_parts&quot;,&quot;uneven&quot;,&quot;first&quot;:[...],&quot;longest&quot;,&quot;words&quot;}
退出状态：0；没有这一列时 2，有号码的值为空时 1（与 send 相同，并列出）。

示例：qunfa-cli preview --message &apos;尊敬的{姓名}，您的订单{单号}已发货&apos; --count 5</source>
        <translation>Sends nothing: shows the message each number would get ({NAME} replaced by its value,
with the signature and opt-out text): one line for each of the first N numbers and one for
the longest, tab-separated: place (&quot;longest&quot; for the longest), number, SMS, message;
then the numbers, the SMS in all and the cost at the unit price. Warnings on standard
error when numbers get different numbers of SMS or the messages hold sensitive words.
  --message TEXT | --message-file FILE   the message, as for send
  --count N   show the first N numbers (default 3, at most 1000)
  --json      {&quot;recipients&quot;,&quot;messages&quot;,&quot;cost&quot;,&quot;fewest_parts&quot;,&quot;most_parts&quot;,&quot;uneven&quot;,&quot;first&quot;:[...],&quot;longest&quot;,&quot;words&quot;}
exit status: 0; 2 when the list has no such column, 1 when numbers have an empty value
(as send, and named).

example: qunfa-cli preview --message &apos;尊敬的{姓名}，您的订单{单号}已发货&apos; --count 5</translation>
    </message>
    <message>
        <source>按名称保存的短信模板（与窗口的“保存为模板”“选择模板”相同）</source>
        <translation>messages kept by name (the same as the window&apos;s 保存为模板 and 选择模板)</translation>
    </message>
    <message>
        <source>定时发送被 Ctrl+C 取消</source>
        <translation>The scheduled send was cancelled by Ctrl+C</translation>
    </message>
    <message>
        <source>移动</source>
        <translation>China Mobile</translation>
    </message>
    <message>
        <source>联通</source>
        <translation>China Unicom</translation>
    </message>
    <message>
        <source>电信</source>
        <translation>China Telecom</translation>
    </message>
    <message>
        <source>--carriers 是运营商的列表，如 mobile,telecom 或 移动,电信（none 为不指定）：%1</source>
        <translation>--carriers is a list of carriers, such as mobile,telecom or 移动,电信 (none for none): %1</translation>
    </message>
    <message>
        <source>%1号码已由网关 %2 先发；一个运营商只能指定一个网关</source>
        <translation>%1 numbers already go to gateway %2 first; a carrier can be routed to one gateway only</translation>
    </message>
    <message>
        <source>先发这些运营商的号码：%1</source>
        <translation>Takes these carriers&apos; numbers first: %1</translation>
    </message>
    <message>
        <source>数据库的地址应是 postgresql:// 地址</source>
        <translation>the database address must be a postgresql:// address</translation>
    </message>
    <message>
        <source>数据库的地址中不能有密码：请把密码放在 PGPASSFILE 指定的文件中</source>
        <translation>the database address must not hold a password: put the password in the file that PGPASSFILE names</translation>
    </message>
    <message>
        <source>--db 不用于 %1 命令</source>
        <translation>--db is not for the %1 command</translation>
    </message>
    <message>
        <source>  --db URL       号码列表、发送记录等放在这个 PostgreSQL 数据库中，而不是 info.db（db 和 upkeep 命令除外）
                 （postgresql://用户@主机:端口/数据库；缺少的部分取自 PGHOST 等环境变量；
                 非本机的主机默认 sslmode=verify-full；密码放在 PGPASSFILE 中）；
                 不给出时用设置中保存的地址（号码列表的数据库），都没有时用 info.db
</source>
        <translation>  --db URL       keep the number list, the send ledger and the records in this PostgreSQL database
                 instead of info.db (not for the db and upkeep commands) (postgresql://user@host:port/database;
                 missing parts come from PGHOST and the other PG variables; a host other than this machine
                 gets sslmode=verify-full unless told otherwise; the password goes in PGPASSFILE); without it,
                 the address stored in the settings (the list&apos;s database), and without either, info.db
</translation>
    </message>
</context>
</TS>
