// The main window on the offscreen platform: start-up, close, modes, the exchange switch, the
// update tick, playback and the map switch.
#include "base/settings.h"
#include "app/windowlayout.h"
#include "app/ui/windowlayoutkeeper.h"
#include "crane/ui/craneview.h"
#include "app/ui/vnt_main.h"
#include "base/colors.h"
#include "base/textcodec.h"
#include "crane/playback.h"
#include "crane/ui/charts.h"
#include "link/devicesim.h"
#include "link/portdiscovery.h"
#include "link/terminalprotocol.h"
#include "base/ui/widgets.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSplitter>
#include <QLabel>
#include <QLineSeries>
#include <QSpinBox>
#include <QComboBox>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QDialog>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Copied into each test's temporary directory before any window exists; the live modes load the
// ЛИР tables from these files, and one test deletes the first table to check how a missing file is
// reported.
const QStringList kDataFiles = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                                "errks240.vnt", "errZKT.vnt",  "grfZKT.vnt",  "html/index.html"};

// Each test gets a fresh temporary directory that holds the data files and is the current
// directory for the test's lifetime, plus a list that collects every text the window hands to its
// message sink.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops the test before any file is copied if the temporary directory could not be
        // created.
        ASSERT_TRUE(dir.isValid());
        test::copyDataFiles(dir.path(), kDataFiles);
        // Set after the copy, so the data files are already in place when a window reads its
        // working directory; the first test expects workingDir() to equal this path.
        cwd = std::make_unique<test::ScopedCurrentDir>(dir.path());
    }

    // Builds and shows a window with the caller's options, except that intro is always forced off.
    // Messages go to the fixture's list, so tests compare what was said instead of looking for
    // dialogs. The fixed 1400x900 size gives size-dependent checks, such as progress fill widths,
    // the same start.
    std::unique_ptr<TForm_VNT_Main> makeWindow(StartOptions o = {})
    {
        o.intro = false;
        auto w = std::make_unique<TForm_VNT_Main>(o);
        w->setMessageSink([this](const QString &t) { messages << t; });
        w->resize(1400, 900);
        w->show();
        return w;
    }

    // Finds a descendant by object name and returns null when none exists, so callers that
    // dereference the result at once depend on that name being present. The QObject default lets
    // non-widget children such as the timers be found as well.
    template <typename T = QObject>
    static T *child(QWidget *w, const char *name)
    {
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    // Reads the "text" property so labels and other text-bearing children compare alike. A missing
    // child yields "<missing name>" rather than null, so a failed expectation names the object
    // instead of crashing the test.
    static QString text(QWidget *w, const char *name)
    {
        QObject *o = child(w, name);
        return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // The progress colour as a lower-case "#rrggbb" name, the form every expectation uses, for
    // example "#008000" after a successful start.
    static QString fill(TForm_VNT_Main *w) { return w->progressColor().name(); }

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first: the previous current directory is restored
    // before the temporary directory is removed.
    std::unique_ptr<test::ScopedCurrentDir> cwd;
    // Every text passed to the sink, in order; tests clear it just before the action they check so
    // earlier mode hints do not count.
    QStringList messages;
};

// Builds an in-memory playback source of n records. L is 1000 plus the index, so a shown L
// identifies the record: record 500 has L 1500. M cycles through 0..99. The minute field of the
// time is the index mod 60, padded to two digits, so index 75 gives minute 15.
std::unique_ptr<MemoryRecordSource> records(int n)
{
    // Value-initialised, so every field not set in the loop keeps its default.
    std::vector<CraneState> v(n);
    for (int i = 0; i < n; ++i) {
        v[i].L = int16_t(1000 + i);
        v[i].M = uint8_t(i % 100);
        v[i].KOC_hi = 0x08;
        v[i].time = QStringLiteral("01.02.2024 10:%1:00").arg(i % 60, 2, 10, QChar('0'));
    }
    return std::make_unique<MemoryRecordSource>(std::move(v));
}

} // namespace

// Covers a start with no VNT.ini: Information mode, the left panel hidden, the crane picture page,
// a grey fill, the update timer stopped and the API timer set to 2000 ms.
TEST_F(MainWindowTest, FirstStartShowsTheDescribedWindow)
{
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("VNT vнеизвестно - Система мнониторинга кранов"));
    // None of the four tab widgets may show its tab bar.
    for (const char *name : {"TabControl_Main", "TabControl_Left", "TabControl_Crane", "TabControl_Draw"}) {
        auto *tabs = child<QTabWidget>(w.get(), name);
        ASSERT_NE(tabs, nullptr) << name;
        EXPECT_FALSE(tabs->tabBar()->isVisible()) << name;
    }
    // Each name must be found as a descendant; a renamed or missing object fails here with its
    // name in the message.
    for (const char *name : {"Rectangle_Top", "Image_Logo", "Label_Logo", "Label_CraneName", "Image_INFO", "Image_BT",
                             "Image_USB", "Image_API", "Image_RPT", "Rectangle_Left", "Rectangle_ON_OFF",
                             "Glyph_ON_OFF", "TabItemL_RPT", "TabItemL_API", "TabItemL_USB", "TabItemL_BT",
                             "Layout_LIR", "Label_LIR", "TabItemM_KC", "TabItemM_INFO", "TabItemM_ADMIN",
                             "WebBrowser_INFO", "Rectangle_Status", "Label_Status", "Rectangle_BG", "Rectangle_Fill",
                             "Label_Comment", "Timer_UpData", "Timer_API", "ComboBox_Par1", "Chart_Par1",
                             "Layout_CRANE", "Rectangle_Map"})
        EXPECT_NE(child(w.get(), name), nullptr) << name;
    EXPECT_EQ(text(w.get(), "Label_Logo"), "VNT");
    // Information mode, crane page, defaults.
    EXPECT_EQ(w->activeMode(), ActiveMode::Info);
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Main")->currentWidget()->objectName(), "TabItemM_INFO");
    EXPECT_FALSE(child<QWidget>(w.get(), "Rectangle_Left")->isVisible());
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Draw")->currentWidget()->objectName(), "TabItemD_ACrane");
    EXPECT_EQ(w->workingDir(), dir.path());
    EXPECT_EQ(w->settings().keyWialon, QStringLiteral("нет"));
    EXPECT_TRUE(text(w.get(), "Label_CraneName").isEmpty());
    EXPECT_FALSE(child<QWidget>(w.get(), "Layout_LIR")->isVisible());
    // Read through the "visible" property, so the check does not depend on the object's type.
    EXPECT_FALSE(child(w.get(), "Rectangle_Map")->property("visible").toBool());
    // The grey fill that the Bluetooth test also expects after switching off.
    EXPECT_EQ(fill(w.get()), "#c0c0c0");
    EXPECT_FALSE(w->updateTimer()->isActive());
    EXPECT_EQ(child<QTimer>(w.get(), "Timer_API")->interval(), 2000);
}

