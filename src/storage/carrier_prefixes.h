#pragma once
// The carriers' number prefixes (CarrierPrefix of info.db, or the list the
// program was built with) and the carrier a number belongs to, read alike by
// the clean-up that removes a carrier's numbers and by a run that routes
// them to a gateway of their own.
#include "core/text.h"
#include "storage/sqlite.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qunfa {

// mob_type in CarrierPrefix.
enum class CarrierKind { Mobile = 0, Unicom = 1, Telecom = 2 };

// 移动, 联通, 电信.
Text carrierName(CarrierKind carrier);
// mobile, unicom, telecom (as qunfa-cli and config.dat write them).
QString carrierKey(CarrierKind carrier);
// A carrier from its key or its Chinese name; nothing when it is none.
std::optional<CarrierKind> carrierFromText(const QString &text);
// Every carrier a number can be routed by.
inline constexpr CarrierKind kRoutedCarriers[] = {CarrierKind::Mobile, CarrierKind::Unicom, CarrierKind::Telecom};

// Makes the name CarrierPrefix stand for a filled table of carrier prefixes:
// the one of info.db, or, when info.db has none or an empty one (a file
// built before it had one), a temporary copy of the prefix list built into
// the program (data/carriers.csv).
void prepareCarrierPrefixes(Connection &conn);

// The carrier of one number after another, by the rule of
// SendQueue::carrierOfStatement (prefixes prepared on construction).
class CarrierLookup {
public:
    explicit CarrierLookup(Connection &conn);
    // mob_type of the number; -1 when it belongs to none.
    int of(const QString &number);

private:
    Statement m_statement;
};

} // namespace qunfa
