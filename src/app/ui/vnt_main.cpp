/*
 * Builds and runs the program's main window. The constructor loads the stored settings, builds the
 * top bar of mode buttons, the left panel of hidden-tab pages, the main pages and the status bar,
 * and then creates the file-open, report, recording and service helpers. These helpers reach the
 * window mostly through the lambdas packed into AnalysisHost, RecordingHost and ServiceHost. The
 * chosen mode is kept as tag 1 on one of the five mode buttons, and the exchange state as the tag
 * of m_glyphOnOff; activeMode() and exchangeOn() read these tags back. On close, FormClose writes
 * the mode, folders, object type and window layout back to the program folder.
 */
#include "app/ui/vnt_main.h"

#include "base/colors.h"

#include "base/scrambledtextfile.h"
#include "app/ui/linkstatusline.h"
#include "app/ui/vnt_about.h"
#include "app/ui/windowlayoutkeeper.h"
#include "app/windowlayout.h"
#include "base/ui/widgets.h"
#include "crane/playback.h"
#include "crane/tables.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"
#include "crane/ui/mappage.h"
#include "link/ui/serialportpicker.h"
#include "reports/analysisfile.h"
#include "reports/ui/analysisopen.h"
#include "reports/reportfiles.h"
#include "services/ui/adminpage.h"
#include "services/ui/servicespanel.h"
#include "services/wialon.h"
#include "reports/ui/recorderreport.h"
#include "reports/ui/liverecording.h"
#include "reports/ui/servicereportbutton.h"
#include "zkt/ui/truckview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QBluetoothAddress>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace vnt {

namespace {


// Pictures of ImageList_Main, by index.
const char *const kImageList[] = {
    "ui_button_bg", "ui_button_bg_sel", "ui_start",     "ui_stop64",        "ui_bton64",     "ui_btoff64",
    "ui_crane64_off", "ui_crane64_on",  "ui_crane64_stop", "ui_wialon64",   "ui_glonass64",  "ui_rp64_5",
    "ui_map64",     "ui_fortmonitor64", "ui_gelios64",  "ui_ag64",
};
// The index must be within the table's 16 entries (0..15). For example, img(ImgStop) is img(3),
// which gives "ui_stop64".
QString img(int index) { return QString::fromLatin1(kImageList[index]); }
// The values are positions in kImageList, so reordering the table changes which picture each name
// gives.
enum { ImgButtonBg = 0, ImgButtonBgSel = 1, ImgStart = 2, ImgStop = 3, ImgBtOn = 4, ImgBtOff = 5 };

// The tab bar is hidden, so these pages change only through setCurrentWidget calls in code, never
// by the user clicking a tab.
QTabWidget *hiddenTabs(const QString &name, QWidget *parent)
{
    auto *t = new QTabWidget(parent);
    t->setObjectName(name);
    t->tabBar()->hide();
    t->setDocumentMode(true);
    return t;
}

// The object name set here is what the stylesheets select on, for example #TabItemL_RPT in the
// left panel's stylesheet.
QWidget *page(const QString &name, QTabWidget *tabs, const QString &title)
{
    auto *w = new QWidget(tabs);
    w->setObjectName(name);
    tabs->addTab(w, title);
    return w;
}

// Puts one widget on a page, filling it.
template <typename W>
W *fillPage(QWidget *page, W *widget)
{
    // The page must not already have a layout. The widget is returned with its own type, so the
    // caller can create it, place it and store it in one expression.
    auto *lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(widget);
    return widget;
}

// A left-panel page that only explains what to do.
void helpText(QWidget *page, const QString &name, const QString &text)
{
    // The closing stretch keeps the label at the top. buildLeftPanel later inserts the port picker
    // at index 1 of this layout, between the label and the stretch, and relies on this order.
    auto *pv = new QVBoxLayout(page);
    pv->setContentsMargins(0, 0, 0, 0);
    auto *l = new QLabel(text, page);
    l->setObjectName(name);
    l->setWordWrap(true);
    pv->addWidget(l);
    pv->addStretch();
}

} // namespace

