#include "crane/ui/charts.h"

#include "crane/playback.h"

#include <QDir>
#include <QLocale>

#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QContextMenuEvent>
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

constexpr int kDefaultParams[ChartsPanel::kCharts] = {ChartM, ChartQ, ChartL};
const char *const kTagProperty = "tag";

// Small "choose the curve" glyph in the chart's colour: a framed mini line chart.
QIcon makeParameterIcon(const QColor &color)
{
    const qreal dpr = 2.0;
    QPixmap pm(QSize(18, 18) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlpha(28);
    p.setPen(QPen(color, 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.8, 0.8, 16.4, 16.4), 3, 3);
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

bool validParameter(int p)
{
    return p >= 0 && p < ChartParamCount;
}

} // namespace

QColor ChartsPanel::titleColor(int chart)
{
    return playbackColor(chart);
}

QColor ChartsPanel::playbackColor(int chart)
{
    static const QColor colors[kCharts] = {QColor(0x00, 0x80, 0x00), QColor(0xA5, 0x2A, 0x2A),
                                           QColor(0x00, 0x00, 0xFF)};
    return chart >= 0 && chart < kCharts ? colors[chart] : QColor(Qt::black);
}

QColor ChartsPanel::liveColor(int chart)
{
    static const QColor colors[kCharts] = {QColor(0x00, 0x80, 0x00), QColor(0xFF, 0x00, 0x00),
                                           QColor(0x00, 0x00, 0xFF)};
    return chart >= 0 && chart < kCharts ? colors[chart] : QColor(Qt::black);
}

QColor ChartsPanel::cursorColor()
{
    return QColor(0xFF, 0x00, 0x00);
}

// ---------------------------------------------------------------------------- ChartPlotView

ChartPlotView::ChartPlotView(QChart *chart, QWidget *parent) : QChartView(chart, parent)
{
    setMouseTracking(true);
    setToolTip(QStringLiteral("Колесо мыши — масштаб по времени, перетаскивание — сдвиг,\n"
                              "двойной щелчок — следить за данными, правая кнопка — копировать и сохранить"));
}

QLineSeries *ChartPlotView::mainSeries() const
{
    const auto list = chart()->series();
    return list.isEmpty() ? nullptr : qobject_cast<QLineSeries *>(list.first());
}

void ChartPlotView::setErrorSpans(const QList<ChartSpan> &spans)
{
    if (spans == m_spans)
        return;
    m_spans = spans;
    viewport()->update();
}

void ChartPlotView::wheelEvent(QWheelEvent *e)
{
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0) {
        e->ignore();
        return;
    }
    const QPointF value = chart()->mapToValue(chart()->mapFromScene(mapToScene(e->position().toPoint())));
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
    m_crossPoint.reset();
    m_crossText.clear();
    viewport()->update();
    QChartView::leaveEvent(e);
}

void ChartPlotView::contextMenuEvent(QContextMenuEvent *e)
{
    emit contextMenuRequested(e->globalPos());
    e->accept();
}

