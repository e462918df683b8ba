#pragma once
// A stand-in HTTP server inside the test process: it records every request and
// answers each with canned bytes, which may be anything a hostile or broken
// server could send.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

struct SeenRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray raw;
};

class CannedServer : public QObject {
    Q_OBJECT
public:
    CannedServer();
    quint16 port() const { return m_server.serverPort(); }
    // The bytes sent for every request; empty answers nothing.
    QByteArray reply;
    // Close the connection after answering (or at once when reply is empty).
    bool closeAfter = false;
    QList<SeenRequest> requests;

    // A well-formed HTTP answer with a JSON body.
    static QByteArray http(const QByteArray &json, int status = 200);

private:
    void serve(QTcpSocket *socket);
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
