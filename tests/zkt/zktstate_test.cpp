// The ЗКТ sample: decoders of every source, chart values, the playback window and the view rules.
#include "zkt/zktstate.h"
#include "support/testutil.h"

#include "link/devicesim.h"
#include "reports/playbacksources.h"
#include "link/terminalprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace vnt;
using vnt::test::ScopedTz;

namespace {


// Builds a state with a fixed time text, so that equality checks after a refused decode cover
// every field set here; speed stays text because the view parses it itself.
ZktState sample(uint16_t level, uint8_t status, uint16_t threshold = 1500, const QString &speed = "0.0")
{
    ZktState s;
    s.level = level;
    s.status = status;
    s.threshold = threshold;
    s.speed = speed;
    s.time = "01.02.2024 10:00:00";
    return s;
}

} // namespace

// The terminal form (flag true) takes its time from the passed clock and resets speed and
// coordinates to zero texts; the bus form (flag false) reads the unit's own answer and is checked
// only for status, level and threshold.
TEST(ZktDecode, TerminalBlockAndBusAnswer)
{
    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
    ZktState s;
    s.speed = "55.0";
    const QByteArray block = sim::zktFrame({2345, 1500, 0x49});
    ASSERT_TRUE(DecodeZktBlock(s, block, int(block.size()), true, now));
    EXPECT_EQ(s.level, 2345);
    EXPECT_EQ(s.threshold, 1500);
    EXPECT_EQ(s.status, 0x49);
    // The block carries no time of its own, so the time text is the passed clock written as
    // dd.MM.yyyy HH:mm:ss.
    EXPECT_EQ(s.time, "06.05.2024 07:08:09");
    EXPECT_EQ(s.speed, "0.0");
    EXPECT_EQ(s.coordinates, "0.0 0.0");

    // The unit's own answer on the bus: 31 addr 06 status level threshold crc.
    const QByteArray bus = withCrc8Maxim(QByteArray::fromHex("3142062A") + QByteArray::fromHex("B80B") +
                                         QByteArray::fromHex("DC05"));
    // The words after the status byte are little-endian: B8 0B gives 0x0BB8 = 3000 and DC 05 gives
    // 0x05DC = 1500; the CRC-8/Maxim byte is appended so the frame passes its check.
    ASSERT_TRUE(DecodeZktBlock(s, bus, int(bus.size()), false, now));
    EXPECT_EQ(s.status, 0x2A);
    EXPECT_EQ(s.level, 3000);
    EXPECT_EQ(s.threshold, 1500);
}

// A stated length below the full block and a bus answer cut before its threshold and checksum are
// both refused, and the state must compare equal afterwards: a failed decode writes no field at
// all.
TEST(ZktDecode, ShortAnswerKeepsTheLastSample)
{
    ZktState s = sample(1200, 0x09);
    const ZktState before = s;
    const QByteArray block = sim::zktFrame({100, 200, 0});
    EXPECT_FALSE(DecodeZktBlock(s, block, 109, true));
    const QByteArray bus = QByteArray::fromHex("31370600B80B");
    EXPECT_FALSE(DecodeZktBlock(s, bus, int(bus.size()), false));
    EXPECT_EQ(s, before);
}

