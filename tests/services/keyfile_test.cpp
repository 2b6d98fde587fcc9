// Key files, the administrator code and the service time rules.
#include "base/scrambledtextfile.h"
#include "services/keyfile.h"
#include "base/timerules.h"
#include "support/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace vnt;
using vnt::test::ScopedTz;

// Reading a key file yields its lines with the trailing empty lines dropped. Wialon files are read
// as plain text and ГЛОНАСС files are unscrambled with the mask.
TEST(KeyFile, LinesOfPlainAndScrambledFiles)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("W1.key"), gs = dir.filePath("GS1.key");
    ASSERT_TRUE(test::writeFileBytes(w, "token123\r\nhttp://127.0.0.1:1/wialon/ajax.html\r\n\r\n\r\n"));
    // The ГЛОНАСС file is written scrambled with the same mask it is read with, while the Wialon
    // file is written as raw bytes.
    ASSERT_TRUE(WriteScrambledText("login\r\npass\r\nhttps://x/api/v3/\r\n17\r\n\r\n", gs, kDefaultScrambleMask));
    EXPECT_EQ(readKeyFileLines(ServiceKind::Wialon, w, kDefaultScrambleMask),
              (QStringList{"token123", "http://127.0.0.1:1/wialon/ajax.html"}));
    EXPECT_EQ(readKeyFileLines(ServiceKind::Glonass, gs, kDefaultScrambleMask),
              (QStringList{"login", "pass", "https://x/api/v3/", "17"}));
    // The same text with and without trailing empty lines gives the same lines.
    ASSERT_TRUE(test::writeFileBytes(w, "token123\r\nhttp://127.0.0.1:1/wialon/ajax.html"));
    EXPECT_EQ(readKeyFileLines(ServiceKind::Wialon, w, kDefaultScrambleMask).size(), 2);
    // A Wialon key is never unscrambled; an unreadable file reads as "ERROR".
    EXPECT_EQ(readKeyFileLines(ServiceKind::Wialon, dir.filePath("none.key"), kDefaultScrambleMask), QStringList{"ERROR"});
    EXPECT_EQ(readKeyFileLines(ServiceKind::FortMonitor, dir.filePath("none.key"), kDefaultScrambleMask), QStringList{"ERROR"});
}

// writeKeyFile stores scrambled text, so the password is absent from the raw bytes yet reads back
// intact. On Unix the file is readable by its owner only.
TEST(KeyFile, EditorWritesScrambledOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("F1.key");
    ASSERT_TRUE(writeKeyFile(path, "user\r\nsecret\r\nhttps://fm/\r\n", kDefaultScrambleMask));
    EXPECT_FALSE(test::readFileBytes(path).contains("secret"));
    EXPECT_EQ(readKeyFileLines(ServiceKind::FortMonitor, path, kDefaultScrambleMask), (QStringList{"user", "secret", "https://fm/"}));
#ifdef Q_OS_UNIX
    const auto perms = QFileInfo(path).permissions();
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
#endif
    QString error;
    // A path in a directory that does not exist makes the write fail and fills the error text.
    EXPECT_FALSE(writeKeyFile(dir.filePath("missing/F2.key"), "x", kDefaultScrambleMask, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(KeyFile, InfoPerService)
{
    EXPECT_EQ(keyFileInfo(ServiceKind::Wialon).settingsKey, "Wialon");
    EXPECT_EQ(keyFileInfo(ServiceKind::Glonass).filter, "Файл с ключем (GS*.key)|GS*.key|Все файлы (*.*)|*.*");
    EXPECT_EQ(keyFileInfo(ServiceKind::Gelios).askPattern, "GL***.key");
    EXPECT_EQ(keyFileInfo(ServiceKind::AvtoGraf).title, "Файл ключа АвтоГРАФ \"AG***.key\"");
    // This flag matches the Wialon file being read back as plain text above.
    EXPECT_FALSE(keyFileInfo(ServiceKind::Wialon).scrambled);
}

// Over three years of consecutive days, each code lies in 0..9999, differs from the day before and
// is the same when asked again.
TEST(AdminCodeTest, FourDigitsChangingFromDayToDay)
{
    QDate d(2026, 1, 1);
    int same = 0;
    int previous = -1;
    for (int i = 0; i < 3 * 366; ++i, d = d.addDays(1)) {
        const int code = adminCode(d);
        ASSERT_GE(code, 0);
        ASSERT_LE(code, 9999);
        // `previous` starts at -1, which no valid code equals, so the first day never counts as a
        // repeat.
        same += code == previous;
        previous = code;
        EXPECT_EQ(adminCode(d), code); // the same day gives the same code
    }
    EXPECT_EQ(same, 0);
}

namespace {


} // namespace

TEST(ServiceTime, ListEntriesShowTheServiceTimeAsLocalTime)
{
#ifdef Q_OS_UNIX
    // In POSIX form, MSK-3 means UTC plus three hours for the scope of this object.
    ScopedTz tz("MSK-3");
    // The list entries and the poll rely on the shared time rules: local = UTC + 3 h here.
    const ObjectListItem item = makeObjectListItem("X", "1", utcToLocalSeconds(1700000000), LocalNowSeconds());
    // 1700000000 is 14.11.2023 22:13:20 UTC; three hours later is 15.11.2023 01:13:20. Against the
    // current time that message is far older than 600 seconds, hence Silent.
    EXPECT_TRUE(item.description.endsWith("15.11.2023 01:13:20")) << item.description.toStdString();
    EXPECT_EQ(item.status, ObjectStatus::Silent);
#else
    GTEST_SKIP() << "TZ switching is a Unix test";
#endif
}
