// Live recordings as report files: every sample written comes back equal through the readers the
// file mode uses, the names and the partner follow the download layout without replacing
// anything, and a failed write ends the recording with whole lines kept.
#include "base/textcodec.h"
#include "reports/analysisfile.h"
#include "reports/liverecorder.h"
#include "reports/playbacksources.h"
#include "reports/recorddecoders.h"
#include "reports/reportfiles.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

const QStringList kTables = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                             "errZKT.vnt", "grfZKT.vnt"};

// 2024-01-31 07:15:00 UTC.
constexpr qint64 kT0 = 1706685300;

// Every field except L, AL, M and the coordinates is fixed, so the tests can predict each column.
// The paired bytes are written as one word each, high byte times 256 plus low byte. KOC gives
// 8*256+255 = 2303, DV gives 3*256+32 = 800, and VR gives 128*256+1 = 32769. These are the values
// the prefix check in the first test expects.
CraneState crane(int16_t l, int16_t al, uint8_t m, const QString &coordinates = {})
{
    CraneState s;
    s.L = l;
    s.R = -150;
    s.Q = 400;
    s.G = -900;
    s.V = 35;
    s.AL = al;
    s.P = 32767;
    s.KOC_hi = 0x08;
    s.KOC_lo = 0xFF;
    s.N = 4;
    s.GH = 255;
    s.M = m;
    s.DV_lo = 0x20;
    s.DV_hi = 0x03;
    s.VR_lo = 0x01;
    s.VR_hi = 0x80;
    s.ERR = 7;
    s.CNT = 0;
    s.coordinates = coordinates;
    return s;
}

// Runs a written line through the same steps the file mode uses: CP1251 bytes, line preparation as
// a sensors line, field split, then decode. On a decode failure the expectation reports the
// column, and whatever was decoded so far is still returned. The full-disk test calls this only to
// check that each kept line decodes.
CraneState decodeSensorsLine(const QString &line)
{
    QByteArray prepared;
    prepareReportLine(toCp1251(line), ReportLineKind::Sensors, prepared);
    std::vector<QByteArrayView> fields;
    splitReportFields(prepared, fields);
    CraneState out;
    const CsvDecodeResult r = decodeSensorsFields(fields, [](QByteArrayView b) { return fromCp1251(b); }, out);
    EXPECT_EQ(r.status, CsvDecodeStatus::Decoded) << line.toStdString() << " column " << r.column;
    return out;
}

// Each test gets a fresh temporary folder holding the table files. The opener looks for these
// tables through programDir. tz is declared first, so the zone is set before the other members are
// built and stays until they are gone.
class Recording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::copyDataFiles(dir.path(), kTables);
    }
    // Checks the byte form before decoding: no UTF-8 byte order mark, a final CR LF, and as many
    // CR LF pairs as LF bytes, so no bare LF appears. Only then are the bytes decoded as CP1251
    // and split into lines.
    QStringList linesOf(const QString &path)
    {
        const QByteArray bytes = test::readFileBytes(path);
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends in CR LF";
        return splitLines(fromCp1251(bytes));
    }
    // The kind is taken from the file name, so a recording is opened exactly as a file picked by
    // the user would be.
    AnalysisOpenResult open(const QString &path)
    {
        AnalysisFileOpener::Options o;
        o.programDir = dir.path();
        return AnalysisFileOpener(o).open(path, analysisKindOfName(path));
    }

    // POSIX "MSK-3" means three hours east of UTC, so local times in the files are UTC plus three
    // hours.
    test::ScopedTz tz{"MSK-3"};
    QTemporaryDir dir;
    // The object name is left empty. The file names the tests expect then begin with the device's
    // default word.
    RecordingSource craneSource{RecordedDevice::Crane, QString(), QStringLiteral("ЛИР-90С"),
                                QStringLiteral("Порт /dev/pts/3 (NTC, 115200 бод)")};
    RecordingSource zktSource{RecordedDevice::Zkt, QString(), QStringLiteral("ЗКТ-"),
                              QStringLiteral("Порт /dev/pts/4 (RS485, 19200 бод)")};
};

} // namespace

