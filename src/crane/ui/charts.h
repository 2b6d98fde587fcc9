#pragma once
// The three stacked parameter charts of the crane page: a scrolling live history or a 50-record
// playback window with a red cursor line at the current record.
//
// Reading a chart: hovering shows a crosshair with the value and the sample's time; the wheel
// zooms the time axis of all three charts, dragging pans it, a double click returns to following
// the data; live charts can be paused while the exchange goes on; periods with an error code are
// shaded; the right button copies the chart, saves it as PNG or its shown samples as CSV. The
// live samples of the last hour are kept, so a chart that is switched to another parameter is
// redrawn from what was already received.

#include "crane/chartshistory.h"
#include "crane/chartwindow.h"
#include "crane/cranestate.h"

#include <QChartView>
#include <QColor>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QChart;
class QComboBox;
class QGraphicsItem;
class QLineSeries;
class QToolButton;
class QValueAxis;

namespace vnt {

// A tick label of a chart axis: where it stands (in axis values) and what it says.
struct ChartTick
{
    double value = 0;
    QString text;
};

// What a chart draws itself, as part of the plot (so every partial repaint of the scene is
// clean): the error bands under the curve, the tick labels of both axes in the Russian number
// form (or as times), the X axis title and the playback cursor across the whole plot height.
// Qt Charts' own axis labels are off: laying them out again at every range change was most of
// a playback tick.
class ChartDecor;

// One chart's view: mouse handling, the decorations of the plot and the crosshair over it.
class ChartPlotView : public QChartView
{
    Q_OBJECT
public:
    ChartPlotView(QChart *chart, QWidget *parent);

    void setErrorSpans(const QList<ChartSpan> &spans);
    const QList<ChartSpan> &errorSpans() const { return m_spans; }
    // The playback cursor at record X (none: hidden).
    void setCursorX(std::optional<double> x);
    std::optional<double> cursorX() const { return m_cursorX; }
    // How X values read on the tick labels (empty text: no label there) and the axis title.
    using XLabel = std::function<QString(double x)>;
    void setXLabels(XLabel fn, const QString &title);
    QString xTitle() const { return m_xTitle; }
    // The tick labels as drawn now.
    QList<ChartTick> xTicks() const;
    QList<ChartTick> yTicks() const;
    // Drops the crosshair, or puts it back on the point under the pointer after the curve moved
    // under a still pointer (a redraw, scrolling, a dialog closed over the chart).
    void refreshHover();
    // The grid: X ticks every `step` from 0, `count` Y ticks from the axis's bottom to its top.
    void setXTickStep(double step);
    void setYTickCount(int count);
    // Repaints the decorations after an axis moved.
    void rangesChanged();
    // Makes room in the chart's margins for the tick labels (after a Y range change).
    void fitMargins();
    // Text of the crosshair for a point under the pointer (empty: no crosshair there).
    using HoverText = std::function<QString(const QPointF &point)>;
    void setHoverText(HoverText fn) { m_hoverText = std::move(fn); }
    // The point the crosshair sits on, when it is shown.
    std::optional<QPointF> crosshairPoint() const { return m_crossPoint; }
    QString crosshairText() const { return m_crossText; }
    // Puts the crosshair at the series point nearest to widget position `pos` (as a hover does).
    void hoverAt(const QPoint &pos);

signals:
    void zoomRequested(double factor, double anchorX);
    void panRequested(double deltaX);
    void followRequested();
    void contextMenuRequested(const QPoint &globalPos);

protected:
    void wheelEvent(QWheelEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    QLineSeries *mainSeries() const;
    friend class ChartDecor;

    ChartDecor *m_bands = nullptr;
    ChartDecor *m_decor = nullptr;
    QList<ChartSpan> m_spans;
    std::optional<double> m_cursorX;
    XLabel m_xLabel;
    QString m_xTitle;
    int m_leftMargin = -1;
    double m_xStep = 10;
    int m_yTickCount = 5;
    HoverText m_hoverText;
    std::optional<QPointF> m_crossPoint;
    QString m_crossText;
    bool m_dragging = false;
    QPointF m_dragStart;
};

class ChartsPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCharts = 3;

    explicit ChartsPanel(QWidget *parent = nullptr);
    ~ChartsPanel() override;

    // Clears the three parameter lists, appends `names` to each and selects def1..def3 (or, for
    // a chart, its preferred parameter when that name is in the list), which retitles each chart
    // and redraws it from the samples already held. A default outside the list leaves that list
    // unselected and the chart's title and parameter index as they were.
    void fillParameterLists(const QStringList &names, int def1, int def2, int def3);

