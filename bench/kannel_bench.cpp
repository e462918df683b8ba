// Sending through Kannel: 100,000 numbers in 200 sendsms calls of 500 through
// KannelGateway to a local Kannel (bearerbox, smsbox, fakesmsc), against the
// same numbers through HttpGateway to a local qunfa-gateway, and against
// plain sendsms requests on one kept-alive socket (the baseline: the least a
// client can do for the same calls). Also the CPU qunfa spends per Kannel
// call, and how long Kannel takes to hand every message to the SMS centre.
#include "bench.h"
#include "bench_gateway.h"
#include "kannel_rig.h"

#include "gateway/comma_text.h"
#include "gateway/http_gateway.h"
#include "gateway/kannel_gateway.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

namespace {

constexpr int kNumbers = 100000;
constexpr int kBatch = 500;
const QString kPart = QStringLiteral("性能测试短信，共七十个字以内的一条完整短信内容。");

// Only whole batches are made, so kNumbers has to stay a multiple of kBatch or the rates computed
// from kNumbers would be too high. From 13000000000, batch 1 starts at 13000000500 and the last
// number is 13000099999; these exceed 32 bits, hence qint64.
std::vector<QStringList> makeBatches(qint64 first)
{
    std::vector<QStringList> batches(kNumbers / kBatch);
    for (int b = 0; b < int(batches.size()); ++b)
        for (int i = 0; i < kBatch; ++i)
            batches[b] << QString::number(first + qint64(b) * kBatch + i);
    return batches;
}

// Submits every batch; the count of failed calls.
int submitAll(qunfa::Gateway &gw, const std::vector<QStringList> &batches)
{
    int failures = 0;
    for (const QStringList &batch : batches) {
        qunfa::Submission submission;
        submission.credentials = {QStringLiteral("bench"), QStringLiteral("bench-password")};
        submission.part = kPart;
        submission.numbers = qunfa::toCommaText(batch);
        gw.beginSubmission();
        const qunfa::SubmitResult r = gw.submit(submission);
        // A call counts once however many of its numbers were turned down: code 0 with a count of
        // 499 is one failure, just like an outright error.
        failures += r.code != 0 || r.count != kBatch;
    }
    return failures;
}

// The same sendsms calls written by hand on one kept-alive connection.
int rawSendsms(quint16 port, const std::vector<QStringList> &batches)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Without a connection no batch can go out, so all 200 count as failed and the total stays
    // comparable with submitAll.
    if (!s.waitForConnected(5000))
        return int(batches.size());
    // Everything but the recipients is encoded once, outside the loop, which keeps the baseline's
    // work per call down to the number list. The text is percent-encoded UTF-8, matching
    // charset=UTF-8.
    const QByteArray fixed = "/cgi-bin/sendsms?username=" + QByteArray(qunfa::test::KannelRig::kUser) + "&password="
        + QByteArray(qunfa::test::KannelRig::kPassword) + "&from=10690001&charset=UTF-8&coding=2&text="
        + QUrl::toPercentEncoding(kPart) + "&to=";
    int failures = 0;
    for (const QStringList &batch : batches) {
        const QByteArray request = "GET " + fixed + QUrl::toPercentEncoding(batch.join(u' '))
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
        s.write(request);
        QByteArray answer;
        // The end of an answer is told by its content, not by Content-Length: the headers must be
        // complete and the body must end in "delivery". An answer that ends otherwise holds the
        // loop until 15 s pass without data, and is then judged by what has arrived.
        while (!answer.contains("\r\n\r\n") || !answer.endsWith("delivery")) {
            if (!s.waitForReadyRead(15000))
                break;
            answer += s.readAll();
        }
        failures += answer.contains(" 202 ") ? 0 : 1;
    }
    return failures;
}

} // namespace

