#include "storage/ini_file_rm.h"

#include "core/home_lock.h"
#include "core/text_codec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qunfa {


namespace {

void appendGroup(QString &out, char byte, int key)
{
    const int n = int(static_cast<signed char>(byte)) ^ key;
    if (n >= 0)
        out += QString::number(n).rightJustified(4, u'0');
    else
        out += u'-' + QString::number(-n).rightJustified(3, u'0');
}

// The lines of the file, or none when it does not exist.
QList<QByteArray> readLines(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isSectionLine(const QByteArray &line, QByteArray *name = nullptr)
{
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || !t.startsWith('[') || !t.endsWith(']'))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// Index of the "key=" line in section, or -1; sectionEnd receives the index
// after the section's last line (-1 when the section is missing).
qsizetype findKey(const QList<QByteArray> &lines, const QByteArray &section, const QByteArray &key,
                  qsizetype *sectionEnd)
{
    qsizetype found = -1;
    *sectionEnd = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray name;
        if (isSectionLine(lines[i], &name)) {
            if (inSection)
                return found;
            inSection = name == section;
            if (inSection)
                *sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].trimmed().isEmpty())
            *sectionEnd = i + 1;
        const qsizetype eq = lines[i].indexOf('=');
        if (found < 0 && eq > 0 && lines[i].left(eq).trimmed() == key)
            found = i;
    }
    return found;
}

// Numbers are stored with a decimal point whatever the locale. Files written
// under a locale with a decimal comma (by earlier versions) hold "171,86";
// those read back too, and so does a value in the current locale's notation.
double parseNumber(QString text, bool *ok)
{
    text = text.trimmed();
    double value = text.toDouble(ok);
    if (*ok)
        return value;
    if (text.count(u',') == 1 && !text.contains(u'.')) {
        value = QString(text).replace(u',', u'.').toDouble(ok);
        if (*ok)
            return value;
    }
    return QLocale::system().toDouble(text, ok);
}

} // namespace

QString TIniFileRM::EncodeName(const QString &name)
{
    const QByteArray bytes = toGb18030(name);
    QString out;
    out.reserve(bytes.size() * 4);
    for (char b : bytes)
        appendGroup(out, b, kNameKey);
    return out;
}

QString TIniFileRM::EncodeValue(const QString &value)
{
    const QByteArray bytes = toGb18030(value);
    QString out;
    if (bytes.isEmpty())
        return out;
    out.reserve(bytes.size() * 8);
    // Seeded from the clock at every encoding, so the filler changes from write to write.
    QRandomGenerator rng(quint32(QDateTime::currentMSecsSinceEpoch()) ^ quint32(quintptr(&out)));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += QString::number(rng.bounded(1000, 9999));
        appendGroup(out, bytes[i], kValueKey);
    }
    return out;
}

QString TIniFileRM::DecodeValue(const QString &stored)
{
    QByteArray bytes;
    bytes.reserve(stored.size() / 8 + 1);
    for (qsizetype pos = 0; pos < stored.size(); pos += 8) {
        const QString group = stored.mid(pos, 4);
        bool ok = false;
        const int n = group.toInt(&ok, 10);
        if (!ok)
            throw IniError(Text::say("'%1' 不是有效的整数值").arg(group));
        bytes.append(char((n & 0xFF) ^ kValueKey));
    }
    return fromGb18030(bytes);
}

QString TIniFileRM::readRaw(const QString &section, const QString &key, const QString &def) const
{
    const QList<QByteArray> lines = readLines(m_fileName);
    qsizetype end = -1;
    const qsizetype i = findKey(lines, EncodeName(section).toLatin1(), EncodeName(key).toLatin1(), &end);
    if (i < 0)
        return def;
    const QByteArray &line = lines[i];
    return QString::fromLatin1(line.mid(line.indexOf('=') + 1).trimmed());
}

void TIniFileRM::writeRaw(const QString &section, const QString &key, const QString &value)
{
    writeRawMany(section, {{key, value}});
}

