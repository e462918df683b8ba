#include "storage/schema.h"


#include "storage/recipient_db.h"
#include "storage/sqlite.h"
#include <iterator>

namespace qunfa {

void createQueueTable(Connection &conn)
{
    // AUTOINCREMENT: an ID is never reused, so IDs grow with insertion even
    // after the newest rows were deleted.
    conn.exec(QStringLiteral("CREATE TABLE sendqueue (ID INTEGER PRIMARY KEY AUTOINCREMENT, Mobile TEXT COLLATE NOCASE,"
                             " Fields TEXT);"
                             "CREATE TABLE queue_fields (Position INTEGER PRIMARY KEY, Name TEXT NOT NULL UNIQUE)"));
}

void createSchema(Connection &conn)
{
    if (conn.isPostgres()) {
        migrateSchema(conn);
        return;
    }
    createQueueTable(conn);
    conn.exec(QStringLiteral(
        "CREATE INDEX sendqueue_mobile ON sendqueue(Mobile);"
        "CREATE TABLE province (ID INTEGER PRIMARY KEY, provName TEXT NOT NULL);"
        "CREATE TABLE city (ID INTEGER PRIMARY KEY, provid INTEGER NOT NULL REFERENCES province(ID),"
        " CityName TEXT NOT NULL);"
        "CREATE INDEX city_provid ON city(provid);"
        "CREATE TABLE SectionNum (mob_head TEXT NOT NULL, CityId INTEGER NOT NULL REFERENCES city(ID),"
        " mob_type INTEGER NOT NULL);"
        "CREATE INDEX sectionnum_city ON SectionNum(CityId, mob_type);"
        "CREATE TABLE CarrierPrefix (prefix TEXT PRIMARY KEY, mob_type INTEGER NOT NULL);"
        "CREATE VIEW v_SectionNum AS SELECT s.mob_head AS mob_head, c.provid AS ProvId,"
        " s.mob_type AS mob_type, s.CityId AS CityId FROM SectionNum s JOIN city c ON c.ID = s.CityId;"));
    migrateSchema(conn);
}

namespace {

bool hasColumn(Connection &conn, const QString &table, const QString &column)
{
    Statement s = conn.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (s.next())
        if (s.text(1) == column)
            return true;
    return false;
}

// Adds a column that a later version brought to a table of an older file.
void addColumn(Connection &conn, const QString &table, const QString &column, const QString &type)
{
    if (!hasColumn(conn, table, column))
        conn.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type));
}

// Files of version 0 may hold some of these tables already, made by the
// version that brought them, some without the columns that came later.
void addLedger(Connection &conn)
{
    // The entry is written once; its progress lives in a row of its own, so
    // that recording an acceptance rewrites a few bytes, not the batch.
    // Finished entries are dropped with the next claim or at the end of the
    // run, whose pages the next entry then reuses.
    conn.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS send_journal (id INTEGER PRIMARY KEY, run TEXT NOT NULL, created TEXT NOT NULL,"
        " idem_key TEXT NOT NULL, parts TEXT NOT NULL, extra TEXT NOT NULL, size INTEGER NOT NULL,"
        " comma_text TEXT NOT NULL, queue_ids TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS send_progress (entry INTEGER PRIMARY KEY, next_part INTEGER NOT NULL,"
        " done INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS send_refused (id INTEGER PRIMARY KEY, at TEXT NOT NULL, number TEXT,"
        " part INTEGER NOT NULL, code INTEGER NOT NULL, reason TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS optout (number TEXT PRIMARY KEY, added TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS send_runs (run TEXT PRIMARY KEY, started TEXT NOT NULL, ended TEXT,"
        " message TEXT NOT NULL, planned INTEGER NOT NULL, delivered INTEGER NOT NULL, refused INTEGER NOT NULL,"
        " opted_out INTEGER NOT NULL, parts INTEGER NOT NULL, messages INTEGER NOT NULL, cost REAL NOT NULL,"
        " outcome TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS send_charges (id INTEGER PRIMARY KEY CHECK (id = 1), units INTEGER NOT NULL);"));
    // in_flight came with gateways that have no idempotency keys: the part
    // sent and not answered yet (NULL: none).
    addColumn(conn, QStringLiteral("send_progress"), QStringLiteral("in_flight"), QStringLiteral("INTEGER"));
    // run came with the send records: the run whose answer refused the number.
    addColumn(conn, QStringLiteral("send_refused"), QStringLiteral("run"), QStringLiteral("TEXT"));
}

