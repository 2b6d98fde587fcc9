/*
 * Checks loading of the per-device text tables (error messages and chart parameter names) from
 * UTF-8 with a byte order mark, UTF-16LE with a byte order mark, Windows-1251, and LF-only line
 * ends. It also checks that the shipped tables are Windows-1251 with CR LF and keep the chart
 * order. The pure helpers that turn a CraneState into texts, banners, colours and drawing angles
 * are tested here too. Parameter names come from the graphics table lines after the header line,
 * each being the text before the first ';'. Number formatting follows the current locale, so those
 * tests set it through ScopedLocale.
 */
#include "crane/tables.h"

#include "base/textcodec.h"
#include "support/testutil.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include <cmath>

using namespace vnt;
using vnt::test::ScopedLocale;

namespace {

QString tableText()
{
    // A header line, one parameter line with extra ';' fields and one without, all ended by CR LF.
    return QStringLiteral("Параметр;ед\r\nСтепень загрузки М[%];%;1\r\nМасса груза Q[т]\r\n");
}

} // namespace

// Each encoding variant must load as the same three lines and yield the same two parameter names.
TEST(TablesLoad, ByteOrderMarkVariants)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The encoder writes no byte order mark itself, so FF FE is prepended by hand below.
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"utf8.vnt", QByteArray("\xEF\xBB\xBF") + tableText().toUtf8()},
        {"utf16.vnt", QByteArray("\xFF\xFE") + QByteArray(utf16.encode(tableText()))},
        {"cp1251.vnt", toCp1251(tableText())},
        {"lf_only.vnt", toCp1251(QString(tableText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeFileBytes(QDir(dir.path()).filePath(c.name), c.bytes));
        QStringList lines;
        QString error;
        ASSERT_TRUE(loadGraphicsTable(dir.path(), c.name, lines, &error)) << error.toStdString();
        EXPECT_EQ(lines.size(), 3);
        EXPECT_EQ(graphicsParameterNames(lines),
                  QStringList({QStringLiteral("Степень загрузки М[%]"), QStringLiteral("Масса груза Q[т]")}));
    }
}

// A header line alone yields no names. An empty line and ";x" both give an empty name, and "abc"
// with no ';' is taken whole.
TEST(TablesLoad, ParameterNames)
{
    EXPECT_TRUE(graphicsParameterNames({QStringLiteral("Заголовок;a;b")}).isEmpty());
    EXPECT_TRUE(graphicsParameterNames({}).isEmpty());
    // Empty and field-less lines still occupy their parameter slot so indices stay aligned.
    EXPECT_EQ(graphicsParameterNames({QStringLiteral("h"), QString(), QStringLiteral(";x"), QStringLiteral("abc")}),
              QStringList({QString(), QString(), QStringLiteral("abc")}));
}

// A missing file makes the load return false and clears the output list. The error starts with the
// "table file not found" text and names the file.
TEST(TablesLoad, MissingFileNamesThePath)
{
    QTemporaryDir dir;
    QStringList lines{QStringLiteral("old")};
    QString error;
    EXPECT_FALSE(loadErrorTable(dir.path(), QStringLiteral("errks90.vnt"), lines, &error));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не найден файл таблицы "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("errks90.vnt")));
}

// Every shipped table must be Windows-1251 with no UTF-8 byte order mark, with CR LF after every
// line, and with at least one Cyrillic letter.
TEST(ShippedTables, ValidCp1251WithCrLf)
{
    const QStringList files{errorTableFile(DeviceType::Lir90C), graphicsTableFile(DeviceType::Lir90C),
                            errorTableFile(DeviceType::Og2C), graphicsTableFile(DeviceType::Og2C),
                            errorTableFile(DeviceType::Ogm240), errorTableFile(DeviceType::Zkt),
                            graphicsTableFile(DeviceType::Zkt)};
    // A stateless strict decoder reports invalid bytes through hasError after decode.
    QStringDecoder strict("windows-1251", QStringDecoder::Flag::Stateless);
    for (const QString &f : files) {
        SCOPED_TRACE(f.toStdString());
        const QByteArray bytes = test::readFileBytes(QDir(test::dataDir()).filePath(f));
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        // 0x98 is the one byte Windows-1251 leaves undefined; UTF-8 Cyrillic would show up as
        // 0xD0/0xD1 lead bytes followed by 0x80..0xBF, which reads as "Р" + odd symbols.
        EXPECT_FALSE(bytes.contains('\x98'));
        EXPECT_FALSE(bytes.contains("\xD0\x9F")) << "looks like UTF-8";
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // Equal counts of CR LF and LF mean no line ends with a bare LF.
        EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends with CR LF";
        const QString text = strict.decode(bytes);
        EXPECT_FALSE(strict.hasError());
        // The strict decode must match the project's own fromCp1251 conversion.
        EXPECT_EQ(text, fromCp1251(bytes));
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))));
    }
}

