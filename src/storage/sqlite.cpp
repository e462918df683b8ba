#include "storage/sqlite.h"

#include "storage/postgres.h"
#include "storage/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace qunfa {


// ---------------------------------------------------------------- Connection

Connection::Connection(QString path, QString password)
    : m_path(std::move(path)), m_password(std::move(password))
{
}

Connection::Connection(const ServerAddress &server)
    : m_path(pgDisplayName(server.text)), m_pg(std::make_unique<PgLink>(server.text))
{
}

Connection::~Connection()
{
    close();
}

bool Connection::isOpen() const
{
    return m_db != nullptr || (m_pg && m_pg->connected());
}

void Connection::fail(int rc, const QString &what) const
{
    QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (m_plain)
        throw DbError(what.isEmpty() ? reason : what + QStringLiteral(": ") + reason);
    // What the operator can act on (a full disk, a file another program
    // holds) is said in their words and names the file; SQLite's own words
    // stay behind it for whoever looks further.
    Text plain;
    switch (rc & 0xFF) {
    case SQLITE_FULL: plain = Text::say("磁盘已满"); break;
    case SQLITE_IOERR: plain = Text::say("读写文件出错"); break;
    case SQLITE_READONLY: plain = Text::say("文件是只读的"); break;
    case SQLITE_PERM:
    case SQLITE_AUTH: plain = Text::say("没有写入这个文件的权限"); break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: plain = Text::say("文件正被另一个程序使用，请稍后再试"); break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: plain = Text::say("文件已损坏"); break;
    case SQLITE_CANTOPEN: plain = Text::say("无法打开文件"); break;
    default: break;
    }
    const Text said = plain.isEmpty() ? Text(reason)
                                      : Text::say("数据库文件 %1 无法读写：%2（%3）").arg(QDir::toNativeSeparators(m_path), plain, reason);
    throw DbError(what.isEmpty() ? said : Text(what + QStringLiteral(": ")) + said);
}

namespace {

bool folderWritable(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct statvfs fs = {};
    if (::statvfs(name.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return false;
    return ::access(name.constData(), W_OK | X_OK) == 0;
}

bool diskFull(const QString &folder)
{
    struct statvfs fs = {};
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_bavail == 0;
}

// Takes the group's and others' permissions away, where there are any.
void narrowToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(name.constData(), st.st_mode & 07700);
}

} // namespace

// Why info.db could not be opened, told apart as far as the system lets us:
// the operator fixes a full disk or a read-only folder differently from a
// wrong password, and the data is intact in those cases.
Text Connection::openFailure(sqlite3 *db, int rc) const
{
    const QString file = QDir::toNativeSeparators(m_path);
    const QString folder = QFileInfo(m_path).absolutePath();
    const int primary = rc & 0xFF;
    const int sys = db ? sqlite3_system_errno(db) : 0;
    auto text = [&](const Text &reason) { return Text::say("无法打开数据库文件 %1：%2").arg(file, reason); };
    if (primary == SQLITE_NOTADB)
        return text(Text::say("数据库密码错误，或者它不是本程序的数据库文件"));
    if (primary == SQLITE_FULL || sys == ENOSPC || sys == EDQUOT || (primary == SQLITE_IOERR && diskFull(folder)))
        return text(Text::say("磁盘已满（文件夹 %1）").arg(QDir::toNativeSeparators(folder)));
    if (!QFileInfo(m_path).isReadable() || (sys == EACCES && ::access(QFile::encodeName(m_path).constData(), R_OK) != 0))
        return text(Text::say("没有读取这个文件的权限"));
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || sys == EACCES || sys == EPERM || sys == EROFS) {
        // Beside the file the database keeps its write-ahead log and index.
        if (!folderWritable(folder))
            return text(Text::say("文件夹 %1 不可写入").arg(QDir::toNativeSeparators(folder)));
        if (::access(QFile::encodeName(m_path).constData(), W_OK) != 0)
            return text(Text::say("文件是只读的"));
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString side = m_path + QLatin1String(suffix);
            if (QFileInfo::exists(side) && ::access(QFile::encodeName(side).constData(), R_OK | W_OK) != 0)
                return text(Text::say("文件 %1 是只读的").arg(QDir::toNativeSeparators(side)));
        }
    }
    QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (sys != 0)
        reason += QStringLiteral("（%1）").arg(QString::fromLocal8Bit(std::strerror(sys)));
    return text(reason);
}