// Close must store the active mode and the object type in a CP1251 file with CRLF line ends, with
// the settings section first; the next start must then come up in the stored mode and speed.
TEST_F(MainWindowTest, CloseWritesSettingsAndStartStepWritesTheLog)
{
    {
        // The inner scope destroys the window before the file is read, so whatever close and
        // destruction write is already on disk.
        auto w = makeWindow();
        w->runStartStep();
        w->Image_RPTClick();
        w->close();
    }
    // Decoded from CP1251. Mode 4 here comes from the RPT click, and the restart at the end maps
    // it back to ActiveMode::Rpt.
    const QString ini = fromCp1251(test::readFileBytes(QDir(dir.path()).filePath("VNT.ini")));
    EXPECT_TRUE(ini.startsWith(QStringLiteral("[Настройки]\r\nАктивный режим=4\r\nРабочая директория=")));
    EXPECT_TRUE(ini.contains(QStringLiteral("Тип объекта=1\r\n[Ключи]\r\nWialon=нет\r\n")));
    // The next start comes up in the stored mode.
    auto w = makeWindow();
    EXPECT_EQ(w->activeMode(), ActiveMode::Rpt);
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Left")->currentWidget()->objectName(), "TabItemL_RPT");
    // The restored speed; the playback test shows that х10 gives a 100 ms tick.
    EXPECT_EQ(child<QComboBox>(w.get(), "ComboBox_Speed")->currentText(), QStringLiteral("х10"));
    // This file must be left in the working directory by the start step run above.
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath("vnt.dll")));
}

TEST_F(MainWindowTest, StoredZktObjectTypeShowsTheTruckPage)
{
    // Only two keys are written; every other setting takes its default. Mode 3 comes up as Usb,
    // and object type 2 as ЗКТ.
    test::writeFileBytes(QDir(dir.path()).filePath("VNT.ini"),
                         toCp1251(QStringLiteral("[Настройки]\r\nАктивный режим=3\r\nТип объекта=2\r\n")));
    auto w = makeWindow();
    EXPECT_EQ(w->activeMode(), ActiveMode::Usb);
    EXPECT_EQ(w->deviceTypeCode(), QStringLiteral("ЗКТ"));
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Draw")->currentWidget()->objectName(), "TabItemD_Truck");
    EXPECT_EQ(text(w.get(), "Label_LIR"), QStringLiteral("ЗКТ"));
    // ЗКТ offers 7 chart parameters, against 18 for the crane below.
    EXPECT_EQ(w->chartsPanel()->parameterList(0)->count(), 7);
    // The ЗКТ banner's double click goes back to the crane with the ЛИР tables.
    w->RoundRect_ZKT_StatusDblClick();
    EXPECT_EQ(w->deviceTypeCode(), QStringLiteral("90С"));
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Draw")->currentWidget()->objectName(), "TabItemD_ACrane");
    EXPECT_EQ(text(w.get(), "Label_LIR"), QStringLiteral("90C"));
    EXPECT_EQ(w->chartsPanel()->parameterList(0)->count(), 18);
    w->close();
    // The double click switched back to the crane, so close stores object type 1 in place of the 2
    // read at start.
    EXPECT_TRUE(fromCp1251(test::readFileBytes(QDir(dir.path()).filePath("VNT.ini")))
                    .contains(QStringLiteral("Тип объекта=1\r\n")));
}

// Each mode button must show the left panel with its own page, switch the main page to the crane
// view, set its hint in the status line and mark its own glyph as selected.
TEST_F(MainWindowTest, ModesSetPagesTablesAndStatus)
{
    auto w = makeWindow();
    struct Row {
        // A pointer to a member function, so one loop drives all four buttons.
        void (TForm_VNT_Main::*click)();
        ActiveMode mode;
        const char *leftPage;
        QString status;
    };
    const Row rows[] = {
        {&TForm_VNT_Main::Image_USBClick, ActiveMode::Usb, "TabItemL_USB", QStringLiteral("Подключите терминал через USB...")},
        {&TForm_VNT_Main::Image_BTClick, ActiveMode::Bluetooth, "TabItemL_BT", QStringLiteral("Подключите терминал через Bluetooth...")},
        {&TForm_VNT_Main::Image_APIClick, ActiveMode::Api, "TabItemL_API", QStringLiteral("Выберете систему мониторинга...")},
        {&TForm_VNT_Main::Image_RPTClick, ActiveMode::Rpt, "TabItemL_RPT", QStringLiteral("Откройте файл для анализа данных...")},
    };
    // Each click starts from the previous row's mode, so every switch between live and offline
    // modes is crossed once.
    for (const Row &r : rows) {
        (w.get()->*r.click)();
        EXPECT_EQ(w->activeMode(), r.mode) << r.leftPage;
        EXPECT_TRUE(child<QWidget>(w.get(), "Rectangle_Left")->isVisible());
        EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Left")->currentWidget()->objectName(), r.leftPage);
        EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Main")->currentWidget()->objectName(), "TabItemM_KC");
        EXPECT_EQ(text(w.get(), "Label_Status"), r.status);
        // The glyph name comes from the left page name: mid(9) drops "TabItemL_", so
        // "TabItemL_USB" gives "Glyph_USB".
        EXPECT_EQ(child<QLabel>(w.get(), QString("Glyph_%1").arg(QString(r.leftPage).mid(9)).toLatin1())
                      ->property("picture").toString(), "ui_button_bg_sel");
    }
    // The ЛИР tables came with the live modes: 18 chart parameters, M / Q / L selected.
    EXPECT_EQ(w->chartsPanel()->parameterList(0)->count(), 18);
    EXPECT_EQ(w->chartsPanel()->parameterIndex(0), 10);
    EXPECT_EQ(w->chartsPanel()->parameterIndex(1), 4);
    EXPECT_EQ(w->chartsPanel()->parameterIndex(2), 1);
    // After the loop the window is in RPT mode with no file open, and the button must still be
    // hidden.
    EXPECT_FALSE(child<QWidget>(w.get(), "Image_Excel")->isVisible());
}

