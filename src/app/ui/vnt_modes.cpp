// Operating modes, the exchange switch and the device-type page switches of the main window.
#include "app/ui/vnt_main.h"

#include "base/colors.h"

#include "app/ui/linkstatusline.h"
#include "base/ui/widgets.h"
#include "crane/playback.h"
#include "crane/tables.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"
#include "link/terminalprotocol.h"
#include "reports/ui/liverecording.h"
#include "services/ui/servicespanel.h"
#include "zkt/ui/truckview.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace vnt {

// Marks exactly one of the five mode buttons as selected. Its tag becomes 1 and the others become
// 0, and the hover handlers read that tag. The glyph behind each button gets the matching
// background, and the image name is also stored in the "picture" property.
void TForm_VNT_Main::setModeButtons(ActiveMode mode)
{
    // Pairs each mode with its button and the glyph label that holds that button.
    const struct {
        ActiveMode mode;
        ClickableImage *button;
        QLabel *glyph;
    } rows[] = {
        {ActiveMode::Info, m_btnInfo, m_glyphInfo}, {ActiveMode::Bluetooth, m_btnBt, m_glyphBt},
        {ActiveMode::Usb, m_btnUsb, m_glyphUsb},    {ActiveMode::Api, m_btnApi, m_glyphApi},
        {ActiveMode::Rpt, m_btnRpt, m_glyphRpt},
    };
    for (const auto &r : rows) {
        const bool active = r.mode == mode;
        r.button->setTag(active ? 1 : 0);
        const QString picture = active ? QStringLiteral("ui_button_bg_sel") : QStringLiteral("ui_button_bg");
        r.glyph->setPixmap(imagePixmap(picture, 68));
        r.glyph->setProperty("picture", picture);
    }
}

// Hover highlighting only happens while the exchange is off and only on buttons that are not
// selected. This keeps the selected button from losing its highlight when the pointer leaves it.
void TForm_VNT_Main::Image_ButtonMouseEnter(ClickableImage *button)
{
    if (exchangeOn() || button->tag() == 1)
        return;
    // The glyph is the button's parent label. The same pairing is used in the rows table of
    // setModeButtons.
    auto *glyph = qobject_cast<QLabel *>(button->parentWidget());
    glyph->setPixmap(imagePixmap(QStringLiteral("ui_button_bg_sel"), 68));
    glyph->setProperty("picture", QStringLiteral("ui_button_bg_sel"));
}

void TForm_VNT_Main::Image_ButtonMouseLeave(ClickableImage *button)
{
    if (exchangeOn() || button->tag() == 1)
        return;
    auto *glyph = qobject_cast<QLabel *>(button->parentWidget());
    glyph->setPixmap(imagePixmap(QStringLiteral("ui_button_bg"), 68));
    glyph->setProperty("picture", QStringLiteral("ui_button_bg"));
}

void TForm_VNT_Main::Image_INFOClick() { chooseMode(ActiveMode::Info); }
void TForm_VNT_Main::Image_USBClick() { chooseMode(ActiveMode::Usb); }
void TForm_VNT_Main::Image_BTClick() { chooseMode(ActiveMode::Bluetooth); }
void TForm_VNT_Main::Image_APIClick() { chooseMode(ActiveMode::Api); }
void TForm_VNT_Main::Image_RPTClick() { chooseMode(ActiveMode::Rpt); }

// Clicking the current mode does nothing, and so does any click while the exchange is on, so the
// mode never changes under a running source. Info returns early with the left panel hidden. RPT
// returns before any table loading. USB, Bluetooth and API fall through to load the ЛИР tables.
void TForm_VNT_Main::chooseMode(ActiveMode mode)
{
    if (activeMode() == mode || exchangeOn())
        return;
    setModeButtons(mode);
    // Recording is offered only for the live sources, not for Info or RPT.
    m_recording->setModeAvailable(mode == ActiveMode::Usb || mode == ActiveMode::Bluetooth || mode == ActiveMode::Api);
    m_craneView->setMapButtonVisible(false);
    setComment(QString()); // no message of the previous mode lingers
    if (mode == ActiveMode::Info) {
        setStatus(QString());
        m_tabMain->setCurrentWidget(m_tabMInfo);
        m_left->hide();
        return;
    }
    m_left->show();
    m_craneName->clear();
    m_layoutLir->hide();
    m_tabMain->setCurrentWidget(m_tabMKc);
    m_tabCrane->setCurrentWidget(m_tabCCharts);
    m_craneView->setMapShown(false);
    m_charts->clearCharts();
    // Only the API mode gets a live chart window.
    m_charts->setWindowLive(mode == ActiveMode::Api);
    // Nothing the previous source drew stays on screen as if it were current.
    m_craneView->showWaiting();
    m_truckView->showWaiting(QStringLiteral("ОЖИДАНИЕ ДАННЫХ"));
    switch (mode) {
    case ActiveMode::Usb:
        m_tabLeft->setCurrentWidget(m_tabLUsb);
        setStatus(QStringLiteral("Подключите терминал через USB..."));
        break;
    case ActiveMode::Bluetooth:
        m_tabLeft->setCurrentWidget(m_tabLBt);
        setStatus(QStringLiteral("Подключите терминал через Bluetooth..."));
        break;
    case ActiveMode::Api:
        m_tabLeft->setCurrentWidget(m_tabLApi);
        setStatus(QStringLiteral("Выберете систему мониторинга..."));
        break;
    case ActiveMode::Rpt:
        m_tabLeft->setCurrentWidget(m_tabLRpt);
        // Each RPT entry resets the playback speed to list index 2; speedIntervalMs turns the
        // index into the tick interval.
        m_speed->setCurrentIndex(2);
        m_excel->hide();
        setStatus(QStringLiteral("Откройте файл для анализа данных..."));
        return;
    // Any mode value not listed returns before the table loading.
    default:
        return;
    }
    // The live and service modes work with the ЛИР tables; the drawing page and the device label
    // stay as they are.
    if (loadTablesInto(DeviceType::Lir90C, m_errorTable, m_graphicsTable))
        fillChartParameterLists(m_graphicsTable, 10, 4, 1);
}

