// Moving pasted numbers from the entry box into the send queue.
#include "bench.h"
#include "fake_gateway.h"
#include "raw_sqlcipher.h"
#include "storage/ini_file_rm.h"
#include "gui/main_form.h"
#include "storage/recipient_db.h"
#include "storage/schema.h"
#include "storage/settings.h"

#include <QDir>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTableView>
#include <algorithm>
#include <vector>

namespace {

// A gateway that refuses everything: these cases never reach it.
std::unique_ptr<qunfa::test::FakeGateway> noGateway()
{
    auto gw = std::make_unique<qunfa::test::FakeGateway>();
    gw->balanceAnswer = {-1};
    gw->rechargeCode = -1;
    gw->otherCode = -1;
    return gw;
}

// Answers the form without a dialog, so that no run stops to wait for an operator: questions get a
// no, and only errors leave a trace, in the log.
class SilentSeam : public qunfa::MessageSeam {
public:
    void inform(const qunfa::Text &, const qunfa::Text &) override {}
    void warn(const qunfa::Text &, const qunfa::Text &) override {}
    void error(const qunfa::Text &t, const qunfa::Text &) override { qWarning("%s", qPrintable(t.zh())); }
    bool askYesNo(const qunfa::Text &, const qunfa::Text &) override { return false; }
};

} // namespace

// Both sides take the same 100,000 numbers into a new database of their own, so neither meets rows
// the other has written. Creating and opening the databases stays outside both timings.
QUNFA_BENCH("entry_memo1exit_100k")
{
    const int n = 100000;
    QStringList lines;
    // Gives 13000000000 to 13000099999, each once, so the row count can be checked against n at
    // the end.
    for (int i = 0; i < n; ++i)
        lines << QString::number(13000000000LL + i);
    const QString key = QStringLiteral("bench-key!");
    // Removes what an earlier run left under this name, then makes the database and writes its key
    // into config.dat, where the form's settings are kept.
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
            // The commit belongs to the timed work: without it the baseline would leave out the
            // cost of making the rows permanent.
            transaction.commit();
        });
    }

    SilentSeam seam;
    qunfa::TMainForm form(qunfa::AppPaths(freshHome(QStringLiteral("entry-form"))), seam, noGateway());
    form.openListAndSettings();
    // Filled before the clock starts, so that the figure holds the move into the queue and not the
    // box taking in its text.
    form.entryBox->setPlainText(lines.join(u'\n'));
    const double secs = bench::timeIt([&] { form.takeEntryBox(); });
    // A run that lost rows or left text in the box still prints its time, but marked with
    // WRONG_RESULT=1.
    const bool ok = form.list.rowCount() == n && form.entryBox->toPlainText().isEmpty();
    bench::report({QStringLiteral("entry_memo1exit"), n, secs, baseline, bench::peakMb(),
                   ok ? QString() : QStringLiteral("WRONG_RESULT=1")});
}

// Fills one database with 1,000,000 rows, times five starts on it, then uses one more form for the
// re-read and the scrolling. The rows are written once and shared by all the forms.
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
        // Opening and closing the raw connection are timed too, as the form's start also has to
        // open the database.
        counts.push_back(bench::timeIt([&] {
            sqlite3 *db = bench::rawOpen(dir + QStringLiteral("/info.db"), key, 2000);
            bench::rawExec(db, "SELECT count(*) FROM sendqueue");
            bench::rawClose(db);
        }));
        SilentSeam seam;
        qunfa::TMainForm start(qunfa::AppPaths(dir), seam, noGateway());
        opens.push_back(bench::timeIt([&] {
            start.openListAndSettings();
            start.show();
            // repaint() draws at once instead of queueing a paint, so the drawing falls inside the
            // timing; processEvents() then handles what show() left waiting.
            start.listView->repaint();
            QCoreApplication::processEvents();
        }));
    }
    // Sorted for the median: with five rounds, index 5 / 2 = 2 is the third value.
    std::sort(opens.begin(), opens.end());
    std::sort(counts.begin(), counts.end());
    SilentSeam seam;
    qunfa::TMainForm form(qunfa::AppPaths(dir), seam, noGateway());
    // Forgets the peak of the filling and the five starts. The figure is read only at the first
    // report, so it spans this form's opening, re-read and scrolling.
    bench::resetPeak();
    form.openListAndSettings();
    form.show();
    QCoreApplication::processEvents();
    // Taken before the re-read and the jumps, which may read further rows.
    const qsizetype readAtStart = form.list.rowsRead();
    const double open = opens[opens.size() / 2];
    const double reread = bench::timeIt([&] {
        form.list.reopen();
        form.listView->repaint();
    });
    const double scroll = bench::timeIt([&] {
        for (int i = 0; i < 100; ++i) {
            // The last jump goes to row 99 * 9999 = 989901, still inside the 1,000,000 rows.
            // Painting after every jump keeps the hundred moves from merging into a single paint.
            form.listView->scrollTo(form.listView->model()->index(i * 9999, 0));
            form.listView->repaint();
        }
    });
    bench::report({QStringLiteral("grid_open"), form.list.rowCount(), open, counts[counts.size() / 2],
                   bench::peakMb(), QStringLiteral("starts=%1 rows_read=%2").arg(opens.size()).arg(readAtStart)});
    bench::report({QStringLiteral("grid_reread"), form.list.rowCount(), reread, {}, {}, {}});
    bench::report({QStringLiteral("grid_scroll_100_jumps"), form.list.rowCount(), scroll, {}, {}, {}});
}
