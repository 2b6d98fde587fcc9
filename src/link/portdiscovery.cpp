/*
 * Finds the terminal's serial port by matching the friendly names a PortLister supplies against a
 * fixed name table. It then turns the found port into reader settings. FindTerminalPort tests
 * every listed name against every table row, keeps the last match and cuts the port name out of
 * it. On Windows the names come from SetupAPI. On Linux SysfsPortLister makes them up by walking
 * sysfs from each tty to its USB device. Other platforms get an empty static lister that reports
 * failure, so no port is found.
 */
#include "link/portdiscovery.h"

#include "crane/cranestate.h"
#include "link/readerhost.h"
#include "link/terminalprotocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <devguid.h>
#include <setupapi.h>
#include <vector>
#endif

namespace vnt {

namespace {

// One table row: a substring to look for in a friendly name, and the link kind it means.
struct NameRow
{
    const char *text; // UTF-8
    const char *linkKind;
};

// Row order matters: a name containing two of these substrings takes the kind of the later row.
const NameRow kNameTable[] = {
    {"Bossa Program Port", "NTC"},
    {"MTK USB Port", "NTC"},
    {"USB-SERIAL CH340", "RS485"},
    {"USB Serial Port", "RS485"},
    {"Устройство с последовательным интерфейсом USB", "RS485"},
};

// Returns an empty text when the file cannot be opened.
QString readSysText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // sysfs attributes are short; a cap keeps a strange file from costing memory.
    return QString::fromUtf8(f.read(256)).trimmed();
}

} // namespace

// Tries the text inside the last brackets first, then falls back to the cut starting at "COM".
QString cutPortName(const QString &friendlyName)
{
    const QString name = friendlyName.trimmed();
    if (name.endsWith(QLatin1Char(')'))) {
        const qsizetype open = name.lastIndexOf(QLatin1Char('('));
        if (open >= 0) {
            // Takes the text between the last '(' and the final ')'; for example, "X
            // (/dev/ttyUSB0)" gives "/dev/ttyUSB0".
            const QString inner = name.mid(open + 1, name.size() - open - 2).trimmed();
            if (inner.startsWith(QLatin1String("COM")) || inner.startsWith(QLatin1Char('/')))
                return inner;
        }
    }
    // Windows rule: from the first "COM" up to, not including, the last character.
    const qsizetype com = name.indexOf(QLatin1String("COM"));
    const qsizetype from = com < 0 ? 0 : com;
    // For example, "Odd COM7x" gives "COM7". A name without "COM" is cut from its start, losing
    // only its last character.
    return name.mid(from, qMax<qsizetype>(0, name.size() - from - 1));
}

TerminalPort FindTerminalPort(PortLister &lister)
{
    TerminalPort result;
    QStringList names;
    // When the lister fails, the result keeps the default name kNoPort and an empty link kind.
    if (!lister.friendlyNames(names))
        return result;
    for (const QString &name : names) {
        for (const NameRow &row : kNameTable) {
            // The match is a case-sensitive substring test.
            if (name.contains(QString::fromUtf8(row.text))) {
                result.name = cutPortName(name);
                result.linkKind = QString::fromLatin1(row.linkKind);
            }
        }
    }
    // With no match at all, the name is still kNoPort and found() is false.
    if (result.name.isEmpty()) // a matching name with nothing to cut is no usable port
        result = TerminalPort{};
    return result;
}

TerminalPort FindTerminalPort()
{
    auto lister = defaultPortLister();
    return FindTerminalPort(*lister);
}

SerialReaderSettings serialSettingsFor(const TerminalPort &port, const QString &deviceTypeCode)
{
    SerialReaderSettings s;
    s.portName = port.name;
#ifdef Q_OS_WIN
    // Windows opens COM ports through the device namespace prefix.
    s.portPath = QStringLiteral("\\\\.\\") + port.name;
#else
    s.portPath = port.name;
#endif
    s.linkKind = port.linkKind;
    // Zero means no parity and zero means one stop bit, as SerialReaderSettings defines them.
    s.parity = 0;
    s.stopBits = 0;
    // An RS485 port always gets 19200 baud and the code kZktCode, whatever code the caller passed.
    if (port.linkKind == kLinkRs485) {
        s.baudRate = 19200;
        s.deviceTypeCode = kZktCode;
    } else {
        s.baudRate = 115200;
        s.deviceTypeCode = deviceTypeCode;
    }
    return s;
}

// ---- Linux -------------------------------------------------------------------------------

SysfsPortLister::SysfsPortLister(QString sysfsRoot, QString devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot))
{
}

