// The truck view offscreen: one case per banner state, the switched-off unit, the wheels, and the
// main window's ЗКТ branches of the update tick (live and playback).
#include "app/ui/vnt_main.h"
#include "crane/ui/charts.h"
#include "zkt/ui/truckview.h"
#include "support/testutil.h"

#include <QDialog>
#include <QLineSeries>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Builds a state with a fixed threshold of 1500 and a fixed time stamp, so the label checks below
// compare against constants; only level, status and speed vary, and the default speed "0.0" keeps
// the wheels still.
ZktState sample(uint16_t level, uint8_t status, const QString &speed = "0.0")
{
    ZktState s;
    s.level = level;
    s.status = status;
    s.threshold = 1500;
    s.speed = speed;
    s.time = "31.01.2024 10:15:00";
    return s;
}

} // namespace

TEST(TruckView, EveryBannerState)
{
    TruckView v;
    v.resize(700, 600);
    v.show();
    // Before any sample arrives the view shows the grey waiting banner.
    EXPECT_EQ(v.bannerText(), QStringLiteral("ОЖИДАНИЕ ДАННЫХ"));
    EXPECT_EQ(v.bannerColor().name(), "#c0c0c0");

    // Each row is one sample and the banner text, colour, body position and LEP and safety
    // pictures it must produce; the rows run in order on the same view, and the loop leaves the
    // last, switched-off state in place for the checks after it.
    const struct {
        uint16_t level;
        uint8_t status;
        const char *text;
        const char *color;
        bool raised;
        const char *lep;
        const char *sf;
    } rows[] = {
        {300, 0x40, "НОРМА", "#008000", false, "zkt_lep_off", "zkt_sf_ok"},
        {300, 0x41, "КУЗОВ ПОДНЯТ", "#008000", true, "zkt_lep_off", "zkt_sf_ok"},
        {2200, 0x48, "ОБНАРУЖЕНА ЛЭП", "#ffa500", false, "zkt_lep_on", "zkt_sf_ok"},
        {2200, 0x4D, "КУЗОВ ПОДНЯТ ПОД ЛЭП", "#ff0000", true, "zkt_lep_on", "zkt_sf_alarm"},
        {4001, 0x09, "ЗКТ ОТКЛЮЧЕН", "#ff0000", true, "zkt_lep_on", "zkt_sf_ok"},
    };
    for (const auto &r : rows) {
        // Every row uses speed "30", so each state must also show the speed label with its unit.
        v.ShowZktState(sample(r.level, r.status, "30"));
        SCOPED_TRACE(r.text);
        EXPECT_EQ(v.bannerText(), QString::fromUtf8(r.text));
        EXPECT_EQ(v.bannerColor().name(), r.color);
        EXPECT_EQ(v.bodyRaised(), r.raised);
        EXPECT_EQ(v.lepPicture(), r.lep);
        EXPECT_EQ(v.sfPicture(), r.sf);
        EXPECT_EQ(v.labelText("Label_DataTimeZKT"), "31.01.2024 10:15:00");
        EXPECT_EQ(v.labelText("Label_ZKT_speed"), QStringLiteral("30 км/ч"));
    }
    // The last one: switched off, the values hidden.
    EXPECT_EQ(v.labelText("Label_LEP"), " ...");
    // The hidden values differ: the LEP and threshold labels read " ..." with a leading space, the
    // K2 label "..." without one.
    EXPECT_EQ(v.labelText("Label_POROG"), " ...");
    EXPECT_EQ(v.labelText("Label_ZKT_K2"), "...");

    // A lost link greys the banner and stops the wheels; the next sample brings its own state back.
    v.ShowZktState(sample(300, 0x08, "30"));
    // setNoData(true) overrides a sample that has speed 30, so the wheels stop whatever the stored
    // state says; setNoData(false) then rebuilds the banner from that stored sample (status 0x08
    // at level 300 gives the orange LEP banner, as 0x48 did at 2200).
    v.setNoData(true);
    EXPECT_EQ(v.bannerText(), QStringLiteral("НЕТ ДАННЫХ"));
    EXPECT_EQ(v.bannerColor().name(), "#808080");
    EXPECT_FALSE(v.wheelsRunning());
    EXPECT_TRUE(v.greyedOut());
    v.setNoData(false);
    EXPECT_EQ(v.bannerText(), QStringLiteral("ОБНАРУЖЕНА ЛЭП"));
    EXPECT_EQ(v.bannerColor().name(), "#ffa500");
    EXPECT_FALSE(v.greyedOut());
    // Another source: none of this unit's values stay.
    v.showWaiting(QStringLiteral("ОЖИДАНИЕ ДАННЫХ"));
    // The speed falls back to a dash and the body is drawn lowered.
    EXPECT_EQ(v.labelText("Label_ZKT_speed"), QStringLiteral("—"));
    EXPECT_FALSE(v.bodyRaised());

    // A new sample fills the labels again; a level of 3000 shows as 12000 on the LEP label, so
    // that label is not the raw level, while the threshold label is the sample's 1500.
    v.ShowZktState(sample(3000, 0x30));
    EXPECT_EQ(v.labelText("Label_LEP"), "12000");
    EXPECT_EQ(v.labelText("Label_POROG"), "1500");
    EXPECT_EQ(v.labelText("Label_ZKT_D1"), "0");
}

