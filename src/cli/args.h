#pragma once
// The arguments of one command: options in the order given, and the rest.
#include "core/error.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace qunfa::cli {

// A command line that does not fit the command (exit status 2).
class UsageError : public Error {
public:
    explicit UsageError(const Text &text) : Error(Kind::Usage, text) {}
};

class Args {
public:
    // Splits args: "--name value" and "--name=value" for the names in
    // valued, "--name" for the names in flags; "--" ends the options.
    // Anything else that starts with "--" is a usage error.
    Args(const QStringList &args, const QSet<QString> &valued, const QSet<QString> &flags = {});

    QList<QPair<QString, QString>> options;
    QStringList positional;

    bool has(const QString &name) const;
    // The value of an option given at most once.
    std::optional<QString> value(const QString &name) const;
    QString required(const QString &name) const;
};

} // namespace qunfa::cli