TEST_F(MainWindowTest, MissingTableIsReportedAndNothingCrashes)
{
    // Removed before the window is built, so the first live-mode click finds the table missing.
    QFile::remove(QDir(dir.path()).filePath("errks90.vnt"));
    auto w = makeWindow();
    w->Image_USBClick();
    // The report must name the missing file, and the mode is still entered.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains("errks90.vnt"));
    EXPECT_EQ(w->activeMode(), ActiveMode::Usb);
}

// Switching on in RPT mode with no file, or in API mode with no object, is refused: a short
// status, a longer message, a red fill, the switch left off and the timer stopped.
TEST_F(MainWindowTest, RefusedStarts)
{
    auto w = makeWindow();
    struct Row {
        void (TForm_VNT_Main::*click)();
        QString status;
        QString message;
    };
    const Row rows[] = {
        {&TForm_VNT_Main::Image_RPTClick, QStringLiteral("Откройте файл данных!"), QStringLiteral("Откройте файл данных!")},
        {&TForm_VNT_Main::Image_APIClick, QStringLiteral("Выберете объект!"), QStringLiteral("Выберете объект для опроса!")},
    };
    for (const Row &r : rows) {
        (w.get()->*r.click)();
        // Cleared after the mode click, so only the refusal's message is counted.
        messages.clear();
        w->Rectangle_ON_OFFClick();
        EXPECT_EQ(text(w.get(), "Label_Status"), r.status);
        EXPECT_EQ(messages, QStringList{r.message});
        EXPECT_EQ(fill(w.get()), "#ff0000");
        EXPECT_FALSE(w->exchangeOn());
        EXPECT_FALSE(w->updateTimer()->isActive());
        // Pressing again tries again.
        w->Rectangle_ON_OFFClick();
        // A second press is refused again rather than ignored, which brings the count to 2.
        EXPECT_EQ(messages.size(), 2);
    }
}

TEST_F(MainWindowTest, UsbWithoutDeviceIsRefused)
{
    StartOptions o;
    // The port lies inside the temporary directory, so no device can ever be present at this path.
    o.port = QDir(dir.path()).filePath("no-such-port"); // a port that cannot be opened
    auto w = makeWindow(o);
    w->Image_USBClick();
    w->Rectangle_ON_OFFClick();
    // The reader cannot open the port: status text and the switch goes back to off.
    EXPECT_TRUE(test::waitFor([&] { return !w->exchangeOn(); }, 5000));
    EXPECT_TRUE(text(w.get(), "Label_Status").startsWith("INVALID_HANDLE_VALUE"));
    // ... and says why.
    EXPECT_EQ(text(w.get(), "Label_Status"),
              "INVALID_HANDLE_VALUE " + o.port + "! Порт не найден: адаптер отключен или указан другой порт.");
    EXPECT_FALSE(w->updateTimer()->isActive());
    // The test ends only after the window has dropped its reader thread.
    EXPECT_TRUE(test::waitFor([&] { return w->readerThread() == nullptr; }, 5000));
}

TEST_F(MainWindowTest, UsbPortPickerListsPortsAndRemembersTheChoice)
{
    auto w = makeWindow();
    // An adapter the name table does not know, beside a known terminal.
    w->setPortLister(std::make_shared<StaticPortLister>(
        QStringList{"Bossa Program Port (/dev/ttyACM0)", "Prolific USB-to-Serial Comm Port (/dev/ttyUSB7)"}));
    w->Image_USBClick();
    auto *ports = child<QComboBox>(w.get(), "ComboBox_USBPort");
    auto *links = child<QComboBox>(w.get(), "ComboBox_USBLink");
    // "Автоматически" plus the two listed ports, so index 2 is the second listed port.
    ASSERT_EQ(ports->count(), 3);
    EXPECT_EQ(ports->itemText(0), "Автоматически");
    EXPECT_EQ(ports->itemText(2), "Prolific USB-to-Serial Comm Port (/dev/ttyUSB7)");
    EXPECT_FALSE(links->isEnabled()); // automatic: the name table decides

    // Picking the unknown adapter and saying a ЗКТ bus is on it.
    ports->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so it is
    // emitted by hand to run the window's handler as for a real choice.
    emit ports->activated(2);
    links->setCurrentIndex(1);
    emit links->activated(1);
    EXPECT_TRUE(links->isEnabled());
    // A missing port makes the start fail with the reason, which proves the picked port is used.
    w->Rectangle_ON_OFFClick();
    EXPECT_TRUE(test::waitFor([&] { return !w->exchangeOn(); }, 5000));
    // The status names the bare device path taken from the brackets, which shows the picked port
    // was opened and not found by discovery.
    EXPECT_TRUE(text(w.get(), "Label_Status").startsWith("INVALID_HANDLE_VALUE /dev/ttyUSB7! "))
        << text(w.get(), "Label_Status").toStdString();
    EXPECT_TRUE(test::waitFor([&] { return w->readerThread() == nullptr; }, 5000));
    w->close();

    // The next start shows the same choice, even with the adapter unplugged.
    EXPECT_EQ(loadSettings(dir.path()).usbPort, "/dev/ttyUSB7");
    auto again = makeWindow();
    // An empty list on the second start: the stored port is still offered, marked as missing from
    // the system list, and the link choice, index 1, comes back too.
    again->setPortLister(std::make_shared<StaticPortLister>(QStringList{}));
    auto *ports2 = child<QComboBox>(again.get(), "ComboBox_USBPort");
    EXPECT_EQ(ports2->currentText(), "/dev/ttyUSB7 (нет в списке системы)");
    EXPECT_EQ(child<QComboBox>(again.get(), "ComboBox_USBLink")->currentIndex(), 1);
}

