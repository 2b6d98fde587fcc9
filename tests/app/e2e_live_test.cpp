// The live picture end to end: the station in USB mode against the device simulator on a
// pseudo-terminal, switched on and off like a user does.
#include "app/ui/vnt_main.h"
#include "crane/ui/charts.h"
#include "link/devicesim.h"
#include "support/programs.h"
#include "support/testutil.h"

#include <QDir>
#include <QLineSeries>
#include <QProcess>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

TEST(LiveExchange, UsbModeFollowsTheSimulatedCrane)
{
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", "errZKT.vnt", "grfZKT.vnt"});
    test::ScopedCurrentDir cwd(dir.path());

    test::SimulatorProcess sim;
    ASSERT_TRUE(sim.start({"crane", "--seed", "7", "--step-per-request"}));

    StartOptions o;
    o.intro = false;
    o.port = sim.path;
    o.link = "ntc";
    TForm_VNT_Main w(o);
    QStringList messages;
    w.setMessageSink([&](const QString &t) { messages << t; });
    w.resize(1400, 900);
    w.show();
    w.Image_USBClick();
    w.Rectangle_ON_OFFClick();
    ASSERT_TRUE(w.exchangeOn());
    EXPECT_EQ(w.progressColor().name(), "#008000");

    // Three samples decoded and charted.
    ASSERT_TRUE(test::waitFor([&] { return w.chartsPanel()->series(0)->count() >= 3; }, 15000))
        << w.findChild<QObject *>("Label_Status")->property("text").toString().toStdString();
    EXPECT_TRUE(messages.isEmpty());
    const QString status = w.findChild<QObject *>("Label_Status")->property("text").toString();
    EXPECT_TRUE(status.startsWith("-> ")) << status.toStdString();
    EXPECT_TRUE(status.endsWith(" - 275")) << status.toStdString();

    // The shown sample is one the simulator sent: one of its first scenario steps.
    bool matched = false;
    for (int second = 0; second < 30 && !matched; ++second) {
        CraneState expected;
        FillFromFrame(expected, sim::craneFrame(sim::craneScenario(second, 7)));
        matched = expected == w.craneState();
    }
    EXPECT_TRUE(matched);
    const CraneState &s = w.craneState();
    const QString labelL = w.findChild<QObject *>("Label_L")->property("text").toString();
    EXPECT_TRUE(labelL.startsWith(QLocale().toString(s.L / 100.0, 'f', 2))) << labelL.toStdString();
    // Chart 1 shows M, the load-moment percentage.
    const QLineSeries *m = w.chartsPanel()->series(0);
    EXPECT_DOUBLE_EQ(m->at(m->count() - 1).y(), double(w.chartValues()[ChartM]));

    // Off: the reader closes the port, the fill turns silver.
    w.Rectangle_ON_OFFClick();
    EXPECT_FALSE(w.exchangeOn());
    EXPECT_FALSE(w.updateTimer()->isActive());
    EXPECT_EQ(w.progressColor().name(), "#c0c0c0");
    ASSERT_TRUE(test::waitFor([&] { return w.readerThread() == nullptr; }, 6000));
    EXPECT_EQ(w.findChild<QObject *>("Label_Status")->property("text").toString(),
              QStringLiteral("Порт ") + sim.path + QStringLiteral(" закрыт."));
}

TEST(LiveExchange, UnpluggedSimulatorNeitherCrashesNorHangs)
{
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt"});
    test::ScopedCurrentDir cwd(dir.path());
    auto sim = std::make_unique<test::SimulatorProcess>();
    ASSERT_TRUE(sim->start({"crane", "--step-per-request"}));
    StartOptions o;
    o.intro = false;
    o.port = sim->path;
    TForm_VNT_Main w(o);
    w.setMessageSink([](const QString &) {});
    w.show();
    w.Image_USBClick();
    w.Rectangle_ON_OFFClick();
    ASSERT_TRUE(test::waitFor([&] { return w.chartsPanel()->series(0)->count() >= 1; }, 10000));
    sim.reset(); // the terminal is unplugged
    // An answer that arrived just before the unplug is still handed over and drawn within a
    // pause and a tick; after that the last good sample stays.
    test::waitFor([] { return false; }, 3000);
    const CraneState last = w.craneState();
    test::waitFor([] { return false; }, 3000);
    EXPECT_EQ(w.craneState(), last);
    EXPECT_TRUE(w.exchangeOn());
    w.Rectangle_ON_OFFClick();
    EXPECT_TRUE(test::waitFor([&] { return w.readerThread() == nullptr; }, 6000));
}
