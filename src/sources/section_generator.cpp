#include "section_generator.h"

#include <QByteArray>
#include <exception>
#include <optional>

namespace qunfa {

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

qint64 generateSectionNumbers(Workspace &ws, const QStringList &prefixes, ProgressSink &sink, MessageSeam &seam)
{
    Connection &conn = ws.connection;
    const qint64 total = prefixes.size() * kNumbersPerSection;
    sink.setMaximum(total);
    ThrottledProgress progress(sink);
    qint64 generated = 0;
    QString failure;
    bool failed = false;

    std::optional<JobCache> cache;
    cache.emplace(conn, ws.list.rowCount() + total);
    conn.begin();
    try {
        Statement insert = conn.prepare(QStringLiteral("insert into SendQueue (Mobile) values(?)"));
        for (const QString &prefix : prefixes) {
            if (progress.cancelled())
                break;
            // One buffer per section; only the last four bytes change per number.
            QByteArray number = prefix.left(7).toUtf8();
            const int head = int(number.size());
            number.append("0000");
            char *digits = number.data() + head;
            for (int suffix = 0; suffix < kNumbersPerSection; ++suffix) {
                if (progress.cancelled())
                    break;
                digits[0] = char('0' + suffix / 1000);
                digits[1] = char('0' + suffix / 100 % 10);
                digits[2] = char('0' + suffix / 10 % 10);
                digits[3] = char('0' + suffix % 10);
                insert.bindUtf8(1, number.constData(), int(number.size()));
                insert.run();
                insert.reset();
                ++generated;
                progress.step(generated, [&] { return QStringLiteral("数据导入中...%1/%2").arg(generated).arg(total); });
            }
        }
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (generated > 0)
        progress.flush(generated, QStringLiteral("数据导入中...%1/%2").arg(generated).arg(total));

    // Keep what was inserted, also after a cancel or an error. Some errors make
    // the engine roll the whole transaction back; then nothing was kept.
    if (conn.inTransaction()) {
        try {
            conn.commit();
        } catch (...) {
            conn.rollback();
            throw;
        }
    } else {
        generated = 0;
    }
    cache.reset(); // the run's pages go before the list is re-read
    if (failed)
        seam.error(QStringLiteral("号码生成错误\r\n系统提示错误原因:") + failure, QStringLiteral("错误"));
    if (generated > 0)
        ws.list.reopen();
    return generated;
}

QString sectionCapNotice()
{
    return QStringLiteral("每次最多只能生成%1个号码，您已经选择了%2个号段，将会生成%1个号码。")
        .arg(kMaxSections * kNumbersPerSection)
        .arg(kMaxSections);
}

QString generatedSummary(qint64 count)
{
    return QStringLiteral("共生成%1个号码").arg(count);
}

} // namespace qunfa
