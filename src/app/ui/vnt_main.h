#pragma once
// The main window: owner of the station's long-lived state (settings, the current sample, the
// tables, the chart window, the live receive buffer, the playback source, the reader threads).
// Handlers are named after their controls and stay short: they read controls, call logic and
// write controls.

#include "base/settings.h"
#include "crane/chartwindow.h"
#include "crane/cranestate.h"
#include "link/livegate.h"
#include "link/portdiscovery.h"
#include "link/readerhost.h"
#include "link/ui/bluetoothpick.h"
#include "reports/ui/analysishost.h"
#include "reports/ui/recordinghost.h"
#include "services/ui/servicehost.h"
#include "zkt/zktstate.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QTabWidget;

class QTimer;
class QVBoxLayout;
class QWidget;

namespace vnt {

class AnalysisFileOpenUi;
class AdminPage;
class RecorderReport;
class ServiceReport;
class ChartsPanel;
class ServicesPanel;
class ClickableFrame;
class LinkStatusLine;
class LiveRecording;
class WindowLayoutKeeper;
class ClickableImage;
class PortLister;
class CraneView;
class RecordSource;
class TruckView;
class WebView;
class MapPage;
class SerialPortPicker;

// Options given on the command line.
struct StartOptions
{
    QString mode;        // info|usb|bt|api|rpt, empty = stored mode
    QString port;        // serial port to use instead of discovery
    QString link;        // ntc|rs485 with --port
    bool start = false;  // press the exchange switch once the window is up
    bool intro = true;   // show the one-second About intro
    QString openFile;    // a file to open in the RPT mode at start, as if chosen in the dialog
    int openKind = 0;    // its dialog filter 1..7; 0 = from the file name
    bool record = false; // start recording the session once --start has switched the exchange on
};

class TForm_VNT_Main : public QMainWindow, public BluetoothReaderHost
{
    Q_OBJECT
public:
    explicit TForm_VNT_Main(const StartOptions &options = {}, QWidget *parent = nullptr);
    ~TForm_VNT_Main() override;

    // The start step: the intro splash (when enabled) and the start log line. Run once the
    // window is shown.
    void runStartStep();
    // Applies --mode and --start after the start step.
    void applyStartOptions();

    // ---- state read by tests and by other parts of the program ----
    QString programDir() const { return m_programDir; }
    QString workingDir() const { return m_workingDir; }
    void setWorkingDir(const QString &dir) { m_workingDir = dir; }
    const VntSettings &settings() const { return m_settings; }
    const CraneState &craneState() const { return m_crane; }
    CraneState &craneState() { return m_crane; }
    const ZktState &zktState() const { return m_zkt; }
    const ChartValues &chartValues() const { return m_chartValues; }
    const ChartWindow &chartWindow() const { return m_chartWindow; }
    QString deviceTypeCode() const { return m_deviceTypeCode; }
    void setDeviceTypeCode(const QString &code) { m_deviceTypeCode = code; }
    const QStringList &errorTable() const { return m_errorTable; }
    void setErrorTable(const QStringList &lines) { m_errorTable = lines; }
    const QStringList &graphicsTable() const { return m_graphicsTable; }
    int currentFrame() const { return m_currentFrame; }
    int receivedCount() const { return m_receivedCount; }
    int analysisFileKind() const { return m_analysisFileKind; }
    bool exchangeOn() const;
    ActiveMode activeMode() const;
    bool liveMode() const;
    QTimer *updateTimer() const { return m_timerUpData; }
    CraneView *craneView() const { return m_craneView; }
    TruckView *truckView() const { return m_truckView; }
    ChartsPanel *chartsPanel() const { return m_charts; }
    QThread *readerThread() const { return m_reader; }
    ServicesPanel *servicesPanel() const { return m_services; }
    AdminPage *adminPage() const { return m_admin; }
    QTimer *apiTimer() const { return m_timerApi; }
    WindowLayoutKeeper *layoutKeeper() const { return m_layoutKeeper; }

    // Gives the RPT mode a file to play (the file loaders set the kind and the source; tests and
    // demos use an in-memory source). Sets CurrentFrame to 1 and the record counter's range.
    void setPlaybackSource(std::unique_ptr<RecordSource> source, int analysisFileKind);
    RecordSource *playbackSource() const { return m_playback.get(); }
    AnalysisFileOpenUi *fileOpenUi() const { return m_fileOpen; }
    RecorderReport *recorderReport() const { return m_recorderReport; }
    LiveRecording *liveRecording() const { return m_recording; }
    ServiceReport *serviceReport() const { return m_serviceReport; }