// Status bit 0 is the raised body (d1), bit 2 is K1 (k1) and bit 3 the power line (k2); bits 4 and
// 5 only add to the shown level, and any level above 4000 means the unit is switched off, blanking
// the values whatever the status.
TEST(ZktView, BannerLabelsAndGlyphs)
{
    // Each row: input level and status, then the expected banner, its colour, shown level, two
    // glyph ids and the d1, k1 and k2 texts.
    struct Row {
        uint16_t level;
        uint8_t status;
        const char *banner;
        const char *color;
        const char *shownLevel;
        int lep, sf;
        const char *d1, *k1, *k2;
    } rows[] = {
        {300, 0x00, "НОРМА", "#008000", "300", ZktImgLepOff, ZktImgSfOff, "0", "0", "0"},
        {300, 0x01, "КУЗОВ ПОДНЯТ", "#008000", "300", ZktImgLepOff, ZktImgSfOff, "1", "0", "0"},
        {300, 0x08, "ОБНАРУЖЕНА ЛЭП", "#ffa500", "300", ZktImgLepOn, ZktImgSfOff, "0", "0", "1"},
        {300, 0x09, "КУЗОВ ПОДНЯТ ПОД ЛЭП", "#ff0000", "300", ZktImgLepOn, ZktImgSfOff, "1", "0", "1"},
        {300, 0x0D, "КУЗОВ ПОДНЯТ ПОД ЛЭП", "#ff0000", "300", ZktImgLepOn, ZktImgSfAlarm, "1", "1", "1"},
        {300, 0x05, "КУЗОВ ПОДНЯТ", "#008000", "300", ZktImgLepOff, ZktImgSfK1, "1", "1", "0"},
        {3000, 0x30, "НОРМА", "#008000", "12000", ZktImgLepOff, ZktImgSfOff, "0", "0", "0"},
        {3000, 0x20, "НОРМА", "#008000", "6000", ZktImgLepOff, ZktImgSfOff, "0", "0", "0"},
        {4000, 0x10, "НОРМА", "#008000", "10000", ZktImgLepOff, ZktImgSfOff, "0", "0", "0"},
        {4001, 0x00, "ЗКТ ОТКЛЮЧЕН", "#ff0000", " ...", ZktImgLepOff, ZktImgSfOff, "...", "...", "..."},
        {65535, 0x09, "ЗКТ ОТКЛЮЧЕН", "#ff0000", " ...", ZktImgLepOn, ZktImgSfOff, "...", "...", "..."},
    };
    // Range bits add to the shown level: 3000 with 0x20 shows 6000 (+3000), 4000 with 0x10 shows
    // 10000 (+6000), and 3000 with 0x30 shows 12000, both offsets together.
    for (const Row &r : rows) {
        // Speed 30.0 gives a wheel turn of 60 / 30 = 2 s for every unit still switched on.
        const ZktViewModel m = zktViewModel(sample(r.level, r.status, 1500, "30.0"));
        // The status is printed in hex so a failing row names its bits at once.
        SCOPED_TRACE(QStringLiteral("level %1 status %2").arg(r.level).arg(r.status, 2, 16).toStdString());
        EXPECT_EQ(m.banner, QString::fromUtf8(r.banner));
        // Green for normal or body raised, orange for the power line alone, red for body raised
        // under it and for a switched-off unit.
        EXPECT_EQ(m.bannerColor.name(), r.color);
        EXPECT_EQ(m.level, QString::fromUtf8(r.shownLevel));
        EXPECT_EQ(m.lepImage, r.lep);
        // In this table the SF glyph is the alarm for 0x0D (bits 0, 2, 3), the K1 glyph for 0x05
        // (bits 0 and 2) and off otherwise.
        EXPECT_EQ(m.sfImage, r.sf);
        EXPECT_EQ(m.d1, r.d1);
        EXPECT_EQ(m.k1, r.k1);
        EXPECT_EQ(m.k2, r.k2);
        // bodyRaised follows bit 0 even for a switched-off unit, unlike the d1 text, which is
        // blanked.
        EXPECT_EQ(m.bodyRaised, bool(r.status & 1));
        EXPECT_EQ(m.threshold, m.switchedOff ? QString(" ...") : QString("1500"));
        // A switched-off unit stops the wheels whatever the speed.
        EXPECT_DOUBLE_EQ(m.wheelTurnSeconds, m.switchedOff ? 0.0 : 2.0);
    }
}

// Seconds per turn are 60 divided by the speed: 12.5 gives 4.8 and 60 gives 1.0, and a decimal
// comma is read too. Zero, negative, unreadable and infinite speeds ("1e400" overflows a double)
// give 0, a stopped wheel.
TEST(ZktView, WheelTurnFromTheSpeedText)
{
    const struct {
        const char *speed;
        double seconds;
    } rows[] = {{"12.5", 4.8}, {"12,5", 4.8}, {"60", 1.0}, {"0.0", 0}, {"0", 0}, {"-3", 0}, {"", 0}, {"быстро", 0},
                {"1e400", 0},
                // Near zero and wild speeds stay within what the view can turn (no overflow into 1 ms).
                {"0.00002", kZktMaxWheelTurnSeconds}, {"0.1", kZktMaxWheelTurnSeconds}, {"100000", kZktMinWheelTurnSeconds}};
    // Unclamped, 0.00002 would give 3,000,000 s and 100000 would give 0.0006 s; both land on the
    // named bounds instead.
    for (const auto &r : rows)
        EXPECT_NEAR(zktWheelTurnSeconds(QString::fromUtf8(r.speed)), r.seconds, 1e-9) << r.speed;
    // The speed text is shown as received, comma included, with the unit appended.
    EXPECT_EQ(zktViewModel(sample(10, 0, 1500, "12,5")).speed, QStringLiteral("12,5 км/ч"));
}

