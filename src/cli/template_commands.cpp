// qunfa-cli: the messages kept by name, the same ones as the window's
// 保存为模板 / 选择模板 (storage/saved_templates.h).
#include "cli/commands.h"

#include "cli/args.h"
#include "core/exit_status.h"
#include "storage/saved_templates.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qunfa::cli {

namespace {

QJsonObject templateJson(const SavedTemplate &t)
{
    return {{QStringLiteral("name"), t.name}, {QStringLiteral("body"), t.body}, {QStringLiteral("saved"), isoWithOffset(t.saved)}};
}

// template list|show NAME|save NAME (--message TEXT|--message-file FILE) [--replace]|remove NAME [--json]
CommandRun parseTemplate(const QStringList &args)
{
    const Args a(args, {QStringLiteral("message"), QStringLiteral("message-file")}, {kJson, QStringLiteral("replace")});
    const QString action = a.positional.value(0);
    const bool json = a.has(kJson);
    const bool named = action == QStringLiteral("show") || action == QStringLiteral("save") || action == QStringLiteral("remove");
    if (action != QStringLiteral("list") && !named)
        throw UsageError(Text::tr("template 只能带 list、show、save 或 remove 之一"));
    if (a.positional.size() != (named ? 2 : 1))
        throw UsageError(named ? Text::tr("template %1 需要一个模板名称").arg(action)
                               : Text::tr("template list 不带模板名称"));
    const QString name = a.positional.value(1);
    const std::optional<QString> text = a.value(QStringLiteral("message"));
    const std::optional<QString> file = a.value(QStringLiteral("message-file"));
    if (action == QStringLiteral("save")) {
        if (text.has_value() == file.has_value())
            throw UsageError(Text::tr("请给出 --message 或 --message-file，二者取一"));
        if (const Text why = SavedTemplates::nameProblem(name); !why.isEmpty())
            throw UsageError(why);
    } else if (text || file || a.has(QStringLiteral("replace"))) {
        throw UsageError(Text::tr("--message、--message-file 和 --replace 只用于 template save"));
    }
    return [=](Session &s) {
        SavedTemplates templates(s.connection());
        if (action == QStringLiteral("list")) {
            const QList<SavedTemplate> all = templates.all();
            if (json) {
                QJsonArray rows;
                for (const SavedTemplate &t : all)
                    rows.append(templateJson(t));
                printJson({{QStringLiteral("templates"), rows}, {QStringLiteral("count"), all.size()}});
                return exit_status::kDone;
            }
            // A name a line, its text on the same line after a tab.
            for (const SavedTemplate &t : all)
                s.console.out(t.name + u'\t' + QString(t.body).replace(u'\n', QStringLiteral("\\n")));
            return exit_status::kDone;
        }
        if (action == QStringLiteral("show")) {
            const std::optional<SavedTemplate> t = templates.find(name);
            if (!t)
                return s.refuse(SavedTemplates::notFound(name));
            if (json)
                printJson(templateJson(*t));
            else
                s.console.out(t->body);
            return exit_status::kDone;
        }
        if (action == QStringLiteral("remove")) {
            if (!templates.remove(name))
                return s.refuse(SavedTemplates::notFound(name));
            if (json)
                printJson({{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("removed"), true}});
            else
                s.console.out(Text::tr("模板“%1”已删除").arg(name.trimmed()));
            return exit_status::kDone;
        }
        QString body;
        if (text) {
            body = *text;
        } else {
            QString why;
            const std::optional<QString> read = readMessageFile(*file, &why);
            if (!read)
                return s.refuse(why);
            body = *read;
        }
        if (const Text why = SavedTemplates::bodyProblem(body); !why.isEmpty())
            return s.refuse(why);
        const SavedTemplates::Saved saved = templates.save(name, body, a.has(QStringLiteral("replace")));
        if (saved == SavedTemplates::Saved::Exists)
            return s.refuse(Text::tr("模板“%1”已存在：加 --replace 替换它").arg(name.trimmed()));
        const bool replaced = saved == SavedTemplates::Saved::Replaced;
        if (json)
            printJson({{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("replaced"), replaced}});
        else
            s.console.out(replaced ? Text::tr("模板“%1”已替换").arg(name.trimmed())
                                   : Text::tr("模板“%1”已保存").arg(name.trimmed()));
        return exit_status::kDone;
    };
}

} // namespace

std::vector<CommandInfo> templateCommands()
{
    return {
        {QStringLiteral("template"),
         QStringLiteral("list | show NAME | save NAME (--message TEXT | --message-file FILE) [--replace] | remove NAME [--json]"),
         QT_TRANSLATE_NOOP("qunfa", "按名称保存的短信模板（与窗口的“保存为模板”“选择模板”相同）"), parseTemplate},
    };
}

} // namespace qunfa::cli
