// The gateway server's state file: commits synced in full, keys closed by a
// status request, and /healthz on a disk that takes no more writes.
#include "gateway/comma_text.h"
#include "gateway_process.h"
#include "gateway/gateway_protocol.h"
#include "gateway_store.h"
#include "gateway/http_gateway.h"
#include "storage/schema.h"
#include "storage/sqlite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qunfa;
using namespace qunfa::gateway;
using namespace qunfa::gw;

namespace {

// The test of an earlier server's store writes these same two values as SQL literals, '1001' and
// 'pw-1001'. Change them here and its rows no longer match the lookups by kAccount.
const QString kAccount = QStringLiteral("1001");
const QString kPassword = QStringLiteral("pw-1001");

// Handed to Store::deliver as a function, not as finished text, because the number in the answer
// is known only inside the store. With first = 7 it gives {"code":0,"first":7}.
QByteArray answerFor(qint64 first)
{
    return "{\"code\":0,\"first\":" + QByteArray::number(first) + '}';
}

// A small tmpfs of the test's own, unmounted when done.
class TinyDisk {
public:
    // A failed mount is no error here: m_mounted stays false and the reason is kept, so that the
    // caller decides whether to skip. The directory is made first because mount needs one to
    // exist.
    explicit TinyDisk(const QString &dir) : m_dir(dir)
    {
        QDir().mkpath(dir);
        QProcess p;
        p.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs", dir});
        // Three failures count alike: no end within 30 seconds (or no start at all), a crash, and
        // a non-zero exit code. Standard error is empty when the program never started, so
        // errorString is added to say why.
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            m_why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed() + u' ' + p.errorString();
        else
            m_mounted = true;
    }
    // Unmounts only what this object mounted. It must run before the surrounding QTemporaryDir
    // removes its tree, so a TinyDisk is declared after that directory.
    ~TinyDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir});
    }
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    // Writes a file until the disk refuses more; false if it never did.
    bool fill(const QString &name) const
    {
        QFile f(QDir(m_dir).filePath(name));
        // Unbuffered, so that each write reaches the file system at once. With Qt's buffer in
        // between, a write could report success for bytes the disk later refuses.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray chunk(64 * 1024, 'x');
        // Up to 64 chunks of 64 KiB make 4 MiB, four times the size of the mount, so the loop
        // meets the limit well before it ends. A short write counts as full too. The file is left
        // in place to hold the space.
        for (int i = 0; i < 64; ++i)
            if (f.write(chunk) != chunk.size())
                return true;
        return false;
    }

private:
    QString m_dir;
    bool m_mounted = false;
    QString m_why;
};

// A bare request without account or signature, written out by hand so that the status and the code
// in the body can both be looked at.
RawAnswer health(quint16 port)
{
    return rawExchange(port, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
}

} // namespace

// Each test makes its own temporary directory and state file, so none depends on what another left
// behind or on the order they run in.
class GatewayStoreTest : public QObject {
    Q_OBJECT
private slots:
    void commitsAreSyncedInFull();
    void closedKeysTakeNoSubmission();
    void healthNeedsAWritableStateFile();
    void storeOfAnEarlierServerKeepsItsRows();
    void reportCursorNeverPassesAReportToCome();
};

