/*
 * Moves money from a running total of charges in the database to the balance in the settings. The
 * difference between the total and the units already taken is what the balance still owes, so
 * repeating bringUpToDate without new charges changes nothing.
 */
#include "storage/local_balance.h"

#include "storage/ini_file_rm.h"
#include "storage/recipient_db.h"
#include "storage/settings.h"

#include <cmath>

namespace qunfa::localbalance {

// Rounds to the nearest unit, so 0.045 yuan gives 450; infinity and NaN count as 0.
qint64 toUnits(double yuan)
{
    return std::isfinite(yuan) ? qint64(std::llround(yuan * 10000.0)) : 0;
}

void addCharge(Connection &conn, qint64 units)
{
    if (units == 0)
        return;
    if (conn.isPostgres()) {
        // One statement: stations sharing a database may add their first charges at once.
        Statement add = conn.prepare(QStringLiteral("INSERT INTO send_charges (id, units) VALUES (1, ?)"
                                                    " ON CONFLICT (id) DO UPDATE SET units = send_charges.units + excluded.units"));
        add.bind(1, units).run();
        return;
    }
    Statement add = conn.prepare(QStringLiteral("UPDATE send_charges SET units = units + ? WHERE id = 1"));
    add.bind(1, units).run();
    // No row was updated, so this is the first charge and the row with id 1 has to be created.
    if (conn.changes() == 0) {
        Statement first = conn.prepare(QStringLiteral("INSERT INTO send_charges (id, units) VALUES (1, ?)"));
        first.bind(1, units).run();
    }
}

qint64 charged(Connection &conn)
{
    Statement s = conn.prepare(QStringLiteral("SELECT coalesce((SELECT units FROM send_charges WHERE id = 1), 0)"));
    return s.next() ? s.integer(0) : 0;
}

double bringUpToDate(const AppPaths &paths, Connection &conn)
{
    Settings settings(paths);
    const double balance = settings.balance();
    const qint64 total = charged(conn);
    const std::optional<qint64> taken = settings.chargedUnits();
    // A config.dat from before the total (or beside a new info.db) starts
    // from the total as it stands.
    if (!taken || *taken > total) {
        settings.updateBalance(std::nullopt, total);
        return balance;
    }
    if (*taken == total)
        return balance;
    // With a balance of 10.00, a total of 1500 and 1000 taken, 500 units remain: 0.05 yuan,
    // leaving 9.95.
    const double lowered = balance - double(total - *taken) / 10000.0;
    settings.updateBalance(lowered, total);
    return lowered;
}

void set(const AppPaths &paths, Connection &conn, double balance)
{
    // Storing the current total as taken keeps earlier charges from being deducted from the new
    // balance again.
    Settings(paths).updateBalance(balance, charged(conn));
}

} // namespace qunfa::localbalance
