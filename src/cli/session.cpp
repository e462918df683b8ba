/*
 * Gives the commands one session and the input and output helpers they share. The session opens
 * its connection at first need and builds the list, command and workspace on top of it, keeping
 * them for later calls. The file helpers treat standard input like any other file, stop at a byte
 * limit, and report failure as an empty optional with the reason in *why. Wrong arguments throw
 * UsageError instead, and a refused operation prints to stderr and yields an exit status.
 */
#include "cli/session.h"

#include "cli/args.h"
#include "core/exit_status.h"
#include "core/input_limits.h"
#include "gateway/account_ops.h"
#include "gateway/gateway_settings.h"
#include "gateway/gateway.h"
#include "processing/condition_builder.h"
#include "sending/opt_out.h"
#include "sending/send_engine.h"
#include "sending/send_journal.h"
#include "sending/send_records.h"
#include "sources/csv_reader.h"
#include "sources/excel_workbook.h"
#include "sources/import_file.h"
#include "sources/import_runner.h"
#include "sources/number_entry.h"
#include "storage/ini_file_rm.h"
#include "storage/settings.h"
#include "storage/upkeep.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <cstring>

namespace qunfa::cli {

Session::Session(AppPaths p) : paths(std::move(p)) {}

Session::~Session() = default;

Workspace &Session::workspace(Rows rows)
{
    if (!m_workspace) {
        connection();
        m_list = std::make_unique<ListQuery>(*m_connection);
        m_command = std::make_unique<Command>(*m_connection);
        m_workspace = std::make_unique<Workspace>(Workspace{paths, *m_connection, *m_list, *m_command});
    }
    // No window shows the list: most commands need its count alone.
    const bool wanted = rows == Rows::Loaded;
    // An open list whose row mode differs is closed before the mode changes, so that open() below
    // starts it afresh in the new one.
    if (m_list->isOpen() && m_list->rowsWanted() != wanted)
        m_list->close();
    m_list->setRowsWanted(wanted);
    m_list->open();
    return *m_workspace;
}

Connection &Session::connection()
{
    if (!m_connection)
        m_connection = listConnection(paths, server);
    return *m_connection;
}

std::optional<QString> readMessageFile(const QString &path, QString *why)
{
    const std::optional<QByteArray> bytes = readFile(path, inputLimits().messageBytes, why);
    if (!bytes)
        return std::nullopt;
    QString message = decodeCsvBytes(*bytes);
    // Strips every trailing line break, not just one: "Hi\r\n\r\n" becomes "Hi". Breaks inside the
    // message stay.
    while (message.endsWith(u'\n') || message.endsWith(u'\r'))
        message.chop(1);
    return message;
}

int Session::refuse(const Text &text)
{
    console.message(stderr, text);
    return exit_status::kFailure;
}

// Empty or unparsable text comes back unchanged. On a machine at UTC+8, 2024-05-01T08:00:00
// becomes 2024-05-01T08:00:00+08:00: same clock time, with the offset in force on that date.
QString isoWithOffset(const QString &stored)
{
    if (stored.isEmpty())
        return stored;
    QDateTime t = QDateTime::fromString(stored, Qt::ISODate);
    if (!t.isValid())
        return stored;
    // Stored in local time without a zone; the offset makes it one instant.
    if (t.timeSpec() == Qt::LocalTime)
        t = t.toOffsetFromUtc(t.offsetFromUtc());
    return t.toString(Qt::ISODate);
}

void showCount(Session &s)
{
    s.seam.inform(QStringLiteral("共%1条").arg(s.workspace().list.rowCount()));
}

void noPositional(const Args &a)
{
    if (!a.positional.isEmpty())
        throw UsageError(Text::tr("多余的参数 %1").arg(a.positional.first()));
}

QString cannotRead(const QString &path)
{
    return Text::tr("无法读取文件：%1").arg(path);
}

bool isStdin(const QString &path)
{
    return path == QStringLiteral("-");
}

// Closing f does not close stdin, since QFile leaves a handle it was given open by default.
bool openInput(QFile &f, const QString &path)
{
    if (isStdin(path))
        return f.open(stdin, QIODevice::ReadOnly);
    f.setFileName(path);
    return f.open(QIODevice::ReadOnly);
}

QString tooLarge(const QString &path, qint64 limit)
{
    if (isStdin(path))
        return Text::tr("标准输入的内容太多（最多%1字节）")
            .arg(limit);
    return Text::tr("文件太大：%1（最多%2字节）").arg(path).arg(limit);
}

// why must not be null: it is set to the general read error up front, even when the read then
// succeeds, so callers go by the returned optional.
std::optional<QByteArray> readFile(const QString &path, qint64 limit, QString *why)
{
    QFile f;
    *why = cannotRead(path);
    if (!openInput(f, path))
        return std::nullopt;
    QByteArray bytes;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        // Asks for at most one byte past the limit, enough to tell a full file from an oversized
        // one. With a limit of 10, a 10-byte file passes and an 11th byte fails. The request never
        // shrinks to 0, so n == 0 means the end of the input.
        const qint64 n = f.read(chunk.data(), qMin<qint64>(chunk.size(), limit + 1 - bytes.size()));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(chunk.constData(), n);
        if (bytes.size() > limit) {
            *why = tooLarge(path, limit);
            return std::nullopt;
        }
    }
}

// Takes the first line alone. An empty file gives an empty secret, not a failure; a '\r' before
// the line end counts towards the limit but is dropped from the result.
std::optional<QString> readSecret(const QString &path, QString *why)
{
    QFile f;
    *why = cannotRead(path);
    if (!openInput(f, path))
        return std::nullopt;
    const qint64 limit = inputLimits().secretLineBytes;
    QByteArray line;
    char c = 0;
    for (;;) {
        const qint64 n = f.read(&c, 1);
        if (n < 0)
            return std::nullopt;
        if (n == 0 || c == '\n')
            break;
        line += c;
        if (line.size() > limit) {
            *why = Text::tr("密码文件的第一行太长：%1（最多%2字节）")
                       .arg(isStdin(path) ? Text::tr("标准输入") : path)
                       .arg(limit);
            return std::nullopt;
        }
    }
    while (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

void printJson(const QJsonObject &object)
{
    writeStdout(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

const QString kJson = QStringLiteral("json");

// The number of mismatches to accept: none by default or for "stop", practically unlimited for
// "skip".
qint64 mismatchAnswers(const std::optional<QString> &choice)
{
    if (!choice || *choice == QStringLiteral("stop"))
        return 0;
    if (*choice == QStringLiteral("skip"))
        return std::numeric_limits<qint64>::max();
    throw UsageError(Text::tr("--on-mismatch 只能是 skip 或 stop"));
}

} // namespace qunfa::cli
