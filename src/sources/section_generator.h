#pragma once
// The number section generator: the province/city tree, the sections of a
// node, and the run that writes every number of chosen sections into the
// send queue. No widgets: the dialog TNumsSectionForm drives it.
#include "core/message_seam.h"
#include "core/progress.h"
#include "storage/workspace.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qunfa {

// One tree node: a province (level 0) with its cities (level 1).
struct RegionNode {
    qint64 id = 0;
    QString name;
    std::vector<RegionNode> cities;
};

// The carrier filter of the three radio buttons.
enum class Carrier {
    All,    // RadioButton1 "全部网段"
    Mobile, // RadioButton2, mob_type 0 (移动)
    Unicom, // RadioButton3, mob_type 1 (联通)
};

// A section stands for this many numbers (prefix + 0000 .. 9999).
inline constexpr qint64 kNumbersPerSection = 10000;
// At most this many sections per run, so a run makes at most 500000 numbers.
inline constexpr int kMaxSections = 50;

// What the user is told when a choice goes beyond kMaxSections sections, and
// the caption of that box.
Text sectionCapNotice();
inline const Text kSectionCapCaption = Text::say("提示");

// The database the provinces, cities and sections are read from: the home's
// info.db, which ships them, also for a list on a PostgreSQL database
// (opened then into `own`, which keeps it).
Connection &regionData(Workspace &ws, std::unique_ptr<Connection> &own);

// Provinces with their cities, each in the order the tables return them.
std::vector<RegionNode> loadRegions(Connection &conn);

// The section query of a node: province nodes read v_SectionNum by ProvId,
// city nodes SectionNum by CityId; the key is bound to :CityId.
QString sectionQuery(int level, Carrier carrier);

// The mob_head texts of the sections of one node, in the order returned.
QStringList loadSections(Connection &conn, int level, qint64 id, Carrier carrier);

// Writes prefix + 0000 .. 9999 of every prefix (its first seven characters)
// into the send queue, in order, in one transaction that is committed in
// every case. Cancel is tested before every section and every number. A
// database error stops the run and is reported through the seam; the rows
// inserted before it are kept. The list is re-read when rows were added.
// Returns the number of rows kept.
qint64 generateSectionNumbers(Workspace &ws, const QStringList &prefixes, ProgressSink &sink, MessageSeam &seam);

// The closing message of a run: "共生成N个号码".
Text generatedSummary(qint64 count);

} // namespace qunfa