TForm_VNT_Main::TForm_VNT_Main(const StartOptions &options, QWidget *parent)
    : QMainWindow(parent), m_options(options)
{
    setObjectName(QStringLiteral("Form_VNT_Main"));
    // 1. The program folder is the current directory at start.
    m_programDir = QDir::currentPath();
    // 2. Owned lists; the passport list has 17 empty entries for the recorder reports.
    for (int i = 0; i < 17; ++i)
        m_passport.append(QString());
    // The frame copy is one crane frame long and is the buffer that applyCraneSample fills in
    // applyLiveSample.
    m_receiveBuffer = QByteArray(1024, '\0');
    m_frameCopy = QByteArray(kCraneFrameSize, '\0');

    // 3-4. Settings, missing working folder and key files replaced.
    m_settings = loadSettings(m_programDir);
    // The working folder and report type live in their own fields while the program runs.
    // FormClose writes these fields, not m_settings, back to the stored settings.
    m_workingDir = m_settings.workingDir;
    m_reportType = m_settings.reportType;

    // 5. Caption from the program file's version.
    m_versionText = ReadFileVersion(programFile(m_programDir, kProgramFileName));
    setWindowTitle(QStringLiteral("VNT v") + m_versionText + QStringLiteral(" - Система мнониторинга кранов"));
    // Small enough for a 1024 x 768 screen at 150 % scaling (683 x 512 logical pixels).
    setMinimumSize(640, 480);
    setMaximumSize(4000, 4000);

    // Must run before the layout keeper, which takes the splitter, charts and left panel built
    // here. It must also run before the connects on m_openFile and m_excel, which are null until
    // then.
    buildUi(); // 6, 8, 11: hidden tabs, chart titles, initial visibility
    m_layoutKeeper = new WindowLayoutKeeper(this, m_splitKC, m_charts, m_left);
    m_layoutKeeper->restore(loadWindowLayout(m_programDir));

    // 7. The open dialog's file kinds.
    m_openDialogFilters = {
        QStringLiteral("Отчет Wialon (*.csv)|*Трассировка сообщений*"),
        QStringLiteral("Отчет Gelios, FM, ГЛОНАССSoft (*.csv)|*Датчики*"),
        QStringLiteral("Файл РП ЛИР-90 (*.rpk,*.rps)|*.rpk;*.rps"),
        QStringLiteral("Файл РП ОГ-2С (*.bin)|*.bin"),
        QStringLiteral("Файл РП ОГМ240 (*.lgk)|*.lgk"),
        QStringLiteral("Файл ключа (*.key)|*.key"),
        QStringLiteral("Все файлы (*.*)|*.*"),
    };

    m_fileOpen = new AnalysisFileOpenUi(makeAnalysisHost(), this);
    connect(m_openFile, &ClickableImage::clicked, this, &TForm_VNT_Main::Image_OpenFILEClick);
    // The four callbacks are, in order: status line, comment line, progress bar and message box.
    // When the report finishes, the playback's own progress is put back on the bar.
    m_recorderReport = new RecorderReport({[this](const QString &t) { setStatus(t); }, [this](const QString &t) { setComment(t); },
                                           [this](int p) { showReportProgress(p); }, [this](const QString &t) { showMessage(t); }},
                                          this);
    connect(m_recorderReport, &RecorderReport::finished, this, [this] { restorePlaybackProgress(); });
    m_serviceReport = new ServiceReport({[this](const QString &t) { setStatus(t); }, [this](const QString &t) { setComment(t); },
                                         [this](int p) { showReportProgress(p); }, [this](const QString &t) { showMessage(t); }},
                                        this);
    connect(m_serviceReport, &ServiceReport::finished, this, [this] { restorePlaybackProgress(); });
    connect(m_excel, &ClickableImage::clicked, this, &TForm_VNT_Main::Image_ExcelClick);

    // Recording a live session: the button under the exchange switch, the mark in the status line.
    m_recording = new LiveRecording(makeRecordingHost(), this);
    // The casts only succeed for the layouts buildLeftPanel and buildStatusBar create. The record
    // button goes right under the exchange switch, and the record mark goes right after the status
    // text.
    if (auto *left = qobject_cast<QVBoxLayout *>(m_left->layout()))
        left->insertWidget(left->indexOf(m_onOff) + 1, m_recording->button());
    if (auto *bar = qobject_cast<QHBoxLayout *>(m_status->parentWidget()->layout()))
        bar->insertWidget(bar->indexOf(m_status) + 1, m_recording->mark());
    // Recording starts unavailable here, before applyStoredModeAndObject chooses a mode.
    m_recording->setModeAvailable(false);

    // 9-10. Stored mode and object type.
    applyStoredModeAndObject();

    // 12. The information page.
    m_webInfo->load(QUrl::fromLocalFile(programFile(m_programDir, QStringLiteral("html/index.html"))));

    // 13. The service layer: the API page, the administrator page and the Wialon command templates.
    m_services = fillPage(m_tabLApi, new ServicesPanel(makeServiceHost(), m_tabLApi));
    // Each page gets its own host from a separate makeServiceHost call. Each call also sets the
    // status and comment labels to plain text again.
    m_admin = fillPage(m_tabMAdmin, new AdminPage(makeServiceHost(), m_tabMAdmin));
    // Timer_API (2 s, set in buildUi) drives the services panel. The same timer is also handed to
    // the panel through the host's timerApi.
    connect(m_timerApi, &QTimer::timeout, m_services, &ServicesPanel::Timer_APITimer);
    m_services->loadTemplates();
}

TForm_VNT_Main::~TForm_VNT_Main()
{
    // Ask a running reader to stop; it ends on its own after its current step. Its hand-overs
    // are guarded, so it never calls into a destroyed window.
    if (m_reader)
        m_reader->requestInterruption();
}

void TForm_VNT_Main::applyStoredModeAndObject()
{
    // The stored mode codes are 1 info, 2 Bluetooth, 3 USB, 4 files and 5 services, the same codes
    // FormClose writes. Any other value, such as 0, chooses no mode.
    switch (m_settings.activeMode) {
    case 1: Image_INFOClick(); break;
    case 2: Image_BTClick(); break;
    case 3: Image_USBClick(); break;
    case 4: Image_RPTClick(); break;
    case 5: Image_APIClick(); break;
    default: break;
    }
    // Object type 1 shows the crane drawing and clears the device type code, so isZktCode is
    // false. Type 2 sets up the ZKT view. Any other value keeps the defaults.
    if (m_settings.objectType == 1) {
        m_tabDraw->setCurrentWidget(m_tabDCrane);
        m_deviceTypeCode.clear();
    } else if (m_settings.objectType == 2) {
        m_deviceTypeCode = kZktCode;
        zktSetUp();
    }
}

// ---------------------------------------------------------------- layout

void TForm_VNT_Main::buildUi()
{
    // The layout runs top to bottom: top bar, body, status bar. The body holds the fixed-width
    // left panel and the main pages, which take all spare width (stretch 1). The body in turn
    // takes all spare height.
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Layout_Main"));
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(buildTopBar());
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildLeftPanel());
    body->addWidget(buildMainPages(), 1);
    v->addLayout(body, 1);
    v->addWidget(buildStatusBar());
    setCentralWidget(central);

    // Only connected here, not started. Its ticks redraw the current record through
    // Timer_UpDataTimer.
    m_timerUpData = new QTimer(this);
    m_timerUpData->setObjectName(QStringLiteral("Timer_UpData"));
    connect(m_timerUpData, &QTimer::timeout, this, &TForm_VNT_Main::Timer_UpDataTimer);
    m_timerApi = new QTimer(this);
    m_timerApi->setObjectName(QStringLiteral("Timer_API"));
    m_timerApi->setInterval(2000);
    // Gets a 1 s interval but no connection in this file.
    m_timerGsTimeOut = new QTimer(this);
    m_timerGsTimeOut->setObjectName(QStringLiteral("Timer_GsTimeOut"));
    m_timerGsTimeOut->setInterval(1000);

    // Keyboard: F1 the information page, Space the exchange switch, Ctrl+O a file (file mode).
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, &TForm_VNT_Main::Image_INFOClick);
    connect(new QShortcut(QKeySequence(Qt::Key_Space), this), &QShortcut::activated, this,
            &TForm_VNT_Main::Rectangle_ON_OFFClick);
    // Ctrl+O acts only in the file mode; in any other mode the key does nothing.
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, [this] {
        if (activeMode() == ActiveMode::Rpt)
            Image_OpenFILEClick();
    });

    // 11. Initial visibility.
    m_craneView->setMapButtonVisible(false);
    // At start the crane view has no map button, no boom arrows and no load animation. The device
    // tag row is hidden and the progress bar is full and silver.
    m_craneView->setBoomArrowsVisible(false);
    m_craneView->setLoadAnimationVisible(false);
    m_layoutLir->setVisible(false);
    m_craneName->clear();
    setProgressColor(kColorSilver);
    setFillShare(1, 1);
}