void ChartPlotView::hoverAt(const QPoint &pos)
{
    std::optional<QPointF> point;
    QString text;
    const QLineSeries *s = mainSeries();
    const QRectF plot = chart()->plotArea();
    const QPointF scenePos = chart()->mapFromScene(mapToScene(pos));
    if (s && s->count() > 0 && plot.contains(scenePos)) {
        const double x = chart()->mapToValue(scenePos).x();
        // The nearest sample by time.
        const QList<QPointF> pts = s->points();
        auto it = std::lower_bound(pts.cbegin(), pts.cend(), x, [](const QPointF &p, double v) { return p.x() < v; });
        if (it == pts.cend())
            --it;
        else if (it != pts.cbegin() && std::abs((it - 1)->x() - x) < std::abs(it->x() - x))
            --it;
        point = *it;
        if (m_hoverText)
            text = m_hoverText(*it);
    }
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
    painter->setClipRect(chart()->mapToScene(plot).boundingRect());
    // Error periods: a light red band over the whole plot height.
    for (const ChartSpan &span : std::as_const(m_spans)) {
        const QPointF a = chart()->mapToScene(chart()->mapToPosition(QPointF(span.from, 0)));
        const QPointF b = chart()->mapToScene(chart()->mapToPosition(QPointF(span.to, 0)));
        const QRectF band(QPointF(std::min(a.x(), b.x()), chart()->mapToScene(plot.topLeft()).y()),
                          QPointF(std::max(a.x(), b.x()), chart()->mapToScene(plot.bottomLeft()).y()));
        painter->fillRect(band, QColor(255, 0, 0, 38));
    }
    if (m_crossPoint) {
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
            painter->setClipping(false);
            QFont f = font();
            f.setPointSizeF(std::max(8.0, f.pointSizeF()));
            painter->setFont(f);
            const QFontMetricsF fm(f);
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
    connect(m_pause, &QToolButton::toggled, this, &ChartsPanel::setPaused);
}

ChartsPanel::~ChartsPanel() = default;

void ChartsPanel::buildChart(int c)
{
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
    ch.chart->setMargins(QMargins(2, 8, 8, 0));
    ch.chart->layout()->setContentsMargins(0, 0, 0, 0);
    QFont titleFont = font();
    titleFont.setPointSizeF(9);
    titleFont.setBold(true);
    ch.chart->setTitleFont(titleFont);
    // Axis labels with the decimal separator of the regional settings.
    ch.chart->setLocalizeNumbers(true);
    ch.chart->setTitleBrush(titleColor(c));

    ch.series = new QLineSeries();
    ch.series->setObjectName(QStringLiteral("Series_Par") + n);
    ch.series->setPen(QPen(playbackColor(c), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    ch.series->setPointsVisible(false);
    ch.cursor = new QLineSeries();
    ch.cursor->setObjectName(QStringLiteral("Series_Par") + n + QStringLiteral("Counter"));
    ch.cursor->setPen(QPen(cursorColor(), 2.0, Qt::SolidLine, Qt::FlatCap));
    ch.chart->addSeries(ch.series);
    ch.chart->addSeries(ch.cursor);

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
    };
    ch.axisX = new QValueAxis();
    setupAxis(ch.axisX);
    ch.axisX->setLabelFormat(QStringLiteral("%.0f"));
    ch.axisX->setTickType(QValueAxis::TicksDynamic);
    ch.axisX->setTickAnchor(0);
    ch.axisX->setTickInterval(10);
    ch.axisX->setRange(0, kLiveSeriesLimit);
    ch.axisY = new QValueAxis();
    setupAxis(ch.axisY);
    ch.axisY->setLabelFormat(QStringLiteral("%.4g"));
    ch.axisY->setTickCount(5);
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
    ch.view->setProperty(kTagProperty, kDefaultParams[c]);
    ch.view->setHoverText([this, c](const QPointF &p) { return hoverText(c, p); });
    connect(ch.view, &ChartPlotView::zoomRequested, this, &ChartsPanel::zoomX);
    connect(ch.view, &ChartPlotView::panRequested, this, &ChartsPanel::panX);
    connect(ch.view, &ChartPlotView::followRequested, this, &ChartsPanel::follow);
    connect(ch.view, &ChartPlotView::contextMenuRequested, this,
            [this, c](const QPoint &pos) { showContextMenu(c, pos); });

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

    ch.list = new QComboBox(ch.view);
    ch.list->setObjectName(QStringLiteral("ComboBox_Par") + n);
    QFont listFont = font();
    listFont.setPointSizeF(9);
    ch.list->setFont(listFont);
    ch.list->setMaxVisibleItems(18);
    ch.list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ch.list->hide();
    connect(ch.list, &QComboBox::currentIndexChanged, this,
            [this, c](int index) { ComboBox_ParChange(c, index); });
    // Choosing the item already shown changes nothing but still closes the list. A choice made
    // by the user is remembered as the chart's preferred parameter.
    connect(ch.list, &QComboBox::activated, ch.list, &QWidget::hide);
    connect(ch.list, &QComboBox::activated, this, [this, c](int index) {
        const QComboBox *list = m_charts[size_t(c)].list;
        if (index >= 0 && index < list->count())
            m_preferred[c] = list->itemText(index);
    });
}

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
            list->setCurrentIndex(-1);
        }
        int choice = defaults[c];
        if (!m_preferred[c].isEmpty() && names.contains(m_preferred[c]))
            choice = int(names.indexOf(m_preferred[c]));
        // An index outside the list leaves it unselected (QComboBox refuses it) and the chart
        // keeps its title and parameter.
        if (choice >= 0 && choice < list->count())
            list->setCurrentIndex(choice);
    }
}