    // Where message boxes go; tests replace it to see the texts without a modal dialog.
    using MessageSink = std::function<void(const QString &text)>;
    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }
    // Where the USB mode looks for the terminal; the platform's serial port list unless replaced.
    void setPortLister(std::shared_ptr<PortLister> lister);
    // Where Yes/No questions go; tests answer them without a modal dialog.
    using QuestionSink = std::function<bool(const QString &text)>;
    void setQuestionSink(QuestionSink sink) { m_questionSink = std::move(sink); }
    bool askYesNo(const QString &text);

    // ---- ReaderHost ----
    QObject *handOverTarget() override { return this; }
    SerialReaderSettings readerSettings() const override { return m_portSettings; }
    void deliverBlock(const QByteArray &block, int count, const QString &exchangeLine,
                      const QByteArray &request = {}) override;
    void showReaderStatus(const QString &text) override;
    void pressExchangeOff() override;
    bool isCurrentReader(const QThread *reader) const override { return reader == m_reader.data(); }
    QList<QBluetoothDeviceInfo> bluetoothDevices() const override { return m_btPick.devices; }
    int bluetoothDeviceIndex() const override { return m_btPick.index; }
    BluetoothPick &bluetoothPick() { return m_btPick; }

    // ---- handlers ----
    void Image_LogoClick();
    void Image_INFOClick();
    void Image_USBClick();
    void Image_BTClick();
    void Image_APIClick();
    void Image_RPTClick();
    void Image_ButtonMouseEnter(ClickableImage *button);
    void Image_ButtonMouseLeave(ClickableImage *button);
    void Rectangle_ON_OFFClick();
    void Rectangle_BT_ConntctionClick();
    void RoundRect_ERRDblClick();
    void RoundRect_ZKT_StatusDblClick();
    void Image_ZKT_SetingClick();
    void Timer_UpDataTimer();
    void ComboBox_SpeedChange();
    void NumberBox_CounterKADRChange();
    void Rectangle_BGClick();
    void Rectangle_BGMouseMove(double x);
    void Rectangle_MapClick();
    void Image_OpenFILEClick();
    void Image_ExcelClick();

    // ---- operations shared with other parts ----
    bool LoadLimiterTables();
    void ShowProgress(int a, int b);
    // The report builder's progress on the same bar; the playback position comes back when the
    // report ends.
    void showReportProgress(int percent);
    void restorePlaybackProgress();
    void zktSetUp();
    void setStatus(const QString &text);
    void setComment(const QString &text);
    void setProgressColor(const QColor &c);
    QColor progressColor() const;
    // The live source is lost (true) or back (false): the drawing, the dial, the lamps and the
    // progress fill grey out with "НЕТ ДАННЫХ". Any source may call it (USB, Bluetooth, services).
    void showNoData(bool noData);
    // The exchange was switched off: the last picture stays greyed under "ОБМЕН ВЫКЛЮЧЕН".
    void markPictureStopped();
    // The exchange was switched on: a greyed picture from the last run says "ОЖИДАНИЕ ДАННЫХ".
    void markPictureWaiting();
    void showMessage(const QString &text);

signals:
    void messageShown(const QString &text);

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    QWidget *buildTopBar();
    QWidget *buildLeftPanel();
    QWidget *buildMainPages();
    QWidget *buildStatusBar();
    void applyStoredModeAndObject();

    void FormClose();
    void chooseMode(ActiveMode mode);
    void setModeButtons(ActiveMode mode);
    bool loadTablesInto(DeviceType type, QStringList &errorTable, QStringList &graphicsTable);
    void fillChartParameterLists(const QStringList &graphicsLines, int d1, int d2, int d3);
    void setSwitchPicture(bool on);
    void refuseStart(const QString &status, const QString &message);
    TerminalPort usbPort() const;
    bool startUsbExchange();
    bool startBluetoothExchange();
    void stopReader();
    void playbackTick();
    void liveTick();
    void updateFillGeometry();
    void setFillShare(int a, int b);
    QString keyPathFromSetting(const QString &p) const;
    ServiceHost makeServiceHost();
    AnalysisHost makeAnalysisHost();
    RecordingHost makeRecordingHost();
    void applyAnalysisOpened(AnalysisOpenResult &result);
    QString &keyPathOf(ServiceKind kind);

