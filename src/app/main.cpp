// qunfa: the desktop client.
#include "http_gateway.h"
#include "main_form.h"
#include "qt_message_seam.h"
#include "startup.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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
        qunfa::RunStartupMaintenance(paths, seam);
        QApplication::setApplicationName(qunfa::kAppTitle);
        QApplication::setApplicationDisplayName(qunfa::kAppTitle);
        qunfa::TMainForm form(paths, seam, std::make_unique<qunfa::HttpGateway>());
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