QWidget *TForm_VNT_Main::buildTopBar()
{
    // The bar is black with white labels and a fixed height of 76 pixels, enough for the 68-pixel
    // mode glyphs plus the 4-pixel margins.
    m_top = new QWidget(this);
    m_top->setObjectName(QStringLiteral("Rectangle_Top"));
    m_top->setAttribute(Qt::WA_StyledBackground, true);
    m_top->setStyleSheet(QStringLiteral("#Rectangle_Top { background: black; } #Rectangle_Top QLabel { color: white; }"));
    m_top->setFixedHeight(76);
    auto *h = new QHBoxLayout(m_top);
    h->setContentsMargins(10, 4, 10, 4);
    h->setSpacing(8);

    m_logo = new ClickableImage(QStringLiteral("Image_Logo"), QStringLiteral("ui_logo"), 56, m_top);
    connect(m_logo, &ClickableImage::clicked, this, &TForm_VNT_Main::Image_LogoClick);
    h->addWidget(m_logo);

    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    auto *logoText = new QLabel(QStringLiteral("VNT"), m_top);
    logoText->setObjectName(QStringLiteral("Label_Logo"));
    logoText->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold; color: #FFA500;"));
    auto *sub = new QLabel(QStringLiteral("Мониторинг кранов"), m_top);
    sub->setObjectName(QStringLiteral("Label_LogoSub"));
    sub->setStyleSheet(QStringLiteral("font-size: 12px; color: #C0C0C0;"));
    names->addStretch();
    names->addWidget(logoText);
    names->addWidget(sub);
    names->addStretch();
    h->addLayout(names);
    h->addSpacing(24);

    m_craneName = new QLabel(m_top);
    m_craneName->setObjectName(QStringLiteral("Label_CraneName"));
    m_craneName->setTextFormat(Qt::PlainText); // from file names, dump headers and services
    m_craneName->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    h->addWidget(m_craneName, 1);

    // Each mode button is a 68 x 68 label showing the button background, holding a 56-pixel image
    // inside 6-pixel margins (6 + 56 + 6 = 68). The "picture" property records which background is
    // shown. The button and glyph are passed by reference so that the member pointers get set.
    auto modeButton = [this, h](const QString &suffix, const QString &image, const QString &tip,
                                ClickableImage *&button, QLabel *&glyph) {
        glyph = new QLabel(m_top);
        glyph->setObjectName(QStringLiteral("Glyph_") + suffix);
        glyph->setFixedSize(68, 68);
        glyph->setPixmap(imagePixmap(img(ImgButtonBg), 68));
        glyph->setProperty("picture", img(ImgButtonBg));
        auto *inner = new QHBoxLayout(glyph);
        inner->setContentsMargins(6, 6, 6, 6);
        button = new ClickableImage(QStringLiteral("Image_") + suffix, image, 56, glyph);
        button->setToolTip(tip);
        inner->addWidget(button);
        h->addWidget(glyph);
        // Captured by value, so each hover handler stays tied to its own button.
        ClickableImage *b = button;
        connect(b, &ClickableImage::entered, this, [this, b] { Image_ButtonMouseEnter(b); });
        connect(b, &ClickableImage::left, this, [this, b] { Image_ButtonMouseLeave(b); });
    };
    modeButton(QStringLiteral("INFO"), QStringLiteral("ui_info"), QStringLiteral("Информация (F1)"), m_btnInfo, m_glyphInfo);
    modeButton(QStringLiteral("BT"), QStringLiteral("ui_bt"), QStringLiteral("Терминал по Bluetooth"), m_btnBt, m_glyphBt);
    modeButton(QStringLiteral("USB"), QStringLiteral("ui_usb"), QStringLiteral("Терминал по USB"), m_btnUsb, m_glyphUsb);
    modeButton(QStringLiteral("API"), QStringLiteral("ui_api"), QStringLiteral("Системы мониторинга"), m_btnApi, m_glyphApi);
    modeButton(QStringLiteral("RPT"), QStringLiteral("ui_rpt"), QStringLiteral("Анализ файлов"), m_btnRpt, m_glyphRpt);
    connect(m_btnInfo, &ClickableImage::clicked, this, &TForm_VNT_Main::Image_INFOClick);
    connect(m_btnBt, &ClickableImage::clicked, this, &TForm_VNT_Main::Image_BTClick);
    // A double click on the Bluetooth button also goes to Image_BTClick.
    connect(m_btnBt, &ClickableImage::doubleClicked, this, &TForm_VNT_Main::Image_BTClick);
    connect(m_btnUsb, &ClickableImage::clicked, this, &TForm_VNT_Main::Image_USBClick);
    connect(m_btnApi, &ClickableImage::clicked, this, &TForm_VNT_Main::Image_APIClick);
    connect(m_btnRpt, &ClickableImage::clicked, this, &TForm_VNT_Main::Image_RPTClick);
    return m_top;
}

