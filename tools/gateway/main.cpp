// qunfa-gateway: the SMS gateway server of the protocol in
// docs/gateway-protocol.md, with its setup and log commands
// (docs/gateway-server.md).
#include "core/build_config.h"
#include "core/exit_status.h"
#include "gateway/gateway_protocol.h"
#include "gateway_service.h"
#include "gateway_store.h"
#include "http_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qunfa::gw;
namespace exit_status = qunfa::exit_status;

namespace {

// A command line that does not fit: exit status 2.
int usage(const QString &message)
{
    std::fprintf(stderr, "qunfa-gateway: %s\n", message.toLocal8Bit().constData());
    return exit_status::kUsage;
}

// Anything else that stops the program: exit status 1.
int fail(const QString &message)
{
    std::fprintf(stderr, "qunfa-gateway: %s\n", message.toLocal8Bit().constData());
    return exit_status::kFailure;
}

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Passwords come from a file (its first line) or from standard input, never
// from the command line where other users could read them.
std::optional<QString> readPassword(const QString &file)
{
    if (file.isEmpty()) {
        std::string line;
        if (!std::getline(std::cin, line))
            return std::nullopt;
        QString text = QString::fromStdString(line);
        if (text.endsWith(u'\r'))
            text.chop(1);
        return text;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(f.readLine());
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

std::optional<qint64> money(const QJsonValue &v)
{
    if (v.isString())
        return parseMoney(v.toString());
    if (v.isDouble() && v.toDouble() >= 0)
        return parseMoney(QString::number(v.toDouble(), 'f', 4));
    return std::nullopt;
}

// Adds the accounts and cards of a setup file that are not there yet, so that
// starting again with the same file keeps balances and used cards.
QString applySetup(Store &store, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(path);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (!doc.isObject())
        return QStringLiteral("%1: %2").arg(path, err.errorString());
    const QJsonObject root = doc.object();
    for (const QJsonValue &v : root.value(QLatin1String("accounts")).toArray()) {
        const QJsonObject o = v.toObject();
        const auto balance = money(o.value(QLatin1String("balance")));
        const auto price = money(o.value(QLatin1String("price")));
        const QString name = o.value(QLatin1String("account")).toString();
        if (name.isEmpty() || !o.value(QLatin1String("password")).isString() || !balance || !price)
            return QStringLiteral("%1: an account needs account, password, balance and price").arg(path);
        store.addAccount({name, o.value(QLatin1String("password")).toString(), *balance, *price});
    }
    for (const QJsonValue &v : root.value(QLatin1String("cards")).toArray()) {
        const QJsonObject o = v.toObject();
        const auto value = money(o.value(QLatin1String("value")));
        const QString number = o.value(QLatin1String("card")).toString();
        if (number.isEmpty() || !o.value(QLatin1String("password")).isString() || !value)
            return QStringLiteral("%1: a card needs card, password and value").arg(path);
        store.addCard({number, o.value(QLatin1String("password")).toString(), *value});
    }
    return {};
}

// SIGTERM and SIGINT reach the event loop through a socket pair: the first
// stops the server gracefully, a second one ends it at once.
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

bool watchStopSignals(HttpServer &server, QObject *context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &sa, nullptr) != 0 || sigaction(SIGINT, &sa, nullptr) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    // Stopped by SIGTERM, the server ends as a service does, with 0; by
    // Ctrl+C, with the status of an interrupted program.
    static int stopStatus = exit_status::kDone;
    QObject::connect(notifier, &QSocketNotifier::activated, context, [&server] {
        char buf[16];
        ssize_t n = 0;
        while ((n = ::read(g_signalPipe[0], buf, sizeof buf)) > 0)
            if (buf[n - 1] == char(SIGINT))
                stopStatus = exit_status::kInterrupted;
        if (server.stopping()) {
            std::fprintf(stderr, "qunfa-gateway: stopped at once\n");
            QCoreApplication::exit(stopStatus == exit_status::kDone ? exit_status::kFailure : stopStatus);
            return;
        }
        std::fprintf(stderr, "qunfa-gateway: stopping after the requests under way\n");
        server.stop();
    });
    QObject::connect(&server, &HttpServer::finished, context, [] { QCoreApplication::exit(stopStatus); });
    return true;
}

// A server with many clients wants more open files than a shell grants by default.
void raiseOpenFileLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// GET /healthz: 200 while the state file takes a write, 503 when it does
// not (a full disk, a file gone read-only): a read alone would pass while
// every submission fails.
HttpResponse health(Store &store, const HttpRequest &req)
{
    if (req.method != "GET" && req.method != "HEAD")
        return {405, QByteArrayLiteral("{\"code\":") + QByteArray::number(qunfa::gateway::UnknownOperation) + '}'};
    try {
        store.probeWrite(QDateTime::currentSecsSinceEpoch());
    } catch (const StoreError &e) {
        qWarning("qunfa-gateway: %s", e.what());
        return {503, QByteArrayLiteral("{\"code\":") + QByteArray::number(qunfa::gateway::ServerFailure) + '}'};
    }
    return {200, QByteArrayLiteral("{\"code\":0,\"status\":\"ok\"}")};
}

QString outcomeName(ReportOutcome o)
{
    switch (o) {
    case ReportOutcome::Delivered: return QStringLiteral("delivered");
    case ReportOutcome::Failed: return QStringLiteral("failed");
    case ReportOutcome::Expired: return QStringLiteral("expired");
    }
    return {};
}

int intOption(const QCommandLineParser &p, const QString &name, int fallback, bool &ok)
{
    if (!p.isSet(name))
        return fallback;
    bool good = false;
    const int v = p.value(name).toInt(&good);
    ok = ok && good && v >= 0;
    return v;
}

int serve(const QCommandLineParser &p, Store &store)
{
    bool ok = true;
    Faults faults;
    faults.refuse = intOption(p, QStringLiteral("refuse"), 0, ok);
    faults.delayMs = intOption(p, QStringLiteral("delay"), 0, ok);
    faults.drop = intOption(p, QStringLiteral("drop"), 0, ok);
    const int port = intOption(p, QStringLiteral("port"), 8080, ok);
    ServerLimits limits;
    limits.maxConnections = intOption(p, QStringLiteral("max-connections"), limits.maxConnections, ok);
    limits.maxPerAddress = intOption(p, QStringLiteral("max-per-address"), limits.maxPerAddress, ok);
    limits.handshakeTimeoutMs = intOption(p, QStringLiteral("handshake-timeout"), limits.handshakeTimeoutMs, ok);
    limits.headTimeoutMs = intOption(p, QStringLiteral("head-timeout"), limits.headTimeoutMs, ok);
    limits.idleTimeoutMs = intOption(p, QStringLiteral("idle-timeout"), limits.idleTimeoutMs, ok);
    ThrottleLimits throttle;
    throttle.windowSecs = intOption(p, QStringLiteral("throttle-window"), int(throttle.windowSecs), ok);
    if (p.isSet(QStringLiteral("refuse-code")))
        faults.refuseCode = p.value(QStringLiteral("refuse-code")).toInt(&ok);
    ReportSimulation reports;
    const auto percent = [&p, &ok](const char *name) {
        if (!p.isSet(QLatin1String(name)))
            return 0.0;
        bool good = false;
        const double v = p.value(QLatin1String(name)).toDouble(&good);
        ok = ok && good && v >= 0 && v <= 100;
        return v;
    };
    reports.failPercent = percent("report-fail");
    reports.expirePercent = percent("report-expire");
    reports.delayMs = intOption(p, QStringLiteral("report-delay"), 0, ok);
    reports.windowSecs = intOption(p, QStringLiteral("report-window"), int(reports.windowSecs), ok);
    if (reports.failPercent + reports.expirePercent > 100)
        return usage(QStringLiteral("--report-fail and --report-expire add up to more than 100"));
    if (!ok || port > 65535 || limits.maxConnections < 1 || limits.maxPerAddress < 1)
        return usage(QStringLiteral("--port, --max-connections, --max-per-address, --handshake-timeout, --head-timeout, "
                                    "--idle-timeout, --throttle-window and the --report options take numbers "
                                    "(percentages 0 to 100)"));
    FILE *accessLog = stderr;
    const QString logFile = p.value(QStringLiteral("access-log"));
    if (!logFile.isEmpty() && logFile != u"-") {
        accessLog = std::fopen(QFile::encodeName(logFile).constData(), "a");
        if (!accessLog)
            return fail(QStringLiteral("cannot open %1").arg(logFile));
    }
    const QHostAddress address(p.isSet(QStringLiteral("listen")) ? p.value(QStringLiteral("listen"))
                                                                  : QStringLiteral("127.0.0.1"));
    if (address.isNull())
        return usage(QStringLiteral("--listen takes an IP address"));

    GatewayService service(store, p.isSet(QStringLiteral("admin")), throttle);
    service.faults = faults;
    service.reportSimulation = reports;
    HttpServer server([&service, &store](const HttpRequest &req) {
        if (req.path == "/healthz")
            return health(store, req);
        return service.handle(req);
    });
    server.setLimits(limits);
    server.setAccessLog([accessLog](const QByteArray &line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), accessLog);
        std::fputc('\n', accessLog);
        std::fflush(accessLog);
    });
    if (p.isSet(QStringLiteral("cert")) || p.isSet(QStringLiteral("key"))) {
        QFile certFile(p.value(QStringLiteral("cert"))), keyFile(p.value(QStringLiteral("key")));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return usage(QStringLiteral("--cert and --key name PEM files that go together"));
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QByteArray pem = keyFile.readAll();
        QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            return fail(QStringLiteral("cannot read the certificate or the key"));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setTls(tls);
    }
    if (!server.listen(address, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(server.errorString()));
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? u'[' + server.address().toString() + u']'
        : server.address().toString();
    QObject context;
    if (!watchStopSignals(server, &context))
        return fail(QStringLiteral("cannot watch for stop signals"));
    printLine(QStringLiteral("listening %1:%2").arg(host).arg(server.port()).toUtf8());
    const int status = QCoreApplication::exec();
    if (accessLog != stderr)
        std::fclose(accessLog);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    raiseOpenFileLimit();
    app.setApplicationName(QStringLiteral("qunfa-gateway"));
    app.setApplicationVersion(QStringLiteral(QUNFA_VERSION));
    QStringList args = app.arguments();
    QString command = QStringLiteral("serve");
    if (args.size() > 1 && !args[1].startsWith(u'-'))
        command = args.takeAt(1);

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "SMS gateway server.\n"
        "Commands: serve (default), setup, add-account, add-card, accounts, log.\n"
        "See gateway-server.md in the documentation (/usr/share/doc/qunfa/ when installed)."));
    p.addHelpOption();
    p.addVersionOption();
    const auto opt = [&p](const char *name, const char *help, const char *value = nullptr, bool hidden = false) {
        QCommandLineOption o = value ? QCommandLineOption(QLatin1String(name), QLatin1String(help), QLatin1String(value))
                                     : QCommandLineOption(QLatin1String(name), QLatin1String(help));
        if (hidden)
            o.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(o);
    };
    // Fault injection for the tests of the clients: accepted, never listed.
    const auto testOnly = [&opt](const char *name, const char *help, const char *value = nullptr) {
        opt(name, help, value, true);
    };
    opt("db", "State file (SQLite).", "file");
    opt("listen", "Address to listen on (default 127.0.0.1).", "address");
    opt("port", "Port to listen on; 0 picks a free one (default 8080).", "port");
    opt("setup", "Add the accounts and cards of this JSON file before serving.", "file");
    opt("file", "The setup file of the setup command.", "file");
    testOnly("admin", "Serve /admin/faults to loopback clients (tests).");
    opt("access-log", "Append one line per request to this file (default: standard error).", "file");
    opt("max-connections", "Most connections at once (default 512).", "n");
    opt("max-per-address", "Most connections of one client address at once (default 64; behind a reverse proxy, "
                           "raise it to --max-connections).", "n");
    opt("handshake-timeout", "A TLS handshake must be done within this many ms of the connection (default 10000).",
        "ms");
    opt("head-timeout", "A request's head must arrive within this many ms of its first byte (default 10000).", "ms");
    opt("idle-timeout", "Close a connection that waits this many ms for a request (default 60000).", "ms");
    opt("throttle-window", "Seconds over which failed password proofs are counted (default 900).", "secs");
    opt("cert", "TLS certificate chain (PEM).", "file");
    opt("key", "TLS private key (PEM).", "file");
    testOnly("refuse", "Refuse the next N submissions.", "n");
    testOnly("refuse-code", "The code for refused submissions (default -12).", "code");
    testOnly("delay", "Answer every request this many ms late.", "ms");
    testOnly("drop", "Accept the next N submissions, then drop the connection unanswered.", "n");
    opt("report-fail", "Percent of delivered messages whose report says failed (default 0).", "percent");
    opt("report-expire", "Percent of delivered messages that never report (default 0).", "percent");
    opt("report-delay", "Reports are due this many ms after delivery (default 0).", "ms");
    opt("report-window", "Seconds after delivery within which every report comes, as told to clients "
                         "(default 172800).", "secs");
    opt("account", "Account number.", "account");
    opt("card", "Card number.", "card");
    opt("password-file", "Read the password from this file (default: standard input).", "file");
    opt("balance", "Starting balance in yuan.", "yuan");
    opt("price", "Price of one message to one number in yuan.", "yuan");
    opt("value", "Value of a card in yuan.", "yuan");
    if (!p.parse(args))
        return usage(p.errorText() + QStringLiteral(" (see --help)"));
    if (p.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(p.helpText() + QStringLiteral(
                                  "\nExit status: 0 done (also after SIGTERM), 1 failure, 2 usage error, "
                                  "130 stopped by Ctrl+C.\n")),
                   stdout);
        return exit_status::kDone;
    }
    if (p.isSet(QStringLiteral("version"))) {
        std::printf("qunfa-gateway %s\n", QUNFA_VERSION);
        return exit_status::kDone;
    }

    if (!p.isSet(QStringLiteral("db")))
        return usage(QStringLiteral("--db FILE is required"));
    try {
        Store store(p.value(QStringLiteral("db")));
        if (command == u"serve") {
            if (p.isSet(QStringLiteral("setup"))) {
                const QString err = applySetup(store, p.value(QStringLiteral("setup")));
                if (!err.isEmpty())
                    return fail(err);
            }
            return serve(p, store);
        }
        if (command == u"setup") {
            const QString err = applySetup(store, p.value(QStringLiteral("file")));
            return err.isEmpty() ? 0 : fail(err);
        }
        if (command == u"add-account") {
            const QString name = p.value(QStringLiteral("account"));
            const auto balance = parseMoney(p.value(QStringLiteral("balance")));
            const auto price = parseMoney(p.value(QStringLiteral("price")));
            if (name.isEmpty() || !balance || !price)
                return usage(QStringLiteral("add-account needs --account, --balance and --price (yuan, up to 4 decimals)"));
            const auto password = readPassword(p.value(QStringLiteral("password-file")));
            if (!password)
                return fail(QStringLiteral("cannot read the password"));
            if (!store.addAccount({name, *password, *balance, *price}))
                return fail(QStringLiteral("account %1 exists already").arg(name));
            return 0;
        }
        if (command == u"add-card") {
            const QString number = p.value(QStringLiteral("card"));
            const auto value = parseMoney(p.value(QStringLiteral("value")));
            if (number.isEmpty() || !value)
                return usage(QStringLiteral("add-card needs --card and --value (yuan, up to 4 decimals)"));
            const auto password = readPassword(p.value(QStringLiteral("password-file")));
            if (!password)
                return fail(QStringLiteral("cannot read the password"));
            if (!store.addCard({number, *password, *value}))
                return fail(QStringLiteral("card %1 exists already").arg(number));
            return 0;
        }
        if (command == u"accounts") {
            for (const Account &a : store.accounts())
                printLine(QJsonDocument(QJsonObject{{QLatin1String("account"), a.name},
                                                    {QLatin1String("balance"), formatMoney(a.balance)},
                                                    {QLatin1String("price"), formatMoney(a.price)}})
                              .toJson(QJsonDocument::Compact));
            return 0;
        }
        if (command == u"log") {
            for (const Delivery &d : store.deliveries(p.value(QStringLiteral("account"))))
                printLine(QJsonDocument(QJsonObject{{QLatin1String("time"), d.time},
                                                    {QLatin1String("id"), QString::number(d.id)},
                                                    {QLatin1String("account"), d.account},
                                                    {QLatin1String("number"), d.number},
                                                    {QLatin1String("part"), d.part},
                                                    {QLatin1String("outcome"), outcomeName(d.outcome)},
                                                    {QLatin1String("error"), d.error}})
                              .toJson(QJsonDocument::Compact));
            return 0;
        }
    } catch (const StoreError &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return usage(QStringLiteral("unknown command %1 (see --help)").arg(command));
}