// Hover and mode buttons: hover marks only inactive buttons and is ignored while the exchange
// runs, and mode clicks made while running leave the mode unchanged.
TEST_F(MainWindowTest, ModeButtonsAndHoverWhileExchangeRuns)
{
    auto w = makeWindow();
    w->Image_RPTClick();
    w->setPlaybackSource(records(100), 1);
    auto *usbGlyph = child<QLabel>(w.get(), "Glyph_USB");
    auto *rptGlyph = child<QLabel>(w.get(), "Glyph_RPT");
    auto *usb = child<ClickableImage>(w.get(), "Image_USB");
    auto *rpt = child<ClickableImage>(w.get(), "Image_RPT");
    // The active button keeps its selected background on both enter and leave; an inactive one is
    // selected on enter and restored on leave.
    w->Image_ButtonMouseEnter(rpt); // the active button keeps its background
    EXPECT_EQ(rptGlyph->property("picture").toString(), "ui_button_bg_sel");
    w->Image_ButtonMouseLeave(rpt);
    EXPECT_EQ(rptGlyph->property("picture").toString(), "ui_button_bg_sel");
    w->Image_ButtonMouseEnter(usb);
    EXPECT_EQ(usbGlyph->property("picture").toString(), "ui_button_bg_sel");
    w->Image_ButtonMouseLeave(usb);
    EXPECT_EQ(usbGlyph->property("picture").toString(), "ui_button_bg");

    // With records loaded, RPT mode starts and the fill turns green.
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(w->exchangeOn());
    EXPECT_EQ(fill(w.get()), "#008000");
    w->Image_USBClick();
    w->Image_INFOClick();
    EXPECT_EQ(w->activeMode(), ActiveMode::Rpt);
    w->Image_ButtonMouseEnter(usb); // no hover while the exchange runs
    EXPECT_EQ(usbGlyph->property("picture").toString(), "ui_button_bg");
    w->Rectangle_ON_OFFClick();
    EXPECT_FALSE(w->exchangeOn());
    // The record counter is disabled while playing, as the next test shows, and editable again
    // once stopped.
    EXPECT_TRUE(child<QSpinBox>(w.get(), "NumberBox_CounterKADR")->isEnabled());
}

// Playback with 1000 records: the interval follows the speed (х10 gives 100 ms, х1 gives 1000 ms)
// even while playing, a progress click while playing is ignored, and the run stops on the last
// record, 999.
TEST_F(MainWindowTest, PlaybackRunsToTheLastRecordAndHonoursSpeedAndClicks)
{
    auto w = makeWindow();
    w->Image_RPTClick();
    w->setPlaybackSource(records(1000), 1);
    w->Rectangle_ON_OFFClick();
    EXPECT_EQ(w->updateTimer()->interval(), 100); // х10
    EXPECT_FALSE(child<QSpinBox>(w.get(), "NumberBox_CounterKADR")->isEnabled());
    child<QComboBox>(w.get(), "ComboBox_Speed")->setCurrentIndex(0);
    EXPECT_EQ(w->updateTimer()->interval(), 1000); // х1 while playing

    // Clicking the progress bar while playing does nothing.
    w->Rectangle_BGMouseMove(10);
    w->Rectangle_BGClick();
    EXPECT_EQ(w->currentFrame(), 1);

    // The timer is stopped before each manual tick, so the test drives every tick itself and
    // isActive() afterwards only shows whether the window restarted it. The loop ends when the
    // window leaves the timer stopped at the last record, and 5000 ticks is only a guard against a
    // run that never ends.
    int ticks = 0;
    while (w->updateTimer()->isActive() && ticks < 5000) {
        w->updateTimer()->stop();
        w->Timer_UpDataTimer();
        ++ticks;
    }
    EXPECT_EQ(w->currentFrame(), 999);
    EXPECT_EQ(text(w.get(), "Label_Comment"), QStringLiteral("Запись № 999"));
    EXPECT_EQ(child<QSpinBox>(w.get(), "NumberBox_CounterKADR")->value(), 999);
    EXPECT_FALSE(w->updateTimer()->isActive());
    // The window around the last record and the cursor line on it.
    EXPECT_EQ(w->chartWindow()[0].x, 950);
    EXPECT_EQ(w->chartWindow()[49].x, 999);
    EXPECT_EQ(w->chartsPanel()->cursorSeries(0)->at(0).x(), 999);

    // Paused: the pointer over the progress bar names a record and a click jumps there.
    w->Rectangle_ON_OFFClick();
    const int width = child<QWidget>(w.get(), "Rectangle_BG")->width();
    // Half the track names record 500 of 1000, and the comment shows that record's time.
    w->Rectangle_BGMouseMove(width / 2.0);
    EXPECT_EQ(text(w.get(), "Label_Comment"), records(1000)->recordTimeText(500));
    w->Rectangle_BGClick();
    EXPECT_EQ(w->currentFrame(), 500);
    // Record 500 carries L 1000 + 500 from records(), so the state is the record jumped to.
    EXPECT_EQ(w->craneState().L, 1000 + 500); // the state holds the record on display, not the window's last
}

