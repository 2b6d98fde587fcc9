// vnt-report objects / download gelios against the Gelios fake of vnt-fake-services.
#include "base/scrambledtextfile.h"
#include "base/textcodec.h"
#include "fakeservice.h"
#include "services/keyfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// Fixture for the report tool's Gelios runs: each test gets its own temporary program folder
// holding cmdGL.vnt, a started fake service and a key file. The url must be read before writeKey
// runs, because the key text embeds it.
class GeliosReportE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        copyDataFiles(dir.path(), {"cmdGL.vnt"});
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        url = fake.urlOf("gelios");
        // An empty address means the fake gave no Gelios endpoint, so the test stops before
        // writing a key without one.
        ASSERT_FALSE(url.isEmpty());
        key = writeKey("demo0gelios0vnt");
    }
    // Writes a scrambled key file into the program folder and returns its path. The key has four
    // CRLF lines: login "demo", the given password, the fake's url and 24279. A failed write is
    // recorded by EXPECT_TRUE, but the path is still returned. FailuresWriteNothing passes GL2.key
    // so that the good GL1.key stays on disk.
    QString writeKey(const QString &password, const QString &name = QStringLiteral("GL1.key"))
    {
        const QString path = QDir(dir.path()).filePath(name);
        EXPECT_TRUE(writeKeyFile(path, QStringLiteral("demo\r\n%1\r\n%2\r\n24279\r\n").arg(password, url), kDefaultScrambleMask));
        return path;
    }
    // Lists the plain files of the "Отчеты" subfolder, sorted by name. A folder that was never
    // created gives an empty list, which is what FailuresWriteNothing checks for.
    QStringList reportFiles() const
    {
        return QDir(QDir(dir.path()).filePath("Отчеты")).entryList(QDir::Files, QDir::Name);
    }
    // Runs "download gelios" with the fixture's key and program folder; the test's own arguments
    // are appended after these fixed ones.
    ToolRun download(const QStringList &extra)
    {
        return runReport(QStringList{"download", "gelios", "--key", key, "--program-dir", dir.path()} + extra);
    }

    QTemporaryDir dir;
    FakeService fake;
    QString url, key;
};

} // namespace

TEST_F(GeliosReportE2E, ObjectsListsTheAccountsCranes)
{
    // The same listing is checked in two time zones. The relative age texts and the statuses must
    // come out the same whatever the local zone is.
    for (const char *zone : {"Europe/Moscow", "America/New_York"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        const ToolRun r = runReport({"objects", "gelios", "--key", key, "--program-dir", dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
        // Only the start of each row (id;name;age text) and its end (;status) are compared. The
        // fields between them are left unchecked.
        struct Row
        {
            const char *start, *end;
        } rows[] = {
            {"30001;КС-55729 №1;", ";online"},
            {"30002;КС-45717 №2;5 мин. назад", ";stopped"},
            {"30003;КС-35714 №3;3 дн. назад", ";silent"},
            {"30004;МКТ-25 №4;", ";silent"}, // never sent a message
        };
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(lines[i].startsWith(QString::fromUtf8(rows[i].start))) << lines[i].toStdString();
            EXPECT_TRUE(lines[i].endsWith(QString::fromUtf8(rows[i].end))) << lines[i].toStdString();
        }
        // Progress text goes to stderr, and it must never carry the key's password.
        EXPECT_TRUE(r.err.contains("Поиск успешно завершен!"));
        EXPECT_FALSE(r.err.contains("demo0gelios0vnt"));
    }
}

TEST_F(GeliosReportE2E, DownloadWritesTheThreeFilesOfAPeriod)
{
    ScopedTz tz("Europe/Moscow");
    // The period ends an hour before now and lasts 30 minutes. Times are passed at minute
    // precision in the dd.MM.yyyy hh:mm form.
    const QDateTime to = QDateTime::currentDateTime().addSecs(-3600);
    const QDateTime from = to.addSecs(-1800);
    const QString fmt = QStringLiteral("dd.MM.yyyy hh:mm");
    const ToolRun r = download({"--object", "КС-55729 №1", "--from", from.toString(fmt), "--to", to.toString(fmt)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList written = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(written.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(written[0].contains("/Отчеты/КС-55729 №1_Идентификация  "));
    EXPECT_TRUE(written[1].contains("/Отчеты/КС-55729 №1_Датчики  "));
    EXPECT_TRUE(written[2].contains("/Отчеты/КС-55729 №1_События  "));
    const QStringList sensors = fromCp1251(readFileBytes(written[1])).split("\r\n", Qt::SkipEmptyParts);
    // The chosen local minutes, sent as true UTC: the first and last messages in UTC text.
    ASSERT_GE(sensors.size(), 180);
    // sensors[0] is the header. The first message is expected at second :00 of the from minute and
    // the last at second :50 of the to minute, as UTC text. For example, a from time of 12:00 in
    // Moscow (UTC+3) gives "09:00:00".
    const QString utcFirst = from.toUTC().toString("yyyy-MM-dd hh:mm:00");
    const QString utcLast = to.toUTC().toString("yyyy-MM-dd hh:mm:50");
    EXPECT_TRUE(sensors[1].startsWith(utcFirst + ";")) << sensors[1].toStdString() << " vs " << utcFirst.toStdString();
    EXPECT_TRUE(sensors.last().startsWith(utcLast + ";")) << sensors.last().toStdString();
    const QStringList events = fromCp1251(readFileBytes(written[2])).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(events[0], "Время события;Текст события;Тип события");
    ASSERT_GE(events.size(), 2);
    // Every event row must name this crane; rows for another crane of the account would fail here.
    for (int i = 1; i < events.size(); ++i)
        EXPECT_TRUE(events[i].contains("Перегрузка крана КС-55729 №1")) << events[i].toStdString(); // no other crane's
    EXPECT_FALSE(r.err.contains("demo0gelios0vnt"));
}

// Each row needs an exit code of 1 and its own error text on stderr. "--key wrong" points at a
// file that does not exist.
TEST_F(GeliosReportE2E, FailuresWriteNothing)
{
    struct Row
    {
        QStringList args;
        const char *err;
    } rows[] = {
        {{"--object", "МКТ-25 №4"}, "Данные о работе за период отсутствуют!"},
        {{"--object", "39999"}, "Объект не найден: 39999"}, // another account's crane
        {{"--object", "30001", "--key", "wrong"}, "Файл ключа не найден"},
    };
    for (const Row &row : rows) {
        const ToolRun r = download(row.args);
        EXPECT_EQ(r.exitCode, 1) << row.err;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(row.err))) << r.err.toStdString();
    }
    // Writes a key with the wrong password under a second name, so the login itself is refused by
    // the fake.
    key = writeKey("not-the-password", "GL2.key");
    const ToolRun r = download({"--object", "30001"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Wrong login or password")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("not-the-password"));
    // None of the failing runs may leave a report file behind, not even an empty one.
    EXPECT_TRUE(reportFiles().isEmpty());
}
