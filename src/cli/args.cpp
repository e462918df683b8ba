/*
 * Sorts a command's words into named options and positional words in one pass from left to right,
 * then answers lookups from what that pass stored. The constructor refuses unknown names at once,
 * but it keeps a repeated option. Repetition is refused later, when value() or required() asks for
 * that name, so a command for which repetition has a meaning can walk options itself. required()
 * is built on value() and adds the refusal of a missing option.
 */
#include "cli/args.h"

#include "cli/terminal.h"

namespace qunfa::cli {

Args::Args(const QStringList &args, const QSet<QString> &valued, const QSet<QString> &flags)
{
    // Once set, this stays set for the rest of the pass, so after "--" even a word such as
    // "--json" lands in positional.
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Only two dashes make an option. A lone "-" or a word like "-5" is positional.
        if (optionsEnded || !arg.startsWith(QStringLiteral("--"))) {
            positional << arg;
            continue;
        }
        // The separator itself is dropped: it goes into neither list. A second "--" is positional,
        // because the test above catches it first.
        if (arg == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        // The first "=" splits name from value, so "--message=a=b" gives the value "a=b".
        const qsizetype eq = arg.indexOf(u'=');
        // eq counts from the start of the word, hence the minus 2 for the dashes. For "--field=x",
        // eq is 7 and mid(2, 5) gives "field". Without "=", the length -1 takes everything after
        // the dashes.
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        // valued is tested before flags, so a name in both sets takes a value. The next word is
        // taken as it stands, even when it begins with "--", and ++i keeps the loop from reading
        // it again. "--name=" gives an empty value and does not consume the next word.
        if (valued.contains(name)) {
            if (eq >= 0)
                options.append({name, arg.mid(eq + 1)});
            else if (i + 1 < args.size())
                options.append({name, args[++i]});
            else
                throw UsageError(Text::tr("--%1 需要一个值").arg(name));
        } else if (flags.contains(name) && eq < 0) {
            // A flag is stored with a null string, so value() on a given flag returns a filled
            // optional holding that null string. Use has() to ask about flags.
            options.append({name, QString()});
        } else {
            // Reached by an unknown name and also by a flag written with "=", such as "--json=1".
            // The message quotes the whole word as typed.
            throw UsageError(Text::tr("未知的选项 %1").arg(arg));
        }
    }
}

bool Args::has(const QString &name) const
{
    for (const auto &o : options)
        if (o.first == name)
            return true;
    return false;
}

std::optional<QString> Args::value(const QString &name) const
{
    // The scan goes on after the first hit, since a later entry of the same name must be noticed.
    // An optional keeps "not given" apart from "given with an empty value".
    std::optional<QString> found;
    for (const auto &o : options) {
        if (o.first != name)
            continue;
        // A second occurrence is refused even when both values are equal.
        if (found)
            throw UsageError(Text::tr("--%1 只能给一次").arg(name));
        found = o.second;
    }
    return found;
}

QString Args::required(const QString &name) const
{
    // Only absence is refused here: an option given as "--name=" passes and yields an empty
    // string. A repeated option already throws inside value().
    const std::optional<QString> v = value(name);
    if (!v)
        throw UsageError(Text::tr("缺少 --%1").arg(name));
    return *v;
}

} // namespace qunfa::cli