TEST(RecordingLines, CraneSamplesComeBackEqualThroughTheSensorsDecoder)
{
    test::ScopedTz tz("MSK-3");
    const struct {
        const char *name;
        CraneState state;
        QString coordinatesBack; // the decoder joins latitude and longitude with ", "; none when both are empty
    } rows[] = {
        {"typical", crane(2500, 6000, 90, QStringLiteral("55.751244,37.618423")), QStringLiteral("55.751244, 37.618423")},
        {"negative words, no position", crane(-1000, -50, 0), QString()},
        {"extremes", crane(-32768, 32767, 255, QStringLiteral("-33.9,-70.6")), QStringLiteral("-33.9, -70.6")},
        {"zeros", CraneState{}, QString()},
    };
    // Each row writes a line, checks its width and decodes it back. The expected state differs
    // from the input only in the time, which comes back local, and in the coordinates, which come
    // back in the decoder's joined form.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString line = craneSensorsLine(row.state, kT0);
        // Counting separators catches a field that was dropped or split, even when the values
        // around it still decode.
        EXPECT_EQ(line.count(QLatin1Char(';')), 26) << "26 fields, each followed by \";\"";
        CraneState expected = row.state;
        expected.time = QStringLiteral("31.01.2024 10:15:00"); // UTC 07:15 on a UTC+3 system
        expected.coordinates = row.coordinatesBack;
        EXPECT_EQ(decodeSensorsLine(line), expected) << line.toStdString();
    }
    // Words are written as one integer each: high byte * 256 + low byte.
    EXPECT_TRUE(craneSensorsLine(crane(1, 2, 3), kT0)
                    .startsWith(QStringLiteral("2024-01-31 07:15:00;1;-150;400;-900;35;2303;4;255;3;800;32769;7;2;32767;"
                                               "0;0;0;0;0;0;0;0;0;")));
}

// The status 0x4D is written as the decimal 77. The position "0.0 0.0" is written as two fields
// and read back joined with a comma. The threshold follows the status in the written order.
TEST(RecordingLines, ZktSamplesComeBackEqualThroughTheZktDecoder)
{
    test::ScopedTz tz("MSK-3");
    ZktState s;
    s.level = 2200;
    s.threshold = 1500;
    s.status = 0x4D;
    s.coordinates = QStringLiteral("0.0 0.0"); // as the serial source delivers it
    s.speed = QStringLiteral("0.0");
    const QString line = zktSensorsLine(s, kT0);
    EXPECT_EQ(line, QStringLiteral("2024-01-31 07:15:00;2200;77;1500;0.0;0.0;0.0;"));
    ZktState back;
    QString error;
    ASSERT_TRUE(DecodeZktSensorsLine(line, back, &error)) << error.toStdString();
    ZktState expected = s;
    expected.time = QStringLiteral("31.01.2024 10:15:00");
    expected.coordinates = QStringLiteral("0.0,0.0");
    EXPECT_EQ(back, expected);

    // A speed that is not a number would make the whole line unreadable: it is written as 0.0.
    s.speed = QStringLiteral("—");
    // Only the speed column is replaced. The rest of the line still has to decode, which the
    // assertion checks.
    ASSERT_TRUE(DecodeZktSensorsLine(zktSensorsLine(s, kT0), back, &error)) << error.toStdString();
    EXPECT_EQ(back.speed, QStringLiteral("0.0"));
}

// Text from the device or the user may hold ';', quotes or line breaks. The written line must
// still have exactly 26 separators and no CR, LF or quote.
TEST(RecordingLines, FieldsFromOutsideCannotSplitALine)
{
    CraneState s;
    s.coordinates = QStringLiteral("55.1;\"x\"\r\n,37.2");
    const QString line = craneSensorsLine(s, kT0);
    EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('"')));
    // The count stays 26 even though the coordinates held a ';', so that character was not passed
    // through as a separator.
    EXPECT_EQ(line.count(QLatin1Char(';')), 26);
    RecordingSource src;
    src.objectName = QStringLiteral("Кран;\"1\"\n2");
    // In the identification line the ';' becomes ',', the quotes are dropped and the LF becomes a
    // space. "Кран;\"1\"\n2" therefore reads "Кран,1 2".
    const QStringList ident = recordingIdentificationLines(src, QDateTime::fromSecsSinceEpoch(kT0, Qt::UTC));
    EXPECT_EQ(ident.value(1), QStringLiteral("1.1 Марка крана;Кран,1 2"));
}

