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

} // namespace vnt
