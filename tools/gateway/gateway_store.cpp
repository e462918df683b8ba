/*
 * Keeps accounts, cards, nonces and the message log in SQLite and moves money between them in
 * transactions. The constructor opens the file, sets its sync mode and brings the tables up to
 * date before any method runs. A submission ends in deliver(), which charges, logs and keeps the
 * answer together, or finds its key closed by settle(); redeem() does the same for a card. key(),
 * deliver() and settle() share the submissions and withdrawn tables, so a key has either an answer
 * or a closing mark. purge() later deletes old keys and nonces, while reports() pages through the
 * log that deliver() wrote.
 */
#include "gateway_store.h"

#include "gateway/gateway_protocol.h"
#include "storage/schema.h"
#include "storage/sqlite.h"

#include <QDateTime>
#include <QFile>

namespace qunfa::gw {

// Works on digits alone, with no floating point: "0.08" splits into "0" and "08", the fraction is
// padded to "0800", and the result is 0 * 10000 + 800 = 800.
std::optional<qint64> parseMoney(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype dot = t.indexOf(u'.');
    const QString whole = dot < 0 ? t : t.left(dot);
    QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    // Both ".5" and "5." are refused. Twelve whole digits give at most 9999999999999999 units,
    // well inside a qint64, so the conversions below cannot overflow.
    if (whole.isEmpty() || whole.size() > 12 || frac.size() > 4 || (dot >= 0 && frac.isEmpty()))
        return std::nullopt;
    // Signs, inner spaces and a second dot fail here: "1.2.3" leaves "2.3" as its fraction.
    // QChar::isDigit would also let through digits of other scripts.
    for (QChar c : whole + frac)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    frac = frac.leftJustified(4, u'0');
    return whole.toLongLong() * 10000 + frac.toLongLong();
}

QString formatMoney(qint64 units)
{
    QString s = QString::number(units / 10000);
    // Padding to four places keeps the leading zeros: 800 gives "0800", then "08", and so "0.08".
    // For 1000000 the fraction is chopped to nothing and the text is "100" without a dot.
    QString frac = QStringLiteral("%1").arg(units % 10000, 4, 10, QLatin1Char('0'));
    while (frac.endsWith(u'0'))
        frac.chop(1);
    if (!frac.isEmpty())
        s += u'.' + frac;
    return s;
}

namespace {

QString isoTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

// Stores made before the steps were numbered have these tables at version 0.
void addFirstTables(Connection &conn)
{
    // IF NOT EXISTS lets this step run over a store that has the tables already and leave their
    // rows alone. The primary keys on (account, nonce) and (account, key) are what the inserts
    // below rely on to detect a repeat.
    conn.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS accounts(account TEXT PRIMARY KEY, password TEXT NOT NULL,"
        " balance INTEGER NOT NULL, price INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS cards(card TEXT PRIMARY KEY, password TEXT NOT NULL,"
        " value INTEGER NOT NULL, used_by TEXT, used_at TEXT);"
        "CREATE TABLE IF NOT EXISTS nonces(account TEXT NOT NULL, nonce BLOB NOT NULL, seen INTEGER NOT NULL,"
        " PRIMARY KEY(account, nonce)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS submissions(account TEXT NOT NULL, key BLOB NOT NULL,"
        " content BLOB NOT NULL, answer BLOB NOT NULL, at INTEGER NOT NULL,"
        " PRIMARY KEY(account, key)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS withdrawn(account TEXT NOT NULL, key BLOB NOT NULL, at INTEGER NOT NULL,"
        " PRIMARY KEY(account, key)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS delivered(id INTEGER PRIMARY KEY, at TEXT NOT NULL, account TEXT NOT NULL,"
        " number TEXT NOT NULL, part TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS health(id INTEGER PRIMARY KEY, at INTEGER NOT NULL);"));
}

// The store's own numbered steps (see applySchemaSteps); step 1: accounts,
// cards, nonces, kept answers, closed keys, the delivery log and the health
// probe's table.
// Step 2: what each delivered message's report will say, and when.
void addReports(Connection &conn)
{
    // Rows logged before this step get outcome 0 (Delivered), no error and report_at 0, so
    // reports() treats them as due at once.
    conn.exec(QStringLiteral(
        "ALTER TABLE delivered ADD COLUMN outcome INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE delivered ADD COLUMN error INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE delivered ADD COLUMN report_at INTEGER NOT NULL DEFAULT 0;"));
}

// The order counts: addReports alters a table that addFirstTables creates. A new step belongs at
// the end, since stores already in use have gone through the earlier ones.
constexpr SchemaStep kStoreSteps[] = {addFirstTables, addReports};

} // namespace

