/*
 * Tests the Windows-1251 text helpers and the INI reader and writer: text goes to cp1251 bytes and
 * back, decodeText picks the encoding from the bytes, lines split on any ending, and an INI file
 * written in cp1251 is read with case-insensitive names, edited and saved.
 */
#include "base/inifile.h"
#include "base/textcodec.h"
#include "support/testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

TEST(TextCodec, Cp1251RoundTripAndBomDetection)
{
    const QString ru = QStringLiteral("Съешь же ещё этих мягких французских булок, ЁЖ №5");
    EXPECT_EQ(fromCp1251(toCp1251(ru)), ru);
    EXPECT_EQ(toCp1251(QStringLiteral("Ая")), QByteArray("\xC0\xFF"));

    struct Row { QByteArray bytes; QString text; };
    // One row per encoding decodeText must tell apart: UTF-8 with its BOM, UTF-16 with its BOM,
    // and bare cp1251 with no BOM at all.
    const Row rows[] = {
        {QByteArray("\xEF\xBB\xBF") + ru.toUtf8(), ru},
        {QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(ru.utf16()), ru.size() * 2), ru},
        {toCp1251(ru), ru},
    };
    for (const Row &r : rows)
        EXPECT_EQ(decodeText(r.bytes), r.text);
}

TEST(TextCodec, SplitLines)
{
    EXPECT_EQ(splitLines("a\r\nb\nc\rd"), QStringList({"a", "b", "c", "d"}));
    // A trailing line break adds no empty last line, while an empty line between two breaks is
    // kept.
    EXPECT_EQ(splitLines("a\r\n"), QStringList({"a"}));
    EXPECT_EQ(splitLines("a\r\n\r\nb"), QStringList({"a", "", "b"}));
    EXPECT_TRUE(splitLines("").isEmpty());
}

TEST(IniFile, CaseInsensitiveKeysAndCommentsKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    test::writeFileBytes(path, toCp1251(QStringLiteral("; заметка\r\n[Раздел]\r\nКлюч = 5\r\n\r\n[B]\r\nx=0x10\r\n")));
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger(QStringLiteral("раздел"), QStringLiteral("ключ"), 0), 5);
    // "0x10" is read as hexadecimal, giving 16.
    EXPECT_EQ(ini.readInteger("b", "x", 0), 16);
    EXPECT_EQ(ini.readInteger("b", "missing", 7), 7);
    ini.writeString(QStringLiteral("Раздел"), QStringLiteral("Новый"), QStringLiteral("да"));
    ASSERT_TRUE(ini.save());
    // Saving drops the blanks around "=", keeps the comment and the blank line, and puts the new
    // key after the last key of its section, before the blank line.
    EXPECT_EQ(test::readFileBytes(path),
              toCp1251(QStringLiteral("; заметка\r\n[Раздел]\r\nКлюч=5\r\nНовый=да\r\n\r\n[B]\r\nx=0x10\r\n")));
}
