/*
 * Runs bearerbox, smsbox and fakesmsc as child processes and reads back what the fake SMS centre
 * logged. A start makes up to three tries; each picks four ports, writes kannel.conf into the
 * caller's folder and launches the programs in order of dependence, polling until one is ready
 * before the next comes up. The folder is the link between the parts: the output of the processes
 * lands there, and received() parses fakesmsc.err afresh at each call. Messages therefore stay
 * readable after stop(), while another start in the same folder truncates them.
 */
#include "kannel_rig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

namespace qunfa::test {

namespace {

const QString kBearerbox = QStringLiteral("/usr/sbin/bearerbox");
const QString kSmsbox = QStringLiteral("/usr/sbin/smsbox");
const QString kFakesmsc = QStringLiteral("/usr/lib/kannel/test/fakesmsc");
// Goes both into the core group of kannel.conf and, unescaped, into the status URL, so a new value
// has to avoid characters such as '&', '%' or a space.
const char kAdminPassword[] = "admin-pw";

// Distinct free ports, held open together while they are chosen.
QList<quint16> freePorts(int n)
{
    QList<QTcpServer *> servers;
    QList<quint16> ports;
    for (int i = 0; i < n; ++i) {
        auto *s = new QTcpServer;
        s->listen(QHostAddress::LocalHost, 0);
        servers << s;
        ports << s->serverPort();
    }
    qDeleteAll(servers);
    return ports;
}

// A completed TCP connection within 200 ms counts as listening. The socket closes on return
// without sending anything, so the box sees a short, empty connection at each poll.
bool listening(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(200);
}

// Returns the raw answer, status line and headers included, or nothing when no connection comes
// about. HTTP/1.0 lets the server close the connection after its answer, which ends the read loop
// at once; a server that keeps it open costs two seconds of silence instead.
QByteArray httpGet(quint16 port, const QByteArray &target)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(1000))
        return {};
    s.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray out;
    while (s.waitForReadyRead(2000))
        out += s.readAll();
    return out;
}

// Asks the process to end, waits up to ten seconds, then kills it. The pointer is null afterwards
// and a null one is accepted, so stopping twice, or after a start that got only halfway, does no
// harm.
void stopProcess(std::unique_ptr<QProcess> &p)
{
    if (!p)
        return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    p.reset();
}

} // namespace

KannelRig::KannelRig(const QString &dir) : m_dir(dir) {}

KannelRig::~KannelRig()
{
    stop();
}

QString KannelRig::missing()
{
    for (const QString &program : {kBearerbox, kSmsbox, kFakesmsc})
        if (!QFileInfo(program).isExecutable())
            return program + QStringLiteral(" is missing (Debian packages kannel and kannel-extras; scripts/deps.sh "
                                            "installs them)");
    return {};
}

bool KannelRig::start(QString *why)
{
    // The ports are free when chosen, not when the boxes bind them: a box
    // that quits is started again on other ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool exited = false;
        if (startOnce(why, &exited))
            return true;
        // Ends whatever the failed try left running, so that the next one begins with no box of
        // its own still up. *why keeps the reason of the last try.
        stop();
        // Only a box that quit hints at a taken port. A timeout, an unwritable folder or a program
        // that cannot be launched would fail again on other ports.
        if (!exited)
            return false;
    }
    return false;
}