// Delivery reports. A row per number of a run, in the order accepted (so a
// run's numbers lie in one range of row IDs: no index on run is kept up),
// with the state of the number and of its first part's message, found by
// the gateway's message ID (or, for a gateway that gives none, by run, part
// and number); a row for each further part's message, pointing at its
// number. Message IDs are not unique: another gateway may give one again. Per run the numbers' states
// counted as reports change them; where each gateway's report stream was
// read up to. The journal's progress keeps the first number row of an
// entry, so that a later part finds its numbers without a lookup.
void addDeliveryLog(Connection &conn)
{
    conn.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS delivery_runs (id INTEGER PRIMARY KEY, run TEXT NOT NULL UNIQUE,"
        " parts INTEGER NOT NULL, last_accepted INTEGER NOT NULL, first_row INTEGER NOT NULL,"
        " last_row INTEGER NOT NULL, waiting INTEGER NOT NULL DEFAULT 0, delivered INTEGER NOT NULL DEFAULT 0,"
        " failed INTEGER NOT NULL DEFAULT 0, expired INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS delivery (id INTEGER PRIMARY KEY, run INTEGER NOT NULL, number TEXT NOT NULL,"
        " parts INTEGER NOT NULL, state INTEGER NOT NULL, done INTEGER NOT NULL DEFAULT 0,"
        " error INTEGER NOT NULL DEFAULT 0, accepted INTEGER NOT NULL, at INTEGER, msg_id TEXT,"
        " msg_state INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX IF NOT EXISTS delivery_msg_id ON delivery(msg_id);"
        "CREATE TABLE IF NOT EXISTS delivery_msg (id INTEGER PRIMARY KEY, msg_id TEXT NOT NULL, row INTEGER NOT NULL,"
        " part INTEGER NOT NULL, state INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS delivery_msg_msg_id ON delivery_msg(msg_id);"
        "CREATE TABLE IF NOT EXISTS delivery_cursor (source TEXT PRIMARY KEY, cursor TEXT NOT NULL);"));
    addColumn(conn, QStringLiteral("send_progress"), QStringLiteral("first_row"), QStringLiteral("INTEGER"));
}

// A gateway that splits the text into SMS itself (SMPP) may get some SMS of
// a number through and lose the answer to others: the entry of such numbers
// keeps, per number, what went out (a JSON list of the gateway's notes), so
// that a resend sends only the rest.
//
// A report may come before its message is in the delivery log (an SMS of a
// number whose outcome the operator has yet to decide): it waits in
// delivery_orphans, its latest state per message ID, until the message is
// logged or the report window has passed.
void addResumeNotes(Connection &conn)
{
    addColumn(conn, QStringLiteral("send_journal"), QStringLiteral("resume"), QStringLiteral("TEXT"));
    conn.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS delivery_orphans (msg_id TEXT PRIMARY KEY, state INTEGER NOT NULL,"
        " error INTEGER NOT NULL, at INTEGER NOT NULL, came INTEGER NOT NULL)"));
}

// Several gateways: the gateway each open entry went to, so that settling
// it asks that one (NULL: the first gateway, all there was before); per
// run, the numbers each gateway took.
void addGatewayColumns(Connection &conn)
{
    addColumn(conn, QStringLiteral("send_journal"), QStringLiteral("gateway"), QStringLiteral("TEXT"));
    addColumn(conn, QStringLiteral("send_runs"), QStringLiteral("gateways"), QStringLiteral("TEXT"));
}

// The further columns kept beside each number (storage/recipient_fields.h):
// their names in order, and per row its values (NULL: none, as every row of
// a list of numbers only). A file of an older version gains the empty column
// and table and reads as before.
void addRecipientFields(Connection &conn)
{
    addColumn(conn, QStringLiteral("sendqueue"), QStringLiteral("Fields"), QStringLiteral("TEXT"));
    conn.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS queue_fields (Position INTEGER PRIMARY KEY, Name TEXT NOT NULL UNIQUE)"));
    // Per number of an entry, its fields, so that a batch given back to the
    // list brings them back (a JSON list; NULL: none had any).
    addColumn(conn, QStringLiteral("send_journal"), QStringLiteral("fields"), QStringLiteral("TEXT"));
}

// Messages with each recipient's own fields: per number of an entry, the
// text it is sent (a JSON list; NULL: every number gets the entry's parts).
void addPersonalTexts(Connection &conn)
{
    addColumn(conn, QStringLiteral("send_journal"), QStringLiteral("texts"), QStringLiteral("TEXT"));
}

// Messages kept by name (storage/saved_templates.h); a name is one
// template whatever the case of its Latin letters.
void addSavedTemplates(Connection &conn)
{
    conn.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS saved_templates (name TEXT PRIMARY KEY COLLATE NOCASE,"
                             " body TEXT NOT NULL, saved TEXT NOT NULL)"));
}

// Several stations sending from one database: nothing changes in a file,
// which has one writer at a time (see pgAddStations).
void addStations(Connection &) {}

