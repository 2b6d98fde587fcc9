#pragma once
// The three stacked parameter charts of the crane page: a scrolling live history or a 50-record
// playback window with a red cursor line at the current record.

#include "crane/chartwindow.h"
#include "crane/cranestate.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <array>

class QChart;
class QChartView;
class QComboBox;
class QLineSeries;
class QToolButton;
class QValueAxis;

namespace vnt {

class ChartsPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCharts = 3;

    explicit ChartsPanel(QWidget *parent = nullptr);
    ~ChartsPanel() override;

    // Clears the three parameter lists, appends `names` to each and selects def1..def3, which
    // retitles and empties each chart. A default outside the list leaves that list unselected and
    // the chart's title and parameter index as they were.
    void fillParameterLists(const QStringList &names, int def1, int def2, int def3);

    // Empties every line and cursor series (mode change).
    void clearCharts();

    // Live mode: one new sample per chart, value = v[parameter index]; a scrolling window of 51
    // points whose X keeps counting up (restarting at 0 after 36000). Colours green, red, blue.
    void AppendLiveChartPoints(const ChartValues &v);

    // Playback and service polls: draws columns 0..columns-1 of the window (X = column x,
    // Y = its value of the chart's parameter) and a red cursor at X = currentFrame from the
    // smallest Y - 1 to the largest Y + 1. `columns` is clamped to 0..50; 0 draws empty charts.
    // Colours green, brown, blue.
    void DrawChartsFromWindow(const ChartWindow &w, int currentFrame, int columns = kChartWindowColumns);

    // Parameter index (0..17, the chart's "tag") of chart 0..2; -1 for another chart number.
    int parameterIndex(int chart) const;
    QLineSeries *series(int chart) const;
    QLineSeries *cursorSeries(int chart) const;
    QComboBox *parameterList(int chart) const;
    QChartView *chartView(int chart) const;
    QString chartTitle(int chart) const;

    void hideParameterLists();

    // Handlers of the chart icons and lists (chart 0..2).
    void Image_ParClick(int chart);
    void ComboBox_ParChange(int chart, int index);

    // Title colours: green, brown, blue.
    static QColor titleColor(int chart);
    static QColor playbackColor(int chart);
    static QColor liveColor(int chart);
    static QColor cursorColor();

private:
    struct Chart
    {
        QChartView *view = nullptr;
        QChart *chart = nullptr;
        QLineSeries *series = nullptr;
        QLineSeries *cursor = nullptr;
        QValueAxis *axisX = nullptr;
        QValueAxis *axisY = nullptr;
        QToolButton *icon = nullptr;
        QComboBox *list = nullptr;
    };

    void buildChart(int c);
    bool validChart(int chart) const { return chart >= 0 && chart < kCharts; }
    void setSeriesColor(int c, const QColor &color);
    void setAxes(int c, double minX, double maxX, double minY, double maxY);
    void placeList(int c);

    std::array<Chart, kCharts> m_charts;
};

} // namespace vnt
