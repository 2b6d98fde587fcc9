/*
 * Checks playback of recorded crane states: where the 50-column chart window sits around the
 * current record, how FillPlaybackWindow fills it from a record source, the speed, progress-bar
 * and seek arithmetic, the map address built from a coordinate text, and the scrolling point list
 * for live series. The window tests use numberedSource, whose record i carries L = i and M = i %
 * 101. That way each column's X and values show which record filled it. The bounds tests cover a
 * start rule, a middle rule that puts the current record in column 23, an end rule, and clipping
 * to records 1 .. n-1 for short sources.
 */
#include "crane/playback.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace vnt;

namespace {

// Record i carries L = i (chart value i / 100) and a time text naming it.
MemoryRecordSource numberedSource(int n)
{
    // A negative n is clamped to zero, giving an empty vector rather than converting a negative
    // count to a huge size_t.
    std::vector<CraneState> records(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        records[size_t(i)].L = int16_t(i);
        // M wraps at 101, so it stays within 0..100 and fits a uint8_t; the fill test expects (477
        // + k) % 101 for the same reason.
        records[size_t(i)].M = uint8_t(i % 101);
        // A time text that names its index lets recordTimeText be checked record by record.
        records[size_t(i)].time = QStringLiteral("rec %1").arg(i);
    }
    return MemoryRecordSource(std::move(records));
}

} // namespace

// Each row maps (current record, record count) to the expected first..last. Worked numbers for n =
// 1000: cur 500 gives 477..526, so 500 - 477 = 23 is its column. cur 25 is the first value that
// moves the window off record 1. At the end, last is fixed at n - 1 = 999 and first is 999 - 49 =
// 950. Out-of-range cur values, including INT_MIN and INT_MAX, fall into the start or end rule.
TEST(PlaybackWindow, BoundsFollowTheThreeRules)
{
    struct Case { int cur, n, first, last; };
    const Case cases[] = {
        {10, 1000, 1, 50},      // start of a file
        {0, 1000, 1, 50},
        {-7, 1000, 1, 50},
        {24, 1000, 1, 50},
        {25, 1000, 2, 51},      // first middle window
        {500, 1000, 477, 526},  // current record in column 23
        {973, 1000, 950, 999},  // last middle window (cur = n - 27)
        {974, 1000, 950, 999},  // end rule
        {990, 1000, 950, 999},
        {5000, 1000, 950, 999},
        {INT_MAX, 1000, 950, 999},
        {INT_MIN, 1000, 1, 50},
        {5, 51, 1, 50},
        {40, 51, 1, 50},
        // Short sources: clipped to the records playback shows, 1 .. n-1.
        {1, 30, 1, 29},
        {15, 30, 1, 29},
        {29, 30, 1, 29},
        {1, 50, 1, 49},
        {49, 50, 1, 49},
        {1, 2, 1, 1},
        {1, 1, 1, 0},           // nothing playable: empty
        {0, 0, 1, 0},
        {3, -4, 1, 0},
    };
    // On failure, the message prints the inputs and the bounds actually returned.
    for (const Case &c : cases) {
        const WindowBounds b = playbackWindowBounds(c.cur, c.n);
        EXPECT_EQ(b, (WindowBounds{c.first, c.last})) << "cur " << c.cur << " n " << c.n
                                                     << " got " << b.first << ".." << b.last;
    }
}

// Sweeps every n from 0 to 130 and every cur from -2 to n + 2, checking invariants instead of
// exact values. The window never exceeds kChartWindowColumns and is empty only when n <= 1. It
// stays inside 1 .. n-1 and holds any playable cur.
TEST(PlaybackWindow, EveryPlayableRecordIsChartedWithinTheSource)
{
    for (int n = 0; n <= 130; ++n) {
        for (int cur = -2; cur <= n + 2; ++cur) {
            const WindowBounds b = playbackWindowBounds(cur, n);
            ASSERT_LE(b.count(), kChartWindowColumns) << cur << "/" << n;
            if (b.count() == 0) {
                ASSERT_LE(n, 1);
                continue;
            }
            ASSERT_GE(b.first, 1) << cur << "/" << n;
            ASSERT_LE(b.last, n - 1) << cur << "/" << n;
            // n = 51 is the first size with 50 playable records (1..50), so from there on the
            // window is full; below it every playable record fits.
            if (n >= 51)
                ASSERT_EQ(b.count(), kChartWindowColumns) << cur << "/" << n;
            else
                ASSERT_EQ(b.count(), n - 1) << cur << "/" << n;
            // Only a playable cur must lie inside the window; cur 0, n and beyond are handled by
            // the start and end rules.
            if (cur >= 1 && cur <= n - 1) {
                ASSERT_GE(cur, b.first) << cur << "/" << n;
                ASSERT_LE(cur, b.last) << cur << "/" << n;
            }
        }
    }
}