TEST(TruckView, WheelsFollowTheSpeed)
{
    TruckView v;
    v.show();
    // At 12.5 km/h one wheel turn lasts 4800 ms and at 60 km/h 1000 ms, both equal to 60000
    // divided by the speed; each of the three wheel animations must carry that same duration.
    v.ShowZktState(sample(300, 0, "12.5"));
    EXPECT_TRUE(v.wheelsRunning());
    EXPECT_EQ(v.wheelTurnMs(), 4800);
    for (const char *name : {"FloatAnimation_ZKT_kP", "FloatAnimation_ZKT_kZ1", "FloatAnimation_ZKT_kZ2"}) {
        auto *a = v.findChild<QPropertyAnimation *>(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->duration(), 4800) << name;
    }
    // "60,0" with a comma is read as 60, so both decimal separators are accepted.
    v.ShowZktState(sample(300, 0, "60,0"));
    EXPECT_TRUE(v.wheelsRunning());
    EXPECT_EQ(v.wheelTurnMs(), 1000);
    // Zero speed, a switched-off unit (level 4001) even at 40 km/h, and a speed that is not a
    // number all stop the wheels.
    v.ShowZktState(sample(300, 0, "0.0"));
    EXPECT_FALSE(v.wheelsRunning());
    v.ShowZktState(sample(300, 0, "40"));
    v.ShowZktState(sample(4001, 0, "40")); // switched off
    EXPECT_FALSE(v.wheelsRunning());
    v.ShowZktState(sample(300, 0, "не число"));
    EXPECT_FALSE(v.wheelsRunning());
}

namespace {

class ZktWindowTest : public ::testing::Test
{
protected:
    // Copies the data files into a temporary directory and makes it the current directory before
    // the window is built, so the window works on those copies; the intro is off so the window is
    // usable at once.
    void SetUp() override
    {
        test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", "errZKT.vnt", "grfZKT.vnt", "cmdZKT.tlx"});
        cwd = std::make_unique<test::ScopedCurrentDir>(dir.path());
        StartOptions o;
        o.intro = false;
        w = std::make_unique<TForm_VNT_Main>(o);
        // The list collects every message the window reports, in order, so tests can check them by
        // position.
        w->setMessageSink([this](const QString &t) { messages << t; });
        w->resize(1400, 900);
        w->show();
    }

    // Declared before cwd and w: members are destroyed in reverse order, so the window goes first,
    // then the previous current directory comes back, and the temporary directory is removed last.
    QTemporaryDir dir;
    std::unique_ptr<test::ScopedCurrentDir> cwd;
    std::unique_ptr<TForm_VNT_Main> w;
    QStringList messages;
};

} // namespace

