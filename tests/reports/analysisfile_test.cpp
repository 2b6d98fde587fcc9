// Record sources on generated files, the open procedure's recognition and messages, and the decode
// table that `vnt-report decode` prints.
#include "base/textcodec.h"
#include "reports/analysisfile.h"
#include "reports/decodetable.h"
#include "reports/playbacksources.h"
#include "reportfixtures.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace vnt;
using namespace vnt::fixtures;

namespace {

// Tables the opener reads from the program folder; each test gets fresh copies in its temporary
// folder, which is passed as programDir.
const QStringList kTables = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                             "errks240.vnt", "errZKT.vnt", "grfZKT.vnt"};

// A temporary program folder with the decoder tables and a fixed time zone; the helpers write
// files there and open them.
class AnalysisFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::copyDataFiles(dir.path(), kTables);
        // "MSK-3" is a POSIX zone three hours east of UTC, and tzset makes the C library re-read
        // TZ. UTC times in the data then decode to the same local text on any machine, e.g.
        // 07:15:00Z to 10:15:00.
        qputenv("TZ", "MSK-3");
        tzset();
    }
    void TearDown() override
    {
        // TZ is removed afterwards so later tests see the machine's own zone.
        qunsetenv("TZ");
        tzset();
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        // A failed write fails the test, but the path is still returned, so the open that follows
        // reports too.
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }
    QString writeLines(const QString &name, const QStringList &lines)
    {
        // Lines are joined with CR LF, with one after the last line too, and stored in
        // Windows-1251.
        return write(name, toCp1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    AnalysisOpenResult open(const QString &path, int kind, AnalysisFileOpener::AskYesNo ask = {})
    {
        // Each open uses a fresh opener pointed at the temporary folder. ask answers any yes/no
        // question the opener raises; an empty one is passed where no question is expected.
        AnalysisFileOpener::Options o;
        o.programDir = dir.path();
        o.ask = std::move(ask);
        return AnalysisFileOpener(o).open(path, kind);
    }
    QByteArray table(const AnalysisOpenResult &r)
    {
        // Decodes frames firstFrame..lastFrame into CSV text. r.source is dereferenced, so only an
        // opened result may be passed.
        QByteArray out;
        decodeTable(*r.source, r.firstFrame, r.lastFrame, out);
        return out;
    }

    QTemporaryDir dir;
};

// n values of "0"; the sensors tests use 23.
QStringList zeros(int n)
{
    QStringList v;
    for (int i = 0; i < n; ++i)
        v << QStringLiteral("0");
    return v;
}

// Identification text carrying the ЛИР-90С tag, written as the partner file that a report or trace
// needs.
const QString kLirPartner = QStringLiteral("1.1 Марка крана;КС-45717\r\n2.1 Тип и модификация ограничителя;ЛИР-90С");

} // namespace

TEST_F(AnalysisFiles, DumpOffsetsByExtension)
{
    // Only the slot at frame 10 holds a record; .rpk reads it at 320, anything else at 33120.
    auto only10 = [](int n, Record32 &r) {
        if (n != 10)
            return false;
        r = record32(lirTime(31, 1, 24, 14, 30, 5), sampleValues(10));
        return true;
    };
    // The offset of record 0 and the fixed frame count differ by extension. With 32-byte records,
    // frame 10 sits at 0 + 10 × 32 = 320 in .rpk and at 32800 + 320 = 33120 otherwise.
    struct Row { const char *name; int firstOffset; int frames; int lastFrame; };
    const Row rows[] = {
        {"a.rpk", 0, 7260, 7260},
        {"b.rps", 32800, 270872, 270872},
        {"c.RPK", 32800, 270872, 270872}, // capitals: not exactly ".rpk"
    };
    for (const Row &row : rows) {
        const QString path = write(QString::fromLatin1(row.name), dump32(20, row.firstOffset, only10));
        const AnalysisOpenResult r = open(path, AnalysisLirDump);
        ASSERT_EQ(r.outcome, AnalysisOpenResult::Outcome::Opened) << row.name;
        // The frame count is fixed by the format, not by the 20 records in the file.
        EXPECT_EQ(r.source->frameCount(), row.frames) << row.name;
        EXPECT_EQ(r.lastFrame, row.lastFrame) << row.name;
        EXPECT_EQ(r.deviceTag, QStringLiteral("90С")) << row.name;
        EXPECT_EQ(sourceFilePath(r.source.get()), path);
        CraneState s;
        EXPECT_TRUE(r.source->decodeRecord(10, s)) << row.name;
        EXPECT_EQ(s.time, QStringLiteral("31.01.2024 14:30:05"));
        // Slot 9 is empty and slot 20 lies past the 20 written (0..19), so both fail; an empty
        // slot's time text names its number.
        EXPECT_FALSE(r.source->decodeRecord(9, s));
        EXPECT_FALSE(r.source->decodeRecord(20, s)); // past the end
        EXPECT_EQ(r.source->recordTimeText(9), QStringLiteral("Запись №9. Нет данных"));
        EXPECT_EQ(r.source->recordTimeText(10), QStringLiteral("31.01.2024 14:30:05"));
        // The file is short of a full dump: the user is told.
        EXPECT_TRUE(r.statusText.contains(QStringLiteral("полных записей из"))) << r.statusText.toStdString();
    }
}

