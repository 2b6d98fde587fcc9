// Starting and stopping the live readers (USB serial and Bluetooth) from the main window.
#include "app/ui/vnt_main.h"

#include "app/linkstatus.h"
#include "app/ui/linkstatusline.h"
#include "base/ui/widgets.h"
#include "link/portdiscovery.h"
#include "link/terminalprotocol.h"
#include "link/ui/serialportpicker.h"
#include "link/ui/vnt_connectbt.h"
#include "link/ui/vnt_treadbt.h"
#include "link/ui/vnt_treadcom.h"
#include "services/keyfile.h"
#include "services/serviceregistry.h"
#include "services/ui/glonasstune.h"
#include "services/ui/servicespanel.h"
#include "zkt/ui/zkt_tun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>

namespace vnt {

void TForm_VNT_Main::setPortLister(std::shared_ptr<PortLister> lister)
{
    m_portLister = std::move(lister);
    m_portPicker->setLister(m_portLister);
}

TerminalPort TForm_VNT_Main::usbPort() const
{
    if (m_options.port.isEmpty() && !m_portPicker->port().isEmpty()) {
        // The port picked on the USB page, with what the user said speaks on it.
        TerminalPort port;
        port.name = m_portPicker->port();
        port.linkKind = m_portPicker->linkKind() == kLinkRs485 ? QStringLiteral("RS485") : QStringLiteral("NTC");
        return port;
    }
    if (m_options.port.isEmpty())
        return m_portLister ? FindTerminalPort(*m_portLister) : FindTerminalPort();
    // A port given on the command line is used as it is (adapters outside the name table, the
    // device simulator).
    TerminalPort port;
    port.name = m_options.port;
    port.linkKind = m_options.link == QLatin1String("rs485") ? QStringLiteral("RS485") : QStringLiteral("NTC");
    return port;
}

bool TForm_VNT_Main::startUsbExchange()
{
    const TerminalPort port = usbPort();
    if (!port.found()) {
        // Say which ports there are, so a user sees whether the terminal shows up at all.
        QStringList seen;
        defaultPortLister()->friendlyNames(seen);
        setComment(seenPortsText(seen));
        refuseStart(QStringLiteral("Устройство не найдено!"), QStringLiteral("Устройство не найдено!"));
        return false;
    }
    m_portSettings = serialSettingsFor(port, m_deviceTypeCode);
    if (port.linkKind == QLatin1String("RS485")) {
        // An RS485 bus always carries a ЗКТ unit.
        m_deviceTypeCode = kZktCode;
        zktSetUp();
    } else if (isZktCode(m_deviceTypeCode)) {
        zktSetUp();
    }
    m_portSettings.deviceTypeCode = m_deviceTypeCode;
    auto *reader = new TThread_ReadCOM(this);
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    m_reader = reader; // from now on only this reader's calls are taken
    m_liveGate.start(QDateTime::currentDateTime(), TThread_ReadCOM::kPauseMs);
    reader->start(QThread::NormalPriority);
    m_linkStatus->start(QStringLiteral("Порт ") + m_portSettings.portName, m_portSettings.baudRate);
    return true;
}

bool TForm_VNT_Main::startBluetoothExchange()
{
    auto *reader = new TThread_ReadBT(this);
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    m_reader = reader; // from now on only this reader's calls are taken
    m_liveGate.start(QDateTime::currentDateTime(), TThread_ReadBT::kPauseMs);
    reader->start(QThread::NormalPriority);
    const int index = m_btPick.index;
    const QString name = m_btPick.picked && index >= 0 && index < m_btPick.devices.size()
                             ? m_btPick.devices.at(index).name()
                             : QString();
    m_linkStatus->start(QStringLiteral("Bluetooth ") + name, 0);
    return true;
}

void TForm_VNT_Main::stopReader()
{
    if (m_reader)
        m_reader->requestInterruption();
    m_liveGate.stop();
}

void TForm_VNT_Main::Rectangle_BT_ConntctionClick()
{
    if (exchangeOn()) {
        showMessage(QStringLiteral("Перед выбором устройства, отключите текущий обмен днными!"));
        return;
    }
    auto *dialog = new TForm_ConnectBT(&m_btPick, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] {
        m_glyphBtConnection->setImage(m_btPick.picked ? QStringLiteral("ui_bton64") : QStringLiteral("ui_btoff64"));
        m_btConnection->setToolTip(m_btPick.hint);
    });
    dialog->open();
}

void TForm_VNT_Main::Image_ZKT_SetingClick()
{
    if (activeMode() == ActiveMode::Api) {
        // The command road through the monitoring service needs a connected ГЛОНАССSoft vehicle.
        const ServiceSelection vehicle = m_services->selection(ServiceKind::Glonass);
        if (vehicle.id.isEmpty()) {
            showMessage(QStringLiteral("Объект не подключен!\n Выберете объект для настройки."));
            return;
        }
        if (exchangeOn())
            pressExchangeOff();
        if (keyPathOf(ServiceKind::Glonass) == kNoKey) {
            if (askYesNo(QStringLiteral("Не выбран файл ключа \"G***.key\"!\nПерейти к настройке доступа?")))
                m_services->Image_API_SetingClick();
            return;
        }
        const QStringList keyLines = readKeyFileLines(ServiceKind::Glonass, keyPathOf(ServiceKind::Glonass), m_settings.scrambleMask);
        auto *dialog = new TForm_ZKT_Tun(m_programDir,
                                         TThread_ZKT_TunGs::road(keyLines, m_programDir, defaultServiceAddress(ServiceKind::Glonass), vehicle),
                                         this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        return;
    }
    if (activeMode() != ActiveMode::Usb) {
        showMessage(QStringLiteral("Настройка ЗКТ возможна только через API или USB!"));
        return;
    }
    if (exchangeOn()) {
        // The dialog needs the port: the reader lets it go when it ends (2 s at most).
        pressExchangeOff();
        const QDeadlineTimer deadline(2000);
        while (m_reader && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    }
    const TerminalPort port = usbPort();
    if (!port.found()) {
        setStatus(QStringLiteral("Устройство не найдено!"));
        showMessage(QStringLiteral("Устройство не найдено!"));
        return;
    }
    m_portSettings = serialSettingsFor(port, m_deviceTypeCode);
    auto *dialog = new TForm_ZKT_Tun(m_programDir, m_portSettings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace vnt