// Slots 0 and 1 get the raw level and the threshold, slots 2 to 5 mirror status bits 0 to 3 as 0
// or 1, and slot 6 holds the range code; filling with -1 first shows which slots the call writes.
TEST(ZktCharts, SevenValuesAndTheRangeCode)
{
    ChartValues v{};
    v.fill(-1);
    ZktChartValues(sample(1234, 0x0F | 0x40, 1500), v);
    EXPECT_EQ(v[0], 1234); // the raw level, without range offsets
    EXPECT_EQ(v[1], 1500);
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(v[i], 1) << i;
    // Bit 6 (0x40) gives range code 2.
    EXPECT_EQ(v[6], 2);
    EXPECT_EQ(v[7], -1); // slots past the seven are left alone

    // No range bit: the range code stays; several: the last set bit wins.
    ZktChartValues(sample(10, 0x00), v);
    EXPECT_EQ(v[6], 2);
    EXPECT_EQ(v[2], 0);
    ZktChartValues(sample(10, 0x30), v);
    EXPECT_EQ(v[6], 1);
    ZktChartValues(sample(10, 0x10), v);
    EXPECT_EQ(v[6], 0);
}

TEST(ZktSensorsLine, DecodesAndTurnsUtcToLocal)
{
    // The TZ string puts local time three hours ahead of UTC, so a UTC stamp of 07:15 reads as
    // 10:15.
    ScopedTz tz("<+03>-3");
    ZktState s;
    s.speed = "old";
    // Fields are time, level, status, threshold, latitude, longitude and speed, quoted or not,
    // each closed by a semicolon.
    ASSERT_TRUE(DecodeZktSensorsLine(QStringLiteral("\"2024-01-31T07:15:00Z\";\"3000\";\"48\";\"1500\";\"55.75\";"
                                                    "\"37.62\";\"12.5\";"),
                                     s));
    EXPECT_EQ(s.time, "31.01.2024 10:15:00");
    EXPECT_EQ(s.level, 3000);
    EXPECT_EQ(s.status, 48);
    EXPECT_EQ(s.threshold, 1500);
    // Latitude and longitude are joined with a comma, unlike the blank-separated zero text of the
    // terminal block.
    EXPECT_EQ(s.coordinates, "55.75,37.62");
    EXPECT_EQ(s.speed, "12.5");
    // Status 48 is 0x30, both range bits, so the shown level is 3000 + 9000 = 12000.
    EXPECT_EQ(zktShownLevel(s), 12000);

    // A blank instead of "T", no "Z", a decimal comma in the speed.
    ASSERT_TRUE(DecodeZktSensorsLine("2024-12-31 22:30:00;10;0;1500;0;0;7,5;", s));
    EXPECT_EQ(s.time, "01.01.2025 01:30:00");
    EXPECT_EQ(s.speed, "7,5");
}

// Every bad field, a status over 255, a short line, an impossible month, an unreadable time and an
// empty line must each fail with an error text and leave the state as it was.
TEST(ZktSensorsLine, BadFieldsAreRefusedAndChangeNothing)
{
    const char *lines[] = {
        "2024-01-31 07:15:00;abc;0;1500;55;37;10;",      // level
        "2024-01-31 07:15:00;100;x1;1500;55;37;10;",     // status
        "2024-01-31 07:15:00;100;300;1500;55;37;10;",    // status beyond a byte
        "2024-01-31 07:15:00;100;0;;55;37;10;",          // threshold
        "2024-01-31 07:15:00;100;0;1500;55;37;fast;",    // speed
        "2024-01-31 07:15:00;100;0;1500;55;37",          // too few fields
        "2024-13-31 07:15:00;100;0;1500;55;37;10;",      // month
        "yesterday;100;0;1500;55;37;10;",                // time
        "",
    };
    for (const char *line : lines) {
        ZktState s = sample(1, 2, 3, "4");
        const ZktState before = s;
        QString error;
        EXPECT_FALSE(DecodeZktSensorsLine(QString::fromUtf8(line), s, &error)) << line;
        // A refusal must fill the error text whenever one is asked for.
        EXPECT_FALSE(error.isEmpty()) << line;
        EXPECT_EQ(s, before) << line;
    }
}