// The ЛИР-90С and ЗКТ graphics tables must list their parameters in exactly this order, index for
// index.
TEST(ShippedTables, GraphicsLinesFollowChartValuesOrder)
{
    const struct
    {
        DeviceType type;
        QStringList expected;
    } cases[] = {
        {DeviceType::Lir90C,
         {"Угол стрелы AL[град]", "Длина стрелы L[м]", "Вылет R[м]", "Давление P[кгс]", "Масса груза Q[т]",
          "Угол поворота G[град]", "Параметр V", "Статус KOC (ст.)", "Число N", "Режим ГХ",
          "Степень загрузки М[%]", "Реле VR (ст.)", "Статус KOC (мл.)", "Входы DV (мл.)", "Входы DV (ст.)",
          "Реле VR (мл.)", "Код ошибки ERR", "Счетчик CNT"}},
        {DeviceType::Zkt,
         {"Уровень ЛЭП", "Порог", "Кузов поднят (D1)", "Бит 1", "Реле K1", "Реле K2 (ЛЭП)", "Диапазон"}},
    };
    for (const auto &c : cases) {
        QStringList lines;
        ASSERT_TRUE(loadGraphicsTable(test::dataDir(), graphicsTableFile(c.type), lines));
        EXPECT_EQ(graphicsParameterNames(lines), c.expected);
    }

    // ОГ-2С words some parameters its own way, but the slots that carry the shared chart titles
    // and the field letters stay in the same order.
    QStringList og;
    ASSERT_TRUE(loadGraphicsTable(test::dataDir(), graphicsTableFile(DeviceType::Og2C), og));
    const QStringList names = graphicsParameterNames(og);
    // The ОГ-2С table must have one name per chart value, so indices such as ChartL pick the same
    // parameter as in the ЛИР-90С table.
    ASSERT_EQ(names.size(), ChartParamCount);
    EXPECT_EQ(names[ChartL], QStringLiteral("Длина стрелы L[м]"));
    EXPECT_EQ(names[ChartQ], QStringLiteral("Масса груза Q[т]"));
    EXPECT_EQ(names[ChartM], QStringLiteral("Степень загрузки М[%]"));
    // KOC, DV and VR appear twice because each has a high and a low part in the ЛИР-90С list
    // above.
    const char *letters[ChartParamCount] = {"AL", "L", "R", "P", "Q", "G", "V", "KOC", "N",
                                            "ГХ", "М", "VR", "KOC", "DV", "DV", "VR", "ERR", "CNT"};
    for (int i = 0; i < ChartParamCount; ++i)
        EXPECT_TRUE(names[i].contains(QString::fromUtf8(letters[i]))) << i << " " << names[i].toStdString();
}

// The error tables must have at least the listed number of lines, and none may be blank.
TEST(ShippedTables, ErrorTablesAndOg2cReplacesLir)
{
    QStringList lir, og, ogm, zkt;
    ASSERT_TRUE(loadErrorTable(test::dataDir(), errorTableFile(DeviceType::Lir90C), lir));
    ASSERT_TRUE(loadErrorTable(test::dataDir(), errorTableFile(DeviceType::Ogm240), ogm));
    ASSERT_TRUE(loadErrorTable(test::dataDir(), errorTableFile(DeviceType::Zkt), zkt));
    EXPECT_GE(lir.size(), 21);
    EXPECT_GE(ogm.size(), 21);
    EXPECT_GE(zkt.size(), 4);
    for (const QString &line : lir + ogm + zkt)
        EXPECT_FALSE(line.trimmed().isEmpty());

    // Loading the ОГ-2С pair into the same list after the ЛИР pair replaces it entirely.
    QStringList table = lir;
    ASSERT_TRUE(loadErrorTable(test::dataDir(), errorTableFile(DeviceType::Og2C), table));
    og = table;
    EXPECT_LT(og.size(), lir.size());
    EXPECT_NE(og[5], lir[5]);
    const auto banner = bannerFor(5, 0x08, &table, kAnalysisKindOg2C);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->text, og[5]);
}

