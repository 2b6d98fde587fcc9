#pragma once
// Pieces every fake service shares: listening on this computer only, writing a whole HTTP answer
// and the long HTML page a failing proxy sends.

#include <QByteArray>
#include <QList>
#include <QPair>

class QAbstractHttpServer;
class QTcpSocket;

namespace vnt::fake {

// Binds `server` to 127.0.0.1 (port 0 = any free one); returns the port or 0.
quint16 listenOnLocalHost(QAbstractHttpServer *server, quint16 port);

// Writes a complete HTTP/1.1 answer with the given status, type, extra headers and body, then closes
// the connection.
void writeAnswer(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                 const QList<QPair<QByteArray, QByteArray>> &headers = {});

// A 502 page of a proxy in front of the service, about 4 KB of HTML.
QByteArray badGatewayPage();

} // namespace vnt::fake
