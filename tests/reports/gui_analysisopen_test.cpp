// Opening files for analysis in the main window, as `vnt --open FILE [--kind N]` does: counter
// range, labels, tabs, the first frame on the crane view, playback to a bad field.
#include "app/ui/vnt_main.h"
#include "base/settings.h"
#include "base/ui/widgets.h"
#include "base/textcodec.h"
#include "crane/playback.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"
#include "reports/playbacksources.h"
#include "reports/ui/analysisopen.h"
#include "reports/ui/recorderreport.h"
#include "reportfixtures.h"
#include "support/testutil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTreeView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace vnt;
using namespace vnt::fixtures;

namespace {

// Names copied from the shared test data into each test's temporary folder before the window is
// built; entries missing from the data set would make the copy step fail in SetUp.
const QStringList kDataFiles = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                                "errks240.vnt", "errZKT.vnt", "grfZKT.vnt", "html/index.html"};

// Each test gets a fresh temporary folder as its working directory, a fixed time zone, and one
// list that collects every text the window reports or asks. Nothing on screen blocks a test this
// way.
class AnalysisOpenWindow : public ::testing::Test
{
protected:
    // The order matters: the folder is checked first, the data is copied, and then the working
    // directory moves there so relative names resolve inside the temporary folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::copyDataFiles(dir.path(), kDataFiles);
        cwd = std::make_unique<test::ScopedCurrentDir>(dir.path());
        // MSK-3 is a POSIX zone three hours east of UTC, so expected times do not depend on the
        // host. For example, the sensors line stamped 2024-01-31T11:30:06Z is expected on screen
        // as 14:30:06.
        qputenv("TZ", "MSK-3");
        tzset();
    }
    // TZ is cleared and tzset() is called again so later tests in the same process see the host's
    // zone. The working-directory guard is released afterwards, when the fixture is destroyed.
    void TearDown() override
    {
        qunsetenv("TZ");
        tzset();
    }

    // Builds the window the way the command line does: intro off, the file and kind set in
    // StartOptions, and kind 0 leaving the kind to the file name. Both the message sink and the
    // question callback append to messages. Questions always get the answer yes, and each one also
    // counts as a message. The window is resized and shown before applyStartOptions so that
    // isVisible checks hold. The caller owns the window, and it is destroyed when its pointer goes
    // out of scope.
    std::unique_ptr<TForm_VNT_Main> openWindow(const QString &file, int kind = 0)
    {
        StartOptions o;
        o.intro = false;
        o.openFile = file;
        o.openKind = kind;
        auto w = std::make_unique<TForm_VNT_Main>(o);
        w->setMessageSink([this](const QString &t) { messages << t; });
        w->fileOpenUi()->setAsk([this](const QString &t) {
            messages << t;
            return true;
        });
        w->resize(1400, 900);
        w->show();
        w->applyStartOptions();
        return w;
    }
    // Writes the bytes under the temporary folder and returns the full path even when writing
    // failed. The failure is only a non-fatal EXPECT, so the test goes on and fails later on
    // content. A name with a subfolder needs that folder to exist first, as the keys/W1.key case
    // arranges.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }
    // Reads the "text" property of any named child object. A missing child gives "<missing NAME>",
    // so a comparison fails with a readable value instead of a null dereference.
    static QString text(QWidget *w, const char *name)
    {
        QObject *o = w->findChild<QObject *>(QString::fromLatin1(name));
        return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // Returns the object name of the current page. There is no null check, so a wrong tab-widget
    // name crashes the test rather than failing it.
    static QString page(QWidget *w, const char *tabs)
    {
        return w->findChild<QTabWidget *>(QString::fromLatin1(tabs))->currentWidget()->objectName();
    }

    // Declared before cwd: members are destroyed in reverse order, so the working-directory guard
    // goes before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<test::ScopedCurrentDir> cwd;
    // Tests clear the list or count it. Its size is the number of refusals, errors and questions
    // seen since the last clear.
    QStringList messages;
};

// Twenty-three sensor values, all "0" except index 0 (L) and index 5. For example, values23(7)
// gives "7" first, "2048" at index 5 and "0" everywhere else.
QStringList values23(int l)
{
    QStringList v;
    for (int i = 0; i < 23; ++i)
        v << QStringLiteral("0");
    v[0] = QString::number(l); // L
    v[5] = QStringLiteral("2048"); // KOC: normal work
    return v;
}

} // namespace

