/*
 * Maps the values of a row's extra columns to one separated string and back, and keeps the column
 * names whose order gives each value its place. Writers get positions from addNames() and build
 * the string with an encoder; readers split it again with decode(), using the number of names.
 */
#include "storage/recipient_fields.h"

#include "storage/sqlite.h"

namespace qunfa {

QStringList RecipientFields::names(Connection &conn)
{
    QStringList out;
    Statement s = conn.prepare(QStringLiteral("SELECT Name FROM queue_fields ORDER BY Position"));
    while (s.next())
        out.append(s.text(0));
    return out;
}

QList<int> RecipientFields::addNames(Connection &conn, const QStringList &wanted)
{
    QStringList kept = names(conn);
    QList<int> positions;
    Statement add = conn.prepare(QStringLiteral("INSERT INTO queue_fields (Position, Name) VALUES (?, ?)"));
    for (const QString &name : wanted) {
        qsizetype at = kept.indexOf(name);
        // A new name takes the next free position and joins kept at once, so a name given twice is
        // stored once: with A and B kept, the names B, C, C give 1, 2, 2.
        if (at < 0) {
            at = kept.size();
            add.bind(1, qint64(at)).bind(2, name).run();
            kept.append(name);
        }
        positions.append(int(at));
    }
    return positions;
}

void RecipientFields::clearNames(Connection &conn)
{
    conn.exec(QStringLiteral("DELETE FROM queue_fields"));
}

void RecipientFields::appendClean(QString &out, QStringView value)
{
    const qsizetype from = out.size();
    out.append(value);
    // Taken after the append, which may move the buffer; starting at from leaves separators
    // already in out untouched.
    QChar *c = out.data() + from;
    for (QChar *end = out.data() + out.size(); c != end; ++c)
        if (c->unicode() < 0x20)
            *c = u' ';
}

QString RecipientFields::clean(QStringView value)
{
    QString out;
    appendClean(out, value);
    return out;
}

QString RecipientFields::encode(const QStringList &values)
{
    qsizetype last = values.size();
    // Only the tail is dropped; an empty value in the middle keeps its separator, so a, empty, b,
    // empty is stored as a, two separators, b.
    while (last > 0 && values[last - 1].isEmpty())
        --last;
    if (last == 0)
        return {};
    QString out;
    for (qsizetype i = 0; i < last; ++i) {
        if (i > 0)
            out += QChar(kSeparator);
        appendClean(out, values[i]);
    }
    return out;
}

QStringList RecipientFields::decode(QStringView stored, qsizetype count)
{
    QStringList out;
    out.reserve(count);
    if (!stored.isEmpty())
        for (QStringView v : stored.split(QChar(kSeparator)))
            if (out.size() < count)
                out.append(v.toString());
    while (out.size() < count)
        out.append(QString());
    return out;
}

RecipientFields::Encoder::Encoder(const QList<int> &positions)
{
    for (qsizetype i = 0; i < positions.size(); ++i) {
        // Turns the mapping round, with -1 for names that get no value: positions 2, 0 become 1,
        // -1, 0, and the values x, y are then stored as y, two separators, x.
        if (positions[i] >= m_valueAt.size())
            m_valueAt.resize(positions[i] + 1, -1);
        m_valueAt[positions[i]] = int(i);
    }
}

QString RecipientFields::Encoder::encode(const QStringView *values) const
{
    QString out;
    for (qsizetype p = 0; p < m_valueAt.size(); ++p) {
        if (p > 0)
            out += QChar(kSeparator);
        if (m_valueAt[p] >= 0)
            appendClean(out, values[m_valueAt[p]]);
    }
    // Values never hold the separator, so trailing ones end empty values.
    qsizetype end = out.size();
    while (end > 0 && out[end - 1] == QChar(kSeparator))
        --end;
    if (end == 0)
        return {};
    out.truncate(end);
    return out;
}

} // namespace qunfa
