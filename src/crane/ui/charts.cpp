/*
 * Shows three stacked Qt charts, each plotting one chosen parameter. The data comes either from a
 * live sample history that AppendLiveChartPoints fills, or from a playback window that
 * DrawChartsFromWindow hands over. m_source picks the redraw path. Switching source resets
 * following and the X labels. ChartPlotView turns wheel, drag, double click and right click into
 * signals. ChartsPanel answers them by setting m_viewMin/m_viewMax, dropping out of following and
 * redrawing. The axes' own labels and grid are hidden. Two ChartDecor items inside each chart's
 * scene paint the grid, error bands, playback cursor and tick labels from the view's state. The
 * hover crosshair is painted in drawForeground.
 */
#include "crane/ui/charts.h"

#include "crane/playback.h"

#include <QDir>
#include <QLocale>

#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsItem>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSaveFile>
#include <QWheelEvent>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

// Parameter index each chart starts with, stored in its view's tag property until the parameter
// list picks another.
constexpr int kDefaultParams[ChartsPanel::kCharts] = {ChartM, ChartQ, ChartL};
// Dynamic property on each ChartPlotView holding its parameter index. ComboBox_ParChange writes it
// and parameterIndex reads it back.
const char *const kTagProperty = "tag";

// Small "choose the curve" glyph in the chart's colour: a framed mini line chart.
QIcon makeParameterIcon(const QColor &color)
{
    // Painted at twice the logical size with device pixel ratio 2, so the 18x18 glyph stays sharp
    // on high-density screens.
    const qreal dpr = 2.0;
    QPixmap pm(QSize(18, 18) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    // Alpha 28 of 255 gives only a faint tint of the chart colour inside the frame.
    fill.setAlpha(28);
    p.setPen(QPen(color, 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.8, 0.8, 16.4, 16.4), 3, 3);
    // Four points of a zigzag that fits inside the 18x18 frame.
    QPainterPath curve;
    curve.moveTo(3.5, 12.5);
    curve.lineTo(6.5, 8.5);
    curve.lineTo(9.5, 10.5);
    curve.lineTo(14.5, 4.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(curve);
    p.end();
    return QIcon(pm);
}

// -1 from parameterIndex and indices beyond the chart values fail here, and the redraws then empty
// the chart instead of reading past the value array.
bool validParameter(int p)
{
    return p >= 0 && p < ChartParamCount;
}

} // namespace

// The title and the parameter icon keep the playback colour in both modes; between modes only the
// second chart's curve changes, brown in playback and red live.
QColor ChartsPanel::titleColor(int chart)
{
    return playbackColor(chart);
}

// An index outside the three charts gives black instead of reading past the table.
QColor ChartsPanel::playbackColor(int chart)
{
    static const QColor colors[kCharts] = {QColor(0x00, 0x80, 0x00), QColor(0xA5, 0x2A, 0x2A),
                                           QColor(0x00, 0x00, 0xFF)};
    return chart >= 0 && chart < kCharts ? colors[chart] : QColor(Qt::black);
}

// Same table as playbackColor except the second chart, which is pure red while live.
QColor ChartsPanel::liveColor(int chart)
{
    static const QColor colors[kCharts] = {QColor(0x00, 0x80, 0x00), QColor(0xFF, 0x00, 0x00),
                                           QColor(0x00, 0x00, 0xFF)};
    return chart >= 0 && chart < kCharts ? colors[chart] : QColor(Qt::black);
}

// The cursor series pen in buildChart and the cursor ChartDecor paints both use this red.
QColor ChartsPanel::cursorColor()
{
    return QColor(0xFF, 0x00, 0x00);
}

// ---------------------------------------------------------------------------- ChartDecor

namespace {

// Copy of the base font at 8 points, shared by label painting and fitMargins so the measured
// widths match the painted ones.
QFont tickFont(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(8);
    return f;
}

constexpr qreal kBandZ = 1.5;   // over the chart's background, under its grid and curves
constexpr qreal kOverZ = 20;    // over the grid, the axes and the curves
constexpr qreal kLabelGap = 4;  // between the plot's edge and its tick labels
constexpr qreal kIconBottom = 25; // the parameter button covers the chart's top left corner

} // namespace

// Each ChartDecor is a child item of the QChart, so it lives in the chart's scene and moves with
// it. Each view owns two: the Under layer paints grid and error bands, the Over layer paints
// cursor and tick labels. It reads ticks, spans, cursor and X title straight from the view at
// paint time, so the view only has to call update() after changing them.
class ChartDecor : public QGraphicsItem
{
public:
    // Under the curves: the error bands; over them: the cursor and the labels.
    enum class Layer { Under, Over };
    ChartDecor(ChartPlotView *view, QChart *chart, Layer layer)
        : QGraphicsItem(chart), m_view(view), m_chart(chart), m_layer(layer)
    {
        // The Z value is fixed by the layer at construction; it places the item against the
        // chart's own background, grid and series items.
        setZValue(layer == Layer::Under ? kBandZ : kOverZ);
        // Takes no mouse buttons, so presses reach ChartPlotView's own drag, zoom and double-click
        // handling.
        setAcceptedMouseButtons(Qt::NoButton);
        setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, false);
    }

    // The whole chart rect, not just the plot, because tick labels are painted in the margins
    // outside the plot area.
    QRectF boundingRect() const override { return m_chart->rect(); }
    // Must run before the chart's geometry changes take effect in the scene, so the old area is
    // invalidated. It is called from the plotAreaChanged connection.
    void geometryChanged() { prepareGeometryChange(); }

    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF plot = m_chart->plotArea();
        // Before the chart is first laid out the plot area can be empty; nothing is painted then.
        if (!plot.isValid())
            return;
        p->save();
        // Grid first, then bands, so the translucent red tints the grid lines within an error
        // period instead of being crossed by them.
        if (m_layer == Layer::Under) {
            // Error periods: a light red band over the whole plot height.
            p->setClipRect(plot);
            paintGrid(p, plot);
            paintBands(p, plot);
            p->restore();
            return;
        }
        // The cursor stays inside the plot; clipping is then turned off so the labels can reach
        // the margins.
        p->setClipRect(plot);
        paintCursor(p, plot);
        p->setClipping(false);
        paintLabels(p, plot);
        p->restore();
    }

