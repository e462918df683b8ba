// qunfa: the desktop client.
#include "core/build_config.h"
#include "core/exit_status.h"
#include "gateway/gateway_settings.h"
#include "gui/main_form.h"
#include "gui/qt_chinese.h"
#include "gui/qt_message_seam.h"
#include "gui/single_window.h"
#include "storage/postgres.h"
#include "storage/settings.h"
#include "storage/upkeep.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>

// Start-up keeps a strict order: options are checked first, then the window claim, the home lock
// and the maintenance, and only after these is the form built and its list opened. Usage errors go
// to stderr with kUsage; an exception thrown after the seam exists is shown through it and ends
// with kFailure.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(QUNFA_VERSION));
    // The desktop entry and icon the package installs.
    QGuiApplication::setDesktopFileName(QStringLiteral("qunfa"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("qunfa")));
    // Declared outside the try block so that the handlers at the end can still show a message
    // through it.
    qunfa::QtMessageSeam seam;
    try {
        QCommandLineParser parser;
        QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Folder of info.db and config.dat."),
                                QStringLiteral("DIR"));
        parser.addOption(home);
        QCommandLineOption db(QStringLiteral("db"),
                              QStringLiteral("The list on this PostgreSQL database instead of the home's info.db "
                                             "(postgresql://user@host:port/database; the rest from PGHOST etc.; "
                                             "the password in PGPASSFILE). Overrides the address in the settings."),
                              QStringLiteral("URL"));
        parser.addOption(db);
        parser.setApplicationDescription(QStringLiteral(
            "短信群发工具: sends one SMS to many numbers through an SMS gateway.\n"
            "Without --home the data lives beside the program when that folder holds info.db and may be "
            "written, otherwise in $XDG_DATA_HOME/qunfa (~/.local/share/qunfa)."));
        parser.addHelpOption();
        parser.addVersionOption();
        // parse() only reports, where process() would print and exit by itself. That leaves the
        // exit status and the texts for errors, help and version to the branches below.
        if (!parser.parse(QApplication::arguments())) {
            std::fprintf(stderr, "qunfa: %s (see --help)\n", qPrintable(parser.errorText()));
            return qunfa::exit_status::kUsage;
        }
        if (parser.isSet(QStringLiteral("help"))) {
            std::fputs(qPrintable(parser.helpText()
                                  + QStringLiteral("\nExit status: 0 done, 1 a start-up error (shown in a message box), "
                                                   "2 usage error.\n")),
                       stdout);
            return qunfa::exit_status::kDone;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            std::printf("qunfa %s\n", QUNFA_VERSION);
            return qunfa::exit_status::kDone;
        }
        // Refused before anything starts, in qunfa-cli's words.
        const std::optional<QString> givenServer = parser.isSet(db) ? std::optional(parser.value(db)) : std::nullopt;
        if (givenServer) {
            // An empty refusal means the address may be used. Without --db this check is skipped
            // and listServer gets no address from the command line.
            const qunfa::Text refusal = qunfa::pgAddressRefusal(*givenServer);
            if (!refusal.isEmpty()) {
                std::fprintf(stderr, "qunfa: --db: %s\n", qPrintable(refusal.zh()));
                return qunfa::exit_status::kUsage;
            }
        }
        // After the options: --help and --version stay in the English that help2man reads.
        qunfa::installQtChineseTranslations(app);
        const qunfa::AppPaths paths = parser.isSet(home) ? qunfa::AppPaths(parser.value(home))
                                                         : qunfa::AppPaths::standard();
        // A second window on the same home brings the first to the front.
        qunfa::WindowGuard window(paths);
        // A start that gives way to the window already open has done its job, so it ends with
        // kDone and not with an error.
        if (!window.claim(seam))
            return qunfa::exit_status::kDone;
        // Held until the program ends: while it is held, no other start
        // empties or replaces info.db.
        const std::unique_ptr<qunfa::HomeLock> homeLock = qunfa::HomeLock::forStart(paths, qunfa::kHomeWaitMs);
        // Runs before share() and before the form creates its connection to the list, so this
        // start is not yet using the list itself.
        qunfa::RunStartupMaintenance(paths, seam, *homeLock);
        homeLock->share();
        QApplication::setApplicationName(qunfa::kAppTitle);
        // No display name: Qt would append it to every window's title.
        qunfa::TMainForm form(paths, seam, qunfa::makeGateway(paths), qunfa::listServer(paths, givenServer));
        // Makes a new gateway at each call, apart from the one the form owns. The form's report
        // follower looks the factory up when it needs it, so setting it after construction is
        // early enough, but it has to be set before openListAndSettings starts listening.
        form.gatewayFactory = [paths] { return qunfa::makeGateway(paths); };
        window.onActivate = [&form] {
            // A dialog that is open stays in front of its window.
            QWidget *front = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &form;
            // Takes away just the minimised flag and keeps the other window states as they are.
            form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
            form.show();
            front->raise();
            front->activateWindow();
        };
        // An error thrown while opening has already been shown by the form's guarded(), so nothing
        // more is said here.
        if (!form.openListAndSettings())
            return qunfa::exit_status::kFailure;
        form.show();
        form.offerKeptSchedule();
        // Whatever non-zero code the event loop returns becomes kFailure, which keeps the exit
        // status to the values the help text lists.
        return app.exec() == 0 ? qunfa::exit_status::kDone : qunfa::exit_status::kFailure;
    } catch (const std::exception &e) {
        seam.error(QString::fromUtf8(e.what()));
        return qunfa::exit_status::kFailure;
    } catch (...) {
        seam.error(QString());
        return qunfa::exit_status::kFailure;
    }
    return qunfa::exit_status::kDone;
}