bool KannelRig::startOnce(QString *why, bool *exited)
{
    const QList<quint16> ports = freePorts(4);
    m_admin = ports[0];
    m_smsbox = ports[1];
    m_smsc = ports[2];
    m_sendsms = ports[3];
    const QString conf = QDir(m_dir).filePath(QStringLiteral("kannel.conf"));
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write ") + conf;
        return false;
    }
    // The MO message fakesmsc makes at its start goes to a service that
    // answers nothing, so that every message it receives is one of ours.
    // smsbox asks a report URL again when its fetch fails, as docs/kannel.md
    // advises: for two minutes, so that a test may start its receiver late.
    f.write(QStringLiteral("group = core\n"
                           "admin-port = %1\nadmin-interface = 127.0.0.1\nadmin-password = %2\n"
                           "smsbox-port = %3\nsmsbox-interface = 127.0.0.1\nbox-allow-ip = \"127.0.0.1\"\n"
                           "log-level = 2\nlog-file = \"%5/bearerbox.log\"\n\n"
                           "group = smsc\nsmsc = fake\nsmsc-id = fake1\nport = %4\nconnect-allow-ip = \"127.0.0.1\"\n\n"
                           "group = smsbox\nbearerbox-host = 127.0.0.1\nbearerbox-port = %3\n"
                           "sendsms-port = %6\nsendsms-interface = 127.0.0.1\n"
                           "http-request-retry = 60\nhttp-queue-delay = 2\n"
                           "log-level = 2\nlog-file = \"%5/smsbox.log\"\n\n"
                           "group = sendsms-user\nusername = %7\npassword = %8\nconcatenation = true\nmax-messages = 10\n\n"
                           "group = sms-service\nkeyword = default\ntext = \"-\"\nmax-messages = 0\n")
                .arg(m_admin)
                .arg(QString::fromLatin1(kAdminPassword))
                .arg(m_smsbox)
                .arg(m_smsc)
                .arg(m_dir)
                .arg(m_sendsms)
                .arg(QString::fromLatin1(kUser), QString::fromLatin1(kPassword))
                .toUtf8());
    // Closing flushes the buffered text; the programs launched below open the file by its path.
    f.close();

    // True means that the process runs, not that it serves yet; waitFor() settles that. The log
    // name gives the .out and .err files in the folder, and fakesmsc.err is the one that
    // received() reads.
    const auto launch = [&](std::unique_ptr<QProcess> &p, const QString &program, const QStringList &args,
                            const QString &log) {
        p = std::make_unique<QProcess>();
        p->setWorkingDirectory(m_dir);
        p->setStandardOutputFile(QDir(m_dir).filePath(log + QStringLiteral(".out")));
        p->setStandardErrorFile(QDir(m_dir).filePath(log + QStringLiteral(".err")));
        p->start(program, args);
        return p->waitForStarted(10000);
    };
    // The deadline only catches a hang; a busy machine may take long to
    // start the boxes, and a box that quit is not waited for.
    const auto waitFor = [&](const std::function<bool()> &ready) {
        QDeadlineTimer deadline(180000);
        while (!deadline.hasExpired()) {
            if (ready())
                return true;
            // While bearerbox is awaited the smsbox pointer is still null, hence the check of p.
            for (const auto *p : {m_bearerbox.get(), m_smsboxProc.get()})
                if (p && p->state() == QProcess::NotRunning) {
                    *exited = true;
                    return false;
                }
            QThread::msleep(100);
        }
        return false;
    };
    // Both ports must accept connections first: smsbox connects to the one and fakesmsc to the
    // other.
    if (!launch(m_bearerbox, kBearerbox, {conf}, QStringLiteral("bearerbox"))
        || !waitFor([&] { return listening(m_smsbox) && listening(m_smsc); })) {
        *why = QStringLiteral("bearerbox did not start; see ") + m_dir;
        return false;
    }
    if (!launch(m_smsboxProc, kSmsbox, {conf}, QStringLiteral("smsbox"))
        || !waitFor([&] { return listening(m_sendsms); })) {
        *why = QStringLiteral("smsbox did not start; see ") + m_dir;
        return false;
    }
    if (!launch(m_fakesmsc, kFakesmsc,
                {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-r"), QString::number(m_smsc),
                 QStringLiteral("-i"), QStringLiteral("100000"), QStringLiteral("-m"), QStringLiteral("1"),
                 QStringLiteral("100 200 text hello")},
                QStringLiteral("fakesmsc"))) {
        *why = QStringLiteral("fakesmsc did not start");
        return false;
    }
    // Online in bearerbox's status page: messages go out at once.
    const QByteArray status = "/status.txt?password=" + QByteArray(kAdminPassword);
    // An empty answer, as when the admin port does not accept yet, lacks the word too and leads to
    // another poll.
    if (!waitFor([&] { return httpGet(m_admin, status).contains("online"); })) {
        *why = QStringLiteral("the fake SMS centre did not come online; see ") + m_dir;
        return false;
    }
    return true;
}

void KannelRig::stop()
{
    // The reverse of the start order: both clients of bearerbox go before it does.
    stopProcess(m_fakesmsc);
    stopProcess(m_smsboxProc);
    stopProcess(m_bearerbox);
}

// Reads big-endian pairs: 0x4E 0x2D gives U+4E2D. The uchar casts keep bytes from 0x80 up from
// being sign-extended into the high half. An odd last byte is dropped, and half a surrogate pair
// is kept as it is, so parts cut inside a pair join correctly.
QString KannelRig::fromUcs2(const QByteArray &bytes)
{
    QString decoded;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        decoded += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
    return decoded;
}

QList<FakeSmscMessage> KannelRig::received() const
{
    QList<FakeSmscMessage> out;
    QFile f(QDir(m_dir).filePath(QStringLiteral("fakesmsc.err")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // "Got message N: <from to type data>"; ucs-2 data is URL-encoded UTF-16BE.
    static const QRegularExpression line(QStringLiteral("Got message \\d+: <(\\S+) (\\S+) (\\S+) (.*)>$"));
    // A line without its closing '>', such as one still being written, does not match and is
    // passed over; a later call reads the file from the start and finds it whole.
    while (!f.atEnd()) {
        const QString text = QString::fromUtf8(f.readLine()).trimmed();
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        FakeSmscMessage msg{m.captured(1), m.captured(2), m.captured(4), {}, {}};
        // '+' becomes a space before the percent decoding, so that an encoded plus, %2B, survives
        // as a plus.
        const auto bytes = [](const QString &encoded) {
            return QByteArray::fromPercentEncoding(encoded.toLatin1().replace('+', ' '));
        };
        if (m.captured(3) == QStringLiteral("ucs-2")) {
            msg.text = fromUcs2(bytes(m.captured(4)));
        } else if (m.captured(3) == QStringLiteral("udh")) {
            // "udh <header> data <bytes>": the line does not say the coding.
            const QStringList fields = m.captured(4).split(u' ');
            // Splitting at spaces gives the header, the word "data" and the bytes. value() yields
            // an empty string for a field that is not there, where an index would be out of range.
            msg.udh = bytes(fields.value(0));
            msg.data = bytes(fields.value(2));
            msg.text = QString::fromUtf8(msg.data);
        }
        out << msg;
    }
    return out;
}

} // namespace qunfa::test
