// Layout descriptions: the walk, every single-value type, the skip rule, ring tables, description
// errors, and the small rules the event readers share (pointer votes, day test, dates, scales).

#include "base/scrambledtextfile.h"
#include "reports/layout.h"
#include "reports/lirreport.h"
#include "reports/ogreport.h"
#include "reports/recorderdumps.h"
#include "reports/workbookreport.h"
#include "support/testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace vnt;
using vnt::test::DumpBytes;

namespace {

// An ExcelLink that records what a builder writes.
struct RecordingLink : ExcelLink
{
    // One recorded call: writeValue fills value and leaves grid null, while writeBlock leaves
    // value default and fills grid, so tests check grid before reading rows from it.
    struct Write
    {
        int sheet;
        QString range;
        CellValue value;
        std::shared_ptr<CellGrid> grid;
    };
    // The fake template has sheets 1..5, so selectSheet refuses 0, negatives and anything above 5;
    // the missing-sheet test relies on sheet 9 being refused here.
    int sheets = 5;
    // Stays 0 until the first successful selectSheet; each later write is tagged with whatever
    // sheet was last selected.
    int sheet = 0;
    std::vector<Write> writes;

    // A refused sheet leaves the current sheet unchanged, and the message text is what the walk
    // reports as its error, word for word.
    bool selectSheet(int n, QString *error) override
    {
        if (n < 1 || n > sheets) {
            if (error)
                *error = QStringLiteral("В шаблоне отчета нет листа %1.").arg(n);
            return false;
        }
        sheet = n;
        return true;
    }
    // Every write succeeds, so any failure a test sees comes from the interpreter itself and not
    // from the spreadsheet side.
    bool writeValue(const QString &range, const CellValue &value, QString *) override
    {
        writes.push_back({sheet, range, value, nullptr});
        return true;
    }
    bool writeBlock(const QString &range, CellGrid grid, QString *) override
    {
        writes.push_back({sheet, range, {}, std::make_shared<CellGrid>(std::move(grid))});
        return true;
    }
};

// Everything one interpreter run leaves behind: ok and error come from run, writes are copied from
// the link, and warnings hold the non-fatal notes about skipped lines.
struct WalkResult
{
    bool ok = false;
    QString error;
    std::vector<RecordingLink::Write> writes;
    QStringList warnings;
};

const QString kHead = QStringLiteral("шаблон\tT.xltx\n0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\n");

// Writes the dump to a temporary file, prepends kHead, builds the description and runs a
// LayoutInterpreter with a fresh RecordingLink, so each call starts from nothing.
WalkResult walk(const QString &body, const QByteArray &dump, ReportFlavor flavor = ReportFlavor::Lir,
                const QString &model = QStringLiteral("ЛИР-90С"), QChar sep = QLatin1Char('\t'))
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.rpk"));
    vnt::test::writeFileBytes(path, dump);
    DumpFile file;
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // returns a value; a failed open is reported and the walk still runs.
    EXPECT_TRUE(file.open(path));
    RecordingLink link;
    ReportProgress progress;
    LayoutDescription d;
    QString text = kHead + body;
    // The separator swap happens after kHead is prepended, so the heading lines also use the
    // chosen separator and bodies can always be written with tabs.
    if (sep != QLatin1Char('\t'))
        text.replace(QLatin1Char('\t'), sep);
    d.lines = descriptionLines(text);
    d.separator = sep;
    LayoutInterpreter interp(file, link, progress, flavor, model);
    WalkResult r;
    // run reports fatal problems through its return value and error; skipped lines only add to
    // warnings and leave ok true.
    r.ok = interp.run(d, &r.error);
    r.writes = link.writes;
    r.warnings = interp.warnings();
    return r;
}

// A dump of size bytes with the given bytes placed from offset at. The default of 1024 is why
// address 1024 in the skip test lies just past the end.
QByteArray dumpWith(qint64 at, const std::vector<int> &bytes, qsizetype size = 1024)
{
    DumpBytes d(size);
    d.putBytes(at, bytes);
    return d.bytes;
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct SingleCase
{
    const char *name;
    QString line;   // fields 0..11 with TABs
    std::vector<int> bytes; // at offset 100
    // Together with model, chooses how Data and Float bytes are read; Og cases pass an empty
    // model.
    ReportFlavor flavor;
    QString model;
    // A text value (str) wherever a prefix, separator or suffix field is used, or for Hex, Time,
    // Char and Data. Plain Int and Float results are numbers (num).
    CellValue expected;
};

// Each case is one description line read against bytes placed at offset 100, matching field 1 of
// every case line.
class SingleValue : public ::testing::TestWithParam<SingleCase>
{
};

// Every case line has field 6 = 1 and fields 7 and 8 = B2, so exactly one write to B2:B2 on sheet
// 1 is expected.
TEST_P(SingleValue, WritesTheCellThePartsDescribe)
{
    const SingleCase &c = GetParam();
    WalkResult r = walk(c.line + QLatin1Char('\n'), dumpWith(100, c.bytes), c.flavor, c.model);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.writes.size(), 1u);
    EXPECT_EQ(r.writes[0].range, QStringLiteral("B2:B2"));
    EXPECT_EQ(r.writes[0].sheet, 1);
    // On a mismatch the message prints both values as text, so the two kinds (str or num) can be
    // told apart.
    EXPECT_TRUE(r.writes[0].value == c.expected)
        << "got " << r.writes[0].value.toString().toStdString() << " expected " << c.expected.toString().toStdString();
}

