// Recording a live session end to end: the station against the device simulator on a
// pseudo-terminal, the recording read back by `vnt-report decode` and by the file mode, a station
// killed while recording, ЗКТ recordings, and a disk that fills up during a recording.
#include "app/ui/vnt_main.h"
#include "base/textcodec.h"
#include "crane/ui/charts.h"
#include "link/devicesim.h"
#include "reports/recorddecoders.h"
#include "reports/reportfiles.h"
#include "reports/ui/analysisopen.h"
#include "reports/ui/liverecording.h"
#include "services/fakeservice.h"
#include "services/ui/servicespanel.h"
#include "services/ui/vnt_api_w.h"
#include "base/inifile.h"
#include "support/scriptedpeer.h"
#include "support/programs.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace vnt;

namespace {

// The crane and ЗКТ table files that most tests copy into their temporary folder.
const QStringList kTables = {"errks90.vnt", "grfks90.vnt", "errZKT.vnt", "grfZKT.vnt"};

// Fixes the offscreen platform and TZ=MSK-3, so the times the station writes and the times parsed
// here agree whatever the host's zone.
QProcessEnvironment stationEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TZ", "MSK-3");
    return env;
}

// Runs a program through test::runProgram with a 90-second timeout and returns its code. The
// output is copied only when out is given.
int run(const QString &dir, const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    const test::ProgramRun r = test::runProgram(program, args, dir, stationEnv(), 90000);
    if (out)
        *out = r.out;
    return r.code;
}

// Returns the full paths of the files in dir's reports folder whose names contain word, sorted by
// name.
QStringList recordings(const QString &dir, const QString &word)
{
    QDir reports(reportsFolder(dir));
    QStringList out;
    for (const QString &name : reports.entryList(QDir::Files, QDir::Name))
        if (name.contains(word))
            out << reports.filePath(name);
    return out;
}

// Counts the CRLF-terminated lines minus one for the header. A last line without CRLF is not
// counted, and a file with no CRLF at all yields -1.
int dataLines(const QString &path)
{
    return int(test::readFileBytes(path).count("\r\n")) - 1;
}

// One line of `vnt-report decode`, by column name.
using Frame = QHash<QString, QString>;
// The first line gives the column names, split on ';'. Each later non-empty line becomes a Frame
// mapping each name to its value. A missing value becomes an empty string through value(c), and
// values beyond the header are dropped.
QList<Frame> decodeFrames(const QByteArray &csv)
{
    QList<Frame> frames;
    const QList<QByteArray> lines = csv.split('\n');
    const QStringList names = QString::fromUtf8(lines.value(0)).split(';');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QStringList values = QString::fromUtf8(lines[i]).split(';');
        Frame f;
        for (int c = 0; c < names.size(); ++c)
            f.insert(names[c], values.value(c));
        frames << f;
    }
    return frames;
}

// Fills the CraneState fields from their columns, narrowing them with int16_t and uint8_t casts.
// time, coordinates and CNT are left at their defaults, so a state compared with this one must
// have them cleared first.
CraneState craneOf(const Frame &f)
{
    CraneState s;
    s.L = int16_t(f["L"].toInt());
    s.R = int16_t(f["R"].toInt());
    s.Q = int16_t(f["Q"].toInt());
    s.G = int16_t(f["G"].toInt());
    s.V = int16_t(f["V"].toInt());
    s.AL = int16_t(f["AL"].toInt());
    s.P = int16_t(f["P"].toInt());
    s.KOC_hi = uint8_t(f["KOC_hi"].toInt());
    s.KOC_lo = uint8_t(f["KOC_lo"].toInt());
    s.N = uint8_t(f["N"].toInt());
    s.GH = uint8_t(f["GH"].toInt());
    s.M = uint8_t(f["M"].toInt());
    s.DV_lo = uint8_t(f["DV_lo"].toInt());
    s.DV_hi = uint8_t(f["DV_hi"].toInt());
    s.VR_lo = uint8_t(f["VR_lo"].toInt());
    s.VR_hi = uint8_t(f["VR_hi"].toInt());
    s.ERR = uint8_t(f["ERR"].toInt());
    return s;
}

