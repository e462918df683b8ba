/*
 * Gives tests a controlled world to run in: messages are recorded instead of shown, questions are
 * answered from a script, and databases and disks live in temporary folders. TempHome creates the
 * keyed database that the reference data and queue helpers then work on through an open
 * Connection. ReadOnlyFolder builds on SmallFilesystem when running as root and on plain
 * permissions otherwise. Both keep a failed set-up as a reason text instead of throwing, so a test
 * has to ask for their state before using the folder.
 */
#include "testkit.h"

#include "storage/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <unistd.h>

namespace qunfa::test {

// Records the Chinese wording of the message and returns at once, so expectations in tests are
// written against zh().
void ScriptedSeam::inform(const Text &text, const Text &caption)
{
    messages.push_back({QStringLiteral("inform"), text.zh(), caption.zh()});
}

void ScriptedSeam::warn(const Text &text, const Text &caption)
{
    messages.push_back({QStringLiteral("warn"), text.zh(), caption.zh()});
}

void ScriptedSeam::error(const Text &text, const Text &caption)
{
    messages.push_back({QStringLiteral("error"), text.zh(), caption.zh()});
}

// The question is recorded before the answer is looked up, so it shows up in messages even when no
// answer was queued.
bool ScriptedSeam::askYesNo(const Text &text, const Text &caption)
{
    messages.push_back({QStringLiteral("ask"), text.zh(), caption.zh()});
    if (answers.empty()) {
        // qFail only marks the test as failed and does not leave the function, so a value must
        // still be returned.
        QTest::qFail(qPrintable(QStringLiteral("unexpected question: ") + text.zh()), __FILE__, __LINE__);
        return false;
    }
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

QStringList ScriptedSeam::texts() const
{
    QStringList out;
    for (const auto &m : messages)
        out << m.text;
    return out;
}

// m_dir is initialized before this body runs, so paths() already points into the temporary folder.
// The file must be created before the schema, and the schema before the rows.
TempHome::TempHome(bool withReferenceData, const QString &password) : m_password(password)
{
    Connection conn(paths().database(), password);
    conn.create();
    createSchema(conn);
    if (withReferenceData)
        addReferenceData(conn);
}

void addReferenceData(Connection &conn)
{
    // The rows name no columns, so they depend on the column order of the schema. City 11 has
    // three sections, city 12 three and city 21 two; the last column splits the eight into four
    // with 0 and four with 1.
    conn.exec(QStringLiteral(
        "INSERT INTO province VALUES (1,'甲省'),(2,'乙省');"
        "INSERT INTO city VALUES (11,1,'甲一市'),(12,1,'甲二市'),(21,2,'乙一市');"
        "INSERT INTO SectionNum VALUES"
        " ('1380011',11,0),('1380012',11,0),('1300011',11,1),"
        " ('1390012',12,0),('1310012',12,1),('1310013',12,1),"
        " ('1350021',21,0),('1860021',21,1);"));
}

void fillQueue(Connection &conn, const QStringList &numbers)
{
    qunfa::Transaction transaction(conn, qunfa::Transaction::Deferred);
    Statement s = conn.prepare(QStringLiteral("INSERT INTO sendqueue (Mobile) VALUES (?)"));
    for (const QString &n : numbers) {
        s.bind(1, n).run();
        // The one prepared statement serves every number, so it is reset before the next bind.
        s.reset();
    }
    transaction.commit();
}

QStringList queueNumbers(Connection &conn)
{
    QStringList out;
    Statement s = conn.prepare(QStringLiteral("SELECT Mobile FROM sendqueue ORDER BY ID"));
    while (s.next())
        out << s.text(0);
    return out;
}

namespace {

// Runs a system tool; false with its output in reason when it fails.
bool runTool(const QString &program, const QStringList &args, QString *reason)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // The order matters: the exit code means something only after the process has started,
    // finished and exited normally. A tool gets 10 seconds to start and 60 to finish.
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        if (reason)
            *reason = program + u' ' + args.join(u' ') + QStringLiteral(": ")
                      + (p.error() == QProcess::FailedToStart ? QStringLiteral("not found")
                                                               : QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

} // namespace

void copyWithPageSize(Connection &conn, const QString &path, const QString &password, int pageSize)
{
    QFile empty(path); // the connection may not create files
    if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DbError(QStringLiteral("cannot create ") + path);
    empty.close();
    // The path and key are bound as values, so quotes in them need no escaping.
    conn.prepare(QStringLiteral("ATTACH DATABASE ? AS copy KEY ?")).bind(1, path).bind(2, password).run();
    conn.exec(QStringLiteral("PRAGMA copy.cipher_page_size=%1; SELECT sqlcipher_export('copy'); DETACH DATABASE copy")
                  .arg(pageSize));
}

SmallFilesystem::SmallFilesystem(int kib)
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a file system needs root");
        return;
    }
    const QString image = m_dir.filePath(QStringLiteral("fs.img"));
    QFile f(image);
    // The size is widened before multiplying, since an int would overflow from 2097152 KiB on;
    // 4096 KiB gives 4194304 bytes.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(kib) * 1024)) {
        m_reason = QStringLiteral("cannot make the image file");
        return;
    }
    f.close();
    QDir(m_dir.path()).mkdir(QStringLiteral("mnt"));
    // No blocks reserved for root: the tests run as root and must see the disk full.
    m_mounted = runTool(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"),
                                                      QStringLiteral("0"), image}, &m_reason)
                && runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, path()}, &m_reason);
    // Done after mounting, so that it changes the root folder of the new file system and not the
    // mount point beneath it.
    if (m_mounted)
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

