// vnt-report objects / download against vnt-fake-services on 127.0.0.1.
#include "base/textcodec.h"
#include "fakeservice.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// Each test gets a fresh temporary folder, a started fake service and a key file in that folder.
// key holds the path that writeKey returned.
class WialonReportE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        key = fake.writeKey(dir.path());
    }
    // "--program-dir" points the tool at the temporary folder, whose "Отчеты" subfolder receives
    // the downloaded files. kind defaults to "tables".
    QStringList downloadArgs(const QString &object, const QString &kind = QStringLiteral("tables")) const
    {
        return {"download", "wialon", "--key", key, "--object", object, "--kind", kind, "--program-dir", dir.path()};
    }
    // Only file names are listed, sorted by name, so comparisons don't depend on the order in
    // which files were written.
    QStringList reportFiles() const
    {
        return QDir(QDir(dir.path()).filePath("Отчеты")).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    FakeService fake;
    QString key;
};

} // namespace

// ScopedTz holds the time zone for one loop pass. The same five rows must come out under each
// zone.
TEST_F(WialonReportE2E, ObjectsListsTheFleetWithStatusesInEveryTimeZone)
{
    // Requests carry true Unix time and ages are counted in UTC, so a computer west or east of
    // Moscow sees the same fleet.
    for (const char *zone : {"Europe/Moscow", "America/New_York", "Asia/Vladivostok"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        const ToolRun r = runReport({"objects", "wialon", "--key", key});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The unit list goes to standard output, one unit per line. Progress and result messages
        // go to standard error and are checked there.
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
        // start must begin the line and status must end it. For units that are online, the age is
        // in seconds, so only the "сек. назад" tail is fixed. Unit 10003 is 5 minutes old and unit
        // 10004 is 3 days old.
        struct Row
        {
            int line;
            const char *start, *status;
        } rows[] = {
            {0, "10001;КС-55729 №1;", "сек. назад;online"},
            {1, "10002;КС-45717 №2;", "сек. назад;online"},
            {2, "10003;КС-35714 №3;5 мин. назад", ";stopped"},
            {3, "10004;КС-3577 №4;3 дн. назад", ";silent"},
            {4, "10005;МКТ-25 №5;", ";silent"}, // never sent a message
        };
        for (const Row &row : rows) {
            EXPECT_TRUE(lines[row.line].startsWith(QString::fromUtf8(row.start))) << lines[row.line].toStdString();
            EXPECT_TRUE(lines[row.line].endsWith(QString::fromUtf8(row.status))) << lines[row.line].toStdString();
        }
        EXPECT_TRUE(r.err.contains("Поиск успешно завершен!"));
        EXPECT_FALSE(r.err.contains(kFakeToken));
    }
}

TEST_F(WialonReportE2E, TablesDownloadWritesTheThreeAnalysisFiles)
{
    const ToolRun r = runReport(downloadArgs("КС-55729 №1"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString folder = QDir(dir.path()).filePath("Отчеты");
    // Standard output lists the three written paths in this order: custom fields, events, then the
    // message trace.
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts),
              (QStringList{folder + "/КС-55729 №1_Произвольные поля.csv", folder + "/КС-55729 №1_События.csv",
                           folder + "/КС-55729 №1_Трассировка сообщений.csv"}));
    // The percentage is padded to three characters, so 60 has a leading space.
    EXPECT_TRUE(r.err.contains(" 60% Загрузка данных о работе крана..."));
    EXPECT_TRUE(r.err.contains("100% Загрузка отчетов завершена!"));

    // The trace is the station's own 8-bit text with CR LF, one line per message of the last day
    // before the newest message, sensors at their columns.
    const QByteArray bytes = readFileBytes(folder + "/КС-55729 №1_Трассировка сообщений.csv");
    // The line ending is checked on the raw bytes, because splitLines would hide it after
    // decoding.
    EXPECT_TRUE(bytes.contains("\r\n"));
    const QStringList lines = splitLines(decodeText(bytes));
    ASSERT_GT(lines.size(), 100);
    QString row = lines.at(1);
    row.remove('"');
    const QStringList f = row.split(';');
    ASSERT_GE(f.size(), 51);
    bool ok = false;
    f.at(16).toInt(&ok); // L
    EXPECT_TRUE(ok) << f.at(16).toStdString();
    EXPECT_TRUE(decodeText(readFileBytes(folder + "/КС-55729 №1_Произвольные поля.csv")).contains("ЛИР-90С"));
}

TEST_F(WialonReportE2E, PeriodAndPdfDocument)
{
    // The unit is given by id rather than by name, and the period is one hour.
    const ToolRun r = runReport({"download", "wialon", "--key", key, "--object", "10002", "--kind", "pdf", "--from",
                                 "01.01.2026 00:00", "--to", "01.01.2026 01:00", "--program-dir", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString path = r.out.trimmed();
    // Only the start of the name is fixed: the unit name, the template name in parentheses and a
    // space. The rest of the file name is not checked.
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("КС-45717 №2 (КОНТРОЛЬ) ")) << path.toStdString();
    EXPECT_TRUE(path.endsWith(".pdf"));
    EXPECT_TRUE(readFileBytes(path).startsWith("%PDF-"));
}

TEST_F(WialonReportE2E, FailuresGiveTheirMessageAndReplaceNoFile)
{
    // A table a user already downloaded must survive every failed download.
    const QString folder = QDir(dir.path()).filePath("Отчеты");
    // The folder and a table are created before any run, so every failure below must leave this
    // exact file alone.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString kept = QDir(folder).filePath("КС-55729 №1_События.csv");
    writeFileBytes(kept, "full table\r\n");
    struct Row
    {
        const char *fault;
        const char *command;
        const char *message;
    } rows[] = {
        {"http500", "objects", "Сервер ответил кодом HTTP 500"},
        {"badjson", "objects", "{\"items\":[{\"nm\":\"КС-"},
        {"drop", "objects", "Ошибка подключения!"},
        {"slow", "objects", "Сервер не ответил за 1 с\nОшибка подключения!"},
        {"revoked", "objects", "Сервер Wialon ответил ошибкой 8"},
        {"redirect", "objects", "Сервер перенаправил запрос на другой адрес; запрос туда не отправлен"},
        {"html-error", "objects", "Сервер ответил кодом HTTP 502: <!DOCTYPE html>"},
        {"huge", "objects", "Ответ сервера слишком велик (более 16 МБ), прием прерван"},
        {"http500", "download", "Сервер ответил кодом HTTP 500"},
        {"drop", "download", "Сервер закрыл соединение"},
        {"never-ready", "download", "Отчет \"Э90С.Произвольные поля\" не готов на сервере после 10 проверок; файлы не изменены"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fault);
        // A fault holds for the whole run: the download's unit lookup meets it too, except
        // "never-ready", which only the report run meets.
        ASSERT_TRUE(fake.setFault(QString::fromLatin1(row.fault)));
        // Rows marked "objects" run the unit listing. The other rows run a table download for unit
        // 10001.
        QStringList args = QString::fromLatin1(row.command) == "objects" ? QStringList{"objects", "wialon", "--key", key}
                                                                           : downloadArgs("10001");
        // A one-second timeout makes the "slow" fault fail quickly, and the message then names "1
        // с".
        args << "--timeout" << "1";
        const ToolRun r = runReport(args);
        // A failed run ends with code 1. Bad arguments give code 2, as tested further down.
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(row.message))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(kFakeToken));
        EXPECT_FALSE(r.err.contains("QIODevice")) << r.err.toStdString(); // no Qt warnings
        // Texts from the server are shortened: the 4 000-character page is cut.
        for (const QString &line : r.err.split('\n'))
            EXPECT_LT(line.size(), 400);
        EXPECT_EQ(reportFiles(), QStringList{"КС-55729 №1_События.csv"});
        EXPECT_EQ(readFileBytes(kept), "full table\r\n");
        // The service recovers and the next run works.
        ASSERT_TRUE(fake.setFault("none"));
        // Each row ends with a good listing, so a fault that lingered would show up in the next
        // row.
        EXPECT_EQ(runReport({"objects", "wialon", "--key", key}).exitCode, 0);
    }
    // The redirect went nowhere: the other origin never saw a request (nor the token).
    EXPECT_EQ(fake.stats().value("otherOriginRequests").toInt(-1), 0);
}

