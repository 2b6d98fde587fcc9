#pragma once
// The Bluetooth device pick the main window owns and the Bluetooth reader reads at its start.

#include "link/readerhost.h"

#include <QBluetoothDeviceInfo>
#include <QList>
#include <QString>

namespace vnt {

struct BluetoothPick
{
    QList<QBluetoothDeviceInfo> devices; // the last search, in the order the platform reported
    int index = 0;                       // picked position; 0 at start and after "release"
    bool picked = false;                 // drives Glyph_BT_Connection: "BTon64" / "BToff64"
    QString hint = QStringLiteral("Устройство не подключено"); // hint of Rectangle_BT_Conntction
};

// Only these terminals carry the limiter link.
bool isSupportedTerminalName(const QString &name);

// What the Bluetooth reader needs beyond the serial reader's calls. Both are read once, at the
// reader's start, inside a hand-over on the GUI thread.
class BluetoothReaderHost : public ReaderHost
{
public:
    virtual QList<QBluetoothDeviceInfo> bluetoothDevices() const = 0;
    virtual int bluetoothDeviceIndex() const = 0;
};

} // namespace vnt