void Connection::openWith(int flags)
{
    if (m_db)
        return;
    const QByteArray file = QFile::encodeName(m_path);
    // New files have 4 KiB pages; files made before have 1 KiB ones. The
    // page size is part of the encryption, so only the first read tells, and
    // each try derives the key anew: a size that is no multiple of 4096
    // spares old files the first try.
    const qint64 size = QFileInfo(m_path).size();
    std::vector<int> pageSizes{kPageSize, kOldPageSize};
    if (size <= 0)
        pageSizes = {kPageSize};
    else if (size % kPageSize != 0)
        pageSizes = {kOldPageSize};
    for (size_t attempt = 0; attempt < pageSizes.size(); ++attempt) {
        sqlite3 *db = nullptr;
        int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const Text message = openFailure(db, db ? sqlite3_extended_errcode(db) : rc);
            sqlite3_close(db);
            throw DbError(message);
        }
        sqlite3_extended_result_codes(db, 1);
        // Another program may be opening the same file (the window after its
        // upkeep, a qunfa-cli run): wait for it from the first read on.
        sqlite3_busy_timeout(db, 5000);
        const QByteArray key = m_password.toUtf8();
        sqlite3_key(db, key.constData(), key.size());
        const QByteArray pragma = "PRAGMA cipher_page_size=" + QByteArray::number(pageSizes[attempt]);
        sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
        // The key is only checked on the first read; a wrong key or a foreign
        // file fails here, and so does a folder where the log cannot be made.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 1 && (flags & SQLITE_OPEN_READWRITE))
            rc = SQLITE_READONLY; // opened for reading only: the file refuses writes
        if ((rc & 0xFF) == SQLITE_NOTADB && attempt + 1 < pageSizes.size()) {
            sqlite3_close(db);
            continue;
        }
        if (rc != SQLITE_OK) {
            const Text message = openFailure(db, rc);
            sqlite3_close(db);
            throw DbError(message);
        }
        sqlite3_extended_result_codes(db, 0);
        m_db = db;
        m_pageSize = pageSizes[attempt];
        return;
    }
}

void Connection::open()
{
    if (m_pg) {
        if (m_pg->connected())
            return;
        m_pg->connect();
        try {
            migrateSchema(*this);
        } catch (...) {
            close();
            throw;
        }
        return;
    }
    if (m_db)
        return;
    if (!QFileInfo(m_path).isFile())
        throw DbError(Text::say("数据库文件 %1 不存在").arg(QDir::toNativeSeparators(m_path)));
    // Opened for reading only, the engine would leave a log and an index
    // beside it with the file's read-only mode, in the way of later opens.
    if (::access(QFile::encodeName(m_path).constData(), R_OK) == 0
        && ::access(QFile::encodeName(m_path).constData(), W_OK) != 0 && errno != EROFS)
        throw DbError(Text::say("无法打开数据库文件 %1：文件是只读的").arg(QDir::toNativeSeparators(m_path)));
    // The list is its owner's alone. The engine makes its log and index
    // beside the file with the file's permissions, so a copy that came in
    // readable by others is narrowed first, and so are those it left.
    for (const char *suffix : {"", "-wal", "-shm"})
        narrowToOwner(m_path + QLatin1String(suffix));
    openWith(SQLITE_OPEN_READWRITE);
    try {
        Statement s = prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?"));
        s.bind(1, QStringLiteral("sendqueue"));
        const bool ours = s.next() && s.integer(0) > 0;
        s.reset();
        if (!ours)
            throw DbError(Text::say("数据库文件 %1 不是本程序的数据库（缺少发送列表）")
                              .arg(QDir::toNativeSeparators(m_path)));
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // In WAL mode this keeps every commit durable against a crash of the
        // program, without a disk sync per single-row insert.
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // Bulk inserts keep the Mobile index's pages at hand (taken as used).
        exec(QStringLiteral("PRAGMA cache_size=-32768"));
        migrateSchema(*this);
    } catch (...) {
        close();
        throw;
    }
}

