#include "crane/playback.h"
#include "crane/ui/charts.h"

#include "support/testutil.h"

#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QToolButton>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <cmath>

using namespace vnt;

namespace {

// The chart parameter names of a crane graphics table, in chart value order.
QStringList craneParameterNames()
{
    return {QStringLiteral("Угол стрелы AL[°]"), QStringLiteral("Длина стрелы L[м]"),
            QStringLiteral("Вылет R[м]"), QStringLiteral("Усилие P[кгс]"),
            QStringLiteral("Масса груза Q[т]"), QStringLiteral("Угол поворота G[°]"),
            QStringLiteral("V"), QStringLiteral("КОС ст."), QStringLiteral("N"),
            QStringLiteral("ГХ"), QStringLiteral("Степень загрузки М[%]"), QStringLiteral("ВР ст."),
            QStringLiteral("КОС мл."), QStringLiteral("ДВ мл."), QStringLiteral("ДВ ст."),
            QStringLiteral("ВР мл."), QStringLiteral("Ошибка"), QStringLiteral("Счетчик")};
}

// A crane working a lift: load, boom length and loading degree change record by record.
MemoryRecordSource liftSource(int n)
{
    std::vector<CraneState> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        CraneState &s = records[size_t(i)];
        const double t = i / 8.0;
        s.Q = int16_t(std::lround(500 + 400 * std::sin(t)));          // 1..9 t
        s.L = int16_t(std::lround(2000 + 800 * std::sin(t / 3 + 1))); // 12..28 m
        s.M = uint8_t(std::lround(55 + 40 * std::sin(t)));            // 15..95 %
        s.CNT = uint8_t(i);
    }
    return MemoryRecordSource(std::move(records));
}

class ChartsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel.resize(700, 700);
        panel.show();
        ASSERT_TRUE(vnt::test::waitFor([&] { return panel.isVisible(); }));
    }

    // Colour of a pixel counts as "near" when every channel is within a small tolerance.
    static int countNear(const QImage &img, const QColor &color, int tol = 40)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = line[x];
                if (std::abs(qRed(p) - color.red()) <= tol && std::abs(qGreen(p) - color.green()) <= tol
                    && std::abs(qBlue(p) - color.blue()) <= tol)
                    ++n;
            }
        }
        return n;
    }

    ChartsPanel panel;
};

} // namespace

TEST_F(ChartsPanelTest, ControlsAreNamedAndStackedInEqualThirds)
{
    for (int c = 0; c < 3; ++c) {
        const QString n = QString::number(c + 1);
        auto *view = panel.findChild<QChartView *>(QStringLiteral("Chart_Par") + n);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view, panel.chartView(c));
        EXPECT_EQ(panel.findChild<QComboBox *>(QStringLiteral("ComboBox_Par") + n), panel.parameterList(c));
        EXPECT_NE(panel.findChild<QToolButton *>(QStringLiteral("Image_Par") + n), nullptr);
        EXPECT_EQ(panel.series(c)->objectName(), QStringLiteral("Series_Par") + n);
        EXPECT_EQ(panel.cursorSeries(c)->objectName(), QStringLiteral("Series_Par") + n + QStringLiteral("Counter"));
        EXPECT_FALSE(panel.parameterList(c)->isVisible());
        EXPECT_NEAR(view->height(), panel.chartView(0)->height(), 2);
        EXPECT_GT(view->height(), 200);
    }
    EXPECT_EQ(panel.series(3), nullptr);
    EXPECT_EQ(panel.parameterIndex(-1), -1);
}

TEST_F(ChartsPanelTest, FillingTheListsSelectsDefaultsAndTitlesTheCharts)
{
    const QStringList names = craneParameterNames();
    panel.series(0)->append(1, 1);
    panel.fillParameterLists(names, 10, 4, 1);

    const int want[3] = {10, 4, 1};
    const QColor titles[3] = {QColor("#008000"), QColor("#A52A2A"), QColor("#0000FF")};
    for (int c = 0; c < 3; ++c) {
        QComboBox *list = panel.parameterList(c);
        EXPECT_EQ(list->count(), 18);
        EXPECT_EQ(list->currentIndex(), want[c]);
        EXPECT_EQ(panel.parameterIndex(c), want[c]);
        EXPECT_EQ(panel.chartView(c)->property("tag").toInt(), want[c]);
        EXPECT_EQ(panel.chartTitle(c), names[want[c]]);
        EXPECT_EQ(panel.chartView(c)->chart()->titleBrush().color(), titles[c]);
        EXPECT_FALSE(list->isVisible());
    }
    EXPECT_EQ(panel.series(0)->count(), 0) << "selecting a parameter empties the chart";

    // Refilling with the same defaults retitles from the new names even though the index stays.
    QStringList renamed = names;
    renamed[10] = QStringLiteral("Загрузка");
    panel.fillParameterLists(renamed, 10, 4, 1);
    EXPECT_EQ(panel.chartTitle(0), QStringLiteral("Загрузка"));
}