// A live tick decodes only what deliverBlock handed over: an empty tick changes nothing, a good
// frame updates the state and adds one chart point, and a damaged one is rejected with its reason.
TEST_F(MainWindowTest, LiveTickDecodesDeliveredBlocksOnly)
{
    auto w = makeWindow();
    w->Image_USBClick();
    // A tick with nothing received changes nothing.
    const CraneState before = w->craneState();
    w->Timer_UpDataTimer();
    EXPECT_EQ(w->craneState(), before);
    EXPECT_EQ(w->chartsPanel()->series(0)->count(), 0);

    QByteArray payload(259, '\0');
    // Little-endian: 0xD0 is the low byte and 0x07 the high byte, and 0x07D0 = 2000.
    payload[96 - 16] = char(0xD0); payload[97 - 16] = char(0x07); // L = 2000
    payload[112 - 16] = 77;                                        // M
    payload[107 - 16] = 0x08;
    QByteArray block = buildNtcFrame(payload);
    // Padded to a 1024-byte block with zeros after the frame; the count passed beside it is what
    // receivedCount reports.
    block.append(QByteArray(1024 - block.size(), '\0'));
    w->deliverBlock(block, 275, "-> 10:00:00:000 - 275");
    EXPECT_EQ(text(w.get(), "Label_Status"), "-> 10:00:00:000 - 275");
    EXPECT_EQ(w->receivedCount(), 275);
    w->Timer_UpDataTimer();
    // The tick consumes the delivered count and resets it to 0.
    EXPECT_EQ(w->receivedCount(), 0);
    EXPECT_EQ(w->craneState().L, 2000);
    EXPECT_EQ(w->chartsPanel()->series(0)->count(), 1);
    EXPECT_EQ(w->chartsPanel()->series(0)->at(0).y(), 77);
    // An L of 2000 is shown as 20 with two decimals in the current locale.
    EXPECT_TRUE(text(w.get(), "Label_L").startsWith(QLocale().toString(20.0, 'f', 2)));

    // A damaged answer keeps the last good sample and says why in the exchange line.
    const CraneState good = w->craneState();
    QByteArray damaged = block;
    // Flipping bit 6 of one byte must fail the data checksum.
    damaged[100] = char(damaged.at(100) ^ 0x40);
    w->deliverBlock(damaged, 275, "-> 10:00:01:000 - 275");
    // Said at once, not only at the next tick.
    EXPECT_EQ(text(w.get(), "Label_Status"), "-> 10:00:01:000 - 275, кадр отклонён (контрольная сумма данных)");
    w->Timer_UpDataTimer();
    EXPECT_EQ(w->craneState(), good);
    EXPECT_EQ(w->chartsPanel()->series(0)->count(), 1);
    EXPECT_EQ(text(w.get(), "Label_Status"), "-> 10:00:01:000 - 275, кадр отклонён (контрольная сумма данных)");
    EXPECT_EQ(w->receivedCount(), 0);
}

// The crane picture must never look current once data stops: no data greys it, switching off shows
// a stopped banner, and any other mode resets it to waiting.
TEST_F(MainWindowTest, ExchangeOffAndModeChangesLeaveNoCraneLookingCurrent)
{
    auto w = makeWindow();
    w->Image_USBClick();
    QByteArray payload(259, '\0');
    payload[112 - 16] = 54;  // M
    payload[107 - 16] = 0x08; // НОРМА
    QByteArray block = buildNtcFrame(payload);
    block.append(QByteArray(1024 - block.size(), '\0'));
    w->deliverBlock(block, 275, "-> 10:00:00:000 - 275");
    w->Timer_UpDataTimer();
    ASSERT_EQ(w->craneView()->bannerText(), "НОРМА");

    // The link is lost: picture and progress fill grey out together.
    w->setProgressColor(kColorGreen);
    auto *onOff = child<ClickableImage>(w.get(), "Glyph_ON_OFF");
    // Tag 1 stands for a running exchange, so no reader thread has to be started.
    onOff->setTag(1); // the exchange runs (its reader is not needed here)
    w->showNoData(true);
    EXPECT_EQ(w->craneView()->bannerText(), "НЕТ ДАННЫХ");
    EXPECT_TRUE(w->craneView()->greyedOut());
    EXPECT_EQ(w->progressColor(), kColorGrey);
    w->showNoData(false);
    // Ending "no data" restores the colour the fill had before, green here.
    EXPECT_EQ(w->progressColor(), kColorGreen);
    onOff->setTag(0);

    // Switched off: the last sample stays greyed, not green "НОРМА".
    w->markPictureStopped();
    EXPECT_EQ(w->craneView()->bannerText(), "ОБМЕН ВЫКЛЮЧЕН");
    EXPECT_EQ(w->craneView()->bannerColor(), kColorGrey);

    // Another mode: nothing of the USB crane stays.
    for (void (TForm_VNT_Main::*click)() : {&TForm_VNT_Main::Image_BTClick, &TForm_VNT_Main::Image_APIClick,
                                             &TForm_VNT_Main::Image_RPTClick}) {
        (w.get()->*click)();
        EXPECT_EQ(w->craneView()->bannerText(), "ОЖИДАНИЕ ДАННЫХ");
        EXPECT_FALSE(w->craneView()->greyedOut());
        EXPECT_EQ(text(w.get(), "Label_M"), "—");
        EXPECT_EQ(w->craneView()->lampColor("Circle_R1"), w->craneView()->lampColor("Circle_K1"));
        EXPECT_NE(w->craneView()->lampColor("Circle_R1"), kColorRed);
    }
}

