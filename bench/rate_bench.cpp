// The rate limit as the operator sees it: qunfa-cli send --rate, a whole
// process, against a local qunfa-gateway. Each case sends about eight
// seconds' worth of numbers; achieved is numbers over wall time (process
// start included), steady leaves out the first second's burst that the full
// bucket lets out at once. rate_bucket runs the run's pace alone, in this
// process against the steady clock, free of the process start and the
// gateway's answers.
#include "bench.h"
#include "bench_gateway.h"
#include "raw_sqlcipher.h"
#include "sending/send_engine.h"
#include "sending/send_pace.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

using namespace qunfa;

namespace {

void rateCase(const QString &rate, double perSecond)
{
    test::TempHome home;
    TIniFileRM(home.paths().config()).WriteString(cfg::kDatabase, cfg::kDatabasePassword, home.password());
    bench::LocalGateway gateway(home.path() + QStringLiteral("/gw.db"), QStringLiteral("7001"), QStringLiteral("acct-pw"));
    if (gateway.port() == 0)
        return;
    const qint64 numbers = qint64(perSecond * 8);
    {
        QStringList list;
        for (qint64 i = 0; i < numbers; ++i)
            list << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
        Connection c(home.paths().database(), home.password());
        c.open();
        test::fillQueue(c, list);
        c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qunfa-cli"));
    const QString pw = home.path() + QStringLiteral("/pw.txt");
    QFile f(pw);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write("acct-pw\n");
    f.close();
    const QStringList common{QStringLiteral("--home"), home.path(), QStringLiteral("--no-upkeep")};
    bench::runChild(cli, common + QStringList{QStringLiteral("server"), QStringLiteral("127.0.0.1"),
                                              QString::number(gateway.port())});
    bench::runChild(cli, common + QStringList{QStringLiteral("account"), QStringLiteral("7001"),
                                              QStringLiteral("--password-file"), pw});
    const bench::ChildRun run = bench::runChild(
        cli, common + QStringList{QStringLiteral("send"), QStringLiteral("--message"), QStringLiteral("rate"),
                                  QStringLiteral("--rate"), rate});
    const double achieved = double(numbers) / run.seconds;
    const double steady = double(numbers) - perSecond;
    bench::report({QStringLiteral("rate_") + QString(rate).replace(u'/', u'_'), numbers, run.seconds, std::nullopt,
                   run.peakMb,
                   QStringLiteral("requested_per_s=%1 achieved_per_s=%2 steady_per_s=%3 exit=%4")
                       .arg(perSecond, 0, 'f', 2)
                       .arg(achieved, 0, 'f', 2)
                       .arg(steady / run.seconds, 0, 'f', 2)
                       .arg(run.status)});
}

// Takes submissions of the size a run makes under the rate for `seconds`
// after the first second's burst; steady: the messages taken after the
// first wait over the time since.
void bucketCase(const QString &text, double seconds)
{
    const MessageRate rate = *MessageRate::parse(text);
    const TokenBucket::Clock now = steadyClock();
    SendPace pace(rate, now);
    const int batch = SendPace::batchSize(rate, 1, SendEngine::kBatchSize);
    const qint64 wanted = qint64(rate.perSecond * (seconds + SendPace::kBurstSecs));
    const QString gateway = QStringLiteral("bench");
    qint64 sent = 0, burst = -1, firstWait = -1, waits = 0;
    const qint64 start = now();
    while (sent < wanted) {
        const qint64 wait = pace.waitMs(gateway, {}, batch);
        if (wait > 0) {
            if (firstWait < 0) {
                firstWait = now();
                burst = sent;
            }
            ++waits;
            QThread::msleep(ulong(wait));
            continue;
        }
        pace.take(gateway, {}, batch);
        sent += batch;
    }
    const qint64 end = now();
    const double steady = firstWait < 0 || end <= firstWait ? 0 : double(sent - burst) * 1000.0 / double(end - firstWait);
    bench::report({QStringLiteral("rate_bucket_") + QString(text).replace(u'/', u'_'), sent, double(end - start) / 1000.0,
                   std::nullopt, std::nullopt,
                   QStringLiteral("requested_per_s=%1 batch=%2 burst=%3 steady_per_s=%4 off_pct=%5 waits=%6")
                       .arg(rate.perSecond, 0, 'f', 2)
                       .arg(batch)
                       .arg(burst)
                       .arg(steady, 0, 'f', 2)
                       .arg((steady / rate.perSecond - 1.0) * 100.0, 0, 'f', 2)
                       .arg(waits)});
}

} // namespace

QUNFA_BENCH("rate_bucket")
{
    bucketCase(QStringLiteral("5/s"), 8);
    bucketCase(QStringLiteral("50/s"), 8);
    bucketCase(QStringLiteral("3000/min"), 8);
    bucketCase(QStringLiteral("400/s"), 8);
    bucketCase(QStringLiteral("2000/s"), 8);
}

QUNFA_BENCH("rate_send")
{
    rateCase(QStringLiteral("50/s"), 50);
    rateCase(QStringLiteral("3000/min"), 50);
    rateCase(QStringLiteral("400/s"), 400);
    rateCase(QStringLiteral("2000/s"), 2000);
}
