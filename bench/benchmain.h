#pragma once
// Shared entry of the benchmark programs: a QApplication (offscreen unless a display or a
// platform was asked for), then Google Benchmark.

#include <QApplication>
#include <QFile>
#include <benchmark/benchmark.h>

#include <functional>

namespace vnt::bench {

inline int runBenchmarks(int argc, char **argv, const std::function<void()> &before = {},
                         const std::function<void()> &after = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (before)
        before();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after)
        after();
    return 0;
}

// The process's memory high-water mark (VmHWM) in megabytes; 0 where the system does not say.
inline double peakMegabytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// What a benchmark that writes a workbook reports besides its time: the peak memory and the size
// of the file it wrote.
inline void countWorkbook(benchmark::State &state, const QString &path)
{
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["xlsx_KB"] = double(QFile(path).size()) / 1024.0;
}

} // namespace vnt::bench
