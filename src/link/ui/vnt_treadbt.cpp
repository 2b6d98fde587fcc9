#include "link/ui/vnt_treadbt.h"

#include "link/terminalprotocol.h"

#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace vnt {

namespace {

// A connected RFCOMM socket, used from the thread that created it. The socket needs an event
// loop to move data, so every wait runs a short local loop.
class RfcommStream : public ByteStream
{
public:
    explicit RfcommStream(std::unique_ptr<QBluetoothSocket> socket) : m_socket(std::move(socket)) {}

    bool write(const QByteArray &bytes) override
    {
        if (isBroken())
            return false;
        return m_socket->write(bytes) == bytes.size();
    }

    QByteArray readSome(int maxBytes, int timeoutMs) override
    {
        if (isBroken())
            return {};
        if (m_socket->bytesAvailable() == 0) {
            QEventLoop loop;
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(m_socket.get(), &QIODevice::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(m_socket.get(), &QBluetoothSocket::disconnected, &loop, &QEventLoop::quit);
            QObject::connect(m_socket.get(), &QBluetoothSocket::errorOccurred, &loop, &QEventLoop::quit);
            timer.start(qMax(0, timeoutMs));
            loop.exec();
        }
        return m_socket->read(maxBytes);
    }

    bool isBroken() const override
    {
        return m_socket->state() != QBluetoothSocket::SocketState::ConnectedState;
    }

    void discardInput() override
    {
        // Let the socket take in what the system holds for it, then drop all of it.
        QEventLoop loop;
        loop.processEvents(QEventLoop::ExcludeUserInputEvents);
        m_socket->readAll();
    }

private:
    std::unique_ptr<QBluetoothSocket> m_socket;
};

} // namespace

BluetoothConnector rfcommConnector(int timeoutMs)
{
    return [timeoutMs](const QBluetoothDeviceInfo &device) -> std::unique_ptr<ByteStream> {
        auto socket = std::make_unique<QBluetoothSocket>(QBluetoothServiceInfo::RfcommProtocol);
        socket->setPreferredSecurityFlags(QBluetooth::Security::NoSecurity);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(socket.get(), &QBluetoothSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(socket.get(), &QBluetoothSocket::errorOccurred, &loop, &QEventLoop::quit);
        socket->connectToService(device.address(),
                                 QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
        // Wait in short slices so a stop request is not held up by a slow connect.
        QDeadlineTimer deadline(timeoutMs);
        while (socket->state() != QBluetoothSocket::SocketState::ConnectedState
               && socket->error() == QBluetoothSocket::SocketError::NoSocketError
               && !deadline.hasExpired() && !QThread::currentThread()->isInterruptionRequested()) {
            timer.start(int(qMin<qint64>(kReadSliceMs, qMax<qint64>(1, deadline.remainingTime()))));
            loop.exec();
        }
        if (socket->state() != QBluetoothSocket::SocketState::ConnectedState) {
            socket->abort();
            return nullptr;
        }
        return std::make_unique<RfcommStream>(std::move(socket));
    };
}

TThread_ReadBT::TThread_ReadBT(BluetoothReaderHost *host, QObject *parent, BluetoothConnector connector)
    : QThread(parent),
      m_host(host),
      m_target(host ? host->handOverTarget() : nullptr),
      m_connector(std::move(connector))
{
}

void TThread_ReadBT::setTiming(int pauseMs, int receiveTimeoutMs)
{
    m_pauseMs = pauseMs;
    m_receiveMs = receiveTimeoutMs;
}

void TThread_ReadBT::run()
{
    ReaderSession session(m_host, m_target.data(), [this] { return isInterruptionRequested(); });

    QList<QBluetoothDeviceInfo> devices;
    int index = 0;
    const bool took = session.call([&](ReaderHost &host) {
        auto &bt = static_cast<BluetoothReaderHost &>(host);
        devices = bt.bluetoothDevices();
        index = bt.bluetoothDeviceIndex();
    });
    if (!took)
        return;
    session.state().clear();
    if (index < 0 || index >= devices.size()) {
        session.showStatus(QStringLiteral("Устройство не выбрано!"));
        session.pressExchangeOff();
        return;
    }
    const QBluetoothDeviceInfo device = devices.at(index);
    const QString name = device.name();
    session.showStatus(QStringLiteral("Подключен порт ") + name + QStringLiteral("..."));

    std::unique_ptr<ByteStream> link;
    bool lost = false;
    while (!isInterruptionRequested()) {
        session.handOverAnswer();
        if (!session.pause(m_pauseMs))
            break;
        if (!link && m_connector)
            link = m_connector(device); // an unreachable device is tried again next cycle
        if (!link)
            continue;
        // An NTC answer is whole when its header's length is covered; otherwise take what
        // arrives until the time-out (the first 1024 bytes are kept).
        session.exchange(*link, NtcStateRequest(), ReaderState::kBlockSize, m_receiveMs,
                         ntcFrameComplete);
        if (link->isBroken()) {
            lost = true;
            break;
        }
    }
    // Whatever arrived just before the link broke is still a good sample.
    if (lost)
        session.handOverAnswer();
    link.reset();
    session.showStatus(QStringLiteral("Порт ") + name + QStringLiteral(" закрыт."));
    if (lost)
        session.pressExchangeOff();
}

} // namespace vnt
