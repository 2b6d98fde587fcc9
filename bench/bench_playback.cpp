// Cost of one playback tick (decode the current record, refill the 50-record chart window, draw
// the three charts) and of one live chart tick, on a shown offscreen charts panel.
// The "Painted" variants also render the whole 700x700 panel into a pixmap, the painting the
// event loop does after a tick.

#include "crane/playback.h"
#include "crane/ui/charts.h"

#include <QApplication>
#include <QStringList>

#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace vnt;

namespace {

// Built on the first call only and kept in a function-local static, so every benchmark in the
// process reads the same 10 000 records and later calls return the same pointer.
MemoryRecordSource *liftSource()
{
    static std::unique_ptr<MemoryRecordSource> source;
    if (!source) {
        std::vector<CraneState> records(static_cast<size_t>(10000));
        for (size_t i = 0; i < records.size(); ++i) {
            CraneState &s = records[i];
            // t grows by 1/40 per record, so the sin(t) curves repeat about every 2π·40 ≈ 251
            // records, while the t/3 and t/5 curves change more slowly.
            const double t = double(i) / 40.0;
            s.Q = int16_t(std::lround(500 + 400 * std::sin(t)));
            s.L = int16_t(std::lround(2000 + 800 * std::sin(t / 3)));
            s.M = uint8_t(std::lround(55 + 40 * std::sin(t)));
            s.AL = int16_t(std::lround(4500 + 2000 * std::cos(t / 5)));
            // The minute field wraps at 60: record 3725 gives 3725 / 60 % 60 = 2 and 3725 % 60 =
            // 5, so "01.02.2024 10:02:05".
            s.time = QStringLiteral("01.02.2024 10:%1:%2").arg(i / 60 % 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'));
        }
        source = std::make_unique<MemoryRecordSource>(std::move(records));
    }
    return source.get();
}

// Owned by main(): widgets must go before the application object does.
std::unique_ptr<ChartsPanel> g_panel;

// Creates the panel once and shares it across benchmarks; processing events after show() keeps the
// initial show from falling inside any timed loop.
ChartsPanel *shownPanel()
{
    if (!g_panel) {
        g_panel = std::make_unique<ChartsPanel>();
        QStringList names;
        for (int i = 0; i < ChartParamCount; ++i)
            names << QStringLiteral("Параметр %1").arg(i);
        g_panel->fillParameterLists(names, ChartM, ChartQ, ChartL);
        g_panel->resize(700, 700);
        g_panel->show();
        QApplication::processEvents();
    }
    return g_panel.get();
}

// Each iteration decodes record cur, refills the chart window around it and draws it; cur then
// steps forward and wraps to 1, never to 0. For example, with 10 000 frames, cur 9999 fails 10000
// < 10000 and goes back to 1.
void playbackTick(benchmark::State &st, bool paint)
{
    MemoryRecordSource &src = *liftSource();
    ChartsPanel *panel = shownPanel();
    CraneState state;
    ChartWindow window{};
    int cur = 1;
    for (auto _ : st) {
        src.decodeRecord(cur, state);
        const int columns = FillPlaybackWindow(src, cur, state, window);
        panel->DrawChartsFromWindow(window, cur, columns);
        if (paint)
            benchmark::DoNotOptimize(panel->grab());
        cur = cur + 1 < src.frameCount() ? cur + 1 : 1;
    }
    // Keeps the decoded record observable, so the decode work cannot be dropped from the loop.
    benchmark::DoNotOptimize(state);
}

// The panel is shared, so its charts are cleared first; otherwise points left by an earlier run
// would change what each append costs.
void liveTick(benchmark::State &st, bool paint)
{
    ChartsPanel *panel = shownPanel();
    panel->clearCharts();
    ChartValues v{};
    int k = 0;
    for (auto _ : st) {
        // Each value uses a different period (9, 13 and 30 ticks), so the three series move
        // independently; at k = 0 they start at 50, 5 and 20.
        v[ChartM] = 50 + 40 * std::sin(k / 9.0);
        v[ChartQ] = 5 + 4 * std::sin(k / 13.0);
        v[ChartL] = 20 + std::sin(k / 30.0);
        panel->AppendLiveChartPoints(v);
        if (paint)
            benchmark::DoNotOptimize(panel->grab());
        ++k;
    }
}

void BM_PlaybackTick(benchmark::State &st) { playbackTick(st, false); }
void BM_PlaybackTickPainted(benchmark::State &st) { playbackTick(st, true); }
void BM_LiveTick(benchmark::State &st) { liveTick(st, false); }
void BM_LiveTickPainted(benchmark::State &st) { liveTick(st, true); }

} // namespace

BENCHMARK(BM_PlaybackTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackTickPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveTickPainted)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // No setup step; the teardown resets g_panel while the application object still exists.
    return vnt::bench::runBenchmarks(argc, argv, {}, [] { g_panel.reset(); });
}