QWidget *TForm_VNT_Main::buildLeftPanel()
{
    m_left = new QWidget(this);
    m_left->setObjectName(QStringLiteral("Rectangle_Left"));
    m_left->setAttribute(Qt::WA_StyledBackground, true);
    m_left->setStyleSheet(QStringLiteral("#Rectangle_Left { background: #2b2b2b; } "
                                         "#Rectangle_Left QLabel { color: #f0f0f0; }"));
    m_left->setFixedWidth(230);
    auto *v = new QVBoxLayout(m_left);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(10);

    // The glyph and text ignore the mouse, so a click anywhere on the frame reaches the frame's
    // clicked signal.
    m_onOff = new ClickableFrame(QStringLiteral("Rectangle_ON_OFF"), m_left);
    m_onOff->setFillColor(QColor(0x3a, 0x3a, 0x3a));
    m_onOff->setCursor(Qt::PointingHandCursor);
    m_onOff->setFixedHeight(84);
    m_onOff->setToolTip(QStringLiteral("Пуск / стоп обмена (Пробел)"));
    auto *oh = new QHBoxLayout(m_onOff);
    m_glyphOnOff = new ClickableImage(QStringLiteral("Glyph_ON_OFF"), img(ImgStart), 64, m_onOff);
    // Tag 0 is the "off" state. exchangeOn() is true only while this tag is 1.
    m_glyphOnOff->setTag(0);
    m_glyphOnOff->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_onOffText = new QLabel(QStringLiteral("Обмен выключен"), m_onOff);
    m_onOffText->setObjectName(QStringLiteral("Label_ON_OFF"));
    m_onOffText->setWordWrap(true);
    m_onOffText->setAttribute(Qt::WA_TransparentForMouseEvents);
    oh->addWidget(m_glyphOnOff);
    oh->addWidget(m_onOffText, 1);
    connect(m_onOff, &ClickableFrame::clicked, this, [this] { Rectangle_ON_OFFClick(); });
    v->addWidget(m_onOff);

    // The pages are ordered RPT, API, USB, BT. The stylesheet gives each of them the panel
    // background through the object names page() sets.
    m_tabLeft = hiddenTabs(QStringLiteral("TabControl_Left"), m_left);
    m_tabLeft->setStyleSheet(QStringLiteral("QTabWidget::pane { border: 0; } QWidget#TabItemL_RPT, "
                                            "QWidget#TabItemL_API, QWidget#TabItemL_USB, QWidget#TabItemL_BT "
                                            "{ background: #2b2b2b; }"));
    m_tabLRpt = page(QStringLiteral("TabItemL_RPT"), m_tabLeft, QStringLiteral("RPT"));
    m_tabLApi = page(QStringLiteral("TabItemL_API"), m_tabLeft, QStringLiteral("API"));
    m_tabLUsb = page(QStringLiteral("TabItemL_USB"), m_tabLeft, QStringLiteral("USB"));
    m_tabLBt = page(QStringLiteral("TabItemL_BT"), m_tabLeft, QStringLiteral("BT"));
    for (QWidget *p : {m_tabLRpt, m_tabLApi, m_tabLUsb, m_tabLBt})
        p->setAttribute(Qt::WA_StyledBackground, true);

    // RPT page: record counter, speed, open file, Excel.
    {
        auto *pv = new QVBoxLayout(m_tabLRpt);
        pv->setContentsMargins(0, 0, 0, 0);
        auto *files = new QHBoxLayout;
        m_openFile = new ClickableImage(QStringLiteral("Image_OpenFILE"), QStringLiteral("ui_open"), 48, m_tabLRpt);
        m_openFile->setToolTip(QStringLiteral("Открыть файл (Ctrl+O)"));
        m_excel = new ClickableImage(QStringLiteral("Image_Excel"), QStringLiteral("ui_excel"), 48, m_tabLRpt);
        m_excel->setToolTip(QStringLiteral("Отчет Excel"));
        files->addWidget(m_openFile);
        files->addWidget(m_excel);
        files->addStretch();
        pv->addLayout(files);
        auto *t1 = new QLabel(QStringLiteral("Запись №"), m_tabLRpt);
        pv->addWidget(t1);
        // Starts at the range 1..1. With keyboard tracking off, valueChanged fires on Enter, focus
        // loss or the arrows, not on each typed digit. The event filter colours the text while the
        // user types (see eventFilter).
        m_counter = new QSpinBox(m_tabLRpt);
        m_counter->setObjectName(QStringLiteral("NumberBox_CounterKADR"));
        m_counter->setRange(1, 1);
        m_counter->setKeyboardTracking(false);
        m_counter->installEventFilter(this);
        connect(m_counter, &QSpinBox::valueChanged, this, [this] { NumberBox_CounterKADRChange(); });
        pv->addWidget(m_counter);
        m_maxCounter = new QLabel(QStringLiteral("1..."), m_tabLRpt);
        m_maxCounter->setObjectName(QStringLiteral("Label_MaxCounterKADR"));
        m_maxCounter->setTextFormat(Qt::PlainText);
        pv->addWidget(m_maxCounter);
        pv->addSpacing(8);
        pv->addWidget(new QLabel(QStringLiteral("Скорость"), m_tabLRpt));
        m_speed = new QComboBox(m_tabLRpt);
        m_speed->setObjectName(QStringLiteral("ComboBox_Speed"));
        // The speeds are x1, x5 and x10. Only the index change is reported, to
        // ComboBox_SpeedChange.
        m_speed->addItems({QStringLiteral("х1"), QStringLiteral("х5"), QStringLiteral("х10")});
        connect(m_speed, &QComboBox::currentIndexChanged, this, [this] { ComboBox_SpeedChange(); });
        pv->addWidget(m_speed);
        pv->addStretch();
    }
    // USB page: what to plug in.
    helpText(m_tabLUsb, QStringLiteral("Label_USBHelp"),
             QStringLiteral("Терминал или адаптер RS485 подключается к USB-порту компьютера. "
                            "Порт определяется автоматически по имени устройства или выбирается ниже."));
    {
        // The port picker goes under the help text (before the closing stretch).
        auto *pv = static_cast<QVBoxLayout *>(m_tabLUsb->layout());
        // Starts from the stored port and link choice. Each change is written straight into
        // m_settings, so FormClose, which saves a copy of m_settings, keeps it for the next start.
        m_portPicker = new SerialPortPicker(m_tabLUsb);
        m_portPicker->setChoice(m_settings.usbPort, m_settings.usbLink);
        pv->insertWidget(1, m_portPicker);
        connect(m_portPicker, &SerialPortPicker::choiceChanged, this, [this](const QString &port, const QString &link) {
            m_settings.usbPort = port;
            m_settings.usbLink = link;
        });
    }
    // Bluetooth page: the device button.
    {
        auto *pv = new QVBoxLayout(m_tabLBt);
        pv->setContentsMargins(0, 0, 0, 0);
        // The tooltip starts as "not connected". After the device dialog closes, the glyph
        // switches between the on and off pictures and the tooltip takes m_btPick.hint.
        m_btConnection = new ClickableFrame(QStringLiteral("Rectangle_BT_Conntction"), m_tabLBt);
        m_btConnection->setFillColor(QColor(0x3a, 0x3a, 0x3a));
        m_btConnection->setCursor(Qt::PointingHandCursor);
        m_btConnection->setToolTip(QStringLiteral("Устройство не подключено"));
        auto *bh = new QHBoxLayout(m_btConnection);
        m_glyphBtConnection = new ClickableImage(QStringLiteral("Glyph_BT_Connection"), img(ImgBtOff), 48, m_btConnection);
        m_glyphBtConnection->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *bl = new QLabel(QStringLiteral("Выбор терминала"), m_btConnection);
        bl->setAttribute(Qt::WA_TransparentForMouseEvents);
        bh->addWidget(m_glyphBtConnection);
        bh->addWidget(bl, 1);
        connect(m_btConnection, &ClickableFrame::clicked, this, [this] { Rectangle_BT_ConntctionClick(); });
        pv->addWidget(m_btConnection);
        pv->addStretch();
    }
    // API page: filled by the services page once the timers exist.
    v->addWidget(m_tabLeft, 1);

    // Hidden by buildUi. setUpDevice shows it with the recorder type tag, and setLiveDecor(false)
    // hides it again.
    m_layoutLir = new QWidget(m_left);
    m_layoutLir->setObjectName(QStringLiteral("Layout_LIR"));
    auto *lh = new QHBoxLayout(m_layoutLir);
    lh->setContentsMargins(0, 0, 0, 0);
    m_labelLir = new QLabel(m_layoutLir);
    m_labelLir->setObjectName(QStringLiteral("Label_LIR"));
    m_labelLir->setTextFormat(Qt::PlainText);
    m_labelLir->setAlignment(Qt::AlignCenter);
    m_labelLir->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: #FFA500;"));
    lh->addWidget(m_labelLir);
    v->addWidget(m_layoutLir);
    return m_left;
}

