#pragma once
// One window per home folder. The first window of a home listens on a local
// socket; a later start on the same home asks it to come to the front and
// ends, so two windows never count starts or hold lists of their own.
#include "core/app_paths.h"
#include "core/file_lock.h"
#include "core/message_seam.h"

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <memory>

namespace qunfa {

class WindowGuard : public QObject {
    Q_OBJECT
public:
    explicit WindowGuard(AppPaths paths, QObject *parent = nullptr);
    ~WindowGuard() override;

    // True when this process is the home's window from now on. Otherwise the
    // home's window is asked to come to the front, or, when it does not
    // answer, the operator is told that it is open; false.
    bool claim(MessageSeam &seam);

    // Runs when a later start on this home asks for the window.
    std::function<void()> onActivate;

    // The local socket's name for a home: the same for every spelling of its path.
    static QString serverName(const AppPaths &paths);
    static inline const QByteArray kRequest = QByteArrayLiteral("activate\n");
    static inline const QByteArray kAnswer = QByteArrayLiteral("ok\n");

private:
    void answer();
    AppPaths m_paths;
    std::unique_ptr<FileLock> m_lock;
    QLocalServer m_server;
};

} // namespace qunfa