// Each of five formats is written with records for the same moment and boom length, opened through
// --open, and must land on frame 1 with the same time, charts and crane page.
TEST_F(AnalysisOpenWindow, EveryKindShowsItsFirstFrame)
{
    // The record numbered n gets second 5 + n. Frame 1 is expected at 14:30:06, and L = 1234 is
    // expected to show as a boom length beginning with 12.
    LirValues v = sampleValues(1);
    v.L = 1234;
    const QByteArray rps = dump32(3, 32800, [&](int n, Record32 &r) {
        r = record32(lirTime(31, 1, 24, 14, 30, 5 + n), v);
        return true;
    });
    // Same values with the second time encoding. This file is opened with kind 4 explicitly, and
    // its crane label is the whole file name because the name has no underscore part.
    const QByteArray bin = dump32(3, 0, [&](int n, Record32 &r) {
        r = record32(og2cTime(31, 1, 24, 14, 30, 5 + n), v);
        return true;
    });
    QList<Record26> recs;
    for (int i = 0; i < 3; ++i) {
        Record26 r = ogm240Record(31, 1, 24, 14, 30, 5 + i);
        r[7] = 12; // L = 12.34 m
        r[6] = 87;
        recs << r;
    }
    // The crane label for this kind comes from the name inside the file, not from "any.lgk".
    const QByteArray lgk = ogm240File(toCp1251(QStringLiteral("ОГМ240-14")), toCp1251(QStringLiteral("КС-55713")), 100, 3, recs);
    // Partner files: the sensors report pairs with the identification file sharing its prefix and
    // stamp, and the trace pairs with the arbitrary-fields file. Both hold the ЛИР-90С row, so the
    // expected tag is 90С. Without a partner, the open is refused (see
    // RefusedOpensKeepThePreviousPlayback).
    const QString lir = QStringLiteral("2.1 Тип и модификация ограничителя;ЛИР-90С\r\n");
    write(QStringLiteral("КС-3_Идентификация  2024.01.31 10-15.csv"), toCp1251(lir));
    write(QStringLiteral("КС-4_Произвольные поля.csv"), toCp1251(lir));
    // The trace carries local times, and the row 14:30:06 comes first, so it is frame 1. The
    // second row's L of 1300 is never shown in this test.
    const QString trace = QStringLiteral("h\r\n") +
                          traceLine("31.01.2024 14:30:06", {"1234", "0", "0", "0", "0", "0", "0", "0", "0", "0", "2048", "0", "0", "0"},
                                    "55.75,37.62") + QStringLiteral("\r\n") +
                          traceLine("31.01.2024 14:30:07", {"1300", "0", "0", "0", "0", "0", "0", "0", "0", "0", "2048", "0", "0", "0"},
                                    "55.75,37.62") + QStringLiteral("\r\n");
    // The sensors stamps are in UTC and shift by three hours under MSK-3, matching the 14:30:06 of
    // the other formats.
    const QString sensors = kSensorsHeader + QStringLiteral("\r\n") +
                            sensorsLine("2024-01-31T11:30:06Z", values23(1234), "55.75", "37.62") + QStringLiteral("\r\n") +
                            sensorsLine("2024-01-31T11:30:07Z", values23(1300), "55.75", "37.62") + QStringLiteral("\r\n");

    struct Row {
        QString file;
        QByteArray bytes;
        int kind; // 0: from the name
        QString maxText;
        int max;
        QString crane;
        QString tag;
        bool mapButton;
        bool excel;
    };
    // maxText is always "1..." followed by max. Both binary dumps have a counter range that does
    // not follow the three records written, while the CSV reports count their lines. Only the two
    // CSV reports carry positions, so only they expect the map button.
    const Row rows[] = {
        {QStringLiteral("КС-1_x.rps"), rps, 0, "1...270872", 270872, QStringLiteral("КС-1"), QStringLiteral("90С"), false, true},
        {QStringLiteral("КС-2.dat"), bin, 4, "1...262143", 262143, QStringLiteral("КС-2.dat"), QStringLiteral("ОГ2С"), false, true},
        {QStringLiteral("any.lgk"), lgk, 0, "1...2", 2, QStringLiteral("КС-55713"), QStringLiteral("240"), false, false},
        {QStringLiteral("КС-3_Датчики  2024.01.31 10-15.csv"), toCp1251(sensors), 0, "1...2", 2, QStringLiteral("КС-3"),
         QStringLiteral("90С"), true, true},
        {QStringLiteral("КС-4_Трассировка сообщений.csv"), toCp1251(trace), 0, "1...2", 2, QStringLiteral("КС-4"),
         QStringLiteral("90С"), true, true},
    };
    // A new window per row; the previous one is destroyed when w leaves scope at the end of the
    // iteration.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        // Clearing per row makes the empty check cover only this row's open, including any
        // question asked.
        messages.clear();
        auto w = openWindow(write(row.file, row.bytes), row.kind);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
        EXPECT_EQ(w->activeMode(), ActiveMode::Rpt);
        auto *counter = w->findChild<QSpinBox *>(QStringLiteral("NumberBox_CounterKADR"));
        EXPECT_EQ(counter->minimum(), 1);
        EXPECT_EQ(counter->maximum(), row.max);
        EXPECT_EQ(counter->value(), 1);
        EXPECT_EQ(text(w.get(), "Label_MaxCounterKADR"), row.maxText);
        EXPECT_EQ(text(w.get(), "Label_CraneName"), row.crane);
        EXPECT_EQ(text(w.get(), "Label_LIR"), row.tag);
        EXPECT_TRUE(w->findChild<QWidget *>(QStringLiteral("Layout_LIR"))->isVisible());
        EXPECT_EQ(page(w.get(), "TabControl_Draw"), QStringLiteral("TabItemD_ACrane"));
        EXPECT_EQ(page(w.get(), "TabControl_Crane"), QStringLiteral("TabItemC_Charts"));
        // An empty device code holds for every kind here, in contrast to the ЗКТ report later,
        // which sets it.
        EXPECT_EQ(w->deviceTypeCode(), QString());
        EXPECT_EQ(w->craneView()->mapButtonVisible(), row.mapButton);
        EXPECT_EQ(w->findChild<QWidget *>(QStringLiteral("Image_Excel"))->isVisible(), row.excel);
        EXPECT_EQ(w->chartsPanel()->parameterIndex(0), 10);
        // Frame 1 is on the crane view: its time and a boom of 12.34 m.
        EXPECT_EQ(w->currentFrame(), 1);
        EXPECT_EQ(w->craneView()->labelText(QStringLiteral("Label_DataTime")), QStringLiteral("31.01.2024 14:30:06"));
        EXPECT_TRUE(w->craneView()->labelText(QStringLiteral("Label_L")).startsWith(QStringLiteral("12")))
            << w->craneView()->labelText(QStringLiteral("Label_L")).toStdString();
        EXPECT_EQ(text(w.get(), "Label_Comment"), QStringLiteral("Запись № 1"));
        // Opening must not start playback on its own.
        EXPECT_FALSE(w->updateTimer()->isActive());
    }
}