// Reports come in message order; the cursor steps over messages that never
// report but stops before one that is not due yet, so that asking again
// with it misses nothing even when a later message's report is due sooner.
void GatewayStoreTest::reportCursorNeverPassesAReportToCome()
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("gw.db")));
    // The two numbers are the balance and the price of one message. Deliveries in this test are
    // charged 0, so the balance plays no part.
    QVERIFY(store.addAccount({kAccount, kPassword, 100000, 800}));
    QVERIFY(store.addAccount({QStringLiteral("1002"), kPassword, 100000, 800}));
    // Each call takes a fresh random key, so no delivery can pass for a repeat of an earlier one.
    // A Failed plan carries error 2, the others 0, which the page is checked for below.
    const auto deliver = [&](const QString &account, const QStringList &numbers, ReportOutcome outcome, qint64 dueMs) {
        ReportPlan plan;
        plan.dueMs = dueMs;
        plan.outcome = [outcome] { return std::pair{outcome, outcome == ReportOutcome::Failed ? 2 : 0}; };
        store.deliver(account, randomToken(), "c", QStringLiteral("短信"), numbers, 0, 1800000000, answerFor, plan);
    };
    deliver(kAccount, {QStringLiteral("1"), QStringLiteral("2")}, ReportOutcome::Delivered, 1000); // IDs 1, 2
    deliver(QStringLiteral("1002"), {QStringLiteral("x")}, ReportOutcome::Delivered, 1000);        // 3, another account's
    deliver(kAccount, {QStringLiteral("3")}, ReportOutcome::Expired, 1000);                       // 4, never reports
    deliver(kAccount, {QStringLiteral("4")}, ReportOutcome::Failed, 5000);                        // 5, due later
    deliver(kAccount, {QStringLiteral("5")}, ReportOutcome::Delivered, 2000);                     // 6, due sooner

    // Starts at a value no cursor has, so that a call that forgot to set it would show.
    qint64 next = -1;
    // At time 3000 messages 1 and 2 are due, 3 belongs to the other account and 4 never reports.
    // Message 5 is due at 5000 and ends the page, although 6 has been due since 2000.
    std::vector<Report> page = store.reports(kAccount, 0, 500, 3000, &next);
    QCOMPARE(page.size(), size_t(2));
    QCOMPARE(page[0].id, 1);
    QCOMPARE(page[1].number, QStringLiteral("2"));
    QCOMPARE(next, 4); // past the expired one, before the one not due
    // Asking again at the same time gives nothing and leaves the cursor at 4. Had it moved to 6,
    // the report of message 5 would be lost.
    page = store.reports(kAccount, next, 500, 3000, &next);
    QVERIFY(page.empty());
    QCOMPARE(next, 4);
    // At 6000 both 5 and 6 are due, but the limit is 1. The cursor must stop at the message
    // returned, not at the last one that was ready.
    page = store.reports(kAccount, next, 1, 6000, &next);
    QCOMPARE(page.size(), size_t(1));
    QCOMPARE(page[0].id, 5);
    QCOMPARE(int(page[0].outcome), int(ReportOutcome::Failed));
    QCOMPARE(page[0].error, 2);
    QCOMPARE(next, 5);
    page = store.reports(kAccount, next, 500, 6000, &next);
    QCOMPARE(page.size(), size_t(1));
    QCOMPARE(page[0].id, 6);
    QCOMPARE(next, 6);
}

// An answered submission must outlive a power cut: WAL with every commit
// synced (FULL); NORMAL may lose the last commits.
void GatewayStoreTest::commitsAreSyncedInFull()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gw.db"));
    // The first pass creates the file, the second opens an existing one. WAL mode is kept in the
    // file, but the synchronous level belongs to the connection, so it has to be set at each open.
    for (int open = 0; open < 2; ++open) {
        Store store(path);
        QCOMPARE(store.journalMode(), QStringLiteral("wal"));
        // SQLite reports FULL as 2 and NORMAL as 1.
        QCOMPARE(store.synchronousLevel(), 2);
    }
}