QUNFA_BENCH("kannel_send")
{
    const QString missing = qunfa::test::KannelRig::missing();
    if (!missing.isEmpty()) {
        std::printf("bench kannel_send skipped: %s\n", qPrintable(missing));
        return;
    }
    const QString dir = QDir(bench::scratchDir()).filePath(QStringLiteral("kannel"));
    QDir().mkpath(dir);
    qunfa::test::KannelRig kannel(dir);
    QString why;
    if (!kannel.start(&why)) {
        std::printf("bench kannel_send: %s\n", qPrintable(why));
        return;
    }
    const bench::LocalGateway qunfaServer(QDir(bench::scratchDir()).filePath(QStringLiteral("kannel-vs.db")),
                                          QStringLiteral("bench"), QStringLiteral("bench-password"));

    qunfa::KannelGateway kg;
    kg.configure({QString::fromLatin1(qunfa::test::KannelRig::kUser),
                  QString::fromLatin1(qunfa::test::KannelRig::kPassword), QStringLiteral("10690001"), QString(),
                  QStringLiteral("0.05")});
    kg.setAddress(QStringLiteral("127.0.0.1"), kannel.sendsmsPort());
    qunfa::HttpGateway hg;
    hg.setAddress(QStringLiteral("127.0.0.1"), qunfaServer.port());
    // Called before any clock starts, so whatever this first call costs stays out of qunfaWall.
    hg.balance({QStringLiteral("bench"), QStringLiteral("bench-password")});

    // Two rounds, the three clients interleaved; the better of each.
    double kannelWall = 1e9, rawWall = 1e9, qunfaWall = 1e9, cpuPerCall = 1e9, deliveredWall = 0;
    int failures = 0;
    // Moves on by kNumbers after each of the six runs, so no number is sent twice: the whole
    // benchmark uses 13000000000 to 13000599999.
    qint64 first = 13000000000LL;
    qsizetype expected = 0;
    for (int round = 0; round < 2; ++round) {
        auto batches = makeBatches(first);
        first += kNumbers;
        // Read outside timeIt, right around the Kannel run, so the difference is this process's
        // CPU time for those 200 calls. 0.4 s, for example, gives 2 ms per call.
        const double cpu0 = bench::cpuSeconds();
        QElapsedTimer sinceStart;
        sinceStart.start();
        const double wall = bench::timeIt([&] { failures += submitAll(kg, batches); });
        cpuPerCall = std::min(cpuPerCall, (bench::cpuSeconds() - cpu0) * 1000.0 / double(batches.size()));
        kannelWall = std::min(kannelWall, wall);
        // Until fakesmsc has every message of the round.
        expected += kNumbers;
        // One limit of 600 s covers both waits of the round. When it runs out, the round simply
        // goes on.
        QDeadlineTimer deadline(600000);
        // received() is compared with a running total, because expected is not reset between
        // rounds: 100,000, 200,000, 300,000, then 400,000. The HttpGateway runs add nothing, since
        // they go to the other server.
        while (kannel.received().size() < expected && !deadline.hasExpired())
            QThread::msleep(500);
        // Keeps the slower round, unlike the other figures, which keep the better one. The time
        // includes the sending itself and is only as fine as the 500 ms polling.
        deliveredWall = std::max(deliveredWall, sinceStart.nsecsElapsed() / 1e9);

        batches = makeBatches(first);
        first += kNumbers;
        rawWall = std::min(rawWall, bench::timeIt([&] { failures += rawSendsms(kannel.sendsmsPort(), batches); }));
        expected += kNumbers;
        // Lets Kannel work off the raw messages first, so that its backlog does not compete for
        // the machine with the HttpGateway run timed next.
        while (kannel.received().size() < expected && !deadline.hasExpired())
            QThread::msleep(500);

        batches = makeBatches(first);
        first += kNumbers;
        qunfaWall = std::min(qunfaWall, bench::timeIt([&] { failures += submitAll(hg, batches); }));
    }
    kannel.stop();

    bench::Result res;
    res.name = QStringLiteral("kannel_send");
    // The size of one run, not of all six, because the times beside it are each for a single run.
    res.rows = kNumbers;
    res.seconds = kannelWall;
    res.baseline = rawWall;
    res.peakMb = bench::peakMb();
    res.extra = QStringLiteral("kannel_recipients_per_s=%1 qunfa_gateway_recipients_per_s=%2 raw_sendsms_recipients_per_s=%3 "
                               "client_cpu_ms_per_kannel_call=%4 kannel_until_smsc_has_all_s=%5 failures=%6")
                    .arg(kNumbers / kannelWall, 0, 'f', 0)
                    .arg(kNumbers / qunfaWall, 0, 'f', 0)
                    .arg(kNumbers / rawWall, 0, 'f', 0)
                    .arg(cpuPerCall, 0, 'f', 3)
                    .arg(deliveredWall, 0, 'f', 1)
                    .arg(failures);
    bench::report(res);
}