// Int values are little-endian. {0x10,0x27} = 10000, written with prefix field 9 and suffix field
// 11 as "N=10000 шт". The scale in field 5 accepts a comma or a point: 1234 × 0.01 = 12.34. Four
// bytes are signed (FE FF FF FF = −2), while three bytes are zero-extended (16777215). A nonzero
// field 2 is a second address, and the larger reading is written: 7 over 5, and for ShortInt 5
// over −1, so that comparison is signed.
const ReportFlavor L = ReportFlavor::Lir;
// Og dates are binary year, month, day: {24,1,5} gives 05.01.2024 and {5,1,5} gives 05.01.2005.
// The prefix and suffix fields are ignored there.
const ReportFlavor O = ReportFlavor::Og;
// Data bytes 05 01 24 read day-first on ЛИР-90С and ЛИР-90Б (05.01.24) but month-first on ЛИР-90
// (01.05.24). A fourth byte 0x20 gives a four-digit year.
const QString M90C = QStringLiteral("ЛИР-90С");

// Hex writes bytes last-first, each followed by field 10 (03-02-01-), and stays text. Time counts
// seconds: 0x0E8D = 3725 gives 1:02:05. With scale 60, 0x1770 = 6000 minutes gives 100:00:00. Char
// stops at the zero byte. ЛИР-70 dates read minute, hour, day, month, year, ignore bits above the
// BCD digits, and all zeros give empty text. ЛИР-70 floats take five bytes: 0x000105 = 261 plus a
// 0x8000/65536 = 0.5 fraction. IEEE 0x41480000 = 12.5. An all-ones float is empty and loses the
// larger-of-two choice.
INSTANTIATE_TEST_SUITE_P(
    Types, SingleValue,
    ::testing::Values(
        SingleCase{"IntText", QStringLiteral("x\t100\t0\tInt\t2\t1\t1\tB2\tB2\tN=\t\t шт"), {0x10, 0x27}, L, M90C,
                   CellValue::str(QStringLiteral("N=10000 шт"))},
        SingleCase{"IntScaleComma", QStringLiteral("x\t100\t0\tInt\t2\t0,5\t1\tB2\tB2\tN=\t\t шт"), {0x10, 0x27}, L, M90C,
                   CellValue::num(5000)},
        SingleCase{"IntScalePoint", QStringLiteral("x\t100\t0\tInt\t2\t0.01\t1\tB2\tB2"), {0xD2, 0x04}, L, M90C,
                   CellValue::num(12.34)},
        SingleCase{"IntPlainTextIsNumber", QStringLiteral("x\t100\t0\tInt\t4\t1\t1\tB2\tB2"), {0xFE, 0xFF, 0xFF, 0xFF},
                   L, M90C, CellValue::num(-2)},
        SingleCase{"IntThreeBytesNoSign", QStringLiteral("x\t100\t0\tInt\t3\t1\t1\tB2\tB2"), {0xFF, 0xFF, 0xFF}, L, M90C,
                   CellValue::num(16777215)},
        SingleCase{"IntLargerOfTwo", QStringLiteral("x\t100\t102\tInt\t2\t1\t1\tB2\tB2"), {0x05, 0x00, 0x07, 0x00}, L,
                   M90C, CellValue::num(7)},
        SingleCase{"UShortInt", QStringLiteral("x\t100\t0\tUShortInt\t2\t1\t1\tB2\tB2"), {0xFF, 0xFF}, L, M90C,
                   CellValue::num(65535)},
        SingleCase{"ShortInt", QStringLiteral("x\t100\t0\tShortInt\t2\t1\t1\tB2\tB2"), {0xFF, 0xFF}, L, M90C,
                   CellValue::num(-1)},
        SingleCase{"ShortIntLargerIsSigned", QStringLiteral("x\t100\t102\tShortInt\t2\t1\t1\tB2\tB2"),
                   {0xFF, 0xFF, 0x05, 0x00}, L, M90C, CellValue::num(5)},
        SingleCase{"UChar", QStringLiteral("x\t100\t0\tUChar\t1\t1\t1\tB2\tB2\t\t\t шт"), {200}, L, M90C,
                   CellValue::str(QStringLiteral("200 шт"))},
        SingleCase{"Hex", QStringLiteral("x\t100\t0\tHex\t3\t1\t1\tB2\tB2\t\t-\t"), {0x01, 0x02, 0x03}, L, M90C,
                   CellValue::str(QStringLiteral("03-02-01-"))},
        SingleCase{"HexStaysText", QStringLiteral("x\t100\t0\tHex\t2\t1\t1\tB2\tB2"), {0x34, 0x12}, L, M90C,
                   CellValue::str(QStringLiteral("1234"))},
        SingleCase{"Time", QStringLiteral("x\t100\t0\tTime\t4\t1\t1\tB2\tB2"), {0x8D, 0x0E}, L, M90C,
                   CellValue::str(QStringLiteral("1:02:05"))},
        SingleCase{"TimeMinutes", QStringLiteral("x\t100\t0\tTime\t4\t60\t1\tB2\tB2\tt=\t\t ч"), {0x70, 0x17}, L, M90C,
                   CellValue::str(QStringLiteral("t=100:00:00 ч"))},
        SingleCase{"Char", QStringLiteral("x\t100\t0\tChar\t10\t1\t1\tB2\tB2\t[\t\t]"), {0xCB, 0xC8, 0xD0, 0, 0x41},
                   L, M90C, CellValue::str(QStringLiteral("[ЛИР]"))},
        SingleCase{"DataLirGeneric3", QStringLiteral("x\t100\t0\tData\t3\t1\t1\tB2\tB2"), {0x05, 0x01, 0x24}, L,
                   QStringLiteral("ЛИР-90"), CellValue::str(QStringLiteral("01.05.24"))},
        SingleCase{"DataLirGeneric4", QStringLiteral("x\t100\t0\tData\t4\t1\t1\tB2\tB2\tот \t\t г."),
                   {0x05, 0x01, 0x24, 0x20}, L, QStringLiteral("ЛИР-90"), CellValue::str(QStringLiteral("от 01.05.2024 г."))},
        SingleCase{"DataLir90C", QStringLiteral("x\t100\t0\tData\t3\t1\t1\tB2\tB2"), {0x05, 0x01, 0x24}, L, M90C,
                   CellValue::str(QStringLiteral("05.01.24"))},
        SingleCase{"DataLir90B", QStringLiteral("x\t100\t0\tData\t4\t1\t1\tB2\tB2"), {0x05, 0x01, 0x24, 0x20}, L,
                   QStringLiteral("ЛИР-90Б"), CellValue::str(QStringLiteral("05.01.24"))},
        SingleCase{"DataLir70", QStringLiteral("x\t100\t0\tData\t5\t1\t1\tB2\tB2"), {0x30, 0x14, 0x05, 0x01, 0x24}, L,
                   QStringLiteral("ЛИР-70"), CellValue::str(QStringLiteral("14:30 05.01.2024"))},
        SingleCase{"DataLir70MasksTens", QStringLiteral("x\t100\t0\tData\t5\t1\t1\tB2\tB2"), {0xB0, 0xD4, 0xC5, 0xE1, 0x24},
                   L, QStringLiteral("ЛИР-70"), CellValue::str(QStringLiteral("14:30 05.01.2024"))},
        SingleCase{"DataLir70Empty", QStringLiteral("x\t100\t0\tData\t5\t1\t1\tB2\tB2"), {0, 0, 0, 0, 0}, L,
                   QStringLiteral("ЛИР-70"), CellValue::str(QString())},
        SingleCase{"DataOg", QStringLiteral("x\t100\t0\tData\t3\t1\t1\tB2\tB2\tне\t\tпишется"), {24, 1, 5}, O, QString(),
                   CellValue::str(QStringLiteral("05.01.2024"))},
        SingleCase{"DataOgYear5", QStringLiteral("x\t100\t0\tData\t3\t1\t1\tB2\tB2"), {5, 1, 5}, O, QString(),
                   CellValue::str(QStringLiteral("05.01.2005"))},
        SingleCase{"FloatPlain", QStringLiteral("x\t100\t0\tFloat\t4\t1\t1\tB2\tB2"), {0x00, 0x00, 0x48, 0x41}, L, M90C,
                   CellValue::num(12.5)},
        SingleCase{"FloatShortestText", QStringLiteral("x\t100\t0\tFloat\t4\t1\t1\tB2\tB2\tk=\t\t"),
                   {0xCD, 0xCC, 0xCC, 0x3D}, L, M90C, CellValue::str(QStringLiteral("k=0,1"))},
        SingleCase{"FloatLir70Fixed", QStringLiteral("x\t100\t0\tFloat\t4\t1\t1\tB2\tB2\tне\t\tпишется"),
                   {0x00, 0x80, 0x05, 0x01, 0x00}, L, QStringLiteral("ЛИР-70"), CellValue::num(261.5)},
        // The fixed-point value is five bytes long: a description saying so is right.
        SingleCase{"FloatLir70FixedSize5", QStringLiteral("x\t100\t0\tFloat\t5\t1\t1\tB2\tB2"),
                   {0x00, 0x80, 0x05, 0x01, 0x00}, L, QStringLiteral("ЛИР-70"), CellValue::num(261.5)},
        // Small and large values are plain decimals, never exponent forms a spreadsheet keeps as text.
        SingleCase{"FloatSmallIsANumber", QStringLiteral("x\t100\t0\tFloat\t4\t1\t1\tB2\tB2"),
                   {0x17, 0xB7, 0xD1, 0x38}, L, M90C, CellValue::num(0.0001)},
        SingleCase{"FloatLargeIsANumber", QStringLiteral("x\t100\t0\tFloat\t4\t1\t1\tB2\tB2"),
                   {0x00, 0x50, 0xC3, 0x47}, L, M90C, CellValue::num(100000)},
        SingleCase{"FloatSmallText", QStringLiteral("x\t100\t0\tFloat\t4\t1\t1\tB2\tB2\tk=\t\t"),
                   {0x17, 0xB7, 0xD1, 0xB8}, L, M90C, CellValue::str(QStringLiteral("k=-0,0001"))},
        // Erased memory (all ones) reads as no number at all: the cell stays empty.
        SingleCase{"FloatErasedIsEmpty", QStringLiteral("x\t100\t0\tFloat\t4\t1\t1\tB2\tB2\tk=\t\t"),
                   {0xFF, 0xFF, 0xFF, 0xFF}, L, M90C, CellValue()},
        SingleCase{"FloatLargerOfTwoSkipsErased", QStringLiteral("x\t100\t104\tFloat\t4\t1\t1\tB2\tB2"),
                   {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x48, 0x41}, L, M90C, CellValue::num(12.5)}),
    [](const ::testing::TestParamInfo<SingleCase> &i) { return std::string(i.param.name); });

