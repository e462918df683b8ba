#pragma once
// TIniFileRM: the only access to config.dat. Section and key names are stored
// as fixed 4-character decimal groups, values as such groups with random
// filler between them, so that nothing is readable in the file.
#include "core/error.h"
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <stdexcept>

namespace qunfa {

// A stored value that does not decode, or a file that cannot be written.
class IniError : public Error {
public:
    explicit IniError(const Text &text) : Error(Kind::Config, text) {}
};

class TIniFileRM {
public:
    explicit TIniFileRM(QString fileName) : m_fileName(std::move(fileName)) {}
    QString fileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    int ReadInteger(const QString &section, const QString &key, int def) const;
    void WriteInteger(const QString &section, const QString &key, int value);
    double ReadFloat(const QString &section, const QString &key, double def) const;
    void WriteFloat(const QString &section, const QString &key, double value);
    // Several keys of one section in one rewrite of the file: a reader sees
    // all of them new or none.
    void WriteFloats(const QString &section, const QList<QPair<QString, double>> &values);

    static QString EncodeName(const QString &name);
    static QString EncodeValue(const QString &value);
    static QString DecodeValue(const QString &stored);

    // The one-byte keys mixed into names and values.
    static constexpr int kNameKey = 0x17;
    static constexpr int kValueKey = 0x2B;

private:
    // The stored (encoded) text of a key, or def when it is missing.
    QString readRaw(const QString &section, const QString &key, const QString &def) const;
    void writeRaw(const QString &section, const QString &key, const QString &value);
    void writeRawMany(const QString &section, const QList<QPair<QString, QString>> &values);
    QString m_fileName;
};

} // namespace qunfa
