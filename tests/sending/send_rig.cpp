/*
 * Gives a send engine a complete surrounding in which whatever it does leaves a record. The rig's
 * constructor opens the database, fills the queue and opens the list, and only then attaches its
 * counters and the statement trace, so setup work is not counted as part of a run. Pauses are
 * noted and not waited for, and questions about open submissions go to the test's decider or,
 * without one, to the scripted seam. The fake progress writes into a log owned by the rig, which
 * tests read afterwards.
 */
#include "send_rig.h"

#include "storage/ini_file_rm.h"
#include "storage/settings.h"

#include <QTest>
#include <sqlite3.h>

namespace qunfa::test {

// Removes one line per call, ignoring case, so a number entered twice keeps its second line.
// Returns false when nothing matched.
bool FakeBox::removeFirstLineEqual(const QString &number)
{
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i].compare(number, Qt::CaseInsensitive) == 0) {
            content.removeAt(i);
            return true;
        }
    }
    return false;
}

ProgressSink &FakeProgress::open(const QString &caption, const QString &text)
{
    ++m_log.opened;
    m_log.caption = caption;
    m_log.texts << text;
    ++m_log.shown;
    // Opening again after a close is allowed and makes pumping valid once more.
    m_closed = false;
    return *this;
}

void FakeProgress::close()
{
    m_closed = true;
    ++m_log.closed;
}

void FakeProgress::pump()
{
    // On failure QVERIFY2 records the error and returns, so a late pump is neither counted nor
    // passed to onPump.
    QVERIFY2(!m_closed, "pump after close");
    ++m_log.pumps;
    if (m_log.onPump)
        m_log.onPump();
}

namespace {

// Every removal of a queue row, with its values.
int traceStatement(unsigned, void *ctx, void *stmt, void *sql)
{
    const QString text = QString::fromUtf8(static_cast<const char *>(sql));
    if (text.startsWith(QLatin1String("delete from sendqueue"), Qt::CaseInsensitive)) {
        // The text passed in may still hold placeholders; the expanded form has the bound values.
        // SQLite allocates it, so it must be released with sqlite3_free.
        char *expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt));
        static_cast<QStringList *>(ctx)->append(QString::fromUtf8(expanded));
        sqlite3_free(expanded);
    }
    return 0;
}

} // namespace

Rig::Rig(const QStringList &queue, const QStringList &lines, const QString &message, Gateway *other)
    : conn(home.paths().database(), home.password()), list(conn), command(conn), ws{home.paths(), conn, list, command},
      engine(SendDependencies{ws, box, host, other ? *other : gateway, seam,
                              progress,
                              [this](int ms) {
                                  pauses << ms;
                                  if (onPause)
                                      onPause();
                              },
                              [this](const std::vector<JournalEntry> &open, qint64 listCount) {
                                  pendingShown.push_back(open);
                                  if (decide)
                                      return decide(open, listCount);
                                  return seam.askYesNo(SendEngine::pendingQuestion(open, listCount))
                                      ? PendingChoice::Resend
                                      : PendingChoice::Cancel;
                              }})
{
    gateway.describeWith = [](int code) { return QStringLiteral("原因%1").arg(-code); };
    conn.open();
    fillQueue(conn, queue);
    list.open();
    // Set after the first open, so openings starts at 0 for the run.
    list.afterOpen = [this] { ++openings; };
    box.content = lines;
    host.message = message;
    sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, traceStatement, &deletes);
}

Rig::~Rig()
{
    // The trace points at deletes, which is destroyed before conn, so it is detached first.
    sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
}

double Rig::storedFloat(const QString &key)
{
    // The odd default tells a missing key from a stored 0.
    return TIniFileRM(home.paths().config()).ReadFloat(cfg::kSms, key, -12345.0);
}

void Rig::setBalance(double balance)
{
    TIniFileRM(home.paths().config()).WriteFloat(cfg::kSms, cfg::kBalance, balance);
}

QStringList mobiles(int n, int first)
{
    QStringList out;
    // Padded to eight digits: mobiles(2, 5) gives 13800000005 and 13800000006.
    for (int i = first; i < first + n; ++i)
        out << QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
    return out;
}

QStringList fixedLines(int n, int first)
{
    QStringList out;
    for (int i = first; i < first + n; ++i)
        out << QStringLiteral("010%1").arg(i, 8, 10, QLatin1Char('0'));
    return out;
}

QString distinctText(int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += QChar(0x4E00 + i);
    return out;
}

} // namespace qunfa::test
