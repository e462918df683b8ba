// Submissions over loopback: one client sends 1,000 submissions of 500
// numbers each to a local qunfa-gateway and measures its own CPU time, which
// is what the client adds to every submission.
#include "bench.h"

#include "comma_text.h"
#include "http_gateway.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <sys/resource.h>

namespace {

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

QUNFA_BENCH("gateway_submit")
{
    constexpr int kSubmissions = 1000;
    constexpr int kBatch = 500;
    const QString binary = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qunfa-gateway"));
    const QString db = QDir(bench::scratchDir()).filePath(QStringLiteral("gateway-bench.db"));
    const QString account = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-password");

    QProcess setup;
    setup.start(binary, {QStringLiteral("add-account"), QStringLiteral("--db"), db, QStringLiteral("--account"),
                         account, QStringLiteral("--balance"), QStringLiteral("1000000"), QStringLiteral("--price"),
                         QStringLiteral("0.01")});
    setup.write(password.toUtf8() + '\n');
    setup.closeWriteChannel();
    if (!setup.waitForFinished(30000) || setup.exitCode() != 0) {
        std::fprintf(stderr, "gateway_submit: cannot set up %s\n", qPrintable(binary));
        return;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(binary, {QStringLiteral("--db"), db, QStringLiteral("--port"), QStringLiteral("0")});
    while (server.waitForReadyRead(10000) && !server.canReadLine()) {
    }
    const QByteArray line = server.readLine().trimmed();
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    if (!line.startsWith("listening") || port <= 0) {
        std::fprintf(stderr, "gateway_submit: the server did not start\n");
        return;
    }

    qunfa::HttpGateway gw;
    int r = 0;
    gw.SetGatewayAddress(QStringLiteral("127.0.0.1"), port, r);
    const QString part = QStringLiteral("性能测试短信，共七十个字以内的一条完整短信内容。");
    double b = -1.0;
    gw.QueryBalance(account, password, b); // opens the kept-alive connection

    // The numbers are read before the clock starts, as the send engine has
    // them in memory; the comma text is the component's work and is timed.
    std::vector<QStringList> batches(kSubmissions);
    for (int s = 0; s < kSubmissions; ++s)
        for (int i = 0; i < kBatch; ++i)
            batches[s] << QString::number(13000000000LL + qint64(s) * kBatch + i);

    int failures = 0;
    const double cpuBefore = processCpuSeconds();
    const double wall = bench::timeIt([&] {
        for (const QStringList &batch : batches) {
            QString price;
            int count = 0, result = 0;
            gw.BeginSubmission();
            gw.SubmitMessage(account, password, part, QString(), qunfa::toCommaText(batch), QString(), 0, price,
                             count, result);
            failures += result != 0 || count != kBatch;
        }
    });
    const double cpu = processCpuSeconds() - cpuBefore;
    gw.QueryBalance(account, password, b);
    server.terminate();
    server.waitForFinished(5000);

    bench::Result res;
    res.name = QStringLiteral("gateway_submit");
    res.rows = kSubmissions;
    res.seconds = wall;
    res.peakMb = bench::peakMb();
    res.extra = QStringLiteral("numbers_per_submission=%1 submissions_per_s=%2 client_cpu_ms_per_submission=%3 "
                               "failures=%4 balance_after=%5")
                    .arg(kBatch)
                    .arg(kSubmissions / wall, 0, 'f', 1)
                    .arg(cpu * 1000.0 / kSubmissions, 0, 'f', 3)
                    .arg(failures)
                    .arg(b, 0, 'f', 2);
    bench::report(res);
}
