/*
 * Provides a ByteStream over a QSerialPort, using blocking waits from the reader thread. It also
 * builds the user text for a failed open. probePortAccess checks on Unix whether the device file
 * exists and is readable and writable. portOpenFailureText combines that result with the
 * QSerialPort error to choose the reason. write() waits until the output has drained or its
 * time-out passes, and drops leftover output. readSome() waits for the first bytes only when none
 * are buffered.
 */
#include "link/serialstream.h"

#include <QDeadlineTimer>
#include <QThread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vnt {

PortAccess probePortAccess(const QString &portPath)
{
#ifdef Q_OS_UNIX
    const QByteArray path = portPath.toLocal8Bit();
    // A missing path gives Unknown, so the open error decides the message.
    if (::access(path.constData(), F_OK) != 0)
        return PortAccess::Unknown; // missing: the open error says so
    return ::access(path.constData(), R_OK | W_OK) == 0 ? PortAccess::Allowed : PortAccess::Denied;
#else
    Q_UNUSED(portPath);
    return PortAccess::Unknown;
#endif
}

QString portOpenFailureText(const QString &name, QSerialPort::SerialPortError error, PortAccess access,
                            const QString &systemText)
{
    QString reason;
    // Not-found wins first, then a denied access, whatever the error code. Permission and open
    // errors are then split by the access result, and anything else falls back to the system text.
    if (error == QSerialPort::DeviceNotFoundError) {
        reason = QStringLiteral("Порт не найден: адаптер отключен или указан другой порт.");
    } else if (access == PortAccess::Denied) {
#ifdef Q_OS_LINUX
        reason = QStringLiteral("Нет прав на порт: добавьте пользователя в группу dialout "
                                "(sudo usermod -aG dialout $USER) и войдите в систему заново.");
#else
        reason = QStringLiteral("Нет прав на порт.");
#endif
    } else if (error == QSerialPort::PermissionError || error == QSerialPort::OpenError) {
        reason = access == PortAccess::Allowed ? QStringLiteral("Порт занят другой программой.")
                                               : QStringLiteral("Порт занят другой программой или нет прав на него.");
    } else {
        reason = QStringLiteral("Порт не открывается");
        // An empty system text ends the sentence with a full stop; otherwise the text follows a
        // colon.
        reason += systemText.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + systemText;
    }
    return QStringLiteral("INVALID_HANDLE_VALUE ") + name + QStringLiteral("! ") + reason;
}

SerialStream::SerialStream(QSerialPort &port, int writeTimeoutMs)
    : m_port(port), m_writeTimeoutMs(writeTimeoutMs)
{
}

bool SerialStream::isBroken() const
{
    // A ResourceError is treated as the device being gone for good.
    return !m_port.isOpen() || m_port.error() == QSerialPort::ResourceError;
}

void SerialStream::discardInput()
{
    if (!m_port.isOpen())
        return;
    // Bytes already taken into the port's own buffer, then those still in the driver.
    m_port.readAll();
    // Clears whatever the driver still holds after the port's own buffer was emptied.
    m_port.clear(QSerialPort::Input);
}

bool SerialStream::write(const QByteArray &bytes)
{
    if (isBroken())
        return false;
    // A write that Qt accepts only in part is reported as a failure.
    if (m_port.write(bytes) != bytes.size())
        return false;
    QDeadlineTimer deadline(m_writeTimeoutMs);
    // Waits for the output buffer to drain, in pieces bounded by the remaining time.
    while (m_port.bytesToWrite() > 0 && !deadline.hasExpired()) {
        // A failed wait ends the loop; the leftover check below decides the result.
        if (!m_port.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    if (m_port.bytesToWrite() > 0) {
        // Stale output would run into the next request; drop it.
        m_port.clear(QSerialPort::Output);
        return false;
    }
    return true;
}

QByteArray SerialStream::readSome(int maxBytes, int timeoutMs)
{
    if (maxBytes <= 0 || isBroken())
        return {};
    // When bytes are already buffered, they are read at once without waiting.
    if (m_port.bytesAvailable() == 0) {
        QDeadlineTimer deadline(qMax(0, timeoutMs));
        while (m_port.bytesAvailable() == 0 && !deadline.hasExpired() && !isBroken()) {
            // True means bytes arrived, so the loop ends and they are read.
            if (m_port.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
            // waitForReadyRead also fails at once on errors other than a time-out; a short nap
            // keeps such a loop from eating a core until the deadline.
            if (m_port.error() != QSerialPort::NoError && m_port.error() != QSerialPort::TimeoutError
                && !isBroken()) {
                m_port.clearError();
                QThread::msleep(qMin<qint64>(20, qMax<qint64>(1, deadline.remainingTime())));
            }
        }
    }
    // Returns at most maxBytes bytes, or nothing after a time-out.
    return m_port.read(maxBytes);
}

} // namespace vnt
