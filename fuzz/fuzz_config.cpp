// config.dat as any bytes: reading a setting never crashes (a value that
// does not decode is an IniError), and writing a setting into such a file
// and reading it back gives the value written, the others unchanged.
#include "fuzz_check.h"
#include "storage/ini_file_rm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace qunfa;

namespace {

QString tryRead(const TIniFileRM &ini, const QString &section, const QString &key, bool *threw)
{
    try {
        *threw = false;
        return ini.ReadString(section, key, QStringLiteral("\x01missing"));
    } catch (const IniError &) {
        *threw = true;
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm/qunfa-fuzz-XXXXXX")
                                                                       : QDir::tempPath() + QStringLiteral("/qunfa-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("config.dat"));
    // The first bytes choose the value to write; the rest is the file.
    const size_t valueLength = size > 0 ? qMin<size_t>(data[0] % 32, size - 1) : 0;
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(valueLength));
    const size_t skip = size > 0 ? 1 + valueLength : 0;
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char *>(data) + skip, qsizetype(size - skip));
    }

    TIniFileRM ini(path);
    const QString sections[] = {QStringLiteral("SMS"), QStringLiteral("Server"), QStringLiteral("用户")};
    const QString keys[] = {QStringLiteral("Balance"), QStringLiteral("Address"), QStringLiteral("Count")};
    QString before[3][3];
    bool threw[3][3];
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k) {
            before[s][k] = tryRead(ini, sections[s], keys[k], &threw[s][k]);
            try {
                ini.ReadInteger(sections[s], keys[k], 0);
                ini.ReadFloat(sections[s], keys[k], 0);
            } catch (const IniError &) {
            }
        }
    try {
        TIniFileRM::DecodeValue(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const IniError &) {
    }

    ini.WriteString(sections[1], keys[1], value);
    bool failed = false;
    FUZZ_CHECK(tryRead(ini, sections[1], keys[1], &failed) == value && !failed);
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k) {
            if (s == 1 && k == 1)
                continue;
            bool now = false;
            const QString after = tryRead(ini, sections[s], keys[k], &now);
            FUZZ_CHECK(now == threw[s][k] && after == before[s][k]);
        }
    return 0;
}
