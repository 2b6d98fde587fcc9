#pragma once
// Shared entry of the benchmark programs: a QApplication (offscreen unless a display or a
// platform was asked for), then Google Benchmark.

#include <QApplication>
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

} // namespace vnt::bench
