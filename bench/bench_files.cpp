// Files for analysis: decode throughput of the recorder dumps (a full-size .rps of 270 872 records
// and a .bin of 262 144), the decode table of `vnt-report decode`, one playback tick on a
// full-size .rps (current record, 50-record window, charts, crane view; no repaint), and opening
// a Sensors CSV of 1 000 000 lines up to its first frame, with the process's peak memory.

#include "base/textcodec.h"
#include "crane/playback.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"
#include "reports/analysisfile.h"
#include "reports/decodetable.h"
#include "reports/playbacksources.h"

#include "../tests/reports/reportfixtures.h"
#include "benchmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace vnt;
using namespace vnt::fixtures;

namespace {

QTemporaryDir *g_dir = nullptr;

QString benchFile(const QString &name, const std::function<void(QFile &)> &fill)
{
    const QString path = g_dir->filePath(name);
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        fill(f);
    }
    return path;
}

QString fullRps()
{
    return benchFile(QStringLiteral("КС-1_full.rps"), [](QFile &f) {
        f.write(dump32(kRpsFrames, int(kRpsFirstOffset), [](int n, Record32 &r) {
            r = record32(lirTime(1 + n / 86400 % 28, 1 + n / (86400 * 28) % 12, 24, n / 3600 % 24, n / 60 % 60, n % 60),
                         sampleValues(n));
            return true;
        }));
    });
}

QString fullBin()
{
    return benchFile(QStringLiteral("КС-2_full.bin"), [](QFile &f) {
        f.write(dump32(kBinFrames, 0, [](int n, Record32 &r) {
            r = record32(og2cTime(1 + n / 86400 % 28, 1, 24, n / 3600 % 24, n / 60 % 60, n % 60), sampleValues(n));
            return true;
        }));
    });
}

constexpr int kSensorsLines = 1000000;

