// Why a serial port would not open, in words a user can act on.
#include "link/serialstream.h"

#include <gtest/gtest.h>

using namespace vnt;

TEST(PortOpenFailure, KeepsTheOldTextAndSaysWhy)
{
    // Each row pairs an open error and what the access probe found with a phrase the text must
    // contain. PermissionError gives three different reasons depending on that access.
    const struct
    {
        QSerialPort::SerialPortError error;
        PortAccess access;
        const char *reason;
    } rows[] = {
        {QSerialPort::DeviceNotFoundError, PortAccess::Unknown, "Порт не найден"},
        {QSerialPort::PermissionError, PortAccess::Allowed, "Порт занят другой программой."},
        {QSerialPort::PermissionError, PortAccess::Unknown, "Порт занят другой программой или нет прав на него."},
        {QSerialPort::OpenError, PortAccess::Allowed, "Порт занят другой программой."},
#ifdef Q_OS_LINUX
        {QSerialPort::PermissionError, PortAccess::Denied, "добавьте пользователя в группу dialout"},
#endif
        {QSerialPort::UnsupportedOperationError, PortAccess::Allowed, "Порт не открывается: нет такой операции"},
    };
    for (const auto &row : rows) {
        const QString text = portOpenFailureText(QStringLiteral("/dev/ttyUSB0"), row.error, row.access,
                                                 QStringLiteral("нет такой операции"));
        // Each text starts with INVALID_HANDLE_VALUE, the port and "! ". For
        // UnsupportedOperationError, the error string passed last follows the fixed words.
        EXPECT_TRUE(text.startsWith(QStringLiteral("INVALID_HANDLE_VALUE /dev/ttyUSB0! "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.reason))) << text.toStdString();
    }
}

#ifdef Q_OS_UNIX
TEST(PortOpenFailure, AccessProbeTellsMissingFromAllowed)
{
    // A path that does not exist gives Unknown, not Denied; /dev/null, which any user may open,
    // gives Allowed.
    EXPECT_EQ(probePortAccess(QStringLiteral("/dev/vnt-no-such-port")), PortAccess::Unknown);
    EXPECT_EQ(probePortAccess(QStringLiteral("/dev/null")), PortAccess::Allowed);
}
#endif