// formatFixed uses the locale's decimal separator with no digit grouping. -0.001 rounds to "0,00"
// with no minus sign, and 0.05 at one decimal gives "0.1".
TEST(Formats, LocaleDecimalSeparator)
{
    const struct
    {
        QLocale::Language lang;
        double value;
        int decimals;
        const char *expected;
    } cases[] = {
        {QLocale::Russian, 95.0, 2, "95,00"},
        {QLocale::Russian, 4.5, 1, "4,5"},
        {QLocale::Russian, 12345.678, 2, "12345,68"}, // no digit grouping
        {QLocale::Russian, -10.0, 2, "-10,00"},
        {QLocale::Russian, -0.001, 2, "0,00"},
        {QLocale::English, 95.0, 2, "95.00"},
        {QLocale::English, 0.05, 1, "0.1"},
    };
    for (const auto &c : cases) {
        ScopedLocale loc{QLocale(c.lang)};
        EXPECT_EQ(formatFixed(c.value, c.decimals), QString::fromUtf8(c.expected));
    }
    // formatTwoDigits pads to two digits, puts the minus sign before the padding, and leaves wider
    // numbers whole, INT_MIN included.
    EXPECT_EQ(formatTwoDigits(3), QStringLiteral("03"));
    EXPECT_EQ(formatTwoDigits(0), QStringLiteral("00"));
    EXPECT_EQ(formatTwoDigits(255), QStringLiteral("255"));
    EXPECT_EQ(formatTwoDigits(-7), QStringLiteral("-07"));
    EXPECT_EQ(formatTwoDigits(INT_MIN), QStringLiteral("-2147483648"));
}

TEST(Banner, Rules)
{
    QStringList table{QStringLiteral("Нет ошибок")};
    for (int i = 1; i <= 9; ++i)
        table << QStringLiteral("Ошибка %1").arg(i);
    const struct
    {
        uint8_t err;
        uint8_t koc;
        int kind;
        const char *text; // nullptr: banner left as it was
        QColor color;
    } cases[] = {
        {0, 0x08, 3, "НОРМА", kColorGreen},
        {0, 0xFF, 4, "НОРМА", kColorGreen},
        {0, 0x00, 3, "НАСТРОЙКА", kColorOrange},
        {0, 0xF7, 1, "НАСТРОЙКА", kColorOrange},
        {7, 0x08, 3, "E07 - Ошибка 7", kColorRed},
        {7, 0x00, 0, "E07 - Ошибка 7", kColorRed},
        {7, 0x08, 4, "Ошибка 7", kColorRed},
        {9, 0x08, 4, "Ошибка 9", kColorRed}, // the last line is a message like the others
        {9, 0x08, 5, "E09 - Ошибка 9", kColorRed},
        {10, 0x08, 3, nullptr, {}},
        {10, 0x08, 4, nullptr, {}},
        {200, 0x08, 1, nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        const auto b = bannerFor(c.err, c.koc, &table, c.kind);
        if (!c.text) {
            EXPECT_FALSE(b.has_value());
            continue;
        }
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(b->text, QString::fromUtf8(c.text));
        EXPECT_EQ(b->color, c.color);
    }
    // With no table there is no banner, even for an error that would be in range.
    EXPECT_FALSE(bannerFor(3, 0x08, nullptr, 3).has_value());
}

// The draw angle is AL / 100 with these exceptions seen in the rows: above 90 it draws at 75, and
// -15 draws at 0. At or below 10 the rope stays 32 high and the radius 220 wide; above 10 both
// follow the sine formula checked below.
TEST(Geometry, BoomRopeRadius)
{
    const struct
    {
        int16_t al;
        float angle;
        double rope;
        double radius;
    } cases[] = {
        {9500, 75.0f, 0, 0},   // above 90: drawn at 75, rope from the clamped angle
        {9000, 90.0f, 0, 0},   // exactly 90 is kept
        {-1500, 0.0f, 32, 220},
        {-1000, -10.0f, 32, 220},
        {1000, 10.0f, 32, 220}, // exactly 10: not above, rope stays short
        {4000, 40.0f, 0, 0},
        {0, 0.0f, 32, 220},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.al);
        EXPECT_FLOAT_EQ(boomDrawAngle(c.al), c.angle);
        const RopeGeometry g = ropeGeometry(c.al);
        if (c.rope > 0) {
            EXPECT_DOUBLE_EQ(g.ropeHeight, c.rope);
            EXPECT_DOUBLE_EQ(g.radiusWidth, c.radius);
        } else {
            // The expected values use the same pi-as-3.14 degree factor: s = sin((angle - 10) *
            // 3.14 / 180), rope 300s + 32, radius 220 - 150s.
            const double s = std::sin((c.angle - 10.0) * 0.017444444444444446);
            EXPECT_NEAR(g.ropeHeight, s * 300 + 32, 1e-9);
            EXPECT_NEAR(g.radiusWidth, 220 - s * 150, 1e-9);
        }
    }
    // AL 4000: s = sin(30 deg with pi taken as 3.14).
    EXPECT_NEAR(ropeGeometry(4000).ropeHeight, 181.9, 0.1);
    EXPECT_NEAR(ropeGeometry(4000).radiusWidth, 145.1, 0.1);
}