void ChartsPanel::setPreferredParameters(const QStringList &names)
{
    for (int c = 0; c < kCharts; ++c)
        m_preferred[c] = c < names.size() ? names.at(c) : QString();
}

QStringList ChartsPanel::preferredParameters() const
{
    return m_preferred;
}

void ChartsPanel::ComboBox_ParChange(int chart, int index)
{
    if (!validChart(chart))
        return;
    Chart &ch = m_charts[size_t(chart)];
    if (index < 0 || index >= ch.list->count())
        return;
    const QString name = ch.list->itemText(index);
    ch.chart->setTitle(name);
    ch.view->setProperty(kTagProperty, index);
    ch.list->hide();
    const QString unit = parameterUnit(name);
    ch.axisY->setTitleText(unit);
    ch.axisY->setTitleVisible(!unit.isEmpty());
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
    const int maxWidth = std::max(80, ch.view->width() - x - 6);
    ch.list->setGeometry(x, 2, std::min(ch.list->sizeHint().width(), maxWidth),
                         ch.list->sizeHint().height());
}

void ChartsPanel::hideParameterLists()
{
    for (Chart &ch : m_charts)
        ch.list->hide();
}

void ChartsPanel::clearCharts()
{
    for (Chart &ch : m_charts) {
        ch.series->clear();
        ch.cursor->clear();
        ch.view->setErrorSpans({});
    }
    m_history.clear();
    m_source = Source::None;
    m_windowColumns = 0;
    m_following = true;
}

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

void ChartsPanel::setAxes(int c, double minX, double maxX, const QList<QPointF> &points)
{
    Chart &ch = m_charts[size_t(c)];
    // Every axis change relays out the labels, the most expensive part of a redraw: only what
    // really changed is set.
    if (!(maxX > minX))
        maxX = minX + 1;
    // Dynamic X ticks at round record numbers; about five labels whatever the span.
    const double xSpan = maxX - minX;
    const double interval = xSpan <= 12 ? 2 : xSpan <= 30 ? 5 : niceStep(xSpan / 5);
    if (ch.axisX->tickInterval() != interval)
        ch.axisX->setTickInterval(interval);
    if (ch.axisX->min() != minX || ch.axisX->max() != maxX)
        ch.axisX->setRange(minX, maxX);
    const QString xt = xTitle();
    if (ch.axisX->titleText() != xt) {
        ch.axisX->setTitleText(xt);
        ch.axisX->setTitleVisible(!xt.isEmpty());
    }

    // Y fits the points on show.
    double minY = 0, maxY = 0;
    bool any = false;
    for (const QPointF &p : points) {
        if (p.x() < minX || p.x() > maxX)
            continue;
        minY = any ? std::min(minY, p.y()) : p.y();
        maxY = any ? std::max(maxY, p.y()) : p.y();
        any = true;
    }
    if (!any)
        return;
    const ChartYRange y = chartYRange(minY, maxY);
    if (ch.axisY->tickCount() != y.ticks)
        ch.axisY->setTickCount(y.ticks);
    if (ch.axisY->min() != y.min || ch.axisY->max() != y.max)
        ch.axisY->setRange(y.min, y.max);
}

QString ChartsPanel::xTitle() const
{
    switch (m_source) {
    case Source::Live: return QStringLiteral("отсчеты (1 в секунду)");
    case Source::Playback: return QStringLiteral("запись №");
    default: return QString();
    }
}