QWidget *TForm_VNT_Main::buildMainPages()
{
    // The main pages are the crane page, the information page and the administrator page. The
    // crane page is shown first.
    m_tabMain = hiddenTabs(QStringLiteral("TabControl_Main"), this);
    m_tabMKc = page(QStringLiteral("TabItemM_KC"), m_tabMain, QStringLiteral("Кран"));
    m_tabMInfo = page(QStringLiteral("TabItemM_INFO"), m_tabMain, QStringLiteral("Информация"));
    m_tabMAdmin = page(QStringLiteral("TabItemM_ADMIN"), m_tabMain, QStringLiteral("Администратор"));

    // Crane page: charts or map on the left, crane or ЗКТ drawing on the right.
    auto *kh = new QHBoxLayout(m_tabMKc);
    kh->setContentsMargins(0, 0, 0, 0);
    // Neither half can be collapsed, and both halves stretch 1:1. The splitter is handed to the
    // layout keeper, which saves and restores the division.
    auto *split = new QSplitter(Qt::Horizontal, m_tabMKc);
    split->setObjectName(QStringLiteral("Splitter_KC"));
    split->setChildrenCollapsible(false);
    m_splitKC = split;
    kh->addWidget(split);

    m_tabCrane = hiddenTabs(QStringLiteral("TabControl_Crane"), split);
    m_tabCCharts = page(QStringLiteral("TabItemC_Charts"), m_tabCrane, QStringLiteral("Графики"));
    m_tabCMap = page(QStringLiteral("TabItemC_Map"), m_tabCrane, QStringLiteral("Карта"));
    m_charts = fillPage(m_tabCCharts, new ChartsPanel(m_tabCCharts));
    // Gives an empty text when no file is being played back.
    m_charts->setRecordTimeLookup([this](int frame) { return m_playback ? m_playback->recordTimeText(frame) : QString(); });
    m_mapPage = fillPage(m_tabCMap, new MapPage(m_tabCMap));

    // FormClose stores the object type from which page of this widget is current: the ZKT page
    // gives 2, anything else gives 1.
    m_tabDraw = hiddenTabs(QStringLiteral("TabControl_Draw"), split);
    m_tabDCrane = page(QStringLiteral("TabItemD_ACrane"), m_tabDraw, QStringLiteral("Кран"));
    m_tabDTruck = page(QStringLiteral("TabItemD_Truck"), m_tabDraw, QStringLiteral("ЗКТ"));
    {
        m_craneView = fillPage(m_tabDCrane, new CraneView(m_tabDCrane));
        connect(m_craneView, &CraneView::mapClicked, this, &TForm_VNT_Main::Rectangle_MapClick);
        connect(m_craneView, &CraneView::bannerDoubleClicked, this, &TForm_VNT_Main::RoundRect_ERRDblClick);

        m_truckView = fillPage(m_tabDTruck, new TruckView(m_tabDTruck));
        connect(m_truckView, &TruckView::bannerDoubleClicked, this, &TForm_VNT_Main::RoundRect_ZKT_StatusDblClick);
        connect(m_truckView, &TruckView::settingsClicked, this, &TForm_VNT_Main::Image_ZKT_SetingClick);
    }
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    m_webInfo = fillPage(m_tabMInfo, new WebView(QStringLiteral("WebBrowser_INFO"), m_tabMInfo));

    m_tabMain->setCurrentWidget(m_tabMKc);
    return m_tabMain;
}

QWidget *TForm_VNT_Main::buildStatusBar()
{
    // The status bar is 30 pixels high and split 2:3:2 between the status text, the progress track
    // and the comment.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Rectangle_Status"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#Rectangle_Status { background: #1e1e1e; } "
                                      "#Rectangle_Status QLabel { color: #f0f0f0; }"));
    bar->setFixedHeight(30);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(10, 4, 10, 4);
    // The status and comment lines show file names, file content and service texts: plain text.
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("Label_Status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setMinimumWidth(180);
    h->addWidget(m_status, 2);
    // The fill is a child of the track and is sized by updateFillGeometry. The track's event
    // filter refits the fill whenever the track is resized.
    m_progressBg = new ClickableFrame(QStringLiteral("Rectangle_BG"), bar);
    m_progressBg->setFillColor(kColorSilver);
    m_progressBg->setMinimumWidth(120);
    m_progressBg->installEventFilter(this);
    m_progressFill = new ClickableFrame(QStringLiteral("Rectangle_Fill"), m_progressBg);
    // Lets the fill report mouse moves even with no button pressed.
    m_progressFill->setMouseTracking(true);
    connect(m_progressBg, &ClickableFrame::clicked, this, [this] { Rectangle_BGClick(); });
    connect(m_progressFill, &ClickableFrame::clicked, this, [this] { Rectangle_BGClick(); });
    connect(m_progressBg, &ClickableFrame::mouseMoved, this, [this](QPointF p) { Rectangle_BGMouseMove(p.x()); });
    // Moves over the fill are mapped to track coordinates, so Rectangle_BGMouseMove always gets an
    // x on the track. Because the fill sits at 0,0, a point at x 40 in the fill is x 40 on the
    // track.
    connect(m_progressFill, &ClickableFrame::mouseMoved, this, [this](QPointF p) {
        Rectangle_BGMouseMove(m_progressFill->mapTo(m_progressBg, p.toPoint()).x());
    });
    h->addWidget(m_progressBg, 3);
    m_comment = new QLabel(bar);
    m_comment->setObjectName(QStringLiteral("Label_Comment"));
    m_comment->setTextFormat(Qt::PlainText);
    m_comment->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(m_comment, 2);
    // The link status line writes into the comment label.
    m_linkStatus = new LinkStatusLine(m_comment, this);
    return bar;
}

