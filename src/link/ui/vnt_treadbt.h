#pragma once
// The Bluetooth reader: an RFCOMM serial-port-profile socket to the picked terminal, polled with
// the NTC state request every two seconds; answers go to the main window like the serial
// reader's.
//
// Use from the main window (which implements BluetoothReaderHost):
//   auto *reader = new TThread_ReadBT(this);
//   connect(reader, &QThread::finished, reader, &QObject::deleteLater);
//   reader->start();
//   ...
//   reader->requestInterruption();   // never wait() for it
//
// Choices: the status texts name the picked device; with no device list (no search made, or the
// index outside it) the reader shows "Устройство не выбрано!", presses the switch off and ends;
// a device that cannot be reached is tried again every cycle; a socket that breaks after it was
// connected ends the reader and presses the switch off.

#include "link/readercycle.h"
#include "link/ui/bluetoothpick.h"

#include <QBluetoothDeviceInfo>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>

namespace vnt {

// Makes and connects the link to a device, in the reader thread; nullptr when it cannot.
using BluetoothConnector = std::function<std::unique_ptr<ByteStream>(const QBluetoothDeviceInfo &)>;

// The real connector: QBluetoothSocket (RFCOMM) to the serial port service
// 00001101-0000-1000-8000-00805f9b34fb, not secured, connected within `timeoutMs`.
BluetoothConnector rfcommConnector(int timeoutMs = 5000);

class TThread_ReadBT : public QThread
{
    Q_OBJECT
public:
    explicit TThread_ReadBT(BluetoothReaderHost *host, QObject *parent = nullptr,
                            BluetoothConnector connector = rfcommConnector());

    static constexpr int kPauseMs = 2000;
    static constexpr int kReceiveTimeoutMs = 5000;

    // Shorter timing for tests; call before start().
    void setTiming(int pauseMs, int receiveTimeoutMs);

protected:
    void run() override;

private:
    BluetoothReaderHost *m_host;
    QPointer<QObject> m_target;
    BluetoothConnector m_connector;
    int m_pauseMs = kPauseMs;
    int m_receiveMs = kReceiveTimeoutMs;
};

} // namespace vnt