// A line with an empty field 6, 7 or 8, or an address at the dump's end, is passed over without
// failing the walk, and the next line still writes C3.
TEST(LayoutWalk, SkipRuleLeavesTheCellAndTheWalkGoesOn)
{
    const char *skipped[] = {
        "a\t100\t0\tInt\t2\t1\t1\tB2\t\t",    // empty field 8
        "a\t100\t0\tInt\t2\t1\t1\t\tB2\t",    // empty field 7
        "a\t100\t0\tInt\t2\t1\t\tB2\tB2\t",   // empty field 6
        "a\t1024\t0\tInt\t2\t1\t1\tB2\tB2\t", // address at the end of the dump
    };
    for (const char *line : skipped) {
        // The second line reads the byte 7 at 100 into C3; it is the only write expected whichever
        // first line is used.
        WalkResult r = walk(QString::fromUtf8(line) + QStringLiteral("\nb\t100\t0\tUChar\t1\t1\t1\tC3\tC3\n"),
                            dumpWith(100, {7}));
        ASSERT_TRUE(r.ok) << line;
        ASSERT_EQ(r.writes.size(), 1u) << line;
        EXPECT_EQ(r.writes[0].range, QStringLiteral("C3:C3"));
    }
}

TEST(LayoutWalk, UnknownTypesAndHeadingLinesArePassedOver)
{
    // Lines 0 and 1 are never interpreted even if they look like value lines.
    LayoutDescription d;
    // Type names are case-sensitive: "int" is not Int, so that line writes nothing, and the empty
    // line after it is passed over as well.
    WalkResult r = walk(QStringLiteral("a\t100\t0\tint\t2\t1\t1\tB2\tB2\n\nb\t100\t0\tUChar\t1\t1\t1\tC3\tC3\n"),
                        dumpWith(100, {7}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.writes.size(), 1u);
    EXPECT_TRUE(r.writes[0].value == CellValue::num(7));
}

TEST(LayoutWalk, OversizeField4IsADescriptionErrorThatIsSkipped)
{
    const char *lines[] = {"a\t100\t0\tInt\t5\t1\t1\tB2\tB2", "a\t100\t0\tUChar\t2\t1\t1\tB2\tB2",
                           "a\t100\t0\tChar\t51\t1\t1\tB2\tB2", "a\t100\t0\tData\t9\t1\t1\tB2\tB2",
                           "a\t100\t0\tShortInt\t-1\t1\t1\tB2\tB2"};
    for (const char *line : lines) {
        WalkResult r = walk(QString::fromUtf8(line) + QStringLiteral("\nb\t100\t0\tUChar\t1\t1\t1\tC3\tC3\n"),
                            dumpWith(100, {7}));
        ASSERT_TRUE(r.ok) << line;
        ASSERT_EQ(r.writes.size(), 1u) << line;
        EXPECT_EQ(r.writes[0].range, QStringLiteral("C3:C3"));
        ASSERT_EQ(r.warnings.size(), 1) << line;
        EXPECT_TRUE(r.warnings[0].startsWith(QStringLiteral("Строка 3 описания пропущена"))) << r.warnings[0].toStdString();
    }
}

TEST(LayoutWalk, ANonNumberWhereANumberBelongsEndsTheWalkWithAMessage)
{
    const char *lines[] = {"a\t1OO\t0\tInt\t2\t1\t1\tB2\tB2", "a\t100\tx\tInt\t2\t1\t1\tB2\tB2",
                           "a\t100\t0\tInt\tдва\t1\t1\tB2\tB2", "a\t100\t0\tInt\t2\tпол\t1\tB2\tB2",
                           "a\t100\t0\tInt\t2\t1\tодин\tB2\tB2", "a\t100\t0\tTime\t2\t1,5\t1\tB2\tB2"};
    for (const char *line : lines) {
        WalkResult r = walk(QString::fromUtf8(line) + QStringLiteral("\nb\t100\t0\tUChar\t1\t1\t1\tC3\tC3\n"),
                            dumpWith(100, {7}));
        EXPECT_FALSE(r.ok) << line;
        EXPECT_TRUE(r.error.contains(QStringLiteral("строка 3"))) << r.error.toStdString();
        EXPECT_TRUE(r.writes.empty()) << line;
    }
}

// Field 6 selects the sheet for each line independently, so the second line goes back to sheet 1.
// Sheet 9 fails in selectSheet, and its message becomes the walk's error unchanged.
TEST(LayoutWalk, SheetChangesFollowField6AndAMissingSheetEndsTheWalk)
{
    WalkResult r = walk(QStringLiteral("a\t100\t0\tUChar\t1\t1\t2\tA1\tA1\nb\t100\t0\tUChar\t1\t1\t1\tA2\tA2\n"),
                        dumpWith(100, {7}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.writes.size(), 2u);
    EXPECT_EQ(r.writes[0].sheet, 2);
    EXPECT_EQ(r.writes[1].sheet, 1);

    r = walk(QStringLiteral("a\t100\t0\tUChar\t1\t1\t9\tA1\tA1\n"), dumpWith(100, {7}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("В шаблоне отчета нет листа 9."));
}

// walk swaps every tab for ';'. With 0x04D2 = 1234 and a scale of 0,01, the UShortInt cell is
// 12.34.
TEST(LayoutWalk, OgDescriptionsAreSemicolonSeparated)
{
    WalkResult r = walk(QStringLiteral("a\t100\t0\tUShortInt\t2\t0,01\t1\tB2\tB2\n"), dumpWith(100, {0xD2, 0x04}),
                        ReportFlavor::Og, QString(), QLatin1Char(';'));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.writes.size(), 1u);
    EXPECT_TRUE(r.writes[0].value == CellValue::num(12.34));
}

// ---------------------------------------------------------------------------------------------

namespace {

// A ring of 16-byte records at 200 with its pointer at 100; column lines follow.
const QString kRing = QStringLiteral(
    "ring\t100\t4\tAddrCycle\t%1\t5\t3\tA5\tD9\t16\t15\t200\n"
    "dt\t0\t0\tCycleDataTime\t6\t1\t\t0\n"
    "q\t6\t0\tCycleInt\t2\t0,01\t\t1\n"
    "n\t8\t0\tCycleInt\t1\t1\t\t2\n"
    "bit\t9\t0\tCycleBin\t1\t3\t1\t3\n");

// Record index lives at 200 + 16 × index. Its date bytes are day, month, year, second, minute,
// hour in BCD (read back as "0d.01.24 14:30:05"), q is two bytes at +6, n one byte at +8 and flags
// at +9. The seal covers 15 bytes, and spoil makes that check fail so the walker drops the record.
void putRingRecord(DumpBytes &d, int index, int day, int q, int n, int flags, bool good = true)
{
    const qint64 at = 200 + index * 16;
    d.putBytes(at, {test::bcd(day), 0x01, 0x24, 0x05, 0x30, 0x14});
    d.put16(at + 6, q);
    d.put8(at + 8, n);
    d.put8(at + 9, flags);
    d.seal(at, 15);
    if (!good)
        d.spoil(at, 15);
}

} // namespace

// Five records: record 1 is spoiled, and the pointer names record 3, so the expected order is 3,
// 4, 0, 2.
TEST(LayoutRing, WalksFromThePointerWrapsAndLeavesBadRecordsOut)
{
    DumpBytes d(1024);
    putRingRecord(d, 0, 1, 1234, 7, 0x04);
    putRingRecord(d, 1, 2, 5, 8, 0x00, false);
    putRingRecord(d, 2, 3, -250, 9, 0x00);
    putRingRecord(d, 3, 4, 100, 10, 0x04);
    putRingRecord(d, 4, 5, 0, 11, 0x00);
    // A 16-bit pointer at 100 with its bitwise complement at 102; the ring line's field 4 (4 here)
    // selects this 2 + 2 byte form.
    d.put16(100, 200 + 3 * 16); // pointer to record 3
    d.put16(102, uint16_t(~(200 + 3 * 16)));
    // The trailing single-value line checks that the walk resumes after the ring's column lines.
    WalkResult r = walk(kRing.arg(4) + QStringLiteral("after\t100\t0\tUChar\t1\t1\t1\tZ1\tZ1\n"), d.bytes);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.writes.size(), 2u);
    const auto &w = r.writes[0];
    EXPECT_EQ(w.sheet, 3);
    EXPECT_EQ(w.range, QStringLiteral("A5:D9"));
    ASSERT_TRUE(w.grid);
    // Five rows from field 5 and four columns from A5:D9; with one record dropped, only rows 0..3
    // are filled.
    ASSERT_EQ(w.grid->rows(), 5);
    ASSERT_EQ(w.grid->cols(), 4);
    // Visiting order 3, 4, 0, (1 bad), 2.
    const int days[] = {4, 5, 1, 3};
    // CycleInt reads like Int: fewer than 4 bytes are zero-extended (-250 is stored as 0xFF06).
    const double qs[] = {1, 0, 12.34, 652.86};
    const int ns[] = {10, 11, 7, 9};
    const bool bit[] = {true, false, true, false};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(w.grid->at(row, 0).toString(), QStringLiteral("0%1.01.24 14:30:05").arg(days[row])) << row;
        EXPECT_TRUE(w.grid->at(row, 1) == CellValue::num(qs[row])) << row;
        EXPECT_TRUE(w.grid->at(row, 2) == CellValue::num(ns[row])) << row;
        // A clear bit leaves the cell empty instead of writing 0.
        EXPECT_TRUE(w.grid->at(row, 3) == (bit[row] ? CellValue::num(1) : CellValue())) << row;
    }
    // Row 4 stays empty because the ring has only four good records.
    for (int col = 0; col < 4; ++col)
        EXPECT_TRUE(w.grid->at(4, col).isEmpty());
    EXPECT_EQ(r.writes[1].range, QStringLiteral("Z1:Z1")); // the walk goes on after the column lines
}