// ---------------------------------------------------------------- start and close

void TForm_VNT_Main::runStartStep()
{
    // exec blocks until the intro timer closes the window after 1000 ms. The start log is written
    // only after that.
    if (m_options.intro) {
        auto *about = new TForm_About(m_versionText, this);
        about->setObjectName(QStringLiteral("Form_About"));
        about->startIntro(1000);
        about->exec();
    }
    // If the start log cannot be written, this only puts a note in the status line; the start goes
    // on.
    if (!recordStart(m_programDir, m_settings.scrambleMask, QDateTime::currentDateTime(), computerName(), userName()))
        setStatus(QStringLiteral("Не удалось записать журнал запусков ") + programFile(m_programDir, kStartLogFile));
}

void TForm_VNT_Main::applyStartOptions()
{
    static const QHash<QString, ActiveMode> modes = {
        {QStringLiteral("info"), ActiveMode::Info}, {QStringLiteral("usb"), ActiveMode::Usb},
        {QStringLiteral("bt"), ActiveMode::Bluetooth}, {QStringLiteral("api"), ActiveMode::Api},
        {QStringLiteral("rpt"), ActiveMode::Rpt},
    };
    // A port given on the command line means the USB mode, a file to open the RPT mode, unless
    // another mode is asked for.
    QString mode = m_options.mode;
    // An explicit mode always wins. Otherwise a port comes before a file: with both a port and a
    // file given, mode becomes "usb" and the file is still opened. Text not in the table changes
    // no mode.
    if (mode.isEmpty() && !m_options.port.isEmpty())
        mode = QStringLiteral("usb");
    if (mode.isEmpty() && !m_options.openFile.isEmpty())
        mode = QStringLiteral("rpt");
    if (modes.contains(mode))
        chooseMode(modes.value(mode));
    if (!m_options.openFile.isEmpty()) {
        // An explicit kind above 0 wins. Otherwise the kind comes from the file name, and a result
        // of 0 or less falls back to AnalysisAnyFile.
        const int kind = m_options.openKind > 0 ? m_options.openKind : analysisKindOfName(m_options.openFile);
        m_fileOpen->openFile(m_options.openFile, kind > 0 ? kind : AnalysisAnyFile);
    }
    // The exchange is switched on only if it is off. Recording starts only if the exchange is
    // running after that step.
    if (m_options.start && !exchangeOn())
        Rectangle_ON_OFFClick();
    if (m_options.record && exchangeOn())
        m_recording->start();
}

void TForm_VNT_Main::closeEvent(QCloseEvent *e)
{
    // The settings are stored before the base class accepts the close.
    FormClose();
    QMainWindow::closeEvent(e);
}

void TForm_VNT_Main::FormClose()
{
    m_recording->stop(); // the files end cleanly; the exchange is not stopped by closing
    // The changes go into a copy, so m_settings itself is not changed. The mode codes are the
    // inverse of applyStoredModeAndObject; both Info and no mode are stored as 1.
    VntSettings s = m_settings;
    switch (activeMode()) {
    case ActiveMode::Api: s.activeMode = 5; break;
    case ActiveMode::Rpt: s.activeMode = 4; break;
    case ActiveMode::Usb: s.activeMode = 3; break;
    case ActiveMode::Bluetooth: s.activeMode = 2; break;
    default: s.activeMode = 1; break;
    }
    s.workingDir = m_workingDir;
    s.reportType = m_reportType;
    s.objectType = m_tabDraw->currentWidget() == m_tabDTruck ? 2 : 1;
    QString error;
    QString notice;
    // The window layout is saved only after the settings were saved. Either failure brings up the
    // warning. The notice is shown only when both saves succeed.
    if (!saveSettings(m_programDir, s, &error, &notice) || !saveWindowLayout(m_programDir, m_layoutKeeper->capture(), &error)) {
        // Nothing is lost silently: the user learns the settings could not be stored.
        QMessageBox::warning(this, QStringLiteral("VNT"),
                             QStringLiteral("Не удалось сохранить настройки в файл %1:\n%2")
                                 .arg(programFile(m_programDir, kSettingsFile), error));
    } else if (!notice.isEmpty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("VNT"), notice, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

// ---------------------------------------------------------------- small helpers

void TForm_VNT_Main::setStatus(const QString &text) { m_status->setText(text); }
void TForm_VNT_Main::setComment(const QString &text) { m_comment->setText(text); }

void TForm_VNT_Main::setProgressColor(const QColor &c) { m_progressFill->setFillColor(c); }
QColor TForm_VNT_Main::progressColor() const { return m_progressFill->fillColor(); }

// Keeping a and b lets every resize recompute the fill. For example, with a track 150 wide,
// setFillShare(37, 100) gives 150 × 37 / 100 = 55.5, which is truncated to 55.
void TForm_VNT_Main::setFillShare(int a, int b)
{
    m_fillA = a;
    m_fillB = b;
    updateFillGeometry();
}

void TForm_VNT_Main::updateFillGeometry()
{
    // From a and b each time, so the fill is exactly "track width × a / b, truncated".
    const int w = progressFillWidth(m_fillA, m_fillB, m_progressBg->width());
    // The fill always spans the track's full height.
    m_progressFill->setGeometry(0, 0, w, m_progressBg->height());
}

bool TForm_VNT_Main::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_progressBg && event->type() == QEvent::Resize)
        updateFillGeometry();
    if (watched == m_counter && event->type() == QEvent::KeyPress) {
        // NumberBox_CounterKADRKeyDown: Enter confirms (black), arrows change nothing, any other
        // key marks the value as being typed (red).
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            m_counter->setStyleSheet(QStringLiteral("color: black;"));
        else if (key != Qt::Key_Up && key != Qt::Key_Down)
            m_counter->setStyleSheet(QStringLiteral("color: red;"));
    }
    // Returns the base result, so nothing is consumed: the spin box still receives every key, and
    // the track still receives its resize.
    return QMainWindow::eventFilter(watched, event);
}

void TForm_VNT_Main::showMessage(const QString &text)
{
    // The signal is emitted for every message, even when a sink takes it.
    emit messageShown(text);
    // With a sink set, the sink gets the text and no box appears.
    if (m_messageSink) {
        m_messageSink(text);
        return;
    }
    // Application-modal but not blocking: the handler finishes its steps while the box is up.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("VNT"), text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText); // texts may quote a server or a file
    box->setObjectName(QStringLiteral("MessageBox"));
    box->setTextFormat(Qt::PlainText); // texts name files and quote file and service content
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // open() returns at once, so the caller's next steps run while the box is still on screen.
    box->open();
}

