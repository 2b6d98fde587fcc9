// Pictures of the crane view to look at by hand (the "screenshots" build target runs this; it is
// not a test and checks nothing): typical states rendered at the wide and the tall layout into
// PNG files in VNT_SHOT_DIR.
#include "app/ui/vnt_main.h"
#include "base/ui/widgets.h"
#include "crane/playback.h"
#include "crane/tables.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"
#include "link/portdiscovery.h"
#include "link/terminalprotocol.h"
#include "support/testutil.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace vnt;

TEST(CraneViewShots, TypicalStates)
{
    // Holds the Russian default locale for the whole test; the guard restores the old one when it
    // goes out of scope.
    test::ScopedLocale russian{QLocale(QLocale::Russian)};
    CraneView view;
    CraneViewContext ctx;
    ChartWindow w{};
    const QString dir = qEnvironmentVariable("VNT_SHOT_DIR");
    // ASSERT ends the test body at once, so no picture is attempted without a target folder.
    ASSERT_FALSE(dir.isEmpty()) << "VNT_SHOT_DIR names the folder for the pictures";
    QDir().mkpath(dir);
    QStringList lir;
    // ctx keeps a pointer to `lir`, so the table must outlive every ShowCraneState call below.
    ASSERT_TRUE(loadErrorTable(test::dataDir(), errorTableFile(DeviceType::Lir90C), lir));
    ctx.errorTable = &lir;
    ctx.analysisFileKind = 3;
    ctx.currentFrame = 100;
    ctx.chartWindow = &w;

    // One picture: its file name, the state shown, and the two lengths put into chart entries 22
    // and 23 before it is shown.
    struct Shot
    {
        const char *file;
        CraneState s;
        double lenBefore, lenNow;
    };
    // Only the given fields vary; R, P, GH, N and time are filled the same way for every shot, so
    // pictures differ only in what the table sets.
    auto make = [](int16_t al, int16_t l, int16_t q, uint8_t m, int16_t g, uint8_t koc, uint8_t err) {
        CraneState s;
        s.AL = al;
        s.L = l;
        s.Q = q;
        s.M = m;
        s.G = g;
        s.KOC_hi = koc;
        s.ERR = err;
        // Treats AL as hundredths of a degree. For AL 6000 and L 2500: 60°, cos 0.5, so R = 1250.
        // For AL 1000 and L 1000: cos 10° ≈ 0.985, so R = 985.
        s.R = static_cast<int16_t>(std::lround(l * std::cos(al / 100.0 * M_PI / 180.0)));
        s.P = static_cast<int16_t>(q * 8);
        s.GH = 3;
        s.N = 12;
        // A fixed clock text keeps every picture's timestamp the same.
        s.time = QStringLiteral("12.12.2026 14:35:07");
        return s;
    };
    Shot shots[] = {
        {"crane_rest.png", make(1000, 1000, 0, 0, 0, 0x08, 0), 10, 10},
        {"crane_load.png", make(6000, 2500, 1250, 85, 450, 0x08, 0), 24.5, 25},
        {"crane_error.png", make(4500, 1800, 2100, 110, -300, 0x08, 7), 18, 18},
        {"crane_steep.png", make(8900, 4050, 480, 100, 1800, 0x00, 0), 40.5, 40},
        {"crane_low.png", make(-800, 1234, 15000, 255, 3599, 0x08, 250), 12, 12},
    };
    // make takes no DV or VR arguments, so the load and error shots get their bytes here.
    shots[1].s.DV_lo = 0x21;
    shots[1].s.DV_hi = 0x81;
    shots[1].s.VR_hi = 0x03;
    shots[2].s.DV_lo = 0xFF;
    shots[2].s.VR_hi = 0x10;
    const struct
    {
        const char *prefix;
        QSize size;
    } layouts[] = {{"wide_", {1000, 750}}, {"tall_", {420, 660}}};
    for (const auto &layout : layouts) {
        view.resize(layout.size);
        view.show();
        // The window has to be exposed before grab renders anything; a failure stops the whole
        // test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (const Shot &shot : shots) {
            // ctx.chartWindow points at `w`, so these are the values the view receives through ctx
            // for this shot.
            w[22].values[ChartL] = shot.lenBefore;
            w[23].values[ChartL] = shot.lenNow;
            view.ShowCraneState(shot.s, ctx);
            // Lets pending layout and paint events run before the grab.
            QCoreApplication::processEvents();
            const QString file = QString::fromLatin1(layout.prefix) + QString::fromLatin1(shot.file);
            // EXPECT, so one failed save does not skip the remaining pictures.
            EXPECT_TRUE(view.grab().save(QDir(dir).filePath(file)));
        }
    }
}

