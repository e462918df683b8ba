/*
 * Accepts connections on the loopback address, gathers each one's bytes in a buffer of its own and
 * cuts complete requests off its front. Every complete request is recorded and then answered with
 * the same canned bytes. All of it runs from Qt signals, so the object's thread must process
 * events.
 */
#include "canned_server.h"

#include <QTcpSocket>

CannedServer::CannedServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // A later socket may be allocated at the same address; dropping the entry keeps it
            // from inheriting leftover bytes.
            connect(s, &QObject::destroyed, this, [this, s] { m_buffers.remove(s); });
        }
    });
}

QByteArray CannedServer::http(const QByteArray &json, int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

void CannedServer::serve(QTcpSocket *socket)
{
    QByteArray &buf = m_buffers[socket];
    buf += socket->readAll();
    for (;;) {
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        SeenRequest req;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        req.method = first.value(0);
        req.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = req.headers.value("content-length").toLongLong();
        // The 4 is the length of the blank line's \r\n\r\n. Nothing has been cut yet, so the next
        // readyRead parses this request again from its start.
        if (buf.size() < end + 4 + length)
            return;
        req.body = buf.mid(end + 4, length);
        req.raw = buf.left(end + 4 + length);
        buf.remove(0, end + 4 + length);
        requests << req;
        if (!reply.isEmpty())
            socket->write(reply);
        if (closeAfter) {
            socket->disconnectFromHost();
            return;
        }
    }
}