TEST_F(AnalysisFiles, TruncatedAndEmptyDumpsNeverReadPastTheEnd)
{
    // Three records, n = 0..2, one second apart from 5.
    QByteArray bytes = dump32(3, 0, [](int n, Record32 &r) {
        r = record32(og2cTime(1, 2, 24, 3, 4, 5 + n), sampleValues(n));
        return true;
    });
    // Taking seven bytes off the end leaves record 2 incomplete.
    bytes.chop(7); // the last record is partial
    const AnalysisOpenResult r = open(write("cut.bin", bytes), AnalysisOg2cDump);
    ASSERT_EQ(r.outcome, AnalysisOpenResult::Outcome::Opened);
    // lastFrame is the format's count, not what the file holds; decoding stops at the data.
    EXPECT_EQ(r.lastFrame, 262143);
    EXPECT_EQ(r.deviceTag, QStringLiteral("ОГ2С"));
    EXPECT_EQ(r.captions, InputCaptionSet::Og2C);
    // The table holds just frame 1 (seconds 5 + 1 = 6); the cut record adds no row.
    EXPECT_EQ(table(r), QByteArray(decodeTableHeader()) +
                            "1;01.02.2024 03:04:06;1051;501;1;1;1;1001;-1;8;0;1;1;1;7;3;5;1;0;;\n");

    // A zero-length dump still opens, with a message and a table of only the header.
    const AnalysisOpenResult empty = open(write("empty.rps", {}), AnalysisLirDump);
    ASSERT_EQ(empty.outcome, AnalysisOpenResult::Outcome::Opened);
    EXPECT_TRUE(empty.message.contains(QStringLiteral("нет ни одной полной записи")));
    EXPECT_EQ(table(empty), QByteArray(decodeTableHeader()));

    // A folder and a missing path are each refused with their own words.
    const AnalysisOpenResult folder = open(dir.path(), AnalysisLirDump);
    EXPECT_EQ(folder.outcome, AnalysisOpenResult::Outcome::Refused);
    EXPECT_TRUE(folder.message.contains(QStringLiteral("папка")));
    const AnalysisOpenResult missing = open(dir.filePath("nope.bin"), AnalysisOg2cDump);
    EXPECT_EQ(missing.outcome, AnalysisOpenResult::Outcome::Refused);
    EXPECT_TRUE(missing.message.contains(QStringLiteral("не найден")));
}