    // Parameters (by name) a chart takes when its list is filled and holds the name; a user's
    // choice becomes the chart's preferred parameter. Empty names: the default.
    void setPreferredParameters(const QStringList &names);
    QStringList preferredParameters() const;

    // Empties every line and cursor series and the live history (mode change).
    void clearCharts();

    // Live mode: one new sample per chart, value = v[parameter index]; a scrolling window of 51
    // points whose X keeps counting up (restarting at 0 after 36000). Colours green, red, blue.
    // The sample is kept in the live history with `time` (now when invalid).
    void AppendLiveChartPoints(const ChartValues &v, const QDateTime &time = QDateTime());

    // Playback and service polls: draws columns 0..columns-1 of the window (X = column x,
    // Y = its value of the chart's parameter) and a red cursor at X = currentFrame from the
    // smallest Y - 1 to the largest Y + 1. `columns` is clamped to 0..50; 0 draws empty charts.
    // Colours green, brown, blue.
    void DrawChartsFromWindow(const ChartWindow &w, int currentFrame, int columns = kChartWindowColumns);

    // Time text of a playback record for the crosshair (the record source's own text).
    void setRecordTimeLookup(std::function<QString(int frame)> lookup) { m_recordTime = std::move(lookup); }

    // Parameter index (0..17, the chart's "tag") of chart 0..2; -1 for another chart number.
    int parameterIndex(int chart) const;
    QLineSeries *series(int chart) const;
    QLineSeries *cursorSeries(int chart) const;
    QComboBox *parameterList(int chart) const;
    ChartPlotView *chartView(int chart) const;
    QString chartTitle(int chart) const;
    QValueAxis *axisX(int chart) const;
    QValueAxis *axisY(int chart) const;
    const ChartHistory &history() const { return m_history; }

    void hideParameterLists();

    // Handlers of the chart icons and lists (chart 0..2).
    void Image_ParClick(int chart);
    void ComboBox_ParChange(int chart, int index);

    // Reading the charts. Zoom: factor < 1 narrows the time axis around anchorX; pan: moves it.
    // Both stop following the data until follow() (a double click).
    void zoomX(double factor, double anchorX);
    void panX(double deltaX);
    void follow();
    bool following() const { return m_following; }
    // Pausing the live charts; the pause button always shows this state.
    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    QToolButton *pauseButton() const { return m_pause; }
    // The playback window comes from a live source (a service's last messages): the X axis then
    // counts messages instead of saying "запись №".
    void setWindowLive(bool live);

    // Exports of one chart: the picture, and its shown samples (time, X, value).
    QImage chartImage(int chart) const;
    void copyChart(int chart) const;
    bool saveChartPng(int chart, const QString &path) const;
    QByteArray shownSamplesCsv(int chart) const;
    bool saveChartCsv(int chart, const QString &path, QString *error = nullptr) const;

    // Title colours: green, brown, blue.
    static QColor titleColor(int chart);
    static QColor playbackColor(int chart);
    static QColor liveColor(int chart);
    static QColor cursorColor();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    struct Chart
    {
        ChartPlotView *view = nullptr;
        QChart *chart = nullptr;
        QLineSeries *series = nullptr;
        QLineSeries *cursor = nullptr;
        QValueAxis *axisX = nullptr;
        QValueAxis *axisY = nullptr;
        QToolButton *icon = nullptr;
        QComboBox *list = nullptr;
    };
    enum class Source { None, Live, Playback };

    void buildChart(int c);
    bool validChart(int chart) const { return chart >= 0 && chart < kCharts; }
    void setSeriesColor(int c, const QColor &color);
    void setAxes(int c, double minX, double maxX, const QList<QPointF> &points);
    void placeList(int c);
    void redrawLive();
    void redrawPlayback();
    void redrawChart(int c);
    QString hoverText(int c, const QPointF &point) const;
    void showContextMenu(int c, const QPoint &globalPos);
    QString xTitle() const;
    void applyXLabels();
    // Time axis range shown now: the user's while not following.
    std::pair<double, double> liveRange() const;
    std::pair<double, double> playbackRange() const;

    std::array<Chart, kCharts> m_charts;
    QStringList m_preferred{QString(), QString(), QString()};
    ChartHistory m_history;
    Source m_source = Source::None;
    // The last playback window drawn, so a parameter change redraws at once.
    ChartWindow m_window{};
    int m_windowColumns = 0;
    int m_windowFrame = 0;
    std::function<QString(int)> m_recordTime;
    bool m_following = true;
    bool m_paused = false;
    bool m_windowLive = false;
    double m_viewMin = 0;
    double m_viewMax = 0;
    QToolButton *m_pause = nullptr;
};

} // namespace vnt
