// Opening files for analysis in the main window, as `vnt --open FILE [--kind N]` does: counter
// range, labels, tabs, the first frame on the crane view, playback to a bad field.
#include "app/ui/vnt_main.h"
#include "base/textcodec.h"
#include "crane/playback.h"
#include "crane/ui/charts.h"
#include "crane/ui/craneview.h"
#include "reports/ui/analysisopen.h"
#include "reportfixtures.h"
#include "support/testutil.h"

#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <ctime>

using namespace vnt;
using namespace vnt::fixtures;

namespace {

const QStringList kDataFiles = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                                "errks240.vnt", "errZKT.vnt", "grfZKT.vnt", "html/index.html"};

class AnalysisOpenWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::copyDataFiles(dir.path(), kDataFiles);
        cwd = std::make_unique<test::ScopedCurrentDir>(dir.path());
        qputenv("TZ", "MSK-3");
        tzset();
    }
    void TearDown() override
    {
        qunsetenv("TZ");
        tzset();
    }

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
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }
    static QString text(QWidget *w, const char *name)
    {
        QObject *o = w->findChild<QObject *>(QString::fromLatin1(name));
        return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    static QString page(QWidget *w, const char *tabs)
    {
        return w->findChild<QTabWidget *>(QString::fromLatin1(tabs))->currentWidget()->objectName();
    }

    QTemporaryDir dir;
    std::unique_ptr<test::ScopedCurrentDir> cwd;
    QStringList messages;
};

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

TEST_F(AnalysisOpenWindow, EveryKindShowsItsFirstFrame)
{
    LirValues v = sampleValues(1);
    v.L = 1234;
    const QByteArray rps = dump32(3, 32800, [&](int n, Record32 &r) {
        r = record32(lirTime(31, 1, 24, 14, 30, 5 + n), v);
        return true;
    });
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
    const QByteArray lgk = ogm240File(toCp1251(QStringLiteral("ОГМ240-14")), toCp1251(QStringLiteral("КС-55713")), 100, 3, recs);
    const QString lir = QStringLiteral("2.1 Тип и модификация ограничителя;ЛИР-90С\r\n");
    write(QStringLiteral("КС-3_Идентификация  2024.01.31 10-15.csv"), toCp1251(lir));
    write(QStringLiteral("КС-4_Произвольные поля.csv"), toCp1251(lir));
    const QString trace = QStringLiteral("h\r\n") +
                          traceLine("31.01.2024 14:30:06", {"1234", "0", "0", "0", "0", "0", "0", "0", "0", "0", "2048", "0", "0", "0"},
                                    "55.75,37.62") + QStringLiteral("\r\n") +
                          traceLine("31.01.2024 14:30:07", {"1300", "0", "0", "0", "0", "0", "0", "0", "0", "0", "2048", "0", "0", "0"},
                                    "55.75,37.62") + QStringLiteral("\r\n");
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
    const Row rows[] = {
        {QStringLiteral("КС-1_x.rps"), rps, 0, "1...270872", 270872, QStringLiteral("КС-1"), QStringLiteral("90С"), false, true},
        {QStringLiteral("КС-2.dat"), bin, 4, "1...262143", 262143, QStringLiteral("КС-2.dat"), QStringLiteral("ОГ2С"), false, true},
        {QStringLiteral("any.lgk"), lgk, 0, "1...2", 2, QStringLiteral("КС-55713"), QStringLiteral("240"), false, false},
        {QStringLiteral("КС-3_Датчики  2024.01.31 10-15.csv"), toCp1251(sensors), 0, "1...2", 2, QStringLiteral("КС-3"),
         QStringLiteral("90С"), true, true},
        {QStringLiteral("КС-4_Трассировка сообщений.csv"), toCp1251(trace), 0, "1...2", 2, QStringLiteral("КС-4"),
         QStringLiteral("90С"), true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toStdString());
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
        EXPECT_FALSE(w->updateTimer()->isActive());
    }
}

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
    w->updateTimer()->setInterval(5);
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(test::waitFor([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_EQ(w->currentFrame(), 3);
    EXPECT_EQ(w->craneState().L, 2); // the last good frame stays on screen
    EXPECT_TRUE(messages.last().contains(QStringLiteral("строка 4 (запись № 3), столбец 4 (Q): \"x\"")))
        << messages.last().toStdString();
    QTest::qWait(50);
    EXPECT_FALSE(w->updateTimer()->isActive());
    EXPECT_EQ(w->currentFrame(), 3);
}

TEST_F(AnalysisOpenWindow, RefusedOpensKeepThePreviousPlayback)
{
    const QString rps = write(QStringLiteral("КС-1.rps"), dump32(2, 32800, [](int n, Record32 &r) {
                                  r = record32(lirTime(1, 1, 24, 0, 0, n), sampleValues(n));
                                  return true;
                              }));
    auto w = openWindow(rps);
    RecordSource *before = w->playbackSource();
    ASSERT_NE(before, nullptr);

    const QString sensors = write(QStringLiteral("К_Датчики .csv"), toCp1251(kSensorsHeader + QStringLiteral("\r\n1;2\r\n")));
    w->fileOpenUi()->openFile(sensors, 2); // no identification partner
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(QStringLiteral("К_Идентификация .csv"))) << messages.last().toStdString();
    w->fileOpenUi()->openFile(dir.filePath("missing.bin"), 4);
    w->fileOpenUi()->openFile(dir.path(), 3); // a folder
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(w->playbackSource(), before);
    EXPECT_EQ(text(w.get(), "Label_LIR"), QStringLiteral("90С"));
    // The key-file filter only moves the working folder.
    QDir(dir.path()).mkdir(QStringLiteral("keys"));
    w->fileOpenUi()->openFile(write(QStringLiteral("keys/W1.key"), "x"), 6);
    EXPECT_EQ(w->workingDir(), dir.filePath(QStringLiteral("keys")));
    EXPECT_EQ(w->playbackSource(), before);
    EXPECT_EQ(messages.size(), 3);

    // A ЗКТ sensors file (header of 49 characters) switches to the ЗКТ page and plays its lines as
    // ЗКТ samples.
    write(QStringLiteral("З_Идентификация .csv"), toCp1251(QStringLiteral("ЗКТ-1\r\n")));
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
