#pragma once
// What a live reader thread (serial or Bluetooth) needs from the main window. The main window
// implements it; a reader calls these only inside vnt::handOver(host->handOverTarget(), ...), so
// every call runs on the GUI thread while the reader waits.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

namespace vnt {

struct SerialReaderSettings
{
    QString portPath;       // device path to open (on Windows "\\.\COM5")
    QString portName;       // the name shown in status texts ("COM5", "/dev/pts/3")
    QString linkKind;       // "NTC" or "RS485"
    qint32 baudRate = 115200;
    qint32 parity = 0;      // 0 = none
    quint8 stopBits = 0;    // 0 = one stop bit
    QString deviceTypeCode; // copy of DeviceTypeCode at the start
};

class ReaderHost
{
public:
    virtual ~ReaderHost() = default;

    // A QObject that lives on the GUI thread; hand-overs are queued to it.
    virtual QObject *handOverTarget() = 0;

    // Copied by the serial reader at its start.
    virtual SerialReaderSettings readerSettings() const = 0;

    // ReceiveBuffer := the first `count` bytes of `block` (1024 bytes), ReceivedCount := count,
    // and Label_Status := exchangeLine, or why the answer is refused. `request` is what the reader
    // sent for this answer (an RS485 answer must come from the address and for the command asked).
    virtual void deliverBlock(const QByteArray &block, int count, const QString &exchangeLine,
                              const QByteArray &request = {}) = 0;

    // Label_Status := text.
    virtual void showReaderStatus(const QString &text) = 0;

    // Presses the exchange switch off (the port could not be opened, the link is gone).
    virtual void pressExchangeOff() = 0;

    // Whether `reader` is the reader the exchange switch started last. Calls from any other
    // reader (one still ending after the switch went off and on again) are not run.
    virtual bool isCurrentReader(const QThread *reader) const
    {
        Q_UNUSED(reader);
        return true;
    }
};

} // namespace vnt
