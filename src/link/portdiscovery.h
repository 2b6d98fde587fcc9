#pragma once
// Finding the terminal among the serial ports by the device's friendly name.
//
// Friendly-name table (substring match; rows checked in this order for every port; every match
// replaces the earlier one, so the last match wins):
//   "Bossa Program Port"                               -> NTC
//   "MTK USB Port"                                     -> NTC
//   "USB-SERIAL CH340"                                 -> RS485
//   "USB Serial Port"                                  -> RS485
//   "Устройство с последовательным интерфейсом USB"    -> RS485
//
// Windows: the friendly names are those of the present devices of the Ports class (SetupAPI,
// GUID_DEVCLASS_PORTS, DIGCF_PRESENT, SPDRP_FRIENDLYNAME), e.g. "Bossa Program Port (COM5)".
//
// Linux: there are no friendly names, so they are made up from sysfs in the Windows style.
// For every /sys/class/tty/<name> that has a `device` link, the lister walks up from the device
// to the USB device (the first folder with idVendor and idProduct), noting the driver of the
// interface on the way, and names the port:
//   idVendor 03eb, idProduct 6124 (Atmel SAM-BA)       -> "Bossa Program Port"
//   idVendor 0e8d (MediaTek VCOM)                       -> "MTK USB Port"
//   idVendor 1a86, idProduct 7523 (WCH CH340)           -> "USB-SERIAL CH340"
//   idVendor 0403 or driver ftdi_sio (FTDI)             -> "USB Serial Port"
//   any other device bound to cdc_acm                   -> "Устройство с последовательным интерфейсом USB"
//   any other USB device                                -> its product string, else "USB Serial Device"
//   a port that is not on USB (e.g. ttyS0)              -> "Communications Port"
// each followed by " (" + the device path + ")", e.g. "Bossa Program Port (/dev/ttyACM0)".
// Ports are listed in name order (ttyACM0, ttyACM1, ttyS0, ttyUSB0, ...).
//
// The port name is cut from the text inside the final brackets when that text is a COM name or
// a device path; otherwise (odd Windows names) from the first "COM" up to the last character.

#include <QString>
#include <QStringList>

#include <memory>

namespace vnt {

inline const QString kNoPort = QStringLiteral("Нет");

class PortLister
{
public:
    virtual ~PortLister() = default;
    // The friendly names of the present serial ports in enumeration order. False when the
    // platform's device list cannot be had at all.
    virtual bool friendlyNames(QStringList &names) = 0;
};

// Fixed list, for tests and for platforms without a device list (returns false when `ok` is false).
class StaticPortLister : public PortLister
{
public:
    explicit StaticPortLister(QStringList names, bool ok = true) : m_names(std::move(names)), m_ok(ok) {}
    bool friendlyNames(QStringList &names) override
    {
        names = m_names;
        return m_ok;
    }

private:
    QStringList m_names;
    bool m_ok;
};

// Friendly names synthesised from a sysfs tree (see the table above).
class SysfsPortLister : public PortLister
{
public:
    explicit SysfsPortLister(QString sysfsRoot = QStringLiteral("/sys"),
                             QString devRoot = QStringLiteral("/dev"));
    bool friendlyNames(QStringList &names) override;

    // The Windows-style friendly name for one tty (its name, e.g. "ttyACM0"), or an empty text
    // when it is not a real port.
    QString friendlyNameOf(const QString &ttyName) const;

private:
    QString m_sysfsRoot;
    QString m_devRoot;
};

#ifdef Q_OS_WIN
// SetupAPI over the Ports device class.
class WindowsPortLister : public PortLister
{
public:
    bool friendlyNames(QStringList &names) override;
};
#endif

// The platform's lister.
std::unique_ptr<PortLister> defaultPortLister();

struct TerminalPort
{
    QString name = kNoPort; // "COM5", "/dev/ttyACM0", or "Нет"
    QString linkKind;        // "NTC" or "RS485"; empty when nothing matched

    bool found() const { return name != kNoPort; }
};

// The port name inside a friendly name, e.g. "Bossa Program Port (COM5)" -> "COM5",
// "USB Serial Port (/dev/ttyUSB0)" -> "/dev/ttyUSB0".
QString cutPortName(const QString &friendlyName);

// Applies the friendly-name table to every listed port; the last match wins.
TerminalPort FindTerminalPort(PortLister &lister);
TerminalPort FindTerminalPort();

struct SerialReaderSettings;
// The reader settings for a found port: path (Windows "\\.\COM5", elsewhere the device path),
// shown name, link kind, 115200 baud for NTC / 19200 for RS485, no parity, one stop bit.
// An RS485 bus always carries a ЗКТ unit, so its device code becomes "ЗКТ".
SerialReaderSettings serialSettingsFor(const TerminalPort &port, const QString &deviceTypeCode);

} // namespace vnt
