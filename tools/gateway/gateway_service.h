#pragma once
// The gateway's operations behind the HTTP server: checks every request's
// signature, clock and nonce, then answers balance, recharge, submit and
// status.
// Faults can be injected for tests.
#include "gateway_store.h"
#include "http_server.h"
#include "throttle.h"

#include <optional>

namespace qunfa::gw {

struct Faults {
    int refuse = 0;     // refuse the next N submissions ...
    int refuseCode = -12; // ... with this code
    int delayMs = 0;    // answer every request this much later
    int drop = 0;       // drop the connection instead of the next N answers to accepted submissions and recharges
};

// How delivered messages fare, as their reports will say.
struct ReportSimulation {
    double failPercent = 0;   // fail: no such number, switched off, blocked
    double expirePercent = 0; // never report
    qint64 delayMs = 0;       // reports are due this long after delivery
    qint64 windowSecs = 48 * 3600; // told to clients: no report comes later than this
};

class GatewayService {
public:
    // admin: serve /admin/faults to loopback peers.
    GatewayService(Store &store, bool admin, const ThrottleLimits &limits = {})
        : m_store(store), m_admin(admin), m_throttle(limits)
    {
    }
    HttpResponse handle(const HttpRequest &req);
    Faults faults;
    ReportSimulation reportSimulation;

private:
    HttpResponse route(const HttpRequest &req, qint64 now);
    HttpResponse admin(const HttpRequest &req);
    HttpResponse submit(const HttpRequest &req, const Account &account, qint64 now);
    // The answer to an accepted submission or recharge, new or repeated; dropped while told so.
    HttpResponse accepted(const QByteArray &reply);
    // The answer for a key the server knows already (a repeat gets the first
    // answer, a withdrawn key a refusal, other content a conflict); nothing
    // for a new key.
    std::optional<HttpResponse> knownKey(const HttpRequest &req, const Account &account, const QByteArray &key,
                                         const QByteArray &content, qint64 now);
    HttpResponse recharge(const HttpRequest &req, const Account &account, qint64 now);
    // What the store holds under a submission's key; closes an unknown key.
    HttpResponse status(const HttpRequest &req, const Account &account, qint64 now);
    // Delivery reports after the client's cursor.
    HttpResponse reports(const HttpRequest &req, const Account &account, qint64 now);
    ReportPlan plan() const;
    Store &m_store;
    bool m_admin;
    Throttle m_throttle;
    qint64 m_lastPurge = 0;
};

} // namespace qunfa::gw