TEST_F(AnalysisFiles, Ogm240HeaderMarkerAndCount)
{
    QList<Record26> recs;
    for (int i = 0; i < 4; ++i) {
        Record26 r = ogm240Record(5, 6, 24, 7, 8, 9 + i);
        // Byte 22 differs per record (0, 10, 20, 30) and shows up in the table row.
        r[22] = uint8_t(10 * i);
        recs << r;
    }
    // A year of 0 marks the slot empty, so frame 2 gives no row.
    recs[2][0] = 0; // year 0: an empty slot
    struct Row {
        const char *what;
        QByteArray bytes;
        int lastFrame;
        bool notice;
    };
    const QByteArray format = toCp1251(QStringLiteral("ОГМ240-14 v2"));
    const QByteArray crane = toCp1251(QStringLiteral("КС-55713"));
    // The stated count is right, too large, about four billion, or right with a byte missing.
    // lastFrame is 3 while all four records fit and 2 when the last is partial, and every case but
    // the first adds a notice to the status text.
    const Row rows[] = {
        {"count as stated", ogm240File(format, crane, 120, 4, recs), 3, false},
        {"count past the end", ogm240File(format, crane, 120, 9, recs), 3, true},
        {"count of four billion", ogm240File(format, crane, 120, 4000000000u, recs), 3, true},
        {"last record partial", ogm240File(format, crane, 120, 4, recs).chopped(1), 2, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        bool asked = false;
        const AnalysisOpenResult r = open(write("a.lgk", row.bytes), AnalysisOgm240Dump, [&](const QString &) {
            asked = true;
            return true;
        });
        ASSERT_EQ(r.outcome, AnalysisOpenResult::Outcome::Opened);
        // A recognised format raises no question.
        EXPECT_FALSE(asked);
        EXPECT_EQ(r.craneName, QStringLiteral("КС-55713"));
        EXPECT_EQ(r.deviceTag, QStringLiteral("240"));
        EXPECT_FALSE(r.showReportButton);
        EXPECT_EQ(r.lastFrame, row.lastFrame);
        EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();
        // statusText is the bare file name unless there is a notice.
        EXPECT_EQ(r.statusText != QStringLiteral("a.lgk"), row.notice) << r.statusText.toStdString();
        QByteArray expected = decodeTableHeader();
        // Only frames 1 and 3 appear: frame 0 is not in the table and frame 2 is the empty slot;
        // the seconds are 9 + i.
        expected += "1;05.06.2024 07:08:10;0;0;0;0;0;0;0;255;0;0;0;10;0;0;0;0;0;;\n";
        if (row.lastFrame == 3)
            expected += "3;05.06.2024 07:08:12;0;0;0;0;0;0;0;255;0;0;0;30;0;0;0;0;0;;\n";
        EXPECT_EQ(table(r), expected);
    }
}

TEST_F(AnalysisFiles, Ogm240WithoutMarkerOrFormat)
{
    QByteArray noMarker = ogm240File("OGM240-14", "X", 120, 4, {ogm240Record(1, 1, 24, 0, 0, 0)});
    // With the "tpchr" marker altered no records are found, and the message names the marker.
    noMarker.replace("tpchr", "tpchX");
    const AnalysisOpenResult r = open(write("m.lgk", noMarker), AnalysisOgm240Dump, [](const QString &) { return true; });
    ASSERT_EQ(r.outcome, AnalysisOpenResult::Outcome::Opened);
    EXPECT_EQ(r.source->frameCount(), 0);
    EXPECT_TRUE(r.message.contains(QStringLiteral("tpchr")));

    // The marker must start below size - 6.
    const QByteArray atEnd = QByteArray(100, 'x') + "tpchr" + QByteArray(1, '\0');
    // This file is 106 bytes and the marker starts at 100, equal to size - 6 and so not below it;
    // no frames are read.
    EXPECT_EQ(open(write("e.lgk", atEnd), AnalysisOgm240Dump, [](const QString &) { return true; }).source->frameCount(), 0);

    QStringList asked;
    // An empty file has an empty format text, so the opener asks whether to go on; answering no
    // refuses it with no message.
    const AnalysisOpenResult no = open(write("zero.lgk", {}), AnalysisOgm240Dump, [&](const QString &q) {
        asked << q;
        return false;
    });
    EXPECT_EQ(no.outcome, AnalysisOpenResult::Outcome::Refused);
    EXPECT_TRUE(no.message.isEmpty());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Формат \"\" не подддерживается!\nПродолжить?")});

    // Answering yes opens the same empty file with no frames and lastFrame 0.
    const AnalysisOpenResult yes = open(dir.filePath("zero.lgk"), AnalysisOgm240Dump, [](const QString &) { return true; });
    ASSERT_EQ(yes.outcome, AnalysisOpenResult::Outcome::Opened);
    EXPECT_EQ(yes.source->frameCount(), 0);
    EXPECT_EQ(yes.lastFrame, 0);
}