// The simulator's answers with --step-per-request are scenario seconds 0, 1, 2, ...; the
// station shows (and records) some of them, in order. Returns the steps matched, or an empty
// list when a frame is none of the simulator's samples or comes out of order.
template <typename Sample, typename Equal>
QList<int> matchInOrder(const QList<Sample> &frames, int maxStep, Equal equal)
{
    // The step only moves forward. Each frame takes the first step from the current one on that
    // equals it, and the search then continues after that step, so no two frames share a step.
    // Example with maxStep 40: frames equal to steps 2, 3 and 7 give [2, 3, 7]. Frames equal to 3
    // and then 2 run the second search past 40, and the result is {}.
    QList<int> steps;
    int step = 0;
    for (const Sample &f : frames) {
        while (step <= maxStep && !equal(f, step))
            ++step;
        if (step > maxStep)
            return {};
        steps << step++;
    }
    return steps;
}

// Returns the first object in list with the given objectName, or an empty object. Chained lookups
// on a missing name therefore yield empty values instead of failing.
QJsonObject namedIn(const QJsonArray &list, const QString &name)
{
    for (const QJsonValue &v : list)
        if (v.toObject().value("objectName").toString() == name)
            return v.toObject();
    return {};
}

QString frameTimeText(const Frame &f) { return f["time"]; }

} // namespace

// The station runs as its own process, records for about nine seconds and closes normally. The
// recording is then checked by decoding it, against the final window state, and by playing it in
// file mode.
TEST(RecordingE2E, ARecordedSessionHoldsWhatTheSimulatorSentAndTheStationShowed)
{
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), kTables);
    test::SimulatorProcess sim;
    ASSERT_TRUE(sim.start({"crane", "--seed", "5", "--step-per-request"}));

    // The acceptance run, shortened: record, then the window closes the normal way.
    ASSERT_EQ(run(dir.path(), QStringLiteral(VNT_EXE_PATH),
                  {"--no-intro", "--mode", "usb", "--port", sim.path, "--start", "--record", "--screenshot", "s.png",
                   "--after", "9", "--state", "live.json"}),
              0);
    // Exactly one sensors recording must exist. Its name starts with "Кран Запись ", and its
    // identification file must exist beside it.
    const QStringList sensors = recordings(dir.path(), QStringLiteral("_Датчики"));
    ASSERT_EQ(sensors.size(), 1);
    const QString file = sensors[0];
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Кран Запись "))) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(identificationPathOfSensors(file)));

    QByteArray csv;
    ASSERT_EQ(run(dir.path(), test::stagedProgram(QStringLiteral("vnt-report")), {"decode", file}, &csv), 0);
    const QList<Frame> frames = decodeFrames(csv);
    ASSERT_GE(frames.size(), 5) << csv.toStdString();
    // Every data line must decode, so the decoded frame count must equal dataLines.
    EXPECT_EQ(frames.size(), dataLines(file)) << "every line decodes";

    // Values: each frame is one the simulator sent, in the order it sent them.
    const QList<int> steps = matchInOrder(frames, 40, [](const Frame &f, int step) {
        CraneState sent;
        FillFromFrame(sent, sim::craneFrame(sim::craneScenario(step, 5)));
        return craneOf(f) == sent;
    });
    ASSERT_EQ(steps.size(), frames.size()) << csv.toStdString();

    // Times: local, in order, about one a second.
    QDateTime previous;
    for (const Frame &f : frames) {
        // Times are parsed as local dd.MM.yyyy hh:mm:ss. Neighbouring frames must be 0 to 3
        // seconds apart.
        const QDateTime t = QDateTime::fromString(frameTimeText(f), "dd.MM.yyyy hh:mm:ss");
        ASSERT_TRUE(t.isValid()) << frameTimeText(f).toStdString();
        if (previous.isValid()) {
            EXPECT_GE(previous.secsTo(t), 0);
            EXPECT_LE(previous.secsTo(t), 3);
        }
        previous = t;
    }

    // What the window showed when it closed is the recording's last frame, and every sample the
    // charts got is in the file.
    const QJsonObject live = QJsonDocument::fromJson(test::readFileBytes(QDir(dir.path()).filePath("live.json"))).object();
    // Series_Par1 in Chart_Par1 holds M. Its point count must equal the frame count, and its last
    // point must be the last frame's M.
    const QJsonObject chartM = namedIn(namedIn(live["charts"].toArray(), "Chart_Par1")["series"].toArray(), "Series_Par1");
    EXPECT_EQ(chartM["count"].toInt(), frames.size());
    const CraneState last = craneOf(frames.last());
    EXPECT_EQ(chartM["last"].toObject()["y"].toDouble(), double(last.M));
    const QJsonArray items = live["items"].toArray();
    QString p = namedIn(items, "Label_P")["text"].toString();
    // The label uses a decimal comma, which is replaced before comparing with P/10 to two
    // decimals.
    p.replace(',', '.');
    EXPECT_TRUE(p.startsWith(QString::number(last.P / 10.0, 'f', 2))) << p.toStdString();
    const QDateTime shown = QDateTime::fromString(namedIn(items, "Label_DataTime")["text"].toString(), "dd.MM.yyyy hh:mm:ss");
    const QDateTime recorded = QDateTime::fromString(frameTimeText(frames.last()), "dd.MM.yyyy hh:mm:ss");
    // The displayed time may differ from the recorded time by at most one second.
    EXPECT_LE(qAbs(shown.secsTo(recorded)), 1);
    // The recording mark must show an elapsed time under one minute and end with the number of
    // recorded frames.
    const QString mark = namedIn(live["controls"].toArray(), "Label_Record")["text"].toString();
    EXPECT_TRUE(mark.contains(QStringLiteral("ЗАПИСЬ 00:00:")) && mark.endsWith(QString::number(frames.size())))
        << mark.toStdString();

    // The file mode plays it: the first record on screen, the device from the partner.
    ASSERT_EQ(run(dir.path(), QStringLiteral(VNT_EXE_PATH),
                  {"--no-intro", "--open", file, "--screenshot", "o.png", "--after", "2", "--state", "open.json"}),
              0);
    // In file mode, the crane name comes from the file path and the LIR label must read "90С". The
    // first frame's time and L/100 are on screen.
    const QJsonObject opened = QJsonDocument::fromJson(test::readFileBytes(QDir(dir.path()).filePath("open.json"))).object();
    const QJsonArray controls = opened["controls"].toArray();
    EXPECT_EQ(namedIn(controls, "Label_CraneName")["text"].toString(), craneNameOfPath(file));
    EXPECT_EQ(namedIn(controls, "Label_LIR")["text"].toString(), QStringLiteral("90С"));
    EXPECT_EQ(namedIn(opened["items"].toArray(), "Label_DataTime")["text"].toString(), frameTimeText(frames.first()));
    QString l = namedIn(opened["items"].toArray(), "Label_L")["text"].toString();
    l.replace(',', '.');
    EXPECT_TRUE(l.startsWith(QString::number(craneOf(frames.first()).L / 100.0, 'f', 2))) << l.toStdString();
}

