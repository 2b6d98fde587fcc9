// Starting and stopping the live readers (USB serial and Bluetooth) from the main window.
#include "app/ui/vnt_main.h"

#include "app/ui/widgets.h"
#include "link/portdiscovery.h"
#include "link/ui/vnt_connectbt.h"
#include "link/ui/vnt_treadbt.h"
#include "link/ui/vnt_treadcom.h"

namespace vnt {

bool TForm_VNT_Main::startUsbExchange()
{
    TerminalPort port;
    if (!m_options.port.isEmpty()) {
        // A port given on the command line is used as it is (adapters outside the name table,
        // the device simulator).
        port.name = m_options.port;
        port.linkKind = m_options.link == QLatin1String("rs485") ? QStringLiteral("RS485") : QStringLiteral("NTC");
    } else {
        port = FindTerminalPort();
    }
    if (!port.found()) {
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
    m_reader = reader;
    reader->start(QThread::NormalPriority);
    return true;
}

bool TForm_VNT_Main::startBluetoothExchange()
{
    auto *reader = new TThread_ReadBT(this);
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    m_reader = reader;
    reader->start(QThread::NormalPriority);
    return true;
}

void TForm_VNT_Main::stopReader()
{
    if (m_reader)
        m_reader->requestInterruption();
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

} // namespace vnt