TEST_F(MainWindowTest, LiveTickForAZktUnitTakesOnlyIntactFrames)
{
    auto w = makeWindow();
    w->Image_USBClick();
    // The double click switches the device type to ЗКТ, as the banner test further down checks.
    w->RoundRect_ERRDblClick(); // ЗКТ
    QByteArray block = sim::zktFrame({2200, 1500, 0x4C});
    block.append(QByteArray(1024 - block.size(), '\0'));
    // A ЗКТ frame is delivered with count 147, against 275 for a crane frame.
    w->deliverBlock(block, 147, "-> 10:00:00:000 - 147");
    w->Timer_UpDataTimer();
    EXPECT_EQ(w->zktState().level, 2200);
    EXPECT_EQ(w->chartsPanel()->series(0)->count(), 1);

    // The same block with a payload bit flipped, and a crane-sized frame: neither is drawn.
    QByteArray damaged = block;
    damaged[100] = char(damaged.at(100) ^ 0x02);
    QByteArray crane = sim::craneFrame(sim::craneScenario(30, 1));
    crane.append(QByteArray(1024 - crane.size(), '\0'));
    // Each bad block is delivered and ticked on its own; the level and the chart must still hold
    // the first frame's values, and the status must name a rejection.
    for (const auto &[bytes, count] : {std::pair{damaged, 147}, std::pair{crane, 275}}) {
        w->deliverBlock(bytes, count, "-> 10:00:01:000 - " + QString::number(count));
        w->Timer_UpDataTimer();
        EXPECT_EQ(w->zktState().level, 2200);
        EXPECT_EQ(w->chartsPanel()->series(0)->count(), 1);
        EXPECT_TRUE(text(w.get(), "Label_Status").contains(", кадр отклонён (")) << text(w.get(), "Label_Status").toStdString();
    }
}

// Discovery fails both when the listed ports include no terminal and when no device list is
// available at all: one message, a red full-width fill, the start glyph, no timer and no reader
// thread.
TEST_F(MainWindowTest, UsbDiscoveryRefusesWhenNoTerminalIsListed)
{
    const std::shared_ptr<PortLister> listers[] = {
        std::make_shared<StaticPortLister>(QStringList{"Communications Port (/dev/ttyS0)", "Phone (COM4)"}),
        std::make_shared<StaticPortLister>(QStringList{}, false), // no device list at all
    };
    for (const auto &lister : listers) {
        // A fresh window per lister, so nothing from the first case carries into the second.
        auto w = makeWindow();
        w->setPortLister(lister);
        w->Image_USBClick();
        messages.clear();
        w->Rectangle_ON_OFFClick();
        EXPECT_EQ(text(w.get(), "Label_Status"), "Устройство не найдено!");
        EXPECT_EQ(messages, QStringList{"Устройство не найдено!"});
        EXPECT_EQ(fill(w.get()), "#ff0000");
        EXPECT_EQ(child<QWidget>(w.get(), "Rectangle_Fill")->width(), child<QWidget>(w.get(), "Rectangle_BG")->width());
        EXPECT_FALSE(w->exchangeOn());
        EXPECT_EQ(child<ClickableImage>(w.get(), "Glyph_ON_OFF")->image(), "ui_start");
        EXPECT_FALSE(w->updateTimer()->isActive());
        EXPECT_EQ(w->readerThread(), nullptr);
    }
}

// Bluetooth starts a 1000 ms tick and a reader thread; picking a device while on is refused with a
// message and opens no dialog; switching off greys the fill and drops the thread.
TEST_F(MainWindowTest, BluetoothSwitchRunsTheTimerAndRefusesTheDevicePickWhileOn)
{
    auto w = makeWindow();
    w->Image_BTClick();
    w->Rectangle_ON_OFFClick();
    EXPECT_TRUE(w->exchangeOn());
    EXPECT_EQ(child<ClickableImage>(w.get(), "Glyph_ON_OFF")->image(), "ui_stop64");
    EXPECT_TRUE(w->updateTimer()->isActive());
    EXPECT_EQ(w->updateTimer()->interval(), 1000);
    EXPECT_EQ(fill(w.get()), "#008000");
    ASSERT_NE(w->readerThread(), nullptr);

    messages.clear();
    w->Rectangle_BT_ConntctionClick();
    EXPECT_EQ(messages, QStringList{"Перед выбором устройства, отключите текущий обмен днными!"});
    // No dialog may exist anywhere under the window after the refusal.
    EXPECT_EQ(w->findChild<QDialog *>(), nullptr);

    w->Rectangle_ON_OFFClick();
    EXPECT_FALSE(w->exchangeOn());
    EXPECT_FALSE(w->updateTimer()->isActive());
    EXPECT_EQ(fill(w.get()), "#c0c0c0");
    // The thread may take a while to finish, so up to 8 s is allowed.
    EXPECT_TRUE(test::waitFor([&] { return w->readerThread() == nullptr; }, 8000));
}

// Keys typed into the record counter set its colour: digits and Backspace turn it red, Return and
// Enter black, and the arrow keys leave the colour as it was.
TEST_F(MainWindowTest, RecordCounterKeysColourTheTypedValue)
{
    auto w = makeWindow();
    w->Image_RPTClick();
    auto *counter = child<QSpinBox>(w.get(), "NumberBox_CounterKADR");
    const struct
    {
        Qt::Key key;
        const char *colour; // the colour after the key; "" = as before
    } keys[] = {{Qt::Key_5, "red"}, {Qt::Key_Up, ""}, {Qt::Key_Down, ""}, {Qt::Key_Return, "black"},
                {Qt::Key_Up, ""},   {Qt::Key_Backspace, "red"}, {Qt::Key_Enter, "black"}};
    // Starts from whatever stylesheet the counter has, so keys that keep the colour compare
    // against the last colour set.
    QString expected = counter->styleSheet();
    for (const auto &k : keys) {
        QTest::keyClick(counter, k.key);
        if (*k.colour)
            expected = QStringLiteral("color: %1;").arg(QLatin1String(k.colour));
        EXPECT_EQ(counter->styleSheet(), expected) << k.key;
    }
}

