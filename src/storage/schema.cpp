#include "schema.h"

#include "recipient_db.h"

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

} // namespace qunfa
