// One update tick of the station's main window, measured end to end on the real widgets
// (offscreen): a live tick (decode the received block, append three chart points, redraw the
// crane) and a playback tick over a 10 000-record source (51 decodes, window fill, chart and
// crane redraw).
#include "app/ui/vnt_main.h"
#include "crane/playback.h"
#include "crane/ui/charts.h"
#include "link/terminalprotocol.h"

#include <QLineSeries>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include "benchmain.h"

#include <benchmark/benchmark.h>

using namespace vnt;

namespace {


std::unique_ptr<TForm_VNT_Main> makeWindow()
{
    StartOptions o;
    o.intro = false;
    auto w = std::make_unique<TForm_VNT_Main>(o);
    w->setMessageSink([](const QString &) {});
    w->resize(1600, 1000);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

void liveTicks(benchmark::State &state, bool paint)
{
    auto w = makeWindow();
    w->Image_USBClick();
    int i = 0;
    for (auto _ : state) {
        ++i;
        // A whole, intact terminal frame (the tick refuses anything else), its values moving.
        QByteArray payload(259, '\0');
        const uint16_t al = uint16_t(1000 + (i % 5000));
        payload[120 - 16] = char(al & 0xFF);
        payload[121 - 16] = char(al >> 8);
        payload[112 - 16] = char(i % 120);
        payload[96 - 16] = char(i & 0xFF);
        payload[107 - 16] = 0x08;
        QByteArray block = buildNtcFrame(payload);
        block.append(QByteArray(1024 - block.size(), '\0'));
        w->deliverBlock(block, 275, QStringLiteral("-> tick"));
        w->Timer_UpDataTimer();
        w->updateTimer()->stop();
        if (i == 1 && w->chartsPanel()->series(0)->count() != 1)
            state.SkipWithError("the live tick did not take the frame");
        if (paint)
            w->repaint(); // the whole 1600x1000 window, synchronously
    }
}
void BM_LiveTick(benchmark::State &state) { liveTicks(state, false); }
void BM_LiveTickPainted(benchmark::State &state) { liveTicks(state, true); }
BENCHMARK(BM_LiveTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveTickPainted)->Unit(benchmark::kMillisecond);

void playbackTicks(benchmark::State &state, bool paint)
{
    auto w = makeWindow();
    w->Image_RPTClick();
    std::vector<CraneState> records(10000);
    for (int i = 0; i < 10000; ++i) {
        records[i].AL = int16_t(1000 + (i * 7) % 6000);
        records[i].L = int16_t(1050 + (i * 3) % 1500);
        records[i].M = uint8_t(i % 110);
        records[i].Q = int16_t((i * 11) % 400);
        records[i].KOC_hi = 0x08;
    }
    w->setPlaybackSource(std::make_unique<MemoryRecordSource>(std::move(records)), 1);
    int frame = 1;
    for (auto _ : state) {
        // Paused ticks: one decode, the 50-record window, charts and crane redrawn.
        frame = frame % 9990 + 1;
        w->findChild<QObject *>(QStringLiteral("NumberBox_CounterKADR"))->setProperty("value", frame);
        if (paint)
            w->repaint();
    }
}
void BM_PlaybackTick(benchmark::State &state) { playbackTicks(state, false); }
void BM_PlaybackTickPainted(benchmark::State &state) { playbackTicks(state, true); }
BENCHMARK(BM_PlaybackTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackTickPainted)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    return vnt::bench::runBenchmarks(argc, argv, [&dir] {
        // The main window reads its tables from the program folder.
        for (const QString &name : {QStringLiteral("errks90.vnt"), QStringLiteral("grfks90.vnt")})
            QFile::copy(QDir(QStringLiteral(VNT_DATA_DIR)).filePath(name), dir.filePath(name));
        QDir::setCurrent(dir.path());
    });
}