TEST_F(AnalysisFiles, ReportRecognitionAndMessages)
{
    QStringList v = zeros(23);
    // The first 50 characters of the sensors header; the ЗКТ row below uses 49.
    const QString header50 = kSensorsHeader.left(50);
    // Written here only to get its path; each row rewrites it.
    const QString sensors = writeLines(QStringLiteral("КС-1_Датчики  2024.01.31 10-15.csv"),
                                       {header50, sensorsLine("2024-01-31 07:15:00", v, "55.1", "37.2")});
    struct Row {
        const char *what;
        QString partner; // empty: no partner file
        QString header;
        AnalysisOpenResult::Outcome outcome;
        QString tag;
        bool zkt;
    };
    // Each row sets the sensors header and the identification text. The tag comes out 90С, ОГ2С or
    // ЗКТ, ЛИР wins when both ЛИР and ОГ-2С appear, and a partner naming no known device is
    // refused.
    const Row rows[] = {
        {"ЛИР", kLirPartner, header50, AnalysisOpenResult::Outcome::Opened, QStringLiteral("90С"), false},
        {"both tags: ЛИР wins", QStringLiteral("ЛИР-90С и ОГ-2С"), header50, AnalysisOpenResult::Outcome::Opened,
         QStringLiteral("90С"), false},
        {"ОГ-2С", QStringLiteral("2.1 ;ОГ-2С"), header50, AnalysisOpenResult::Outcome::Opened, QStringLiteral("ОГ2С"), false},
        {"49-character header: ЗКТ", QStringLiteral("ЗКТ-2"), kSensorsHeader.left(49),
         AnalysisOpenResult::Outcome::Opened, QStringLiteral("ЗКТ"), true},
        {"unknown device", QStringLiteral("КС-45717"), header50, AnalysisOpenResult::Outcome::Refused, QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeLines(QStringLiteral("КС-1_Датчики  2024.01.31 10-15.csv"),
                   {row.header, sensorsLine("2024-01-31 07:15:00", v, "55.1", "37.2")});
        // The partner shares the sensors file's crane prefix and date suffix, with Идентификация
        // in place of Датчики.
        writeLines(QStringLiteral("КС-1_Идентификация  2024.01.31 10-15.csv"), {row.partner});
        const AnalysisOpenResult r = open(sensors, AnalysisSensors);
        ASSERT_EQ(r.outcome, row.outcome) << r.message.toStdString();
        // A refusal for an unknown device carries the fixed message and asks for confirmation.
        if (r.outcome != AnalysisOpenResult::Outcome::Opened) {
            EXPECT_EQ(r.message, AnalysisFileOpener::unknownDeviceMessage());
            EXPECT_TRUE(r.confirmation);
            continue;
        }
        EXPECT_EQ(r.deviceTag, row.tag);
        EXPECT_EQ(r.zktView, row.zkt);
        // Only the ЗКТ view sets a device type code, and it also sets chart1 to 0 and hides the
        // report button.
        EXPECT_EQ(r.deviceTypeCode, row.zkt ? QStringLiteral("ЗКТ") : QString());
        // The crane name is the file name before the underscore.
        EXPECT_EQ(r.craneName, QStringLiteral("КС-1"));
        EXPECT_EQ(r.lastFrame, 1);
        EXPECT_TRUE(r.loadTables);
        EXPECT_FALSE(r.errorTable.isEmpty());
        EXPECT_EQ(r.chart1, row.zkt ? 0 : 10);
        EXPECT_TRUE(r.showMapButton);
        EXPECT_EQ(r.showReportButton, !row.zkt);
    }

    // Messages of the open procedure.
    const QString identification = dir.filePath(QStringLiteral("КС-1_Идентификация  2024.01.31 10-15.csv"));
    // Without the partner file the open is refused, and the message gives the partner's path in
    // native separators.
    QFile::remove(identification);
    const AnalysisOpenResult noPartner = open(sensors, AnalysisSensors);
    EXPECT_EQ(noPartner.outcome, AnalysisOpenResult::Outcome::Refused);
    EXPECT_TRUE(noPartner.message.contains(QDir::toNativeSeparators(identification))) << noPartner.message.toStdString();

    // A sensors file opened as a trace, and below a trace opened as sensors, is refused for its
    // name alone.
    EXPECT_EQ(open(sensors, AnalysisWialonTrace).message, AnalysisFileOpener::wrongTraceNameMessage());
    const QString trace = writeLines(QStringLiteral("КС-2_Трассировка сообщений.csv"), {QStringLiteral("Время;...")});
    EXPECT_EQ(open(trace, AnalysisSensors).message, AnalysisFileOpener::wrongSensorsNameMessage());
    // A trace takes its partner from a Произвольные поля file with the same prefix; with it
    // present, a trace holding only a header line has no data for the period.
    writeLines(QStringLiteral("КС-2_Произвольные поля.csv"), {kLirPartner});
    const AnalysisOpenResult headerOnly = open(trace, AnalysisWialonTrace);
    EXPECT_EQ(headerOnly.outcome, AnalysisOpenResult::Outcome::Refused);
    EXPECT_EQ(headerOnly.message, AnalysisFileOpener::noDataForPeriodMessage());
    // A zero-length trace gives the same message.
    write(QStringLiteral("КС-2_Трассировка сообщений.csv"), {});
    EXPECT_EQ(open(trace, AnalysisWialonTrace).message, AnalysisFileOpener::noDataForPeriodMessage());
}

TEST_F(AnalysisFiles, CsvSourcesKeepLinesAndEncodings)
{
    writeLines(QStringLiteral("К_Произвольные поля.csv"), {kLirPartner});
    const QString line = traceLine(QStringLiteral("31.01.2024 10:15:07"),
                                   {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "2056", "12", "13", "14"},
                                   QStringLiteral("Москва"));
    struct Row { const char *what; QByteArray bytes; };
    // Lines are header, line, empty, line, line, ended by CR LF, LF, LF and a bare CR, so frames
    // 1, 3 and 4 hold data and lastFrame is 4.
    const QString text = QStringLiteral("заголовок\r\n") + line + QStringLiteral("\n\n") + line + QStringLiteral("\r") + line;
    // The FF FE byte-order mark, then the raw 16-bit units of the string.
    QByteArray utf16 = "\xFF\xFE";
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const Row rows[] = {
        {"Windows-1251, mixed line ends", toCp1251(text)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 with BOM", utf16},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const AnalysisOpenResult r = open(write(QStringLiteral("К_Трассировка сообщений.csv"), row.bytes), AnalysisWialonTrace);
        ASSERT_EQ(r.outcome, AnalysisOpenResult::Outcome::Opened) << r.message.toStdString();
        EXPECT_EQ(r.lastFrame, 4);
        // Whatever the file's encoding, the table is written in UTF-8.
        const QByteArray frame = ";31.01.2024 10:15:07;1;7;8;9;10;5;6;8;8;12;13;14;2;0;3;0;4;;" + QStringLiteral("Москва").toUtf8() + "\n";
        // Line 2 is empty: no frame; lines 1, 3, 4 are.
        EXPECT_EQ(table(r), QByteArray(decodeTableHeader()) + "1" + frame + "3" + frame + "4" + frame);
        // Trace time text is kept as written, with no zone shift.
        EXPECT_EQ(r.source->recordTimeText(3), QStringLiteral("31.01.2024 10:15:07"));
    }
}

TEST_F(AnalysisFiles, BadFieldStopsTheTableWithItsPlace)
{
    writeLines(QStringLiteral("К_Идентификация .csv"), {kLirPartner});
    QStringList good = zeros(23);
    QStringList bad = good;
    // "1,5" is not an integer, so the table stops at the frame holding it.
    bad[4] = QStringLiteral("1,5");
    // Rows: a UTC time with Z, an unreadable time, the bad value, and a good line after it.
    const QString path = writeLines(QStringLiteral("К_Датчики .csv"),
                                    {kSensorsHeader, sensorsLine("2024-01-31T07:15:00Z", good, "1", "2"),
                                     sensorsLine("bad time", good, "1", "2"), sensorsLine("2024-01-31 07:15:01", bad, "", ""),
                                     sensorsLine("2024-01-31 07:15:02", good, "", "")});
    const AnalysisOpenResult r = open(path, AnalysisSensors);
    ASSERT_EQ(r.outcome, AnalysisOpenResult::Outcome::Opened);
    QByteArray out;
    const DecodeTableResult res = decodeTable(*r.source, r.firstFrame, r.lastFrame, out);
    // Frame 1 shows 07:15:00Z as local 10:15:00, frame 2 keeps its values with an empty time, and
    // the last field joins the coordinates as "1, 2". Frame 4 is never written, since the table
    // stops at 3.
    EXPECT_EQ(out, QByteArray(decodeTableHeader()) + "1;31.01.2024 10:15:00;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1, 2\n"
                                                     "2;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1, 2\n");
    EXPECT_EQ(res.error, QStringLiteral("Файл К_Датчики .csv, строка 4 (запись № 3), столбец 6 (V): \"1,5\" не является "
                                        "целым числом. Воспроизведение остановлено."));
    // The station's source says the same after the failed frame, and keeps the state.
    CraneState s;
    // A value set before the failed decode, to show the state is left as it was.
    s.L = 5;
    EXPECT_FALSE(r.source->decodeRecord(3, s));
    EXPECT_EQ(s.L, 5);
    EXPECT_EQ(r.source->decodeError(), res.error);
    // The next good frame decodes and clears the error.
    EXPECT_TRUE(r.source->decodeRecord(4, s));
    EXPECT_TRUE(r.source->decodeError().isEmpty());
}

TEST_F(AnalysisFiles, KindFromName)
{
    struct Row { const char *name; int kind; };
    // Kinds are 3 for .rpk and .rps in any case, 4 for .bin, 5 for .lgk, 1 for a trace name and 2
    // for a sensors name. The identification file and other names get 0. Case matters for the dump
    // offset but not here.
    const Row rows[] = {
        {"a.rpk", 3}, {"a.RPS", 3}, {"a.bin", 4}, {"a.lgk", 5}, {"К_Трассировка сообщений.csv", 1},
        {"К_Датчики  2024.csv", 2}, {"К_Идентификация.csv", 0}, {"a.key", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(analysisKindOfName(QString::fromUtf8(r.name)), r.kind) << r.name;
}

// Lines read through the sparse index from the file are the lines of the text, whatever the line
// ends and wherever they fall against the 1 MB blocks of the index pass.
TEST_F(AnalysisFiles, CsvLinesFromTheFileMatchTheText)
{
    // 1 MB, the block size of the index pass.
    const int block = 1 << 20;
    auto filler = [](int n, char c) { return QByteArray(n, c); };
    struct Row { const char *what; QByteArray bytes; };
    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "line " + QByteArray::number(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    const Row rows[] = {
        {"CR LF split by the block end", "h\r\n" + filler(block - 4, 'a') + "\r\nlast"},
        {"bare CR at the block end", "h\r\n" + filler(block - 4, 'b') + "\rnext\r\n"},
        {"LF at the block end", "h\n" + filler(block - 3, 'c') + "\nnext"},
        {"mixed ends, more lines than the index stride", many},
        {"blank lines and no final break", "h\r\n\r\n\n\rx"},
        {"only a line break", "\r\n"},
        {"empty", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = write(QStringLiteral("lines.csv"), row.bytes);
        ReportCsvSource src;
        QString error;
        ASSERT_TRUE(src.load(path, ReportCsvSource::Kind::Trace, &error)) << error.toStdString();
        // The expected lines come from splitLines on the same bytes read as Latin-1.
        const QStringList expected = splitLines(QString::fromLatin1(row.bytes));
        ASSERT_EQ(src.lineCount(), expected.size());
        EXPECT_EQ(src.lastFrame(), std::max(0, int(expected.size()) - 1)); // every data line is a frame
        // Backwards, so every lookup walks from an index entry rather than from the last line.
        for (int i = int(expected.size()) - 1; i >= 0; --i)
            ASSERT_EQ(src.lineText(i), expected.at(i)) << "line " << i;
        for (int i = 0; i < int(expected.size()); ++i)
            ASSERT_EQ(src.lineText(i), expected.at(i)) << "line " << i;
    }

    // An overlong line is read up to 1 MB; the lines after it are whole.
    {
        ReportCsvSource src;
        QString error;
        // A 3 MB line between a header and "next".
        ASSERT_TRUE(src.load(write(QStringLiteral("long.csv"), "h\r\n" + filler(3 * block, 'y') + "\r\nnext"),
                             ReportCsvSource::Kind::Trace, &error));
        EXPECT_EQ(src.lineText(1).size(), ReportCsvSource::kMaxLineBytes);
        EXPECT_EQ(src.lineText(2), QStringLiteral("next"));
        EXPECT_EQ(src.lineText(1).size(), ReportCsvSource::kMaxLineBytes);
    }

    // The read can be stopped; nothing is then held.
    const QString big = write(QStringLiteral("big.csv"), "h\r\n" + filler(3 * block, 'x'));
    ReportCsvSource src;
    QString error = QStringLiteral("unchanged");
    int calls = 0;
    // Progress comes as done and total bytes; returning false on the second call stops the load.
    EXPECT_FALSE(src.load(big, ReportCsvSource::Kind::Trace, &error, [&](qint64 done, qint64 total) {
        EXPECT_LE(done, total);
        return ++calls < 2;
    }));
    EXPECT_EQ(calls, 2);
    // A stopped load is no error: the text is cleared rather than filled in, and no lines are
    // kept.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(src.lineCount(), 0);
}

// Files the open refuses, each with a Russian message that names the file (or the table) and why.
TEST_F(AnalysisFiles, RefusedFilesSayWhy)
{
    // A named pipe with a dump's extension, which must be refused as not a regular file.
    const QString fifo = dir.filePath(QStringLiteral("pipe.rps"));
    // mkfifo runs through the shell; a non-zero status fails the test here.
    ASSERT_EQ(::system(("mkfifo '" + fifo.toStdString() + "'").c_str()), 0);
    // A folder whose name looks like a dump.
    QDir(dir.path()).mkdir(QStringLiteral("folder.bin"));
    const QString notes = write(QStringLiteral("notes.txt"), "заметки");
    writeLines(QStringLiteral("П_Датчики .csv"), {kSensorsHeader, sensorsLine("2024-01-31 07:15:00", zeros(23), "", "")});
    writeLines(QStringLiteral("П_Идентификация .csv"), {QStringLiteral("2.1 ;ОГ-2С")});
    struct Row { const char *what; QString path; int kind; QString removedTable; QString says; };
    // Each row opens a path as a kind and names a phrase the refusal must contain; a row with a
    // table name first removes that table from the program folder.
    const Row rows[] = {
        {"a pipe", fifo, AnalysisLirDump, {}, QStringLiteral("не обычный файл")},
        {"a device", QStringLiteral("/dev/zero"), AnalysisOg2cDump, {}, QStringLiteral("не обычный файл")},
        {"a device as a report", QStringLiteral("/dev/zero"), AnalysisAnyFile, {}, QStringLiteral("не обычный файл")},
        {"a folder", dir.filePath(QStringLiteral("folder.bin")), AnalysisOg2cDump, {}, QStringLiteral("папка")},
        {"unsupported under all files", notes, AnalysisAnyFile, {}, QStringLiteral("notes.txt не открыт")},
        {"ОГ-2С dump without its error table", write(QStringLiteral("К.bin"), QByteArray(64, '\0')), AnalysisOg2cDump,
         QStringLiteral("errks2с.vnt"), QStringLiteral("errks2с.vnt")},
        {"ОГМ240 dump without its error table", write(QStringLiteral("К.lgk"), QByteArray(64, '\0')), AnalysisOgm240Dump,
         QStringLiteral("errks240.vnt"), QStringLiteral("errks240.vnt")},
        {"sensors report without the device's table", dir.filePath(QStringLiteral("П_Датчики .csv")), AnalysisSensors,
         QStringLiteral("grfks2c.vnt"), QStringLiteral("grfks2c.vnt")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString table = dir.filePath(row.removedTable);
        // The table's bytes are kept so it can be written back after the row and later rows find
        // it.
        const QByteArray kept = row.removedTable.isEmpty() ? QByteArray() : test::readFileBytes(table);
        if (!row.removedTable.isEmpty()) {
            ASSERT_TRUE(QFile::remove(table));
        }
        // Any question is answered yes, so no refusal can come from a no.
        const AnalysisOpenResult r = open(row.path, row.kind, [](const QString &) { return true; });
        EXPECT_EQ(r.outcome, AnalysisOpenResult::Outcome::Refused);
        // A refused open returns no source.
        EXPECT_EQ(r.source, nullptr);
        EXPECT_TRUE(r.message.contains(row.says)) << r.message.toStdString();
        if (!row.removedTable.isEmpty())
            write(row.removedTable, kept);
    }

    // Under "Все файлы" a file whose name tells its kind opens as that kind.
    const QString rps = write(QStringLiteral("К_1.rps"), dump32(2, 32800, [](int n, Record32 &r) {
                                  r = record32(lirTime(1, 1, 24, 0, 0, n), sampleValues(n));
                                  return true;
                              }));
    const AnalysisOpenResult any = open(rps, AnalysisAnyFile);
    ASSERT_EQ(any.outcome, AnalysisOpenResult::Outcome::Opened) << any.message.toStdString();
    EXPECT_EQ(any.kind, AnalysisLirDump);
    EXPECT_EQ(any.deviceTag, QStringLiteral("90С"));
}
