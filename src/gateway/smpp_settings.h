#pragma once
// The settings of an SMPP 3.4 account at a carrier's or aggregator's SMS
// centre. Host and port are the server address and port of every gateway
// kind.
#include <QString>

namespace qunfa {

struct SmppSettings {
    QString systemId;
    QString password;   // never logged, never shown again once stored
    QString systemType; // empty for most accounts
    bool tls = false;
    // source_addr and its type of number and numbering plan: TON 0 unknown,
    // 1 international, 2 national, 5 alphanumeric; NPI 0 unknown, 1 ISDN.
    QString source;
    int sourceTon = 0;
    int sourceNpi = 1;
    // submit_sm per second the account allows; 0: as fast as the window lets.
    int throughput = 0;
    // submit_sm written and not yet answered, at most.
    int window = 10;
    // yuan per message, decimal text with a point (an SMSC keeps no balance
    // that qunfa can ask).
    QString price = QStringLiteral("0.1");

    static constexpr int kMaxWindow = 1000;
    static constexpr int kMaxThroughput = 100000;
};

} // namespace qunfa
