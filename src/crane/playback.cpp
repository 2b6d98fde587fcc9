/*
 * Implements the widget-free playback arithmetic: an in-memory record source with a per-record
 * validity mask, the chart window bounds and their filling through any RecordSource, progress-bar
 * and pointer conversions guarded against NaN and int overflow, the web map address and the live
 * series scrolling rule. FillPlaybackWindow relies on decodeRecord leaving the state untouched on
 * failure, which is how a missing record repeats the previous column.
 */
#include "crane/playback.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vnt {

QString RecordSource::recordTimeText(int)
{
    // Sources without record times give an empty pointer text.
    return {};
}

MemoryRecordSource::MemoryRecordSource(std::vector<CraneState> records)
    : m_records(std::move(records))
{
}

int MemoryRecordSource::frameCount() const
{
    return int(m_records.size());
}

bool MemoryRecordSource::decodeRecord(int frame, CraneState &state)
{
    if (frame < 0 || frame >= frameCount())
        return false;
    // The mask only grows in setValid, so records past its end were never marked and count as
    // valid.
    if (size_t(frame) < m_invalid.size() && m_invalid[size_t(frame)])
        return false;
    state = m_records[size_t(frame)];
    return true;
}

QString MemoryRecordSource::recordTimeText(int frame)
{
    if (frame < 0 || frame >= frameCount())
        return {};
    return m_records[size_t(frame)].time;
}

void MemoryRecordSource::setValid(int frame, bool valid)
{
    if (frame < 0 || frame >= frameCount())
        return;
    // Grown to the record count only when a mark is first set; records appended through records()
    // afterwards fall past the mask and stay valid.
    if (m_invalid.size() < m_records.size())
        m_invalid.resize(m_records.size(), false);
    m_invalid[size_t(frame)] = !valid;
}

WindowBounds playbackWindowBounds(int cur, int n)
{
    // With nothing past the header there is nothing to chart; {1, 0} has count() 0.
    if (n <= 1)
        return {1, 0};
    // Widen before subtracting so extreme values cannot overflow.
    const long long c = cur;
    const long long count = n;
    long long first;
    long long last;
    // Example with n = 200: cur 180 exceeds 173 and gives 150..199, cur 10 gives 1..50, cur 100
    // gives 77..126.
    if (c > count - 27) {
        first = count - 50;
        last = count - 1;
    } else if (c < 25) {
        first = 1;
        last = 50;
    } else {
        first = c - 23;
        last = c + 26;
    }
    // Example n = 30, cur 5: the first branch gives -20..29, clipped to 1..29, 29 columns.
    first = std::max<long long>(first, 1);
    last = std::min<long long>(last, count - 1);
    return {int(first), int(last)};
}

int FillPlaybackWindow(RecordSource &src, int cur, const CraneState &shown, ChartWindow &window)
{
    const int last = src.lastFrame();
    // n = lastFrame() + 1 makes the window's last record n - 1 equal lastFrame(); a lastFrame()
    // below 1 gives n = 0 and an empty window.
    const WindowBounds b = playbackWindowBounds(cur, last < 1 ? 0 : last + 1);
    // The bounds give at most 50 records; the min still keeps k inside the array.
    const int columns = std::min(b.count(), kChartWindowColumns);
    if (columns == 0) {
        clearChartWindow(window);
        return 0;
    }
    // The window is decoded apart from the sample on display, so a record that does not decode
    // keeps what is shown rather than the window's last record.
    CraneState state = shown;
    for (int k = 0; k < columns; ++k) {
        const int i = b.first + k;
        // A record without valid data leaves the scratch state as it was: the column repeats the
        // previous sample, as the views do.
        src.decodeRecord(i, state);
        ComputeChartValues(state, window[size_t(k)].values);
        // X is the record number, not the column, so the chart's X axis follows the record
        // counter.
        window[size_t(k)].x = i;
    }
    // Padding example: with 29 columns, columns 29..49 all copy column 28.
    for (int k = columns; k < kChartWindowColumns; ++k)
        window[size_t(k)] = window[size_t(columns - 1)];
    return columns;
}

int speedIntervalMs(int speedIndex)
{
    switch (speedIndex) {
    case 0:
        return 1000;
    case 1:
        return 200;
    default:
        return 100;
    }
}

namespace {

// Truncates toward zero into the int range (NaN gives 0).
int truncToInt(double v)
{
    // NaN is tested first because std::clamp passes a NaN through and converting NaN to int is
    // undefined.
    if (std::isnan(v))
        return 0;
    constexpr double lo = double(std::numeric_limits<int>::min());
    constexpr double hi = double(std::numeric_limits<int>::max());
    // Clamping before the cast keeps infinities and huge values out of the undefined float-to-int
    // conversion.
    return int(std::trunc(std::clamp(v, lo, hi)));
}

} // namespace

