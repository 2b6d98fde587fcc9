/*
 * Checks how the terminal's serial port is chosen from device names. FindTerminalPort takes names
 * from a lister, picks the last one whose description it recognises and tags it NTC or RS485, and
 * cutPortName pulls the port out of a name. StaticPortLister feeds fixed names. SysfsPortLister
 * builds names from a sysfs tree that FakeSysfs lays out in a temporary folder, so the same choice
 * is tested from folders to port. serialSettingsFor then turns the chosen port into reader
 * settings whose speed and device code follow the link kind.
 */
#include "crane/cranestate.h"
#include "link/portdiscovery.h"
#include "link/readerhost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

TEST(PortDiscovery, FriendlyNameTable)
{
    // One row: the names the lister reports, in its order, and the port and link kind expected.
    // "Нет" with an empty kind means nothing was chosen.
    struct Case
    {
        const char *what;
        QStringList names;
        QString port;
        QString kind;
    };
    // The first two rows hold the same names in opposite order and get different ports, so the
    // choice goes by position, with the last recognised name winning, not by kind. Names the
    // lookup does not know, such as "Communications Port" or a Bluetooth link, are passed over.
    const Case cases[] = {
        {"later device wins", {"Bossa Program Port (COM3)", "USB-SERIAL CH340 (COM7)"}, "COM7", "RS485"},
        {"order reversed", {"USB-SERIAL CH340 (COM7)", "Bossa Program Port (COM3)"}, "COM3", "NTC"},
        {"FTDI", {"USB Serial Port (COM12)"}, "COM12", "RS485"},
        {"MTK", {"Communications Port (COM1)", "MTK USB Port (COM21)"}, "COM21", "NTC"},
        {"CDC", {"Устройство с последовательным интерфейсом USB (COM4)"}, "COM4", "RS485"},
        {"no match", {"Communications Port (COM1)", "Bluetooth link (COM9)"}, "Нет", ""},
        {"empty list", {}, "Нет", ""},
        {"Linux CDC path", {"Bossa Program Port (/dev/ttyACM0)"}, "/dev/ttyACM0", "NTC"},
        {"Linux FTDI last",
         {"Bossa Program Port (/dev/ttyACM0)", "USB Serial Port (/dev/ttyUSB0)",
          "Communications Port (/dev/ttyS0)"},
         "/dev/ttyUSB0", "RS485"},
    };
    for (const Case &c : cases) {
        StaticPortLister lister(c.names);
        const TerminalPort p = FindTerminalPort(lister);
        EXPECT_EQ(p.name, c.port) << c.what;
        EXPECT_EQ(p.linkKind, c.kind) << c.what;
        // found() must agree with the name: true for a real port, false exactly when the name is
        // "Нет".
        EXPECT_EQ(p.found(), c.port != "Нет") << c.what;
    }

    // With false as its second argument the lister reports failure; a recognisable name in it must
    // still give "Нет", so a failed listing is never used.
    StaticPortLister failing({"Bossa Program Port (COM3)"}, false); // device list unavailable
    EXPECT_EQ(FindTerminalPort(failing).name, "Нет");
}

TEST(PortDiscovery, CutPortName)
{
    // Each row is a full name and the port it must give. Inside brackets the bracketed text is
    // taken; in the last row, with no brackets, the text from the first "COM" loses its final
    // character, so "COM9x" gives "COM9".
    const std::pair<QString, QString> cases[] = {
        {"Bossa Program Port (COM5)", "COM5"},
        {"USB Serial Port (COM12)", "COM12"},
        {"USB Serial Port (/dev/ttyUSB3)", "/dev/ttyUSB3"},
        // "COM" earlier in the description must not be taken for the port.
        {"USB Serial Port COMBO (COM8)", "COM8"},
        // No brackets: the Windows rule, from the first COM to the last character.
        {"USB Serial Port COM9x", "COM9"},
    };
    for (const auto &[name, port] : cases)
        EXPECT_EQ(cutPortName(name), port) << name.toStdString();
}

TEST(PortDiscovery, SettingsForPort)
{
    // An NTC port: portName and portPath both carry the port name, the speed is 115200 and the
    // device code passed in is kept.
    TerminalPort ntc{"/dev/ttyACM0", "NTC"};
    SerialReaderSettings s = serialSettingsFor(ntc, "90С");
    EXPECT_EQ(s.portName, "/dev/ttyACM0");
    EXPECT_EQ(s.portPath, "/dev/ttyACM0");
    EXPECT_EQ(s.baudRate, 115200);
    EXPECT_EQ(s.deviceTypeCode, "90С");

    // An RS485 port runs at 19200, and the empty code passed in is replaced by kZktCode.
    s = serialSettingsFor(TerminalPort{"/dev/ttyUSB0", "RS485"}, "");
    EXPECT_EQ(s.baudRate, 19200);
    EXPECT_EQ(s.linkKind, "RS485");
    EXPECT_EQ(s.deviceTypeCode, kZktCode); // a bus always carries a ЗКТ unit
}

namespace {

// Builds a small sysfs look-alike: class/tty/<tty>/device -> devices/...; USB devices carry
// idVendor/idProduct/product, interfaces a driver link.
class FakeSysfs
{
public:
    // Every path the helpers take is relative to root, a "sys" folder inside the temporary
    // directory, which goes away with the object.
    FakeSysfs() { root = dir.path() + "/sys"; }

