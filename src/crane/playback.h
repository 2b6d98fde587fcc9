#pragma once
// Playback machinery without widgets: the record source interface, the 50-record chart window
// around the current record, the speed and progress-bar arithmetic, the web map address and the
// scrolling rule of the live charts.

#include "crane/chartwindow.h"
#include "crane/cranestate.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <vector>

namespace vnt {

// A file (or anything else) played back record by record. Record numbers run 0..frameCount()-1;
// playback itself shows records 1..lastFrame() (record 0 of a report file is its header).
class RecordSource
{
public:
    virtual ~RecordSource() = default;

    virtual int frameCount() const = 0;
    // The last record playback shows, the record counter's maximum: frameCount() - 1 unless the
    // source holds more (a report's last line is record frameCount()). Playback, the chart window
    // and the progress bar reach every record 1..lastFrame().
    virtual int lastFrame() const { return frameCount() - 1; }
    // Decodes record `frame` into `state`. Returns false when there is no valid record there
    // (an empty recorder slot, a garbled line, a number outside the source); `state` is then left
    // exactly as it was.
    virtual bool decodeRecord(int frame, CraneState &state) = 0;
    // Date and time of a record for the pointer text over the progress bar; empty when unknown.
    virtual QString recordTimeText(int frame);
    // Set when the last decodeRecord() met a fault the user must see and that stops playback (a
    // report column that is not a number): a Russian message naming the place. Empty otherwise.
    virtual QString decodeError() const { return {}; }
};

// Records held in memory: tests, demonstrations and benchmarks.
class MemoryRecordSource : public RecordSource
{
public:
    MemoryRecordSource() = default;
    explicit MemoryRecordSource(std::vector<CraneState> records);

    int frameCount() const override;
    bool decodeRecord(int frame, CraneState &state) override;
    // The record's `time` field.
    QString recordTimeText(int frame) override;

    // Marks a record as holding no valid data (decodeRecord then returns false for it).
    void setValid(int frame, bool valid);
    std::vector<CraneState> &records() { return m_records; }

private:
    std::vector<CraneState> m_records;
    std::vector<bool> m_invalid;
};

// Record numbers of the chart window: first..last inclusive (empty when last < first).
struct WindowBounds
{
    int first = 1;
    int last = 0;

    int count() const { return last >= first ? last - first + 1 : 0; }
    bool operator==(const WindowBounds &) const = default;
};

// The chart window around record `cur` of a source of `n` records:
//   cur < 25                    -> 1 .. 50
//   25 <= cur <= n - 27         -> cur - 23 .. cur + 26 (the current record lands in column 23)
//   cur > n - 27 (wins)         -> n - 50 .. n - 1
// For n >= 51 these always lie within 1 .. n-1. Shorter sources are clipped to 1 .. n-1: exactly
// the records playback can show (it starts at record 1 and ends at n-1), so every one of them is
// charted and no record outside the source is ever asked for. n <= 1 gives an empty window.
WindowBounds playbackWindowBounds(int cur, int n);

// Fills the chart window around record `cur` of the records 1..src.lastFrame(): decodes the
// window's records into a scratch copy of `shown` (the sample on display, which stays as it is)
// and stores, for record i, the chart values into column i - first with x = i. A record without
// valid data repeats the previous column (the first column then repeats `shown`). Returns the
// number of columns filled. Columns beyond a short window repeat the last filled column, so a
// caller that draws all 50 columns only draws points on top of the last real one; with an empty
// window the whole chart window is zeroed and 0 is returned (draw nothing then).
int FillPlaybackWindow(RecordSource &src, int cur, const CraneState &shown, ChartWindow &window);

// Playback tick interval of the speed list entry: 0 ("х1") 1000 ms, 1 ("х5") 200 ms, any
// other 100 ms.
int speedIntervalMs(int speedIndex);

// Width of the progress fill for record a of b on a track `trackWidth` wide:
// trunc(trackWidth * a / b), kept within 0 .. trackWidth; 0 when b <= 0.
int progressFillWidth(int a, int b, double trackWidth);

// Record under the pointer at `x` on a track `trackWidth` wide showing `count` records:
// trunc(x / trackWidth * count). 0 when the width is not positive; never overflows.
int pointedFrame(double x, double trackWidth, int count);

// Limits a record number to the playable range 1 .. count-1 (1 when count < 2).
int clampPlayableFrame(int frame, int count);

// The route-planner web map used for the crane's position.
inline const QString kBrouterBaseUrl = QStringLiteral("https://brouter.de");

// Address of the web map centred on "lat,lon" with the marker KPAH:
//   <base>/brouter-web/#map=10/<lat>/<lon>/OpenTopoMap&pois=<lon>,<lat>,KPAH
// The two numbers keep their text as delivered (trimmed). Coordinates that are empty, not exactly
// two comma-separated decimal numbers, or out of range (|lat| > 90, |lon| > 180) give an invalid
// URL and a Russian message in *error (when error is given).
QUrl brouterMapUrl(const QString &coordinates, QString *error = nullptr,
                   const QString &baseUrl = kBrouterBaseUrl);

// Scrolling rule of a live chart series, applied to its current points for one new value v:
//  - a series of more than 50 points whose last X exceeds 36000 is emptied and starts again at
//    X = 0 (the new value becomes its first point, X = 0);
//  - otherwise a series of more than 50 points loses points from its front until 50 remain and
//    gets (last X + 1, v): a scrolling window of 51 samples whose X keeps counting up;
//  - a series of 50 points or fewer gets v at X = the number of points it held.
void appendLivePoint(QList<QPointF> &points, double v);

constexpr int kLiveSeriesLimit = 50;
constexpr double kLiveSeriesMaxX = 36000;

// The same rule kept with its points.
class LiveSeriesBuffer
{
public:
    void append(double v) { appendLivePoint(m_points, v); }
    void clear() { m_points.clear(); }
    void setPoints(const QList<QPointF> &points) { m_points = points; }
    const QList<QPointF> &points() const { return m_points; }

private:
    QList<QPointF> m_points;
};

} // namespace vnt
