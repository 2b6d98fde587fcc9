/*
 * Checks loading and saving VNT.ini from a given folder into a VntSettings, along with the
 * scrambled start log and the file version helpers. Loading falls back to defaults for a missing,
 * garbled or partly invalid file, and replaces a working folder or key file that no longer exists.
 * It reads UTF-8 with or without a BOM as well as Windows-1251. Saving writes CR LF lines in the
 * file's own encoding and keeps keys and sections the station does not own. When Windows-1251
 * cannot hold a value, saving switches to UTF-8 and keeps a .bak copy of the original.
 */
#include "base/scrambledtextfile.h"
#include "base/settings.h"
#include "base/textcodec.h"
#include "support/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

TEST(Settings, DefaultsWithoutFile)
{
    QTemporaryDir dir;
    // With no VNT.ini, every field takes its default and the working folder is the folder passed
    // in.
    const VntSettings s = loadSettings(dir.path());
    EXPECT_EQ(s.activeMode, 1);
    EXPECT_EQ(s.reportType, 1);
    EXPECT_EQ(s.objectType, 1);
    EXPECT_EQ(s.workingDir, dir.path());
    for (const QString &k : {s.keyWialon, s.keyGlonass, s.keyFM, s.keyGL, s.keyAG})
        EXPECT_EQ(k, QStringLiteral("нет"));
    EXPECT_EQ(s.scrambleMask, kDefaultScrambleMask);
}

TEST(Settings, SavedBytesAreWindows1251WithCrLf)
{
    QTemporaryDir dir;
    VntSettings s = loadSettings(dir.path());
    s.activeMode = 3;
    s.objectType = 2;
    ASSERT_TRUE(saveSettings(dir.path(), s));
    const QByteArray bytes = test::readFileBytes(QDir(dir.path()).filePath("VNT.ini"));
    // The exact expected file: section order, key order, Windows-1251 bytes with no BOM, and CR LF
    // after every line including the last.
    const QByteArray expected = toCp1251(QStringLiteral("[Настройки]\r\n"
                                                        "Активный режим=3\r\n"
                                                        "Рабочая директория=%1\r\n"
                                                        "Тип отчета=1\r\n"
                                                        "Тип объекта=2\r\n"
                                                        "[Ключи]\r\n"
                                                        "Wialon=нет\r\n"
                                                        "Glonass=нет\r\n"
                                                        "FM=нет\r\n"
                                                        "GL=нет\r\n"
                                                        "AG=нет\r\n")
                                             .arg(dir.path()));
    EXPECT_EQ(bytes, expected);
    const VntSettings back = loadSettings(dir.path());
    EXPECT_EQ(back.activeMode, 3);
    EXPECT_EQ(back.objectType, 2);
}

TEST(Settings, PickedUsbPortIsRememberedAndCanGoBackToAutomatic)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("VNT.ini");
    // A foreign key in the file must survive the save. No port is named, so usbPort is empty and
    // usbLink reads as NTC.
    ASSERT_TRUE(test::writeFileBytes(path, toCp1251(QStringLiteral("[Настройки]\r\nЧужой ключ=1\r\n"))));
    VntSettings s = loadSettings(dir.path());
    EXPECT_TRUE(s.usbPort.isEmpty());
    EXPECT_EQ(s.usbLink, "NTC");
    s.usbPort = "/dev/ttyUSB3";
    s.usbLink = "RS485";
    ASSERT_TRUE(saveSettings(dir.path(), s));
    VntSettings back = loadSettings(dir.path());
    EXPECT_EQ(back.usbPort, "/dev/ttyUSB3");
    EXPECT_EQ(back.usbLink, "RS485");
    EXPECT_TRUE(fromCp1251(test::readFileBytes(path)).contains(QStringLiteral("Чужой ключ=1")));
    back.usbPort.clear();
    // An empty usbPort, saved and loaded again, stays empty, which is the automatic choice.
    ASSERT_TRUE(saveSettings(dir.path(), back));
    EXPECT_TRUE(loadSettings(dir.path()).usbPort.isEmpty());
}

