// qunfa: the desktop client.
#include "gateway_settings.h"
#include "main_form.h"
#include "qt_chinese.h"
#include "qt_message_seam.h"
#include "single_window.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qunfa::installQtChineseTranslations(app);
    qunfa::QtMessageSeam seam;
    try {
        QCommandLineParser parser;
        QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Folder of info.db and config.dat."),
                                QStringLiteral("DIR"));
        parser.addOption(home);
        parser.addHelpOption();
        parser.process(app);
        const qunfa::AppPaths paths = parser.isSet(home) ? qunfa::AppPaths(parser.value(home))
                                                         : qunfa::AppPaths::fromExecutable();
        // A second window on the same home brings the first to the front.
        qunfa::WindowGuard window(paths);
        if (!window.claim(seam))
            return 0;
        // Held until the program ends: while it is held, no other start
        // empties or replaces info.db.
        const std::unique_ptr<qunfa::HomeLock> homeLock = qunfa::HomeLock::forStart(paths, qunfa::kHomeWaitMs);
        qunfa::RunStartupMaintenance(paths, seam, *homeLock);
        homeLock->share();
        QApplication::setApplicationName(qunfa::kAppTitle);
        // No display name: Qt would append it to every window's title.
        qunfa::TMainForm form(paths, seam, qunfa::makeGateway(paths));
        form.MakeGateway = [paths] { return qunfa::makeGateway(paths); };
        window.onActivate = [&form] {
            // A dialog that is open stays in front of its window.
            QWidget *front = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &form;
            form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
            form.show();
            front->raise();
            front->activateWindow();
        };
        form.FormCreate();
        form.show();
        app.exec();
    } catch (const std::exception &e) {
        seam.error(QString::fromUtf8(e.what()));
    } catch (...) {
        seam.error(QString());
    }
    return 0;
}