TEST(RecordingLines, ServiceTimesAreLocalAndGoBackToUtc)
{
    const struct {
        const char *tz;
        const char *local;
        qint64 utc;
    } rows[] = {
        {"MSK-3", "31.01.2024 10:15:00", kT0},
        {"UTC0", "31.01.2024 07:15:00", kT0},
        {"EST5EDT,M3.2.0,M11.1.0", "31.01.2024 02:15:00", kT0},
    };
    // Each zone is set only for its own row, so the same local-looking text maps back to the same
    // UTC second only through that row's offset. For EST5EDT, kT0 lies outside the M3.2.0 to
    // M11.1.0 daylight span, so the plain five-hour offset applies.
    for (const auto &row : rows) {
        test::ScopedTz tz(row.tz);
        qint64 utc = 0;
        ASSERT_TRUE(sampleLocalTimeToUtc(QString::fromLatin1(row.local), &utc)) << row.tz;
        EXPECT_EQ(utc, row.utc) << row.tz;
    }
    qint64 utc = 0;
    // An empty string cannot be read, and a day that does not exist in its month is refused
    // instead of rolling over into the next month.
    EXPECT_FALSE(sampleLocalTimeToUtc(QString(), &utc));
    EXPECT_FALSE(sampleLocalTimeToUtc(QStringLiteral("31.02.2024 10:15:00"), &utc));
}

TEST_F(Recording, CraneRecordingOpensInTheFileModeWithEveryFrameEqual)
{
    LiveRecorder rec;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(kT0, Qt::UTC);
    QString error;
    ASSERT_TRUE(rec.start(dir.path(), craneSource, start, &error)) << error.toStdString();

    // Names: the download layout, "Запись" and the start time in the object part.
    EXPECT_EQ(QFileInfo(rec.sensorsPath()).fileName(), QStringLiteral("Кран Запись 10-15-00_Датчики  2024.01.31 10-15-00.csv"));
    // The partner identification file is found from the sensors path alone, the way the file mode
    // finds it.
    EXPECT_EQ(rec.identificationPath(), identificationPathOfSensors(rec.sensorsPath()));
    EXPECT_EQ(QFileInfo(rec.sensorsPath()).absolutePath(), QDir(reportsFolder(dir.path())).absolutePath());

    std::vector<CraneState> samples;
    for (int i = 0; i < 5; ++i) {
        // Each sample differs in L, AL and M, so a swapped or repeated frame would not compare
        // equal.
        samples.push_back(crane(int16_t(1050 + 100 * i), int16_t(1000 + 250 * i), uint8_t(10 * i)));
        EXPECT_EQ(rec.appendCrane(samples.back(), start.addSecs(i + 1)), LiveRecorder::Append::Written);
    }
    // The line count covers samples only, not the header.
    EXPECT_EQ(rec.lineCount(), 5);
    // Lines are on disk while the recording runs (nothing waits in a buffer).
    EXPECT_EQ(linesOf(rec.sensorsPath()).size(), 6);
    rec.stop();

    const QStringList lines = linesOf(rec.sensorsPath());
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], recordingCraneHeader());
    // The header length is checked against the 49-character bound that the ЗКТ test checks from
    // the other side.
    EXPECT_GT(lines[0].size(), 49) << "a crane header is longer than 49 characters";

    const QStringList ident = linesOf(rec.identificationPath());
    // At least 19 identification lines must exist, because indexes up to 18 are read below.
    ASSERT_GE(ident.size(), 19);
    EXPECT_EQ(ident[0], QStringLiteral("\"Имя\";\"Значение\";"));
    EXPECT_EQ(ident[1], QStringLiteral("1.1 Марка крана;-"));
    EXPECT_EQ(ident[9], QStringLiteral("2.1 Тип и модификация ограничителя;ЛИР-90С"));
    EXPECT_EQ(ident[16], QStringLiteral("3.2 Контактное лицо;-"));
    EXPECT_EQ(ident[17], QStringLiteral("4.1 Источник записи;Порт /dev/pts/3 (NTC, 115200 бод)"));
    EXPECT_EQ(ident[18], QStringLiteral("4.2 Начало записи;31.01.2024 10:15:00 (UTC 2024-01-31 07:15:00)"));

    AnalysisOpenResult r = open(rec.sensorsPath());
    ASSERT_EQ(r.outcome, AnalysisOpenResult::Outcome::Opened) << r.message.toStdString();
    EXPECT_EQ(r.deviceTag, QStringLiteral("90С"));
    EXPECT_FALSE(r.zktView);
    EXPECT_EQ(r.craneName, QStringLiteral("Кран Запись 10-15-00"));
    ASSERT_EQ(r.source->frameCount(), 5);
    for (int i = 0; i < 5; ++i) {
        CraneState back;
        // Records are addressed from 1 here, so sample i is record i+1.
        ASSERT_TRUE(r.source->decodeRecord(i + 1, back)) << i;
        CraneState expected = samples[size_t(i)];
        // For crane samples the write time given to appendCrane becomes the sample time. It is
        // shown in local time, in the same form the decoder returns.
        expected.time = QDateTime::fromSecsSinceEpoch(kT0 + i + 1, Qt::UTC).toLocalTime().toString("dd.MM.yyyy hh:mm:ss");
        expected.coordinates.clear(); // recorded without a position: none is shown
        EXPECT_EQ(back, expected) << i;
    }
}