TEST(RecordingE2E, AKilledStationLeavesAFileWhoseEveryLineDecodes)
{
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), kTables);
    test::SimulatorProcess sim;
    // Without --step-per-request the frames are not matched against steps here; only whole lines
    // and decodability are checked.
    ASSERT_TRUE(sim.start({"crane", "--seed", "9"}));

    // Both rounds share the folder and the simulator: SIGKILL first, then SIGTERM.
    for (const bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "SIGKILL" : "SIGTERM");
        QProcess station;
        station.setWorkingDirectory(dir.path());
        station.setProcessEnvironment(stationEnv());
        station.start(QStringLiteral(VNT_EXE_PATH), {"--no-intro", "--port", sim.path, "--start", "--record"});
        ASSERT_TRUE(station.waitForStarted(5000));
        QString file;
        // Waits until a .csv sensors file has at least three data lines, so the signal arrives
        // mid-recording.
        ASSERT_TRUE(test::waitFor(
            [&] {
                for (const QString &f : recordings(dir.path(), QStringLiteral("_Датчики")))
                    if (f.endsWith(".csv") && dataLines(f) >= 3)
                        file = f;
                return !file.isEmpty();
            },
            30000));
        if (kill) {
            station.kill(); // SIGKILL: no chance to close anything
        } else {
            ::kill(pid_t(station.processId()), SIGTERM); // closes the window the normal way
        }
        ASSERT_TRUE(station.waitForFinished(15000));
        // Exit status is checked only for SIGTERM; a killed process ends as a crash.
        if (!kill) {
            EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(station.exitCode(), 0);
        }

        const QByteArray bytes = test::readFileBytes(file);
        // A trailing CRLF means the last line was written whole.
        EXPECT_TRUE(bytes.endsWith("\r\n")) << "the last line is whole";
        QByteArray csv;
        ASSERT_EQ(run(dir.path(), test::stagedProgram(QStringLiteral("vnt-report")), {"decode", file}, &csv), 0);
        EXPECT_EQ(decodeFrames(csv).size(), dataLines(file)) << csv.toStdString();
        // The .done suffix takes the file out of the .csv match, so the next round's wait finds
        // only its own recording.
        ASSERT_TRUE(QFile::rename(file, file + ".done")); // the next round finds its own file
    }
}