namespace {

// A message as the service shapes it: the unit's values inside the "parameters" object.
QJsonObject gsMessage(int i, int level, int status, bool withLevel = true)
{
    QJsonObject m;
    // Minutes are i modulo 60, so sixty messages get distinct minutes 00 to 59 and message i
    // stands at minute i.
    m["deviceTime"] = QStringLiteral("2024-01-31T07:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0'));
    QJsonObject p;
    // withLevel false leaves the level out to test the decoder's fallback to 0.
    if (withLevel)
        p["flex_fuel1"] = level;
    p["fuel_temp101"] = status;
    p["Freq485_1"] = 1500;
    p["UserValue17"] = 1; // other values the unit sends are ignored
    m["parameters"] = p;
    m["latitude"] = 55.75;
    m["longitude"] = 37.5;
    m["speed"] = 20.5;
    return m;
}

} // namespace

// Of sixty messages only the last 51 are decoded: the newest sets the state and the 50 before it
// are charted into the window, one per column.
TEST(ZktGlonass, TakesTheLast51AndChartsTheFiftyBeforeTheNewest)
{
    ScopedTz tz("<+03>-3");
    QJsonArray messages;
    for (int i = 0; i < 60; ++i)
        messages.append(gsMessage(i, 100 + i, i == 58 ? 0x21 : 0x08));
    QStringList buffer;
    ZktState s;
    ChartWindow w;
    int frame = 0;
    const ZktGsResult r = DecodeZktGlonassMessages(messages, buffer, s, w, frame);
    EXPECT_EQ(r.decoded, 51);
    EXPECT_EQ(buffer.size(), 51);
    // Buffer lines keep the UTC time with a blank separator and carry no speed field, unlike the
    // local dd.MM.yyyy time of the state.
    EXPECT_EQ(buffer.first(), "2024-01-31 07:09:00;109;8;1500;55.75;37.5;");
    EXPECT_EQ(s.level, 159);
    EXPECT_EQ(s.status, 0x08);
    EXPECT_EQ(s.time, "31.01.2024 10:59:00");
    EXPECT_EQ(s.coordinates, "55.75,37.5");
    EXPECT_EQ(s.speed, "20.5");
    // frame ends on the last charted column, 49.
    EXPECT_EQ(frame, 49);
    // Column j holds buffer line j: messages 9 .. 58; the newest (59) is not charted.
    EXPECT_EQ(w[0].values[0], 109);
    EXPECT_EQ(w[0].values[5], 1);
    EXPECT_EQ(w[49].x, 49);
    // 158 + 3000 = 3158: the window applies the range offset, unlike slot 0 of ZktChartValues,
    // which keeps the raw level.
    EXPECT_EQ(w[49].values[0], 158 + 3000); // message 58: bit 5, the +3000 range
    EXPECT_EQ(w[49].values[2], 1);
    EXPECT_EQ(w[49].values[6], 1);
}

// A message without flex_fuel1 still decodes with level 0, while one without Freq485_1 is skipped
// and counted as such.
TEST(ZktGlonass, MissingValuesAndTheLevelFallback)
{
    QJsonArray messages;
    messages.append(gsMessage(1, 700, 0x01, false)); // no flex_fuel1 named: level "0"
    QJsonObject broken = gsMessage(2, 800, 0x01);
    QJsonObject p = broken["parameters"].toObject();
    p.remove("Freq485_1");
    broken["parameters"] = p;
    messages.append(broken);
    QStringList buffer;
    ZktState s;
    ChartWindow w;
    int frame = 0;
    ZktGsResult r = DecodeZktGlonassMessages(messages, buffer, s, w, frame);
    EXPECT_EQ(r.decoded, 1);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.status, 1);
    // One line only: nothing charted before it.
    EXPECT_EQ(w[49].values[1], 0);