constexpr SchemaStep kSteps[] = {addLedger,         addDeliveryLog,     addResumeNotes,   addGatewayColumns,
                                 addRecipientFields, addPersonalTexts, addSavedTemplates, addStations};
static_assert(std::size(kSteps) == kSchemaVersion);

// The same steps on PostgreSQL, where a database starts empty: step 1 also
// makes the list and the carriers' prefixes, which a file has from its
// builder. Types follow the file's: IDs that grow and are never reused come
// from identity columns; Mobile compares without regard to case as in the
// file (citext, a trusted extension the database's owner may create).
void pgAddLedger(Connection &conn)
{
    conn.exec(QStringLiteral(
        "CREATE EXTENSION IF NOT EXISTS citext;"
        "CREATE TABLE sendqueue (ID bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, Mobile citext,"
        " Fields text);"
        "CREATE INDEX sendqueue_mobile ON sendqueue(Mobile);"
        "CREATE TABLE queue_fields (Position bigint PRIMARY KEY, Name text NOT NULL UNIQUE);"
        "CREATE TABLE CarrierPrefix (prefix text PRIMARY KEY, mob_type bigint NOT NULL);"
        "CREATE TABLE send_journal (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, run text NOT NULL,"
        " created text NOT NULL, idem_key text NOT NULL, parts text NOT NULL, extra text NOT NULL,"
        " size bigint NOT NULL, comma_text text NOT NULL, queue_ids text NOT NULL);"
        "CREATE TABLE send_progress (entry bigint PRIMARY KEY, next_part bigint NOT NULL, done bigint NOT NULL,"
        " in_flight bigint);"
        "CREATE TABLE send_refused (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, at text NOT NULL,"
        " number text, part bigint NOT NULL, code bigint NOT NULL, reason text NOT NULL, run text);"
        "CREATE TABLE optout (number text PRIMARY KEY, added text NOT NULL);"
        "CREATE TABLE send_runs (run text PRIMARY KEY, started text NOT NULL, ended text, message text NOT NULL,"
        " planned bigint NOT NULL, delivered bigint NOT NULL, refused bigint NOT NULL, opted_out bigint NOT NULL,"
        " parts bigint NOT NULL, messages bigint NOT NULL, cost double precision NOT NULL, outcome text NOT NULL);"
        "CREATE TABLE send_charges (id bigint PRIMARY KEY CHECK (id = 1), units bigint NOT NULL);"));
}

void pgAddDeliveryLog(Connection &conn)
{
    conn.exec(QStringLiteral(
        "CREATE TABLE delivery_runs (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, run text NOT NULL UNIQUE,"
        " parts bigint NOT NULL, last_accepted bigint NOT NULL, first_row bigint NOT NULL,"
        " last_row bigint NOT NULL, waiting bigint NOT NULL DEFAULT 0, delivered bigint NOT NULL DEFAULT 0,"
        " failed bigint NOT NULL DEFAULT 0, expired bigint NOT NULL DEFAULT 0);"
        "CREATE TABLE delivery (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, run bigint NOT NULL,"
        " number text NOT NULL, parts bigint NOT NULL, state bigint NOT NULL, done bigint NOT NULL DEFAULT 0,"
        " error bigint NOT NULL DEFAULT 0, accepted bigint NOT NULL, at bigint, msg_id text,"
        " msg_state bigint NOT NULL DEFAULT 0);"
        "CREATE INDEX delivery_msg_id ON delivery(msg_id);"
        "CREATE TABLE delivery_msg (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, msg_id text NOT NULL,"
        " row bigint NOT NULL, part bigint NOT NULL, state bigint NOT NULL);"
        "CREATE INDEX delivery_msg_msg_id ON delivery_msg(msg_id);"
        "CREATE TABLE delivery_cursor (source text PRIMARY KEY, cursor text NOT NULL);"
        "ALTER TABLE send_progress ADD COLUMN first_row bigint;"));
}

void pgAddResumeNotes(Connection &conn)
{
    conn.exec(QStringLiteral(
        "ALTER TABLE send_journal ADD COLUMN resume text;"
        "CREATE TABLE delivery_orphans (msg_id text PRIMARY KEY, state bigint NOT NULL, error bigint NOT NULL,"
        " at bigint NOT NULL, came bigint NOT NULL)"));
}

void pgAddGatewayColumns(Connection &conn)
{
    conn.exec(QStringLiteral("ALTER TABLE send_journal ADD COLUMN gateway text;"
                             "ALTER TABLE send_runs ADD COLUMN gateways text"));
}

void pgAddRecipientFields(Connection &conn)
{
    conn.exec(QStringLiteral("ALTER TABLE send_journal ADD COLUMN fields text"));
}