// The ЗКТ unit over rs485 runs in-process, so the recorder and the displayed states can be
// inspected directly.
TEST(RecordingE2E, ZktRecordingsPlayThroughTheZktDecoder)
{
    test::ScopedTz tz("MSK-3");
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), kTables);
    test::ScopedCurrentDir cwd(dir.path());
    test::SimulatorProcess sim;
    ASSERT_TRUE(sim.start({"zkt", "--link", "rs485", "--seed", "4", "--step-per-request"}));

    StartOptions o;
    o.intro = false;
    o.port = sim.path;
    o.link = "rs485";
    TForm_VNT_Main w(o);
    QStringList messages;
    w.setMessageSink([&](const QString &t) { messages << t; });
    w.show();
    w.Image_USBClick();
    LiveRecording *rec = w.liveRecording();
    // The record button is visible in USB mode; after switching to file mode below, it must be
    // hidden.
    EXPECT_TRUE(rec->button()->isVisible());
    w.Rectangle_ON_OFFClick();
    ASSERT_TRUE(w.exchangeOn());
    rec->Button_RecordClick();
    ASSERT_TRUE(rec->recording());
    std::vector<ZktState> shown;
    // Collects each distinct displayed state that has a time, until four lines are recorded. These
    // states are later used to check the recorded times.
    ASSERT_TRUE(test::waitFor(
        [&] {
            if (shown.empty() || !(shown.back() == w.zktState()))
                if (!w.zktState().time.isEmpty())
                    shown.push_back(w.zktState());
            return rec->recorder().lineCount() >= 4;
        },
        20000));
    // Switching the exchange off ends the recording; the mark says what was kept.
    w.Rectangle_ON_OFFClick();
    // Switching the exchange off must have ended the recording at once.
    EXPECT_FALSE(rec->recording());
    const QString path = rec->recorder().sensorsPath();
    const int count = rec->recorder().lineCount();
    EXPECT_TRUE(rec->mark()->text().contains(QFileInfo(path).fileName())) << rec->mark()->text().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // Every line decodes as a ЗКТ sample the unit sent, in order.
    const QStringList lines = splitLines(fromCp1251(test::readFileBytes(path)));
    // The file holds one header line plus the recorder's line count.
    ASSERT_EQ(lines.size(), count + 1);
    QList<ZktState> decoded;
    for (int i = 1; i < lines.size(); ++i) {
        ZktState s;
        QString error;
        ASSERT_TRUE(DecodeZktSensorsLine(lines[i], s, &error)) << error.toStdString();
        decoded << s;
    }
    sim::ZktUnit unit;
    // Matches by level, status and threshold only, against unit.sample(step, 4) for steps up to
    // 60, so the recording must hold the unit's samples in sending order.
    const QList<int> steps = matchInOrder(decoded, 60, [&](const ZktState &s, int step) {
        const sim::ZktSample sent = unit.sample(step, 4);
        return s.level == sent.level && s.status == sent.status && s.threshold == sent.threshold;
    });
    EXPECT_EQ(steps.size(), decoded.size());

    // The file mode plays it on the truck page, the first record as it was shown live.
    ASSERT_TRUE(test::waitFor([&] { return w.readerThread() == nullptr; }, 6000));
    // The reader must be gone before switching to file mode.
    w.Image_RPTClick();
    EXPECT_FALSE(rec->button()->isVisible());
    // Opens the recording in file mode; no message may appear.
    w.fileOpenUi()->openFile(path, 2);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(w.deviceTypeCode(), QStringLiteral("ЗКТ"));
    ZktState first = decoded.first();
    EXPECT_EQ(w.zktState(), first);
    // Takes the earliest displayed state with the first record's values. Its displayed time must
    // equal the recorded time.
    const auto firstShown = std::find_if(shown.begin(), shown.end(), [&](const ZktState &s) {
        return s.level == first.level && s.status == first.status && s.threshold == first.threshold;
    });
    ASSERT_NE(firstShown, shown.end());
    EXPECT_EQ(firstShown->time, first.time);
}