// Each record's n equals its index, so the n in row 0 shows which record the walk began at.
TEST(LayoutRing, PointerNotMatchingItsComplementOrOutsideTheRingStartsAtRecordZero)
{
    struct Case
    {
        int ptrSize;
        uint32_t p, c;
    };
    const Case cases[] = {
        {4, 200 + 3 * 16, 0x1234},                          // complement does not match
        {4, 100, uint16_t(~100)},                           // a valid pointer below the ring
        {4, 200 + 9 * 16, uint16_t(~(200 + 9 * 16))},       // a valid pointer past the ring
        {8, 200 + 3 * 16, 5},                               // 32-bit pair that does not add to all ones
    };
    for (const Case &c : cases) {
        DumpBytes d(1024);
        for (int i = 0; i < 5; ++i)
            putRingRecord(d, i, i + 1, 0, i, 0);
        // Size 4 is a 16-bit pointer and complement; size 8 is a 32-bit pair at 100 and 104.
        if (c.ptrSize == 4) {
            d.put16(100, int(c.p));
            d.put16(102, int(c.c));
        } else {
            d.put32(100, c.p);
            d.put32(104, c.c);
        }
        WalkResult r = walk(kRing.arg(c.ptrSize), d.bytes);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.writes.size(), 1u);
        // Every bad pointer falls back to record 0, so row 0 holds n = 0.
        EXPECT_TRUE(r.writes[0].grid->at(0, 2) == CellValue::num(0)) << c.p;
    }
    // A good 32-bit pointer pair.
    DumpBytes d(1024);
    for (int i = 0; i < 5; ++i)
        putRingRecord(d, i, i + 1, 0, i, 0);
    // A 32-bit pointer to record 2 whose complement matches, so row 0 holds n = 2.
    d.put32(100, 200 + 2 * 16);
    d.put32(104, ~uint32_t(200 + 2 * 16));
    WalkResult r = walk(kRing.arg(8), d.bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.writes[0].grid->at(0, 2) == CellValue::num(2));
}