// With cur 500 the window starts at record 477, so column k holds record 477 + k and L appears as
// chart value (477 + k) / 100.
TEST(PlaybackWindow, FillsColumnsAroundTheCurrentRecord)
{
    MemoryRecordSource src = numberedSource(1000);
    CraneState state;
    ChartWindow window{};
    // The return value is the number of columns filled from records.
    EXPECT_EQ(FillPlaybackWindow(src, 500, state, window), 50);
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(window[size_t(k)].x, 477 + k);
        EXPECT_DOUBLE_EQ(window[size_t(k)].values[ChartL], (477 + k) / 100.0);
        EXPECT_DOUBLE_EQ(window[size_t(k)].values[ChartM], (477 + k) % 101);
    }
    // The current record lands in column 23 and the record before it in column 22, which is the
    // pair boomArrows compares.
    EXPECT_EQ(window[23].x, 500);
    EXPECT_EQ(window[22].x, 499);
}

// 30 records give 29 playable ones (1..29), filling columns 0..28. Columns 29..49 copy column 28's
// X and values, so the chart has no zero gap.
TEST(PlaybackWindow, ShortSourceRepeatsItsLastColumn)
{
    MemoryRecordSource src = numberedSource(30);
    CraneState state;
    ChartWindow window{};
    // The count returned is 29, not 50: the repeated columns are not counted as filled.
    EXPECT_EQ(FillPlaybackWindow(src, 12, state, window), 29);
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ(window[size_t(k)].x, k + 1);
    for (int k = 29; k < 50; ++k) {
        EXPECT_EQ(window[size_t(k)].x, 29);
        EXPECT_EQ(window[size_t(k)].values, window[28].values);
    }
}

// A source whose last record lies one past frameCount() - 1 (a report's last line): the window
// reaches it.
TEST(PlaybackWindow, WindowReachesTheSourcesLastFrame)
{
    // frameCount reports one less than the stored records, and lastFrame equals it. For 7 records,
    // frameCount and lastFrame are both 6, so the window covers records 1..6, six columns, and the
    // last sits at X 6.
    class LongerSource : public MemoryRecordSource
    {
    public:
        using MemoryRecordSource::MemoryRecordSource;
        int frameCount() const override { return MemoryRecordSource::frameCount() - 1; }
        int lastFrame() const override { return frameCount(); }
    };
    LongerSource src(std::vector<CraneState>(7));
    ChartWindow window{};
    EXPECT_EQ(FillPlaybackWindow(src, 6, CraneState{}, window), 6);
    EXPECT_EQ(window[5].x, 6);
}

// For 0 or 1 records nothing is playable. The fill returns 0, leaves the state alone and zeroes
// the window; column 3's X, preset to 77, goes back to 0.
TEST(PlaybackWindow, SourceWithoutPlayableRecordsLeavesStateAndClearsWindow)
{
    for (int n : {0, 1}) {
        MemoryRecordSource src = numberedSource(n);
        CraneState state;
        state.L = 1234;
        ChartWindow window{};
        window[3].x = 77;
        EXPECT_EQ(FillPlaybackWindow(src, 1, state, window), 0);
        EXPECT_EQ(state.L, 1234);
        EXPECT_EQ(window[3].x, 0);
    }
}

// Records 500 (the current one) and 526 (the window's last column) are marked as having no data.
TEST(PlaybackWindow, RecordWithoutDataKeepsThePreviousSample)
{
    MemoryRecordSource src = numberedSource(1000);
    src.setValid(500, false);
    src.setValid(526, false);

    CraneState state;
    state.L = -1;
    // decodeRecord fails on an invalid record and on indices outside 0 .. n-1, in each case
    // without writing to the state.
    EXPECT_FALSE(src.decodeRecord(500, state));
    EXPECT_FALSE(src.decodeRecord(-1, state));
    EXPECT_FALSE(src.decodeRecord(1000, state));
    EXPECT_EQ(state.L, -1) << "a failed decode must not touch the state";

    ChartWindow window{};
    // Column 23 gets record 499's values carried forward, while its X still names record 500.
    FillPlaybackWindow(src, 500, state, window);
    // Column of record 500 repeats record 499's values but keeps its own X.
    EXPECT_EQ(window[23].x, 500);
    EXPECT_DOUBLE_EQ(window[23].values[ChartL], 4.99);
    // The window is filled apart from the sample on display: a record that did not decode keeps
    // what was shown, not the window's last record.
    EXPECT_EQ(state.L, -1);
    // A window whose first record is empty starts from the sample on display.
    src.setValid(477, false);
    state.L = 250;
    FillPlaybackWindow(src, 500, state, window);
    EXPECT_DOUBLE_EQ(window[0].values[ChartL], 2.5);
    EXPECT_EQ(state.L, 250);
    // recordTimeText returns the record's time text, or an empty string for an index past the end.
    EXPECT_EQ(src.recordTimeText(42), QStringLiteral("rec 42"));
    EXPECT_TRUE(src.recordTimeText(5000).isEmpty());
}