// Both files are read into locals and copied out only when both succeed, so on failure the
// caller's lists keep their old contents. If the error table fails, the graphics table is not
// read. The error text goes to the status line and to showMessage.
bool TForm_VNT_Main::loadTablesInto(DeviceType type, QStringList &errorTable, QStringList &graphicsTable)
{
    QString error;
    QStringList err, grf;
    if (!loadErrorTable(m_programDir, errorTableFile(type), err, &error) ||
        !loadGraphicsTable(m_programDir, graphicsTableFile(type), grf, &error)) {
        setStatus(error);
        showMessage(error);
        return false;
    }
    errorTable = err;
    graphicsTable = grf;
    return true;
}

// Passes the parameter names taken from the graphics lines, plus the three numbers, to the charts
// panel. The limiter uses 10, 4, 1 and the ZKT uses 0, 5, 2.
void TForm_VNT_Main::fillChartParameterLists(const QStringList &graphicsLines, int d1, int d2, int d3)
{
    m_charts->fillParameterLists(graphicsParameterNames(graphicsLines), d1, d2, d3);
}

// The drawing page and the device label switch before loading, so they change even when a table
// fails to load and false is returned.
bool TForm_VNT_Main::LoadLimiterTables()
{
    m_tabDraw->setCurrentWidget(m_tabDCrane);
    m_labelLir->setText(deviceTag(DeviceType::Lir90C));
    if (!loadTablesInto(DeviceType::Lir90C, m_errorTable, m_graphicsTable))
        return false;
    fillChartParameterLists(m_graphicsTable, 10, 4, 1);
    return true;
}

// The same as LoadLimiterTables but for the truck drawing and the ZKT tables. A failure is only
// reported, not returned.
void TForm_VNT_Main::zktSetUp()
{
    m_tabDraw->setCurrentWidget(m_tabDTruck);
    m_labelLir->setText(deviceTag(DeviceType::Zkt));
    if (!loadTablesInto(DeviceType::Zkt, m_errorTable, m_graphicsTable))
        return;
    fillChartParameterLists(m_graphicsTable, 0, 5, 2);
}

// The device code is set before the switch, and deliverBlock passes it to the live gate.
void TForm_VNT_Main::RoundRect_ERRDblClick()
{
    m_deviceTypeCode = kZktCode;
    zktSetUp();
}

void TForm_VNT_Main::RoundRect_ZKT_StatusDblClick()
{
    // Switches back to the limiter, setting its device code first.
    m_deviceTypeCode = QStringLiteral("90С");
    LoadLimiterTables();
}

// ---------------------------------------------------------------- the exchange switch

void TForm_VNT_Main::setSwitchPicture(bool on)
{
    // Tag 1 means the switch is drawn as on and shows the stop image.
    m_glyphOnOff->setImage(on ? QStringLiteral("ui_stop64") : QStringLiteral("ui_start"));
    m_glyphOnOff->setTag(on ? 1 : 0);
    m_onOffText->setText(on ? QStringLiteral("Обмен включен") : QStringLiteral("Обмен выключен"));
}

// Shows a refused start as a full red bar, puts the switch back to off, and raises the message.
void TForm_VNT_Main::refuseStart(const QString &status, const QString &message)
{
    setStatus(status);
    setFillShare(1, 1);
    setProgressColor(kColorRed);
    setSwitchPicture(false);
    showMessage(message);
}

