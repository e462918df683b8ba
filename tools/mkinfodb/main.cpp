// qunfa-mkinfodb: builds an info.db with the schema and the reference data
// (provinces, cities, carrier prefixes, number sections) from the text files
// in data/.

#include "core/build_config.h"
#include "core/exit_status.h"
#include "storage/recipient_db.h"
#include "reference_data.h"
#include "storage/schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <filesystem>

using namespace qunfa;

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString &text, int status = exit_status::kFailure)
{
    err() << "qunfa-mkinfodb: " << text << Qt::endl;
    return status;
}

int usage(const QString &text)
{
    return fail(text + QStringLiteral(" (see --help)"), exit_status::kUsage);
}

// The reference data an installation ships: share/qunfa/data beside bin/.
QString installedData()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" QUNFA_SHARE_FROM_BIN "/data"));
}

// The journals beside a database file: left over from an older file, they
// would be replayed into a new one.
void removeJournals(const QString &path)
{
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

void removeDatabaseFiles(const QString &path)
{
    QFile::remove(path);
    removeJournals(path);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qunfa-mkinfodb"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUNFA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Builds info.db with its reference data. Without --sections the number sections are a generated sample."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("The database file to write."), QStringLiteral("FILE"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
        QStringLiteral("Folder with provinces.csv, cities.csv and carriers.csv (default: the installed ones, %1).")
            .arg(installedData()),
        QStringLiteral("DIR"));
    const QCommandLineOption sectionsOption(QStringLiteral("sections"),
        QStringLiteral("A real section list, lines section,city,carrier; replaces the sample."), QStringLiteral("CSV"));
    const QCommandLineOption carriersOption(QStringLiteral("carriers"),
        QStringLiteral("A carrier prefix list, lines prefix,carrier; replaces carriers.csv of --data."), QStringLiteral("CSV"));
    const QCommandLineOption passwordOption(QStringLiteral("password-file"),
        QStringLiteral("File whose first line is the database password (default: the build's password)."), QStringLiteral("F"));
    const QCommandLineOption forceOption(QStringLiteral("force"), QStringLiteral("Replace FILE if it exists."));
    parser.addOptions({outOption, dataOption, sectionsOption, carriersOption, passwordOption, forceOption});
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText()
                            << "\nExit status: 0 done, 1 failure (nothing written), 2 usage error.\n";
        return exit_status::kDone;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << "qunfa-mkinfodb " << QUNFA_VERSION << Qt::endl;
        return exit_status::kDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    if (!parser.isSet(outOption))
        return usage(QStringLiteral("--out is required"));
    const QString dataFolder = parser.isSet(dataOption) ? parser.value(dataOption) : installedData();
    const QString out = QFileInfo(parser.value(outOption)).absoluteFilePath();
    const bool force = parser.isSet(forceOption);
    if (!force && QFileInfo::exists(out))
        return fail(QStringLiteral("%1 exists; use --force to replace it").arg(QDir::toNativeSeparators(out)));

    // The password comes from a file, not the command line, where any user
    // could read it in the process list.
    QString password = QStringLiteral(QUNFA_BUILD_DB_PASSWORD);
    if (parser.isSet(passwordOption)) {
        QFile file(parser.value(passwordOption));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the password file: %1").arg(file.errorString()));
        password = QString::fromUtf8(file.readLine()).remove(u'\n').remove(u'\r');
    }
    if (password.isEmpty())
        return fail(QStringLiteral("the database password is empty"));

    QStringList problems;
    mkinfodb::ReferenceData data = mkinfodb::loadReferenceData(dataFolder, problems, parser.value(carriersOption));
    const bool sample = !parser.isSet(sectionsOption);
    if (problems.isEmpty())
        data.sections = sample ? mkinfodb::sampleSections(data)
                               : mkinfodb::readSectionList(parser.value(sectionsOption), data, problems);
    if (!problems.isEmpty()) {
        for (const QString &p : problems)
            err() << p << '\n';
        return fail(QStringLiteral("%1 problem(s) in the input; nothing written").arg(problems.size()));
    }

    // Built under a temporary name and renamed at the end, so FILE is either
    // the old database or the complete new one, never a half-written file.
    QDir().mkpath(QFileInfo(out).absolutePath());
    const QString temp = out + QStringLiteral(".tmp%1").arg(QCoreApplication::applicationPid());
    removeDatabaseFiles(temp);
    try {
        Connection conn(temp, password);
        conn.create();
        createSchema(conn);
        mkinfodb::writeReferenceData(conn, data);
        // One self-contained file: the program switches to WAL when it opens it.
        conn.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        conn.close();
        if (!force && QFileInfo::exists(out))
            throw DbError(QStringLiteral("%1 appeared while building; use --force to replace it").arg(QDir::toNativeSeparators(out)));
        removeJournals(out);
        std::filesystem::rename(QFile::encodeName(temp).toStdString(), QFile::encodeName(out).toStdString());
    } catch (const DbError &e) {
        removeDatabaseFiles(temp);
        return fail(e.message());
    } catch (const std::filesystem::filesystem_error &e) {
        removeDatabaseFiles(temp);
        return fail(QString::fromLocal8Bit(e.what()));
    }

    QTextStream(stdout) << QDir::toNativeSeparators(out) << ": " << data.provinces.size() << " provinces, "
                        << data.cities.size() << " cities, " << data.sections.size()
                        << (sample ? " sample sections" : " sections") << Qt::endl;
    return exit_status::kDone;
}