bool TForm_VNT_Main::askYesNo(const QString &text)
{
    // A question sink answers instead of the user. Without a sink, exec blocks until Yes or No is
    // pressed.
    if (m_questionSink)
        return m_questionSink(text);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("VNT"), text, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

// Returns a reference into m_settings, so setKeyPath writes the stored settings directly. Wialon
// and any other kind not listed use keyWialon.
QString &TForm_VNT_Main::keyPathOf(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::Glonass: return m_settings.keyGlonass;
    case ServiceKind::FortMonitor: return m_settings.keyFM;
    case ServiceKind::Gelios: return m_settings.keyGL;
    case ServiceKind::AvtoGraf: return m_settings.keyAG;
    default: return m_settings.keyWialon;
    }
}

// The calls the open-file capability makes into the window.
AnalysisHost TForm_VNT_Main::makeAnalysisHost()
{
    AnalysisHost h;
    h.window = this;
    h.exchangeOn = [this] { return exchangeOn(); };
    h.pressExchangeOff = [this] { pressExchangeOff(); };
    h.rptModeActive = [this] { return activeMode() == ActiveMode::Rpt; };
    h.programDir = [this] { return m_programDir; };
    h.workingDir = [this] { return m_workingDir; };
    h.setWorkingDir = [this](const QString &dir) { setWorkingDir(dir); };
    h.reportKind = [this] { return m_reportType; };
    h.setReportKind = [this](int kind) { m_reportType = kind; };
    h.showMessage = [this](const QString &t) { showMessage(t); };
    h.setOpenButtonTag = [this](int tag) { m_openFile->setTag(tag); };
    h.applyOpened = [this](AnalysisOpenResult &r) { applyAnalysisOpened(r); };
    // Reached by the file-open helper after an open attempt, whether it succeeded or not.
    h.showCurrentFrame = [this] {
        // The tick draws the bar at the record shown (record 1 of a new file; a refused open
        // keeps the old file's place); without a file the bar restarts at 1 of 100.
        Timer_UpDataTimer();
        if (!m_playback || activeMode() != ActiveMode::Rpt)
            ShowProgress(1, 100);
    };
    return h;
}

// The calls the live-recording capability makes into the window.
RecordingHost TForm_VNT_Main::makeRecordingHost()
{
    RecordingHost h;
    h.window = this;
    h.exchangeOn = [this] { return exchangeOn(); };
    h.programDir = [this] { return m_programDir; };
    h.setStatus = [this](const QString &t) { setStatus(t); };
    h.showMessage = [this](const QString &t) { showMessage(t); };
    // Worked out at each call, so it describes the device and link as they are at the moment
    // recording starts.
    h.source = [this] {
        RecordingSource s;
        const bool zkt = isZktCode(m_deviceTypeCode);
        s.device = zkt ? RecordedDevice::Zkt : RecordedDevice::Crane;
        s.limiterType = zkt ? QStringLiteral("ЗКТ-") : QStringLiteral("ЛИР-90С");
        switch (activeMode()) {
        case ActiveMode::Usb:
            // For example, port COM3, link NTC and 9600 baud give "Порт COM3 (NTC, 9600 бод)".
            s.origin = QStringLiteral("Порт %1 (%2, %3 бод)")
                           .arg(m_portSettings.portName, m_portSettings.linkKind)
                           .arg(m_portSettings.baudRate);
            break;
        case ActiveMode::Bluetooth: {
            const int index = m_btPick.index;
            // Outside the list, or when no device was picked, the origin is just "Bluetooth ".
            const bool picked = m_btPick.picked && index >= 0 && index < m_btPick.devices.size();
            s.origin = QStringLiteral("Bluetooth ") +
                       (picked ? m_btPick.devices.at(index).name() + QStringLiteral(" (") +
                                     m_btPick.devices.at(index).address().toString() + QLatin1Char(')')
                               : QString());
            break;
        }
        case ActiveMode::Api: {
            // Uses the Wialon selection. The limiter type becomes ОГ-2С only when the shown device
            // tag is the ОГ-2С tag and the device is not a ZKT.
            const ServiceSelection sel = m_services->selection(ServiceKind::Wialon);
            s.objectName = sel.name;
            s.origin = QStringLiteral("Wialon Hosting, объект %1 (ID %2)").arg(sel.name, sel.id);
            if (!zkt && m_labelLir->text() == deviceTag(DeviceType::Og2C))
                s.limiterType = QStringLiteral("ОГ-2С");
            break;
        }
        default:
            break;
        }
        return s;
    };
    return h;
}

