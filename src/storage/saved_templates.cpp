/*
 * Keeps named message texts in the table saved_templates and words the messages about them. Names
 * are trimmed on every way in, so saving, finding and removing agree on the key whatever blanks
 * surround it. save() checks both texts first, then looks and writes in one transaction; its
 * result tells the caller whether to ask before calling again with replace set.
 */
#include "storage/saved_templates.h"

#include "storage/sqlite.h"

#include <QDateTime>

namespace qunfa {

namespace {

// The columns are taken by place, so each SELECT handed to this must list name, body, saved in
// that order.
SavedTemplate rowOf(Statement &s)
{
    return {s.text(0), s.text(1), s.text(2)};
}

} // namespace

QList<SavedTemplate> SavedTemplates::all()
{
    QList<SavedTemplate> out;
    Statement s = m_conn.prepare(QStringLiteral("SELECT name, body, saved FROM saved_templates ORDER BY name"));
    while (s.next())
        out.append(rowOf(s));
    return out;
}

std::optional<SavedTemplate> SavedTemplates::find(const QString &name)
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT name, body, saved FROM saved_templates WHERE name = ?"));
    s.bind(1, name.trimmed());
    if (!s.next())
        return std::nullopt;
    return rowOf(s);
}

SavedTemplates::Saved SavedTemplates::save(const QString &name, const QString &body, bool replace)
{
    if (const Text why = nameProblem(name); !why.isEmpty())
        throw Error(Error::Kind::Usage, why);
    if (const Text why = bodyProblem(body); !why.isEmpty())
        throw Error(Error::Kind::Usage, why);
    const QString key = name.trimmed();
    // Local time to the second; the text carries no zone offset.
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    // The look and the write in one transaction: a save of the same name by
    // another program on the home cannot slip in between.
    Transaction t(m_conn);
    Statement look = m_conn.prepare(QStringLiteral("SELECT 1 FROM saved_templates WHERE name = ?"));
    look.bind(1, key);
    const bool exists = look.next();
    // Nothing has been written at this point, so leaving without a commit loses nothing.
    if (exists && !replace)
        return Saved::Exists;
    if (exists) {
        // The new spelling of the name is kept with the new text.
        Statement s = m_conn.prepare(QStringLiteral("UPDATE saved_templates SET name = ?, body = ?, saved = ? WHERE name = ?"));
        s.bind(1, key).bind(2, body).bind(3, now).bind(4, key).run();
    } else {
        Statement s = m_conn.prepare(QStringLiteral("INSERT INTO saved_templates (name, body, saved) VALUES (?, ?, ?)"));
        s.bind(1, key).bind(2, body).bind(3, now).run();
    }
    t.commit();
    return exists ? Saved::Replaced : Saved::Added;
}

bool SavedTemplates::remove(const QString &name)
{
    Statement s = m_conn.prepare(QStringLiteral("DELETE FROM saved_templates WHERE name = ?"));
    s.bind(1, name.trimmed());
    // The count of deleted rows tells a removal from a name that was not there.
    return s.run() > 0;
}

Text SavedTemplates::nameProblem(const QString &name)
{
    const QString key = name.trimmed();
    if (key.isEmpty())
        return Text::say("模板名称不能为空");
    if (key.size() > kMaxName)
        return Text::say("模板名称太长：最多%1个字").arg(kMaxName);
    // Trimming has already taken line breaks and tabs off both ends, so only those inside the name
    // are refused: "abc" followed by a newline passes as "abc".
    for (const QChar c : key)
        if (c.category() == QChar::Other_Control)
            return Text::say("模板名称不能含有换行等控制字符");
    return {};
}

Text SavedTemplates::bodyProblem(const QString &body)
{
    // Trimmed for this test alone; save() stores the body with its leading and trailing blanks.
    if (body.trimmed().isEmpty())
        return Text::say("短信内容为空，没有可保存的模板");
    return {};
}

Text SavedTemplates::replaceQuestion(const QString &name)
{
    return Text::say("模板“%1”已存在，是否用当前短信内容替换它？").arg(name.trimmed());
}

Text SavedTemplates::notFound(const QString &name)
{
    return Text::say("没有名为“%1”的模板").arg(name.trimmed());
}

} // namespace qunfa