Store::Store(const QString &path) : m_conn(std::make_unique<Connection>(path, QString()))
{
    // Asked before opening, because opening can create the file and the answer would then be true
    // for a new store as well.
    const bool existed = QFile::exists(path);
    m_conn->openPlain();
    // The file holds the account passwords: only its owner may read it.
    if (!existed)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // FULL syncs the log at every commit: an answered submission, its
    // charge and its key survive a power cut, so a resend under the key
    // can never be delivered a second time.
    m_conn->exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"));
    applySchemaSteps(*m_conn, kStoreSteps);
}

Store::~Store() = default;

bool Store::addAccount(const Account &a)
{
    Statement s = m_conn->prepare(QStringLiteral("INSERT OR IGNORE INTO accounts(account, password, balance, price) VALUES(?,?,?,?)"));
    // A name already taken makes the insert change 0 rows, which gives false and leaves the old
    // password, balance and price as they were.
    return s.bind(1, a.name).bind(2, a.password).bind(3, a.balance).bind(4, a.price).run() == 1;
}

bool Store::addCard(const Card &c)
{
    Statement s = m_conn->prepare(QStringLiteral("INSERT OR IGNORE INTO cards(card, password, value) VALUES(?,?,?)"));
    return s.bind(1, c.number).bind(2, c.password).bind(3, c.value).run() == 1;
}

std::optional<Account> Store::account(const QString &name)
{
    Statement s = m_conn->prepare(QStringLiteral("SELECT password, balance, price FROM accounts WHERE account = ?"));
    s.bind(1, name);
    if (!s.next())
        return std::nullopt;
    return Account{name, s.text(0), s.integer(1), s.integer(2)};
}

std::vector<Account> Store::accounts()
{
    std::vector<Account> out;
    Statement s = m_conn->prepare(QStringLiteral("SELECT account, balance, price FROM accounts ORDER BY account"));
    // The password is left empty here, unlike in account(), so a listing does not carry it.
    while (s.next())
        out.push_back({s.text(0), {}, s.integer(1), s.integer(2)});
    return out;
}

std::optional<Card> Store::card(const QString &number)
{
    Statement s = m_conn->prepare(QStringLiteral("SELECT password, value, used_by FROM cards WHERE card = ?"));
    s.bind(1, number);
    if (!s.next())
        return std::nullopt;
    return Card{number, s.text(0), s.integer(1), !s.isNull(2)};
}

// One insert both checks and records, leaving no gap in which two requests could claim the same
// nonce. Nonces count per account: two accounts may use the same one.
bool Store::claimNonce(const QString &account, const QByteArray &nonce, qint64 now)
{
    Statement s = m_conn->prepare(QStringLiteral("INSERT OR IGNORE INTO nonces(account, nonce, seen) VALUES(?,?,?)"));
    return s.bind(1, account).bindBlob(2, nonce).bind(3, now).run() == 1;
}

// Reads without a transaction, so the state may change before the caller acts on it; deliver()
// therefore looks at withdrawn again for itself.
KeyRecord Store::key(const QString &account, const QByteArray &key)
{
    Statement s = m_conn->prepare(QStringLiteral("SELECT content, answer FROM submissions WHERE account = ? AND key = ?"));
    s.bind(1, account).bindBlob(2, key);
    if (s.next())
        return {KeyRecord::Stored, s.blob(0), s.blob(1)};
    Statement closed = m_conn->prepare(QStringLiteral("SELECT 1 FROM withdrawn WHERE account = ? AND key = ?"));
    closed.bind(1, account).bindBlob(2, key);
    return {closed.next() ? KeyRecord::Withdrawn : KeyRecord::None, {}, {}};
}

