/*
 * Keeps the optout table of numbers that receive nothing more, and tells which replies ask to be
 * put there. A number passes through OptOutList::key() before it is written, deleted or looked up,
 * so that one number typed in two ways is one row. Reply words are compared through
 * OptOutWords::key() in the same way; the operator's own words come from the settings, not the
 * database. Adding, removing and taking over a queue end in apply(), with one transaction a call.
 * ScratchQueue builds an in-memory workspace whose numbers can be handed to addQueue().
 */
#include "sending/opt_out.h"

#include <QRegularExpression>

#include "core/app_paths.h"
#include "storage/recipient_db.h"
#include "storage/settings.h"
#include "storage/schema.h"
#include "storage/send_queue.h"
#include "storage/workspace.h"

#include <QDateTime>
#include <memory>

namespace qunfa {

OptOutList::OptOutList(Connection &conn) : m_conn(conn) {}

QString OptOutList::key(QStringView number)
{
    QString digits;
    digits.reserve(number.size());
    // Only ASCII digits count: a number typed wholly in full-width digits gives an empty key.
    for (const QChar c : number)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    // Length and prefix are tested together: "+86 138-0013-8000" gives the 13 digits 8613800138000
    // and loses the first two, while a 13-digit number with another start keeps them all.
    if (digits.size() == 13 && digits.startsWith(QLatin1String("861")))
        digits.remove(0, 2);
    else if (digits.size() == 15 && digits.startsWith(QLatin1String("00861")))
        digits.remove(0, 4);
    return digits;
}

bool OptOutList::looksTyped(QStringView text)
{
    // The first sign after blanks and an optional plus must be a digit, so "(010) 123" does not
    // pass although its key is 010123.
    static const QRegularExpression written(QStringLiteral("^\\s*\\+?[0-9][0-9 ()-]*\\s*$"));
    return written.match(text).hasMatch() && !key(text).isEmpty();
}

bool OptOutList::isOptOutReply(const QString &text, const QStringList &extraWords)
{
    const QString reply = OptOutWords::key(text);
    if (reply.isEmpty())
        return false;
    // Whole keys are compared, never parts: " td " matches TD, "TD please" does not.
    for (const QStringList *words : {&OptOutWords::builtIn(), &extraWords})
        for (const QString &word : *words)
            if (OptOutWords::key(word) == reply)
                return true;
    return false;
}

const QStringList &OptOutWords::builtIn()
{
    static const QStringList words{QStringLiteral("T"), QStringLiteral("TD"), QStringLiteral("退订")};
    return words;
}

QString OptOutWords::key(const QString &word)
{
    // NFKC turns full-width letters and the ideographic space into the
    // narrow ones that phones' Chinese keyboards often type instead.
    return word.normalized(QString::NormalizationForm_KC).trimmed().toCaseFolded();
}

bool OptOutWords::storable(const QString &word)
{
    // The comma is looked for in the word as typed, because add() stores that form and not the
    // key.
    return !key(word).isEmpty() && !word.contains(u',');
}

OptOutWords::OptOutWords(const AppPaths &paths) : m_paths(paths) {}

QStringList OptOutWords::extra() const
{
    QStringList words;
    for (const QString &w : Settings(m_paths).optOutWords())
        if (!key(w).isEmpty())
            words.append(w.trimmed());
    return words;
}

OptOutWords::Change OptOutWords::add(const QStringList &words)
{
    Change c;
    QStringList kept = extra();
    for (const QString &w : words) {
        // kept grows inside the loop, so a repeat within one call is caught too: "stop" and "STOP"
        // together give one changed and one ignored word.
        if (!storable(w) || OptOutList::isOptOutReply(w, kept)) {
            c.ignored.append(w.trimmed());
        } else {
            kept.append(w.trimmed());
            c.changed.append(w.trimmed());
        }
    }
    if (!c.changed.isEmpty())
        Settings(m_paths).setOptOutWords(kept);
    return c;
}

OptOutWords::Change OptOutWords::remove(const QStringList &words)
{
    Change c;
    QStringList kept = extra();
    for (const QString &w : words) {
        const QString k = key(w);
        const qsizetype before = kept.size();
        // Every stored spelling with the same key goes, yet the word is reported once.
        kept.removeIf([&k](const QString &stored) { return key(stored) == k; });
        (kept.size() < before ? c.changed : c.ignored).append(w.trimmed());
    }
    if (!c.changed.isEmpty())
        Settings(m_paths).setOptOutWords(kept);
    return c;
}

Text optOutImportReport(const OptOutList::Change &c)
{
    Text text = Text::say("导入完成，退订名单新增%1个号码").arg(c.changed);
    // ignored includes notNumbers: 5 ignored with 2 that are no numbers leave 3 already on the
    // list.
    const qint64 present = c.ignored - c.notNumbers;
    if (present > 0)
        text = text + Text::say("，%1个已在名单中").arg(present);
    if (c.notNumbers > 0)
        text = text + Text::say("，%1个不是号码").arg(c.notNumbers);
    return text;
}

OptOutList::Change OptOutList::apply(const QStringList &numbers, bool adding)
{
    Change c;
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    Transaction t(m_conn);
    {
        // Both dialects skip a number already listed, which keeps its first added time and leaves
        // changes() at 0. The inner block ends the statement's life before the commit.
        const QString add = m_conn.isPostgres()
            ? QStringLiteral("INSERT INTO optout (number, added) VALUES (?, ?) ON CONFLICT DO NOTHING")
            : QStringLiteral("INSERT OR IGNORE INTO optout (number, added) VALUES (?, ?)");
        Statement s = m_conn.prepare(adding ? add : QStringLiteral("DELETE FROM optout WHERE number = ?"));
        for (const QString &n : numbers) {
            const QString k = key(n);
            if (k.isEmpty()) {
                ++c.ignored;
                ++c.notNumbers;
                continue;
            }
            // Parameter 2 exists only in the INSERT; the DELETE takes the key alone.
            s.bind(1, k);
            if (adding)
                s.bind(2, now);
            s.run();
            s.reset();
            if (m_conn.changes() > 0)
                ++c.changed;
            else
                ++c.ignored;
        }
    }
    t.commit();
    return c;
}

OptOutList::Change OptOutList::add(const QStringList &numbers) { return apply(numbers, true); }

OptOutList::Change OptOutList::remove(const QStringList &numbers) { return apply(numbers, false); }

OptOutList::Change OptOutList::addQueue(Connection &source)
{
    // The numbers are read from source into memory first, then written through this list's own
    // connection, so the two may be different databases.
    return add(SendQueue(source).numbers());
}

qint64 OptOutList::clear()
{
    m_conn.exec(QStringLiteral("DELETE FROM optout"));
    return m_conn.changes();
}

qint64 OptOutList::count()
{
    Statement s = m_conn.prepare(QStringLiteral("SELECT count(*) FROM optout"));
    return s.next() ? s.integer(0) : 0;
}

QStringList OptOutList::numbers()
{
    QStringList out;
    Statement s = m_conn.prepare(QStringLiteral("SELECT number FROM optout ORDER BY number"));
    while (s.next())
        out.append(s.text(0));
    return out;
}

bool OptOutList::contains(QStringView number)
{
    const QString k = key(number);
    if (k.isEmpty())
        return false;
    // Prepared once and kept for later calls, as a run may ask about many numbers.
    if (!m_contains)
        m_contains.emplace(m_conn.prepare(QStringLiteral("SELECT 1 FROM optout WHERE number = ?")));
    m_contains->bind(1, k);
    const bool listed = m_contains->next();
    // Ends the read, so that the kept statement does not stay open on the connection and can be
    // bound again.
    m_contains->reset();
    return listed;
}

struct ScratchQueue::Parts {
    // The connection must stay the first member: list and command are built on it, and members are
    // destroyed in reverse order, so it outlives them.
    Connection conn{QStringLiteral(":memory:"), QStringLiteral("scratch")};
    ListQuery list{conn};
    Command command{conn};
    std::unique_ptr<Workspace> ws;
};

ScratchQueue::ScratchQueue(const Workspace &like) : m(new Parts)
{
    m->conn.create();
    createQueueTable(m->conn);
    m->ws = std::make_unique<Workspace>(Workspace{like.paths, m->conn, m->list, m->command});
    // Opened last, because the queue table must exist before the list reads it.
    m->list.open();
}

ScratchQueue::~ScratchQueue() { delete m; }

Workspace &ScratchQueue::workspace() { return *m->ws; }

Connection &ScratchQueue::connection() { return m->conn; }

} // namespace qunfa