    void write(const QString &path, const QByteArray &text)
    {
        // Parent folders are made first, since QFile does not create them. A failed ASSERT here
        // returns only from this helper; the test is marked failed and goes on.
        QDir().mkpath(QFileInfo(root + "/" + path).path());
        QFile f(root + "/" + path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void link(const QString &target, const QString &at)
    {
        QDir().mkpath(QFileInfo(root + "/" + at).path());
        // The target folder is created so that the link resolves like a real sysfs entry; the link
        // stores the absolute path under root.
        QDir().mkpath(root + "/" + target);
        ASSERT_TRUE(QFile::link(root + "/" + target, root + "/" + at));
    }
    // A USB serial port: usb device folder `dev`, interface `dev:1.0`, tty `tty`.
    void usbPort(const QString &tty, const QString &dev, const char *vid, const char *pid,
                 const char *driver, const char *product = "", bool ttyUnderInterface = false)
    {
        // The USB device folder holds the ids and, only when product is non-empty, a product file;
        // each value ends with a newline, as sysfs files do.
        const QString usb = "devices/pci0000:00/usb1/" + dev;
        write(usb + "/idVendor", QByteArray(vid) + "\n");
        write(usb + "/idProduct", QByteArray(pid) + "\n");
        if (*product)
            write(usb + "/product", QByteArray(product) + "\n");
        const QString intf = usb + "/" + dev + ":1.0";
        // The interface's driver entry is a link to a folder named after the driver.
        link("bus/usb/drivers/" + QString(driver), intf + "/driver");
        // ttyUSB ports sit one folder below the interface, ttyACM ports are the interface.
        const QString device = ttyUnderInterface ? intf + "/" + tty : intf;
        QDir().mkpath(root + "/" + device);
        // The class/tty entry points at the device folder; a tty whose class folder lacks this
        // link is not listed, as tty1 below shows.
        link(device, "class/tty/" + tty + "/device");
    }

    QTemporaryDir dir;
    QString root;
};

} // namespace

TEST(PortDiscovery, SysfsFriendlyNames)
{
    FakeSysfs fs;
    // The lister turns the ids, driver and product given here into the names expected below.
    // Product text shows only in ttyUSB2's name; the products of ttyACM2 and ttyUSB1 do not appear
    // in theirs.
    fs.usbPort("ttyACM0", "1-1", "03eb", "6124", "cdc_acm", "SAM-BA");
    fs.usbPort("ttyACM1", "1-2", "0e8d", "2000", "cdc_acm");
    fs.usbPort("ttyACM2", "1-3", "2341", "0043", "cdc_acm", "Arduino Uno");
    fs.usbPort("ttyUSB0", "1-4", "1a86", "7523", "ch341", "", true);
    fs.usbPort("ttyUSB1", "1-5", "0403", "6001", "ftdi_sio", "FT232R", true);
    fs.usbPort("ttyUSB2", "1-6", "10c4", "ea60", "cp210x", "CP2102 USB to UART", true);
    // A port with a device link but no USB ids, which comes out as "Communications Port".
    fs.link("devices/platform/serial8250/tty/ttyS0", "class/tty/ttyS0/device");
    QDir().mkpath(fs.root + "/class/tty/tty1"); // a virtual console: no device, not listed

    // Each port is prefixed with the device folder given here.
    SysfsPortLister lister(fs.root, "/dev");
    QStringList names;
    ASSERT_TRUE(lister.friendlyNames(names));
    // Names come sorted by tty name, ttyACM before ttyS before ttyUSB, not in the order the ports
    // were made.
    EXPECT_EQ(names, QStringList({
                         "Bossa Program Port (/dev/ttyACM0)",
                         "MTK USB Port (/dev/ttyACM1)",
                         "Устройство с последовательным интерфейсом USB (/dev/ttyACM2)",
                         "Communications Port (/dev/ttyS0)",
                         "USB-SERIAL CH340 (/dev/ttyUSB0)",
                         "USB Serial Port (/dev/ttyUSB1)",
                         "CP2102 USB to UART (/dev/ttyUSB2)",
                     }));

    // The whole road: the last matching port in name order is the FTDI adapter.
    const TerminalPort p = FindTerminalPort(lister);
    // Recognised here are ttyACM0, ttyACM1, ttyACM2, ttyUSB0 and ttyUSB1; ttyS0 and ttyUSB2 are
    // not, so ttyUSB1 is the last match.
    EXPECT_EQ(p.name, "/dev/ttyUSB1");
    EXPECT_EQ(p.linkKind, "RS485");
}

TEST(PortDiscovery, SysfsOnlyBossa)
{
    FakeSysfs fs;
    // Without a device folder argument the name still starts with /dev.
    fs.usbPort("ttyACM0", "3-2", "03EB", "6124", "cdc_acm"); // upper-case ids are read the same
    SysfsPortLister lister(fs.root);
    const TerminalPort p = FindTerminalPort(lister);
    EXPECT_EQ(p.name, "/dev/ttyACM0");
    EXPECT_EQ(p.linkKind, "NTC");
}

TEST(PortDiscovery, SysfsMissingRoot)
{
    // A root that does not exist makes the listing fail rather than return an empty list.
    SysfsPortLister lister("/nonexistent-vnt-sysfs");
    QStringList names;
    EXPECT_FALSE(lister.friendlyNames(names));
    EXPECT_EQ(FindTerminalPort(lister).name, "Нет");
}
