#pragma once
// The 50-sample chart window: per column the 18 chart values (rows 0..17, row = chart parameter
// index) and the sample's frame number as its X value.

#include "crane/cranestate.h"

#include <array>

namespace vnt {

struct ChartColumn
{
    ChartValues values{};
    double x = 0;
};

constexpr int kChartWindowColumns = 50;
using ChartWindow = std::array<ChartColumn, kChartWindowColumns>;

inline void clearChartWindow(ChartWindow &w)
{
    w.fill(ChartColumn{});
}

} // namespace vnt
