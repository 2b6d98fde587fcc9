/*
 * Tests decoding of a 275-byte crane block into CraneState, its scaling into chart values, the
 * splitting of report words into bytes, and device codes and table file names. The block is read
 * as little-endian words at fixed offsets from 96 to 123; signed fields take the word as two's
 * complement, and byte fields take one or both of its bytes.
 */
#include "crane/cranestate.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

// A 275-byte crane block with the given little-endian words placed at their offsets.
QByteArray craneBlock(std::initializer_list<std::pair<int, uint16_t>> words)
{
    // Zero-filled, so every field not placed reads as 0.
    QByteArray b(275, '\0');
    for (auto [offset, w] : words) {
        b[offset] = char(w & 0xFF);
        b[offset + 1] = char(w >> 8);
    }
    return b;
}

} // namespace

TEST(FillFromFrame, WordsAndBytesFromTheirOffsets)
{
    // 0xFC18, 0xFFFF and 0x8000 check the two's complement reading: -1000, -1 and -32768.
    const QByteArray block = craneBlock({{96, 0xFC18} /*L -1000*/, {98, 1234} /*R*/, {100, 250} /*Q*/,
                                         {102, 3600} /*G*/, {104, 0xFFFF} /*V -1*/, {106, 0x0805} /*KOC*/,
                                         {108, 0x7712} /*N, high byte ignored*/, {110, 0x6603} /*ГХ*/,
                                         {112, 0x5555} /*M*/, {114, 0x8101} /*DV*/, {116, 0x0480} /*VR*/,
                                         {118, 0x3307} /*ERR*/, {120, 6000} /*AL*/, {122, 0x8000} /*P*/});
    CraneState s;
    s.time = "01.01.2024 00:00:00";
    s.coordinates = "55.7,37.6";
    s.CNT = 9;
    FillFromFrame(s, block);
    EXPECT_EQ(s.L, -1000);
    EXPECT_EQ(s.R, 1234);
    EXPECT_EQ(s.Q, 250);
    EXPECT_EQ(s.G, 3600);
    EXPECT_EQ(s.V, -1);
    EXPECT_EQ(s.KOC_lo, 0x05);
    EXPECT_EQ(s.KOC_hi, 0x08);
    EXPECT_EQ(s.N, 0x12);
    EXPECT_EQ(s.GH, 0x03);
    EXPECT_EQ(s.M, 0x55);
    EXPECT_EQ(s.DV_lo, 0x01);
    EXPECT_EQ(s.DV_hi, 0x81);
    EXPECT_EQ(s.VR_lo, 0x80);
    EXPECT_EQ(s.VR_hi, 0x04);
    EXPECT_EQ(s.ERR, 0x07);
    EXPECT_EQ(s.AL, 6000);
    EXPECT_EQ(s.P, -32768);
    // A live sample carries no time, position or counter, whatever was there before.
    EXPECT_TRUE(s.time.isEmpty());
    EXPECT_TRUE(s.coordinates.isEmpty());
    EXPECT_EQ(s.CNT, 0);

    // Traced scaling: AL 6000 becomes 60.0, L -1000 and R 1234 are divided by 100 to -10.0 and
    // 12.34, P -32768 and G 3600 are divided by 10, Q 250 becomes 2.5 and V -1 becomes -0.1; the
    // byte fields pass through unscaled, in chart parameter order.
    const ChartValues v = ComputeChartValues(s);
    const double expected[ChartParamCount] = {60.0, -10.0, 12.34, -3276.8, 2.5, 360.0, -0.1, 8, 0x12,
                                              3,    0x55,  4,     5,       1,   0x81,  0x80, 7, 0};
    for (int i = 0; i < ChartParamCount; ++i)
        EXPECT_DOUBLE_EQ(v[i], expected[i]) << "chart parameter " << i;
}

TEST(FillFromFrame, BytesOutsideTheWordsAreIgnoredAndShortBlocksAreSafe)
{
    // Every byte outside offsets 96 to 123 is 0xAA, so a read outside the words would leave some
    // field different from the default.
    QByteArray noise(275, char(0xAA));
    for (int i = 96; i < 124; ++i)
        noise[i] = 0;
    CraneState s;
    FillFromFrame(s, noise);
    EXPECT_EQ(s, CraneState{});

    // A short or empty block fills what it reaches and never reads past its end.
    FillFromFrame(s, QByteArray("\x01\x02", 2));
    EXPECT_EQ(s, CraneState{});
    // 98 bytes hold L's word at 96 and 97 but not R's at 98.
    const QByteArray partial = craneBlock({{96, 500}}).left(98);
    FillFromFrame(s, partial);
    EXPECT_EQ(s.L, 500);
    EXPECT_EQ(s.R, 0);
}

TEST(ReportWords, SplitAndLowByte)
{
    struct Row { long long value; uint8_t lo, hi; };
    // 513 is 0x0201, split into lo 1 and hi 2; 0x10000 keeps only its low 16 bits, giving 0 and 0,
    // and -1 gives 0xFF for both.
    const Row rows[] = {{513, 1, 2}, {0, 0, 0}, {0xFFFF, 0xFF, 0xFF}, {0x10000, 0, 0}, {-1, 0xFF, 0xFF}};
    for (const Row &r : rows) {
        const WordBytes w = splitReportWord(r.value);
        EXPECT_EQ(w.lo, r.lo) << r.value;
        EXPECT_EQ(w.hi, r.hi) << r.value;
    }
    // 300 minus 256 leaves 44.
    EXPECT_EQ(lowByte(300), 44);
    EXPECT_EQ(lowByte(255), 255);
}

TEST(DeviceTypes, CodesTagsAndTables)
{
    EXPECT_TRUE(isZktCode(QStringLiteral("ЗКТ")));
    // Only the Cyrillic "ЗКТ" itself matches; the empty code, other device codes and the Latin
    // spelling do not.
    for (const QString &code : {QString(), QStringLiteral("90С"), QStringLiteral("ЛИР-90С"), QStringLiteral("ZKT")})
        EXPECT_FALSE(isZktCode(code)) << code.toStdString();
    EXPECT_EQ(deviceTag(DeviceType::Lir90C), QStringLiteral("90C"));
    EXPECT_NE(deviceTag(DeviceType::Lir90C, true), deviceTag(DeviceType::Lir90C)); // Cyrillic С
    EXPECT_EQ(errorTableFile(DeviceType::Og2C), QStringLiteral("errks2\u0441.vnt"));
    EXPECT_EQ(graphicsTableFile(DeviceType::Og2C), QStringLiteral("grfks2c.vnt"));
    EXPECT_EQ(graphicsTableFile(DeviceType::Ogm240), QStringLiteral("grfks90.vnt"));
}