    // Nothing decodable: nothing changes.
    const ZktState before = s;
    // A batch where nothing decodes reports failure and must not touch the state.
    r = DecodeZktGlonassMessages(QJsonArray{broken}, buffer, s, w, frame);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(s, before);
}

namespace {

// Sensors-file lines as a source (line 0 is the header).
struct LinesSource : ZktRecordSource
{
    explicit LinesSource(QStringList l) : lines(std::move(l)) {}
    bool decodeZktRecord(int frame, ZktState &state) override
    {
        // Frame 0 is the header and frames past the end are refused; any other frame decodes its
        // line into the state.
        return frame >= 1 && frame < lines.size() && DecodeZktSensorsLine(lines.at(frame), state);
    }
    QStringList lines;
};

} // namespace

// For frame 40 of 80 records the 50-column window starts at record 17, putting frame 40 in column
// 23; each column's x is its record number.
TEST(ZktPlayback, WindowFromASourceAndFromASensorsFile)
{
    std::vector<ZktState> records(80);
    for (int i = 0; i < 80; ++i)
        records[size_t(i)] = sample(uint16_t(i), i == 40 ? 0x40 : 0x00);
    MemoryZktSource src(records);
    ChartWindow w;
    EXPECT_EQ(FillZktPlaybackWindow(src, 40, 80, w), 50);
    EXPECT_EQ(w[0].x, 17);
    EXPECT_EQ(w[0].values[0], 17);
    EXPECT_EQ(w[23].values[0], 40);
    EXPECT_EQ(w[23].values[6], 2);
    EXPECT_EQ(w[24].values[6], 2); // the range code carries on

    // Sensors lines: header, two good lines and a bad one in between, which repeats its
    // neighbour.
    LinesSource file({"Время;Уровень;Статус;Порог;Ш;Д;V;", "2024-01-31 07:15:00;10;0;1500;0;0;1;",
                      "2024-01-31 07:15:01;xx;0;1500;0;0;1;", "2024-01-31 07:15:02;30;9;1500;0;0;1;"});
    ASSERT_EQ(FillZktPlaybackWindow(file, 1, int(file.lines.size()), w), 3);
    EXPECT_EQ(w[0].values[0], 10);
    EXPECT_EQ(w[1].values[0], 10);
    EXPECT_EQ(w[2].values[0], 30);
    // Status 9 sets bits 0 and 3, so slot 5, mirroring bit 3, reads 1.
    EXPECT_EQ(w[2].values[5], 1);
    EXPECT_EQ(w[49].values[0], 30); // columns past a short window repeat the last one
}

TEST(ZktGlonass, AnswerTextWithStringValues)
{
    // Older answers carry the unit's values at the message's top level, possibly as JSON strings,
    // and "parameters" only names what the message carries.
    ScopedTz tz("<+03>-3");
    // The second message lists no flex_fuel1, so its level falls back to 0; numbers given as JSON
    // strings decode like plain numbers.
    const QByteArray answer = R"({"messages":[
        {"deviceTime":"2024-01-31T07:15:00Z","parameters":"flex_fuel1;fuel_temp101;Freq485_1",
         "flex_fuel1":"3000","fuel_temp101":"33","Freq485_1":"1500","latitude":"55.1","longitude":"37.2",
         "speed":"12.5"},
        {"deviceTime":"2024-01-31T07:15:03Z","parameters":"fuel_temp101;Freq485_1",
         "fuel_temp101":9,"Freq485_1":1500,"latitude":55.2,"longitude":37.3,"speed":0}]})";
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    QStringList buffer;
    ZktState s;
    ChartWindow w;
    int frame = 0;
    // Both messages decode; the buffer lines keep the coordinates as written and drop the speed.
    ASSERT_EQ(DecodeZktGlonassMessages(doc.object().value("messages").toArray(), buffer, s, w, frame).decoded, 2);
    EXPECT_EQ(buffer, (QStringList{"2024-01-31 07:15:00;3000;33;1500;55.1;37.2;",
                                   "2024-01-31 07:15:03;0;9;1500;55.2;37.3;"}));
    EXPECT_EQ(s.time, "31.01.2024 10:15:03");
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.status, 9);
    EXPECT_EQ(s.speed, "0");
    // Status 9 is bits 0 and 3: the body raised under the power line.
    EXPECT_EQ(zktViewModel(s).banner, QStringLiteral("КУЗОВ ПОДНЯТ ПОД ЛЭП"));
    // The first line is charted (the one before the newest) with its +3000 range.
    EXPECT_EQ(w[49].values[0], 6000);
    EXPECT_EQ(w[49].values[6], 1);
    EXPECT_EQ(w[48].values[0], 0);
}

