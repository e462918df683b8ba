// Send runs. A million recipients against a gateway that accepts at once:
// the client's own time per submission and the memory a run holds. And runs
// of growing size through the HTTP client to a qunfa-gateway on loopback:
// the client's CPU time per submission, which must stay flat as lists grow.
#include "bench.h"
#include "bench_gateway.h"

#include "core/message_seam.h"
#include "gateway/gateway.h"
#include "sending/send_engine.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include "gateway/http_gateway.h"

namespace {

using namespace qunfa;

// Accepts at once and keeps nothing but two counts, so that the figures are
// the client's own (the test kit's gateway records every call).
class InstantGateway : public Gateway {
public:
    qint64 submissions = 0, numbers = 0;
    BalanceResult balance(const Credentials &) override { return {}; }
    RechargeResult recharge(const Credentials &, const QString &, const QString &) override { return {}; }
    qunfa::Text describe(int) const override { return {}; }
    SubmitResult submit(const Submission &s) override
    {
        ++submissions;
        numbers += s.numbers.count(u',') + 1;
        return {0, QStringLiteral("0.05")};
    }
    int setAddress(const QString &, int) override { return 0; }
    void beginSubmission() override {}
};

class NoBox : public EntryBox {
public:
    QStringList lines() const override { return {}; }
    bool removeFirstLineEqual(const QString &) override { return false; }
    void restoreLines(const QList<QPair<qsizetype, QString>> &) override {}
};

class QuietHost : public SendHost {
public:
    QString messageText() const override { return message; }
    void clearMessage() override { message.clear(); }
    void setSendEnabled(bool) override {}
    void refreshBalance() override {}
    void updateMessageMeasure() override {}
    QString accountNumber() const override { return account; }
    QString accountPassword() const override { return password; }
    QString message, account, password;
};

class QuietSeam : public MessageSeam {
public:
    void inform(const qunfa::Text &text, const qunfa::Text &) override { last = text.zh(); }
    void warn(const qunfa::Text &text, const qunfa::Text &) override { last = text.zh(); }
    void error(const qunfa::Text &text, const qunfa::Text &) override { last = text.zh(); }
    bool askYesNo(const qunfa::Text &, const qunfa::Text &) override { return false; }
    QString last;
};

// A run's progress that shows nothing.
class NoProgress : public ProgressHost {
public:
    ProgressSink &open(const QString &, const QString &) override { return m_sink; }
    void close() override {}

private:
    NullProgress m_sink;
};

struct RunFigures {
    double seconds = 0;
    double cpu = 0;
    double peakMb = 0;
    qint64 submissions = 0;
    bool ok = false;
};

// One send run of a two-part message to `recipients` queued mobile numbers.
RunFigures sendRun(Gateway &gateway, int recipients, const QString &account, const QString &password)
{
    test::TempHome home;
    Connection conn(home.paths().database(), home.password());
    conn.open();
    {
        QStringList numbers;
        numbers.reserve(recipients);
        for (int i = 0; i < recipients; ++i)
            numbers << QString::number(13000000000LL + i);
        test::fillQueue(conn, numbers);
    }
    ListQuery list(conn);
    Command command(conn);
    Workspace ws{home.paths(), conn, list, command};
    list.open();

    NoBox box;
    QuietHost host;
    host.account = account;
    host.password = password;
    host.message = QString(100, QChar(0x77ED));
    QuietSeam seam;
    NoProgress progress;
    SendEngine engine(SendDependencies{ws, box, host, gateway, seam, progress, [](int) {}});

    RunFigures f;
    bench::resetPeak();
    const double cpuBefore = bench::cpuSeconds();
    SendRunSummary summary;
    f.seconds = bench::timeIt([&] { summary = engine.send(QString()); });
    f.cpu = bench::cpuSeconds() - cpuBefore;
    f.peakMb = bench::peakMb();
    f.submissions = summary.submissions;
    f.ok = seam.last == QStringLiteral("短信发送成功") && list.rowCount() == 0 && summary.recipients == recipients;
    return f;
}

} // namespace

QUNFA_BENCH("send_run_1m")
{
    // QUNFA_SEND_BENCH_ROWS shrinks the run for profiling.
    const int rows = qEnvironmentVariableIntValue("QUNFA_SEND_BENCH_ROWS") > 0
        ? qEnvironmentVariableIntValue("QUNFA_SEND_BENCH_ROWS")
        : 1000000;
    InstantGateway gateway;
    const RunFigures f = sendRun(gateway, rows, QStringLiteral("bench"), QStringLiteral("bench"));
    bench::Result r;
    r.name = QStringLiteral("send_run_1m");
    r.rows = rows;
    r.seconds = f.seconds;
    r.peakMb = f.peakMb;
    r.extra = QStringLiteral("submissions=%1 cpu_s=%2 cpu_ms_per_submission=%3 ok=%4")
                  .arg(f.submissions)
                  .arg(f.cpu, 0, 'f', 3)
                  .arg(f.submissions ? f.cpu * 1e3 / double(f.submissions) : 0, 0, 'f', 3)
                  .arg(f.ok && gateway.numbers == 2LL * rows ? 1 : 0);
    bench::report(r);
}

QUNFA_BENCH("send_gateway_loopback")
{
    const QString account = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-password");
    for (const int rows : {25000, 50000, 100000}) {
        const QString db = QDir(bench::scratchDir()).filePath(QStringLiteral("send-gateway-%1.db").arg(rows));
        const bench::LocalGateway server(db, account, password);
        const int port = server.port();
        if (port == 0)
            return;
        HttpGateway gateway;
        gateway.setAddress(QStringLiteral("127.0.0.1"), port);
        const RunFigures f = sendRun(gateway, rows, account, password);

        bench::Result r;
        r.name = QStringLiteral("send_gateway_loopback");
        r.rows = rows;
        r.seconds = f.seconds;
        r.peakMb = f.peakMb;
        r.extra = QStringLiteral("submissions=%1 client_cpu_s=%2 client_cpu_ms_per_submission=%3 "
                                 "wall_ms_per_submission=%4 ok=%5")
                      .arg(f.submissions)
                      .arg(f.cpu, 0, 'f', 3)
                      .arg(f.submissions ? f.cpu * 1e3 / double(f.submissions) : 0, 0, 'f', 3)
                      .arg(f.submissions ? f.seconds * 1e3 / double(f.submissions) : 0, 0, 'f', 2)
                      .arg(f.ok ? 1 : 0);
        bench::report(r);
    }
}