SmallFilesystem::~SmallFilesystem()
{
    // Unmounting comes before m_dir is destroyed and deletes its folder. A busy mount is detached
    // lazily instead.
    if (m_mounted && !runTool(QStringLiteral("umount"), {path()}, nullptr))
        runTool(QStringLiteral("umount"), {QStringLiteral("-l"), path()}, nullptr);
}

QString SmallFilesystem::path() const
{
    return m_dir.filePath(QStringLiteral("mnt"));
}

bool SmallFilesystem::remount(bool readOnly)
{
    return m_mounted
           && runTool(QStringLiteral("mount"),
                      {QStringLiteral("-o"), readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"), path()},
                      &m_reason);
}

bool SmallFilesystem::fill()
{
    QFile f(QDir(path()).filePath(QStringLiteral("filler")));
    // Unbuffered, so that a full disk shows in the result of each write and not only at close.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size()) {
    }
    // Whatever the last partial block left.
    while (f.write(block.constData(), 1) == 1) {
    }
    f.close();
    return true;
}

ReadOnlyFolder::ReadOnlyFolder(const QStringList &files)
{
    if (::geteuid() == 0) {
        m_fs = std::make_unique<SmallFilesystem>(4096);
        if (!m_fs->mounted()) {
            m_reason = QStringLiteral("root passes folder permissions, and ") + m_fs->reason();
            return;
        }
    }
    // Copying has to come before the write protection. QFile::copy does not overwrite, so two
    // files with the same name make the set-up fail.
    for (const QString &file : files)
        if (!QFile::copy(file, QDir(path()).filePath(QFileInfo(file).fileName()))) {
            m_reason = QStringLiteral("cannot copy ") + file;
            return;
        }
    if (m_fs) {
        m_ready = m_fs->remount(true);
        m_reason = m_fs->reason();
    } else {
        m_ready = QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // Gives the write permission back, without which QTemporaryDir could not delete the files
    // inside.
    if (!m_fs)
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString ReadOnlyFolder::path() const
{
    return m_fs ? m_fs->path() : m_dir.path();
}

} // namespace qunfa::test