TEST_F(Recording, ZktRecordingPlaysThroughTheZktDecoder)
{
    LiveRecorder rec;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(kT0, Qt::UTC);
    QString error;
    ASSERT_TRUE(rec.start(dir.path(), zktSource, start, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(rec.sensorsPath()).fileName(), QStringLiteral("ЗКТ Запись 10-15-00_Датчики  2024.01.31 10-15-00.csv"));
    std::vector<ZktState> samples;
    for (int i = 0; i < 3; ++i) {
        ZktState s;
        s.level = uint16_t(300 + 900 * i);
        s.threshold = 1500;
        s.status = uint8_t(0x40 | (i == 2 ? 0x0D : 0));
        s.coordinates = QStringLiteral("0.0 0.0");
        s.speed = QStringLiteral("0.0");
        // The sample carries its own local time, one second apart per sample.
        s.time = QDateTime::fromSecsSinceEpoch(kT0 + i, Qt::UTC).toLocalTime().toString("dd.MM.yyyy hh:mm:ss");
        samples.push_back(s);
        // The serial source stamps its samples itself; that time is the one written.
        EXPECT_EQ(rec.appendZkt(s, start.addSecs(100)), LiveRecorder::Append::Written);
    }
    // A crane sample cannot go into a ЗКТ file: the recording ends, the lines stay.
    EXPECT_EQ(rec.appendCrane(CraneState{}, start), LiveRecorder::Append::Failed);
    // A failed append leaves the recorder inactive and sets an error text. Later appends cannot
    // add to the file.
    EXPECT_FALSE(rec.active());
    EXPECT_FALSE(rec.errorText().isEmpty());

    const QStringList lines = linesOf(rec.sensorsPath());
    // Header plus the three ЗКТ samples. The refused crane sample left no partial line behind.
    ASSERT_EQ(lines.size(), 4);
    // A header of at most 49 characters is checked here, the opposite bound to the crane header.
    EXPECT_LE(lines[0].size(), 49) << "a ЗКТ header is 49 characters at most";

    AnalysisOpenResult r = open(rec.sensorsPath());
    ASSERT_EQ(r.outcome, AnalysisOpenResult::Outcome::Opened) << r.message.toStdString();
    EXPECT_TRUE(r.zktView);
    EXPECT_EQ(r.deviceTypeCode, QStringLiteral("ЗКТ"));
    auto *zkt = dynamic_cast<ZktRecordSource *>(r.source.get());
    ASSERT_NE(zkt, nullptr);
    for (int i = 0; i < 3; ++i) {
        ZktState back;
        // The error text in the message tells why a frame would not decode.
        ASSERT_TRUE(zkt->decodeZktRecord(i + 1, back)) << zkt->zktDecodeError().toStdString();
        ZktState expected = samples[size_t(i)];
        expected.coordinates = QStringLiteral("0.0,0.0");
        EXPECT_EQ(back, expected) << i;
    }
}

TEST_F(Recording, AServiceMessageIsRecordedOncePerMessage)
{
    LiveRecorder rec;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(kT0, Qt::UTC);
    RecordingSource src{RecordedDevice::Crane, QStringLiteral("КС_45717"), QStringLiteral("ОГ-2С"),
                        QStringLiteral("Wialon Hosting, объект КС_45717")};
    QString error;
    ASSERT_TRUE(rec.start(dir.path(), src, start, &error)) << error.toStdString();
    // "_" would cut the crane name read back from the file name.
    EXPECT_TRUE(QFileInfo(rec.sensorsPath()).fileName().startsWith(QStringLiteral("КС-45717 Запись 10-15-00_Датчики  ")));

    // With Service origin a sample is written only when its own time is present and differs from
    // the last one written. Both the repeated time and the empty time below are therefore skipped.
    CraneState s = crane(2000, 5000, 50, QStringLiteral("55.1,37.2"));
    s.time = QStringLiteral("31.01.2024 10:14:58"); // the message's own time, local
    using A = LiveRecorder::Append;
    const auto service = LiveRecorder::Origin::Service;
    // The write time passed here is two seconds after the start, yet the line carries the
    // message's time.
    EXPECT_EQ(rec.appendCrane(s, start.addSecs(2), service), A::Written);
    EXPECT_EQ(rec.appendCrane(s, start.addSecs(4), service), A::Skipped) << "the same message polled again";
    s.time.clear();
    EXPECT_EQ(rec.appendCrane(s, start.addSecs(5), service), A::Skipped) << "no time: cannot be told new";
    s.time = QStringLiteral("31.01.2024 10:15:03");
    EXPECT_EQ(rec.appendCrane(s, start.addSecs(6), service), A::Written);
    rec.stop();

    const QStringList lines = linesOf(rec.sensorsPath());
    ASSERT_EQ(lines.size(), 3);
    // The message's local time is written back as UTC, three hours earlier under MSK-3.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2024-01-31 07:14:58;")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2024-01-31 07:15:03;")));
    // The coordinates "55.1,37.2" are written as two separate fields at the end of the line.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(";55.1;37.2;")));
    AnalysisOpenResult r = open(rec.sensorsPath());
    // The device tag is derived from "ОГ-2С" with the hyphen dropped.
    EXPECT_EQ(r.deviceTag, QStringLiteral("ОГ2С"));
}

TEST_F(Recording, NothingIsReplacedAndAnEmptyRecordingLeavesNoFiles)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(kT0, Qt::UTC);
    LiveRecorder first, second;
    QString error;
    // The first recording writes one sample so that its files stay on disk.
    ASSERT_TRUE(first.start(dir.path(), craneSource, start, &error)) << error.toStdString();
    ASSERT_EQ(first.appendCrane(crane(1, 1, 1), start), LiveRecorder::Append::Written);
    // A second recording started in the same second gets names of its own.
    ASSERT_TRUE(second.start(dir.path(), craneSource, start, &error)) << error.toStdString();
    // A second start in the same second does not reuse or overwrite the first names. It takes a
    // "-2" suffix in the object part.
    EXPECT_NE(second.sensorsPath(), first.sensorsPath());
    EXPECT_EQ(QFileInfo(second.sensorsPath()).fileName(),
              QStringLiteral("Кран Запись 10-15-00-2_Датчики  2024.01.31 10-15-00.csv"));
    // Stopping with no samples written removes both files, so the "-2" name becomes free again.
    second.stop(); // nothing recorded
    EXPECT_FALSE(QFile::exists(second.sensorsPath()));
    EXPECT_FALSE(QFile::exists(second.identificationPath()));
    first.stop();
    // The header plus the one sample.
    EXPECT_EQ(linesOf(first.sensorsPath()).size(), 2);

    // A user's file under the name a recording would take is kept as it is.
    const QString mine = QDir(reportsFolder(dir.path())).filePath(QStringLiteral("Кран Запись 10-15-00-2_Датчики  2024.01.31 10-15-00.csv"));
    // A foreign file now holds the "-2" name that a new recording would otherwise reuse.
    ASSERT_TRUE(test::writeFileBytes(mine, "mine\r\n"));
    LiveRecorder third;
    ASSERT_TRUE(third.start(dir.path(), craneSource, start, &error)) << error.toStdString();
    // The next recording steps to "-3" and leaves the existing file byte for byte as it was.
    EXPECT_TRUE(third.sensorsPath().contains(QStringLiteral("10-15-00-3_")));
    EXPECT_EQ(test::readFileBytes(mine), QByteArray("mine\r\n"));
}