// Four sensor lines with a non-number in the third, played with a short timer. Playback must stop
// on the bad record, keep the previous record's values and name the spot.
TEST_F(AnalysisOpenWindow, PlaybackStopsAtABadFieldAndSaysWhere)
{
    write(QStringLiteral("К_Идентификация .csv"), toCp1251(QStringLiteral("ЛИР-90С\r\n")));
    QStringList bad = values23(1);
    bad[2] = QStringLiteral("x");
    const QString path = write(QStringLiteral("К_Датчики .csv"),
                               toCp1251(QStringList{kSensorsHeader, sensorsLine("2024-01-31 07:00:00", values23(1), "", ""),
                                                    sensorsLine("2024-01-31 07:00:01", values23(2), "", ""),
                                                    sensorsLine("2024-01-31 07:00:02", bad, "", ""),
                                                    sensorsLine("2024-01-31 07:00:03", values23(4), "", "")}
                                            .join("\r\n")));
    auto w = openWindow(path);
    ASSERT_EQ(w->playbackSource()->frameCount(), 4);
    // A 5 ms tick makes the four frames play in well under the 10 s wait.
    w->updateTimer()->setInterval(5);
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(test::waitFor([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_EQ(w->currentFrame(), 3);
    // currentFrame reports the bad record, 3, while the crane state still holds frame 2's L of 2.
    EXPECT_EQ(w->craneState().L, 2); // the last good frame stays on screen
    EXPECT_TRUE(messages.last().contains(QStringLiteral("строка 4 (запись № 3), столбец 4 (Q): \"x\"")))
        << messages.last().toStdString();
    // At 5 ms, 50 ms is about ten ticks; the frame staying at 3 shows the timer really stopped.
    QTest::qWait(50);
    EXPECT_FALSE(w->updateTimer()->isActive());
    EXPECT_EQ(w->currentFrame(), 3);
}

// Each refused open must leave the previous source, tag and chosen path alone, so a report still
// builds from what is displayed.
TEST_F(AnalysisOpenWindow, RefusedOpensKeepThePreviousPlayback)
{
    const QString rps = write(QStringLiteral("КС-1.rps"), dump32(2, 32800, [](int n, Record32 &r) {
                                  r = record32(lirTime(1, 1, 24, 0, 0, n), sampleValues(n));
                                  return true;
                              }));
    auto w = openWindow(rps);
    // Compared by identity later: even an equal new source would fail this check.
    RecordSource *before = w->playbackSource();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(w->fileOpenUi()->chosenPath(), rps);

    const QString sensors = write(QStringLiteral("К_Датчики .csv"), toCp1251(kSensorsHeader + QStringLiteral("\r\n1;2\r\n")));
    // Refused because no identification partner exists; the message must name the partner file it
    // looked for.
    w->fileOpenUi()->openFile(sensors, 2); // no identification partner
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(QStringLiteral("К_Идентификация .csv"))) << messages.last().toStdString();
    w->fileOpenUi()->openFile(dir.filePath("missing.bin"), 4);
    w->fileOpenUi()->openFile(dir.path(), 3); // a folder
    // One message each for the missing partner, the missing file and the folder, since the
    // question callback never adds a refusal of its own here.
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(w->playbackSource(), before);
    EXPECT_EQ(text(w.get(), "Label_LIR"), QStringLiteral("90С"));
    // The report button still builds from the file on display, not from a refused one.
    EXPECT_EQ(w->fileOpenUi()->chosenPath(), rps);
    EXPECT_EQ(w->fileOpenUi()->chosenKind(), AnalysisLirDump);
    // The key-file filter only moves the working folder.
    QDir(dir.path()).mkdir(QStringLiteral("keys"));
    // Kind 6 neither opens nor complains: the count stays at 3 and only the working folder follows
    // the chosen file.
    w->fileOpenUi()->openFile(write(QStringLiteral("keys/W1.key"), "x"), 6);
    EXPECT_EQ(w->workingDir(), dir.filePath(QStringLiteral("keys")));
    EXPECT_EQ(w->playbackSource(), before);
    EXPECT_EQ(messages.size(), 3);

    // A ЗКТ sensors file (header of 49 characters) switches to the ЗКТ page and plays its lines as
    // ЗКТ samples.
    write(QStringLiteral("З_Идентификация .csv"), toCp1251(QStringLiteral("ЗКТ-1\r\n")));
    // Cutting the shared header to 49 characters is what marks the file as ЗКТ. Its line time
    // 07:00:00 is read as UTC and expected as 10:00:00, with the level taken from the second
    // field, 512.
    const QString zkt = write(QStringLiteral("З_Датчики .csv"),
                              toCp1251(kSensorsHeader.left(49) +
                                       QStringLiteral("\r\n\"2024-01-31 07:00:00\";\"512\";1;1500;55.7;37.6;12;\r\n")));
    w->fileOpenUi()->openFile(zkt, 2);
    EXPECT_EQ(w->deviceTypeCode(), QStringLiteral("ЗКТ"));
    EXPECT_EQ(page(w.get(), "TabControl_Draw"), QStringLiteral("TabItemD_Truck"));
    EXPECT_EQ(text(w.get(), "Label_LIR"), QStringLiteral("ЗКТ"));
    EXPECT_EQ(w->zktState().time, QStringLiteral("31.01.2024 10:00:00"));
    EXPECT_EQ(w->zktState().level, 512);
}

namespace {

// A sensors report of `lines` data lines: line k has L = k and the position 55.k, 37.k; `empty`
// lines are left blank.
QString sensorsReport(int lines, const QList<int> &empty = {})
{
    // The header comes first, then one line per k with time 07:MM:SS, where MM = k / 60 and SS = k
    // % 60. For example, k = 75 gives 07:01:15, L = 75 and position "55.75", "37.75". Lines listed
    // in empty stay blank, and a CRLF also ends the last line.
    QStringList out{kSensorsHeader};
    for (int k = 1; k <= lines; ++k) {
        if (empty.contains(k)) {
            out << QString();
            continue;
        }
        out << sensorsLine(QStringLiteral("2024-01-31 07:%1:%2").arg(k / 60, 2, 10, QChar('0')).arg(k % 60, 2, 10, QChar('0')),
                           values23(k), QStringLiteral("55.%1").arg(k), QStringLiteral("37.%1").arg(k));
    }
    return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The fill over the track width is the bar's position. The two are equal exactly when the bar is
// full.
int fillWidth(QWidget *w) { return w->findChild<QWidget *>(QStringLiteral("Rectangle_Fill"))->width(); }
int trackWidth(QWidget *w) { return w->findChild<QWidget *>(QStringLiteral("Rectangle_BG"))->width(); }

} // namespace

// Every line `vnt-report decode` prints can be played, charted and reached by the progress bar,
// the last one included.
TEST_F(AnalysisOpenWindow, TheLastReportLineIsPlayedChartedAndReachable)
{
    write(QStringLiteral("К_Идентификация .csv"), toCp1251(QStringLiteral("ЛИР-90С\r\n")));
    auto w = openWindow(write(QStringLiteral("К_Датчики .csv"), toCp1251(sensorsReport(5))));
    EXPECT_EQ(text(w.get(), "Label_MaxCounterKADR"), QStringLiteral("1...5"));
    w->updateTimer()->setInterval(5);
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(test::waitFor([&] { return !w->updateTimer()->isActive(); }, 10000));
    EXPECT_EQ(w->currentFrame(), 5);
    EXPECT_EQ(w->craneState().L, 5);
    EXPECT_EQ(text(w.get(), "Label_Comment"), QStringLiteral("Запись № 5"));
    // The fifth chart point has x = 5, so the last line was charted as well as shown.
    EXPECT_EQ(w->chartWindow()[4].x, 5); // charted
    EXPECT_EQ(fillWidth(w.get()), trackWidth(w.get())); // the bar is full at the last line

    // Paused: the right end of the bar is the last line, the left end the first.
    w->Rectangle_ON_OFFClick();
    w->Rectangle_BGMouseMove(trackWidth(w.get()) - 1);
    EXPECT_EQ(text(w.get(), "Label_Comment"), QStringLiteral("31.01.2024 10:00:05"));
    // Hover sets the target and click jumps to it: pixel 0 maps to frame 1 and the last pixel to
    // frame 5.
    w->Rectangle_BGMouseMove(0);
    w->Rectangle_BGClick();
    EXPECT_EQ(w->currentFrame(), 1);
    w->Rectangle_BGMouseMove(trackWidth(w.get()) - 1);
    w->Rectangle_BGClick();
    EXPECT_EQ(w->currentFrame(), 5);
    EXPECT_EQ(w->craneState().L, 5);
}

// A record that does not decode keeps the record on display (not the chart window's last one),
// and the map button shows the position of the record on display.
TEST_F(AnalysisOpenWindow, ASkippedRecordKeepsWhatIsShownAndTheMapFollowsIt)
{
    write(QStringLiteral("К_Идентификация .csv"), toCp1251(QStringLiteral("ЛИР-90С\r\n")));
    auto w = openWindow(write(QStringLiteral("К_Датчики .csv"), toCp1251(sensorsReport(80, {19}))));
    auto *counter = w->findChild<QSpinBox *>(QStringLiteral("NumberBox_CounterKADR"));
    ASSERT_TRUE(counter->isEnabled());
    // Stepping to 18 first puts a known good record on display before the blank one is chosen.
    counter->setValue(18);
    counter->setValue(19);
    // The comment names record 19, while L, time, position and the view's time all stay at record
    // 18's values.
    EXPECT_EQ(text(w.get(), "Label_Comment"), QStringLiteral("Запись № 19"));
    EXPECT_EQ(w->craneState().L, 18);
    EXPECT_EQ(w->craneState().time, QStringLiteral("31.01.2024 10:00:18"));
    EXPECT_EQ(w->craneState().coordinates, QStringLiteral("55.18, 37.18"));
    EXPECT_EQ(w->craneView()->labelText(QStringLiteral("Label_DataTime")), QStringLiteral("31.01.2024 10:00:18"));

    // The map URL must take record 30's position, shown as map=10/55.30/37.30/, not a position
    // from another record.
    counter->setValue(30);
    w->Rectangle_MapClick();
    const QUrl url = w->findChild<WebView *>(QStringLiteral("WebBrowser_Map"))->url();
    EXPECT_TRUE(url.fragment(QUrl::FullyDecoded).startsWith(QStringLiteral("map=10/55.30/37.30/"))) << url.toString().toStdString();
}

// Opening a file starts from a clean sample: a first record without data shows "no data", never
// the previous file's values under the new name.
TEST_F(AnalysisOpenWindow, ANewFileStartsFromACleanSample)
{
    // v is captured by reference, but the first file's bytes are built at once, so setting L to
    // 777 later only affects the second file.
    LirValues v = sampleValues(1);
    v.L = 1234;
    auto w = openWindow(write(QStringLiteral("А_1.rps"), dump32(3, 32800, [&](int n, Record32 &r) {
                                   r = record32(lirTime(31, 1, 24, 14, 30, n), v);
                                   return true;
                               })));
    ASSERT_EQ(w->craneState().L, 1234);
    ASSERT_FALSE(w->craneView()->noData());

    v.L = 777;
    w->fileOpenUi()->openFile(write(QStringLiteral("Б_1.rps"), dump32(3, 32800, [&](int n, Record32 &r) {
                                        r = record32(lirTime(31, 1, 24, 15, 0, n), v);
                                        // Record 1 of the second file is left out, so its first
                                        // frame has no data.
                                        return n != 1; // record 1 is an empty slot
                                    })),
                              AnalysisLirDump);
    // The crane name is the part of "Б_1.rps" before the underscore. L 0, an empty time and the
    // no-data state show nothing was carried over from the first file.
    EXPECT_EQ(text(w.get(), "Label_CraneName"), QStringLiteral("Б"));
    EXPECT_EQ(w->craneState().L, 0);
    EXPECT_TRUE(w->craneState().time.isEmpty());
    EXPECT_TRUE(w->craneView()->noData());
    // Record 2 of the new file holds 777; showing it clears the no-data state.
    w->findChild<QSpinBox *>(QStringLiteral("NumberBox_CounterKADR"))->setValue(2);
    EXPECT_EQ(w->craneState().L, 777);
    EXPECT_FALSE(w->craneView()->noData());
}

// Through --open (and the dialog) only regular files of a kind the station reads are opened;
// anything else says why and keeps what is on display.
TEST_F(AnalysisOpenWindow, FilesThatCannotBeOpenedSayWhy)
{
    // A named pipe made with the shell's mkfifo; the test needs a POSIX system, and the quotes
    // cover the path.
    const QString fifo = dir.filePath(QStringLiteral("pipe.rps"));
    ASSERT_EQ(::system(("mkfifo '" + fifo.toStdString() + "'").c_str()), 0);
    struct Row { QString path; int kind; QString says; };
    // Array initialisation runs write() for the fourth row, so notes.txt exists before the fifth
    // row opens it with AnalysisAnyFile. Every row must give exactly one message containing its
    // text and leave no playback source.
    const Row rows[] = {
        {fifo, 0, QStringLiteral("не обычный файл")},
        {QStringLiteral("/dev/zero"), 3, QStringLiteral("не обычный файл")},
        {dir.path(), 0, QStringLiteral("папка")},
        {write(QStringLiteral("notes.txt"), "x"), 0, QStringLiteral("notes.txt не открыт")},
        {dir.filePath(QStringLiteral("notes.txt")), AnalysisAnyFile, QStringLiteral("notes.txt не открыт")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        messages.clear();
        auto w = openWindow(row.path, row.kind);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().contains(row.says)) << messages.first().toStdString();
        EXPECT_EQ(w->playbackSource(), nullptr);
    }
}

// The dialog lists only the chosen kind's reports (never the partners), is wide enough for report
// names, starts on the remembered filter and remembers the one picked; a downloaded report can be
// preselected.
TEST_F(AnalysisOpenWindow, OpenDialogFiltersRememberedKindAndPreselection)
{
    // A report folder holding both reports and both partners; a filter must list only the report
    // of its kind, never a partner.
    QDir(dir.path()).mkdir(QStringLiteral("Отчеты"));
    const QString reports = dir.filePath(QStringLiteral("Отчеты"));
    const QString trace = reports + QStringLiteral("/КС-45717_Трассировка сообщений.csv");
    const QString sensors = reports + QStringLiteral("/КС-45717_Датчики  2024.01.31 10-15-07.csv");
    write(QStringLiteral("Отчеты/КС-45717_Произвольные поля.csv"), toCp1251(QStringLiteral("ЛИР-90С\r\n")));
    write(QStringLiteral("Отчеты/КС-45717_Идентификация  2024.01.31 10-15-07.csv"), toCp1251(QStringLiteral("ЛИР-90С\r\n")));
    write(QStringLiteral("Отчеты/КС-45717_Трассировка сообщений.csv"),
          toCp1251(QStringLiteral("h\r\n") + traceLine("t", values23(3).mid(0, 14), "55.7,37.6") + QStringLiteral("\r\n")));
    write(QStringLiteral("Отчеты/КС-45717_Датчики  2024.01.31 10-15-07.csv"), toCp1251(sensorsReport(3)));

    // No file is opened at start, so only the dialog path is exercised.
    auto w = openWindow(QString());
    w->Image_RPTClick();
    w->setWorkingDir(reports);
    AnalysisFileOpenUi *ui = w->fileOpenUi();
    // Filters are indexed by kind minus one, so kind 1 is entry 0.
    const QStringList filters = AnalysisFileOpenUi::dialogFilters();

    // What each report filter lists.
    for (int kind : {AnalysisWialonTrace, AnalysisSensors}) {
        // The test owns each dialog; unique_ptr deletes it after the loop body.
        std::unique_ptr<QFileDialog> d(ui->createDialog(kind, QString()));
        EXPECT_EQ(d->selectedNameFilter(), filters.at(kind - 1));
        d->show();
        // "treeView" is the detail view inside Qt's widget-based file dialog. A null here means no
        // such view was found.
        auto *view = d->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        QStringList shown;
        // QFileSystemModel fills its rows in the background, so the list is polled until it is
        // non-empty. A timeout surfaces in the next check.
        test::waitFor([&] {
            shown.clear();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                shown << view->model()->index(r, 0, root).data().toString();
            return !shown.isEmpty();
        });
        EXPECT_EQ(shown, QStringList{QFileInfo(kind == AnalysisWialonTrace ? trace : sensors).fileName()}) << kind;
        // The whole name fits its column.
        EXPECT_GE(view->header()->sectionSize(0), view->fontMetrics().horizontalAdvance(QFileInfo(sensors).fileName()) + 30);
    }

    // A downloaded report is preselected in its folder.
    std::unique_ptr<QFileDialog> pre(ui->createDialog(AnalysisWialonTrace, trace));
    EXPECT_EQ(pre->selectedFiles(), QStringList{trace});

    // The dialog starts on the stored kind (1 by default), the user picks the sensors filter and
    // a file; the kind is remembered and written to VNT.ini.
    QString startFilter;
    // Image_OpenFILEClick runs the dialog modally. This zero-time shot fires inside that loop,
    // records the starting filter, switches to sensors and accepts the file. With no modal dialog,
    // it does nothing and startFilter stays empty.
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        startFilter = d->selectedNameFilter();
        d->selectNameFilter(filters.at(AnalysisSensors - 1));
        d->selectFile(sensors);
        static_cast<QDialog *>(d)->accept();
    });
    w->Image_OpenFILEClick();
    EXPECT_EQ(startFilter, filters.at(AnalysisWialonTrace - 1));
    ASSERT_NE(w->playbackSource(), nullptr);
    EXPECT_EQ(w->fileOpenUi()->chosenPath(), sensors);
    // The chosen kind is read back from the settings in the temporary folder after the window
    // closes.
    w->close();
    ASSERT_EQ(loadSettings(dir.path()).reportType, AnalysisSensors);

    // A second window must start on the remembered sensors filter; the dialog is rejected, so
    // nothing opens.
    auto again = openWindow(QString());
    again->Image_RPTClick();
    QTimer::singleShot(0, [&] {
        if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            startFilter = d->selectedNameFilter();
            d->reject();
        }
    });
    again->Image_OpenFILEClick();
    EXPECT_EQ(startFilter, filters.at(AnalysisSensors - 1));
}