// The fill width is the track width times a/b, truncated; for example a 1200-pixel track at 500 of
// 999 gives 600000 / 999 = 600.6, so 600.
TEST_F(MainWindowTest, ProgressFillIsTrackWidthTimesAOverBTruncated)
{
    auto w = makeWindow();
    auto *track = child<QWidget>(w.get(), "Rectangle_BG");
    auto *fillBar = child<QWidget>(w.get(), "Rectangle_Fill");
    const int b = 999;
    // The steps go 1, 8, ..., 995, all below b.
    for (int a = 1; a < b; a += 7) {
        w->ShowProgress(a, b);
        // Computed in 64 bits, so the product of width and a cannot overflow before the division.
        EXPECT_EQ(fillBar->width(), int(qint64(track->width()) * a / b)) << a << " of " << b << " on " << track->width();
    }
    // The width follows the track when the window is resized.
    w->ShowProgress(333, 1000);
    w->resize(1111, 900);
    // The resize is applied through events, so they are processed before the width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(fillBar->width(), int(qint64(track->width()) * 333 / 1000));
    EXPECT_EQ(fill(w.get()), "#008000");
}

// A click on the fill must emit only the fill's clicked signal; a click on the track beyond the
// fill must emit only the track's.
TEST_F(MainWindowTest, AClickOnTheFillIsOneClick)
{
    auto w = makeWindow();
    w->ShowProgress(500, 1000);
    auto *track = child<ClickableFrame>(w.get(), "Rectangle_BG");
    auto *fillBar = child<ClickableFrame>(w.get(), "Rectangle_Fill");
    QSignalSpy onTrack(track, &ClickableFrame::clicked);
    QSignalSpy onFill(fillBar, &ClickableFrame::clicked);
    QTest::mouseClick(fillBar, Qt::LeftButton, {}, QPoint(5, fillBar->height() / 2));
    EXPECT_EQ(onFill.count(), 1);
    EXPECT_EQ(onTrack.count(), 0);
    // At 500 of 1000 the fill covers the left half, so a point 5 pixels from the right end lies on
    // the track alone.
    QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(track->width() - 5, track->height() / 2));
    EXPECT_EQ(onTrack.count(), 1);
    EXPECT_EQ(onFill.count(), 1);
}

TEST_F(MainWindowTest, MapButtonOpensTheRoutePlannerOrSaysWhyNot)
{
    auto w = makeWindow();
    w->Image_RPTClick();
    // With no coordinates, the map button stays on the charts and puts a reason in the status
    // line.
    w->craneState().coordinates.clear();
    w->Rectangle_MapClick();
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Crane")->currentWidget()->objectName(), "TabItemC_Charts");
    EXPECT_FALSE(text(w.get(), "Label_Status").isEmpty());

    w->craneState().coordinates = "55.75,37.62";
    w->Rectangle_MapClick();
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Crane")->currentWidget()->objectName(), "TabItemC_Map");
    const QUrl url = child<WebView>(w.get(), "WebBrowser_Map")->url();
    EXPECT_EQ(url.path(), "/brouter-web/");
    // Latitude, then longitude after the zoom in map; the pois entry swaps them to longitude,
    // latitude.
    EXPECT_EQ(url.fragment(QUrl::FullyDecoded), "map=10/55.75/37.62/OpenTopoMap&pois=37.62,55.75,KPAH");
    // Offline: the page does not load, and a Russian note gives the position and the address.
    emit child<WebView>(w.get(), "WebBrowser_Map")->loadFinished(false);
    EXPECT_TRUE(child<QWidget>(w.get(), "Layout_MapOffline")->isVisible());
    EXPECT_EQ(text(w.get(), "Label_MapTitle"), "Карта недоступна");
    EXPECT_EQ(text(w.get(), "Label_MapCoordinates"), "Координаты: 55.75, 37.62");
    EXPECT_EQ(text(w.get(), "Label_MapLink"), url.toString(QUrl::FullyDecoded));
    child<QPushButton>(w.get(), "Button_MapCopy")->click();
    // The copied text is latitude and longitude joined by a comma and a space.
    EXPECT_EQ(QApplication::clipboard()->text(), "55.75, 37.62");
    // The button toggles between the map and the charts.
    w->Rectangle_MapClick(); // back to the charts
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Crane")->currentWidget()->objectName(), "TabItemC_Charts");
}

TEST_F(MainWindowTest, CraneBannerDoubleClickSwitchesToZkt)
{
    auto w = makeWindow();
    w->RoundRect_ERRDblClick();
    EXPECT_EQ(w->deviceTypeCode(), QStringLiteral("ЗКТ"));
    EXPECT_EQ(child<QTabWidget>(w.get(), "TabControl_Draw")->currentWidget()->objectName(), "TabItemD_Truck");
    // ЗКТ selects parameter 5 on the second chart.
    EXPECT_EQ(w->chartsPanel()->parameterIndex(1), 5);
}