    StartOptions m_options;
    VntSettings m_settings;
    QString m_programDir;
    QString m_workingDir;
    QString m_versionText;

    // Owned state
    CraneState m_crane;
    ZktState m_zkt;
    ChartValues m_chartValues{};
    ChartWindow m_chartWindow{};
    QString m_deviceTypeCode;
    QStringList m_errorTable;
    QStringList m_graphicsTable;
    QStringList m_reportLines;
    QStringList m_passport;
    QStringList m_openDialogFilters;
    int m_reportType = 1;
    int m_currentFrame = 0;
    int m_pointedFrame = 0;
    int m_lastProgress = -1;
    int m_progressTotal = 1;          // the b of the last ShowProgress
    bool m_reportProgressShown = false;
    bool m_playbackHasSample = false; // a record of the open file has been shown
    int m_receivedCount = 0;
    QByteArray m_receiveBuffer;
    QByteArray m_frameCopy;
    std::unique_ptr<RecordSource> m_playback;
    int m_analysisFileKind = 0;
    SerialReaderSettings m_portSettings;
    BluetoothPick m_btPick;
    QPointer<QThread> m_reader;
    int m_fillA = 1, m_fillB = 1; // the progress fill covers track width × a / b
    LiveLinkGate m_liveGate;
    MessageSink m_messageSink;
    AnalysisFileOpenUi *m_fileOpen = nullptr;
    std::shared_ptr<PortLister> m_portLister;
    QuestionSink m_questionSink;
    ServicesPanel *m_services = nullptr;
    AdminPage *m_admin = nullptr;
    RecorderReport *m_recorderReport = nullptr;
    LiveRecording *m_recording = nullptr;
    ServiceReport *m_serviceReport = nullptr;

    // Controls
    QWidget *m_top = nullptr;
    ClickableImage *m_logo = nullptr;
    QLabel *m_craneName = nullptr;
    ClickableImage *m_btnInfo = nullptr, *m_btnBt = nullptr, *m_btnUsb = nullptr, *m_btnApi = nullptr,
                   *m_btnRpt = nullptr;
    QLabel *m_glyphInfo = nullptr, *m_glyphBt = nullptr, *m_glyphUsb = nullptr, *m_glyphApi = nullptr,
           *m_glyphRpt = nullptr;
    QWidget *m_left = nullptr;
    ClickableFrame *m_onOff = nullptr;
    ClickableImage *m_glyphOnOff = nullptr;
    QLabel *m_onOffText = nullptr;
    QTabWidget *m_tabLeft = nullptr;
    QWidget *m_tabLRpt = nullptr, *m_tabLApi = nullptr, *m_tabLUsb = nullptr, *m_tabLBt = nullptr;
    QWidget *m_layoutLir = nullptr;
    QLabel *m_labelLir = nullptr;
    QSpinBox *m_counter = nullptr;
    QLabel *m_maxCounter = nullptr;
    QComboBox *m_speed = nullptr;
    ClickableImage *m_openFile = nullptr;
    ClickableImage *m_excel = nullptr;
    ClickableFrame *m_btConnection = nullptr;
    ClickableImage *m_glyphBtConnection = nullptr;
    QTabWidget *m_tabMain = nullptr;
    QWidget *m_tabMKc = nullptr, *m_tabMInfo = nullptr, *m_tabMAdmin = nullptr;
    QTabWidget *m_tabCrane = nullptr;
    QWidget *m_tabCCharts = nullptr, *m_tabCMap = nullptr;
    QTabWidget *m_tabDraw = nullptr;
    QWidget *m_tabDCrane = nullptr, *m_tabDTruck = nullptr;
    TruckView *m_truckView = nullptr;
    ChartsPanel *m_charts = nullptr;
    CraneView *m_craneView = nullptr;
    WebView *m_webInfo = nullptr;
    MapPage *m_mapPage = nullptr;
    SerialPortPicker *m_portPicker = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_comment = nullptr;
    ClickableFrame *m_progressBg = nullptr;
    ClickableFrame *m_progressFill = nullptr;
    QTimer *m_timerUpData = nullptr;
    QTimer *m_timerApi = nullptr;
    QTimer *m_timerGsTimeOut = nullptr;
    QSplitter *m_splitKC = nullptr;
    WindowLayoutKeeper *m_layoutKeeper = nullptr;
    LinkStatusLine *m_linkStatus = nullptr;
};

} // namespace vnt