TEST_F(WialonReportE2E, BadKeysAndUnknownObjects)
{
    // A second key file, W2.key, holds a token the fake rejects. The listing fails with Wialon
    // error 4 and must not echo that token.
    const QString wrong = fake.writeKey(dir.path(), "wrong0token", "W2.key");
    ToolRun r = runReport({"objects", "wialon", "--key", wrong});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Сервер Wialon ответил ошибкой 4")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("wrong0token"));

    r = runReport(downloadArgs("Нет такого крана"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Объект не найден: Нет такого крана"));

    // A plain http:// address of another computer is named as insecure before anything is sent.
    const QString plain = QDir(dir.path()).filePath("W3.key");
    // A key file holds the token on its first line and the server address on its second, with CR
    // LF line ends. The address here is a plain http one on another computer.
    writeFileBytes(plain, (kFakeToken + "\r\nhttp://192.0.2.1:9/wialon/ajax.html\r\n").toUtf8());
    r = runReport({"objects", "wialon", "--key", plain, "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Внимание: адрес сервера 192.0.2.1 указан без шифрования (http://)")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(kFakeToken));
    // The fixture's own key points at the loopback fake, and no warning about missing encryption
    // is given for it.
    EXPECT_FALSE(runReport({"objects", "wialon", "--key", key}).err.contains("без шифрования")); // loopback is fine

    r = runReport({"objects", "wialon", "--key", QDir(dir.path()).filePath("missing.key")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Файл ключа не найден"));

    // A download without "--object", and one whose period starts on 31 February, both end with
    // code 2.
    r = runReport({"download", "wialon", "--key", key});
    EXPECT_EQ(r.exitCode, 2);
    r = runReport({"download", "wialon", "--key", key, "--object", "10001", "--from", "31.02.2026 10:00", "--to", "01.03.2026 10:00"});
    EXPECT_EQ(r.exitCode, 2);
}