// Asking for a key's status has two ends: a key with a stored answer gives that answer back, and
// an unknown key is closed, so that a submission still under way cannot be charged after the
// client was told it is not there.
void GatewayStoreTest::closedKeysTakeNoSubmission()
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("gw.db")));
    QVERIFY(store.addAccount({kAccount, kPassword, 10000, 800}));
    const qint64 now = 1800000000;
    const QByteArray open = randomToken(), closed = randomToken();
    const QStringList numbers{QStringLiteral("13800000000"), QStringLiteral("13800000001")};
    // Only the key and the time vary between calls. The cost of 1600 is two numbers at 800 each.
    const auto deliver = [&](const QByteArray &key, qint64 at) {
        return store.deliver(kAccount, key, "content", QStringLiteral("短信"), numbers, 1600, at, answerFor);
    };

    const Delivered done = deliver(open, now);
    QCOMPARE(int(done.result), int(Delivered::Done));
    // Settling a key that was delivered returns the very bytes of the first answer and leaves the
    // key Stored rather than closing it.
    QCOMPARE(store.settle(kAccount, open, now).value_or(QByteArray()), done.answer);
    QCOMPARE(int(store.key(kAccount, open).state), int(KeyRecord::Stored));

    // Nothing was ever delivered under this key, so settle returns no answer and closes it. The
    // delivery one second later is refused, and asking again changes nothing.
    QVERIFY(!store.settle(kAccount, closed, now));
    QCOMPARE(int(store.key(kAccount, closed).state), int(KeyRecord::Withdrawn));
    QCOMPARE(int(deliver(closed, now + 1).result), int(Delivered::Withdrawn));
    QVERIFY(!store.settle(kAccount, closed, now + 2));
    // The refused delivery left no trace: one charge, two messages.
    QCOMPARE(store.account(kAccount)->balance, 10000 - 1600);
    QCOMPARE(store.deliveries().size(), size_t(2));
    // Another account's key of the same name is its own.
    QCOMPARE(int(store.key(QStringLiteral("1002"), closed).state), int(KeyRecord::None));

    // Both go when their retention is over.
    store.purge(now + kKeyRetentionSecs - 1);
    QCOMPARE(int(store.key(kAccount, closed).state), int(KeyRecord::Withdrawn));
    // Two seconds after the first settle the key was asked for again, yet it goes when the period
    // counted from the first one is over. Repeated questions do not keep a closed key alive.
    store.purge(now + kKeyRetentionSecs + 1);
    QCOMPARE(int(store.key(kAccount, open).state), int(KeyRecord::None));
    QCOMPARE(int(store.key(kAccount, closed).state), int(KeyRecord::None));
}

// A read would still pass on a full disk while every submission fails: the
// health check writes.
void GatewayStoreTest::healthNeedsAWritableStateFile()
{
    QTemporaryDir dir;
    // Declared after the directory and before the server: destruction runs backwards, so the
    // server is gone before the unmount, and the unmount is done before the directory is removed.
    const TinyDisk disk(dir.filePath(QStringLiteral("disk")));
    // Mounting usually needs rights an ordinary user lacks, so the test is skipped there instead
    // of failing.
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") + disk.why()));
    GatewayProcess server(dir.filePath(QStringLiteral("disk")));
    int exit = -1;
    // The account is added before the server starts, with the password on standard input and not
    // among the arguments. A balance of 10 at 0.1 a message is ample, so a failed submission below
    // is not for want of money.
    server.run({QStringLiteral("add-account"), QStringLiteral("--account"), kAccount, QStringLiteral("--balance"),
                QStringLiteral("10"), QStringLiteral("--price"), QStringLiteral("0.1")},
               kPassword.toUtf8() + '\n', &exit);
    QCOMPARE(exit, 0);
    QVERIFY(server.start());
    HttpGateway gw;
    gw.setAddress(QStringLiteral("127.0.0.1"), server.port());
    const auto submit = [&](const QString &part) {
        gw.beginSubmission();
        Submission sub;
        sub.credentials = {kAccount, kPassword};
        sub.part = part;
        sub.numbers = toCommaText({QStringLiteral("13800000000")});
        return gw.submit(sub).code;
    };
    // Healthy before the disk is filled, so the 503 that follows can only come from the lack of
    // space.
    QCOMPARE(health(server.port()).status, 200);

    // If the disk never refused a write, the checks after this would prove nothing.
    QVERIFY(disk.fill(QStringLiteral("filler")));
    const RawAnswer full = health(server.port());
    QCOMPARE(full.status, 503);
    QCOMPARE(full.code, int(ServerFailure));
    // A submission fails with the same code as the health check, and the empty log shows that no
    // message went out unrecorded.
    QCOMPARE(submit(QStringLiteral("满盘")), int(ServerFailure));
    QVERIFY(server.log().isEmpty());

    // Space is freed while the same server process runs on: it has to recover without a restart.
    QVERIFY(QFile::remove(QDir(dir.filePath(QStringLiteral("disk"))).filePath(QStringLiteral("filler"))));
    QCOMPARE(health(server.port()).status, 200);
    QCOMPARE(submit(QStringLiteral("有空间")), 0);
    QCOMPARE(server.log().size(), 1);
    server.stop();
}

