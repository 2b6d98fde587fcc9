// Cost of one crane view redraw (ShowCraneState) on a shown offscreen widget, with samples that
// change every call the way a playing recording does.
#include "crane/tables.h"
#include "crane/ui/craneview.h"

#include <QApplication>
#include <QDir>

#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<vnt::CraneState> makeSamples()
{
    std::vector<vnt::CraneState> samples;
    for (int i = 0; i < 256; ++i) {
        vnt::CraneState s;
        const double t = i / 256.0 * 2 * M_PI;
        s.AL = static_cast<int16_t>(4000 + 3500 * std::sin(t));
        s.L = static_cast<int16_t>(1500 + 1000 * std::sin(t * 2));
        s.R = static_cast<int16_t>(s.L * std::cos(s.AL / 100.0 * M_PI / 180.0));
        s.Q = static_cast<int16_t>(i * 10);
        s.P = static_cast<int16_t>(i * 37);
        s.G = static_cast<int16_t>(i * 14);
        s.M = static_cast<uint8_t>(i % 130);
        s.N = static_cast<uint8_t>(i);
        s.GH = static_cast<uint8_t>(i % 7);
        s.DV_lo = static_cast<uint8_t>(i);
        s.DV_hi = static_cast<uint8_t>(255 - i);
        s.VR_hi = static_cast<uint8_t>(i * 3);
        s.KOC_hi = (i % 3) ? 0x08 : 0x00;
        s.ERR = static_cast<uint8_t>(i % 11 == 0 ? i % 20 : 0);
        s.time = QStringLiteral("12.12.2026 10:%1:%2").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        samples.push_back(s);
    }
    return samples;
}

// A shown crane view with the ЛИР error table and a chart window for the boom arrows.
struct Fixture
{
    vnt::CraneView view;
    QStringList table;
    vnt::ChartWindow window{};
    vnt::CraneViewContext ctx{&table, &window, 100, 3, false};
    std::vector<vnt::CraneState> samples = makeSamples();

    Fixture()
    {
        view.resize(1000, 750);
        view.show();
        QCoreApplication::processEvents();
        vnt::loadErrorTable(QStringLiteral(VNT_DATA_DIR), vnt::errorTableFile(vnt::DeviceType::Lir90C), table);
    }
};

void BM_ShowCraneState(benchmark::State &st)
{
    Fixture f;
    auto &[view, table, window, ctx, samples] = f;
    size_t i = 0;
    for (auto _ : st) {
        window[23].values[vnt::ChartL] = samples[i].L / 100.0;
        view.ShowCraneState(samples[i], ctx);
        window[22].values[vnt::ChartL] = samples[i].L / 100.0;
        i = (i + 1) % samples.size();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ShowCraneState);

// Redraw plus the repaint it causes, as the event loop would do it after each tick.
void BM_ShowCraneStateAndPaint(benchmark::State &st)
{
    Fixture f;
    auto &[view, table, window, ctx, samples] = f;
    size_t i = 0;
    for (auto _ : st) {
        view.ShowCraneState(samples[i], ctx);
        QCoreApplication::processEvents();
        i = (i + 1) % samples.size();
    }
}
BENCHMARK(BM_ShowCraneStateAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return vnt::bench::runBenchmarks(argc, argv);
}