void TIniFileRM::WriteFloats(const QString &section, const QList<QPair<QString, double>> &values)
{
    QList<QPair<QString, QString>> raw;
    for (const auto &[key, value] : values)
        raw.append({key, EncodeValue(QString::number(value, 'g', 15))});
    writeRawMany(section, raw);
}

void TIniFileRM::writeRawMany(const QString &section, const QList<QPair<QString, QString>> &values)
{
    // The window and qunfa-cli may write at the same time; each write reads
    // the whole file and replaces it, so one at a time, or one write loses
    // the other's key. A write takes moments, so waiting has no limit. No
    // lock file (a read-only folder): the write fails below.
    const std::unique_ptr<FileLock> writing = FileLock::waitFor(
        QFileInfo(m_fileName).absolutePath() + u'/' + AppPaths::kLockFileName, FileLock::Exclusive, lockslot::kConfig);
    QList<QByteArray> lines = readLines(m_fileName);
    const QByteArray sec = EncodeName(section).toLatin1();
    for (const auto &[key, value] : values) {
        const QByteArray k = EncodeName(key).toLatin1();
        const QByteArray entry = k + '=' + value.toLatin1();
        qsizetype end = -1;
        const qsizetype i = findKey(lines, sec, k, &end);
        if (i >= 0)
            lines[i] = entry;
        else if (end >= 0)
            lines.insert(end, entry);
        else
            lines << '[' + sec + ']' << entry;
    }

    // A temporary file renamed over the old one: a failed write never leaves
    // half a file. No disk sync: the balance is rewritten after every
    // accepted submission, and a sync each time would dominate a run.
    const auto fail = [this](const Text &reason) {
        return IniError(Text::say("无法写入配置文件 %1：%2").arg(QDir::toNativeSeparators(m_fileName), reason));
    };
    const QByteArray target = QFile::encodeName(m_fileName);
    // A file its owner made read-only stays as it is, as the system would
    // keep it if it were written in place; so does one we may not write.
    struct stat old = {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && (!(old.st_mode & S_IWUSR) || ::access(target.constData(), W_OK) != 0))
        throw fail(Text::say("文件是只读的"));
    QTemporaryFile out(m_fileName + QStringLiteral(".XXXXXX"));
    if (!out.open())
        throw fail(out.errorString());
    QByteArray content;
    for (const QByteArray &l : std::as_const(lines))
        content += l + "\r\n";
    if (out.write(content) != content.size() || !out.flush())
        throw fail(out.errorString());
    // The new file keeps the old one's permissions; a first one is the owner's alone.
    if (exists && ::fchmod(out.handle(), old.st_mode & 07777) != 0)
        throw fail(QString::fromLocal8Bit(std::strerror(errno)));
    out.close();
    if (out.error() != QFileDevice::NoError)
        throw fail(out.errorString());
    if (std::rename(QFile::encodeName(out.fileName()).constData(), target.constData()) != 0)
        throw fail(QString::fromLocal8Bit(std::strerror(errno)));
    out.setAutoRemove(false);
}

QString TIniFileRM::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const QString stored = readRaw(section, key, def);
    if (stored == def)
        return stored;
    return DecodeValue(stored);
}

void TIniFileRM::WriteString(const QString &section, const QString &key, const QString &value)
{
    writeRaw(section, key, EncodeValue(value));
}

int TIniFileRM::ReadInteger(const QString &section, const QString &key, int def) const
{
    const QString text = ReadString(section, key, QString());
    bool ok = false;
    int value = 0;
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X'))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : def;
}

void TIniFileRM::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

double TIniFileRM::ReadFloat(const QString &section, const QString &key, double def) const
{
    const QString text = ReadString(section, key, QString());
    if (text.isEmpty())
        return def;
    bool ok = false;
    const double value = parseNumber(text, &ok);
    return ok ? value : def;
}

void TIniFileRM::WriteFloat(const QString &section, const QString &key, double value)
{
    WriteString(section, key, QString::number(value, 'g', 15));
}

} // namespace qunfa
