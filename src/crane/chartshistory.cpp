/*
 * Keeps the live chart samples in a fixed-size ring and derives what the charts draw from them:
 * points for an X window, the sample under a crosshair, error bands, a rounded Y axis, tick labels
 * and a CSV export. ChartHistory's lookups rest on a rule kept by append: within a run X rises by
 * exactly one per sample, so an index is computed from X without searching. A run begins whenever
 * X restarts at 0, and only the current run is visible to points, sampleAt and the X range.
 */
#include "crane/chartshistory.h"

#include "crane/playback.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vnt {

// A capacity below 1 becomes 1, so the ring's modulo never divides by zero.
ChartHistory::ChartHistory(int capacity) : m_capacity(std::max(1, capacity)) {}

double ChartHistory::append(const ChartValues &values, const QDateTime &time)
{
    double x = 0;
    if (!m_samples.empty()) {
        const double prev = last().x;
        // A live series restarts at 0 once its X has passed the limit; so does the history's X.
        x = prev > kLiveSeriesMaxX ? 0 : prev + 1;
    }
    ChartSample s{x, time, values};
    if (int(m_samples.size()) < m_capacity) {
        m_samples.push_back(std::move(s));
    } else {
        m_samples[size_t(m_start)] = std::move(s);
        m_start = (m_start + 1) % m_capacity;
        m_runStart = std::max(0, m_runStart - 1);
    }
    // A restart, and also the very first sample, begins a new run at the newest index.
    if (x == 0)
        m_runStart = size() - 1;
    return x;
}

void ChartHistory::clear()
{
    m_samples.clear();
    m_start = 0;
    m_runStart = 0;
}

const ChartSample &ChartHistory::at(int i) const
{
    return m_samples[size_t((m_start + i) % int(m_samples.size()))];
}

int ChartHistory::firstOfRun() const
{
    return std::clamp(m_runStart, 0, std::max(0, size() - 1));
}

QList<QPointF> ChartHistory::points(int p, double fromX, double toX) const
{
    QList<QPointF> out;
    if (p < 0 || p >= ChartParamCount || isEmpty())
        return out;
    // X grows by one per sample within a run: the index follows from X directly.
    const int first = firstOfRun();
    const double x0 = at(first).x;
    // Example: in a run starting at X 10, fromX 12.5 gives index first + 3 (X 13). A fromX before
    // the run is held at first, and a toX past the newest sample is held at the last index.
    const int from = std::max(first, first + int(std::ceil(fromX - x0)));
    const int to = std::min(size() - 1, first + int(std::floor(toX - x0)));
    for (int i = from; i <= to; ++i) {
        const ChartSample &s = at(i);
        out.append(QPointF(s.x, s.values[size_t(p)]));
    }
    return out;
}

QList<QPointF> ChartHistory::lastPoints(int p, int count) const
{
    if (isEmpty())
        return {};
    const double to = last().x;
    return points(p, to - count + 1, to);
}

const ChartSample *ChartHistory::sampleAt(double x) const
{
    if (isEmpty())
        return nullptr;
    const int first = firstOfRun();
    const double offset = x - at(first).x;
    // A fractional X, or one before the run, has no sample; an X past the newest sample gives null
    // below.
    if (offset < 0 || offset != std::floor(offset))
        return nullptr;
    const int i = first + int(offset);
    return i < size() ? &at(i) : nullptr;
}

double ChartHistory::firstX() const
{
    return isEmpty() ? 1 : at(firstOfRun()).x;
}

double ChartHistory::lastX() const
{
    return isEmpty() ? 0 : last().x;
}

