// Pictures of the crane view to look at by hand (the "screenshots" build target runs this; it is
// not a test and checks nothing): typical states rendered at the wide and the tall layout into
// PNG files in VNT_SHOT_DIR.
#include "crane/tables.h"
#include "crane/ui/craneview.h"
#include "support/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace vnt;

TEST(CraneViewShots, TypicalStates)
{
    test::ScopedLocale russian{QLocale(QLocale::Russian)};
    CraneView view;
    CraneViewContext ctx;
    ChartWindow w{};
    const QString dir = qEnvironmentVariable("VNT_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "VNT_SHOT_DIR names the folder for the pictures";
    QDir().mkpath(dir);
    QStringList lir;
    ASSERT_TRUE(loadErrorTable(test::dataDir(), errorTableFile(DeviceType::Lir90C), lir));
    ctx.errorTable = &lir;
    ctx.analysisFileKind = 3;
    ctx.currentFrame = 100;
    ctx.chartWindow = &w;

    struct Shot
    {
        const char *file;
        CraneState s;
        double lenBefore, lenNow;
    };
    auto make = [](int16_t al, int16_t l, int16_t q, uint8_t m, int16_t g, uint8_t koc, uint8_t err) {
        CraneState s;
        s.AL = al;
        s.L = l;
        s.Q = q;
        s.M = m;
        s.G = g;
        s.KOC_hi = koc;
        s.ERR = err;
        s.R = static_cast<int16_t>(std::lround(l * std::cos(al / 100.0 * M_PI / 180.0)));
        s.P = static_cast<int16_t>(q * 8);
        s.GH = 3;
        s.N = 12;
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (const Shot &shot : shots) {
            w[22].values[ChartL] = shot.lenBefore;
            w[23].values[ChartL] = shot.lenNow;
            view.ShowCraneState(shot.s, ctx);
            QCoreApplication::processEvents();
            const QString file = QString::fromLatin1(layout.prefix) + QString::fromLatin1(shot.file);
            EXPECT_TRUE(view.grab().save(QDir(dir).filePath(file)));
        }
    }
}
