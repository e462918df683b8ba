// qunfa-cli: moving a home's data to a PostgreSQL database and back.
#include "cli/args.h"
#include "cli/commands.h"
#include "core/exit_status.h"
#include "sending/db_copy.h"
#include "storage/postgres.h"

namespace qunfa::cli {

namespace {

CommandRun parseDb(const QStringList &args)
{
    // value(0) returns an empty string when the list is empty, so a bare "db" is refused here too,
    // without a size check.
    if (args.value(0) != u"copy")
        throw UsageError(Text::tr("db 需要 copy"));
    // mid(1) drops the word "copy", which would otherwise count as a positional argument and be
    // refused below.
    const Args a(args.mid(1), {QStringLiteral("to"), QStringLiteral("from")});
    if (a.positional.size() > 0)
        throw UsageError(Text::tr("多余的参数 %1").arg(a.positional.first()));
    const std::optional<QString> to = a.value(QStringLiteral("to")), from = a.value(QStringLiteral("from"));
    // Equal truth values mean that both or neither were given, and both cases are refused. After
    // this line exactly one of the two holds a value, which the dereference below depends on.
    if (bool(to) == bool(from))
        throw UsageError(Text::tr("db copy 需要 --to 或 --from 之一"));
    const QString address = to ? *to : *from;
    // An empty refusal means the address is accepted. The check runs while the arguments are read,
    // so a bad address stops the command before a connection is opened.
    const Text refusal = pgAddressRefusal(address);
    if (!refusal.isEmpty())
        throw UsageError(refusal);
    // The direction is kept as a plain bool and captured with the address by value, because to and
    // from end with this function.
    const bool outward = bool(to);
    return [address, outward](Session &s) {
        // The server connection is opened only when the command runs and lives as long as this
        // call, whereas home is borrowed from the session.
        Connection server{ServerAddress{address}};
        Connection &home = s.connection();
        // The source comes first and the target second: --to copies from home to server, --from
        // swaps the two. Mixing up the order would reverse the copy.
        const CopyCounts counts = outward ? copyDatabase(home, server) : copyDatabase(server, home);
        s.seam.inform(copiedText(counts));
        return exit_status::kDone;
    };
}

} // namespace

std::vector<CommandInfo> dbCommands()
{
    // The name is also the key of this command's details in the help table, and parseDb expects
    // the "copy" shown in the synopsis as the first argument.
    return {{QStringLiteral("db"), QStringLiteral("copy --to postgresql://... | --from postgresql://..."),
             QT_TRANSLATE_NOOP("qunfa", "把发送列表、发送记录和退订名单复制到空的 PostgreSQL 数据库，或从那里复制回来"),
             parseDb}};
}

} // namespace qunfa::cli
