#pragma once
// What the charts remember and export: the recent live samples (so a chart that changes its
// parameter redraws from what was already received, and the crosshair can tell a sample's time),
// the error periods to shade, the units read from parameter names, the Y range rule and the CSV
// of the shown samples.

#include "crane/cranestate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>

#include <vector>

namespace vnt {

struct ChartSample
{
    double x = 0;         // the sample's X on the live charts
    QDateTime time;       // when it arrived
    ChartValues values{}; // all chart values of the sample
};

// The last `capacity` live samples, oldest first. X follows the live charts' counting: one more
// than the previous sample, and back to 0 once it has passed 36000 (as a live series restarts).
class ChartHistory
{
public:
    static constexpr int kDefaultCapacity = 3600; // one hour at one sample a second

    explicit ChartHistory(int capacity = kDefaultCapacity);

    // Stores a sample and returns its X.
    double append(const ChartValues &values, const QDateTime &time);
    void clear();

    int size() const { return int(m_samples.size()); }
    bool isEmpty() const { return m_samples.empty(); }
    int capacity() const { return m_capacity; }
    // i = 0 is the oldest sample kept.
    const ChartSample &at(int i) const;
    const ChartSample &last() const { return at(size() - 1); }

    // The samples since the last X restart whose X lies in [fromX, toX], as (X, value of
    // parameter p) points, oldest first.
    QList<QPointF> points(int p, double fromX, double toX) const;
    // The last `count` samples since the last X restart as points of parameter p: what a live
    // chart that follows the data shows.
    QList<QPointF> lastPoints(int p, int count) const;
    // The sample at exactly X (since the last restart), or null.
    const ChartSample *sampleAt(double x) const;
    // X range of the samples since the last restart (first > last when there are none).
    double firstX() const;
    double lastX() const;

private:
    int firstOfRun() const; // index of the first sample since the last X restart

    int m_capacity;
    std::vector<ChartSample> m_samples; // ring storage
    int m_start = 0;                    // index of the oldest sample in m_samples
    int m_runStart = 0;                 // logical index of the first sample since the last restart
};

// An X interval [from, to] on a chart.
struct ChartSpan
{
    double from = 0;
    double to = 0;
    bool operator==(const ChartSpan &) const = default;
};

// The periods in which the error code is not 0, from consecutive (X, ERR) points: each run of
// non-zero codes becomes one span reaching half a step beyond its first and last point, so a
// single erroneous sample still shows as a band.
QList<ChartSpan> errorSpans(const QList<QPointF> &errPoints);

// The unit in the brackets that end a parameter name ("Масса груза Q[т]" -> "т"); empty when
// there is none.
QString parameterUnit(const QString &parameterName);

// Y range for a curve from minY to maxY: a small margin (a flat curve gets a band around its
// value), widened to round tick values. A curve without negative values never makes the axis go
// below zero: loads, moments, lengths and counters cannot be negative.
struct ChartYRange
{
    double min = 0;
    double max = 1;
    int ticks = 5;
};
ChartYRange chartYRange(double minY, double maxY);

// The number form of the charts and their exports: Russian, whatever the system's settings
// ("3 830", "1,25"), so a group separator never reads as a decimal comma.
QLocale chartLocale();
// A tick value with as many decimals as the tick step needs.
QString chartTickText(double value, double step, const QLocale &locale = chartLocale());

// One row of an exported chart: time text (may be empty), X and the value.
struct ChartCsvRow
{
    QString time;
    double x = 0;
    double value = 0;
};

// The shown samples of one chart as a CSV file for a spreadsheet: UTF-8 with a BOM, ";" between
// fields, CR LF line ends, numbers with the locale's decimal separator and no group separators.
// Header: "Время;<xTitle>;<valueTitle>". Fields holding ";", quotes or line breaks are quoted.
QByteArray chartCsv(const QString &xTitle, const QString &valueTitle, const QList<ChartCsvRow> &rows,
                    const QLocale &locale = chartLocale());

} // namespace vnt