TEST_F(ZktWindowTest, PlaybackChartsTheZktWindow)
{
    // Levels run from 100 to 159, one per record index, and the status switches to 0x09 from
    // record 30 on, so early and late records show different banners and relay values.
    std::vector<ZktState> records(60);
    for (int i = 0; i < 60; ++i)
        records[size_t(i)] = sample(uint16_t(100 + i), i >= 30 ? 0x09 : 0x00, "10");
    // Report mode, then the ЗКТ page and its tables, are set up before the playback source is
    // handed over and the ticks start.
    w->Image_RPTClick();
    w->RoundRect_ERRDblClick(); // the ЗКТ page and tables
    w->setPlaybackSource(std::make_unique<MemoryZktSource>(records), 2);
    // One tick steps the playback; the shown level is 101, so the first tick lands on record 1,
    // not 0.
    w->Timer_UpDataTimer();
    EXPECT_EQ(w->truckView()->bannerText(), QStringLiteral("НОРМА"));
    EXPECT_EQ(w->zktState().level, 101);

    // Moving the frame counter jumps straight to record 40 (level 140, status 0x09); at this low
    // level 0x09 gives the raised-under-LEP banner, whereas at level 4001 the same status shows
    // the switched-off one.
    w->findChild<QObject *>("NumberBox_CounterKADR")->setProperty("value", 40);
    EXPECT_EQ(w->truckView()->bannerText(), QStringLiteral("КУЗОВ ПОДНЯТ ПОД ЛЭП"));
    // Chart 0 shows the level of the last 50 records (record 40 is near the end), chart 1 relay K2.
    const QLineSeries *level = w->chartsPanel()->series(0);
    // The chart spans 50 records ending at the last: x runs from record 10 to 59 and y is each
    // record's level, 100 plus the index; relay K2 goes from 0 at record 10 to 1 at record 59
    // because the status changes at record 30.
    ASSERT_EQ(level->count(), 50);
    EXPECT_EQ(level->at(0), QPointF(10, 110));
    EXPECT_EQ(level->at(49), QPointF(59, 159));
    const QLineSeries *k2 = w->chartsPanel()->series(1);
    EXPECT_EQ(k2->at(0).y(), 0);
    EXPECT_EQ(k2->at(49).y(), 1);
}

namespace {

// Records in memory of which one cannot be read.
class BrokenRecordSource : public MemoryZktSource
{
public:
    BrokenRecordSource(std::vector<ZktState> records, int broken)
        : MemoryZktSource(std::move(records)), m_broken(broken)
    {
    }
    // Each call sets or clears the error, so zktDecodeError describes only the latest decode; the
    // broken frame fails before the base class is asked, and every other frame decodes exactly as
    // the base does.
    bool decodeZktRecord(int frame, ZktState &state) override
    {
        m_error = frame == m_broken ? QStringLiteral("запись %1 повреждена").arg(frame) : QString();
        return m_error.isEmpty() && MemoryZktSource::decodeZktRecord(frame, state);
    }
    QString zktDecodeError() const override { return m_error; }

private:
    int m_broken;
    QString m_error;
};

} // namespace

TEST_F(ZktWindowTest, PlaybackStopsAtARecordItCannotRead)
{
    // Ten identical records that show the LEP banner, so after the failure the page still shows
    // what the last good record left.
    std::vector<ZktState> records(10, sample(500, 0x08, "5"));
    w->Image_RPTClick();
    w->RoundRect_ERRDblClick();
    w->setPlaybackSource(std::make_unique<BrokenRecordSource>(records, 3), 2);
    // Starts the playback timer; the test then waits up to five seconds for the failure message.
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(test::waitFor([&] { return !messages.isEmpty(); }, 5000));
    EXPECT_EQ(messages.first(), QStringLiteral("запись 3 повреждена"));
    // Playback stops on the unreadable record: the frame counter stays at 3 and the update timer
    // is no longer active.
    EXPECT_EQ(w->currentFrame(), 3);
    EXPECT_FALSE(w->updateTimer()->isActive());
    // The last good record stays on the page.
    EXPECT_EQ(w->truckView()->bannerText(), QStringLiteral("ОБНАРУЖЕНА ЛЭП"));
}

TEST_F(ZktWindowTest, SettingsButtonRefusesOutsideUsb)
{
    // In report mode the settings button refuses with the first message; in API mode with no
    // object chosen it asks for one; neither case opens the tuning dialog.
    w->Image_RPTClick();
    w->Image_ZKT_SetingClick();
    EXPECT_EQ(messages.value(0), QStringLiteral("Настройка ЗКТ возможна только через API или USB!"));
    w->Image_APIClick();
    w->Image_ZKT_SetingClick();
    EXPECT_EQ(messages.value(1), QStringLiteral("Объект не подключен!\n Выберете объект для настройки."));
    EXPECT_EQ(w->findChild<QDialog *>("Form_ZKT_Tun"), nullptr);
}
