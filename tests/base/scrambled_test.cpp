/*
 * Checks the byte scrambling of text files: that scrambleBytes and unscrambleBytes undo each other
 * for several masks, which bytes are stored unchanged, and writing and reading files through
 * Windows-1251. It also covers parsing the mask from a setting and fixed byte values that stored
 * files depend on. rotr2 repeats the two-bit right rotation that the scrambler applies before its
 * XOR with the mask.
 */
#include "base/scrambledtextfile.h"
#include "base/textcodec.h"
#include "support/testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {
uint8_t rotr2(uint8_t b) { return uint8_t((b >> 2) | (b << 6)); }
} // namespace

TEST(ScrambledText, EveryByteRoundTripsForSeveralMasks)
{
    QByteArray all;
    // Zero is left out, so any NUL seen after unscrambling can only come from the round trip
    // itself.
    for (int b = 1; b <= 0xFF; ++b)
        all.append(char(b));
    for (uint8_t mask : {uint8_t(0xA5), uint8_t(0x01), uint8_t(0x5A), uint8_t(0xFE), uint8_t(0x3C)}) {
        const QByteArray stored = scrambleBytes(all, mask);
        ASSERT_EQ(stored.size(), all.size());
        EXPECT_EQ(unscrambleBytes(stored, mask), all) << "mask " << int(mask);
        EXPECT_FALSE(unscrambleBytes(stored, mask).contains('\0')) << "mask " << int(mask);
    }
}

TEST(ScrambledText, MaskEdgeBytesAreStoredUnchanged)
{
    const uint8_t mask = kDefaultScrambleMask;
    // The bytes whose right rotation is the mask or its complement, and 0xFF ("я").
    uint8_t toMask = 0, toInv = 0;
    // Rotation maps bytes one to one, so each target has exactly one source byte, found in 1..254
    // as long as the mask is neither 0x00 nor 0xFF.
    for (int b = 1; b < 0xFF; ++b) {
        if (rotr2(uint8_t(b)) == mask) toMask = uint8_t(b);
        if (rotr2(uint8_t(b)) == uint8_t(~mask)) toInv = uint8_t(b);
    }
    const QByteArray text{reinterpret_cast<const char *>(std::array<uint8_t, 3>{toMask, toInv, 0xFF}.data()), 3};
    const QByteArray stored = scrambleBytes(text, mask);
    // All three bytes are stored as their rotation alone, with no XOR; 0xFF rotates to itself.
    EXPECT_EQ(uint8_t(stored[0]), mask);
    EXPECT_EQ(uint8_t(stored[1]), uint8_t(~mask));
    EXPECT_EQ(uint8_t(stored[2]), 0xFF);
    EXPECT_EQ(unscrambleBytes(stored, mask), text);
}

TEST(ScrambledText, FilesReadWriteAndFailures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dll");
    ASSERT_TRUE(WriteScrambledText(QStringLiteral("Программа запущена"), path));
    const QByteArray raw = test::readFileBytes(path);
    EXPECT_EQ(raw.size(), 18); // one stored byte per Windows-1251 byte
    EXPECT_NE(raw, toCp1251(QStringLiteral("Программа запущена")));
    EXPECT_EQ(ReadScrambledText(path), QStringLiteral("Программа запущена"));

    // Only "я": 0xFF bytes are stored as they are.
    ASSERT_TRUE(WriteScrambledText(QStringLiteral("яяя"), path));
    EXPECT_EQ(test::readFileBytes(path), QByteArray("\xFF\xFF\xFF"));
    EXPECT_EQ(ReadScrambledText(path), QStringLiteral("яяя"));

    test::writeFileBytes(path, {});
    // An empty file reads as an empty string and a missing one as the text ERROR. Writing into a
    // folder that does not exist fails instead of creating it.
    EXPECT_EQ(ReadScrambledText(path), QString());
    EXPECT_EQ(ReadScrambledText(dir.filePath("missing.key")), QStringLiteral("ERROR"));
    EXPECT_FALSE(WriteScrambledText("x", dir.filePath("no/such/folder/f.key")));

    // Files longer than the old 15 000-byte buffer are decoded whole.
    const QString longText = QString(20000, QChar(u'Ж'));
    ASSERT_TRUE(WriteScrambledText(longText, path));
    EXPECT_EQ(ReadScrambledText(path), longText);
}

TEST(ScrambledText, MaskSetting)
{
    struct Row { const char *text; int mask; bool ok; };
    const Row rows[] = {{"165", 165, true}, {"0x5A", 0x5A, true}, {"0", kDefaultScrambleMask, false},
                        {"255", kDefaultScrambleMask, false}, {"abc", kDefaultScrambleMask, false},
                        {"300", kDefaultScrambleMask, false}};
    for (const Row &r : rows) {
        bool ok = true;
        // ok starts true, so the rejected rows show it being set to false. Decimal and 0x hex are
        // accepted, while 0, 255, non-numbers and values over 255 give the default mask.
        EXPECT_EQ(scrambleMaskFromSetting(QString::fromLatin1(r.text), &ok), r.mask) << r.text;
        EXPECT_EQ(ok, r.ok) << r.text;
    }
}

TEST(ScrambledText, KnownBytesOfCyrillicLettersKeepExistingFilesReadable)
{
    // "Ж" (0xC6) rotates right to 0xB1, XOR 0xA5 = 0x14; "п" (0xEF) to 0xFB, XOR 0xA5 = 0x5E.
    EXPECT_EQ(scrambleBytes(toCp1251(QStringLiteral("Жп")), kDefaultScrambleMask), QByteArray::fromHex("145e"));
    EXPECT_EQ(fromCp1251(unscrambleBytes(QByteArray::fromHex("145e"), kDefaultScrambleMask)), QStringLiteral("Жп"));
}
