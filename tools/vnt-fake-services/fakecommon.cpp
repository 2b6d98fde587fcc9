/*
 * Helpers shared by the fake services: bind a server to the loopback address, write one complete
 * HTTP/1.1 answer that closes the connection, and build a long proxy error page.
 */
#include "fakecommon.h"

#include <QAbstractHttpServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace vnt::fake {

quint16 listenOnLocalHost(QAbstractHttpServer *server, quint16 port)
{
    // The listener is a child of the server, so the server owns it; if listening fails it is
    // deleted and 0 is returned.
    auto *tcp = new QTcpServer(server);
    if (!tcp->listen(QHostAddress::LocalHost, port)) {
        delete tcp;
        return 0;
    }
    server->bind(tcp);
    return tcp->serverPort();
}

void writeAnswer(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                 const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    // disconnectFromHost waits for pending data to be written before closing, which matches the
    // Connection: close header.
    socket->disconnectFromHost();
}

QByteArray badGatewayPage()
{
    QByteArray page = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1>";
    while (page.size() < 4000)
        page += "<p>The proxy server received an invalid response from an upstream server.</p>";
    return page + "</body></html>";
}

} // namespace vnt::fake