QList<ChartSpan> errorSpans(const QList<QPointF> &errPoints)
{
    QList<ChartSpan> spans;
    const int n = int(errPoints.size());
    int i = 0;
    while (i < n) {
        if (errPoints.at(i).y() == 0) {
            ++i;
            continue;
        }
        const int first = i;
        while (i + 1 < n && errPoints.at(i + 1).y() != 0)
            ++i;
        const int last = i;
        // Half a step beyond each end: the band covers the time the code stood.
        const double stepBefore = first > 0 ? errPoints.at(first).x() - errPoints.at(first - 1).x()
                                  : last > first ? errPoints.at(first + 1).x() - errPoints.at(first).x()
                                                 : 1;
        // The step before a run is the gap to the previous point, else the run's own first gap,
        // else 1 for a lone point; the step after falls back to it. Example: Y values 0, 5, 5, 0
        // at X 0..3 give the span [0.5, 2.5].
        const double stepAfter = last + 1 < n ? errPoints.at(last + 1).x() - errPoints.at(last).x() : stepBefore;
        spans.append({errPoints.at(first).x() - std::abs(stepBefore) / 2, errPoints.at(last).x() + std::abs(stepAfter) / 2});
        ++i;
    }
    return spans;
}

QString parameterUnit(const QString &parameterName)
{
    // Only a bracketed group at the very end counts, with trailing blanks allowed, and it may not
    // contain brackets. So "A[x] B" has no unit.
    static const QRegularExpression unit(QStringLiteral("\\[([^\\[\\]]+)\\]\\s*$"));
    const QRegularExpressionMatch m = unit.match(parameterName);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

namespace {

// A round step (1, 2, 2.5 or 5 times a power of ten) near `rough`.
double niceStep(double rough)
{
    if (!(rough > 0) || !std::isfinite(rough))
        return 1;
    // Example: rough 3.7 has power 1 and rounds up to 5; rough 0.3 has power 0.1 and f 3, giving a
    // step of 0.5.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / power;
    const double m = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
    return m * power;
}

QString csvField(const QString &text)
{
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    // Quotes are doubled and the field is wrapped in quotes, so a"b becomes "a""b".
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

ChartYRange chartYRange(double minY, double maxY)
{
    ChartYRange r;
    if (!std::isfinite(minY) || !std::isfinite(maxY))
        return r;
    if (minY > maxY)
        std::swap(minY, maxY);
    const double span = maxY - minY;
    // A flat curve at 50 gets a margin of 5: the range is 45..55 with step 2.5 and 5 ticks.
    const double margin = span > 0 ? span * 0.05 : std::max(1.0, std::abs(maxY) * 0.1);
    double lo = minY - margin;
    const double hi = maxY + margin;
    // Zero is enforced twice, before the step is chosen and again after rounding outward. Example
    // 0..10: lo -0.5 becomes 0, the step is 5, and the axis runs 0..15 with 4 ticks.
    if (minY >= 0 && lo < 0)
        lo = 0;
    const double step = niceStep((hi - lo) / 4);
    r.min = std::floor(lo / step) * step;
    r.max = std::ceil(hi / step) * step;
    if (minY >= 0 && r.min < 0)
        r.min = 0;
    r.ticks = std::clamp(int(std::lround((r.max - r.min) / step)) + 1, 2, 12);
    return r;
}

QLocale chartLocale()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

QString chartTickText(double value, double step, const QLocale &locale)
{
    int decimals = 0;
    if (step > 0 && std::isfinite(step)) {
        // Enough decimals that neighbouring ticks differ: 0.25 needs two, 0.5 one, 5 none.
        while (decimals < 6) {
            const double scaled = step * std::pow(10.0, decimals);
            if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled))
                break;
            ++decimals;
        }
    }
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0; // no "-0"
    return locale.toString(value, 'f', decimals);
}

QByteArray chartCsv(const QString &xTitle, const QString &valueTitle, const QList<ChartCsvRow> &rows,
                    const QLocale &locale)
{
    QLocale loc = locale;
    // Without group separators, 3830 is written as one number that a spreadsheet can read back.
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = QStringLiteral("Время;") + csvField(xTitle) + u';' + csvField(valueTitle) + QStringLiteral("\r\n");
    for (const ChartCsvRow &row : rows) {
        text += csvField(row.time) + u';' + loc.toString(row.x, 'g', 15) + u';' + loc.toString(row.value, 'g', 15)
                + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace vnt