TEST_F(ChartsPanelTest, ShortOrEmptyNameListsDoNotBreakTheCharts)
{
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    const QString oldTitle = panel.chartTitle(0);

    // Default 10 does not exist in a 7-name list: that list stays unselected, the chart keeps
    // its title and parameter; the others select normally.
    const QStringList seven = craneParameterNames().mid(0, 7);
    panel.fillParameterLists(seven, 10, 4, 1);
    EXPECT_EQ(panel.parameterList(0)->count(), 7);
    EXPECT_EQ(panel.parameterList(0)->currentIndex(), -1);
    EXPECT_EQ(panel.chartTitle(0), oldTitle);
    EXPECT_EQ(panel.parameterIndex(0), 10);
    EXPECT_EQ(panel.parameterList(1)->currentIndex(), 4);

    // A graphics table with its header only.
    panel.fillParameterLists({}, 10, 4, 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(panel.parameterList(c)->count(), 0);
        EXPECT_EQ(panel.parameterList(c)->currentIndex(), -1);
    }
    ChartValues v{};
    panel.AppendLiveChartPoints(v);
    EXPECT_EQ(panel.series(0)->count(), 1);
}

TEST_F(ChartsPanelTest, IconShowsTheListAndChoosingRetitlesHidesAndRedraws)
{
    const QStringList names = craneParameterNames();
    panel.fillParameterLists(names, 10, 4, 1);
    for (int k = 0; k < 5; ++k) {
        ChartValues v{};
        v[3] = 300 + k;
        panel.AppendLiveChartPoints(v);
    }
    ASSERT_EQ(panel.series(0)->count(), 5);

    auto *icon = panel.findChild<QToolButton *>(QStringLiteral("Image_Par1"));
    ASSERT_NE(icon, nullptr);
    QTest::mouseClick(icon, Qt::LeftButton);
    QComboBox *list = panel.parameterList(0);
    EXPECT_TRUE(vnt::test::waitFor([&] { return list->isVisible(); }));
    EXPECT_FALSE(panel.parameterList(1)->isVisible());
    // The list sits inside its chart, clear of the icon.
    EXPECT_GE(list->geometry().left(), icon->geometry().right());
    EXPECT_LE(list->geometry().right(), panel.chartView(0)->width());

    list->setCurrentIndex(3);
    EXPECT_EQ(panel.chartTitle(0), names[3]);
    EXPECT_EQ(panel.parameterIndex(0), 3);
    EXPECT_FALSE(list->isVisible());
    // Redrawn at once from the samples already received, in step with the other charts.
    ASSERT_EQ(panel.series(0)->count(), 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(panel.series(0)->at(k), QPointF(panel.series(1)->at(k).x(), 300 + k));
    EXPECT_EQ(panel.series(1)->count(), 5) << "other charts are untouched";

    // Choosing the item already shown closes the list without other changes.
    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    emit list->activated(3);
    EXPECT_FALSE(list->isVisible());

    QTest::mouseClick(panel.findChild<QToolButton *>(QStringLiteral("Image_Par3")), Qt::LeftButton);
    EXPECT_TRUE(panel.parameterList(2)->isVisible());
    panel.hideParameterLists();
    EXPECT_FALSE(panel.parameterList(2)->isVisible());
}

// Switching a live chart to another parameter after a minute of data: the chart shows that
// parameter's last 51 samples at once, with the same X as the other charts, and runs on in step.
TEST_F(ChartsPanelTest, ParameterChangeRedrawsFromTheHistory)
{
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    auto sample = [](int k) {
        ChartValues v{};
        for (int p = 0; p < ChartParamCount; ++p)
            v[size_t(p)] = p * 1000 + k;
        return v;
    };
    for (int k = 0; k < 60; ++k)
        panel.AppendLiveChartPoints(sample(k));
    panel.parameterList(1)->setCurrentIndex(ChartR);
    const QList<QPointF> other = panel.series(0)->points();
    QList<QPointF> changed = panel.series(1)->points();
    ASSERT_EQ(changed.size(), 51);
    for (int i = 0; i < 51; ++i) {
        EXPECT_EQ(changed[i].x(), other[i].x());
        EXPECT_EQ(changed[i].y(), ChartR * 1000 + 9 + i);
    }
    EXPECT_EQ(panel.axisX(1)->min(), panel.axisX(0)->min());
    EXPECT_EQ(panel.axisX(1)->max(), panel.axisX(0)->max());

    panel.AppendLiveChartPoints(sample(60));
    changed = panel.series(1)->points();
    EXPECT_EQ(changed.last(), QPointF(60, ChartR * 1000 + 60));
    EXPECT_EQ(panel.series(0)->points().last().x(), 60);

    // A mode change starts afresh.
    panel.clearCharts();
    EXPECT_TRUE(panel.history().isEmpty());
    panel.AppendLiveChartPoints(sample(0));
    EXPECT_EQ(panel.series(1)->at(0), QPointF(0, ChartR * 1000));
}

TEST_F(ChartsPanelTest, PlaybackParameterChangeRedrawsTheShownWindow)
{
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    MemoryRecordSource src = liftSource(1000);
    CraneState state;
    ChartWindow window{};
    panel.DrawChartsFromWindow(window, 500, FillPlaybackWindow(src, 500, state, window));
    panel.parameterList(2)->setCurrentIndex(ChartCNT);
    ASSERT_EQ(panel.series(2)->count(), 50);
    EXPECT_EQ(panel.series(2)->at(0), QPointF(477, 477 % 256));
    EXPECT_EQ(panel.cursorSeries(2)->count(), 2);
}

TEST_F(ChartsPanelTest, AxesStayAtZeroForNonNegativeValues)
{
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    // A load near zero, a moment of exactly zero: the axes start at zero, not below.
    for (int k = 0; k < 10; ++k) {
        ChartValues v{};
        v[ChartQ] = 0.05 * k;
        v[ChartL] = 10.5;
        panel.AppendLiveChartPoints(v);
    }
    EXPECT_EQ(panel.axisY(0)->min(), 0);
    EXPECT_EQ(panel.axisY(1)->min(), 0);
    EXPECT_GE(panel.axisY(2)->min(), 0);
    // A boom angle below the horizontal still shows below zero.
    panel.parameterList(0)->setCurrentIndex(ChartAL);
    ChartValues v{};
    v[ChartAL] = -5;
    panel.AppendLiveChartPoints(v);
    EXPECT_LT(panel.axisY(0)->min(), -5 + 1e-9);
}

static QStringList tickTexts(const QList<ChartTick> &ticks)
{
    QStringList texts;
    for (const ChartTick &t : ticks)
        texts << t.text;
    return texts;
}

TEST_F(ChartsPanelTest, AxisLabelsAreRussianNumbersRecordsInPlaybackAndTimesLive)
{
    // An English system must not turn 3830 into "3,830" (a decimal to a Russian reader).
    test::ScopedLocale english{QLocale(QLocale::English, QLocale::UnitedStates)};
    panel.fillParameterLists(craneParameterNames(), ChartCNT, 4, 1);
    MemoryRecordSource src = liftSource(5000);
    CraneState state;
    ChartWindow window{};
    panel.DrawChartsFromWindow(window, 3830, FillPlaybackWindow(src, 3830, state, window));
    auto *view = panel.chartView(1);
    EXPECT_EQ(view->xTitle(), QStringLiteral("запись №"));
    const QStringList records = tickTexts(view->xTicks());
    EXPECT_TRUE(records.contains(QStringLiteral("3\u00A0830"))) << records.join(u'|').toStdString();
    // Y labels of the load (0..10 t in steps of 2,5) with a decimal comma.
    const QStringList loads = tickTexts(view->yTicks());
    EXPECT_TRUE(loads.contains(QStringLiteral("2,5"))) << loads.join(u'|').toStdString();
    // The cursor marks the current record.
    EXPECT_EQ(view->cursorX(), std::optional<double>(3830));

    // A service's last messages are no records: no "запись №", no cursor.
    panel.setWindowLive(true);
    panel.DrawChartsFromWindow(window, 49);
    EXPECT_EQ(view->xTitle(), QStringLiteral("сообщения"));
    EXPECT_FALSE(view->cursorX().has_value());
    panel.setWindowLive(false);

    // Live: the time axis says when each sample came.
    panel.clearCharts();
    const QDateTime t0(QDate(2026, 12, 12), QTime(14, 0, 0));
    for (int k = 0; k < 30; ++k)
        panel.AppendLiveChartPoints(ChartValues{}, t0.addSecs(k));
    EXPECT_EQ(view->xTitle(), QStringLiteral("время"));
    EXPECT_FALSE(view->cursorX().has_value());
    const QStringList times = tickTexts(view->xTicks());
    EXPECT_TRUE(times.contains(QStringLiteral("14:00:10"))) << times.join(u'|').toStdString();
    EXPECT_FALSE(times.contains(QStringLiteral("10")));
}

TEST_F(ChartsPanelTest, ZoomPanFollowAndPause)
{
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    ChartValues v{};
    for (int k = 0; k < 200; ++k) {
        v[ChartM] = k;
        panel.AppendLiveChartPoints(v);
    }
    EXPECT_TRUE(panel.following());
    EXPECT_EQ(panel.axisX(0)->max(), 199);

    // Zooming out shows more than the scrolling window, for all three charts alike.
    panel.zoomX(2.0, 199);
    EXPECT_FALSE(panel.following());
    EXPECT_EQ(panel.axisX(0)->max(), 199);
    EXPECT_EQ(panel.axisX(0)->min(), 99);
    EXPECT_EQ(panel.axisX(2)->min(), 99);
    EXPECT_GE(panel.series(0)->count(), 100);
    // Panning back in time; new samples then leave the view where it is.
    panel.panX(-50);
    EXPECT_EQ(panel.axisX(0)->min(), 49);
    v[ChartM] = 200;
    panel.AppendLiveChartPoints(v);
    EXPECT_EQ(panel.axisX(0)->max(), 149);
    // A double click follows the data again.
    emit panel.chartView(1)->followRequested();
    EXPECT_TRUE(panel.following());
    EXPECT_EQ(panel.axisX(0)->max(), 200);

    // Paused charts keep still while the samples are still kept.
    panel.setPaused(true);
    for (int k = 0; k < 5; ++k)
        panel.AppendLiveChartPoints(v);
    EXPECT_EQ(panel.series(0)->points().last().x(), 200);
    EXPECT_EQ(panel.history().lastX(), 205);
    panel.setPaused(false);
    EXPECT_EQ(panel.series(0)->points().last().x(), 205);

    // One truth for paused: the button, its picture and the charts agree whichever way the
    // pause ends (a double click "follow" included).
    QToolButton *pause = panel.pauseButton();
    pause->click();
    EXPECT_TRUE(panel.paused());
    EXPECT_TRUE(pause->isChecked());
    EXPECT_EQ(pause->text(), QStringLiteral("▶"));
    panel.follow();
    EXPECT_FALSE(panel.paused());
    EXPECT_FALSE(pause->isChecked());
    EXPECT_EQ(pause->text(), QStringLiteral("❚❚"));
    pause->click();
    EXPECT_TRUE(panel.paused());
    panel.setPaused(false);

    // The wheel over a chart zooms too.
    auto *view = panel.chartView(0);
    const QPoint centre = view->mapFromScene(view->chart()->mapToScene(view->chart()->plotArea().center()));
    QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_FALSE(panel.following());
    EXPECT_LT(panel.axisX(0)->max() - panel.axisX(0)->min(), 50);
}

TEST_F(ChartsPanelTest, CrosshairErrorBandsAndCsvOfTheShownSamples)
{
    test::ScopedLocale russian{QLocale(QLocale::Russian)};
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    const QDateTime t0(QDate(2026, 12, 12), QTime(14, 0, 0));
    for (int k = 0; k < 30; ++k) {
        ChartValues v{};
        v[ChartM] = 50 + k;
        v[ChartQ] = 1.25;
        v[ChartERR] = (k >= 10 && k < 15) ? 7 : 0;
        panel.AppendLiveChartPoints(v, t0.addSecs(k));
    }
    // One band, from half a sample before the first erroneous sample to half after the last,
    // on every chart.
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(panel.chartView(c)->errorSpans().size(), 1) << c;
        EXPECT_EQ(panel.chartView(c)->errorSpans().first(), (ChartSpan{9.5, 14.5}));
    }

    // Hovering the middle of the load chart shows the value with its unit and the time.
    auto *view = panel.chartView(1);
    const QPointF target = view->chart()->mapToPosition(QPointF(20, 1.25));
    view->hoverAt(view->mapFromScene(view->chart()->mapToScene(target)));
    ASSERT_TRUE(view->crosshairPoint().has_value());
    EXPECT_EQ(view->crosshairPoint()->x(), 20);
    EXPECT_EQ(view->crosshairText(), QStringLiteral("1,25 т\n12.12.2026 14:00:20"));

    const QByteArray bytes = panel.shownSamplesCsv(0);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")); // UTF-8 with a BOM, as spreadsheets want
    const QString csv = QString::fromUtf8(bytes.mid(3));
    const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 31);
    EXPECT_EQ(lines[0], QStringLiteral("Время;Отсчет;Степень загрузки М[%]"));
    EXPECT_EQ(lines[1], QStringLiteral("12.12.2026 14:00:00;0;50"));
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("m.csv"));
    ASSERT_TRUE(panel.saveChartCsv(0, path));
    EXPECT_EQ(test::readFileBytes(path), panel.shownSamplesCsv(0));
    const QString png = QDir(dir.path()).filePath(QStringLiteral("m.png"));
    ASSERT_TRUE(panel.saveChartPng(2, png));
    EXPECT_EQ(QImage(png).size(), panel.chartView(2)->size() * panel.chartView(2)->devicePixelRatio());

    // The curve scrolls on with the pointer elsewhere: the readout does not stay pinned to
    // the old point.
    QCursor::setPos(view->mapToGlobal(QPoint(-500, -500)));
    panel.AppendLiveChartPoints(ChartValues{}, t0.addSecs(30));
    EXPECT_FALSE(view->crosshairPoint().has_value());
    QString error;
    EXPECT_FALSE(panel.saveChartCsv(0, QDir(dir.path()).filePath(QStringLiteral("no/such/dir/m.csv")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ChartsPanelTest, LiveChartsScrollWithTheirOwnParameterAndColours)
{
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    for (int k = 0; k < 52; ++k) {
        ChartValues v{};
        v[ChartM] = k;
        v[ChartQ] = 100 + k;
        v[ChartL] = 200 + k;
        panel.AppendLiveChartPoints(v);
    }
    const double offset[3] = {0, 100, 200};
    for (int c = 0; c < 3; ++c) {
        const QList<QPointF> pts = panel.series(c)->points();
        ASSERT_EQ(pts.size(), 51);
        for (int k = 0; k < 51; ++k) {
            EXPECT_EQ(pts[k].x(), k + 1);
            EXPECT_EQ(pts[k].y(), offset[c] + k + 1);
        }
        auto *axisY = qobject_cast<QValueAxis *>(panel.series(c)->attachedAxes().at(1));
        ASSERT_NE(axisY, nullptr);
        EXPECT_LE(axisY->min(), offset[c] + 1);
        EXPECT_GE(axisY->max(), offset[c] + 51);
    }
    EXPECT_EQ(panel.series(0)->color(), QColor("#008000"));
    EXPECT_EQ(panel.series(1)->color(), QColor("#FF0000"));
    EXPECT_EQ(panel.series(2)->color(), QColor("#0000FF"));

    panel.clearCharts();
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(panel.series(c)->count(), 0);
}

TEST_F(ChartsPanelTest, PlaybackWindowIsDrawnWithARedCursor)
{
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    MemoryRecordSource src = liftSource(1000);
    CraneState state;
    ChartWindow window{};
    const int columns = FillPlaybackWindow(src, 500, state, window);
    panel.DrawChartsFromWindow(window, 500, columns);

    const QColor colours[3] = {QColor("#008000"), QColor("#A52A2A"), QColor("#0000FF")};
    for (int c = 0; c < 3; ++c) {
        const int p = panel.parameterIndex(c);
        const QList<QPointF> pts = panel.series(c)->points();
        ASSERT_EQ(pts.size(), 50);
        double minY = 1e9, maxY = -1e9;
        for (int k = 0; k < 50; ++k) {
            EXPECT_EQ(pts[k].x(), 477 + k);
            EXPECT_DOUBLE_EQ(pts[k].y(), window[size_t(k)].values[size_t(p)]);
            minY = std::min(minY, pts[k].y());
            maxY = std::max(maxY, pts[k].y());
        }
        const QList<QPointF> cursor = panel.cursorSeries(c)->points();
        ASSERT_EQ(cursor.size(), 2);
        EXPECT_EQ(cursor[0], QPointF(500, minY - 1));
        EXPECT_EQ(cursor[1], QPointF(500, maxY + 1));
        EXPECT_EQ(panel.series(c)->color(), colours[c]);
        EXPECT_EQ(panel.cursorSeries(c)->color(), QColor("#FF0000"));

        auto *axisX = qobject_cast<QValueAxis *>(panel.series(c)->attachedAxes().at(0));
        ASSERT_NE(axisX, nullptr);
        EXPECT_EQ(axisX->min(), 477);
        EXPECT_EQ(axisX->max(), 526);
    }

    // A short window draws only its real columns; an empty one draws nothing.
    MemoryRecordSource shortSrc = liftSource(30);
    const int shortColumns = FillPlaybackWindow(shortSrc, 12, state, window);
    panel.DrawChartsFromWindow(window, 12, shortColumns);
    EXPECT_EQ(panel.series(0)->count(), 29);
    EXPECT_EQ(panel.series(0)->points().last().x(), 29);
    panel.DrawChartsFromWindow(window, 12, 0);
    EXPECT_EQ(panel.series(0)->count(), 0);
    EXPECT_EQ(panel.cursorSeries(0)->count(), 0);
    panel.DrawChartsFromWindow(window, 12, 500); // clamped to the window
    EXPECT_EQ(panel.series(0)->count(), 50);
}

TEST_F(ChartsPanelTest, ParameterBeyondTheChartValuesDrawsNothing)
{
    // A graphics table with more lines than there are chart values.
    QStringList names = craneParameterNames();
    names << QStringLiteral("Лишний 1") << QStringLiteral("Лишний 2");
    panel.fillParameterLists(names, 19, 4, 1);
    EXPECT_EQ(panel.parameterIndex(0), 19);
    ChartWindow window{};
    panel.DrawChartsFromWindow(window, 1);
    EXPECT_EQ(panel.series(0)->count(), 0);
    EXPECT_EQ(panel.series(1)->count(), 50);
    panel.AppendLiveChartPoints(ChartValues{});
    EXPECT_EQ(panel.series(0)->count(), 0);
}

TEST_F(ChartsPanelTest, RenderedPlaybackShowsCurvesAndCursor)
{
    panel.fillParameterLists(craneParameterNames(), 10, 4, 1);
    MemoryRecordSource src = liftSource(1000);
    CraneState state;
    ChartWindow window{};
    panel.DrawChartsFromWindow(window, 500, FillPlaybackWindow(src, 500, state, window));
    QCoreApplication::processEvents(); // the charts lay their titles and labels out

    const QImage img = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(img.isNull());
    const int third = img.height() / 3;
    // Each curve is drawn in its own third, and every chart shows its red cursor.
    const QColor colours[3] = {QColor("#008000"), QColor("#A52A2A"), QColor("#0000FF")};
    for (int c = 0; c < 3; ++c) {
        const QImage part = img.copy(0, c * third, img.width(), third);
        EXPECT_GT(countNear(part, colours[c], 30), 150) << "curve of chart " << c + 1;
        // Pure red (not the brown curve): the cursor, a few pixels wide and tens of pixels high.
        EXPECT_GT(countNear(part, QColor("#FF0000"), 60), 40) << "cursor of chart " << c + 1;
    }

    // Error bands are painted once, as part of the plot, in their light red, under the curve,
    // after the time axis moved (a band drawn over the scene again left darker debris).
    window[30].values[ChartERR] = 7;
    panel.DrawChartsFromWindow(window, 500, kChartWindowColumns);
    panel.panX(-3);
    QCoreApplication::processEvents();
    {
        auto *view = panel.chartView(0);
        const QImage chart = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPointF top = view->chart()->mapToPosition(QPointF(window[30].x, panel.axisY(0)->max()));
        const QPoint at = view->mapFromScene(view->chart()->mapToScene(top + QPointF(0, 4)));
        const QColor band = chart.pixelColor(at * chart.devicePixelRatio());
        EXPECT_NEAR(band.red(), 255, 3);
        EXPECT_NEAR(band.green(), 217, 4) << band.name().toStdString();
        EXPECT_NEAR(band.blue(), 217, 4) << band.name().toStdString();
    }

    const QByteArray shots = qgetenv("VNT_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        img.save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("charts.png")));
    }
}
