// Submissions over loopback: one client sends 1,000 submissions of 500
// numbers each to a local qunfa-gateway and measures its own CPU time, which
// is what the client adds to every submission.
#include "bench.h"
#include "bench_gateway.h"

#include "gateway/comma_text.h"
#include "gateway/http_gateway.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>


QUNFA_BENCH("gateway_submit")
{
    constexpr int kSubmissions = 1000;
    constexpr int kBatch = 500;
    const QString db = QDir(bench::scratchDir()).filePath(QStringLiteral("gateway-bench.db"));
    const QString account = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-password");
    const bench::LocalGateway server(db, account, password);
    const int port = server.port();
    if (port == 0)
        return;

    qunfa::HttpGateway gw;
    gw.setAddress(QStringLiteral("127.0.0.1"), port);
    const QString part = QStringLiteral("性能测试短信，共七十个字以内的一条完整短信内容。");
    gw.balance({account, password}); // opens the kept-alive connection

    // The numbers are read before the clock starts, as the send engine has
    // them in memory; the comma text is the component's work and is timed.
    std::vector<QStringList> batches(kSubmissions);
    for (int s = 0; s < kSubmissions; ++s)
        for (int i = 0; i < kBatch; ++i)
            batches[s] << QString::number(13000000000LL + qint64(s) * kBatch + i);

    int failures = 0;
    const double cpuBefore = bench::cpuSeconds();
    const double wall = bench::timeIt([&] {
        for (const QStringList &batch : batches) {
            qunfa::Submission submission;
            submission.credentials = {account, password};
            submission.part = part;
            submission.numbers = qunfa::toCommaText(batch);
            gw.beginSubmission();
            const qunfa::SubmitResult r = gw.submit(submission);
            failures += r.code != 0 || r.count != kBatch;
        }
    });
    const double cpu = bench::cpuSeconds() - cpuBefore;
    const qunfa::BalanceResult after = gw.balance({account, password});
    const double b = after.code != 0 ? double(after.code) : after.balance;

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
