#include "crane/ui/charts.h"

#include "crane/playback.h"

#include <QChart>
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
    titleFont.setPointSizeF(8.5);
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
    axisFont.setPointSizeF(7);
    const QPen gridPen(QColor(0xE6, 0xE8, 0xEC), 1);
    const QPen axisPen(QColor(0xB8, 0xBC, 0xC4), 1);
    auto setupAxis = [&](QValueAxis *axis) {
        axis->setLabelsFont(axisFont);
        axis->setLabelsColor(QColor(0x50, 0x55, 0x5E));
        axis->setGridLinePen(gridPen);
        axis->setLinePen(axisPen);
        axis->setMinorTickCount(0);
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

    ch.view = new QChartView(ch.chart, this);
    ch.view->setObjectName(QStringLiteral("Chart_Par") + n);
    ch.view->setRenderHint(QPainter::Antialiasing);
    ch.view->setRubberBand(QChartView::NoRubberBand); // no zoom
    ch.view->setDragMode(QGraphicsView::NoDrag);      // no panning
    ch.view->setInteractive(false);
    ch.view->setFrameShape(QFrame::NoFrame);
    ch.view->setMinimumHeight(90);
    ch.view->setProperty(kTagProperty, kDefaultParams[c]);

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
    listFont.setPointSizeF(8.5);
    ch.list->setFont(listFont);
    ch.list->setMaxVisibleItems(18);
    ch.list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ch.list->hide();
    connect(ch.list, &QComboBox::currentIndexChanged, this,
            [this, c](int index) { ComboBox_ParChange(c, index); });
    // Choosing the item already shown changes nothing but still closes the list.
    connect(ch.list, &QComboBox::activated, ch.list, &QWidget::hide);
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
        // An index outside the list leaves it unselected (QComboBox refuses it) and the chart
        // keeps its title and parameter.
        if (defaults[c] >= 0 && defaults[c] < list->count())
            list->setCurrentIndex(defaults[c]);
    }
}

void ChartsPanel::ComboBox_ParChange(int chart, int index)
{
    if (!validChart(chart))
        return;
    Chart &ch = m_charts[size_t(chart)];
    if (index < 0 || index >= ch.list->count())
        return;
    ch.chart->setTitle(ch.list->itemText(index));
    ch.view->setProperty(kTagProperty, index);
    ch.list->hide();
    ch.series->clear();
    ch.cursor->clear();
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
    }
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

QChartView *ChartsPanel::chartView(int chart) const
{
    return validChart(chart) ? m_charts[size_t(chart)].view : nullptr;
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

void ChartsPanel::setAxes(int c, double minX, double maxX, double minY, double maxY)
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

    // Y: a small margin around the curve (a flat curve gets a band around its value), widened
    // to round tick values, about four intervals.
    const double ySpan = maxY - minY;
    const double margin = ySpan > 0 ? ySpan * 0.05 : std::max(1.0, std::abs(maxY) * 0.1);
    const double lo = minY - margin;
    const double hi = maxY + margin;
    const double step = niceStep((hi - lo) / 4);
    const double niceLo = std::floor(lo / step) * step;
    const double niceHi = std::ceil(hi / step) * step;
    const int ticks = std::clamp(int(std::lround((niceHi - niceLo) / step)) + 1, 2, 12);
    if (ch.axisY->tickCount() != ticks)
        ch.axisY->setTickCount(ticks);
    if (ch.axisY->min() != niceLo || ch.axisY->max() != niceHi)
        ch.axisY->setRange(niceLo, niceHi);
}

void ChartsPanel::AppendLiveChartPoints(const ChartValues &v)
{
    for (int c = 0; c < kCharts; ++c) {
        Chart &ch = m_charts[size_t(c)];
        setSeriesColor(c, liveColor(c));
        if (ch.cursor->count() > 0)
            ch.cursor->clear();
        const int p = parameterIndex(c);
        if (!validParameter(p))
            continue;
        QList<QPointF> points = ch.series->points();
        appendLivePoint(points, v[size_t(p)]);
        double minY = points.constFirst().y();
        double maxY = minY;
        for (const QPointF &pt : std::as_const(points)) {
            minY = std::min(minY, pt.y());
            maxY = std::max(maxY, pt.y());
        }
        const double minX = points.constFirst().x();
        const double maxX = std::max(points.constLast().x(), minX + kLiveSeriesLimit);
        ch.series->replace(points);
        setAxes(c, minX, maxX, minY, maxY);
    }
}

void ChartsPanel::DrawChartsFromWindow(const ChartWindow &w, int currentFrame, int columns)
{
    columns = std::clamp(columns, 0, kChartWindowColumns);
    for (int c = 0; c < kCharts; ++c) {
        Chart &ch = m_charts[size_t(c)];
        setSeriesColor(c, playbackColor(c));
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
        double minX = w[0].x;
        double maxX = minX;
        for (int k = 0; k < columns; ++k) {
            const ChartColumn &col = w[size_t(k)];
            const double y = col.values[size_t(p)];
            points.append(QPointF(col.x, y));
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            minX = std::min(minX, col.x);
            maxX = std::max(maxX, col.x);
        }
        ch.series->replace(points);
        ch.cursor->replace(QList<QPointF>{QPointF(currentFrame, minY - 1), QPointF(currentFrame, maxY + 1)});
        setAxes(c, minX, maxX, minY, maxY);
    }
}

} // namespace vnt
