#include "storage/schema.h"

#include "storage/recipient_db.h"

namespace qunfa {

void createSchema(Connection &conn)
{
    // AUTOINCREMENT: an ID is never reused, so IDs grow with insertion even
    // after the newest rows were deleted.
    conn.exec(QStringLiteral(
        "CREATE TABLE sendqueue (ID INTEGER PRIMARY KEY AUTOINCREMENT, Mobile TEXT COLLATE NOCASE);"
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
}

bool queueIndexExists(Connection &conn)
{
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