TEST(RecordingE2E, AFullDiskStopsTheRecordingWithAMessageNeverTheExchange)
{
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), kTables);
    test::ScopedCurrentDir cwd(dir.path());
    test::SimulatorProcess sim;
    ASSERT_TRUE(sim.start({"crane", "--seed", "2", "--step-per-request"}));

    StartOptions o;
    o.intro = false;
    o.port = sim.path;
    TForm_VNT_Main w(o);
    QStringList messages;
    w.setMessageSink([&](const QString &t) { messages << t; });
    w.show();
    w.Image_USBClick();
    LiveRecording *rec = w.liveRecording();

    // With the exchange off there is nothing to record: the status line says what to do.
    rec->Button_RecordClick();
    // With the exchange off, pressing record does not start a recording and only sets the status
    // line.
    EXPECT_FALSE(rec->recording());
    EXPECT_EQ(w.findChild<QLabel *>("Label_Status")->text(), QStringLiteral("Включите обмен, чтобы начать запись."));

    // Room for the header and two lines.
    rec->setOpener([](const QString &path, QString *error) -> std::unique_ptr<QIODevice> {
        // The sensors file gets a FullDiskDevice limited to 400 bytes. Other files, such as the
        // identification file, open normally through LiveRecorder::openNewFile.
        if (path.contains(QStringLiteral("_Датчики")))
            return std::make_unique<test::FullDiskDevice>(path, 400);
        return LiveRecorder::openNewFile(path, error);
    });
    // The opener is set before the exchange and the recording start, so the new recording uses it.
    w.Rectangle_ON_OFFClick();
    // Ctrl+R does what the button does.
    QShortcut *ctrlR = nullptr;
    // Finds the Ctrl+R shortcut (the last one if there are several) and fires its activated signal
    // as the key would.
    for (QShortcut *sc : w.findChildren<QShortcut *>())
        if (sc->key() == QKeySequence(Qt::CTRL | Qt::Key_R))
            ctrlR = sc;
    ASSERT_NE(ctrlR, nullptr);
    emit ctrlR->activated();
    ASSERT_TRUE(rec->recording());
    EXPECT_EQ(rec->button()->text(), QStringLiteral("■  Стоп записи"));
    EXPECT_TRUE(rec->mark()->isVisible());
    // The first message must name the write failure and say that the exchange goes on. The
    // recording stops and the button text returns.
    ASSERT_TRUE(test::waitFor([&] { return !messages.isEmpty(); }, 20000));
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Запись остановлена: не удалось записать файл"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("Обмен продолжается.")));
    EXPECT_FALSE(rec->recording());
    EXPECT_EQ(rec->button()->text(), QStringLiteral("●  Запись"));

    // The exchange goes on and the charts keep growing; the file keeps its whole lines.
    EXPECT_TRUE(w.exchangeOn());
    // After the stop the charts must keep growing, with no second message.
    const int points = w.chartsPanel()->series(0)->count();
    ASSERT_TRUE(test::waitFor([&] { return w.chartsPanel()->series(0)->count() > points; }, 10000));
    EXPECT_EQ(messages.size(), 1);
    // The file must still end on a whole line, and its data lines must equal the recorder's count,
    // with at least one line written.
    const QByteArray bytes = test::readFileBytes(rec->recorder().sensorsPath());
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(dataLines(rec->recorder().sensorsPath()), rec->recorder().lineCount());
    EXPECT_GE(rec->recorder().lineCount(), 1);

    w.Rectangle_ON_OFFClick();
    ASSERT_TRUE(test::waitFor([&] { return w.readerThread() == nullptr; }, 6000));
}