TEST(Geometry, SlewAndNeedle)
{
    // Slew draw angle is 360 - G / 10: G 450 gives 315 and G -900 gives 450.
    EXPECT_DOUBLE_EQ(slewDrawAngle(0), 360.0);
    EXPECT_DOUBLE_EQ(slewDrawAngle(450), 315.0);
    EXPECT_DOUBLE_EQ(slewDrawAngle(-900), 450.0);
    const struct
    {
        uint8_t m;
        double angle;
    } needle[] = {{0, -180}, {60, -90}, {85, -52.5}, {120, 0}, {150, 0}, {255, 0}};
    for (const auto &c : needle)
        EXPECT_DOUBLE_EQ(needleDrawAngle(c.m), c.angle) << int(c.m);
}

// boomArrows compares L in column 22 (the record before) with column 23 (the current record). The
// up arrow shows for a rise of 0.1 m or more and the down arrow for a fall of 0.1 m or more.
// Nothing shows at frame 25 or below, or without a window.
TEST(Geometry, BoomArrows)
{
    ChartWindow w;
    clearChartWindow(w);
    const struct
    {
        double before, now;
        int frame;
        BoomArrows expected;
    } cases[] = {
        {20.0, 20.5, 30, {true, false}},
        {20.5, 20.0, 30, {false, true}},
        {20.0, 20.05, 30, {false, false}},
        {20.0, 20.5, 25, {false, false}}, // only past frame 25
        {20.0, 20.5, 0, {false, false}},
        // Exact 0.1 m steps as the decoder scales the raw words (0.3 - 0.2 < 0.1 in doubles).
        {20 / 100.0, 30 / 100.0, 30, {true, false}},
        {30 / 100.0, 20 / 100.0, 30, {false, true}},
        {20 / 100.0, 29 / 100.0, 30, {false, false}},
    };
    for (const auto &c : cases) {
        w[22].values[ChartL] = c.before;
        w[23].values[ChartL] = c.now;
        EXPECT_EQ(boomArrows(&w, c.frame), c.expected) << c.before << "->" << c.now << " @" << c.frame;
    }
    // A null window gives both arrows off.
    EXPECT_EQ(boomArrows(nullptr, 100), BoomArrows{});
}

// Expected texts: L / 100 with the unclamped AL / 100 angle in brackets, Q / 100 tonnes, R / 100
// metres, P / 10 kgf, G / 10 at one decimal, M as a percentage, and GH padded to two digits after
// "P-" followed by N.
TEST(Texts, LabelTexts)
{
    ScopedLocale loc{QLocale(QLocale::Russian)};
    CraneState s;
    s.AL = 9500;
    s.L = 2534;
    s.Q = 1250;
    s.R = -50;
    s.P = 1234;
    s.G = 451;
    s.M = 150;
    s.GH = 3;
    s.N = 12;
    const CraneTexts t = craneTexts(s);
    EXPECT_EQ(t.L, QStringLiteral("25,34 м (95,00 град)"));
    EXPECT_EQ(t.Q, QStringLiteral("12,50 т"));
    EXPECT_EQ(t.R, QStringLiteral("-0,50 м"));
    EXPECT_EQ(t.P, QStringLiteral("123,40 кгс"));
    EXPECT_EQ(t.G, QStringLiteral("45,1 град"));
    EXPECT_EQ(t.M, QStringLiteral("150%"));
    EXPECT_EQ(t.N_GH, QStringLiteral("P-03  N: 12"));

    // Without the live flag the record's own time text is returned unchanged. With it, the text is
    // the current time in dd.MM.yyyy hh:mm:ss.
    s.time = QStringLiteral("01.02.2024 10:15:00");
    EXPECT_EQ(dateTimeText(s, false), s.time);
    const QString live = dateTimeText(s, true);
    EXPECT_NE(live, s.time);
    EXPECT_TRUE(QDateTime::fromString(live, QStringLiteral("dd.MM.yyyy hh:mm:ss")).isValid());
}
