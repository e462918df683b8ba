/*
 * Runs a fake SMS centre, a Perl script, as a child process and reads back its log. start() clears
 * old signal files, launches the script with the options as arguments and waits until it has
 * written its port to a file; stop() asks it to end by creating another file. These files, the log
 * and the captured output lie in m_dir, so rigs running at the same time need separate folders.
 * events() parses the log, and submits() keeps the accepted submissions.
 */
#include "smsc_rig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

namespace qunfa::test {

namespace {

// QUNFA_FAKE_SMSC has to be defined by the build as a string literal, or this does not compile.
const QString kScript = QStringLiteral(QUNFA_FAKE_SMSC);

QString perl()
{
    return QStandardPaths::findExecutable(QStringLiteral("perl"));
}

} // namespace

SmscRig::SmscRig(const QString &dir) : m_dir(dir) {}

SmscRig::SmscRig(const QString &dir, const Options &options) : m_dir(dir), m_options(options) {}

// Ends the child with the rig; this can block for several seconds if the script does not react.
SmscRig::~SmscRig()
{
    stop();
}

// Returns an empty string when all is there, otherwise what is lacking, in words fit for a skip or
// failure message.
QString SmscRig::missing()
{
    if (perl().isEmpty())
        return QStringLiteral("perl is missing");
    if (!QFileInfo(kScript).isReadable())
        return kScript + QStringLiteral(" is missing");
    // Loads the module and runs the trivial program 1, so exit code 0 means that Net::SMPP can be
    // loaded.
    QProcess p;
    p.start(perl(), {QStringLiteral("-MNet::SMPP"), QStringLiteral("-e1")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("the Perl module Net::SMPP is missing (Debian package libnet-smpp-perl; scripts/deps.sh "
                              "installs it)");
    return {};
}

QString SmscRig::logPath() const
{
    return QDir(m_dir).filePath(QStringLiteral("smsc.log"));
}

QStringList SmscRig::arguments() const
{
    const Options &o = m_options;
    // The script path comes first: perl takes it as the program and hands the rest on to it.
    QStringList args{kScript,
                     QStringLiteral("--port-file"), QDir(m_dir).filePath(QStringLiteral("smsc.port")),
                     QStringLiteral("--log"), logPath(),
                     QStringLiteral("--stop-file"), QDir(m_dir).filePath(QStringLiteral("smsc.stop"))};
    const auto add = [&args](const char *name, const QString &value) {
        args << QString::fromLatin1(name) << value;
    };
    if (!o.systemId.isEmpty())
        add("--system-id", o.systemId);
    if (!o.password.isEmpty())
        add("--password", o.password);
    // One --refuse for each entry: number 13800000002 with status 11 becomes "13800000002=11".
    for (const auto &[number, status] : o.refuse)
        add("--refuse", number + u'=' + QString::number(status));
    // For the options tested with >= 0 a negative value means off, and 0 is passed on as a real
    // value.
    if (o.throttleAt >= 0) {
        add("--throttle-at", QString::number(o.throttleAt));
        add("--throttle-count", QString::number(o.throttleCount));
    }
    if (o.queueFullAt >= 0) {
        add("--queue-full-at", QString::number(o.queueFullAt));
        add("--queue-full-count", QString::number(o.queueFullCount));
    }
    if (o.dropAfter >= 0)
        add("--drop-after", QString::number(o.dropAfter));
    if (o.nackAt >= 0) {
        add("--nack-at", QString::number(o.nackAt));
        add("--nack-status", QString::number(o.nackStatus));
    }
    if (o.receipts)
        args << QStringLiteral("--receipts");
    for (const auto &[number, err] : o.receiptFail)
        add("--receipt-fail", number + u'=' + QString::number(err));
    for (const QString &number : o.receiptExpire)
        add("--receipt-expire", number);
    if (o.receiptDelayMs > 0)
        add("--receipt-delay-ms", QString::number(o.receiptDelayMs));
    for (const auto &[from, text] : o.mo)
        add("--mo", from + u'=' + text);
    if (!o.moTo.isEmpty())
        add("--mo-to", o.moTo);
    if (o.moDelayMs > 0)
        add("--mo-delay-ms", QString::number(o.moDelayMs));
    if (!o.firstId.isEmpty())
        add("--first-id", o.firstId);
    return args;
}

bool SmscRig::start(QString *why)
{
    // Lets start() be called again on the same rig: an earlier child is ended first.
    stop();
    const QString portFile = QDir(m_dir).filePath(QStringLiteral("smsc.port"));
    // A leftover port file would be read at once and give the old port, and a leftover stop file
    // would tell the new script to end.
    QFile::remove(portFile);
    QFile::remove(QDir(m_dir).filePath(QStringLiteral("smsc.stop")));
    m_port = 0;
    m_proc = std::make_unique<QProcess>();
    m_proc->setWorkingDirectory(m_dir);
    // Appending keeps the output of earlier starts in the same folder.
    m_proc->setStandardOutputFile(QDir(m_dir).filePath(QStringLiteral("smsc.out")), QIODevice::Append);
    m_proc->setStandardErrorFile(QDir(m_dir).filePath(QStringLiteral("smsc.err")), QIODevice::Append);
    m_proc->start(perl(), arguments());
    if (!m_proc->waitForStarted(10000)) {
        *why = QStringLiteral("perl did not start: ") + m_proc->errorString();
        return false;
    }
    // Waits for the port file, not for a time: a busy machine only waits longer.
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly)) {
            // A file that exists but is still empty converts to 0, and the loop goes round again.
            m_port = quint16(f.readAll().trimmed().toUInt());
            if (m_port != 0)
                return true;
        }
        // waitForFinished(50) is also the pause between two looks at the file. The state is asked
        // first because waitForFinished() returns false for a process that has already ended.
        if (m_proc->state() == QProcess::NotRunning || m_proc->waitForFinished(50)) {
            *why = QStringLiteral("fake_smsc.pl ended before it listened; see ") + m_dir
                + QStringLiteral("/smsc.err");
            return false;
        }
    }
    *why = QStringLiteral("fake_smsc.pl did not listen; see ") + m_dir;
    // The child is left running here; stop() or the destructor ends it.
    return false;
}