private:
    void paintGrid(QPainter *p, const QRectF &plot)
    {
        p->setPen(QPen(QColor(0xE6, 0xE8, 0xEC), 1));
        for (const ChartTick &t : m_view->yTicks()) {
            // Rounding and adding 0.5 centres the 1-pixel line on a pixel row, e.g. y 103.7
            // becomes 104.5. Without that the line would be smeared over two rows.
            const double y = std::round(m_chart->mapToPosition(QPointF(0, t.value)).y()) + 0.5;
            p->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        for (const ChartTick &t : m_view->xTicks()) {
            const double x = std::round(m_chart->mapToPosition(QPointF(t.value, 0)).x()) + 0.5;
            p->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    }

    void paintBands(QPainter *p, const QRectF &plot)
    {
        // as_const keeps the shared QList from detaching. Ends are sorted with min/max, so a span
        // whose from lies after its to still fills.
        for (const ChartSpan &span : std::as_const(m_view->m_spans)) {
            const double a = m_chart->mapToPosition(QPointF(span.from, 0)).x();
            const double b = m_chart->mapToPosition(QPointF(span.to, 0)).x();
            p->fillRect(QRectF(QPointF(std::min(a, b), plot.top()), QPointF(std::max(a, b), plot.bottom())),
                        QColor(255, 0, 0, 38));
        }
    }

    void paintCursor(QPainter *p, const QRectF &plot)
    {
        // The playback cursor: a line across the whole plot with a marker at each edge, so it
        // never reads as a value of the curve.
        if (m_view->m_cursorX) {
            const double x = m_chart->mapToPosition(QPointF(*m_view->m_cursorX, 0)).x();
            // Half a pixel of slack keeps a cursor lying exactly on the first or last record
            // visible despite rounding of the mapping.
            if (x >= plot.left() - 0.5 && x <= plot.right() + 0.5) {
                // Whole pixels, so the line is crisp pure red at any position.
                p->setRenderHint(QPainter::Antialiasing, false);
                // The 2-unit-wide strip is mapped to device coordinates, and the transform is
                // reset so the fill lands on whole device pixels, at least 2 wide, instead of
                // being antialiased under a scaled transform.
                const QRectF device = p->worldTransform().mapRect(QRectF(x - 1, plot.top(), 2, plot.height()));
                p->save();
                p->resetTransform();
                p->fillRect(QRect(qRound(device.left()), qRound(device.top()), std::max(2, qRound(device.width())),
                                  qRound(device.height())),
                            ChartsPanel::cursorColor());
                p->restore();
                // Antialiasing back on for the two triangle markers.
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(Qt::NoPen);
                p->setBrush(ChartsPanel::cursorColor());
                // Triangles 10 wide and 7 tall, pointing inward from the top and bottom edges of
                // the plot.
                const QPolygonF top{QPointF(x - 5, plot.top()), QPointF(x + 5, plot.top()), QPointF(x, plot.top() + 7)};
                const QPolygonF bottom{QPointF(x - 5, plot.bottom()), QPointF(x + 5, plot.bottom()),
                                       QPointF(x, plot.bottom() - 7)};
                p->drawPolygon(top);
                p->drawPolygon(bottom);
            }
        }
    }

    void paintLabels(QPainter *p, const QRectF &plot)
    {
        // Tick labels of both axes and the X title, in the chart's margins.
        const QFont f = tickFont(m_view->font());
        p->setFont(f);
        const QFontMetricsF fm(f);
        const QColor ink(0x50, 0x55, 0x5E);
        p->setPen(ink);
        for (const ChartTick &t : m_view->yTicks()) {
            const double y = m_chart->mapToPosition(QPointF(0, t.value)).y();
            // Box runs from the chart's left edge to kLabelGap before the plot, right-aligned and
            // centred on the tick's y.
            QRectF box(0, y - fm.height() / 2, plot.left() - kLabelGap, fm.height());
            // The top label stays below the parameter button in the corner.
            if (box.top() < kIconBottom)
                box.moveTop(kIconBottom);
            p->drawText(box, Qt::AlignRight | Qt::AlignVCenter, t.text);
        }
        // The X labels and title share one row just below the plot, in the bottom margin that
        // fitMargins reserves.
        const double rowTop = plot.bottom() + kLabelGap;
        QRectF titleBox;
        if (!m_view->m_xTitle.isEmpty()) {
            QFont tf = f;
            tf.setBold(true);
            const QFontMetricsF tm(tf);
            // 2 extra pixels so rounding of the measured advance cannot clip the last glyph.
            const double w = tm.horizontalAdvance(m_view->m_xTitle) + 2;
            titleBox = QRectF(plot.right() - w, rowTop, w, fm.height());
            p->setFont(tf);
            p->drawText(titleBox, Qt::AlignRight | Qt::AlignTop, m_view->m_xTitle);
            p->setFont(f);
        }
        // Starts far left so the first label always passes the overlap test.
        double lastRight = -1e9;
        for (const ChartTick &t : m_view->xTicks()) {
            const double x = m_chart->mapToPosition(QPointF(t.value, 0)).x();
            const double w = fm.horizontalAdvance(t.text) + 2;
            QRectF box(x - w / 2, rowTop, w, fm.height());
            // A label must start at least 6 px after the previous drawn one; e.g. previous right
            // 100 and this left 104 skips it. Skipped labels do not move lastRight, so the next
            // tick is tested against the last drawn label.
            if (box.left() < lastRight + 6)
                continue; // would run into its neighbour
            // The rightmost label is pulled back inside the chart's right edge instead of being
            // cut off.
            if (box.right() > m_chart->rect().right() - 2)
                box.moveRight(m_chart->rect().right() - 2);
            if (titleBox.isValid() && box.right() > titleBox.left() - 8)
                continue; // the title keeps its place at the right end
            p->drawText(box, Qt::AlignHCenter | Qt::AlignTop, t.text);
            lastRight = box.right();
        }
    }

    ChartPlotView *m_view;
    QChart *m_chart;
    Layer m_layer;
};

// ---------------------------------------------------------------------------- ChartPlotView

ChartPlotView::ChartPlotView(QChart *chart, QWidget *parent) : QChartView(chart, parent)
{
    // Mouse tracking lets mouseMoveEvent update the crosshair without a button held.
    setMouseTracking(true);
    // Both decor items are created as children of the chart, which owns and deletes them.
    m_bands = new ChartDecor(this, chart, ChartDecor::Layer::Under);
    m_decor = new ChartDecor(this, chart, ChartDecor::Layer::Over);
    // A new plot area moves every decoration.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        m_bands->geometryChanged();
        m_decor->geometryChanged();
    });
    setToolTip(QStringLiteral("Колесо мыши — масштаб по времени, перетаскивание — сдвиг,\n"
                              "двойной щелчок — следить за данными, правая кнопка — копировать и сохранить"));
}

// The first series added in buildChart is the data series (the cursor series comes second). Null
// when the chart has no series or the first is not a QLineSeries.
QLineSeries *ChartPlotView::mainSeries() const
{
    const auto list = chart()->series();
    return list.isEmpty() ? nullptr : qobject_cast<QLineSeries *>(list.first());
}

// The live redraw sets the spans on every appended sample; the comparison skips the repaint when
// they did not change.
void ChartPlotView::setErrorSpans(const QList<ChartSpan> &spans)
{
    if (spans == m_spans)
        return;
    m_spans = spans;
    m_bands->update();
}

// Ticks are computed from m_xStep at paint time in xTicks, so a new step only needs a repaint.
void ChartPlotView::setXTickStep(double step)
{
    if (step != m_xStep) {
        m_xStep = step;
        rangesChanged();
    }
}

void ChartPlotView::setYTickCount(int count)
{
    if (count != m_yTickCount) {
        m_yTickCount = count;
        rangesChanged();
    }
}

// Connected to both axes' rangeChanged. Both layers derive positions from the axis ranges, so any
// range change repaints them.
void ChartPlotView::rangesChanged()
{
    m_bands->update();
    m_decor->update();
}

