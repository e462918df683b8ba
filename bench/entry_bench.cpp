// Moving pasted numbers from the entry box into the send queue.
#include "bench.h"
#include "raw_sqlcipher.h"
#include "ini_file_rm.h"
#include "main_form.h"
#include "recipient_db.h"
#include "schema.h"
#include "settings.h"

#include <QDir>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTableView>
#include <algorithm>
#include <vector>

namespace {

class NoGateway : public qunfa::MobileSdk {
public:
    void QueryBalance(const QString &, const QString &, double &b) override { b = -1; }
    void RechargeAccount(const QString &, const QString &, const QString &, const QString &, int &r) override { r = -1; }
    void DescribeError(int, QString &t) override { t.clear(); }
    void SubmitMessage(const QString &, const QString &, const QString &, const QString &, const QString &,
                       const QString &, int, QString &, int &, int &r) override { r = -1; }
    void SetGatewayAddress(const QString &, int, int &r) override { r = 0; }
    void BeginSubmission() override {}
};

class SilentSeam : public qunfa::MessageSeam {
public:
    void inform(const QString &, const QString &) override {}
    void warn(const QString &, const QString &) override {}
    void error(const QString &t, const QString &) override { qWarning("%s", qPrintable(t)); }
    bool askYesNo(const QString &, const QString &) override { return false; }
};

} // namespace

QUNFA_BENCH("entry_memo1exit_100k")
{
    const int n = 100000;
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << QString::number(13000000000LL + i);
    const QString key = QStringLiteral("bench-key!");
    auto freshHome = [&](const QString &name) {
        const QString dir = QDir(bench::scratchDir()).filePath(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        qunfa::Connection c(dir + QStringLiteral("/info.db"), key);
        c.create();
        qunfa::createSchema(c);
        qunfa::TIniFileRM(dir + QStringLiteral("/config.dat")).WriteString(qunfa::cfg::kDatabase, qunfa::cfg::kDatabasePassword, key);
        return dir;
    };

    // Baseline: the same lines through one prepared statement in one transaction.
    double baseline = 0;
    {
        qunfa::Connection c(freshHome(QStringLiteral("entry-raw")) + QStringLiteral("/info.db"), key);
        c.open();
        baseline = bench::timeIt([&] {
            qunfa::Transaction transaction(c, qunfa::Transaction::Deferred);
            qunfa::Statement s = c.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES (?)"));
            for (const QString &l : lines) {
                s.bind(1, l).run();
                s.reset();
            }
            transaction.commit();
        });
    }

    SilentSeam seam;
    qunfa::TMainForm form(qunfa::AppPaths(freshHome(QStringLiteral("entry-form"))), seam, std::make_unique<NoGateway>());
    form.FormCreate();
    form.Memo1->setPlainText(lines.join(u'\n'));
    const double secs = bench::timeIt([&] { form.Memo1Exit(); });
    const bool ok = form.ADOQuery1.rowCount() == n && form.Memo1->toPlainText().isEmpty();
    bench::report({QStringLiteral("entry_memo1exit"), n, secs, baseline, bench::peakMb(),
                   ok ? QString() : QStringLiteral("WRONG_RESULT=1")});
}

QUNFA_BENCH("grid_1m")
{
    const QString key = QStringLiteral("bench-key!");
    const QString dir = QDir(bench::scratchDir()).filePath(QStringLiteral("grid"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    {
        qunfa::Connection c(dir + QStringLiteral("/info.db"), key);
        c.create();
        qunfa::createSchema(c);
        qunfa::Transaction transaction(c, qunfa::Transaction::Deferred);
        qunfa::Statement s = c.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES (?)"));
        for (qint64 i = 0; i < 1000000; ++i) {
            s.bind(1, QString::number(13000000000LL + i)).run();
            s.reset();
        }
        transaction.commit();
    }
    qunfa::TIniFileRM(dir + QStringLiteral("/config.dat")).WriteString(qunfa::cfg::kDatabase, qunfa::cfg::kDatabasePassword, key);
    // The start-up as the operator waits for it: the window built, its list
    // opened and its first screen painted; the median of five starts, each
    // against the least any start must do, counting the rows (raw count).
    std::vector<double> opens, counts;
    for (int round = 0; round < 5; ++round) {
        counts.push_back(bench::timeIt([&] {
            sqlite3 *db = bench::rawOpen(dir + QStringLiteral("/info.db"), key, 2000);
            bench::rawExec(db, "SELECT count(*) FROM sendqueue");
            bench::rawClose(db);
        }));
        SilentSeam seam;
        qunfa::TMainForm start(qunfa::AppPaths(dir), seam, std::make_unique<NoGateway>());
        opens.push_back(bench::timeIt([&] {
            start.FormCreate();
            start.show();
            start.DBGridEh1->repaint();
            QCoreApplication::processEvents();
        }));
    }
    std::sort(opens.begin(), opens.end());
    std::sort(counts.begin(), counts.end());
    SilentSeam seam;
    qunfa::TMainForm form(qunfa::AppPaths(dir), seam, std::make_unique<NoGateway>());
    bench::resetPeak();
    form.FormCreate();
    form.show();
    QCoreApplication::processEvents();
    const qsizetype readAtStart = form.ADOQuery1.rowsRead();
    const double open = opens[opens.size() / 2];
    const double reread = bench::timeIt([&] {
        form.ADOQuery1.reopen();
        form.DBGridEh1->repaint();
    });
    const double scroll = bench::timeIt([&] {
        for (int i = 0; i < 100; ++i) {
            form.DBGridEh1->scrollTo(form.DBGridEh1->model()->index(i * 9999, 0));
            form.DBGridEh1->repaint();
        }
    });
    bench::report({QStringLiteral("grid_open"), form.ADOQuery1.rowCount(), open, counts[counts.size() / 2],
                   bench::peakMb(), QStringLiteral("starts=%1 rows_read=%2").arg(opens.size()).arg(readAtStart)});
    bench::report({QStringLiteral("grid_reread"), form.ADOQuery1.rowCount(), reread, {}, {}, {}});
    bench::report({QStringLiteral("grid_scroll_100_jumps"), form.ADOQuery1.rowCount(), scroll, {}, {}, {}});
}
