/*
 * Exercises the chart history and its helpers: a bounded sample buffer whose X counts up with each
 * append and restarts after a limit, error bands built from runs of non-zero codes, units taken
 * from parameter names, the Y axis range and CSV export.
 */
#include "crane/chartshistory.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Chart values all zero except parameter p.
ChartValues valuesWith(int p, double v)
{
    ChartValues values{};
    values[size_t(p)] = v;
    return values;
}

} // namespace

TEST(ChartHistory, KeepsTheLastSamplesWithCountingX)
{
    ChartHistory h(5);
    const QDateTime t0(QDate(2026, 12, 12), QTime(10, 0, 0));
    // Each append returns the new sample's X, here 0 to 7, while the capacity of five drops the
    // oldest.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(h.append(valuesWith(ChartQ, k * 10), t0.addSecs(k)), k);
    // Only the last five remain, oldest first, still addressable by their X.
    ASSERT_EQ(h.size(), 5);
    EXPECT_EQ(h.at(0).x, 3);
    EXPECT_EQ(h.points(ChartQ, 0, 100), (QList<QPointF>{{3, 30}, {4, 40}, {5, 50}, {6, 60}, {7, 70}}));
    // The X range is inclusive, so 4.5..6 picks X 5 and 6.
    EXPECT_EQ(h.points(ChartQ, 4.5, 6), (QList<QPointF>{{5, 50}, {6, 60}}));
    EXPECT_EQ(h.lastPoints(ChartQ, 2), (QList<QPointF>{{6, 60}, {7, 70}}));
    ASSERT_NE(h.sampleAt(4), nullptr);
    EXPECT_EQ(h.sampleAt(4)->time, t0.addSecs(4));
    EXPECT_EQ(h.sampleAt(2), nullptr);   // dropped
    EXPECT_EQ(h.sampleAt(4.5), nullptr); // no such X
    // A parameter index equal to the count is out of range and yields no points.
    EXPECT_TRUE(h.points(ChartParamCount, 0, 100).isEmpty());
    h.clear();
    EXPECT_TRUE(h.isEmpty());
    EXPECT_TRUE(h.lastPoints(ChartQ, 10).isEmpty());
}

TEST(ChartHistory, XRestartsAtZeroAfterTheLiveLimitAsALiveSeriesDoes)
{
    ChartHistory h(100);
    double x = 0;
    // 36002 appends leave X at 36001; the next one starts again at 0 although the capacity of 100
    // still holds older samples.
    for (int k = 0; k <= 36001; ++k)
        x = h.append(valuesWith(ChartM, k), QDateTime());
    EXPECT_EQ(x, 36001);
    EXPECT_EQ(h.append(valuesWith(ChartM, -1), QDateTime()), 0);
    EXPECT_EQ(h.append(valuesWith(ChartM, -2), QDateTime()), 1);
    // Only the samples since the restart are charted.
    EXPECT_EQ(h.lastPoints(ChartM, 51), (QList<QPointF>{{0, -1}, {1, -2}}));
    EXPECT_EQ(h.firstX(), 0);
    EXPECT_EQ(h.sampleAt(1)->values[ChartM], -2);
}

TEST(ChartHistory, ErrorSpansCoverEachRunOfCodes)
{
    // A run spans from half a sample before its first non-zero code to half after its last; a run
    // at either end reaches half a sample past the edge point, so code 7 at X 0 gives -0.5..0.5.
    const struct
    {
        const char *name;
        QList<QPointF> err;
        QList<ChartSpan> spans;
    } cases[] = {
        {"none", {{0, 0}, {1, 0}}, {}},
        {"one run", {{0, 0}, {1, 7}, {2, 7}, {3, 0}}, {{0.5, 2.5}}},
        {"single sample", {{5, 0}, {6, 3}, {7, 0}}, {{5.5, 6.5}}},
        {"two runs, open ends", {{0, 7}, {1, 0}, {2, 0}, {3, 9}}, {{-0.5, 0.5}, {2.5, 3.5}}},
        {"alone", {{4, 1}}, {{3.5, 4.5}}},
        {"empty", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorSpans(c.err), c.spans) << c.name;
}

TEST(ChartHistory, UnitsRangesAndCsv)
{
    const struct
    {
        const char *name, *unit;
    } units[] = {{"Масса груза Q[т]", "т"}, {"Степень загрузки М[%]", "%"}, {"Параметр V", ""},
                 {"Уровень ЛЭП", ""}, {"Угол [град] стрелы", ""}, {"Вылет R[ м ]", "м"}};
    for (const auto &u : units)
        EXPECT_EQ(parameterUnit(QString::fromUtf8(u.name)), QString::fromUtf8(u.unit)) << u.name;

    const struct
    {
        double minY, maxY, wantMin; // wantMin: the axis minimum, or NAN for "below minY"
    } ranges[] = {{0, 0, 0}, {0, 0.45, 0}, {0.2, 95, 0}, {10.5, 10.5, 9}, {-5, 20, NAN}, {-3, -3, NAN}};
    for (const auto &r : ranges) {
        const ChartYRange y = chartYRange(r.minY, r.maxY);
        EXPECT_LE(y.min, r.minY);
        EXPECT_GE(y.max, r.maxY);
        EXPECT_GT(y.max, y.min);
        if (std::isnan(r.wantMin))
            EXPECT_LT(y.min, r.minY);
        else
            EXPECT_EQ(y.min, r.wantMin) << r.minY << ".." << r.maxY;
    }

    const QByteArray csv = chartCsv(QStringLiteral("Запись №"), QStringLiteral("Код; \"ERR\""),
                                    {{QStringLiteral("12.12.2026 10:00:00"), 1, 2.5}, {QString(), 2, -1234567.25}},
                                    QLocale(QLocale::Russian));
    // A BOM, then "Время" and both titles; the title holding ";" and quotes is quoted with its
    // quotes doubled, lines end in CRLF, the Russian locale writes decimal commas with no group
    // separators, and an empty time gives an empty field.
    EXPECT_EQ(csv, QByteArray("\xEF\xBB\xBF") + QStringLiteral("Время;Запись №;\"Код; \"\"ERR\"\"\"\r\n"
                                                              "12.12.2026 10:00:00;1;2,5\r\n"
                                                              ";2;-1234567,25\r\n")
                                                   .toUtf8());
}
