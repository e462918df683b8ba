#pragma once
// What an SMS centre's log says each number received: the SMS it accepted
// for the number, put back together by their concatenation headers.
#include "smsc_rig.h"

#include <QHash>
#include <QString>

namespace qunfa::test {

struct Received {
    int sms = 0;          // accepted submit_sm
    QString text;         // the SMS joined in the order of their headers
    bool wellFormed = true; // one reference and total, every SMS once, esm_class and coding right
};

// Per destination number.
QHash<QString, Received> received(const QList<SmscEvent> &accepted);

} // namespace qunfa::test