// A large report is read in a worker behind a progress box; cancelling it keeps what was shown.
TEST_F(AnalysisOpenWindow, LargeReportsAreReadInAWorkerAndCanBeCancelled)
{
    write(QStringLiteral("К_Идентификация .csv"), toCp1251(QStringLiteral("ЛИР-90С\r\n")));
    const QString path = write(QStringLiteral("К_Датчики .csv"), toCp1251(sensorsReport(300)));
    auto w = openWindow(QString());
    w->Image_RPTClick();
    AnalysisFileOpenUi *ui = w->fileOpenUi();
    // A threshold of 0 sends every file, however small, through the worker and its progress box.
    ui->setWorkerThreshold(0);
    bool sawBox = false;
    // Called with each progress widget the open shows; it records whether a QProgressDialog
    // appeared.
    ui->setProgressWatch([&](QWidget *box) {
        if (qobject_cast<QProgressDialog *>(box))
            sawBox = true;
    });
    ui->openFile(path, AnalysisSensors);
    EXPECT_TRUE(sawBox);
    ASSERT_NE(w->playbackSource(), nullptr);
    EXPECT_EQ(w->playbackSource()->lastFrame(), 300);
    // After a worker read the first line is shown, so L is 1 as with a direct open.
    EXPECT_EQ(w->craneState().L, 1);
    RecordSource *shown = w->playbackSource();

    // Cancelled at once: nothing changes and nothing is said.
    ui->setProgressWatch([](QWidget *box) {
        if (auto *p = qobject_cast<QProgressDialog *>(box))
            emit p->canceled(); // the Cancel button
    });
    const QString other = write(QStringLiteral("Д_Датчики .csv"), toCp1251(sensorsReport(10)));
    // The partner only has to exist before openFile, not before the report is written.
    write(QStringLiteral("Д_Идентификация .csv"), toCp1251(QStringLiteral("ЛИР-90С\r\n")));
    ui->openFile(other, AnalysisSensors);
    EXPECT_EQ(w->playbackSource(), shown);
    EXPECT_EQ(ui->chosenPath(), path);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();

    // The record search of an ОГМ240 file runs the same way.
    ui->setProgressWatch({});
    QList<Record26> recs;
    for (int i = 0; i < 3; ++i)
        recs << ogm240Record(31, 1, 24, 14, 30, 5 + i);
    ui->openFile(write(QStringLiteral("any.lgk"), ogm240File(toCp1251(QStringLiteral("ОГМ240-14")),
                                                            toCp1251(QStringLiteral("КС-55713")), 3 << 20, 3, recs)),
                 AnalysisOgm240Dump);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    // Three records give a last frame of 2, the same 1...2 range as in the first test's ОГМ240
    // row.
    EXPECT_EQ(w->playbackSource()->lastFrame(), 2);
    EXPECT_EQ(text(w.get(), "Label_CraneName"), QStringLiteral("КС-55713"));
}