// The screens inspectors carry (and 125 % / 150 % scaling, which leaves fewer logical pixels):
// the status bar and all three charts stay in the window, and the crane picture's texts stay
// readable (lamp captions are 16 scene units high; what that becomes on screen is checked in
// device pixels).
TEST_F(MainWindowTest, SmallScreensKeepEverythingInView)
{
    // The logical sizes of the scaled screens are the physical sizes divided by the scaling: 1366
    // / 1.25 rounds to 1093 and 768 / 1.25 rounds to 614; 1024 / 1.5 rounds to 683 and 768 / 1.5
    // is 512.
    const struct
    {
        const char *name;
        QSize logical;
        double scaling;
    } screens[] = {{"1024x768", {1024, 768}, 1.0},     {"1366x768", {1366, 768}, 1.0},
                   {"1366x768 at 125 %", {1093, 614}, 1.25}, {"1024x768 at 150 %", {683, 512}, 1.5},
                   {"1920x1080", {1920, 1080}, 1.0}};
    auto w = makeWindow();
    w->Image_USBClick();
    for (const auto &s : screens) {
        SCOPED_TRACE(s.name);
        w->resize(s.logical);
        QCoreApplication::processEvents();
        // An exact match, so the window's minimum size must not exceed 683x512.
        EXPECT_EQ(w->size(), s.logical);
        const QRect window = w->rect();
        for (const char *name : {"Rectangle_Status", "Label_Status", "Label_Comment", "Chart_Par3", "Layout_CRANE"}) {
            auto *c = child<QWidget>(w.get(), name);
            ASSERT_NE(c, nullptr) << name;
            // The child's rectangle in window coordinates, which must lie fully inside the window.
            const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
            EXPECT_TRUE(c->isVisible()) << name;
            EXPECT_TRUE(window.contains(r)) << name;
        }
        EXPECT_GE(child<QWidget>(w.get(), "Chart_Par3")->height(), 90);
        // Caption height in device pixels: 16 scene units times the view scale times the scaling;
        // a view scale of 0.5 at 125 % gives 10 pixels.
        EXPECT_GE(16 * w->craneView()->viewScale() * s.scaling, 9.0)
            << "lamp captions " << 16 * w->craneView()->viewScale() * s.scaling << " px";
    }
}

// Window place and size, the split and the charts' parameters come back at the next start; the
// settings file keeps what it does not know.
TEST_F(MainWindowTest, LayoutIsRememberedAcrossStarts)
{
    {
        // A section the window does not use, which must survive the window's own write at close.
        QFile ini(QDir(dir.path()).filePath("VNT.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(toCp1251(QStringLiteral("[Чужое]\r\nКлюч=1\r\n")));
    }
    {
        auto w = makeWindow();
        w->Image_USBClick();
        // Restored to normal first, so the geometry set next is the one stored.
        w->showNormal();
        w->setGeometry(60, 50, 1100, 700);
        QCoreApplication::processEvents();
        auto *split = child<QSplitter>(w.get(), "Splitter_KC");
        ASSERT_NE(split, nullptr);
        // A 300:500 split, a share of 0.375 for the first pane.
        split->setSizes({300, 500});
        QComboBox *list = w->chartsPanel()->parameterList(1);
        list->setCurrentIndex(ChartR);
        emit list->activated(ChartR); // as the user's choice arrives
        w->close();
    }
    const WindowLayoutSettings stored = loadWindowLayout(dir.path());
    EXPECT_FALSE(stored.maximized);
    EXPECT_EQ(stored.geometry.size(), QSize(1100, 700));
    ASSERT_EQ(stored.splitter.size(), 2);
    // The share is compared with a tolerance, since the stored sizes may differ from those set.
    EXPECT_NEAR(double(stored.splitter[0]) / (stored.splitter[0] + stored.splitter[1]), 300.0 / 800, 0.02);
    EXPECT_EQ(stored.chartParameters.value(1), QStringLiteral("Вылет R[м]"));
    EXPECT_TRUE(fromCp1251(test::readFileBytes(QDir(dir.path()).filePath("VNT.ini"))).contains("[Чужое]\r\nКлюч=1"));

    StartOptions o;
    o.intro = false;
    // Built directly instead of through makeWindow, whose fixed 1400x900 resize would overwrite
    // the restored size.
    TForm_VNT_Main again(o);
    // Shown through its layout keeper; the checks below expect the stored geometry fitted onto
    // this screen.
    again.layoutKeeper()->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(again.isMaximized());
    // Where it was, as far as this screen allows.
    EXPECT_EQ(again.size(), fitWindowGeometry(stored.geometry, again.screen()->availableGeometry(),
                                              again.minimumSize()).size());
    again.Image_USBClick();
    EXPECT_EQ(again.chartsPanel()->parameterIndex(1), ChartR); // the user's choice, not the default
    // The first chart still shows the default parameter, 10.
    EXPECT_EQ(again.chartsPanel()->parameterIndex(0), 10);
    const QList<int> sizes = child<QSplitter>(&again, "Splitter_KC")->sizes();
    // The stored share (the default would be 45 %), as far as the panes' minimum widths allow.
    EXPECT_NEAR(double(sizes[0]) / (sizes[0] + sizes[1]), 300.0 / 800, 0.06);
}

// Place and size are fitted onto the available screen: kept when they fit, moved back in from off
// screen, cut down to the screen, raised to the minimum size, and a null rectangle stays null.
TEST(WindowLayout, StoredGeometryIsFittedOntoTheScreen)
{
    const QRect screen(0, 0, 1366, 738);
    const QSize minimum(640, 480);
    const struct
    {
        const char *name;
        QRect stored, want;
    } cases[] = {{"fits", {100, 50, 1000, 600}, {100, 50, 1000, 600}},
                 {"on a monitor that is gone", {2000, 50, 1000, 600}, {366, 50, 1000, 600}},
                 {"larger than the screen", {0, 0, 1920, 1080}, {0, 0, 1366, 738}},
                 {"smaller than the minimum", {10, 10, 300, 200}, {10, 10, 640, 480}},
                 {"unknown", QRect(), QRect()}};
    for (const auto &c : cases)
        EXPECT_EQ(fitWindowGeometry(c.stored, screen, minimum), c.want) << c.name;
}
