#pragma once
// A Kannel of its own for a test or a bench: bearerbox, smsbox and fakesmsc
// on free loopback ports, with a configuration written into a folder of the
// caller. It stops every process it started.
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace qunfa::test {

// One message that fakesmsc received from bearerbox.
struct FakeSmscMessage {
    QString from;
    QString to;
    QString text; // decoded from UCS-2 or taken as it is; for a part with a header, its data as UTF-8
    QByteArray udh;  // the user data header of a concatenated part, else empty
    QByteArray data; // the bytes of a part with a header (UTF-16BE for UCS-2)
};

class KannelRig {
public:
    static constexpr char kUser[] = "qunfa";
    static constexpr char kPassword[] = "kannel-pw";

    explicit KannelRig(const QString &dir);
    ~KannelRig();

    // Empty when the programs are there; else why not.
    static QString missing();
    // Starts the three programs and waits until the SMS centre is online.
    bool start(QString *why);
    void stop();

    quint16 sendsmsPort() const { return m_sendsms; }
    // What fakesmsc has received so far, in order.
    QList<FakeSmscMessage> received() const;
    static QString fromUcs2(const QByteArray &bytes);

private:
    // One try on freshly chosen ports; *exited tells that a box quit, as it
    // does when another test took one of its ports in the meantime.
    bool startOnce(QString *why, bool *exited);

    QString m_dir;
    quint16 m_admin = 0, m_smsbox = 0, m_smsc = 0, m_sendsms = 0;
    std::unique_ptr<QProcess> m_bearerbox, m_smsboxProc, m_fakesmsc;
};

} // namespace qunfa::test
