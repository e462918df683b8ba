#include "core/input_limits.h"

#include <QByteArray>
#include <QList>

namespace qunfa {

namespace {

InputLimits fromEnvironment()
{
    InputLimits limits;
    const QByteArray spec = qgetenv("QUNFA_INPUT_LIMITS");
    const std::pair<const char *, qint64 *> names[] = {
        {"csv-record-chars", &limits.csvRecordChars},     {"cell-chars", &limits.cellChars},
        {"shared-strings-bytes", &limits.sharedStringsBytes}, {"stdin-file-bytes", &limits.stdinFileBytes},
        {"number-list-bytes", &limits.numberListBytes},   {"message-bytes", &limits.messageBytes},
        {"secret-line-bytes", &limits.secretLineBytes},
    };
    for (const QByteArray &item : spec.split(',')) {
        const qsizetype eq = item.indexOf('=');
        if (eq <= 0)
            continue;
        bool ok = false;
        const qint64 value = item.mid(eq + 1).trimmed().toLongLong(&ok);
        if (!ok || value < 1)
            continue;
        const QByteArray name = item.left(eq).trimmed();
        for (const auto &[known, field] : names)
            if (name == known)
                *field = qMin(*field, value);
    }
    return limits;
}

} // namespace

const InputLimits &inputLimits()
{
    static const InputLimits limits = fromEnvironment();
    return limits;
}

} // namespace qunfa