TEST(RecordingE2E, AServiceObjectIsRecordedOnceForEachNewMessage)
{
    test::ScopedTz tz("MSK-3");
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                                     "errZKT.vnt", "grfZKT.vnt", "cmdWialon.vnt"});
    test::FakeService fake;
    ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
    IniFile ini;
    // Mode 5 and the fake service key are saved to VNT.ini before the window is created, so they
    // are in place when it starts.
    ini.writeInteger("Настройки", "Активный режим", 5);
    ini.writeString("Ключи", "Wialon", fake.writeKey(dir.path()));
    ASSERT_TRUE(ini.save(QDir(dir.path()).filePath("VNT.ini")));
    test::ScopedCurrentDir cwd(dir.path());
    StartOptions o;
    o.intro = false;
    TForm_VNT_Main w(o);
    QStringList messages;
    w.setMessageSink([&](const QString &t) { messages << t; });
    w.show();
    LiveRecording *rec = w.liveRecording();
    EXPECT_TRUE(rec->button()->isVisible());

    ServicesPanel *panel = w.servicesPanel();
    panel->Rectangle_API_WIALONClick();
    TForm_WialonAPI *d = panel->wialonDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(test::waitFor([d] { return !d->searching(); }, 60000));
    // Selects the list item tagged 10002. If no such item exists nothing is selected, and the
    // later checks on the object name fail.
    for (int i = 0; i < d->list()->count(); ++i)
        if (d->list()->item(i)->data(TForm_ObjectSelect::RoleTag).toLongLong() == 10002)
            d->list()->setCurrentItem(d->list()->item(i));
    d->Image_OKClick();
    w.Rectangle_ON_OFFClick();
    ASSERT_TRUE(w.exchangeOn());
    // Recording starts only after a first message has been shown, so every recorded line follows a
    // poll.
    ASSERT_TRUE(test::waitFor([&] { return !w.craneState().time.isEmpty(); }, 30000));
    rec->Button_RecordClick();
    ASSERT_TRUE(rec->recording());
    // Polls come every 2 s; only new messages become lines.
    QStringList shownTimes;
    // Collects each distinct displayed message time until three lines are recorded.
    ASSERT_TRUE(test::waitFor(
        [&] {
            if (shownTimes.isEmpty() || shownTimes.last() != w.craneState().time)
                shownTimes << w.craneState().time;
            return rec->recorder().lineCount() >= 3;
        },
        40000));
    // The last displayed state is taken before switching off, which also ends the recording.
    const CraneState last = w.craneState();
    const QString path = rec->recorder().sensorsPath();
    w.Rectangle_ON_OFFClick();
    EXPECT_FALSE(rec->recording());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("КС-45717 №2 Запись "))) << name.toStdString();
    // Fixed lines of the identification file name the crane, the limiter type and the service
    // object as the recording source.
    const QStringList ident = splitLines(fromCp1251(test::readFileBytes(identificationPathOfSensors(path))));
    EXPECT_EQ(ident.value(1), QStringLiteral("1.1 Марка крана;КС-45717 №2"));
    EXPECT_EQ(ident.value(9), QStringLiteral("2.1 Тип и модификация ограничителя;ОГ-2С"));
    EXPECT_EQ(ident.value(17), QStringLiteral("4.1 Источник записи;Wialon Hosting, объект КС-45717 №2 (ID 10002)"));

    QByteArray csv;
    ASSERT_EQ(run(dir.path(), test::stagedProgram(QStringLiteral("vnt-report")), {"decode", path}, &csv), 0);
    const QList<Frame> frames = decodeFrames(csv);
    ASSERT_EQ(frames.size(), rec->recorder().lineCount());
    QStringList times;
    // Strictly increasing times mean one line per message. Each recorded time must also be one the
    // window displayed.
    for (const Frame &f : frames) {
        EXPECT_TRUE(times.isEmpty() || QDateTime::fromString(times.last(), "dd.MM.yyyy hh:mm:ss") <
                                           QDateTime::fromString(frameTimeText(f), "dd.MM.yyyy hh:mm:ss"))
            << "one line per message, in order";
        EXPECT_TRUE(shownTimes.contains(frameTimeText(f))) << "the message time the window showed";
        times << frameTimeText(f);
    }
    // craneOf leaves time, coordinates and CNT unset, so they are cleared in the displayed state
    // before comparing. Time and coordinates are then checked separately; the CSV writes a space
    // after each comma of the coordinates.
    CraneState lastFrame = craneOf(frames.last());
    CraneState shown = last;
    shown.time.clear();
    shown.coordinates.clear();
    shown.CNT = 0;
    EXPECT_EQ(lastFrame, shown);
    EXPECT_EQ(frameTimeText(frames.last()), last.time);
    EXPECT_EQ(frames.last()["coords"], QString(last.coordinates).replace(',', QStringLiteral(", ")));
}

TEST(RecordingE2E, RecordIsOfferedWithStartOnly)
{
    QTemporaryDir dir;
    QByteArray out;
    EXPECT_EQ(run(dir.path(), QStringLiteral(VNT_EXE_PATH), {"--help"}, &out), 0);
    EXPECT_TRUE(out.contains("--record")) << out.toStdString();
    // --record without --start is refused with code 2 and writes no settings file.
    EXPECT_EQ(run(dir.path(), QStringLiteral(VNT_EXE_PATH), {"--record", "--mode", "usb"}), 2);
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("VNT.ini")));
}

