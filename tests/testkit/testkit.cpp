#include "testkit.h"

#include "schema.h"

#include <QTest>

namespace qunfa::test {

void ScriptedSeam::inform(const QString &text, const QString &caption)
{
    messages.push_back({QStringLiteral("inform"), text, caption});
}

void ScriptedSeam::warn(const QString &text, const QString &caption)
{
    messages.push_back({QStringLiteral("warn"), text, caption});
}

void ScriptedSeam::error(const QString &text, const QString &caption)
{
    messages.push_back({QStringLiteral("error"), text, caption});
}

bool ScriptedSeam::askYesNo(const QString &text, const QString &caption)
{
    messages.push_back({QStringLiteral("ask"), text, caption});
    if (answers.empty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected question: ") + text), __FILE__, __LINE__);
        return false;
    }
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

QStringList ScriptedSeam::texts() const
{
    QStringList out;
    for (const auto &m : messages)
        out << m.text;
    return out;
}

TempHome::TempHome(bool withReferenceData, const QString &password) : m_password(password)
{
    Connection conn(paths().database(), password);
    conn.create();
    createSchema(conn);
    if (withReferenceData)
        addReferenceData(conn);
}

void addReferenceData(Connection &conn)
{
    conn.exec(QStringLiteral(
        "INSERT INTO province VALUES (1,'甲省'),(2,'乙省');"
        "INSERT INTO city VALUES (11,1,'甲一市'),(12,1,'甲二市'),(21,2,'乙一市');"
        "INSERT INTO SectionNum VALUES"
        " ('1380011',11,0),('1380012',11,0),('1300011',11,1),"
        " ('1390012',12,0),('1310012',12,1),('1310013',12,1),"
        " ('1350021',21,0),('1860021',21,1);"));
}

void fillQueue(Connection &conn, const QStringList &numbers)
{
    conn.begin();
    Statement s = conn.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES (?)"));
    for (const QString &n : numbers) {
        s.bind(1, n).run();
        s.reset();
    }
    conn.commit();
}

QStringList queueNumbers(Connection &conn)
{
    QStringList out;
    Statement s = conn.prepare(QStringLiteral("SELECT Mobile FROM sendqueue ORDER BY ID"));
    while (s.next())
        out << s.text(0);
    return out;
}

} // namespace qunfa::test
