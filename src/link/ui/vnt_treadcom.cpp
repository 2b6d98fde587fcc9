#include "link/ui/vnt_treadcom.h"

#include "link/readercycle.h"
#include "link/serialstream.h"
#include "link/terminalprotocol.h"

#include <QDeadlineTimer>
#include <QSerialPort>

namespace vnt {

TThread_ReadCOM::TThread_ReadCOM(ReaderHost *host, QObject *parent)
    : QThread(parent), m_host(host), m_target(host ? host->handOverTarget() : nullptr)
{
}

void TThread_ReadCOM::run()
{
    ReaderSession session(m_host, m_target.data(), [this] { return isInterruptionRequested(); });

    SerialReaderSettings settings;
    if (!session.call([&](ReaderHost &host) { settings = host.readerSettings(); }))
        return; // the main window is gone
    const QString name = settings.portName;

    // The port lives in this thread: created, used and destroyed here.
    QSerialPort port;
    port.setPortName(settings.portPath);
    QDeadlineTimer openDeadline(kOpenRetryMs);
    while (!port.open(QIODevice::ReadWrite)) { // QSerialPort opens exclusively
        // A missing port stays missing; a busy one may be freed by the reader before this one.
        const bool busy = port.error() != QSerialPort::DeviceNotFoundError;
        if (!busy || openDeadline.hasExpired()) {
            session.showStatus(portOpenFailureText(name, port.error(), probePortAccess(settings.portPath),
                                                   port.errorString()));
            session.pressExchangeOff();
            return;
        }
        if (!session.pause(kOpenRetryStepMs))
            return; // switched off while waiting for the port
        port.clearError();
    }
    port.setBaudRate(settings.baudRate);
    port.setDataBits(QSerialPort::Data8);
    switch (settings.parity) {
    case 1: port.setParity(QSerialPort::OddParity); break;
    case 2: port.setParity(QSerialPort::EvenParity); break;
    case 3: port.setParity(QSerialPort::MarkParity); break;
    case 4: port.setParity(QSerialPort::SpaceParity); break;
    default: port.setParity(QSerialPort::NoParity); break;
    }
    switch (settings.stopBits) {
    case 1: port.setStopBits(QSerialPort::OneAndHalfStop); break;
    case 2: port.setStopBits(QSerialPort::TwoStop); break;
    default: port.setStopBits(QSerialPort::OneStop); break;
    }
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.clear(); // purge whatever waits in either direction
    port.clearError();

    SerialStream stream(port, kWriteTimeoutMs);
    session.state().clear();
    session.showStatus(QStringLiteral("Подключен порт ") + name + QStringLiteral("..."));

    const bool bus = settings.linkKind == kLinkRs485;
    uint8_t address = 0;
    if (bus) {
        // Ask the unit for its settings and take its bus address from the answer. The settings
        // answer is not a state sample, so it is not handed over.
        stream.discardInput();
        stream.write(BusInitRequest());
        if (session.pause(kBusInitWaitMs)) {
            const QByteArray answer = readAnswer(stream, kBusInitAnswerSize, kReadTimeoutMs, {},
                                                 [&] { return session.stopRequested(); });
            address = busAddressFromInitAnswer(answer);
        }
        session.state().clear();
    }
    m_busAddress = address;

    const int length = answerLength(settings.linkKind, settings.deviceTypeCode);
    while (!isInterruptionRequested()) {
        session.handOverAnswer();
        if (!session.pause(kPauseMs))
            break;
        const QByteArray request = bus ? busReadRequest(address) : NtcStateRequest();
        session.exchange(stream, request, length, kReadTimeoutMs);
    }

    port.close();
    session.showStatus(QStringLiteral("Порт ") + name + QStringLiteral(" закрыт."));
}

} // namespace vnt