std::optional<QByteArray> Store::settle(const QString &account, const QByteArray &key, qint64 now)
{
    Transaction t(*m_conn);
    std::optional<QByteArray> answer;
    {
        Statement s = m_conn->prepare(QStringLiteral("SELECT answer FROM submissions WHERE account = ? AND key = ?"));
        s.bind(1, account).bindBlob(2, key);
        if (s.next())
            answer = s.blob(0);
    }
    if (answer) {
        t.commit();
        return answer;
    }
    // OR IGNORE keeps the first closing time when a status request is repeated, so the retention
    // in purge() runs from the first close.
    Statement close = m_conn->prepare(QStringLiteral("INSERT OR IGNORE INTO withdrawn(account, key, at) VALUES(?,?,?)"));
    close.bind(1, account).bindBlob(2, key).bind(3, now).run();
    t.commit();
    return std::nullopt;
}

// Returns before the commit leave nothing behind, and an exception from a callback likewise undoes
// the charge and the log rows. Note the units: now is in seconds, plan.dueMs in milliseconds.
Delivered Store::deliver(const QString &account, const QByteArray &key, const QByteArray &content,
                         const QString &part, const QStringList &numbers, qint64 charge, qint64 now,
                         const std::function<QByteArray(qint64)> &answer, const ReportPlan &plan,
                         const QStringList &texts)
{
    Transaction t(*m_conn);
    // Checked in the transaction that would keep the key, so that a status
    // request and a submission cannot both win.
    Statement closed = m_conn->prepare(QStringLiteral("SELECT 1 FROM withdrawn WHERE account = ? AND key = ?"));
    closed.bind(1, account).bindBlob(2, key);
    if (closed.next())
        return {Delivered::Withdrawn, {}};
    // The balance test is part of the update, so the balance cannot go below zero: a charge of 800
    // against 700 matches no row. An unknown account matches none either and is also reported as
    // ShortBalance.
    Statement pay = m_conn->prepare(QStringLiteral("UPDATE accounts SET balance = balance - ?1 WHERE account = ?2 AND balance >= ?1"));
    if (pay.bind(1, charge).bind(2, account).run() != 1)
        return {Delivered::ShortBalance, {}};
    Statement log = m_conn->prepare(QStringLiteral(
        "INSERT INTO delivered(at, account, number, part, outcome, error, report_at) VALUES(?,?,?,?,?,?,?)"));
    // These values are bound once and stay for all rows; the loop rebinds only what differs. texts
    // is expected to be empty or to hold one entry per number.
    log.bind(1, isoTime(now)).bind(2, account).bind(4, part).bind(7, plan.dueMs);
    // One writer at a time (the transaction), so the IDs of one delivery follow each other.
    qint64 first = 0;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const auto [outcome, error] = plan.outcome ? plan.outcome() : std::pair{ReportOutcome::Delivered, 0};
        if (i < texts.size())
            log.bind(4, texts[i]);
        log.bind(3, numbers[i]).bind(5, qint64(outcome)).bind(6, qint64(error)).run();
        // SQLite gives out row IDs from 1 here, so 0 can stand for "not set yet". With no numbers,
        // answer() receives 0.
        if (first == 0)
            first = m_conn->lastInsertId();
    }
    const QByteArray reply = answer(first);
    // A plain INSERT, without OR IGNORE: a key that already has an answer breaks the primary key
    // instead of being passed over along with a second charge.
    Statement keep = m_conn->prepare(QStringLiteral("INSERT INTO submissions(account, key, content, answer, at) VALUES(?,?,?,?,?)"));
    keep.bind(1, account).bindBlob(2, key).bindBlob(3, content).bindBlob(4, reply).bind(5, now).run();
    t.commit();
    return {Delivered::Done, reply};
}

QByteArray Store::redeem(const QString &card, const QString &account, qint64 now, const QByteArray &key,
                         const QByteArray &content, const std::function<QByteArray(qint64)> &answer)
{
    Transaction t(*m_conn);
    // Marking comes before crediting, and used_by IS NULL lets just one redemption through. An
    // unknown card changes no row either and ends in the same error.
    Statement mark = m_conn->prepare(QStringLiteral("UPDATE cards SET used_by = ?, used_at = ? WHERE card = ? AND used_by IS NULL"));
    if (mark.bind(1, account).bind(2, isoTime(now)).bind(3, card).run() != 1)
        throw StoreError(QStringLiteral("card already used"));
    Statement credit = m_conn->prepare(QStringLiteral("UPDATE accounts SET balance = balance + (SELECT value FROM cards WHERE card = ?)"
                      " WHERE account = ?"));
    credit.bind(1, card).bind(2, account).run();
    Statement read = m_conn->prepare(QStringLiteral("SELECT balance FROM accounts WHERE account = ?"));
    read.bind(1, account);
    read.next();
    const QByteArray reply = answer(read.integer(0));
    // Without a key the card is still redeemed, but no answer is kept for a resend to find.
    if (!key.isEmpty()) {
        Statement keep = m_conn->prepare(QStringLiteral("INSERT INTO submissions(account, key, content, answer, at) VALUES(?,?,?,?,?)"));
        keep.bind(1, account).bindBlob(2, key).bindBlob(3, content).bindBlob(4, reply).bind(5, now).run();
    }
    t.commit();
    return reply;
}

