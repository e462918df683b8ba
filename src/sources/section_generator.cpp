#include "sources/section_generator.h"

#include "storage/send_queue.h"
#include "storage/settings.h"

#include <QByteArray>
#include <exception>
#include <optional>

namespace qunfa {

Connection &regionData(Workspace &ws, std::unique_ptr<Connection> &own)
{
    if (!ws.connection.isPostgres())
        return ws.connection;
    if (!own) {
        own = listConnection(ws.paths, std::nullopt);
        own->open();
    }
    return *own;
}

std::vector<RegionNode> loadRegions(Connection &conn)
{
    std::vector<RegionNode> provinces;
    Statement prov = conn.prepare(QStringLiteral("select ID, provName from province"));
    Statement cities = conn.prepare(QStringLiteral("select ID, CityName from city where provid=?"));
    while (prov.next()) {
        RegionNode node{prov.integer(0), prov.text(1), {}};
        cities.bind(1, node.id);
        while (cities.next())
            node.cities.push_back({cities.integer(0), cities.text(1), {}});
        cities.reset();
        provinces.push_back(std::move(node));
    }
    return provinces;
}

QString sectionQuery(int level, Carrier carrier)
{
    // Province nodes use the same parameter name for the province key.
    QString sql = level == 0 ? QStringLiteral("select mob_head from v_SectionNum where ProvId=:CityId")
                             : QStringLiteral("select mob_head from SectionNum where CityId=:CityId");
    if (carrier == Carrier::Mobile)
        sql += QStringLiteral(" and mob_type=0");
    else if (carrier == Carrier::Unicom)
        sql += QStringLiteral(" and mob_type=1");
    return sql;
}

QStringList loadSections(Connection &conn, int level, qint64 id, Carrier carrier)
{
    Statement query = conn.prepare(sectionQuery(level, carrier));
    query.bind(1, id);
    QStringList sections;
    while (query.next())
        sections << query.text(0);
    return sections;
}

namespace {

QString generatingText(qint64 position, qint64 total)
{
    return Text::say("数据导入中...%1/%2").arg(position).arg(total).toString();
}

// What the engine's callback needs while one section's statement runs.
struct SectionRun {
    ThrottledProgress &progress;
    qint64 total;
    qint64 before = 0;  // numbers kept from earlier sections
    qint64 asked = 0;   // numbers of this section let through so far
    bool stopped = false;
};

// go_on(): asked by the statement before each number of a section. It shows
// the numbers so far, lets the window work and says whether to go on, so a
// cancel stops the section before its next number and keeps the rows before.
qint64 goOn(SectionRun *run)
{
    try {
        // The clock is read every 64 numbers, a few times within the
        // progress window's interval.
        if ((run->asked & 63) == 0) {
            const qint64 position = run->before + run->asked;
            const qint64 total = run->total;
            run->progress.step(position, [position, total] { return generatingText(position, total); });
        }
        run->stopped = run->progress.cancelled();
    } catch (...) {
        run->stopped = true; // an event handler must not unwind through the engine
    }
    if (!run->stopped)
        ++run->asked;
    return run->stopped ? 0 : 1;
}

} // namespace

qint64 generateSectionNumbers(Workspace &ws, const QStringList &prefixes, ProgressSink &sink, MessageSeam &seam)
{
    Connection &conn = ws.connection;
    const qint64 total = prefixes.size() * kNumbersPerSection;
    sink.setMaximum(total);
    ThrottledProgress progress(sink);
    SectionRun run{progress, total};
    qint64 &generated = run.before;
    QString failure;
    bool failed = false;

    std::optional<JobCache> cache;
    cache.emplace(conn, ws.list.rowCount() + total);
    std::optional<Transaction> transaction;
    transaction.emplace(conn, Transaction::Deferred);
    try {
        SqlFunction function(conn, "go_on", [&run] { return goOn(&run); });
        // A whole section per statement.
        SendQueue queue(conn);
        for (const QString &prefix : prefixes) {
            if (progress.cancelled())
                break;
            const QByteArray head = prefix.left(7).toUtf8();
            const qint64 idBefore = queue.lastId();
            run.asked = 0;
            try {
                generated += queue.appendSection(head, kNumbersPerSection);
            } catch (const DbError &) {
                if (!transaction->active())
                    throw;
                // The statement failed part-way and the engine took back some
                // or all of its rows. Go on from the first number missing one
                // by one, so the failure stops the run at that same number
                // and every number before it is kept; should it not come
                // again, the section is finished this way.
                qint64 suffix = queue.countAfter(idBefore);
                generated += suffix;
                QByteArray number = head + "0000";
                char *digits = number.data() + head.size();
                for (; suffix < kNumbersPerSection; ++suffix) {
                    if (suffix >= run.asked && progress.cancelled()) {
                        run.stopped = true;
                        break;
                    }
                    digits[0] = char('0' + suffix / 1000);
                    digits[1] = char('0' + suffix / 100 % 10);
                    digits[2] = char('0' + suffix / 10 % 10);
                    digits[3] = char('0' + suffix % 10);
                    queue.appendUtf8(number.constData(), int(number.size()));
                    ++generated;
                }
            }
            if (run.stopped)
                break;
        }
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (generated > 0)
        progress.flush(generated, generatingText(generated, total));

    // Keep what was inserted, also after a cancel or an error. Some errors make
    // the engine roll the whole transaction back; then nothing was kept.
    if (transaction->active())
        transaction->commit(); // a failure rolls back as it unwinds
    else
        generated = 0;
    transaction.reset();
    cache.reset(); // the run's pages go before the list is re-read
    if (failed)
        seam.error(Text::say("号码生成错误\r\n系统提示错误原因:") + failure, Text::say("错误"));
    if (generated > 0)
        ws.list.reopen();
    return generated;
}

Text sectionCapNotice()
{
    return Text::say("每次最多只能生成%1个号码，您已经选择了%2个号段，将会生成%1个号码。")
        .arg(kMaxSections * kNumbersPerSection)
        .arg(kMaxSections);
}

Text generatedSummary(qint64 count)
{
    return Text::say("共生成%1个号码").arg(count);
}

} // namespace qunfa