// Index 0 maps to 1000 ms and 1 to 200 ms; every other index, including -1 and 7, maps to 100 ms.
TEST(PlaybackArithmetic, SpeedIntervals)
{
    const std::pair<int, int> cases[] = {{0, 1000}, {1, 200}, {2, 100}, {-1, 100}, {7, 100}};
    for (auto [index, ms] : cases)
        EXPECT_EQ(speedIntervalMs(index), ms) << index;
}

// The fill width is a / b of the track, truncated and clamped to 0..track; it is 0 when b <= 0 or
// the track is 0. Example: 999 / 1000 * 301 = 300.699, which becomes 300.
TEST(PlaybackArithmetic, ProgressFillWidth)
{
    struct Case { int a, b; double track; int width; };
    const Case cases[] = {
        {0, 1000, 300, 0},
        {500, 1000, 300, 150},
        {999, 1000, 301, 300},     // 300.699 truncated
        {1, 3, 100, 33},
        {2, 3, 100.0, 66},
        {5, 0, 300, 0},            // no records
        {5, -3, 300, 0},
        {2000, 1000, 300, 300},    // never wider than the track
        {-5, 1000, 300, 0},
        {INT_MAX, 2, 300, 300},
        {10, 20, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(progressFillWidth(c.a, c.b, c.track), c.width) << c.a << "/" << c.b << " on " << c.track;
}

// The frame under x is x / width * count, truncated toward zero. So 150 / 300 * 1000 = 500, and
// -10 / 300 * 1000 = -33.3 becomes -33. A zero width or zero count gives 0, and a huge x saturates
// at INT_MAX.
TEST(PlaybackArithmetic, PointedFrameAndClamping)
{
    struct Case { double x, width; int count, frame; };
    const Case cases[] = {
        {150, 300, 1000, 500},
        {299.9, 300, 1000, 999},
        {0, 300, 1000, 0},
        {0.2, 300, 1000, 0},
        {150, 0, 1000, 0},         // zero-width track
        {150, 300, 0, 0},
        {1e300, 1, INT_MAX, INT_MAX}, // no overflow
        {-10, 300, 1000, -33},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pointedFrame(c.x, c.width, c.count), c.frame) << c.x << " of " << c.width;

    // clampPlayableFrame keeps a frame inside 1 .. count-1 and returns 1 whenever count <= 2, even
    // for counts with no playable record.
    const std::tuple<int, int, int> clamps[] = {
        {0, 1000, 1}, {-33, 1000, 1}, {500, 1000, 500}, {999, 1000, 999}, {1000, 1000, 999},
        {5, 2, 1}, {5, 1, 1}, {5, 0, 1}};
    for (auto [frame, count, want] : clamps)
        EXPECT_EQ(clampPlayableFrame(frame, count), want) << frame << " of " << count;
}

// From "lat,lon" the fragment puts zoom 10, then lat/lon, then the map layer; pois lists lon,lat
// and a label. Spaces around either number and a trailing CR LF are trimmed first.
TEST(MapAddress, BuildsTheRoutePlannerAddress)
{
    const QString expected =
        QStringLiteral("https://brouter.de/brouter-web/#map=10/55.75/37.62/OpenTopoMap&pois=37.62,55.75,KPAH");
    for (const QString &coords : {QStringLiteral("55.75,37.62"), QStringLiteral("  55.75 , 37.62\r\n"),
                                  QStringLiteral("55.75, 37.62")}) {
        // The error text is preset so the check below proves a successful build clears it.
        QString error = QStringLiteral("stale");
        const QUrl url = brouterMapUrl(coords, &error);
        ASSERT_TRUE(url.isValid()) << coords.toStdString();
        EXPECT_EQ(url.toString(), expected);
        EXPECT_EQ(url.fragment(), QStringLiteral("map=10/55.75/37.62/OpenTopoMap&pois=37.62,55.75,KPAH"));
        EXPECT_TRUE(error.isEmpty());
    }
    // The numbers' text goes in as delivered, no reformatting.
    EXPECT_EQ(brouterMapUrl(QStringLiteral("-33.925300,18.42")).fragment(),
              QStringLiteral("map=10/-33.925300/18.42/OpenTopoMap&pois=18.42,-33.925300,KPAH"));
    // The third argument replaces the default base address; the path and fragment are appended to
    // it unchanged.
    EXPECT_EQ(brouterMapUrl(QStringLiteral("1,2"), nullptr, QStringLiteral("http://127.0.0.1:8080")).toString(),
              QStringLiteral("http://127.0.0.1:8080/brouter-web/#map=10/1/2/OpenTopoMap&pois=2,1,KPAH"));
}

// Each rejected text gives an invalid URL and a non-empty error. The cases cover a missing part, a
// wrong separator, exponents, nan/inf, a latitude above 90, a longitude above 180, trailing extra
// text and malformed numbers.
TEST(MapAddress, RefusesUnusableCoordinates)
{
    const QString bad[] = {
        QString(), QStringLiteral("   "), QStringLiteral("55.75"), QStringLiteral("55.75 37.62"),
        QStringLiteral("55,75,37,62"), QStringLiteral("abc,def"), QStringLiteral("55.75,"),
        QStringLiteral(",37.62"), QStringLiteral("1e5,2"), QStringLiteral("nan,inf"),
        QStringLiteral("95.1,37.62"), QStringLiteral("55.75,181"), QStringLiteral("55.75,37.62&x=1"),
        QStringLiteral("55..75,37.62"), QStringLiteral("-,37.62"),
    };
    for (const QString &coords : bad) {
        QString error;
        const QUrl url = brouterMapUrl(coords, &error);
        EXPECT_FALSE(url.isValid()) << coords.toStdString();
        EXPECT_FALSE(error.isEmpty()) << coords.toStdString();
    }
    QString error;
    // A base address that is not a URL is refused the same way, with an error text.
    EXPECT_FALSE(brouterMapUrl(QStringLiteral("55.75,37.62"), &error, QStringLiteral("not a url")).isValid());
    EXPECT_FALSE(error.isEmpty());
}

// The buffer keeps at most 51 points with X equal to the sample's running index. The 52nd sample
// drops the oldest point, so X then runs 1..51.
TEST(LiveSeries, ScrollsAfterFiftyOnePoints)
{
    LiveSeriesBuffer buf;
    for (int k = 0; k < 51; ++k)
        buf.append(100 + k);
    ASSERT_EQ(buf.points().size(), 51);
    EXPECT_EQ(buf.points().first(), QPointF(0, 100));
    EXPECT_EQ(buf.points().last(), QPointF(50, 150));

    buf.append(151); // the 52nd sample
    ASSERT_EQ(buf.points().size(), 51);
    EXPECT_EQ(buf.points().first(), QPointF(1, 101));
    EXPECT_EQ(buf.points().last(), QPointF(51, 151));
    for (int k = 0; k < 51; ++k)
        EXPECT_EQ(buf.points()[k].x(), k + 1);
}

// While the last X is at most 36000, a new point still continues the count (X 36001) and the list
// stays cut to 51. Once the last X exceeds 36000, the list restarts with a single point at X 0.
TEST(LiveSeries, RestartsAtZeroPastTheXLimit)
{
    QList<QPointF> points;
    for (int k = 0; k < 51; ++k)
        points.append(QPointF(35950 + k, 1)); // last X 36000: not past the limit yet
    appendLivePoint(points, 2);
    EXPECT_EQ(points.size(), 51);
    EXPECT_EQ(points.last(), QPointF(36001, 2));

    appendLivePoint(points, 3); // last X 36001 > 36000
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points.first(), QPointF(0, 3));
    appendLivePoint(points, 4);
    EXPECT_EQ(points.last(), QPointF(1, 4));
}

// An 80-point list is cut to its last 50 points plus the new one: first X 30, new point at X 80.
TEST(LiveSeries, OverlongSeriesIsCutBackToTheWindow)
{
    QList<QPointF> points;
    for (int k = 0; k < 80; ++k)
        points.append(QPointF(k, k));
    appendLivePoint(points, -1);
    ASSERT_EQ(points.size(), 51);
    EXPECT_EQ(points.first(), QPointF(30, 30));
    EXPECT_EQ(points.last(), QPointF(80, -1));
}
