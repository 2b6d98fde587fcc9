#pragma once
// ByteStream over a QSerialPort used from a thread without an event loop (blocking waits).

#include "link/readercycle.h"

#include <QSerialPort>

namespace vnt {

class SerialStream : public ByteStream
{
public:
    // The port must be open; it is not owned.
    explicit SerialStream(QSerialPort &port, int writeTimeoutMs = 500);

    bool write(const QByteArray &bytes) override;
    QByteArray readSome(int maxBytes, int timeoutMs) override;
    // True after a resource error (adapter unplugged, the other side of a pty closed).
    bool isBroken() const override;
    void discardInput() override;

private:
    QSerialPort &m_port;
    int m_writeTimeoutMs;
};

// Whether this user may open a port's device file at all (Unix permissions); Unknown where the
// platform does not say (Windows: a refused port is reported as busy or not allowed).
enum class PortAccess { Unknown, Allowed, Denied };
PortAccess probePortAccess(const QString &portPath);

// The status text of a port that would not open: "INVALID_HANDLE_VALUE <name>!" and the reason
// in plain Russian (missing, busy, no permission — with the dialout group hint on Linux).
QString portOpenFailureText(const QString &name, QSerialPort::SerialPortError error, PortAccess access,
                            const QString &systemText = QString());

} // namespace vnt