// Only the Over layer paints the cursor, so only it is repainted.
void ChartPlotView::setCursorX(std::optional<double> x)
{
    if (x == m_cursorX)
        return;
    m_cursorX = x;
    m_decor->update();
}

// An empty function makes xTicks fall back to chartTickText; the title is painted at the right end
// of the label row.
void ChartPlotView::setXLabels(XLabel fn, const QString &title)
{
    m_xLabel = std::move(fn);
    m_xTitle = title;
    m_decor->update();
}

namespace {

// First axis of that orientation, or null when there is none or it is not a QValueAxis.
QValueAxis *valueAxis(const QChart *chart, Qt::Orientation o)
{
    const auto axes = chart->axes(o);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}

} // namespace

QList<ChartTick> ChartPlotView::xTicks() const
{
    QList<ChartTick> ticks;
    const QValueAxis *axis = valueAxis(chart(), Qt::Horizontal);
    if (!axis)
        return ticks;
    // A non-positive or NaN step, an inverted range or more than 200 ticks gives no ticks at all,
    // which caps the loop after a wide zoom.
    const double step = m_xStep;
    if (!(step > 0) || !(axis->max() >= axis->min()) || (axis->max() - axis->min()) / step > 200)
        return ticks;
    // Ticks are multiples of the step counted from 0. Min 13, max 37, step 5 gives ceil(2.6) = 3,
    // so 15, 20, 25, 30, 35. The 1e-9 keeps a min of exactly 15 from rounding up to 20.
    const double anchor = 0;
    const QLocale loc = chartLocale();
    for (double v = anchor + std::ceil((axis->min() - anchor) / step - 1e-9) * step; v <= axis->max() + 1e-9; v += step) {
        const QString text = m_xLabel ? m_xLabel(v) : chartTickText(v, step, loc);
        // A tick whose labeller returns empty text is dropped, and paintGrid, which also uses
        // xTicks, draws no grid line there either.
        if (!text.isEmpty())
            ticks.append({v, text});
    }
    return ticks;
}

QList<ChartTick> ChartPlotView::yTicks() const
{
    QList<ChartTick> ticks;
    const QValueAxis *axis = valueAxis(chart(), Qt::Vertical);
    // Fewer than two ticks would divide by zero in the step, so none are made.
    if (!axis || m_yTickCount < 2)
        return ticks;
    // Evenly spaced from min to max inclusive; e.g. range 0..10 with 6 ticks gives step 2 and
    // ticks 0, 2, 4, 6, 8, 10.
    const double step = (axis->max() - axis->min()) / (m_yTickCount - 1);
    const QLocale loc = chartLocale();
    for (int i = 0; i < m_yTickCount; ++i) {
        const double v = axis->min() + i * step;
        ticks.append({v, chartTickText(v, step, loc)});
    }
    return ticks;
}

void ChartPlotView::fitMargins()
{
    // Room on the left for the widest Y label; changed only when it grows or shrinks by a few
    // pixels, as a new margin lays the chart out again.
    const QFontMetricsF fm(tickFont(font()));
    double widest = 0;
    for (const ChartTick &t : yTicks())
        widest = std::max(widest, fm.horizontalAdvance(t.text));
    // Rounded up to a multiple of 6 px: widest 23.5 gives (23.5 + 4 + 4) / 6 = 5.25, which rounds
    // up to 6 steps, so 36. Label width changes inside one 6 px step keep the margin and avoid a
    // relayout.
    const int left = int(std::ceil((widest + kLabelGap + 4) / 6.0)) * 6;
    if (left != m_leftMargin) {
        m_leftMargin = left;
        // Top and right stay at 8 px; the bottom fits one label row under the plot.
        chart()->setMargins(QMargins(left, 8, 8, int(std::ceil(fm.height() + kLabelGap + 2))));
    }
}

void ChartPlotView::refreshHover()
{
    // Uses the global pointer position because it is called after redraws and on enter, not only
    // from mouse events.
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    // No crosshair while dragging or outside the viewport; one already shown is cleared and
    // repainted away.
    if (isVisible() && viewport()->rect().contains(pos) && !m_dragging)
        hoverAt(pos);
    else if (m_crossPoint) {
        m_crossPoint.reset();
        m_crossText.clear();
        viewport()->update();
    }
}

void ChartPlotView::wheelEvent(QWheelEvent *e)
{
    // One wheel notch is 120 units. Smaller touchpad deltas give 0 steps and the event is passed
    // on unhandled.
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0) {
        e->ignore();
        return;
    }
    // Widget to scene to chart to value gives the time under the pointer, the anchor the zoom
    // keeps in place.
    const QPointF value = chart()->mapToValue(chart()->mapFromScene(mapToScene(e->position().toPoint())));
    // Factor 0.8 per notch: one notch forward shrinks the span to 0.8 (zoom in), one back grows it
    // to 1.25.
    emit zoomRequested(std::pow(0.8, steps), value.x());
    e->accept();
}

void ChartPlotView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStart = e->position();
        setCursor(Qt::ClosedHandCursor);
        e->accept();
        return;
    }
    QChartView::mousePressEvent(e);
}

void ChartPlotView::mouseMoveEvent(QMouseEvent *e)
{
    if (m_dragging) {
        // Both the previous and the current pointer position are mapped through the current axes
        // and their difference emitted. m_dragStart moves every event, so each signal carries only
        // the step since the last one. Dragging right gives a negative delta, moving the view to
        // earlier x.
        const QPointF a = chart()->mapToValue(chart()->mapFromScene(mapToScene(m_dragStart.toPoint())));
        const QPointF b = chart()->mapToValue(chart()->mapFromScene(mapToScene(e->position().toPoint())));
        m_dragStart = e->position();
        if (a.x() != b.x())
            emit panRequested(a.x() - b.x());
        e->accept();
        return;
    }
    hoverAt(e->position().toPoint());
    QChartView::mouseMoveEvent(e);
}

void ChartPlotView::mouseReleaseEvent(QMouseEvent *e)
{
    // Only the release of a left-button drag ends it; other releases go to QChartView.
    if (m_dragging && e->button() == Qt::LeftButton) {
        m_dragging = false;
        unsetCursor();
        e->accept();
        return;
    }
    QChartView::mouseReleaseEvent(e);
}

void ChartPlotView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        emit followRequested();
        e->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(e);
}

void ChartPlotView::leaveEvent(QEvent *e)
{
    // Leaving the view removes the crosshair and its text box.
    m_crossPoint.reset();
    m_crossText.clear();
    viewport()->update();
    QChartView::leaveEvent(e);
}

void ChartPlotView::enterEvent(QEnterEvent *e)
{
    // Back from a dialog or a menu: the crosshair goes to what is under the pointer now.
    QChartView::enterEvent(e);
    refreshHover();
}

void ChartPlotView::contextMenuEvent(QContextMenuEvent *e)
{
    // The menu itself is built by the panel, which knows the chart index.
    emit contextMenuRequested(e->globalPos());
    e->accept();
}

