// Send runs: a million recipients in the send queue against a gateway that
// accepts at once, so that the figures are the client's own: time per run,
// time per submission, and the memory the run holds.
#include "bench.h"

#include "message_seam.h"
#include "mobile_sdk.h"
#include "send_engine.h"
#include "testkit.h"

#include <QDir>
#include <sys/resource.h>

namespace {

using namespace qunfa;

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class InstantGateway : public MobileSdk {
public:
    qint64 submissions = 0, numbers = 0;
    void QueryBalance(const QString &, const QString &, double &balance) override { balance = 0; }
    void RechargeAccount(const QString &, const QString &, const QString &, const QString &, int &r) override { r = 0; }
    void DescribeError(int, QString &text) override { text.clear(); }
    void SubmitMessage(const QString &, const QString &, const QString &, const QString &, const QString &list,
                       const QString &, int, QString &price, int &count, int &result) override
    {
        ++submissions;
        numbers += list.count(u',') + 1;
        price = QStringLiteral("0.05");
        count = 0;
        result = 0;
    }
    void SetGatewayAddress(const QString &, int, int &r) override { r = 0; }
    void BeginSubmission() override {}
};

class NoBox : public EntryBox {
public:
    QStringList lines() const override { return {}; }
    bool removeFirstLineEqual(const QString &) override { return false; }
};

class QuietHost : public SendHost {
public:
    QString messageText() const override { return message; }
    void clearMessage() override { message.clear(); }
    void setSendEnabled(bool) override {}
    void RefreshBalanceLabel() override {}
    void UpdateMessageMeasure() override {}
    QString accountNumber() const override { return QStringLiteral("bench"); }
    QString accountPassword() const override { return QStringLiteral("bench"); }
    QString message;
};

class QuietSeam : public MessageSeam {
public:
    void inform(const QString &text, const QString &) override { last = text; }
    void warn(const QString &text, const QString &) override { last = text; }
    void error(const QString &text, const QString &) override { last = text; }
    bool askYesNo(const QString &, const QString &) override { return false; }
    QString last;
};

class NoWindow : public SendWindow {
public:
    void setCaption(const QString &) override {}
    void setText(const QString &) override {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void setCancelHandler(std::function<void()>) override {}
    void show() override {}
    void pump() override {}
    void bringToFront() override {}
    void close() override {}
};

} // namespace

QUNFA_BENCH("send_run_1m")
{
    // QUNFA_SEND_BENCH_ROWS shrinks the run for profiling.
    const int kRecipients = qEnvironmentVariableIntValue("QUNFA_SEND_BENCH_ROWS") > 0
        ? qEnvironmentVariableIntValue("QUNFA_SEND_BENCH_ROWS")
        : 1000000;
    test::TempHome home;
    Connection conn(home.paths().database(), home.password());
    conn.open();
    {
        QStringList numbers;
        numbers.reserve(kRecipients);
        for (int i = 0; i < kRecipients; ++i)
            numbers << QString::number(13000000000LL + i);
        test::fillQueue(conn, numbers);
    }
    ListQuery list(conn);
    Command command(conn);
    Workspace ws{home.paths(), conn, list, command};
    list.open();

    InstantGateway gateway;
    NoBox box;
    QuietHost host;
    host.message = QString(100, QChar(0x77ED)); // two parts
    QuietSeam seam;
    SendEngine engine(SendDependencies{ws, box, host, gateway, seam,
                                       [] { return std::unique_ptr<SendWindow>(new NoWindow); }, [](int) {}});

    bench::resetPeak();
    const double baseMb = bench::peakMb();
    const double cpuBefore = processCpuSeconds();
    const double seconds = bench::timeIt([&] { engine.Button1Click(); });
    const double cpu = processCpuSeconds() - cpuBefore;

    const bool ok = seam.last == QStringLiteral("短信发送成功") && list.rowCount() == 0
        && gateway.numbers == 2LL * kRecipients;
    bench::Result r;
    r.name = QStringLiteral("send_run_1m");
    r.rows = kRecipients;
    r.seconds = seconds;
    r.peakMb = bench::peakMb();
    r.extra = QStringLiteral("submissions=%1 cpu_s=%2 us_per_submission=%3 base_mb=%4 ok=%5")
                  .arg(gateway.submissions)
                  .arg(cpu, 0, 'f', 3)
                  .arg(gateway.submissions ? seconds * 1e6 / double(gateway.submissions) : 0, 0, 'f', 1)
                  .arg(baseMb, 0, 'f', 1)
                  .arg(ok ? 1 : 0);
    bench::report(r);
}