// A store the server made before its tables had numbered steps: every table
// there, user_version 0. It opens at step 1 with every row in place.
void GatewayStoreTest::storeOfAnEarlierServerKeepsItsRows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gw.db"));
    const QByteArray key = randomToken();
    {
        // The inner block closes this connection before a Store opens the file. The statement is
        // declared after the connection and so is finalized before it closes.
        Connection old(path, QString());
        old.openPlain();
        old.exec(QStringLiteral(
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE accounts(account TEXT PRIMARY KEY, password TEXT NOT NULL,"
            " balance INTEGER NOT NULL, price INTEGER NOT NULL);"
            "CREATE TABLE cards(card TEXT PRIMARY KEY, password TEXT NOT NULL,"
            " value INTEGER NOT NULL, used_by TEXT, used_at TEXT);"
            "CREATE TABLE nonces(account TEXT NOT NULL, nonce BLOB NOT NULL, seen INTEGER NOT NULL,"
            " PRIMARY KEY(account, nonce)) WITHOUT ROWID;"
            "CREATE TABLE submissions(account TEXT NOT NULL, key BLOB NOT NULL,"
            " content BLOB NOT NULL, answer BLOB NOT NULL, at INTEGER NOT NULL,"
            " PRIMARY KEY(account, key)) WITHOUT ROWID;"
            "CREATE TABLE withdrawn(account TEXT NOT NULL, key BLOB NOT NULL, at INTEGER NOT NULL,"
            " PRIMARY KEY(account, key)) WITHOUT ROWID;"
            "CREATE TABLE delivered(id INTEGER PRIMARY KEY, at TEXT NOT NULL, account TEXT NOT NULL,"
            " number TEXT NOT NULL, part TEXT NOT NULL);"
            "CREATE TABLE health(id INTEGER PRIMARY KEY, at INTEGER NOT NULL);"
            "INSERT INTO accounts VALUES ('1001', 'pw-1001', 98400, 800);"
            "INSERT INTO cards VALUES ('C1', 'cpw', 500000, NULL, NULL);"
            "INSERT INTO delivered VALUES (7, '2026-01-02T03:04:05Z', '1001', '13800000000', '旧短信');"));
        // The key is random bytes, so it is bound as a blob instead of being written into the SQL
        // text.
        Statement kept = old.prepare(QStringLiteral("INSERT INTO submissions VALUES ('1001', ?, 'c', 'a', ?)"));
        kept.bindBlob(1, key).bind(2, qint64(1800000000)).run();
        // Makes sure the starting point is right: tables made by hand leave user_version at 0.
        QCOMPARE(schemaVersion(old), 0);
    }
    // The first pass brings the old file up to date, the second opens the result. Both must find
    // the same rows, so a step run twice would show.
    for (int open = 0; open < 2; ++open) {
        Store store(path);
        QCOMPARE(store.account(kAccount)->balance, 98400);
        QCOMPARE(store.card(QStringLiteral("C1"))->value, 500000);
        QCOMPARE(int(store.key(kAccount, key).state), int(KeyRecord::Stored));
        const std::vector<Delivery> log = store.deliveries();
        QCOMPARE(log.size(), size_t(1));
        QCOMPARE(log.front().part, QStringLiteral("旧短信"));
        // And it takes new rows as before.
        QVERIFY(store.claimNonce(kAccount, "n" + QByteArray::number(open), 1800000000));
    }
    // Read through a plain connection after the stores are closed. At least 1 is asked for, not
    // exactly 1, so that later steps do not break this test.
    Connection after(path, QString());
    after.openPlain();
    QVERIFY(schemaVersion(after) >= 1);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(GatewayStoreTest)
#include "test_gateway_store.moc"
