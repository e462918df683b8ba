/*
 * Turns a Chinese message into an English line by trying a fixed table of patterns against it.
 * englishFor() walks the table from the top, takes the first pattern that fits, and puts the
 * pattern's captured text into the English template. Since the first fit wins, the order of the
 * rows is part of the logic. The table is built on first use and shared, unchanged, by later
 * calls.
 */
#include "cli/english.h"

#include <QRegularExpression>
#include <vector>

namespace qunfa::cli {

namespace {

// One row of the table. The captures in pattern and the place markers in english must agree in
// number, because englishFor() fills them in by position.
struct Gloss {
    QRegularExpression pattern; // matched from the start of the message
    QString english;            // %1, %2: the pattern's captures
};

// Compiles the patterns a single time: the static is initialised by the first call, and later
// calls get a reference to the same vector, which lives until the program ends.
const std::vector<Gloss> &glosses()
{
    static const std::vector<Gloss> table = [] {
        // A specific row must stand above a general one with the same beginning. The bare 充值成功
        // row, for example, also fits the message that carries the balance; placed above the
        // longer row it would hide that balance.
        const std::pair<const char16_t *, const char16_t *> rows[] = {
            {u"号码列表里包含有无效的号码:(.*)，请重新输入该号码", u"invalid number: %1"},
            {u"共生成(\\d+)个号码", u"%1 numbers generated"},
            {u"每次最多只能生成(\\d+)个号码，您已经选择了(\\d+)个号段", u"at most %1 numbers per run: the first %2 sections are generated"},
            {u"号码生成错误", u"number generation failed"},
            {u"字段数与数据数不匹配", u"a record does not have as many fields as the header; go on with the next one?"},
            {u"导入完成\\s*共导入(\\d+)个手机号码", u"import complete: %1 numbers"},
            {u"导入完成，共导入(\\d+)个号码", u"import complete: %1 numbers"},
            {u"导入未完成\\s*共导入(\\d+)个手机号码", u"import stopped: %1 numbers imported"},
            {u"导入被中断\\s*共导入(\\d+)个手机号码", u"import interrupted: %1 numbers imported"},
            {u"导入失败", u"import failed"},
            {u"文件不存在", u"file not found"},
            {u".*文件打开失败", u"cannot open the file"},
            {u".*文件是空的", u"the file is empty"},
            {u"找不到相关的表", u"the workbook has no sheet"},
            {u"请先选择一个表", u"no such sheet"},
            {u"请选择一个保存手机号码的字段", u"no such field"},
            {u"共过滤(\\d+)个号码", u"%1 numbers removed"},
            {u"查询失败 原因：", u"filter failed"},
            {u"查找字段、查找条件或关键字不能为空", u"field, comparison and keyword must not be empty"},
            {u"查找值不匹配", u"the keyword does not fit the field"},
            {u"没有查找字段", u"unknown field"},
            {u"没有查找条件", u"unknown comparison"},
            {u"发送列表为空", u"the list is empty: nothing to send"},
            {u"请先输入短信内容", u"no message text"},
            {u"第(\\d+)-(\\d+)短信发送失败", u"batch %1, part %2 was refused; send it again?"},
            {u"短信发送成功", u"message sent"},
            {u"有(\\d+)个号码确认没有发出，已放回发送列表", u"%1 numbers were proven unsent and are back in the queue where they stood; look at the queue, then send again"},
            {u"没有待定的发送", u"no submission is open"},
            {u"(\\d+)个号码已放回发送列表", u"%1 numbers put back in the queue"},
            {u"已放弃(\\d+)个号码", u"%1 numbers given up"},
            {u"短信发送被终止", u"sending stopped; the numbers left in the list were not sent"},
            {u"短信发送结束", u"sending ended; the numbers left in the list failed or were not sent"},
            {u"余额：(.*)元", u"balance: %1 yuan"},
            {u"余额查询失败", u"balance query failed"},
            {u"请输入充值帐号", u"no card number"},
            {u"请输入充值密码", u"no card password"},
            {u"充值失败", u"recharge failed"},
            {u"充值成功\\s*目前帐户余额有：(.*)元", u"recharged; balance now %1 yuan"},
            {u"充值成功", u"recharged; the balance query failed"},
            {u"数据库文件压缩失败", u"compacting the database failed"},
            {u"数据库文件 (.*?) 无法读写：磁盘已满", u"cannot write the database file %1: the disk is full"},
            {u"数据库文件 (.*?) 无法读写：文件正被另一个程序使用", u"the database file %1 is in use by another program; try again later"},
            {u"数据库文件 (.*?) 无法读写：[^（]*（(.*)）$", u"cannot read or write the database file %1: %2"},
            {u"无法打开数据库文件 (.*?)：数据库密码错误", u"cannot open %1: wrong database password, or not a qunfa database"},
            {u"无法打开数据库文件 (.*?)：磁盘已满", u"cannot open %1: the disk is full"},
            {u"无法打开数据库文件 (.*?)：文件夹 (.*) 不可写入", u"cannot open %1: the folder %2 is not writable"},
            {u"无法打开数据库文件 (.*?)：文件是只读的", u"cannot open %1: the file is read-only"},
            {u"无法打开数据库文件 (.*?)：没有读取这个文件的权限", u"cannot open %1: no permission to read it"},
            {u"无法打开数据库文件 (.*?)：", u"cannot open %1"},
            {u"数据库文件 (.*) 不存在", u"the database file %1 does not exist"},
            {u"无法写入配置文件 (.*?)：文件是只读的", u"cannot write %1: the file is read-only"},
            {u"无法写入配置文件 (.*?)：", u"cannot write %1"},
            {u"另一个程序正在维护数据文件夹 (.*) 中的数据库", u"another program is running the upkeep of %1; try again later"},
            {u"共(\\d+)条", u"%1 numbers in the list"},
        };
        std::vector<Gloss> out;
        // The caret ties a pattern to the start of the message, but the end stays open unless the
        // row has its own $. Text after the matched part is therefore accepted and left out of the
        // English. Rows that begin with .* allow a leading text such as a path.
        for (const auto &[zh, en] : rows)
            out.push_back({QRegularExpression(QStringLiteral("^") + QString::fromUtf16(zh)), QString::fromUtf16(en)});
        return out;
    }();
    return table;
}

} // namespace

QString englishFor(const QString &message)
{
    for (const Gloss &g : glosses()) {
        const QRegularExpressionMatch m = g.pattern.match(message);
        if (!m.hasMatch())
            continue;
        QString text = g.english;
        // Group 0 is the whole match, so the captures start at 1; a pattern without groups skips
        // the loop. 共生成120个号码 captures 120 and gives "120 numbers generated".
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            text = text.arg(m.captured(i));
        return text;
    }
    return {};
}

} // namespace qunfa::cli