TEST(Settings, DeletedFolderAndKeyFileAndBadValues)
{
    QTemporaryDir dir;
    const QString key = QDir(dir.path()).filePath("W1.key");
    test::writeFileBytes(key, "x");
    const QString ini = QStringLiteral("[Настройки]\r\nАктивный режим=abc\r\nТип отчета=4\r\n"
                                       "Рабочая директория=%1/deleted\r\nСвое=оставить\r\n"
                                       "[Ключи]\r\nWialon=%2\r\nGlonass=%1/gone.key\r\n[Другое]\r\nx=1\r\n")
                            .arg(dir.path(), key);
    test::writeFileBytes(QDir(dir.path()).filePath("VNT.ini"), toCp1251(ini));
    const VntSettings s = loadSettings(dir.path());
    EXPECT_EQ(s.activeMode, 1); // not a number → default
    EXPECT_EQ(s.reportType, 4);
    // The working folder named in the file no longer exists, so it falls back to the settings
    // folder passed in.
    EXPECT_EQ(s.workingDir, dir.path());
    EXPECT_EQ(s.keyWialon, key);
    // A key path whose file is gone reads as нет, while Wialon's file exists and keeps its path.
    EXPECT_EQ(s.keyGlonass, QStringLiteral("нет"));

    ASSERT_TRUE(saveSettings(dir.path(), s));
    const QString back = fromCp1251(test::readFileBytes(QDir(dir.path()).filePath("VNT.ini")));
    EXPECT_TRUE(back.contains(QStringLiteral("Рабочая директория=") + dir.path() + "\r\n"));
    EXPECT_TRUE(back.contains(QStringLiteral("Glonass=нет\r\n")));
    // Keys and sections the station does not own are kept.
    EXPECT_TRUE(back.contains(QStringLiteral("Свое=оставить\r\n")));
    EXPECT_TRUE(back.contains(QStringLiteral("[Другое]\r\nx=1\r\n")));
}

TEST(Settings, GarbledFileGivesDefaultsAndUnwritableFileFails)
{
    QTemporaryDir dir;
    QByteArray junk;
    // Since 37 is odd, each run of 256 bytes holds every byte value once; loading such a file
    // still gives defaults.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 37) & 0xFF));
    test::writeFileBytes(QDir(dir.path()).filePath("VNT.ini"), junk);
    const VntSettings s = loadSettings(dir.path());
    EXPECT_EQ(s.activeMode, 1);
    EXPECT_EQ(s.keyAG, QStringLiteral("нет"));

    QString error;
    // The target folder does not exist, so saving fails instead of creating it and reports the
    // reason through error.
    EXPECT_FALSE(saveSettings(QDir(dir.path()).filePath("no/such/dir"), s, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(StartLog, FirstStartAndHundredLineCap)
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 7));
    // With no vnt.dll yet, the log starts with ERROR, the same text ReadScrambledText gives for a
    // missing file. One line follows with the time as dd.MM.yyyy hh:mm, the computer and the user.
    ASSERT_TRUE(recordStart(dir.path(), kDefaultScrambleMask, when, "PC-1", "inspector"));
    const QStringList first = splitLines(ReadScrambledText(QDir(dir.path()).filePath("vnt.dll")));
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0], QStringLiteral("ERROR"));
    EXPECT_EQ(first[1], QStringLiteral("Программа запущена 05.03.2026 09:07 на компьютере PC-1 пользователем inspector"));

    QStringList hundred;
    for (int i = 0; i < 100; ++i)
        hundred << QStringLiteral("строка %1").arg(i);
    // A log already at 100 lines drops its oldest line on the next start, so строка 0 is gone and
    // строка 1 comes first.
    ASSERT_TRUE(WriteScrambledText(hundred.join("\r\n"), QDir(dir.path()).filePath("vnt.dll")));
    ASSERT_TRUE(recordStart(dir.path(), kDefaultScrambleMask, when, "PC-1", "u"));
    const QStringList after = splitLines(ReadScrambledText(QDir(dir.path()).filePath("vnt.dll")));
    ASSERT_EQ(after.size(), 100);
    EXPECT_EQ(after.first(), QStringLiteral("строка 1"));
    EXPECT_TRUE(after.last().startsWith(QStringLiteral("Программа запущена 05.03.2026")));
    // The stored file is CR LF separated, with no trailing line break.
    const QString raw = ReadScrambledText(QDir(dir.path()).filePath("vnt.dll"));
    EXPECT_EQ(raw.count(QStringLiteral("\r\n")), 99);
}