QString bigSensors()
{
    benchFile(QStringLiteral("КС-3_Идентификация  2024.01.31 10-15-07.csv"), [](QFile &f) {
        f.write(toCp1251(QStringLiteral("\"Имя\";\"Значение\";\r\n2.1 Тип и модификация ограничителя;ЛИР-90С;\r\n")));
    });
    return benchFile(QStringLiteral("КС-3_Датчики  2024.01.31 10-15-07.csv"), [](QFile &f) {
        QByteArray chunk;
        chunk += toCp1251(kSensorsHeader) + "\r\n";
        for (int i = 1; i < kSensorsLines; ++i) {
            const int s = i % 86400;
            chunk += QStringLiteral("2024-01-%1 %2:%3:%4;%5;800;%6;1800;3;2056;2;5;%7;513;258;0;4500;-50;120;3400;560;1;2;"
                                    "3;4;5;%8;55.751244;37.618423;\r\n")
                         .arg(1 + i / 86400 % 28, 2, 10, QChar('0'))
                         .arg(s / 3600, 2, 10, QChar('0'))
                         .arg(s / 60 % 60, 2, 10, QChar('0'))
                         .arg(s % 60, 2, 10, QChar('0'))
                         .arg(1000 + i % 3000)
                         .arg(i % 5000)
                         .arg(i % 120)
                         .arg(i % 256)
                         .toLatin1();
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
    });
}

std::unique_ptr<RecordSource> openSource(const QString &path, int kind)
{
    AnalysisFileOpener::Options o;
    o.loadTables = false;
    AnalysisOpenResult r = AnalysisFileOpener(o).open(path, kind);
    return std::move(r.source);
}

// Every frame of the dump decoded, time text included; items = frames.
void decodeDump(benchmark::State &st, const QString &path, int kind)
{
    auto src = openSource(path, kind);
    const int n = src->frameCount();
    int valid = 0;
    for (auto _ : st) {
        valid = 0;
        for (int i = 0; i < n; ++i) {
            CraneState s;
            valid += src->decodeRecord(i, s) ? 1 : 0;
            benchmark::DoNotOptimize(s);
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
    st.counters["valid"] = valid;
}

void BM_DecodeRps(benchmark::State &st) { decodeDump(st, fullRps(), AnalysisLirDump); }
void BM_DecodeBin(benchmark::State &st) { decodeDump(st, fullBin(), AnalysisOg2cDump); }

// The whole of `vnt-report decode` after the open: the CSV table of every frame, written out.
void decodeTableToNull(benchmark::State &st, const QString &path, int kind, int last)
{
    FILE *null = std::fopen("/dev/null", "wb");
    for (auto _ : st) {
        auto src = openSource(path, kind);
        const DecodeTableResult r = writeDecodeTable(*src, 1, last, null);
        benchmark::DoNotOptimize(r.frames);
    }
    std::fclose(null);
}

void BM_DecodeTableRps(benchmark::State &st) { decodeTableToNull(st, fullRps(), AnalysisLirDump, kRpsFrames); }
void BM_DecodeTableSensors1M(benchmark::State &st)
{
    decodeTableToNull(st, bigSensors(), AnalysisSensors, kSensorsLines - 1);
}

std::unique_ptr<ChartsPanel> g_panel;
std::unique_ptr<CraneView> g_crane;

// One playback tick without the repaint: the current record, the crane view, the 50-record
// window and the three charts.
void playbackTick(benchmark::State &st, RecordSource &src)
{
    if (!g_panel) {
        g_panel = std::make_unique<ChartsPanel>();
        QStringList names;
        for (int i = 0; i < ChartParamCount; ++i)
            names << QStringLiteral("Параметр %1").arg(i);
        g_panel->fillParameterLists(names, ChartM, ChartQ, ChartL);
        g_panel->resize(700, 700);
        g_panel->show();
        g_crane = std::make_unique<CraneView>();
        g_crane->resize(700, 700);
        g_crane->show();
        QApplication::processEvents();
    }
    CraneState state;
    ChartWindow window{};
    const QStringList errors = {QStringLiteral("E00"), QStringLiteral("E01"), QStringLiteral("E02"), QStringLiteral("E03")};
    const int n = src.frameCount();
    int cur = 1;
    for (auto _ : st) {
        src.decodeRecord(cur, state);
        g_crane->ShowCraneState(state, {&errors, &window, cur, AnalysisLirDump, false});
        const int columns = FillPlaybackWindow(src, cur, state, window);
        g_panel->DrawChartsFromWindow(window, cur, columns);
        // Jump around the file as scrubbing does, not only forward.
        cur = (cur + 7919) % (n - 1) + 1;
    }
}

// On the full-size .rps dump, read by seeking.
void BM_PlaybackTickRps(benchmark::State &st)
{
    auto src = openSource(fullRps(), AnalysisLirDump);
    playbackTick(st, *src);
}

// The same records held in memory, for comparison.
void BM_PlaybackTickMemory(benchmark::State &st)
{
    auto file = openSource(fullRps(), AnalysisLirDump);
    std::vector<CraneState> records(50000);
    for (size_t i = 0; i < records.size(); ++i)
        file->decodeRecord(int(i), records[i]);
    MemoryRecordSource src(std::move(records));
    playbackTick(st, src);
}

// The file's share of a tick: the 51 records decoded, nothing drawn.
void BM_PlaybackDecodeRps(benchmark::State &st)
{
    auto src = openSource(fullRps(), AnalysisLirDump);
    CraneState state;
    ChartWindow window{};
    int cur = 1;
    for (auto _ : st) {
        src->decodeRecord(cur, state);
        FillPlaybackWindow(*src, cur, state, window);
        cur = (cur + 7919) % (kRpsFrames - 1) + 1;
    }
}

qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Opening the 1 000 000-line Sensors file up to the first frame shown: read, index, find the
// partner, decode frame 1 and its 50-record window. Runs first, so the peak covers it alone.
void BM_OpenSensors1M(benchmark::State &st)
{
    const QString path = bigSensors();
    const double fileMb = double(QFile(path).size()) / (1024.0 * 1024.0);
    const qint64 before = peakRssKb();
    for (auto _ : st) {
        AnalysisFileOpener::Options o;
        o.loadTables = false;
        AnalysisOpenResult r = AnalysisFileOpener(o).open(path, AnalysisSensors);
        CraneState s;
        ChartWindow w{};
        r.source->decodeRecord(1, s);
        FillPlaybackWindow(*r.source, 1, s, w);
        benchmark::DoNotOptimize(s);
    }
    st.counters["file_MB"] = fileMb;
    st.counters["peak_RSS_MB"] = double(peakRssKb()) / 1024.0;
    st.counters["peak_growth_MB"] = double(peakRssKb() - before) / 1024.0;
}

} // namespace

BENCHMARK(BM_OpenSensors1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeRps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTableRps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTableSensors1M)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlaybackTickRps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaybackTickMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaybackDecodeRps)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    g_dir = &dir;
    return vnt::bench::runBenchmarks(argc, argv, [] { bigSensors(); }, [] {
        g_panel.reset();
        g_crane.reset();
    });
}