void Store::purge(qint64 now)
{
    Statement nonces = m_conn->prepare(QStringLiteral("DELETE FROM nonces WHERE seen < ?"));
    // Allows for a clock that is off in either direction, plus a minute: with a skew of 300
    // seconds, nonces seen more than 660 seconds ago go.
    nonces.bind(1, now - 2 * gateway::kMaxClockSkewSecs - 60).run();
    // A client settles an interrupted run at its next start, which may be
    // days later: keys are kept for 30 days.
    Statement keys = m_conn->prepare(QStringLiteral("DELETE FROM submissions WHERE at < ?"));
    keys.bind(1, now - gateway::kKeyRetentionSecs).run();
    // Closed keys stay as long as kept answers; once the mark is gone, deliver() would accept the
    // key again.
    Statement closed = m_conn->prepare(QStringLiteral("DELETE FROM withdrawn WHERE at < ?"));
    closed.bind(1, now - gateway::kKeyRetentionSecs).run();
}

void Store::probeWrite(qint64 now)
{
    Transaction t(*m_conn);
    // The fixed id 1 with OR REPLACE keeps the table at one row however often the probe runs.
    Statement s = m_conn->prepare(QStringLiteral("INSERT OR REPLACE INTO health(id, at) VALUES(1, ?)"));
    s.bind(1, now).run();
    t.commit();
}

QString Store::journalMode()
{
    Statement s = m_conn->prepare(QStringLiteral("PRAGMA journal_mode"));
    return s.next() ? s.text(0) : QString();
}

int Store::synchronousLevel()
{
    Statement s = m_conn->prepare(QStringLiteral("PRAGMA synchronous"));
    // SQLite's levels start at 0 (OFF), so -1 cannot be mistaken for one of them.
    return s.next() ? int(s.integer(0)) : -1;
}

std::vector<Delivery> Store::deliveries(const QString &account)
{
    std::vector<Delivery> out;
    Statement s = m_conn->prepare(account.isEmpty()
            ? QStringLiteral("SELECT id, at, account, number, part, outcome, error FROM delivered ORDER BY id")
            : QStringLiteral("SELECT id, at, account, number, part, outcome, error FROM delivered WHERE account = ? ORDER BY id"));
    // The query for all accounts has no placeholder, so there is nothing to bind when the name is
    // empty.
    if (!account.isEmpty())
        s.bind(1, account);
    while (s.next())
        out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), ReportOutcome(s.integer(5)),
                       int(s.integer(6))});
    return out;
}

std::vector<Report> Store::reports(const QString &account, qint64 after, int limit, qint64 nowMs, qint64 *next)
{
    std::vector<Report> out;
    *next = after;
    // Messages that never report are passed over; their number is bounded
    // by the page, so that one answer never reads without end.
    Statement s = m_conn->prepare(QStringLiteral(
        "SELECT id, number, outcome, error, report_at FROM delivered WHERE account = ? AND id > ? ORDER BY id LIMIT ?"));
    // Reads up to four rows per report wanted, 40 for a limit of 10. If all 40 are Expired the
    // page is empty yet *next has moved on, so an empty page does not prove that the log is
    // exhausted.
    s.bind(1, account).bind(2, after).bind(3, qint64(limit) * 4);
    while (s.next() && int(out.size()) < limit) {
        const auto outcome = ReportOutcome(s.integer(2));
        if (outcome != ReportOutcome::Expired) {
            // Leaves *next at the row before. After cursor 10, with 11 expired, 12 due and 13 not
            // yet due, the page holds 12 and *next is 12, so the next call starts at 13 again.
            if (s.integer(4) > nowMs)
                break;
            out.push_back({s.integer(0), s.text(1), outcome, int(s.integer(3)), s.integer(4)});
        }
        *next = s.integer(0);
    }
    return out;
}

} // namespace qunfa::gw