void ChartPlotView::hoverAt(const QPoint &pos)
{
    // Stays empty when the pointer is outside the plot or the series has no points, which clears
    // the crosshair.
    std::optional<QPointF> point;
    QString text;
    const QLineSeries *s = mainSeries();
    const QRectF plot = chart()->plotArea();
    const QPointF scenePos = chart()->mapFromScene(mapToScene(pos));
    if (s && s->count() > 0 && plot.contains(scenePos)) {
        const double x = chart()->mapToValue(scenePos).x();
        // The nearest sample by time.
        const QList<QPointF> pts = s->points();
        // lower_bound needs the points sorted by x. It finds the first point at or after the
        // pointer, and the neighbour before it is taken when closer. Points 10, 11, 12 and pointer
        // 11.4: lower_bound gives 12, and |11 - 11.4| = 0.4 < 0.6 picks 11.
        auto it = std::lower_bound(pts.cbegin(), pts.cend(), x, [](const QPointF &p, double v) { return p.x() < v; });
        // A pointer past the last sample snaps to the last one.
        if (it == pts.cend())
            --it;
        else if (it != pts.cbegin() && std::abs((it - 1)->x() - x) < std::abs(it->x() - x))
            --it;
        point = *it;
        if (m_hoverText)
            text = m_hoverText(*it);
    }
    // Repaint only when the snapped point or its text changed, not on every pixel of movement.
    if (point != m_crossPoint || text != m_crossText) {
        m_crossPoint = point;
        m_crossText = text;
        viewport()->update();
    }
}

void ChartPlotView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    const QRectF plot = chart()->plotArea();
    if (!plot.isValid())
        return;
    painter->save();
    // The crosshair is clipped to the plot area, mapped into scene coordinates.
    painter->setClipRect(chart()->mapToScene(plot).boundingRect());
    // Only the crosshair is drawn over the scene; the bands are part of the plot (ChartDecor).
    if (m_crossPoint) {
        // The crosshair goes through the sample's own position, not the pointer's, so it marks the
        // real value.
        const QPointF p = chart()->mapToScene(chart()->mapToPosition(*m_crossPoint));
        const QRectF sp = chart()->mapToScene(plot).boundingRect();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(0x40, 0x44, 0x4A), 1, Qt::DashLine));
        painter->drawLine(QPointF(p.x(), sp.top()), QPointF(p.x(), sp.bottom()));
        painter->drawLine(QPointF(sp.left(), p.y()), QPointF(sp.right(), p.y()));
        painter->setPen(QPen(Qt::white, 1.5));
        painter->setBrush(QColor(0x20, 0x24, 0x2A));
        painter->drawEllipse(p, 3.5, 3.5);
        if (!m_crossText.isEmpty()) {
            // The text box may reach outside the plot, so clipping is off for it.
            painter->setClipping(false);
            QFont f = font();
            f.setPointSizeF(std::max(8.0, f.pointSizeF()));
            painter->setFont(f);
            const QFontMetricsF fm(f);
            // Text measured within 400x100, then padded 5 px across and 3 px down.
            QRectF box = fm.boundingRect(QRectF(0, 0, 400, 100), Qt::AlignLeft, m_crossText).adjusted(-5, -3, 5, 3);
            // Beside the point, inside the plot.
            box.moveTopLeft(p + QPointF(10, -box.height() - 6));
            if (box.right() > sp.right())
                box.moveRight(p.x() - 10);
            if (box.top() < sp.top())
                box.moveTop(p.y() + 8);
            painter->setPen(QPen(QColor(0x9A, 0xA0, 0xA8), 1));
            painter->setBrush(QColor(255, 255, 255, 235));
            painter->drawRoundedRect(box, 3, 3);
            painter->setPen(QColor(0x1C, 0x1F, 0x22));
            painter->drawText(box.adjusted(5, 3, -5, -3), Qt::AlignLeft | Qt::AlignVCenter, m_crossText);
        }
    }
    painter->restore();
}

// ---------------------------------------------------------------------------- ChartsPanel

ChartsPanel::ChartsPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChartsPanel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(3);
    // Each chart gets stretch 1, so the three views share the height equally.
    for (int c = 0; c < kCharts; ++c) {
        buildChart(c);
        // Equal thirds whatever the contents.
        layout->addWidget(m_charts[size_t(c)].view, 1);
    }

    // Pause of the live charts (the exchange goes on and the history keeps filling).
    m_pause = new QToolButton(m_charts[0].view);
    m_pause->setObjectName(QStringLiteral("Button_ChartsPause"));
    m_pause->setCheckable(true);
    m_pause->setAutoRaise(true);
    m_pause->setText(QStringLiteral("❚❚"));
    m_pause->setFixedSize(26, 22);
    m_pause->setToolTip(QStringLiteral("Пауза графиков (обмен продолжается)"));
    // setPaused also sets the checked state itself, under a signal blocker, so it does not
    // re-enter through this connection.
    connect(m_pause, &QToolButton::toggled, this, &ChartsPanel::setPaused);
}

ChartsPanel::~ChartsPanel() = default;