void Connection::create()
{
    if (m_pg) {
        open(); // an empty database gets every step
        return;
    }
    if (QFileInfo::exists(m_path))
        throw DbError(Text::say("数据库文件 %1 已存在").arg(QDir::toNativeSeparators(m_path)));
    openWith(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
}

void Connection::openPlain()
{
    if (m_db)
        return;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        const QString reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
        sqlite3_close(db);
        throw DbError(m_path + QStringLiteral(": ") + reason);
    }
    sqlite3_busy_timeout(db, 5000);
    m_db = db;
    m_plain = true;
}

void Connection::close()
{
    if (m_pg)
        m_pg->close();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Connection::exec(const QString &sql)
{
    if (m_pg) {
        open();
        m_pg->exec(sql);
        return;
    }
    if (!m_db)
        m_plain ? openPlain() : open();
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString reason = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        throw DbError(reason);
    }
}

Statement Connection::prepare(const QString &sql)
{
    if (m_pg) {
        open();
        return Statement(*this, std::make_unique<PgStatement>(*m_pg, pgPlaceholders(sql)));
    }
    if (!m_db)
        m_plain ? openPlain() : open();
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), text.size(), &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, {});
    return Statement(*this, stmt);
}

void Connection::copyRow(const char *into, const std::vector<std::optional<QByteArrayView>> &values)
{
    open();
    m_pg->copyRow(into, values);
}

void Connection::begin() { exec(QStringLiteral("BEGIN")); }
void Connection::commit() { exec(QStringLiteral("COMMIT")); }

void Connection::rollback()
{
    // A failed statement aborts a PostgreSQL transaction, which still ends
    // with a rollback.
    if (m_pg) {
        if (m_pg->inAnyTransaction())
            m_pg->rollback();
        return;
    }
    if (inTransaction())
        exec(QStringLiteral("ROLLBACK"));
}

bool Connection::inTransaction() const
{
    if (m_pg)
        return m_pg->inTransaction();
    return m_db && !sqlite3_get_autocommit(m_db);
}

qint64 Connection::lastInsertId() const
{
    if (m_pg) {
        // The sequence this session drew from last.
        PgStatement s(*m_pg, "SELECT lastval()");
        int size = 0;
        return s.next() ? QByteArray(s.raw(0, &size)).toLongLong() : 0;
    }
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return m_pg ? int(m_pg->changes()) : sqlite3_changes(m_db);
}

