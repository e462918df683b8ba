// qunfa-cli: the clean-up of the list.
#include "cli/commands.h"

#include "cli/args.h"
#include "processing/condition_builder.h"
#include "processing/cleanup.h"
#include "sending/opt_out.h"
#include "sending/send_engine.h"
#include "sending/send_journal.h"
#include "sources/csv_reader.h"
#include "storage/settings.h"
#include "storage/send_queue.h"
#include "storage/ini_file_rm.h"

#include <QHash>
#include <QRegularExpression>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <cstring>

namespace qunfa::cli {

namespace {

// A clean-up while the processing window would show, then the re-read and the count.
CommandRun underProcessing(std::function<void(Workspace &)> work)
{
    // work is captured by value because the parameter is gone by the time the returned command
    // runs. There is no catch here: if the work throws, clearing the bar and showing the count are
    // skipped and the exception goes to the caller of the command.
    return [work](Session &s) {
        Workspace &ws = s.workspace();
        s.console.status(kProcessingText.toString());
        runAndReread(ws, [&] { work(ws); });
        s.console.clearBar();
        showCount(s);
        return 0;
    };
}

CommandRun parseDedupe(const QStringList &args)
{
    // With no valued names and no flags, the constructor refuses whatever starts with "--", except
    // a bare "--". The Args object is needed only for these checks and is discarded.
    noPositional(Args(args, {}));
    // rowCount() is read inside the lambda, so it is the size of the list when the command runs,
    // not when its arguments were parsed. The other clean-ups below do the same.
    return underProcessing([](Workspace &ws) { removeDuplicates(ws.connection, ws.list.rowCount()); });
}

CommandRun parseRemove(const QStringList &args)
{
    const Args a(args, {});
    // The keys are compared exactly, so "PHS" is refused while "phs" is accepted. A new kind must
    // be added here, in the error text below, in the synopsis in cleanupCommands() and in the help
    // table.
    static const QHash<QString, NumberKind> kinds{{QStringLiteral("mobile"), NumberKind::Mobile},
                                               {QStringLiteral("unicom"), NumberKind::Unicom},
                                               {QStringLiteral("phs"), NumberKind::Phs}};
    // The size is tested first because first() must not be called on an empty list. The contains()
    // test matters for the lookup below: value() on an unknown key would silently return a default
    // NumberKind.
    if (a.positional.size() != 1 || !kinds.contains(a.positional.first()))
        throw UsageError(Text::tr("remove 需要 mobile、unicom 或 phs"));
    const NumberKind kind = kinds.value(a.positional.first());
    return underProcessing([kind](Workspace &ws) { removeCarrier(ws.connection, kind, ws.list.rowCount()); });
}

CommandRun parseShuffle(const QStringList &args)
{
    noPositional(Args(args, {}));
    return underProcessing([](Workspace &ws) { shuffleList(ws.connection, ws.list.rowCount()); });
}

CommandRun parseClear(const QStringList &args)
{
    noPositional(Args(args, {}));
    // The toolbar's clear button.
    return underProcessing([](Workspace &ws) { clearList(ws.connection, ws.list.rowCount()); });
}

// A comparison as typed: its label ("不等于(<>)"), the label without the
// operator ("不等于"), or the operator ("<>"). Anything else stays as given,
// for the builder to refuse.
QString comparisonLabel(const QString &typed)
{
    // The first group is greedy, so the split falls at the last "(" of the label: "不等于(<>)" gives
    // "不等于" and "<>".
    static const QRegularExpression labelled(QStringLiteral("^(.*)\\((.*)\\)$"));
    for (const QString &label : comparisonLabels()) {
        const QRegularExpressionMatch m = labelled.match(label);
        // hasMatch() guards the captures: a failed match returns null strings, which would compare
        // equal to an empty typed text. A label without parentheses can therefore be named only in
        // full.
        if (label == typed || (m.hasMatch() && (m.captured(1) == typed || m.captured(2) == typed)))
            return label;
    }
    return typed;
}

CommandRun parseFilter(const QStringList &args)
{
    // No flags are passed, so each option carries a condition text. Args keeps options of
    // different names in one list in the order typed, and the loop below relies on that order to
    // join the conditions. value() would not do, as it refuses a second --and.
    const Args a(args, {QStringLiteral("where"), QStringLiteral("and"), QStringLiteral("or")});
    noPositional(a);
    // isEmpty() has to come first, since first() needs an element. Requiring --where in front also
    // means that --and and --or have a condition before them to join to.
    if (a.options.isEmpty() || a.options.first().first != QStringLiteral("where"))
        throw UsageError(Text::tr("filter 以 --where 条件开始"));
    // Takes a field, a comparison and an optional keyword, separated by white space. "手机号码 含有 138"
    // gives those three parts, while "手机号码=138" has no white space and does not match. The keyword
    // runs to the end, so spaces inside it are kept, and the dot option lets it contain line
    // breaks.
    static const QRegularExpression condition(QStringLiteral("^\\s*(\\S+)\\s+(\\S+)(?:\\s+(.*))?$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    QList<ConditionRow> rows;
    for (qsizetype i = 0; i < a.options.size(); ++i) {
        const auto &[name, text] = a.options[i];
        // The first option is known to be --where, so this catches only a later one.
        if (i > 0 && name == QStringLiteral("where"))
            throw UsageError(Text::tr("--where 只能给一次，其余条件用 --and 或 --or"));
        const QRegularExpressionMatch m = condition.match(text);
        if (!m.hasMatch())
            throw UsageError(Text::tr("条件的写法是“字段 比较 关键字”：%1")
                                 .arg(text));
        // The first row has no relation because nothing stands before it. For later rows --where
        // was refused above and Args admits only three names, so whatever is not "and" must be
        // "or". For --where A --and B --or C the relations are empty, kRelationAnd and
        // kRelationOr.
        const QString relation = i == 0 ? QString() : name == QStringLiteral("and") ? kRelationAnd : kRelationOr;
        // When the keyword was left out, as in "姓名 =", the third capture is an empty string and
        // the row is still added.
        rows.append({relation, m.captured(1), comparisonLabel(m.captured(2)), m.captured(3)});
    }
    // The rows are copied into the command, since the local list ends with this function. All
    // checks on the wording of the conditions are done by then; those left to the builder surface
    // as ConditionError during the run.
    return [rows](Session &s) {
        Workspace &ws = s.workspace();
        // Declared outside the try block because the inner lambda fills it in and the summary
        // after the handlers reads it.
        qint64 removed = 0;
        try {
            s.console.status(kProcessingText.toString());
            runAndReread(ws, [&] { removed = removeMatching(ws.connection, rows, ws.list.rowCount()); });
            s.console.clearBar();
        } catch (const ConditionError &e) {
            s.console.clearBar();
            return s.refuse(e.text());
        } catch (const std::exception &e) {
            // what() is a byte string, so it is decoded as UTF-8 before it goes into the message.
            return s.refuse(filterFailedMessage(QString::fromUtf8(e.what())));
        }
        // Reached only when no exception was thrown. A removal that matched nothing still reports
        // its count of 0 and returns 0.
        s.seam.inform(filteredSummary(removed));
        return 0;
    };
}

} // namespace

std::vector<CommandInfo> cleanupCommands()
{
    // commands() appends these entries as they stand, so their order here is their order in the
    // usage text. Each name is also the key under which commandHelp() finds the details; renaming
    // a command here alone would drop them from its help without an error. home is left at its
    // default, Shared.
    return {
        {QStringLiteral("dedupe"), QString(), QT_TRANSLATE_NOOP("qunfa", "重复号码过滤"), parseDedupe},
        {QStringLiteral("remove"), QStringLiteral("mobile|unicom|phs"), QT_TRANSLATE_NOOP("qunfa", "清除移动、联通或小灵通号码"), parseRemove},
        {QStringLiteral("shuffle"), QString(), QT_TRANSLATE_NOOP("qunfa", "打乱号码顺序"), parseShuffle},
        {QStringLiteral("clear"), QString(), QT_TRANSLATE_NOOP("qunfa", "清空发送列表"), parseClear},
        {QStringLiteral("filter"), QStringLiteral("--where 'FIELD CMP KEYWORD' [--and|--or 'FIELD CMP KEYWORD']..."),
         QT_TRANSLATE_NOOP("qunfa", "按条件过滤：删除符合条件的号码"), parseFilter}
    };
}

} // namespace qunfa::cli