TEST(Version, OwnExecutableAndOtherFiles)
{
    // The test binary's own version must equal ownVersionText, four dot-separated numbers. A
    // missing file and a two-byte stub starting with MZ both give неизвестно.
    EXPECT_EQ(ReadFileVersion(QCoreApplication::applicationFilePath()), ownVersionText());
    EXPECT_TRUE(ownVersionText().contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$")));
    QTemporaryDir dir;
    EXPECT_EQ(ReadFileVersion(QDir(dir.path()).filePath("VNT.exe")), QStringLiteral("неизвестно"));
    test::writeFileBytes(QDir(dir.path()).filePath("other"), "MZ");
    EXPECT_EQ(ReadFileVersion(QDir(dir.path()).filePath("other")), QStringLiteral("неизвестно"));
}

TEST(Settings, AFileSavedByAnEditorKeepsItsEncodingAndNothingIsLost)
{
    const QString text = QStringLiteral("[Настройки]\r\nАктивный режим=4\r\nТип объекта=2\r\nЗаметка=кран № 7 — «север»\r\n"
                                        "[Ключи]\r\nWialon=нет\r\n");
    const QByteArray bom("\xEF\xBB\xBF");
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QByteArray savedStart; // what the saved file starts with
        bool utf8;             // saved as UTF-8 (else Windows-1251)
    };
    // The note holds "—", "«" and "»", which Windows-1251 has, so every form can keep it.
    const Case cases[] = {
        {"UTF-8 without a BOM (an editor's default)", text.toUtf8(), "[", true},
        {"UTF-8 with a BOM", bom + text.toUtf8(), bom, true},
        {"Windows-1251", toCp1251(text), "[", false},
    };
    // Each form is loaded, changed and saved in its own folder. The saved file keeps its encoding,
    // including the BOM when there was one, with no notice and no .bak.
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("VNT.ini");
        test::writeFileBytes(path, c.bytes);
        VntSettings s = loadSettings(dir.path());
        EXPECT_EQ(s.activeMode, 4) << c.what;
        EXPECT_EQ(s.objectType, 2) << c.what;

        s.activeMode = 3;
        QString notice;
        ASSERT_TRUE(saveSettings(dir.path(), s, nullptr, &notice)) << c.what;
        const QByteArray saved = test::readFileBytes(path);
        EXPECT_TRUE(saved.startsWith(c.savedStart)) << c.what;
        // The three-byte BOM is cut before decoding UTF-8; Windows-1251 bytes are decoded as they
        // are.
        const QString back = c.utf8 ? QString::fromUtf8(saved.mid(saved.startsWith(bom) ? 3 : 0)) : fromCp1251(saved);
        EXPECT_TRUE(back.contains(QStringLiteral("Активный режим=3\r\n"))) << c.what;
        EXPECT_TRUE(back.contains(QStringLiteral("Заметка=кран № 7 — «север»\r\n"))) << c.what;
        EXPECT_TRUE(notice.isEmpty()) << c.what;
        EXPECT_FALSE(QFile::exists(path + ".bak")) << c.what;
        EXPECT_EQ(loadSettings(dir.path()).activeMode, 3) << c.what;
    }
}

TEST(Settings, TextWindows1251CannotHoldIsWrittenAsUtf8AndTheOriginalKept)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("VNT.ini");
    const QByteArray original = toCp1251(QStringLiteral("[Настройки]\r\nАктивный режим=1\r\n"));
    test::writeFileBytes(path, original);
    // A working folder whose name has letters Windows-1251 lacks.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("Zürich ČSA"));
    ASSERT_TRUE(QDir().mkpath(folder));
    VntSettings s = loadSettings(dir.path());
    s.workingDir = folder;

    QString notice;
    ASSERT_TRUE(saveSettings(dir.path(), s, nullptr, &notice));
    // Before the first UTF-8 save, the untouched Windows-1251 bytes are copied to VNT.ini.bak, and
    // notice names both the new encoding and that copy.
    EXPECT_EQ(test::readFileBytes(path + ".bak"), original);
    EXPECT_TRUE(notice.contains("UTF-8")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("VNT.ini.bak")) << notice.toStdString();
    // The rewritten file starts with the UTF-8 BOM, and loading it gives back the folder name with
    // its letters intact.
    EXPECT_TRUE(test::readFileBytes(path).startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(loadSettings(dir.path()).workingDir, folder);

    // From now on the file is UTF-8: saved again, it stays so and no second copy is made.
    notice.clear();
    ASSERT_TRUE(saveSettings(dir.path(), s, nullptr, &notice));
    EXPECT_TRUE(notice.isEmpty());
    EXPECT_FALSE(QFile::exists(path + ".bak2"));
    EXPECT_EQ(loadSettings(dir.path()).workingDir, folder);
}