void Connection::exportTo(const QString &target)
{
    if (m_pg)
        throw DbError(Text::say("PostgreSQL 数据库不能导出为文件"));
    // The connection may not create files; an empty file is an empty database.
    // The copy takes the place of this file, so it gets, where we may give
    // them, its owner and group; it is readable by its owner only, whatever
    // this file allowed.
    struct stat source = {};
    const bool known = ::stat(QFile::encodeName(m_path).constData(), &source) == 0;
    const mode_t mode = 0600;
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw DbError(Text::say("无法创建文件 %1：%2")
                          .arg(QDir::toNativeSeparators(target), QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, mode); // the umask must not narrow it
    if (known && (source.st_uid != ::geteuid() || source.st_gid != ::getegid())
        && ::fchown(fd, source.st_uid, source.st_gid) != 0) {
        // Only root may give a file away; anyone else keeps the copy as theirs.
    }
    ::close(fd);
    Statement attach = prepare(QStringLiteral("ATTACH DATABASE ? AS compacted KEY ?"));
    attach.bind(1, target).bind(2, m_password).run();
    try {
        // The copy has today's page size whatever the source has: this is
        // how files of earlier versions move to 4 KiB pages.
        exec(QStringLiteral("PRAGMA compacted.cipher_page_size=%1").arg(kPageSize));
        exec(QStringLiteral("SELECT sqlcipher_export('compacted')"));
        // The copy starts in the journal mode of every open, so the first
        // program that opens it need not switch it under the others.
        exec(QStringLiteral("PRAGMA compacted.journal_mode=WAL"));
    } catch (...) {
        try { exec(QStringLiteral("DETACH DATABASE compacted")); } catch (...) {}
        throw;
    }
    exec(QStringLiteral("DETACH DATABASE compacted"));
}

// ----------------------------------------------------------------- Statement

Statement::Statement(Connection &conn, sqlite3_stmt *stmt) : m_conn(&conn), m_stmt(stmt) {}

Statement::Statement(Connection &conn, std::unique_ptr<PgStatement> pg)
    : m_conn(&conn), m_stmt(nullptr), m_pg(std::move(pg))
{
}

Statement::Statement(Statement &&other) noexcept
    : m_conn(other.m_conn), m_stmt(other.m_stmt), m_pg(std::move(other.m_pg))
{
    other.m_stmt = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    std::swap(m_conn, other.m_conn);
    std::swap(m_stmt, other.m_stmt);
    std::swap(m_pg, other.m_pg);
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, const QString &value)
{
    if (value.isNull())
        return bindNull(index);
    if (m_pg) {
        m_pg->bind(index, value.toUtf8());
        return *this;
    }
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
    return *this;
}

Statement &Statement::bindBlob(int index, const QByteArray &value)
{
    if (m_pg) {
        m_pg->bind(index, QByteArray("\\x") + value.toHex());
        return *this;
    }
    sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement &Statement::bindUtf8(int index, const char *data, int size)
{
    if (m_pg) {
        m_pg->bind(index, QByteArray(data, size));
        return *this;
    }
    sqlite3_bind_text(m_stmt, index, data, size, SQLITE_TRANSIENT);
    return *this;
}

Statement &Statement::bind(int index, qint64 value)
{
    if (m_pg) {
        m_pg->bind(index, QByteArray::number(value));
        return *this;
    }
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    if (m_pg) {
        m_pg->bind(index, QByteArray::number(value, 'g', 17));
        return *this;
    }
    sqlite3_bind_double(m_stmt, index, value);
    return *this;
}

Statement &Statement::bindNull(int index)
{
    if (m_pg) {
        m_pg->bind(index, std::nullopt);
        return *this;
    }
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

Statement &Statement::bindVariant(int index, const QVariant &value)
{
    if (value.isNull())
        return bindNull(index);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return bind(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return bind(index, value.toDouble());
    default:
        return bind(index, value.toString());
    }
}

bool Statement::next()
{
    if (m_pg)
        return m_pg->next();
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    m_conn->fail(rc, {});
}

int Statement::run()
{
    if (m_pg)
        return m_pg->run();
    while (next()) {
    }
    sqlite3_reset(m_stmt);
    return m_conn->changes();
}

void Statement::reset()
{
    if (m_pg)
        return m_pg->reset();
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const { return m_pg ? m_pg->columnCount() : sqlite3_column_count(m_stmt); }

QString Statement::columnName(int column) const
{
    if (m_pg)
        return m_pg->columnName(column);
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

qint64 Statement::integer(int column) const
{
    if (m_pg) {
        int size = 0;
        const char *p = m_pg->raw(column, &size);
        // Booleans come as t and f.
        if (size == 1 && (*p == 't' || *p == 'f'))
            return *p == 't' ? 1 : 0;
        return p ? QByteArray::fromRawData(p, size).toLongLong() : 0;
    }
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    if (m_pg) {
        int size = 0;
        const char *p = m_pg->raw(column, &size);
        return p ? QByteArray::fromRawData(p, size).toDouble() : 0.0;
    }
    return sqlite3_column_double(m_stmt, column);
}

QString Statement::text(int column) const
{
    if (m_pg) {
        int size = 0;
        const char *p = m_pg->raw(column, &size);
        return p ? QString::fromUtf8(p, size) : QString();
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return {};
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::utf8(int column) const
{
    if (m_pg) {
        int size = 0;
        const char *p = m_pg->raw(column, &size);
        return p ? QByteArray(p, size) : QByteArray();
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

QByteArray Statement::blob(int column) const
{
    if (m_pg) {
        // bytea in its hex form.
        const QByteArray hex = utf8(column);
        return hex.startsWith("\\x") ? QByteArray::fromHex(hex.mid(2)) : hex;
    }
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

const char *Statement::rawText(int column, int *size) const
{
    if (m_pg)
        return m_pg->raw(column, size);
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    *size = p ? sqlite3_column_bytes(m_stmt, column) : 0;
    return p;
}

bool Statement::isNull(int column) const
{
    if (m_pg)
        return m_pg->isNull(column);
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QVariant Statement::value(int column) const
{
    if (m_pg) {
        if (isNull(column))
            return {};
        switch (m_pg->numberKind(column)) {
        case 1: return integer(column);
        case 2: return real(column);
        default: return text(column);
        }
    }
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER: return integer(column);
    case SQLITE_FLOAT: return real(column);
    case SQLITE_NULL: return {};
    default: return text(column);
    }
}

// --------------------------------------------------------------- Transaction

Transaction::Transaction(Connection &conn, Mode mode, Sync sync) : m_conn(conn), m_sync(sync)
{
    // PostgreSQL: every commit is durable (synchronous_commit), and writers
    // wait on the rows they touch, not on the whole database.
    if (m_conn.isPostgres()) {
        m_sync = Normal;
        m_conn.exec(mode == Snapshot ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                                     : QStringLiteral("BEGIN"));
        return;
    }
    if (m_sync == Durable)
        m_conn.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    try {
        m_conn.exec(mode == Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    } catch (...) {
        if (m_sync == Durable)
            try { m_conn.exec(QStringLiteral("PRAGMA synchronous=NORMAL")); } catch (...) {}
        throw;
    }
}

Transaction::~Transaction()
{
    try {
        if (!m_done)
            m_conn.rollback();
        if (m_sync == Durable)
            m_conn.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    } catch (...) {
    }
}

void Transaction::commit()
{
    m_conn.commit();
    m_done = true;
}

bool Transaction::active() const
{
    return !m_done && m_conn.inTransaction();
}

// ----------------------------------------------------------------- Savepoint

Savepoint::Savepoint(Connection &conn, const QString &name) : m_conn(conn), m_name(name)
{
    // PostgreSQL knows savepoints only inside a transaction: outside one
    // the savepoint is a transaction of its own, as SQLite makes it.
    if (m_conn.isPostgres() && !m_conn.inTransaction()) {
        m_conn.exec(QStringLiteral("BEGIN"));
        m_began = true;
        return;
    }
    m_conn.exec(QStringLiteral("SAVEPOINT ") + m_name);
}

Savepoint::~Savepoint()
{
    if (m_done)
        return;
    if (m_began) {
        m_conn.rollback();
        return;
    }
    try {
        m_conn.exec(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(m_name));
    } catch (...) {
        // The engine may have rolled back on its own already.
    }
}

void Savepoint::release()
{
    m_conn.exec(m_began ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + m_name);
    m_done = true;
}

// --------------------------------------------------------------- SqlFunction

namespace {
void callFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    const auto *body = static_cast<const std::function<qint64()> *>(sqlite3_user_data(ctx));
    sqlite3_result_int64(ctx, (*body)());
}
} // namespace

SqlFunction::SqlFunction(Connection &conn, const char *name, std::function<qint64()> body)
    : m_conn(conn), m_name(name), m_body(std::move(body))
{
    // PostgreSQL runs no code of ours: its statements do without.
    if (m_conn.isPostgres())
        return;
    if (!m_conn.isOpen())
        m_conn.open();
    if (sqlite3_create_function_v2(m_conn.handle(), m_name, 0, SQLITE_UTF8, &m_body, callFunction, nullptr, nullptr,
                                   nullptr)
        != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(m_conn.handle())));
}

SqlFunction::~SqlFunction()
{
    if (m_conn.handle())
        sqlite3_create_function_v2(m_conn.handle(), m_name, 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
}

// ----------------------------------------------------------- ProgressHandler

ProgressHandler::ProgressHandler(Connection &conn, int steps, Tick tick, void *context) : m_conn(conn)
{
    if (m_conn.handle())
        sqlite3_progress_handler(m_conn.handle(), steps, tick, context);
}

ProgressHandler::~ProgressHandler()
{
    if (m_conn.handle())
        sqlite3_progress_handler(m_conn.handle(), 0, nullptr, nullptr);
}

} // namespace qunfa