// Toggles on the exchangeOn() state. When starting, the switch is drawn on first and pending
// non-input events are processed, so the picture repaints before a start that may take a while.
// USB and Bluetooth return straight away if their start fails.
void TForm_VNT_Main::Rectangle_ON_OFFClick()
{
    const ActiveMode mode = activeMode();
    if (!exchangeOn()) {
        setSwitchPicture(true);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        switch (mode) {
        case ActiveMode::Bluetooth:
            if (!startBluetoothExchange())
                return;
            break;
        case ActiveMode::Usb:
            if (!startUsbExchange())
                return;
            break;
        case ActiveMode::Rpt:
            // With no file, or a file with zero records, there is nothing to play.
            if (!m_playback || m_playback->frameCount() <= 0) {
                refuseStart(QStringLiteral("Откройте файл данных!"), QStringLiteral("Откройте файл данных!"));
                return;
            }
            // RPT drives the update timer at the chosen speed. The record counter is locked while
            // playback runs.
            m_timerUpData->setInterval(speedIntervalMs(m_speed->currentIndex()));
            m_timerUpData->start();
            setProgressColor(kColorGreen);
            m_counter->setEnabled(false);
            return;
        case ActiveMode::Api: {
            // The API start does not touch the update timer here.
            if (!m_services->startExchange()) {
                refuseStart(QStringLiteral("Выберете объект!"), QStringLiteral("Выберете объект для опроса!"));
                return;
            }
            setFillShare(1, 1);
            setProgressColor(kColorGreen);
            markPictureWaiting();
            return;
        }
        // Info mode lands here.
        default:
            // The information mode has no exchange: the switch goes back to off.
            setSwitchPicture(false);
            return;
        }
        // Only a successful USB or Bluetooth start reaches this point. The update timer ticks
        // every 1000 ms to decode the buffer filled by deliverBlock.
        m_timerUpData->setInterval(1000);
        m_timerUpData->start();
        setFillShare(1, 1);
        setProgressColor(kColorGreen);
        markPictureWaiting();
        return;
    }

    // For every mode, switching off sets the switch picture, stops the recording and stops the
    // wheels before the mode-specific teardown.
    setSwitchPicture(false);
    m_recording->stop();
    m_truckView->stopWheels();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    switch (mode) {
    case ActiveMode::Bluetooth:
    case ActiveMode::Usb:
        // The reader is stopped before the link status line and the timer, so no new block arrives
        // after the decoding stops.
        stopReader();
        m_linkStatus->stop();
        m_timerUpData->stop();
        setProgressColor(kColorSilver);
        markPictureStopped();
        break;
    // RPT keeps its progress colour and picture and only unlocks the record counter.
    case ActiveMode::Rpt:
        m_timerUpData->stop();
        m_counter->setEnabled(true);
        break;
    case ActiveMode::Api:
        m_timerApi->stop();
        m_services->stopExchange();
        setProgressColor(kColorSilver);
        markPictureStopped();
        break;
    default:
        break;
    }
}

void TForm_VNT_Main::markPictureStopped()
{
    // The last sample stays for reference, greyed: it is no longer the crane's present state.
    const QString text = QStringLiteral("ОБМЕН ВЫКЛЮЧЕН");
    m_craneView->setStale(true, text);
    m_truckView->setStale(true, text);
}

// Only a view already greyed from an earlier run is relabelled. A view showing nothing stale is
// left unchanged.
void TForm_VNT_Main::markPictureWaiting()
{
    // A picture left from the previous run stays greyed until the first answer of this one.
    const QString text = QStringLiteral("ОЖИДАНИЕ ДАННЫХ");
    if (m_craneView->stale())
        m_craneView->setStale(true, text);
    if (m_truckView->stale())
        m_truckView->setStale(true, text);
}

// The click handler toggles, so the on check keeps a reader's request from switching an idle
// exchange on.
void TForm_VNT_Main::pressExchangeOff()
{
    if (exchangeOn())
        Rectangle_ON_OFFClick();
}

void TForm_VNT_Main::showReaderStatus(const QString &text)
{
    setStatus(text);
}

// The link kind is NTC for Bluetooth or for any USB link that is not RS485. The gate's verdict
// sets the status line, and only accepted answers reach the link status line. The block is stored
// at exactly 1024 bytes, for example 300 bytes plus 724 zero bytes, while count keeps the real
// number received.
void TForm_VNT_Main::deliverBlock(const QByteArray &block, int count, const QString &exchangeLine,
                                  const QByteArray &request)
{
    // Judged at once: a refused answer never shows as a plain exchange line, and only good
    // answers count in the comment line. The tick decodes it (Timer_UpDataTimer).
    const bool terminal = activeMode() == ActiveMode::Bluetooth || m_portSettings.linkKind != kLinkRs485;
    const LiveLinkGate::Outcome first = m_liveGate.noteAnswer(block, count, terminal ? kLinkNtc : kLinkRs485,
                                                              m_deviceTypeCode, exchangeLine, request);
    setStatus(first.status);
    if (first.accepted)
        m_linkStatus->answered();
    m_receiveBuffer = block.left(1024);
    if (m_receiveBuffer.size() < 1024)
        m_receiveBuffer.append(QByteArray(1024 - m_receiveBuffer.size(), '\0'));
    m_receivedCount = count;
}

} // namespace vnt
