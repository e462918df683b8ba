#pragma once
// Several gateways in the order tried, as one Gateway: every operation goes
// to the current one. The send engine picks the current gateway for each
// batch (the first that is up, or the one an open submission went to) and
// moves a batch on to the next after a failure that proves nothing was sent.
// A gateway may take the numbers of some carriers first: a batch of those
// tries it before the others, which follow in their order.
#include "core/rate.h"
#include "gateway/gateway.h"
#include "storage/carrier_prefixes.h"

#include <QElapsedTimer>
#include <memory>
#include <vector>

namespace qunfa {

class GatewayRoute : public Gateway {
public:
    // How long a gateway that failed with nothing sent is passed over.
    static constexpr qint64 kDownMs = 60000;

    void add(const QString &name, std::unique_ptr<Gateway> gateway, MessageRate rate = {},
             const QList<CarrierKind> &carriers = {});
    int size() const { return int(m_members.size()); }
    QString name(int i) const { return m_members[size_t(i)].name; }
    MessageRate rate(int i) const { return m_members[size_t(i)].rate; }
    int current() const { return m_current; }
    QString currentName() const { return name(m_current); }
    MessageRate currentRate() const { return rate(m_current); }

    // Whether any gateway takes a carrier's numbers first.
    bool routesCarriers() const;
    // The gateway that takes the carrier's numbers first (mob_type); -1
    // when none does.
    int routedTo(int carrier) const;

    // Makes the first gateway not marked down the current one (the first
    // when all are), trying preferred (an index) before the others.
    void pickFirstUp(int preferred = -1);
    // Makes the named one current (empty: the first); false when no
    // gateway has that name.
    bool select(const QString &name);
    // Marks the current gateway down and makes the next one after it (in
    // the order the last pick tried them) that is up current; false (and
    // nothing changes) when there is none.
    bool failOver();

    BalanceResult balance(const Credentials &credentials) override;
    RechargeResult recharge(const Credentials &credentials, const QString &cardNo,
                            const QString &cardPassword) override;
    SubmitResult submit(const Submission &submission) override;
    // Sets the first gateway's address.
    int setAddress(const QString &address, int port) override;
    Text describe(int code) const override;
    void beginSubmission() override;
    void useSubmissionKey(const QByteArray &key) override;
    void setReportTarget(const QString &run, int part) override;
    bool hasIdempotency() const override;
    bool hasStatusQuery() const override;
    SubmissionStatus status(const Credentials &credentials, const QByteArray &key, int numbers) override;
    bool hasReportQuery() const override;
    ReportsResult reports(const Credentials &credentials, const QString &cursor, int limit) override;
    qint64 heldReports() const override;
    int smsPerRecipient(const QString &text) const override;
    void endSession() override;
    bool takesWholeText() const override;
    bool hasAccountOperations() const override;

private:
    struct Member {
        QString name;
        std::unique_ptr<Gateway> gateway;
        MessageRate rate;
        QList<CarrierKind> carriers;
        QElapsedTimer downSince; // valid: failed with nothing sent then
    };
    bool isUp(const Member &m) const;
    // Hands the submission's key and report target to the gateway made current.
    void makeCurrent(int i);
    Gateway &cur() const { return *m_members[size_t(m_current)].gateway; }

    std::vector<Member> m_members;
    int m_current = 0;
    // The order in which the current batch tries the gateways (empty: theirs).
    std::vector<int> m_order;
    QByteArray m_key;
    bool m_hasKey = false;
    QString m_reportRun;
    int m_reportPart = -1;
};

} // namespace qunfa