// The bar shows a report's progress while it is built and the playback position again after.
TEST_F(AnalysisOpenWindow, ThePlaybackPositionComesBackAfterAReport)
{
    auto w = openWindow(write(QStringLiteral("К_1.rps"), dump32(2, 32800, [](int n, Record32 &r) {
                                  r = record32(lirTime(1, 1, 24, 0, 0, n), sampleValues(n));
                                  return true;
                              })));
    w->findChild<QSpinBox *>(QStringLiteral("NumberBox_CounterKADR"))->setValue(135436);
    // The expected fill is track width × frame / kRpsFrames, computed in 64 bits and truncated
    // like the integer division it is compared with.
    const int playback = int(qint64(trackWidth(w.get())) * 135436 / kRpsFrames);
    ASSERT_EQ(fillWidth(w.get()), playback);
    // During a report the bar shows the report's percent: 40 gives track width × 40 / 100.
    w->showReportProgress(40);
    EXPECT_EQ(fillWidth(w.get()), trackWidth(w.get()) * 40 / 100);
    w->Timer_UpDataTimer(); // a tick while the report runs leaves the report's progress
    EXPECT_EQ(fillWidth(w.get()), trackWidth(w.get()) * 40 / 100);
    // Progress 0 followed by finished(true) returns the bar to the playback position computed
    // above.
    w->showReportProgress(0); // the builder's last word
    emit w->recorderReport()->finished(true, QString());
    EXPECT_EQ(fillWidth(w.get()), playback);
}

// File names and file content are shown as they are, never as markup.
TEST_F(AnalysisOpenWindow, FileTextsAreShownAsPlainText)
{
    // Markup in the file name must come through literally in the crane name "<b>КС<b>".
    auto w = openWindow(write(QStringLiteral("<b>КС<b>_1.rps"), dump32(2, 32800, [](int n, Record32 &r) {
                                  r = record32(lirTime(1, 1, 24, 0, 0, n), sampleValues(n));
                                  return true;
                              })));
    // Each label that can carry file-derived text is forced to plain text.
    for (const char *name : {"Label_CraneName", "Label_Status", "Label_Comment", "Label_LIR", "Label_MaxCounterKADR"}) {
        auto *label = w->findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(text(w.get(), "Label_CraneName"), QStringLiteral("<b>КС<b>"));

    // With the sink cleared, showMessage creates a real box, found as the window's child named
    // "MessageBox". The test goes on after the call and closes the box itself.
    w->setMessageSink({});
    w->showMessage(QStringLiteral("Файл <b>x</b>.csv"));
    auto *box = w->findChild<QMessageBox *>(QStringLiteral("MessageBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->close();
}