int progressFillWidth(int a, int b, double trackWidth)
{
    // The negated test also rejects a NaN width.
    if (b <= 0 || !(trackWidth > 0))
        return 0;
    // Example: a 200-wide track at record 30 of 120 gives 50; a above b or a negative a is caught
    // by the clamp.
    const int width = truncToInt(trackWidth * double(a) / double(b));
    return std::clamp(width, 0, truncToInt(trackWidth));
}

int pointedFrame(double x, double trackWidth, int count)
{
    if (!(trackWidth > 0) || count <= 0)
        return 0;
    // Example: x 50 on a 200-wide track of 120 records gives 30. The result is not limited to the
    // record range: x past the track gives more than count, negative x a negative number.
    return truncToInt(x / trackWidth * double(count));
}

int clampPlayableFrame(int frame, int count)
{
    // Example with count 100: 0 becomes 1 and 150 becomes 99.
    if (count < 2)
        return 1;
    return std::clamp(frame, 1, count - 1);
}

namespace {

// A plain decimal number: optional sign, digits with at most one '.', nothing else. Exponents,
// "nan", "inf" and locale separators are refused so the text can go into the address unchanged.
bool isPlainDecimal(const QString &text, double *value)
{
    if (text.isEmpty())
        return false;
    // A sign is accepted only at index 0, so "+-1" and "1-" fail; "." alone fails for lacking
    // digits.
    int digits = 0;
    int dots = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch >= u'0' && ch <= u'9')
            ++digits;
        else if (ch == u'.')
            ++dots;
        else if ((ch == u'-' || ch == u'+') && i == 0)
            continue;
        else
            return false;
    }
    if (digits == 0 || dots > 1)
        return false;
    // The C locale always reads '.' as the decimal point, whatever the user's locale.
    bool ok = false;
    *value = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(*value);
}

} // namespace

QUrl brouterMapUrl(const QString &coordinates, QString *error, const QString &baseUrl)
{
    // Every failure returns an empty, invalid QUrl and writes the message only when a pointer is
    // given.
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return QUrl();
    };
    const QString text = coordinates.trimmed();
    if (text.isEmpty())
        return fail(QStringLiteral("Нет координат объекта: карта не может быть показана."));

    // A decimal comma such as "55,75,37,62" gives four parts and fails rather than being misread.
    const QStringList parts = text.split(u',');
    const QString format = QStringLiteral("Координаты объекта не распознаны: \"%1\". "
                                          "Ожидается \"широта,долгота\", например 55.75,37.62.");
    if (parts.size() != 2)
        return fail(format.arg(text));
    const QString lat = parts.at(0).trimmed();
    const QString lon = parts.at(1).trimmed();
    double latValue = 0;
    double lonValue = 0;
    // The trimmed texts, not the parsed doubles, go into the fragment; isPlainDecimal admits only
    // digits, a leading sign and a dot there.
    if (!isPlainDecimal(lat, &latValue) || !isPlainDecimal(lon, &lonValue))
        return fail(format.arg(text));
    if (std::abs(latValue) > 90 || std::abs(lonValue) > 180)
        return fail(QStringLiteral("Координаты объекта вне допустимого диапазона: \"%1\".").arg(text));

    QUrl url(baseUrl);
    // A base such as "brouter.de" without scheme parses with no host, so it is refused.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return fail(QStringLiteral("Неверный адрес веб-карты: \"%1\".").arg(baseUrl));
    // Any path, query or fragment of the base is replaced, keeping only its scheme and authority.
    url.setPath(QStringLiteral("/brouter-web/"));
    url.setQuery(QString());
    url.setFragment(QStringLiteral("map=10/%1/%2/OpenTopoMap&pois=%2,%1,KPAH").arg(lat, lon));
    if (error)
        error->clear();
    return url;
}

void appendLivePoint(QList<QPointF> &points, double v)
{
    // Example: 51 points ending at X 100 drop their front point and gain (101, v), staying at 51.
    if (points.size() > kLiveSeriesLimit) {
        const double lastX = points.constLast().x();
        if (lastX > kLiveSeriesMaxX) {
            // Start again at X = 0 with this sample as the first point.
            points.clear();
            points.append(QPointF(0, v));
            return;
        }
        points.remove(0, points.size() - kLiveSeriesLimit);
        points.append(QPointF(lastX + 1, v));
        return;
    }
    // Up to the limit X equals the point's index, so the 51st point lands at X 50; from then on X
    // continues from the last point.
    points.append(QPointF(double(points.size()), v));
}

} // namespace vnt