TEST_F(Recording, AFullDiskEndsTheRecordingAndKeepsWholeLines)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(kT0, Qt::UTC);
    const QString header = recordingCraneHeader() + QStringLiteral("\r\n");
    // Every sample line has the same byte length, because the crane fields are fixed and the time
    // text has a fixed width. One measured line therefore sizes the limit.
    const qint64 oneLine = toCp1251(craneSensorsLine(crane(1, 1, 1), kT0) + QStringLiteral("\r\n")).size();
    // Room for the header, two lines and half of a third.
    LiveRecorder rec([&](const QString &path, QString *error) -> std::unique_ptr<QIODevice> {
        // Only the sensors file gets the limited device. The identification file is opened the
        // normal way, so only the sensors write can fail.
        if (path.contains(QStringLiteral("_Датчики")))
            return std::make_unique<test::FullDiskDevice>(path, toCp1251(header).size() + 2 * oneLine + oneLine / 2);
        return LiveRecorder::openNewFile(path, error);
    });
    QString error;
    ASSERT_TRUE(rec.start(dir.path(), craneSource, start, &error)) << error.toStdString();
    using A = LiveRecorder::Append;
    // The limit is the header bytes plus 2.5 lines, so the first two appends fit and the third
    // runs out partway through.
    EXPECT_EQ(rec.appendCrane(crane(1, 1, 1), start.addSecs(1)), A::Written);
    EXPECT_EQ(rec.appendCrane(crane(1, 1, 1), start.addSecs(2)), A::Written);
    EXPECT_EQ(rec.appendCrane(crane(1, 1, 1), start.addSecs(3)), A::Failed);
    EXPECT_FALSE(rec.active());
    EXPECT_TRUE(rec.errorText().contains(QStringLiteral("No space left on device"))) << rec.errorText().toStdString();
    EXPECT_TRUE(rec.errorText().startsWith(QStringLiteral("Запись остановлена")));
    // After the failure the recorder is inactive, and further samples are skipped, not failed
    // again.
    EXPECT_EQ(rec.appendCrane(crane(1, 1, 1), start.addSecs(4)), A::Skipped);

    const QStringList lines = linesOf(rec.sensorsPath());
    // The header plus the two whole lines. The half-written third line is not on disk.
    ASSERT_EQ(lines.size(), 3);
    for (int i = 1; i < lines.size(); ++i)
        decodeSensorsLine(lines[i]);
}

