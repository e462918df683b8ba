// The gateway server's handling of requests, signed as a client would sign
// them or not, from many peers: every answer is a protocol answer, balances
// never go below zero, and an accepted submission is charged exactly once,
// for the numbers it delivered.
#include "gateway/comma_text.h"
#include "fuzz_check.h"
#include "gateway/gateway_protocol.h"
#include "gateway_service.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

using namespace qunfa;
using namespace qunfa::gateway;
using namespace qunfa::gw;

namespace {

const QString kPasswords[] = {QStringLiteral("pw-1001"), QStringLiteral("pw-1002")};

struct Rig {
    Rig() { reset(); }
    // A fresh state file now and then, so that the log of delivered messages
    // does not grow over a long run.
    void reset()
    {
        service.reset();
        store.reset();
        dir = std::make_unique<QTemporaryDir>(QFileInfo(QStringLiteral("/dev/shm")).isDir()
                                                  ? QStringLiteral("/dev/shm/qunfa-fuzz-gw-XXXXXX")
                                                  : QDir::tempPath() + QStringLiteral("/qunfa-fuzz-gw-XXXXXX"));
        store = std::make_unique<Store>(dir->filePath(QStringLiteral("gw.db")));
        store->addAccount({QStringLiteral("1001"), kPasswords[0], 1000000000, 800});
        store->addAccount({QStringLiteral("1002"), kPasswords[1], 1000, 800});
        for (int i = 0; i < 4; ++i)
            store->addCard({QStringLiteral("C%1").arg(i), QStringLiteral("cp%1").arg(i), 500000});
        service = std::make_unique<GatewayService>(*store, true);
        acceptedKeys.clear();
        runs = 0;
    }
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<GatewayService> service;
    QSet<QByteArray> acceptedKeys;
    int runs = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig rig;
    if (size < 4)
        return 0;
    if (++rig.runs > 2000)
        rig.reset();
    // Four bytes choose the request; the rest is its body.
    const uint8_t what = data[0], flags = data[1], peer = data[2], pick = data[3];
    const QByteArray body(reinterpret_cast<const char *>(data) + 4, qsizetype(size - 4));
    static const char *const kPaths[] = {kBalancePath, kRechargePath, kSubmitPath, "/admin/faults", "/healthz", "/v1/x"};
    const int account = flags & 1;
    const QByteArray accountName = account ? "1002" : "1001";

    HttpRequest req;
    req.method = (what & 0x80) ? "GET" : "POST";
    req.path = kPaths[(what & 0x7F) % 6];
    req.peer = QHostAddress(QStringLiteral("10.0.%1.%2").arg(peer >> 6).arg(peer & 0x3F));
    req.body = body;
    // Nonces and keys from small pools, so that repeats happen.
    const QByteArray nonce = "nonce-" + QByteArray::number(pick % 16) + "-0123456789";
    const QByteArray key = (flags & 2) ? QByteArray() : "key-" + QByteArray::number((pick >> 4) % 8) + "-0123456789";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray timestamp = QByteArray::number((flags & 4) ? now - 400 : now);
    req.headers.insert("x-qunfa-account", QUrl::toPercentEncoding(QString::fromLatin1(accountName)));
    req.headers.insert("x-qunfa-timestamp", timestamp);
    req.headers.insert("x-qunfa-nonce", nonce);
    if (!key.isEmpty())
        req.headers.insert("idempotency-key", key);
    // Mostly the right password, sometimes a wrong one or none at all.
    const QString password = (flags & 0x18) == 0x18 ? QStringLiteral("wrong") : kPasswords[account];
    if ((flags & 0x20) == 0)
        req.headers.insert("x-qunfa-signature",
                           sign(password, canonicalRequest(req.method, req.path, accountName, timestamp, nonce, key, body)));

    const qint64 before = rig.store->account(QString::fromLatin1(accountName))->balance;
    const HttpResponse resp = rig.service->handle(req);
    const qint64 after = rig.store->account(QString::fromLatin1(accountName))->balance;

    static const QSet<int> kStatuses{200, 400, 404, 405, 413, 429, 500};
    FUZZ_CHECK(kStatuses.contains(resp.status));
    const QJsonDocument doc = QJsonDocument::fromJson(resp.body);
    FUZZ_CHECK(doc.isObject());
    const QJsonValue code = doc.object().value(QLatin1String("code"));
    FUZZ_CHECK(code.isDouble() && code.toInt() <= 0);
    FUZZ_CHECK(after >= 0);
    // Money moves only with an accepted submission or recharge.
    if (code.toInt() != Ok || req.method != "POST")
        FUZZ_CHECK(after == before);
    if (req.path == kSubmitPath && code.toInt() == Ok) {
        const QJsonObject o = doc.object();
        const qint64 charged = before - after;
        const QByteArray accepted = accountName + '/' + key;
        if (rig.acceptedKeys.contains(accepted)) {
            FUZZ_CHECK(charged == 0); // a repeat is answered, not charged
        } else {
            FUZZ_CHECK(charged == 800 * o.value(QLatin1String("count")).toInteger());
            rig.acceptedKeys.insert(accepted);
        }
        bool ok = false;
        const int numbers = int(fromCommaText(QJsonDocument::fromJson(body).object().value(QLatin1String("numbers")).toString(), &ok).size());
        SubmitAnswer a;
        FUZZ_CHECK(ok && parseSubmitAnswer(resp.body, numbers, a));
    }
    return 0;
}