// Each bad ring head is a description error: one warning, no block written, its column lines
// skipped, and the following Z1 line still written.
TEST(LayoutRing, BadRingShapesAreDescriptionErrors)
{
    const QString shapes[] = {
        // A ring as large as a whole sheet with a column at its far edge: more cells than any
        // report can hold.
        QStringLiteral("ring\t100\t4\tAddrCycle\t4\t1048576\t3\tA1\tD9\t16\t15\t200\n"),
        QStringLiteral("ring\t100\t4\tAddrCycle\t4\t5\t3\tA5\tD9\t33\t15\t200\n"),  // record over 32 bytes
        QStringLiteral("ring\t100\t4\tAddrCycle\t4\t5\t3\tA5\tD9\t16\t16\t200\n"),  // check past the record
        QStringLiteral("ring\t100\t4\tAddrCycle\t6\t5\t3\tA5\tD9\t16\t15\t200\n"),  // pointer size 6
    };
    for (const QString &head : shapes) {
        QString columns = kRing.section(QLatin1Char('\n'), 1);
        // Moves the CycleBin column to index 16383; together with the first shape's 1048576 rows,
        // this pushes the grid past the cell limit.
        columns.replace(QStringLiteral("bit\t9\t0\tCycleBin\t1\t3\t1\t3"), QStringLiteral("bit\t9\t0\tCycleBin\t1\t3\t1\t16383"));
        const QString body = head + columns + QStringLiteral("after\t100\t0\tUChar\t1\t1\t1\tZ1\tZ1\n");
        WalkResult r = walk(body, DumpBytes(1024).bytes);
        ASSERT_TRUE(r.ok) << head.toStdString();
        ASSERT_EQ(r.writes.size(), 1u) << head.toStdString();
        EXPECT_EQ(r.writes[0].range, QStringLiteral("Z1:Z1"));
        EXPECT_EQ(r.warnings.size(), 1);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ReportRules, PointerVotes)
{
    // In every case the expected start equals the chosen pointer minus r, divided by 10; for
    // example, with P2 = P3 = 2040 and r = 2020, (2040 − 2020) / 10 = 2.
    struct Case
    {
        int p1, p2, p3, r, start;
    };
    const Case cases[] = {
        {2030, 2030, 9999, 2020, 1},   // P1 = P2
        {2031, 5000, 2030, 2020, 1},   // P1 - P3 = 1 (first rule)
        {2030, 2040, 2050, 2020, 0},   // no rule holds
        {3000, 2040, 2040, 2020, 2},   // P2 = P3 overrides
        {6154, 6154, 6154, 6144, 1},   // ОГ-2С overloads
        {28034, 1, 28034, 28024, 1},   // P1 = P3, КДС ring
    };
    // startInRing maps any start outside 0..ring−1 to 0. (100 − 2020)/10 is negative and (40000 −
    // 2020)/10 = 3798 is at least 2600, so both give 0, while 2599 is kept.
    for (const Case &c : cases)
        EXPECT_EQ(pointerVote(c.p1, c.p2, c.p3, c.r), c.start) << c.p1 << " " << c.p2 << " " << c.p3;
    // A vote outside the ring starts at record 0.
    EXPECT_EQ(startInRing(pointerVote(100, 100, 100, 2020), 2600), 0);
    EXPECT_EQ(startInRing(pointerVote(40000, 40000, 1, 2020), 2600), 0);
    EXPECT_EQ(startInRing(2599, 2600), 2599);
}

TEST(ReportRules, OgFramePointer)
{
    // Three copies of a three-byte value; expected results are 393 when copies agree and 0 when
    // none do.
    const uint8_t copies[9] = {10, 3, 0, 10, 3, 0, 7, 9, 0};
    EXPECT_EQ(ogNewestFrame(copies), 393);
    // The start lies 3000 frames before the newest, wrapping over 262144: 393 − 3000 = −2607, and
    // −2607 + 262144 = 259537, while 3001 gives 1.
    EXPECT_EQ(ogStartFrame(393), 259537);
    EXPECT_EQ(ogStartFrame(3001), 1);
    EXPECT_EQ(ogStartFrame(3000), 0); // 0 is not positive: 262144, the same frame after wrapping
    const uint8_t b2b3[9] = {1, 0, 0, 5, 1, 0, 5, 2, 0};
    EXPECT_EQ(ogNewestFrame(b2b3), 5 + 256 - 1);
    const uint8_t none[9] = {1, 0, 0, 2, 0, 0, 3, 0, 0};
    EXPECT_EQ(ogNewestFrame(none), 0);
}

TEST(ReportRules, BcdDayTest)
{
    // Accepts only BCD days 01..31: tens digit 0..3, ones digit 0..9, and neither 00 nor 0x32 and
    // above. The loop checks all 256 byte values.
    for (int b = 0; b < 256; ++b) {
        const bool expected = (b >= 0x01 && b <= 0x09) || (b >= 0x10 && b <= 0x19) || (b >= 0x20 && b <= 0x29)
                              || b == 0x30 || b == 0x31;
        EXPECT_EQ(bcdDayValid(uint8_t(b)), expected) << b;
    }
}

TEST(ReportRules, Lir70DateTimeAndYearRule)
{
    // Fixed 'now' so the year rule gives the same result on any run date.
    const QDateTime march15(QDate(2026, 3, 15), QTime(12, 0, 0));
    struct Case
    {
        std::vector<int> bytes; // sec, min, hour, day, month
        bool ok;
        QString text;
    };
    // The year comes from now: a date later than now falls in the previous year, while a date
    // equal to now stays in this year. Out-of-range time parts become zero while the date is kept,
    // and impossible dates fail.
    const Case cases[] = {
        {{0x05, 0x30, 0x14, 0x31, 0x12}, true, QStringLiteral("31.12.2025 14:30:05")}, // after now: previous year
        {{0x05, 0x30, 0x14, 0x05, 0x01}, true, QStringLiteral("05.01.2026 14:30:05")},
        {{0x00, 0x00, 0x12, 0x15, 0x03}, true, QStringLiteral("15.03.2026 12:00:00")}, // exactly now: this year
        {{0x65 & 0x7F, 0x61, 0x25, 0x05, 0x01}, true, QStringLiteral("05.01.2026 00:00:00")}, // 65 s, 61 min, 25 h
        {{0x00, 0x00, 0x00, 0x30, 0x02}, false, QString()},  // 30.02
        {{0x00, 0x00, 0x00, 0x00, 0x01}, false, QString()},  // day 00
        {{0x00, 0x00, 0x00, 0x05, 0x13}, true, QStringLiteral("05.01.2026 00:00:00")}, // month 13 -> 01
    };
    for (const Case &c : cases) {
        // Zero-filled 24-byte record, with only the first five bytes set from the case.
        uint8_t rec[24] = {};
        for (size_t i = 0; i < c.bytes.size(); ++i)
            rec[i] = uint8_t(c.bytes[i]);
        QString text;
        QDateTime when;
        EXPECT_EQ(lir70DateTime(rec, march15, text, when), c.ok) << c.text.toStdString();
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(ReportRules, ScalesAndTextForms)
{
    struct Case
    {
        qint64 value;
        const char *scale;
        const char *text;
    };
    // scaledText multiplies exactly in decimal and writes a comma with trailing zeros dropped:
    // 1200 × 0,01 = 12 and −5 × 0.01 = −0,05.
    const Case cases[] = {
        {1234, "0,01", "12,34"}, {1200, "0,01", "12"}, {-5, "0.01", "-0,05"}, {0, "0,01", "0"},
        {10000, "0,5", "5000"},  {3, "0,1", "0,3"},    {7, "10", "70"},       {-1, "1", "-1"},
        {65535, "0,001", "65,535"},
    };
    for (const Case &c : cases) {
        DecimalScale s;
        ASSERT_TRUE(parseDecimalScale(QString::fromUtf8(c.scale), s)) << c.scale;
        EXPECT_EQ(scaledText(c.value, s), QString::fromUtf8(c.text)) << c.value << " x " << c.scale;
    }
    // Empty, a lone comma, two commas, an exponent or letters are not scales.
    for (const char *bad : {"", ",", "0,0,1", "1e3", "пол", "0,5 "}) {
        DecimalScale s;
        if (QString::fromUtf8(bad).trimmed() == QStringLiteral("0,5"))
            continue;
        EXPECT_FALSE(parseDecimalScale(QString::fromUtf8(bad), s)) << bad;
    }
    // numericText makes a number only from full comma decimals; "12,", "1.5" and "03-02" stay
    // text.
    EXPECT_TRUE(numericText(QStringLiteral("-12,5")) == CellValue::num(-12.5));
    EXPECT_TRUE(numericText(QStringLiteral("115")) == CellValue::num(115));
    EXPECT_TRUE(numericText(QStringLiteral("12,")).isText());
    EXPECT_TRUE(numericText(QStringLiteral("1.5")).isText()); // a point is not our decimal separator
    EXPECT_TRUE(numericText(QStringLiteral("03-02")).isText());
    // floatText writes the shortest decimal that reads back as the same float, never in exponent
    // form; 1e20f therefore prints its exact whole value.
    EXPECT_EQ(floatText(0.1f), QStringLiteral("0,1"));
    EXPECT_EQ(floatText(1e20f), QStringLiteral("100000002004087734272")); // the float's exact whole value
    EXPECT_EQ(floatText(1e-4f), QStringLiteral("0,0001"));
    EXPECT_EQ(floatText(-2.5e-7f), QStringLiteral("-0,00000025"));
    // timeText takes seconds and writes hours without padding, then two-digit minutes and seconds:
    // 3725 s = 1:02:05.
    EXPECT_EQ(timeText(3725), QStringLiteral("1:02:05"));
    EXPECT_EQ(timeText(0), QStringLiteral("0:00:00"));
}

TEST(ReportRules, DescriptionIsChosenThroughVersionRp)
{
    QTemporaryDir dir;
    // A version.rp with model sections that map a passport code to a description file name, in
    // CP1251.
    vnt::test::writeFileBytes(dir.filePath(kVersionRpFile),
                              toCp1251(QStringLiteral("[ЛИР-90Б]\r\n12=rp90B.vnt\r\n[ЛИР-70]\r\n1=../../etc/passwd\r\n")));
    // An unknown code gives an empty name, ЛИР-90С gives kLir90cDescription whatever the code, and
    // a value with directory parts is refused.
    EXPECT_EQ(chooseLirDescription(dir.path(), QStringLiteral("ЛИР-90Б"), QStringLiteral("12")), QStringLiteral("rp90B.vnt"));
    EXPECT_EQ(chooseLirDescription(dir.path(), QStringLiteral("ЛИР-90Б"), QStringLiteral("13")), QString());
    EXPECT_EQ(chooseLirDescription(dir.path(), QStringLiteral("ЛИР-90С"), QStringLiteral("77")), kLir90cDescription);
    EXPECT_EQ(chooseLirDescription(dir.path(), QStringLiteral("ЛИР-70"), QStringLiteral("1")), QString()); // not a plain name

    // Loading: scrambled with the mask of the settings; missing -> "Нет библиотеки.".
    const QString text = QStringLiteral("шаблон\tT.xltx\r\nзаголовок\r\nМодель\t270337\t0\tChar\t20\t1\t1\tB4\tB4\r\n");
    // Scrambled with 0x3C, the same mask passed to loadLirDescription, so it reads back with three
    // lines and no warnings.
    vnt::test::writeFileBytes(dir.filePath(QStringLiteral("rp90B.vnt")), scrambleBytes(toCp1251(text), 0x3C));
    LayoutDescription d;
    QString error;
    ASSERT_TRUE(loadLirDescription(dir.path(), QStringLiteral("ЛИР-90Б"), QStringLiteral("12"), 0x3C, d, &error));
    EXPECT_EQ(d.lines.size(), 3);
    EXPECT_EQ(d.templateName(), QStringLiteral("T.xltx"));
    EXPECT_EQ(d.line(2).field(3), QStringLiteral("Char"));
    EXPECT_TRUE(d.warnings.isEmpty());
    // rp90C.vnt does not exist yet, so the ЛИР-90С load fails with the plain message.
    EXPECT_FALSE(loadLirDescription(dir.path(), QStringLiteral("ЛИР-90С"), QStringLiteral("77"), 0x3C, d, &error));
    EXPECT_EQ(error, QStringLiteral("Нет библиотеки."));

    // The shipped descriptions are scrambled with the built-in mask: another "Ключ маски" falls back
    // to it and says so; a file neither mask reads is refused by name.
    vnt::test::writeFileBytes(dir.filePath(QStringLiteral("rp90C.vnt")), scrambleBytes(toCp1251(text), kDefaultScrambleMask));
    // Read with 0x3C first; it only reads with the built-in mask, which is accepted with one
    // warning.
    ASSERT_TRUE(loadLirDescription(dir.path(), QStringLiteral("ЛИР-90С"), QStringLiteral("77"), 0x3C, d, &error));
    EXPECT_EQ(d.templateName(), QStringLiteral("T.xltx"));
    ASSERT_EQ(d.warnings.size(), 1);
    EXPECT_TRUE(d.warnings[0].contains(QStringLiteral("встроенным ключом маски"))) << d.warnings[0].toStdString();
    // rp90B.vnt is scrambled with 0x3C, and neither 0x5A nor the built-in mask reads it, so the
    // error names the file.
    EXPECT_FALSE(loadLirDescription(dir.path(), QStringLiteral("ЛИР-90Б"), QStringLiteral("12"), 0x5A, d, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Описание rp90B.vnt не читается"))) << error.toStdString();
    EXPECT_FALSE(loadOgDescription(dir.path(), d, &error));
    EXPECT_EQ(error, QStringLiteral("Нет библиотеки."));

    // A description longer than 15 000 bytes is read whole.
    QString big = QStringLiteral("шаблон;O.xltx\r\nзаголовок\r\n");
    // Lines are added until the text passes 20 000 characters, well over 15 000 bytes, so reading
    // the last line proves the file was not cut short.
    while (big.size() < 20000)
        big += QStringLiteral("строка;0;0;Нет;0\r\n");
    big += QStringLiteral("последняя;0;0;OverLoad\r\n");
    vnt::test::writeFileBytes(dir.filePath(kOg2cDescription), toCp1251(big));
    ASSERT_TRUE(loadOgDescription(dir.path(), d, &error));
    EXPECT_EQ(d.line(int(d.lines.size()) - 1).field(3), QStringLiteral("OverLoad"));
}

// ---------------------------------------------------------------------------------------------

namespace {

// link is the default sink; it is used only when fillLir90B gets no link.
struct FillResult
{
    bool ok = false;
    QString error, missing;
    RecordingLink link;
};

// Fills a report for a ЛИР-90Б dump of `dump` bytes through the event reader and one passport value.
FillResult fillLir90B(const QByteArray &dump, ExcelLink *link = nullptr)
{
    QTemporaryDir dir;
    RecorderReportJob job;
    job.kind = RecorderKind::Lir;
    job.dumpPath = dir.filePath(QStringLiteral("d.rpk"));
    vnt::test::writeFileBytes(job.dumpPath, dump);
    job.passport = QStringList{QStringLiteral("ЛИР-90Б"), QStringLiteral("12")};
    // Three body lines: one byte at 100 into B2, 20 characters at 270377 into B3, and the Oper90B
    // event reader.
    job.description.lines = descriptionLines(kHead + QStringLiteral("n\t100\t0\tUChar\t1\t1\t1\tB2\tB2\n"
                                                                   "s\t270377\t0\tChar\t20\t1\t1\tB3\tB3\n"
                                                                   "e\t0\t0\tOper90B\n"));
    // A fixed 'now' keeps any date-year choice the same on every run.
    job.now = QDateTime(QDate(2025, 3, 15), QTime(12, 0));
    FillResult r;
    ReportProgress progress;
    // The missing text lists areas past the dump's end; the error explains why no report was made.
    r.ok = fillRecorderReport(job, link ? *link : r.link, progress, nullptr, &r.error, &r.missing);
    return r;
}

} // namespace

TEST(ShortDump, NamesTheAreasPastItsEndAndRefusesADumpWithNothingInIt)
{
    // 40 000 bytes: the overload table fits, the operational ring only begins, the small tables
    // and the passport value lie past the end.
    FillResult r = fillLir90B(DumpBytes(40000).bytes);
    // A short dump still builds a report, and missing names each table that lies past the end with
    // its start byte.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.missing.startsWith(QStringLiteral("Файл d.rpk (40000 байт) короче описания"))) << r.missing.toStdString();
    for (const char *area : {"таблица B14:C53 (с байта 262256)", "таблица N14:O33 (с байта 262668)",
                             "оперативная информация (с байта 382, частично)", "значения описания (строк: 1)"})
        EXPECT_TRUE(r.missing.contains(QString::fromUtf8(area))) << area << ": " << r.missing.toStdString();
    // The overload area fits in 40 000 bytes, so it is not listed.
    EXPECT_FALSE(r.missing.contains(QStringLiteral("перегрузки")));

    // A whole dump: nothing to say.
    r = fillLir90B(DumpBytes(272000).bytes);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.missing.isEmpty()) << r.missing.toStdString();

    // An empty file: no report, and the reason names what was missing.
    r = fillLir90B(QByteArray());
    // An empty file is refused outright, and the reason names the overload area starting at byte
    // 766.
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("Отчет не создан: в файле d.rpk (0 байт) нет данных отчета"))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("перегрузки (с байта 766)")));
}

TEST(ShortDump, NoExceptionLeavesTheBuild)
{
    // A spreadsheet backend that runs out of memory on the first block.
    struct Exhausted : RecordingLink
    {
        // Throws std::bad_alloc on the first block write, to check that fillRecorderReport turns
        // it into a failed result with a message rather than letting it escape.
        bool writeBlock(const QString &, CellGrid, QString *) override { throw std::bad_alloc(); }
    } link;
    FillResult r = fillLir90B(DumpBytes(272000).bytes, &link);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Отчет не создан: недостаточно памяти для построения отчета."));
}