TEST(RecordingE2E, RefusedAnswersAndALostLinkWriteNothingUntilGoodDataReturns)
{
    QTemporaryDir dir;
    test::copyDataFiles(dir.path(), kTables);
    test::ScopedCurrentDir cwd(dir.path());
    // Requests 0-2 good, 3-5 damaged (a payload byte changed after the check bytes were made),
    // 6-10 unanswered (the link counts as lost), then good again.
    auto good = [](int n) { return sim::craneFrame(sim::craneScenario(30 + n, 5)); };
    // Request n gets good(n), except that requests 3-5 get a damaged frame and requests 6-10 get
    // no answer.
    test::ScriptedPeer peer([&](int n) -> QByteArray {
        if (n >= 3 && n <= 5) {
            QByteArray f = good(n);
            // Changing byte 100 after the frame was built damages the payload while the check
            // bytes stay as they were.
            f[100] = char(f[100] ^ 0x5A);
            return f;
        }
        if (n >= 6 && n <= 10)
            return {};
        return good(n);
    });
    ASSERT_TRUE(peer.isOpen());
    StartOptions o;
    o.intro = false;
    o.port = peer.path();
    // With start and record set, applyStartOptions opens the exchange and starts the recording at
    // once, as --start --record do.
    o.start = true;
    o.record = true;
    TForm_VNT_Main w(o);
    QStringList messages;
    w.setMessageSink([&](const QString &t) { messages << t; });
    w.show();
    w.applyStartOptions(); // --port --start --record
    ASSERT_TRUE(w.exchangeOn());
    LiveRecording *rec = w.liveRecording();
    ASSERT_TRUE(rec->recording());
    // Requires at least 14 requests, so the damaged, silent and resumed phases have all passed,
    // and at least five lines.
    ASSERT_TRUE(test::waitFor([&] { return peer.requests() >= 14 && rec->recorder().lineCount() >= 5; }, 40000))
        << rec->recorder().lineCount();
    w.Rectangle_ON_OFFClick();
    ASSERT_TRUE(test::waitFor([&] { return w.readerThread() == nullptr; }, 6000));

    const QString path = rec->recorder().sensorsPath();
    const QStringList lines = splitLines(fromCp1251(test::readFileBytes(path)));
    ASSERT_GE(lines.size(), 6);
    QList<int> requests;
    QList<QDateTime> times;
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray prepared;
        // Each line goes through the same preparation, field split and sensors decode as a report
        // read, and must decode.
        prepareReportLine(toCp1251(lines[i]), ReportLineKind::Sensors, prepared);
        std::vector<QByteArrayView> fields;
        splitReportFields(prepared, fields);
        CraneState s;
        ASSERT_EQ(decodeSensorsFields(fields, [](QByteArrayView b) { return fromCp1251(b); }, s).status,
                  CsvDecodeStatus::Decoded);
        int n = -1;
        // Finds which good(k) with k below 20 the line equals, with time and coordinates cleared.
        // n stays -1 when none matches.
        for (int k = 0; k < 20 && n < 0; ++k) {
            CraneState sent;
            FillFromFrame(sent, good(k));
            s.time.clear();
            s.coordinates.clear();
            if (s == sent)
                n = k;
        }
        // Only requests 0-2 or 11 and later may appear; nothing refused or unanswered is written.
        EXPECT_TRUE(n >= 0 && (n <= 2 || n >= 11)) << "line " << i << " is request " << n;
        requests << n;
        // The first 19 characters hold the line time as yyyy-MM-dd hh:mm:ss.
        times << QDateTime::fromString(lines[i].left(19), "yyyy-MM-dd hh:mm:ss");
    }
    // The gap: nothing was written while only refused answers or none came.
    const qsizetype resumed = std::find_if(requests.begin(), requests.end(), [](int n) { return n >= 11; }) - requests.begin();
    // There must be a line on both sides of the gap.
    ASSERT_GT(resumed, 0);
    ASSERT_LT(resumed, requests.size());
    // The test expects at least six seconds between the last line before the gap and the first
    // line after it.
    EXPECT_GE(times[resumed - 1].secsTo(times[resumed]), 6);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}