bool SmscRig::running() const
{
    return m_proc && m_proc->state() != QProcess::NotRunning;
}

void SmscRig::stop()
{
    if (!m_proc)
        return;
    if (m_proc->state() != QProcess::NotRunning) {
        // The file's existence is the signal, so it is created and closed with nothing written.
        QFile stopFile(QDir(m_dir).filePath(QStringLiteral("smsc.stop")));
        if (stopFile.open(QIODevice::WriteOnly))
            stopFile.close();
        // Up to 5 seconds for the script to end by itself, 5 more after terminate(), and kill() as
        // the last resort.
        if (!m_proc->waitForFinished(5000)) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(5000)) {
                m_proc->kill();
                m_proc->waitForFinished(5000);
            }
        }
    }
    // Without a process running() is false and another stop() returns at once.
    m_proc.reset();
}

QList<SmscEvent> SmscRig::events() const
{
    QList<SmscEvent> out;
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = f.readAll();
    qsizetype from = 0;
    // Takes only lines ended by a newline, so a last line the script is still writing is left for
    // a later call.
    for (qsizetype end = all.indexOf('\n'); end >= 0; from = end + 1, end = all.indexOf('\n', from)) {
        const QJsonObject o = QJsonDocument::fromJson(all.mid(from, end - from)).object();
        // A blank line or one that is not a JSON object gives an empty object and is skipped.
        if (o.isEmpty())
            continue;
        SmscEvent e;
        e.raw = o;
        e.ev = o.value(QLatin1String("ev")).toString();
        e.conn = o.value(QLatin1String("conn")).toInt();
        // toInteger() holds the full unsigned 32-bit range; toInt() would give 0 for values above
        // 2147483647.
        e.seq = quint32(o.value(QLatin1String("seq")).toInteger());
        e.status = quint32(o.value(QLatin1String("status")).toInteger());
        // Through QVariant a number becomes text too; toString() on the JSON value would give an
        // empty string for it.
        e.cmd = o.value(QLatin1String("cmd")).toVariant().toString();
        e.systemId = o.value(QLatin1String("system_id")).toString();
        e.dest = o.value(QLatin1String("dest")).toString();
        e.src = o.value(QLatin1String("src")).toString();
        e.destTon = o.value(QLatin1String("dest_ton")).toInt();
        e.destNpi = o.value(QLatin1String("dest_npi")).toInt();
        e.srcTon = o.value(QLatin1String("src_ton")).toInt();
        e.srcNpi = o.value(QLatin1String("src_npi")).toInt();
        e.esm = o.value(QLatin1String("esm")).toInt();
        e.dcs = o.value(QLatin1String("dcs")).toInt();
        e.reg = o.value(QLatin1String("reg")).toInt();
        e.sm = QByteArray::fromHex(o.value(QLatin1String("sm")).toString().toLatin1());
        e.id = o.value(QLatin1String("id")).toString();
        e.nack = o.value(QLatin1String("nack")).toInt() != 0;
        e.kind = o.value(QLatin1String("kind")).toString();
        e.stat = o.value(QLatin1String("stat")).toString();
        e.attempt = o.value(QLatin1String("attempt")).toInt();
        e.text = o.value(QLatin1String("text")).toString();
        e.by = o.value(QLatin1String("by")).toString();
        out << e;
    }
    return out;
}

// Reads the log anew on each call, so the result grows while the script runs. A submission
// answered with an error status or a nack is left out.
QList<SmscEvent> SmscRig::submits() const
{
    QList<SmscEvent> out;
    for (const SmscEvent &e : events())
        if (e.ev == QLatin1String("submit") && e.status == 0 && !e.nack)
            out << e;
    return out;
}

} // namespace qunfa::test
