#pragma once
// A stand-in for the main window in reader tests: records what the reader hands over.
// Lives on the GUI (test) thread; the reader reaches it only through hand-overs.

#include "link/readerhost.h"
#include "link/ui/bluetoothpick.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

namespace vnt::test {

struct Delivery
{
    QByteArray block;
    int count = 0;
    QString line;
    QByteArray request;
};

class FakeHost : public QObject, public BluetoothReaderHost
{
public:
    SerialReaderSettings settings;
    QList<QBluetoothDeviceInfo> devices;
    int deviceIndex = 0;

    QList<Delivery> deliveries;
    QStringList statuses;
    int exchangeOffPresses = 0;
    bool calledOffGuiThread = false;
    QThread *reader = nullptr; // asked to stop when the switch is pressed off
    // The reader the switch started last; null = any reader counts as current.
    const QThread *currentReader = nullptr;

    QObject *handOverTarget() override { return this; }
    SerialReaderSettings readerSettings() const override
    {
        checkThread();
        return settings;
    }
    void deliverBlock(const QByteArray &block, int count, const QString &line,
                      const QByteArray &request = {}) override
    {
        checkThread();
        deliveries.append({block, count, line, request});
        statuses.append(line);
    }
    void showReaderStatus(const QString &text) override
    {
        checkThread();
        statuses.append(text);
    }
    void pressExchangeOff() override
    {
        checkThread();
        ++exchangeOffPresses;
        if (reader)
            reader->requestInterruption();
    }
    bool isCurrentReader(const QThread *r) const override
    {
        return !currentReader || r == currentReader;
    }
    QList<QBluetoothDeviceInfo> bluetoothDevices() const override
    {
        checkThread();
        return devices;
    }
    int bluetoothDeviceIndex() const override
    {
        checkThread();
        return deviceIndex;
    }

private:
    void checkThread() const
    {
        if (QThread::currentThread() != thread())
            const_cast<FakeHost *>(this)->calledOffGuiThread = true;
    }
};

} // namespace vnt::test