TEST(ZktPlayback, SensorsReportSourceSaysWhichLineCannotBeRead)
{
    ReportCsvSource src;
    src.setBytes(QByteArray("time;level;status;threshold;lat;lon;speed;\r\n"
                            "2024-01-31 07:15:00;10;0;1500;0;0;1;\r\n"
                            "2024-01-31 07:15:01;x1;0;1500;0;0;1;\r\n"),
                 ReportCsvSource::Kind::Sensors);
    src.setZktLines(true);
    ZktState s;
    ASSERT_TRUE(src.decodeZktRecord(1, s));
    EXPECT_TRUE(src.zktDecodeError().isEmpty());
    EXPECT_FALSE(src.decodeZktRecord(2, s));
    EXPECT_EQ(s.level, 10);
    const QString error = src.zktDecodeError();
    EXPECT_TRUE(error.contains(QStringLiteral("строка 3 (запись № 2)"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("\"x1\""))) << error.toStdString();
}

TEST(ZktGlonass, BothMessageShapesGiveTheSameLine)
{
    // The values inside the "parameters" object, at the top level, or both (the object wins); a
    // null value counts as missing.
    struct Case
    {
        // Raw JSON text of one message.
        const char *message;
        const char *line; // nullptr: no line
    } cases[] = {
        {R"({"deviceTime":"2024-01-31T07:15:00Z","latitude":55.1,"longitude":37.2,
             "parameters":{"flex_fuel1":3000,"fuel_temp101":33,"Freq485_1":"1500"}})",
         "2024-01-31 07:15:00;3000;33;1500;55.1;37.2;"},
        {R"({"deviceTime":"2024-01-31T07:15:00Z","latitude":55.1,"longitude":37.2,
             "flex_fuel1":3000,"fuel_temp101":33,"Freq485_1":1500})",
         "2024-01-31 07:15:00;3000;33;1500;55.1;37.2;"},
        {R"({"deviceTime":"2024-01-31T07:15:00Z","latitude":55.1,"longitude":37.2,"fuel_temp101":1,
             "parameters":{"fuel_temp101":33,"Freq485_1":1500}})",
         "2024-01-31 07:15:00;0;33;1500;55.1;37.2;"},
        {R"({"deviceTime":"2024-01-31T07:15:00Z","latitude":55.1,"longitude":37.2,
             "parameters":{"flex_fuel1":3000,"fuel_temp101":null,"Freq485_1":1500}})",
         nullptr},
        {R"({"deviceTime":"2024-01-31T07:15:00Z","latitude":55.1,"longitude":37.2,"parameters":{}})", nullptr},
    };
    // Each case decodes a lone message into fresh buffers, so a line or its absence depends on
    // that message only.
    for (const Case &c : cases) {
        const QJsonDocument doc = QJsonDocument::fromJson(c.message);
        ASSERT_TRUE(doc.isObject()) << c.message;
        QStringList buffer;
        ZktState s;
        ChartWindow w;
        int frame = 0;
        const ZktGsResult r = DecodeZktGlonassMessages(QJsonArray{doc.object()}, buffer, s, w, frame);
        // In the third case the top-level status 1 loses to 33 from the object and the missing
        // level becomes 0; a null status or an empty object yields no line.
        if (c.line) {
            EXPECT_EQ(r.decoded, 1) << c.message;
            EXPECT_EQ(buffer, QStringList{QString::fromUtf8(c.line)}) << c.message;
        } else {
            EXPECT_FALSE(r.ok()) << c.message;
            EXPECT_TRUE(buffer.isEmpty()) << c.message;
        }
    }
}
