#pragma once
// The reference tables of info.db as read from the text files in data/, and
// the number sections that go with them.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace qunfa {
class Connection;
}

namespace qunfa::mkinfodb {

struct Province {
    qint64 id;
    QString name;
};

struct City {
    qint64 id;
    qint64 provinceId;
    QString name;
};

// Carriers by mob_type. Number sections exist for the first two only.
enum CarrierType { Mobile = 0, Unicom = 1, Telecom = 2, Broadcast = 3 };

struct Section {
    QString head; // seven digits
    qint64 cityId;
    int type;     // 0 移动, 1 联通
};

struct ReferenceData {
    std::vector<Province> provinces;
    std::vector<City> cities;
    // Three or four digits -> carrier, in file order; the longest match counts.
    std::vector<std::pair<QString, int>> prefixes;
    std::vector<Section> sections;
};

// Reads provinces.csv, cities.csv and carriers.csv from dir (the prefixes
// from carriersFile instead when one is given). Every fault is appended to
// problems as "file:line: text"; the data is usable only when problems stays
// empty.
ReferenceData loadReferenceData(const QString &dir, QStringList &problems, const QString &carriersFile = {});

// The carrier of a number or section by its longest prefix, or -1.
int carrierByPrefix(const ReferenceData &data, const QString &number);

// The deterministic sample: a few sections per city for 移动 and 联通, built
// from their three-digit prefixes and the city ID.
std::vector<Section> sampleSections(const ReferenceData &data);

// Reads an operator's section list, lines "section,city,carrier". The city is
// an ID or a name (a unique leading part of a name will do), the carrier 0/1
// or 移动/联通. Text is UTF-8, or GB18030 when it is not valid UTF-8.
std::vector<Section> readSectionList(const QString &file, const ReferenceData &data, QStringList &problems);

// Writes all rows, the carrier prefixes included, in one transaction; the
// schema must exist.
void writeReferenceData(Connection &conn, const ReferenceData &data);

} // namespace qunfa::mkinfodb