// The calls the service pages make into the window (they never touch its fields themselves).
ServiceHost TForm_VNT_Main::makeServiceHost()
{
    ServiceHost h;
    h.window = this;
    // Service texts (names, error pages) are shown as they came, never as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_comment->setTextFormat(Qt::PlainText);
    h.timerApi = m_timerApi;
    h.scrambleMask = m_settings.scrambleMask;
    h.exchangeOn = [this] { return exchangeOn(); };
    h.programDir = [this] { return m_programDir; };
    h.workingDir = [this] { return m_workingDir; };
    h.keyPath = [this](ServiceKind k) { return keyPathOf(k); };
    h.setKeyPath = [this](ServiceKind k, const QString &path) { keyPathOf(k) = path; };
    h.setStatus = [this](const QString &t) { setStatus(t); };
    h.setComment = [this](const QString &t) { setComment(t); };
    h.setCraneName = [this](const QString &t) { m_craneName->setText(t); };
    h.showMessage = [this](const QString &t) { showMessage(t); };
    h.askYesNo = [this](const QString &t) { return askYesNo(t); };
    // Turns "Description (pattern)|mask" pairs into Qt filters. For example, "Файл ключа
    // (*.key)|*.key" becomes "Файл ключа (*.key)": the text before '(' is trimmed, and the mask is
    // added in brackets. A last part without a partner is dropped.
    h.pickFile = [this](const QString &filter, const QString &dir) {
        const QStringList parts = filter.split(QLatin1Char('|'));
        QStringList qtFilters;
        for (int i = 0; i + 1 < parts.size(); i += 2)
            qtFilters << parts[i].section(QLatin1Char('('), 0, 0).trimmed() + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
        return QFileDialog::getOpenFileName(this, QString(), dir, qtFilters.join(QStringLiteral(";;")));
    };
    h.setProgress = [this](int percent, const QColor &c) {
        // The percent is clamped, so 130 fills the whole track and -5 leaves it empty.
        setFillShare(qBound(0, percent, 100), 100);
        setProgressColor(c);
    };
    h.setLoadAnimation = [this](bool on) { m_craneView->setLoadAnimationVisible(on); };
    h.showAdminPage = [this] { m_tabMain->setCurrentWidget(m_tabMAdmin); };
    h.openAnalysis = [this](int kind, const QString &path) {
        // The live poll stops first: the file mode can only be chosen with the exchange off.
        if (exchangeOn())
            Rectangle_ON_OFFClick();
        // The file mode opens in the reports folder, with the downloaded report's kind as the
        // chosen kind.
        m_workingDir = reportsFolder(m_programDir);
        m_reportType = kind;
        Image_RPTClick();
        m_fileOpen->openFromDialog(kind, path); // the downloaded report preselected
    };
    h.openDocument = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    h.setUpDevice = [this](const ObjectModel &d) {
        // A ZKT device stops here; the crane tables and the tag row are left as they were.
        if (d.zkt) {
            m_deviceTypeCode = kZktCode;
            zktSetUp();
            return;
        }
        if (d.lir90 && loadTablesInto(DeviceType::Lir90C, m_errorTable, m_graphicsTable)) {
            m_craneView->setInputCaptions(CraneView::InputCaptions::Lir);
            m_labelLir->setText(deviceTag(DeviceType::Lir90C, true));
        }
        // If both flags are set and both tables load, ОГ-2С is applied last, so its captions and
        // tag are the ones shown. A table that fails to load leaves the earlier captions.
        if (d.og2c && loadTablesInto(DeviceType::Og2C, m_errorTable, m_graphicsTable)) {
            m_craneView->setInputCaptions(CraneView::InputCaptions::Og2C);
            m_labelLir->setText(deviceTag(DeviceType::Og2C));
        }
        fillChartParameterLists(m_graphicsTable, 10, 4, 1);
        // The tag row is shown even when neither table loaded.
        m_layoutLir->setVisible(true);
    };
    h.setLiveDecor = [this](bool on) {
        m_craneView->setMapButtonVisible(on);
        if (!on)
            m_layoutLir->setVisible(false);
        m_tabCrane->setCurrentWidget(m_tabCCharts);
    };
    h.applyLiveSample = [this](const LiveSample &s) {
        if (s.crane) {
            // The crane sample goes into the frame copy, the crane state, the chart window and the
            // current frame. The recorder then gets the new crane state.
            applyCraneSample(*s.crane, m_frameCopy, m_crane, m_chartWindow, m_currentFrame);
            m_recording->craneSample(m_crane, LiveRecorder::Origin::Service);
        }
        if (s.zkt) {
            m_zkt = *s.zkt;
            // The window is cleared first, so a column the sample does not carry stays empty. Each
            // column's x is its index, and the last column becomes the current frame.
            clearChartWindow(m_chartWindow);
            for (int i = 0; i < kChartWindowColumns; ++i) {
                if (s.zktColumns[size_t(i)])
                    m_chartWindow[size_t(i)].values = *s.zktColumns[size_t(i)];
                m_chartWindow[size_t(i)].x = i;
            }
            m_currentFrame = kChartWindowColumns - 1;
            m_recording->zktSample(m_zkt, LiveRecorder::Origin::Service);
        }
    };
    h.setStale = [this](bool stale) { showNoData(stale); };
    h.switchExchangeOff = [this] {
        if (exchangeOn())
            Rectangle_ON_OFFClick();
    };
    h.redraw = [this] {
        // The charts are always drawn. After that, either the crane or the ZKT drawing is shown,
        // chosen by the device type code.
        m_charts->DrawChartsFromWindow(m_chartWindow, m_currentFrame);
        if (!isZktCode(m_deviceTypeCode))
            m_craneView->ShowCraneState(m_crane, {&m_errorTable, &m_chartWindow, m_currentFrame, m_analysisFileKind, false});
        else
            m_truckView->ShowZktState(m_zkt);
    };
    return h;
}

bool TForm_VNT_Main::exchangeOn() const { return m_glyphOnOff->tag() == 1; }

ActiveMode TForm_VNT_Main::activeMode() const
{
    // Checked in this order, so if more than one mode button had tag 1, the one checked earlier
    // wins.
    if (m_btnApi->tag() == 1) return ActiveMode::Api;
    if (m_btnRpt->tag() == 1) return ActiveMode::Rpt;
    if (m_btnUsb->tag() == 1) return ActiveMode::Usb;
    if (m_btnBt->tag() == 1) return ActiveMode::Bluetooth;
    if (m_btnInfo->tag() == 1) return ActiveMode::Info;
    return ActiveMode::None;
}

bool TForm_VNT_Main::liveMode() const
{
    const ActiveMode m = activeMode();
    // Only the USB and Bluetooth modes read a terminal live.
    return m == ActiveMode::Usb || m == ActiveMode::Bluetooth;
}

void TForm_VNT_Main::Image_OpenFILEClick()
{
    m_fileOpen->openFromDialog();
}

void TForm_VNT_Main::Image_ExcelClick()
{
    // Recorder dumps (ЛИР-90, ОГ-2С); the chosen filter decides, as in the open dialog.
    const int kind = m_fileOpen->chosenKind() ? m_fileOpen->chosenKind() : m_reportType;
    // Outside the file mode, or for any other kind, the button does nothing. Recorder reports
    // always take the chosen path. Service reports get it only while the open button's tag is 1.
    if (activeMode() == ActiveMode::Rpt && (kind == AnalysisLirDump || kind == AnalysisOg2cDump))
        m_recorderReport->start(kind, m_fileOpen->chosenPath(), m_programDir, m_settings.scrambleMask);
    // Service reports (Wialon trace, sensors); no file when the open dialog was cancelled.
    else if (activeMode() == ActiveMode::Rpt && (kind == AnalysisWialonTrace || kind == AnalysisSensors))
        m_serviceReport->start(kind, m_openFile->tag() == 1 ? m_fileOpen->chosenPath() : QString(), m_programDir);
}

void TForm_VNT_Main::Image_LogoClick()
{
    auto *about = new TForm_About(m_versionText, this);
    // Application-modal, but open() returns at once. Unlike the intro, no timer closes this
    // window.
    about->setWindowModality(Qt::ApplicationModal);
    about->open();
}

} // namespace vnt
