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
class QLineSeries;
class QToolButton;
class QValueAxis;

namespace vnt {

// One chart's view: mouse handling and what is drawn over the plot (error bands, crosshair).
class ChartPlotView : public QChartView
{
    Q_OBJECT
public:
    ChartPlotView(QChart *chart, QWidget *parent);

    void setErrorSpans(const QList<ChartSpan> &spans);
    const QList<ChartSpan> &errorSpans() const { return m_spans; }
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
    void contextMenuEvent(QContextMenuEvent *e) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    QLineSeries *mainSeries() const;

    QList<ChartSpan> m_spans;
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
    void setPaused(bool paused);
    bool paused() const { return m_paused; }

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
    double m_viewMin = 0;
    double m_viewMax = 0;
    QToolButton *m_pause = nullptr;
};

} // namespace vnt