QString SysfsPortLister::friendlyNameOf(const QString &ttyName) const
{
    const QString ttyDir = m_sysfsRoot + QStringLiteral("/class/tty/") + ttyName;
    const QFileInfo deviceLink(ttyDir + QStringLiteral("/device"));
    if (!deviceLink.exists())
        return {}; // virtual consoles and the like have no device
    const QString devPath = m_devRoot + QLatin1Char('/') + ttyName;

    // The canonical path resolves the device link into the real device tree. The walk stays inside
    // the canonical sysfs root and stops when it reaches it.
    QString dir = deviceLink.canonicalFilePath();
    const QString top = QFileInfo(m_sysfsRoot).canonicalFilePath();
    QString driver;
    QString vendor, product, productText;
    // Walk up to the USB device; a bounded walk keeps a looping fake tree from hanging us.
    for (int depth = 0; depth < 16 && !dir.isEmpty() && dir.startsWith(top) && dir != top; ++depth) {
        // The first ancestor with both id files is taken as the USB device, and the walk ends
        // there.
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))
            && QFileInfo::exists(dir + QStringLiteral("/idProduct"))) {
            vendor = readSysText(dir + QStringLiteral("/idVendor")).toLower();
            product = readSysText(dir + QStringLiteral("/idProduct")).toLower();
            productText = readSysText(dir + QStringLiteral("/product"));
            break;
        }
        // Only the first driver link found is kept, which is the one nearest the tty.
        if (driver.isEmpty()) {
            const QFileInfo drv(dir + QStringLiteral("/driver"));
            if (drv.exists())
                driver = QFileInfo(drv.canonicalFilePath()).fileName();
        }
        // Moves to the parent directory.
        dir = QFileInfo(dir).path();
    }

    QString friendly;
    // Checks run in this order, so the vendor and product ids decide before the driver does.
    // Without any USB ancestor the vendor stays empty.
    if (vendor.isEmpty())
        friendly = QStringLiteral("Communications Port");
    else if (vendor == QLatin1String("03eb") && product == QLatin1String("6124"))
        friendly = QStringLiteral("Bossa Program Port");
    else if (vendor == QLatin1String("0e8d"))
        friendly = QStringLiteral("MTK USB Port");
    else if (vendor == QLatin1String("1a86") && product == QLatin1String("7523"))
        friendly = QStringLiteral("USB-SERIAL CH340");
    else if (vendor == QLatin1String("0403") || driver == QLatin1String("ftdi_sio"))
        friendly = QStringLiteral("USB Serial Port");
    else if (driver == QLatin1String("cdc_acm"))
        friendly = QStringLiteral("Устройство с последовательным интерфейсом USB");
    else if (!productText.isEmpty())
        friendly = productText;
    else
        friendly = QStringLiteral("USB Serial Device");
    return friendly + QStringLiteral(" (") + devPath + QLatin1Char(')');
}

bool SysfsPortLister::friendlyNames(QStringList &names)
{
    names.clear();
    // With no tty class directory there is no device list, and the lister reports failure.
    QDir ttyClass(m_sysfsRoot + QStringLiteral("/class/tty"));
    if (!ttyClass.exists())
        return false;
    const QStringList entries =
        ttyClass.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &tty : entries) {
        const QString name = friendlyNameOf(tty);
        // Ttys without a device link come back empty and are left out.
        if (!name.isEmpty())
            names.append(name);
    }
    return true;
}

// ---- Windows -----------------------------------------------------------------------------

#ifdef Q_OS_WIN
bool WindowsPortLister::friendlyNames(QStringList &names)
{
    names.clear();
    // Asks for the present devices of the Ports class only.
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA info;
    // SetupAPI requires cbSize to be set before the structure is passed.
    info.cbSize = sizeof(info);
    // Enumeration ends when SetupDiEnumDeviceInfo fails past the last device.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        DWORD type = 0;
        DWORD size = 0;
        // First query: the buffer size.
        SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, &type, nullptr, 0, &size);
        // A size of zero means the device has no friendly name.
        if (size == 0)
            continue;
        // The extra zeroed wchar_t keeps a terminator after the property even if it lacks one,
        // which fromWCharArray needs when given no length.
        std::vector<BYTE> buffer(size + sizeof(wchar_t), 0);
        if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, &type, buffer.data(),
                                               size, nullptr))
            continue;
        names.append(QString::fromWCharArray(reinterpret_cast<const wchar_t *>(buffer.data())));
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}
#endif

// Chooses the lister for the build platform.
std::unique_ptr<PortLister> defaultPortLister()
{
#ifdef Q_OS_WIN
    return std::make_unique<WindowsPortLister>();
#elif defined(Q_OS_LINUX)
    return std::make_unique<SysfsPortLister>();
#else
    return std::make_unique<StaticPortLister>(QStringList{}, false);
#endif
}

} // namespace vnt