// The main window at the field laptop's screen sizes in the states an inspector meets: another
// mode after a live crane, charts with error bands after zoom and pan, the map offline, the USB
// port picker.
TEST(WindowShots, FieldLaptopStates)
{
    test::ScopedLocale russian{QLocale(QLocale::Russian)};
    const QString dir = qEnvironmentVariable("VNT_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "VNT_SHOT_DIR names the folder for the pictures";
    QDir().mkpath(dir);
    // The temporary folder is deleted at the end of the test. It gets the four table files and
    // becomes the current directory, so relative file names resolve there.
    QTemporaryDir program;
    test::copyDataFiles(program.path(), {"errks90.vnt", "grfks90.vnt", "errZKT.vnt", "grfZKT.vnt"});
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(program.path());
    // Both sizes are 738 px high; the tag names the file by width, e.g. "_1024x768.png".
    for (const QSize size : {QSize(1024, 768 - 30), QSize(1366, 768 - 30)}) {
        const QString tag = QStringLiteral("_%1x768.png").arg(size.width());
        StartOptions o;
        o.intro = false;
        // A fresh window for each size; the unique_ptr destroys it at the end of the iteration.
        auto w = std::make_unique<TForm_VNT_Main>(o);
        w->setMessageSink([](const QString &) {});
        // A fixed list of three ports, so the picker shows the same entries on any machine.
        w->setPortLister(std::make_shared<StaticPortLister>(
            QStringList{"Bossa Program Port (/dev/ttyACM0)", "Prolific USB-to-Serial Comm Port (/dev/ttyUSB7)",
                        "Communications Port (/dev/ttyS0)"}));
        w->resize(size);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

        // A live USB crane, then the Bluetooth mode.
        w->Image_USBClick();
        // Payload indices are written as offset minus 16, e.g. 112 - 16 = 96.
        QByteArray payload(259, '\0');
        payload[112 - 16] = 54;
        payload[107 - 16] = 0x08;
        payload[96 - 16] = char(0xD0);
        payload[97 - 16] = char(0x07);
        QByteArray block = buildNtcFrame(payload);
        // Pads the framed payload with zero bytes to a 1024-byte block.
        block.append(QByteArray(1024 - block.size(), '\0'));
        w->deliverBlock(block, 275, "-> 10:00:00:000 - 275");
        // The refresh handler is called directly instead of waiting for its timer.
        w->Timer_UpDataTimer();
        QCoreApplication::processEvents();
        w->grab().save(QDir(dir).filePath("usb_sample" + tag));
        w->markPictureStopped();
        QCoreApplication::processEvents();
        w->grab().save(QDir(dir).filePath("usb_off" + tag));
        w->Image_BTClick();
        QCoreApplication::processEvents();
        w->grab().save(QDir(dir).filePath("mode_change" + tag));

        // A service's crane whose link was lost (the service layer calls the same stale state).
        w->Image_APIClick();
        {
            CraneState s;
            s.AL = 4200;
            s.L = 1800;
            s.Q = 250;
            s.M = 54;
            s.KOC_hi = 0x08;
            s.time = QStringLiteral("13.12.2026 09:41:07");
            // An empty context: no error table and no chart window for this state.
            w->craneView()->ShowCraneState(s, {});
            // Both the ON/OFF tag and the no-data overlay are undone after the grab, so later
            // pages start from the ordinary state.
            w->findChild<ClickableImage *>("Glyph_ON_OFF")->setTag(1);
            w->showNoData(true);
            QCoreApplication::processEvents();
            w->grab().save(QDir(dir).filePath("service_lost" + tag));
            w->showNoData(false);
            w->findChild<ClickableImage *>("Glyph_ON_OFF")->setTag(0);
        }

        // The USB page with its port list open (the list is its own window: drawn beside it).
        w->Image_USBClick();
        auto *ports = w->findChild<QComboBox *>("ComboBox_USBPort");
        ports->showPopup();
        QCoreApplication::processEvents();
        QImage shot = w->grab().toImage();
        // The popup list is a separate top-level window that the grab leaves out, so it is painted
        // into the image just below the combo box, mapped to window coordinates.
        if (QWidget *popup = ports->view()->window(); popup && popup->isVisible()) {
            QPainter p(&shot);
            p.drawPixmap(ports->mapTo(w.get(), QPoint(0, ports->height())), popup->grab());
        }
        shot.save(QDir(dir).filePath("port_picker" + tag));
        ports->hidePopup();

        // Playback with errors, zoomed and panned.
        w->Image_RPTClick();
        // AL repeats 2000..4970 every 100 records, and L rises from 1050 to 2247. ERR is 7 where i
        // % 60 is 41..47, e.g. at i = 45, which gives seven error records in every sixty.
        std::vector<CraneState> records(400);
        for (int i = 0; i < 400; ++i) {
            records[size_t(i)].AL = int16_t(2000 + 30 * (i % 100));
            records[size_t(i)].L = int16_t(1050 + 3 * i);
            records[size_t(i)].M = uint8_t(40 + (i % 70));
            records[size_t(i)].Q = int16_t(100 + 3 * (i % 90));
            records[size_t(i)].KOC_hi = 0x08;
            records[size_t(i)].ERR = (i % 60 > 40 && i % 60 < 48) ? 7 : 0;
            records[size_t(i)].coordinates = QStringLiteral("55.75,37.62");
        }
        w->setPlaybackSource(std::make_unique<MemoryRecordSource>(std::move(records)), 1);
        // Frame 215 is also the record the zoom below is centred on.
        w->findChild<QObject *>("NumberBox_CounterKADR")->setProperty("value", 215);
        w->chartsPanel()->zoomX(0.7, 215);
        w->chartsPanel()->panX(4);
        QCoreApplication::processEvents();
        w->grab().save(QDir(dir).filePath("bands_zoom_pan" + tag));

        // The map without a network.
        w->craneView()->setMapButtonVisible(true);
        w->Rectangle_MapClick();
        // Emitting a failed load makes the map page behave as offline without any network access.
        emit w->findChild<WebView *>("WebBrowser_Map")->loadFinished(false);
        QCoreApplication::processEvents();
        w->grab().save(QDir(dir).filePath("map_offline" + tag));
        w->hide();
    }
    // Puts back the directory saved before the loop.
    QDir::setCurrent(oldDir);
}