TEST_F(Recording, AFolderThatCannotBeWrittenRefusesTheStartAndLeavesNothing)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(kT0, Qt::UTC);
    // No room even for the header.
    LiveRecorder full([](const QString &path, QString *) -> std::unique_ptr<QIODevice> {
        // Ten bytes are too few for the sensors header, while the identification file gets 1 MiB.
        // The start therefore fails on the header write alone.
        return std::make_unique<test::FullDiskDevice>(path, path.contains(QStringLiteral("_Датчики")) ? 10 : 1 << 20);
    });
    QString error;
    EXPECT_FALSE(full.start(dir.path(), craneSource, start, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось начать запись: "))) << error.toStdString();
    EXPECT_FALSE(full.active());
    // A refused start leaves no files in the reports folder, not even the identification file that
    // was opened.
    EXPECT_TRUE(QDir(reportsFolder(dir.path())).entryList(QDir::Files).isEmpty());

    // The reports folder's name taken by a file.
    QTemporaryDir other;
    // A plain file occupies the reports folder's path, so the folder cannot be made there.
    ASSERT_TRUE(test::writeFileBytes(reportsFolder(other.path()), "x"));
    LiveRecorder rec;
    EXPECT_FALSE(rec.start(other.path(), craneSource, start, &error));
    // The error is expected to name the folder.
    EXPECT_TRUE(error.contains(QStringLiteral("Отчеты"))) << error.toStdString();
}