void pgAddPersonalTexts(Connection &conn)
{
    conn.exec(QStringLiteral("ALTER TABLE send_journal ADD COLUMN texts text"));
}

// citext: one template whatever the case of its Latin letters, as NOCASE.
void pgAddSavedTemplates(Connection &conn)
{
    conn.exec(QStringLiteral("CREATE TABLE saved_templates (name citext PRIMARY KEY, body text NOT NULL,"
                             " saved text NOT NULL)"));
}

// Several stations at once: a run's delivery rows interleave with other
// runs' rows, so they are found by run, not by a range alone; runs that
// start in the same second keep the order they were recorded in.
void pgAddStations(Connection &conn)
{
    conn.exec(QStringLiteral("CREATE INDEX delivery_run ON delivery(run);"
                             "ALTER TABLE send_runs ADD COLUMN seq bigint GENERATED BY DEFAULT AS IDENTITY"));
}

constexpr SchemaStep kPgSteps[] = {pgAddLedger,          pgAddDeliveryLog,   pgAddResumeNotes,   pgAddGatewayColumns,
                                   pgAddRecipientFields, pgAddPersonalTexts, pgAddSavedTemplates, pgAddStations};
static_assert(std::size(kPgSteps) == kSchemaVersion);

// PostgreSQL has no user_version: a table of one row keeps it.
const QString kPgVersionTable = QStringLiteral("qunfa_schema");

} // namespace

int schemaVersion(Connection &conn)
{
    if (conn.isPostgres()) {
        Statement exists = conn.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
        if (!exists.bind(1, kPgVersionTable).next() || exists.integer(0) == 0)
            return 0;
        exists.reset();
        Statement s = conn.prepare(QStringLiteral("SELECT version FROM qunfa_schema"));
        return s.next() ? int(s.integer(0)) : 0;
    }
    Statement s = conn.prepare(QStringLiteral("PRAGMA user_version"));
    return s.next() ? int(s.integer(0)) : 0;
}

namespace {

void applyPgSteps(Connection &conn, std::span<const SchemaStep> steps)
{
    const int newest = int(steps.size());
    auto refuseNewer = [&](int version) {
        // Another station may run a newer program: its tables are not ours to guess at.
        if (version > newest)
            throw DbError(Text::say("数据库 %1 的版本（%2）比本程序（%3）新，请升级本程序")
                              .arg(conn.path())
                              .arg(version)
                              .arg(newest));
    };
    const int found = schemaVersion(conn);
    refuseNewer(found);
    if (found == newest)
        return;
    // Stations opening an empty database at once: one makes the tables, the
    // others wait for its commit on the lock and then find them.
    Transaction t(conn);
    conn.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7160001)"));
    conn.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS qunfa_schema (version bigint NOT NULL)"));
    const int version = schemaVersion(conn);
    refuseNewer(version);
    for (int v = version; v < newest; ++v)
        steps[size_t(v)](conn);
    conn.exec(QStringLiteral("DELETE FROM qunfa_schema"));
    Statement set = conn.prepare(QStringLiteral("INSERT INTO qunfa_schema (version) VALUES (?)"));
    set.bind(1, qint64(newest)).run();
    t.commit();
}

} // namespace

void applySchemaSteps(Connection &conn, std::span<const SchemaStep> steps)
{
    if (conn.isPostgres()) {
        applyPgSteps(conn, steps);
        return;
    }
    const int newest = int(steps.size());
    // Most opens find the newest version: a read, no write lock.
    if (schemaVersion(conn) >= newest)
        return;
    // Another program opening the same file waits here and then finds the
    // steps done.
    Transaction t(conn);
    for (int version = schemaVersion(conn); version < newest; ++version)
        steps[size_t(version)](conn);
    conn.exec(QStringLiteral("PRAGMA user_version = %1").arg(newest));
    t.commit();
}

void migrateSchema(Connection &conn)
{
    if (conn.isPostgres())
        applySchemaSteps(conn, kPgSteps);
    else
        applySchemaSteps(conn, kSteps);
}

bool queueIndexExists(Connection &conn)
{
    if (conn.isPostgres()) {
        Statement s = conn.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
        return s.bind(1, QStringLiteral("sendqueue_mobile")).next() && s.integer(0) != 0;
    }
    Statement s = conn.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND name=?"));
    s.bind(1, QStringLiteral("sendqueue_mobile"));
    return s.next() && s.integer(0) > 0;
}

void dropQueueIndex(Connection &conn)
{
    conn.exec(QStringLiteral("DROP INDEX IF EXISTS sendqueue_mobile"));
}

void ensureQueueIndex(Connection &conn)
{
    // Looked up first: an index that is there needs no write lock.
    if (!queueIndexExists(conn))
        conn.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS sendqueue_mobile ON sendqueue(Mobile)"));
}

} // namespace qunfa