void ChartsPanel::buildChart(int c)
{
    // c must lie in 0..kCharts-1; m_charts is indexed without a check.
    Chart &ch = m_charts[size_t(c)];
    const QString n = QString::number(c + 1);

    ch.chart = new QChart();
    ch.chart->setTheme(QChart::ChartThemeLight);
    ch.chart->setAnimationOptions(QChart::NoAnimation);
    ch.chart->legend()->hide();
    ch.chart->setBackgroundRoundness(0);
    ch.chart->setBackgroundBrush(Qt::white);
    ch.chart->setBackgroundPen(QPen(QColor(0xD5, 0xD8, 0xDD), 1));
    ch.chart->setPlotAreaBackgroundVisible(false);
    // Room at the top so the highest Y label stays clear of the parameter icon.
    ch.chart->setMargins(QMargins(30, 8, 8, 16));
    ch.chart->layout()->setContentsMargins(0, 0, 0, 0);
    QFont titleFont = font();
    titleFont.setPointSizeF(9);
    titleFont.setBold(true);
    ch.chart->setTitleFont(titleFont);
    ch.chart->setTitleBrush(titleColor(c));

    // The data series is added before the cursor series; mainSeries relies on that order.
    ch.series = new QLineSeries();
    ch.series->setObjectName(QStringLiteral("Series_Par") + n);
    ch.series->setPen(QPen(playbackColor(c), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    ch.series->setPointsVisible(false);
    ch.cursor = new QLineSeries();
    ch.cursor->setObjectName(QStringLiteral("Series_Par") + n + QStringLiteral("Counter"));
    ch.cursor->setPen(QPen(cursorColor(), 2.0, Qt::SolidLine, Qt::FlatCap));
    ch.chart->addSeries(ch.series);
    ch.chart->addSeries(ch.cursor);
    // The cursor series holds the cursor's two points; the plot draws the cursor itself.
    ch.cursor->setVisible(false);

    QFont axisFont = font();
    axisFont.setPointSizeF(8);
    QFont axisTitleFont = axisFont;
    axisTitleFont.setBold(true);
    const QPen gridPen(QColor(0xE6, 0xE8, 0xEC), 1);
    const QPen axisPen(QColor(0xB8, 0xBC, 0xC4), 1);
    auto setupAxis = [&](QValueAxis *axis) {
        axis->setLabelsFont(axisFont);
        axis->setLabelsColor(QColor(0x50, 0x55, 0x5E));
        axis->setGridLinePen(gridPen);
        axis->setLinePen(axisPen);
        axis->setMinorTickCount(0);
        axis->setTitleFont(axisTitleFont);
        axis->setTitleBrush(QColor(0x50, 0x55, 0x5E));
        axis->setTitleVisible(false);
        // Grid and tick labels are drawn by the chart view itself (see ChartDecor); the axis
        // keeps two ticks, as every tick's label is laid out again at each range change.
        axis->setLabelsVisible(false);
        axis->setGridLineVisible(false);
        // Only two axis ticks, keeping Qt's hidden label layout cheap on range changes.
        axis->setTickCount(2);
    };
    ch.axisX = new QValueAxis();
    setupAxis(ch.axisX);
    ch.axisX->setLabelFormat(QStringLiteral("%.0f"));
    // X starts over one live window and Y over 0..1 until data arrives.
    ch.axisX->setRange(0, kLiveSeriesLimit);
    ch.axisY = new QValueAxis();
    setupAxis(ch.axisY);
    ch.axisY->setLabelFormat(QStringLiteral("%.4g"));
    ch.axisY->setRange(0, 1);
    ch.chart->addAxis(ch.axisX, Qt::AlignBottom);
    ch.chart->addAxis(ch.axisY, Qt::AlignLeft);
    for (QLineSeries *s : {ch.series, ch.cursor}) {
        s->attachAxis(ch.axisX);
        s->attachAxis(ch.axisY);
    }

    ch.view = new ChartPlotView(ch.chart, this);
    ch.view->setObjectName(QStringLiteral("Chart_Par") + n);
    ch.view->setRenderHint(QPainter::Antialiasing);
    ch.view->setRubberBand(QChartView::NoRubberBand); // zoom and pan are our own (time axis only)
    ch.view->setDragMode(QGraphicsView::NoDrag);
    ch.view->setFrameShape(QFrame::NoFrame);
    ch.view->setMinimumHeight(90);
    // The default parameter holds until the list makes a choice.
    ch.view->setProperty(kTagProperty, kDefaultParams[c]);
    ch.view->setHoverText([this, c](const QPointF &p) { return hoverText(c, p); });
    // The bands, labels and cursor move with the axes.
    for (QValueAxis *axis : {ch.axisX, ch.axisY})
        connect(axis, &QValueAxis::rangeChanged, ch.view, &ChartPlotView::rangesChanged);
    // Runs once the axes are attached, so the Y ticks exist to measure.
    ch.view->fitMargins();
    connect(ch.view, &ChartPlotView::zoomRequested, this, &ChartsPanel::zoomX);
    connect(ch.view, &ChartPlotView::panRequested, this, &ChartsPanel::panX);
    connect(ch.view, &ChartPlotView::followRequested, this, &ChartsPanel::follow);
    connect(ch.view, &ChartPlotView::contextMenuRequested, this,
            [this, c](const QPoint &pos) { showContextMenu(c, pos); });

    // Sits at (3, 2) and is 22 px tall, which kIconBottom (25) keeps the top Y label below.
    ch.icon = new QToolButton(ch.view);
    ch.icon->setObjectName(QStringLiteral("Image_Par") + n);
    ch.icon->setAutoRaise(true);
    ch.icon->setIcon(makeParameterIcon(titleColor(c)));
    ch.icon->setIconSize(QSize(18, 18));
    ch.icon->setFixedSize(22, 22);
    ch.icon->setCursor(Qt::PointingHandCursor);
    ch.icon->setToolTip(QStringLiteral("Выбрать параметр графика"));
    ch.icon->move(3, 2);
    connect(ch.icon, &QToolButton::clicked, this, [this, c] { Image_ParClick(c); });

    // A child of the view, hidden until the icon is clicked, so it opens over the chart.
    ch.list = new QComboBox(ch.view);
    ch.list->setObjectName(QStringLiteral("ComboBox_Par") + n);
    QFont listFont = font();
    listFont.setPointSizeF(9);
    ch.list->setFont(listFont);
    ch.list->setMaxVisibleItems(18);
    ch.list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ch.list->hide();
    // Fires on programmatic changes too, which is how fillParameterLists sets each chart's
    // parameter.
    connect(ch.list, &QComboBox::currentIndexChanged, this,
            [this, c](int index) { ComboBox_ParChange(c, index); });
    // Choosing the item already shown changes nothing but still closes the list. A choice made
    // by the user is remembered as the chart's preferred parameter.
    connect(ch.list, &QComboBox::activated, ch.list, &QWidget::hide);
    // Only activation, a user's choice, records the preferred name; programmatic selections leave
    // it alone.
    connect(ch.list, &QComboBox::activated, this, [this, c](int index) {
        const QComboBox *list = m_charts[size_t(c)].list;
        if (index >= 0 && index < list->count())
            m_preferred[c] = list->itemText(index);
    });
}

// For each chart, refills the list from the graphics table names and picks the preferred name when
// present, else that chart's default. Picking it emits currentIndexChanged, so ComboBox_ParChange
// retitles and redraws the chart.
void ChartsPanel::fillParameterLists(const QStringList &names, int def1, int def2, int def3)
{
    const int defaults[kCharts] = {def1, def2, def3};
    for (int c = 0; c < kCharts; ++c) {
        QComboBox *list = m_charts[size_t(c)].list;
        {
            // The refill itself is not a user's choice: no change handler for the transient
            // selections QComboBox makes while items are added.
            const QSignalBlocker blocker(list);
            list->clear();
            list->addItems(names);
            // Adding items to an empty QComboBox selects index 0. Resetting to -1 makes the
            // following setCurrentIndex a real change, so the handler runs even when the choice
            // equals the old index.
            list->setCurrentIndex(-1);
        }
        int choice = defaults[c];
        // A remembered name wins over the default; e.g. a preferred name found at index 5 is
        // chosen whatever the default index says.
        if (!m_preferred[c].isEmpty() && names.contains(m_preferred[c]))
            choice = int(names.indexOf(m_preferred[c]));
        // An index outside the list leaves it unselected (QComboBox refuses it) and the chart
        // keeps its title and parameter.
        if (choice >= 0 && choice < list->count())
            list->setCurrentIndex(choice);
    }
}

// Charts beyond the given names get an empty name, which fillParameterLists treats as no
// preference.
void ChartsPanel::setPreferredParameters(const QStringList &names)
{
    for (int c = 0; c < kCharts; ++c)
        m_preferred[c] = c < names.size() ? names.at(c) : QString();
}

QStringList ChartsPanel::preferredParameters() const
{
    return m_preferred;
}

// Index -1 from a clear, or any index outside the list, is ignored, so the chart keeps its title
// and parameter.
void ChartsPanel::ComboBox_ParChange(int chart, int index)
{
    if (!validChart(chart))
        return;
    Chart &ch = m_charts[size_t(chart)];
    if (index < 0 || index >= ch.list->count())
        return;
    const QString name = ch.list->itemText(index);
    ch.chart->setTitle(name);
    // The list index becomes the parameter index, which relies on the list holding the names in
    // ChartValues order.
    ch.view->setProperty(kTagProperty, index);
    ch.list->hide();
    // The unit is in the chart's title ("Масса груза Q[т]").
    // Redrawn from what is already held, in step with the other two charts.
    ch.series->clear();
    ch.cursor->clear();
    redrawChart(chart);
}

void ChartsPanel::Image_ParClick(int chart)
{
    if (!validChart(chart))
        return;
    Chart &ch = m_charts[size_t(chart)];
    if (ch.list->isVisible()) {
        ch.list->hide();
        return;
    }
    // Positioned before showing so it opens beside the icon at its current content width.
    placeList(chart);
    ch.list->show();
    ch.list->raise();
    ch.list->setFocus(Qt::MouseFocusReason);
}

void ChartsPanel::placeList(int c)
{
    Chart &ch = m_charts[size_t(c)];
    ch.list->adjustSize();
    const int x = ch.icon->geometry().right() + 3;
    // Right of the icon, as wide as its content but no wider than the view allows, and never under
    // 80 px.
    const int maxWidth = std::max(80, ch.view->width() - x - 6);
    ch.list->setGeometry(x, 2, std::min(ch.list->sizeHint().width(), maxWidth),
                         ch.list->sizeHint().height());
}

void ChartsPanel::hideParameterLists()
{
    for (Chart &ch : m_charts)
        ch.list->hide();
}

// Source None makes applyXLabels install no labeller and an empty title; the next data source
// starts out following.
void ChartsPanel::clearCharts()
{
    for (Chart &ch : m_charts) {
        ch.series->clear();
        ch.cursor->clear();
        ch.view->setErrorSpans({});
        ch.view->setCursorX(std::nullopt);
        ch.view->refreshHover();
    }
    m_history.clear();
    m_source = Source::None;
    m_windowColumns = 0;
    m_following = true;
    applyXLabels();
}

// -1 when the chart index is invalid or the tag is not an integer.
int ChartsPanel::parameterIndex(int chart) const
{
    if (!validChart(chart))
        return -1;
    bool ok = false;
    const int p = m_charts[size_t(chart)].view->property(kTagProperty).toInt(&ok);
    return ok ? p : -1;
}

QLineSeries *ChartsPanel::series(int chart) const
{
    return validChart(chart) ? m_charts[size_t(chart)].series : nullptr;
}

QLineSeries *ChartsPanel::cursorSeries(int chart) const
{
    return validChart(chart) ? m_charts[size_t(chart)].cursor : nullptr;
}

QComboBox *ChartsPanel::parameterList(int chart) const
{
    return validChart(chart) ? m_charts[size_t(chart)].list : nullptr;
}

ChartPlotView *ChartsPanel::chartView(int chart) const
{
    return validChart(chart) ? m_charts[size_t(chart)].view : nullptr;
}

QValueAxis *ChartsPanel::axisX(int chart) const
{
    return validChart(chart) ? m_charts[size_t(chart)].axisX : nullptr;
}

QValueAxis *ChartsPanel::axisY(int chart) const
{
    return validChart(chart) ? m_charts[size_t(chart)].axisY : nullptr;
}

QString ChartsPanel::chartTitle(int chart) const
{
    return validChart(chart) ? m_charts[size_t(chart)].chart->title() : QString();
}

// Redraws call this every time; setting only on change avoids needless series updates. c is not
// checked.
void ChartsPanel::setSeriesColor(int c, const QColor &color)
{
    QLineSeries *s = m_charts[size_t(c)].series;
    if (s->color() != color)
        s->setColor(color);
}

namespace {

// A round step (1, 2, 2.5 or 5 times a power of ten) near `rough`.
double niceStep(double rough)
{
    if (!(rough > 0) || !std::isfinite(rough))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / power;
    const double m = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
    return m * power;
}

} // namespace

// Sets the X range and tick step from the given window and fits Y to the points inside it.
void ChartsPanel::setAxes(int c, double minX, double maxX, const QList<QPointF> &points)
{
    Chart &ch = m_charts[size_t(c)];
    // Every axis change relays out the labels, the most expensive part of a redraw: only what
    // really changed is set.
    if (!(maxX > minX))
        maxX = minX + 1;
    // Dynamic X ticks at round record numbers; about five labels whatever the span.
    const double xSpan = maxX - minX;
    // Spans up to 12 get step 2, up to 30 step 5, wider ones niceStep(span/5). A span of 51 gives
    // niceStep(10.2): f 1.02, hence 2, so step 20.
    const double interval = xSpan <= 12 ? 2 : xSpan <= 30 ? 5 : niceStep(xSpan / 5);
    ch.view->setXTickStep(interval);
    if (ch.axisX->min() != minX || ch.axisX->max() != maxX)
        ch.axisX->setRange(minX, maxX);

    // Y fits the points on show.
    double minY = 0, maxY = 0;
    bool any = false;
    for (const QPointF &p : points) {
        // Only points inside the X range count for Y; with none the Y axis keeps its previous
        // range.
        if (p.x() < minX || p.x() > maxX)
            continue;
        minY = any ? std::min(minY, p.y()) : p.y();
        maxY = any ? std::max(maxY, p.y()) : p.y();
        any = true;
    }
    if (!any)
        return;
    const ChartYRange y = chartYRange(minY, maxY);
    ch.view->setYTickCount(y.ticks);
    if (ch.axisY->min() != y.min || ch.axisY->max() != y.max) {
        ch.axisY->setRange(y.min, y.max);
        // The left margin is refitted only when the Y range really changed, since the label widths
        // come from the Y ticks.
        ch.view->fitMargins();
    }
}

QString ChartsPanel::xTitle() const
{
    switch (m_source) {
    case Source::Live: return QStringLiteral("время");
    // Playback's title depends on m_windowLive: message counts for a service's last messages,
    // record numbers otherwise.
    case Source::Playback: return m_windowLive ? QStringLiteral("сообщения") : QStringLiteral("запись №");
    default: return QString();
    }
}

// Only live data gets a labeller; in playback the function stays empty and ticks show plain
// numbers.
void ChartsPanel::applyXLabels()
{
    ChartPlotView::XLabel label;
    if (m_source == Source::Live) {
        // Live samples are labelled with the time they arrived.
        label = [this](double x) {
            // A tick on a sample shows that sample's arrival time.
            if (const ChartSample *s = m_history.sampleAt(x))
                return s->time.toString(QStringLiteral("hh:mm:ss"));
            // Beyond the samples (the axis ahead of the data): one sample a second on from the
            // nearest one.
            if (m_history.isEmpty() || !(m_history.firstX() <= m_history.lastX()))
                return QString();
            // Ahead of or behind the data, time is counted one second per unit from the nearer
            // end. With lastX 100 at 12:00:00, tick 105 reads 12:00:05.
            const double edge = x > m_history.lastX() ? m_history.lastX() : m_history.firstX();
            const ChartSample *s = m_history.sampleAt(edge);
            return s ? s->time.addSecs(qint64(std::llround(x - edge))).toString(QStringLiteral("hh:mm:ss")) : QString();
        };
    }
    const QString title = xTitle();
    for (Chart &ch : m_charts)
        ch.view->setXLabels(label, title);
}

// Only the title changes here; redrawPlayback reads m_windowLive for the cursor.
void ChartsPanel::setWindowLive(bool live)
{
    if (m_windowLive == live)
        return;
    m_windowLive = live;
    applyXLabels();
}

// Following shows the last kLiveSeriesLimit units ending at the newest sample, but never narrower.
// Early on the range begins at the first sample, so the curve grows from the left. With firstX 0
// and lastX 10 it is 0..kLiveSeriesLimit.
std::pair<double, double> ChartsPanel::liveRange() const
{
    if (!m_following)
        return {m_viewMin, m_viewMax};
    const double last = m_history.lastX();
    const double first = std::max(m_history.firstX(), last - kLiveSeriesLimit);
    return {first, std::max(last, first + kLiveSeriesLimit)};
}

// Following spans the lowest to highest x in the window's columns; with no columns, 0..1.
std::pair<double, double> ChartsPanel::playbackRange() const
{
    if (!m_following)
        return {m_viewMin, m_viewMax};
    if (m_windowColumns <= 0)
        return {0, 1};
    double minX = m_window[0].x, maxX = minX;
    for (int k = 0; k < m_windowColumns; ++k) {
        minX = std::min(minX, m_window[size_t(k)].x);
        maxX = std::max(maxX, m_window[size_t(k)].x);
    }
    return {minX, maxX};
}

// Switching to live drops the playback cursor and starts following. A sample without a valid time
// is stamped with the current time.
void ChartsPanel::AppendLiveChartPoints(const ChartValues &v, const QDateTime &time)
{
    if (m_source != Source::Live) {
        m_source = Source::Live;
        m_following = true;
        for (Chart &ch : m_charts) {
            ch.cursor->clear();
            ch.view->setCursorX(std::nullopt);
        }
        applyXLabels();
    }
    m_history.append(v, time.isValid() ? time : QDateTime::currentDateTime());
    // While paused the history keeps growing, but the charts are not redrawn.
    if (!m_paused)
        redrawLive();
}

// Redraws after a parameter change. A paused live chart that still shows points is left alone.
// Otherwise the pause is lifted just for one redrawLive, which redraws all three charts.
void ChartsPanel::redrawChart(int c)
{
    if (m_source == Source::Live) {
        if (m_paused && m_charts[size_t(c)].series->count() > 0)
            return;
        const bool wasPaused = m_paused;
        m_paused = false;
        redrawLive();
        m_paused = wasPaused;
    } else if (m_source == Source::Playback) {
        redrawPlayback();
    }
}

void ChartsPanel::redrawLive()
{
    const auto [minX, maxX] = liveRange();
    // Error bands come from the ERR values one unit beyond each edge of the visible range.
    const QList<ChartSpan> spans = errorSpans(m_history.points(ChartERR, minX - 1, maxX + 1));
    for (int c = 0; c < kCharts; ++c) {
        Chart &ch = m_charts[size_t(c)];
        setSeriesColor(c, liveColor(c));
        ch.view->setErrorSpans(spans);
        const int p = parameterIndex(c);
        if (!validParameter(p)) {
            if (ch.series->count() > 0)
                ch.series->clear();
            continue;
        }
        // Following: the last 51 samples, as a live chart scrolls; otherwise what the chosen
        // time range holds (one sample beyond each edge so the line reaches the border).
        const QList<QPointF> points = m_following ? m_history.lastPoints(p, kLiveSeriesLimit + 1)
                                                  : m_history.points(p, minX - 1, maxX + 1);
        // One replace instead of many appends keeps a redraw to a single series update.
        ch.series->replace(points);
        setAxes(c, minX, maxX, points);
        ch.view->refreshHover();
    }
}

// The window is copied into m_window so zoom, pan and parameter changes can redraw without a new
// call.
void ChartsPanel::DrawChartsFromWindow(const ChartWindow &w, int currentFrame, int columns)
{
    columns = std::clamp(columns, 0, kChartWindowColumns);
    if (m_source != Source::Playback) {
        m_source = Source::Playback;
        m_following = true;
        applyXLabels();
    }
    m_window = w;
    m_windowColumns = columns;
    m_windowFrame = currentFrame;
    redrawPlayback();
}

void ChartsPanel::redrawPlayback()
{
    const ChartWindow &w = m_window;
    const int columns = m_windowColumns;
    QList<QPointF> errPoints;
    // The ERR column of each record feeds the error bands shared by all three charts.
    for (int k = 0; k < columns; ++k)
        errPoints.append(QPointF(w[size_t(k)].x, w[size_t(k)].values[ChartERR]));
    const QList<ChartSpan> spans = errorSpans(errPoints);
    const auto [minX, maxX] = playbackRange();
    for (int c = 0; c < kCharts; ++c) {
        Chart &ch = m_charts[size_t(c)];
        setSeriesColor(c, playbackColor(c));
        ch.view->setErrorSpans(columns > 0 ? spans : QList<ChartSpan>());
        const int p = parameterIndex(c);
        if (columns == 0 || !validParameter(p)) {
            ch.series->clear();
            ch.cursor->clear();
            ch.view->setCursorX(std::nullopt);
            ch.view->refreshHover();
            continue;
        }
        QList<QPointF> points;
        points.reserve(columns);
        // Column 0 seeds min and max; safe here because columns > 0 past the check above.
        double minY = w[0].values[size_t(p)];
        double maxY = minY;
        for (int k = 0; k < columns; ++k) {
            const ChartColumn &col = w[size_t(k)];
            const double y = col.values[size_t(p)];
            points.append(QPointF(col.x, y));
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        ch.series->replace(points);
        // The hidden cursor series is a vertical line one unit beyond the curve's extremes at the
        // current frame; ChartDecor draws the visible cursor.
        ch.cursor->replace(QList<QPointF>{QPointF(m_windowFrame, minY - 1), QPointF(m_windowFrame, maxY + 1)});
        // A service's last messages have no current record to mark.
        ch.view->setCursorX(m_windowLive ? std::nullopt : std::optional<double>(m_windowFrame));
        setAxes(c, minX, maxX, points);
        ch.view->refreshHover();
    }
}

// Rescales the visible span around anchorX, keeping the anchor at the same fraction of the range.
// Range 0..50, anchor 40, factor 0.8: span 40, fraction 0.8, so 8..48 with 40 still at 80 %. The
// span stays between 4 and the history capacity.
void ChartsPanel::zoomX(double factor, double anchorX)
{
    if (!(factor > 0) || m_source == Source::None)
        return;
    const auto [minX, maxX] = m_source == Source::Live ? liveRange() : playbackRange();
    double span = (maxX - minX) * factor;
    span = std::clamp(span, 4.0, double(ChartHistory::kDefaultCapacity));
    // A zero-width range puts the anchor in the middle.
    const double ratio = maxX > minX ? (anchorX - minX) / (maxX - minX) : 0.5;
    m_viewMin = anchorX - span * std::clamp(ratio, 0.0, 1.0);
    m_viewMax = m_viewMin + span;
    // A zoom ends following until a double click or the menu's follow.
    m_following = false;
    m_source == Source::Live ? redrawLive() : redrawPlayback();
}

void ChartsPanel::panX(double deltaX)
{
    // A NaN or infinite delta from the mapping is ignored instead of breaking the range.
    if (m_source == Source::None || !std::isfinite(deltaX))
        return;
    const auto [minX, maxX] = m_source == Source::Live ? liveRange() : playbackRange();
    // Both ends move by the same delta, so panning keeps the span.
    m_viewMin = minX + deltaX;
    m_viewMax = maxX + deltaX;
    m_following = false;
    m_source == Source::Live ? redrawLive() : redrawPlayback();
}

void ChartsPanel::follow()
{
    m_following = true;
    if (m_paused) {
        // Returns right after unpausing; setPaused redraws only when the source is live.
        setPaused(false); // redraws a live chart
        return;
    }
    if (m_source == Source::Live)
        redrawLive();
    else if (m_source == Source::Playback)
        redrawPlayback();
}

void ChartsPanel::setPaused(bool paused)
{
    // The one place the pause changes: the button, its picture and tip follow it.
    m_paused = paused;
    {
        // Blocked so setting the check state does not emit toggled and call this method again.
        const QSignalBlocker block(m_pause);
        m_pause->setChecked(paused);
    }
    m_pause->setText(paused ? QStringLiteral("▶") : QStringLiteral("❚❚"));
    m_pause->setToolTip(paused ? QStringLiteral("Продолжить графики")
                               : QStringLiteral("Пауза графиков (обмен продолжается)"));
    // Resuming draws at once the samples collected during the pause.
    if (!paused && m_source == Source::Live)
        redrawLive();
}

QString ChartsPanel::hoverText(int c, const QPointF &point) const
{
    const QLocale loc = chartLocale();
    const double v = point.y();
    // Whole values below 1e9 in magnitude show without decimals, others with two in the locale's
    // format; e.g. 12 gives 12 and 3.456 gives 3.46 with the locale's separator.
    const QString value = v == std::floor(v) && std::abs(v) < 1e9 ? loc.toString(qint64(v)) : loc.toString(v, 'f', 2);
    // The unit is taken from the chart title, the parameter name from the table.
    const QString unit = parameterUnit(chartTitle(c));
    QString text = value + (unit.isEmpty() ? QString() : u' ' + unit);
    if (m_source == Source::Live) {
        if (const ChartSample *s = m_history.sampleAt(point.x()))
            text += QStringLiteral("\n") + s->time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    } else if (m_source == Source::Playback) {
        // The record number is the sample's x, truncated to an integer.
        const int frame = int(point.x());
        const QString time = m_recordTime ? m_recordTime(frame) : QString();
        text += QStringLiteral("\nЗапись № ") + QString::number(frame);
        if (!time.isEmpty())
            text += QStringLiteral(" · ") + time;
    }
    return text;
}

QImage ChartsPanel::chartImage(int chart) const
{
    if (!validChart(chart))
        return QImage();
    // grab renders the view with its visible child widgets, so the parameter icon appears in the
    // image.
    return m_charts[size_t(chart)].view->grab().toImage();
}

void ChartsPanel::copyChart(int chart) const
{
    if (validChart(chart))
        QApplication::clipboard()->setImage(chartImage(chart));
}

bool ChartsPanel::saveChartPng(int chart, const QString &path) const
{
    const QImage img = chartImage(chart);
    // An invalid chart gives a null image, reported as failure without writing.
    return !img.isNull() && img.save(path, "PNG");
}

// Rows only for the points inside the current X axis range, with each point's time: the history's
// stamp when live, otherwise the m_recordTime callback's text.
QByteArray ChartsPanel::shownSamplesCsv(int chart) const
{
    if (!validChart(chart))
        return QByteArray();
    const Chart &ch = m_charts[size_t(chart)];
    const double minX = ch.axisX->min(), maxX = ch.axisX->max();
    QList<ChartCsvRow> rows;
    const QList<QPointF> pts = ch.series->points();
    for (const QPointF &p : pts) {
        if (p.x() < minX || p.x() > maxX)
            continue;
        ChartCsvRow row{QString(), p.x(), p.y()};
        if (m_source == Source::Live) {
            if (const ChartSample *s = m_history.sampleAt(p.x()))
                row.time = s->time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        } else if (m_recordTime) {
            row.time = m_recordTime(int(p.x()));
        }
        rows.append(row);
    }
    const QString x = m_source == Source::Playback ? QStringLiteral("Запись №") : QStringLiteral("Отсчет");
    return chartCsv(x, chartTitle(chart), rows);
}

bool ChartsPanel::saveChartCsv(int chart, const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(shownSamplesCsv(chart)) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

void ChartsPanel::showContextMenu(int c, const QPoint &globalPos)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("Menu_Chart"));
    QAction *copy = menu.addAction(QStringLiteral("Копировать график"));
    QAction *png = menu.addAction(QStringLiteral("Сохранить как PNG..."));
    QAction *csv = menu.addAction(QStringLiteral("Сохранить данные графика (CSV)..."));
    menu.addSeparator();
    QAction *pause = menu.addAction(m_paused ? QStringLiteral("Продолжить") : QStringLiteral("Пауза"));
    QAction *follow = menu.addAction(QStringLiteral("Следить за данными"));
    // Follow is offered only when the view does not already follow live data, or when paused.
    follow->setEnabled(!m_following || m_paused);
    QAction *chosen = menu.exec(globalPos);
    // Suggested file names in the home directory carry the chart's number, 1 to 3.
    const QString base = QDir::home().filePath(QStringLiteral("график_%1").arg(c + 1));
    if (chosen == copy) {
        copyChart(c);
    } else if (chosen == png) {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить график"), base + ".png",
                                                          QStringLiteral("Рисунок PNG (*.png)"));
        if (!path.isEmpty() && !saveChartPng(c, path))
            QMessageBox::warning(this, QStringLiteral("VNT"), QStringLiteral("Не удалось сохранить рисунок ") + path);
    } else if (chosen == csv) {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить данные графика"), base + ".csv",
                                                          QStringLiteral("Таблица CSV (*.csv)"));
        QString error;
        if (!path.isEmpty() && !saveChartCsv(c, path, &error))
            QMessageBox::warning(this, QStringLiteral("VNT"),
                                 QStringLiteral("Не удалось сохранить файл %1:\n%2").arg(path, error));
    } else if (chosen == pause) {
        setPaused(!m_paused);
    } else if (chosen == follow) {
        this->follow();
    }
}

void ChartsPanel::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The pause button is kept 4 px from the first chart's right edge after each resize.
    if (m_pause)
        m_pause->move(m_charts[0].view->width() - m_pause->width() - 4, 2);
}

} // namespace vnt