std::pair<double, double> ChartsPanel::liveRange() const
{
    if (!m_following)
        return {m_viewMin, m_viewMax};
    const double last = m_history.lastX();
    const double first = std::max(m_history.firstX(), last - kLiveSeriesLimit);
    return {first, std::max(last, first + kLiveSeriesLimit)};
}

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

void ChartsPanel::AppendLiveChartPoints(const ChartValues &v, const QDateTime &time)
{
    if (m_source != Source::Live) {
        m_source = Source::Live;
        m_following = true;
        for (Chart &ch : m_charts)
            ch.cursor->clear();
    }
    m_history.append(v, time.isValid() ? time : QDateTime::currentDateTime());
    if (!m_paused)
        redrawLive();
}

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
        ch.series->replace(points);
        setAxes(c, minX, maxX, points);
    }
}

void ChartsPanel::DrawChartsFromWindow(const ChartWindow &w, int currentFrame, int columns)
{
    columns = std::clamp(columns, 0, kChartWindowColumns);
    if (m_source != Source::Playback) {
        m_source = Source::Playback;
        m_following = true;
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
            continue;
        }
        QList<QPointF> points;
        points.reserve(columns);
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
        ch.cursor->replace(QList<QPointF>{QPointF(m_windowFrame, minY - 1), QPointF(m_windowFrame, maxY + 1)});
        setAxes(c, minX, maxX, points);
    }
}

void ChartsPanel::zoomX(double factor, double anchorX)
{
    if (!(factor > 0) || m_source == Source::None)
        return;
    const auto [minX, maxX] = m_source == Source::Live ? liveRange() : playbackRange();
    double span = (maxX - minX) * factor;
    span = std::clamp(span, 4.0, double(ChartHistory::kDefaultCapacity));
    const double ratio = maxX > minX ? (anchorX - minX) / (maxX - minX) : 0.5;
    m_viewMin = anchorX - span * std::clamp(ratio, 0.0, 1.0);
    m_viewMax = m_viewMin + span;
    m_following = false;
    m_source == Source::Live ? redrawLive() : redrawPlayback();
}

void ChartsPanel::panX(double deltaX)
{
    if (m_source == Source::None || !std::isfinite(deltaX))
        return;
    const auto [minX, maxX] = m_source == Source::Live ? liveRange() : playbackRange();
    m_viewMin = minX + deltaX;
    m_viewMax = maxX + deltaX;
    m_following = false;
    m_source == Source::Live ? redrawLive() : redrawPlayback();
}

void ChartsPanel::follow()
{
    m_following = true;
    if (m_paused) {
        const QSignalBlocker block(m_pause);
        m_pause->setChecked(false);
        m_paused = false;
    }
    if (m_source == Source::Live)
        redrawLive();
    else if (m_source == Source::Playback)
        redrawPlayback();
}

void ChartsPanel::setPaused(bool paused)
{
    m_paused = paused;
    {
        const QSignalBlocker block(m_pause);
        m_pause->setChecked(paused);
    }
    m_pause->setText(paused ? QStringLiteral("▶") : QStringLiteral("❚❚"));
    m_pause->setToolTip(paused ? QStringLiteral("Продолжить графики")
                               : QStringLiteral("Пауза графиков (обмен продолжается)"));
    if (!paused && m_source == Source::Live)
        redrawLive();
}

QString ChartsPanel::hoverText(int c, const QPointF &point) const
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    const double v = point.y();
    const QString value = v == std::floor(v) && std::abs(v) < 1e9 ? loc.toString(qint64(v)) : loc.toString(v, 'f', 2);
    const QString unit = parameterUnit(chartTitle(c));
    QString text = value + (unit.isEmpty() ? QString() : u' ' + unit);
    if (m_source == Source::Live) {
        if (const ChartSample *s = m_history.sampleAt(point.x()))
            text += QStringLiteral("\n") + s->time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    } else if (m_source == Source::Playback) {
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
    return !img.isNull() && img.save(path, "PNG");
}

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
    follow->setEnabled(!m_following || m_paused);
    QAction *chosen = menu.exec(globalPos);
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
    if (m_pause)
        m_pause->move(m_charts[0].view->width() - m_pause->width() - 4, 2);
}

} // namespace vnt
