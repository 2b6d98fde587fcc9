// vnt-report objects / download glonass against the ГЛОНАССSoft fake of vnt-fake-services: the
// vehicles of the key, a downloaded pair of report files the file mode reads, and the service's
// rules kept (one login, no two requests within a second, nothing asked about a vehicle the key
// does not list).
#include "base/textcodec.h"
#include "fakeservice.h"
#include "glonassfake.h"
#include "reports/reportfiles.h"
#include "services/serviceregistry.h"
#include "zkt/zktstate.h"

#include <QDir>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

class GlonassReportE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        key = fake.writeKey(dir.path());
    }
    QStringList reportFiles() const
    {
        return QDir(reportsFolder(dir.path())).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    GlonassFake fake;
    QString key;
};

} // namespace

TEST_F(GlonassReportE2E, ObjectsListsTheVehiclesOfTheKey)
{
    const ToolRun r = runReport({"objects", "glonass", "--key", key});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("800000101;КС-45717 №1;")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(";online")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(";silent")) << lines[1].toStdString(); // three hours quiet
    EXPECT_TRUE(lines[2].startsWith("800000201;КамАЗ ЗКТ №3;"));
    EXPECT_TRUE(lines[3].startsWith("800000301;Новый кран;")); // never sent anything
    EXPECT_FALSE(r.out.contains("другой организации"));
    EXPECT_TRUE(r.err.contains("Доступно объектов: 4")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("fake0demo0pass"));
    const QJsonObject s = fake.stats();
    EXPECT_EQ(s.value("logins").toInt(), 1);
    EXPECT_EQ(s.value("tooFast").toInt(), 0);
    EXPECT_EQ(s.value("unlistedRequests").toInt(), 0);

    // A wrong password: a Russian reason, exit 1, one login only, the password nowhere.
    const QString bad = fake.writeKey(dir.path(), QStringLiteral("wrong0password"));
    QThread::msleep(1100);
    const ToolRun w = runReport({"objects", "glonass", "--key", bad});
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_TRUE(w.err.contains("неверный логин или пароль")) << w.err.toStdString();
    EXPECT_FALSE((w.err + w.out).contains("wrong0password"));
    EXPECT_EQ(fake.stats().value("failedLogins").toInt(), 1);
}

TEST_F(GlonassReportE2E, DownloadWritesFilesTheFileModeReads)
{
    struct Row
    {
        const char *object;
        bool zkt;
    } rows[] = {{"КС-45717 №1", false}, {"800000201", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.object);
        QThread::msleep(1100); // the service's second between two runs of the tool
        const QDateTime to = QDateTime::currentDateTime();
        const QDateTime from = to.addSecs(-600);
        const ToolRun r = runReport({"download", "glonass", "--key", key, "--object", QString::fromUtf8(row.object), "--from",
                                     from.toString("dd.MM.yyyy hh:mm"), "--to", to.toString("dd.MM.yyyy hh:mm"),
                                     "--program-dir", dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList paths = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(paths.size(), 2) << r.out.toStdString();
        EXPECT_TRUE(paths[0].contains("_Идентификация  20"));
        EXPECT_EQ(identificationPathOfSensors(paths[1]), paths[0]);
        // Written in the station's 8-bit text with CR LF.
        const QByteArray raw = readFileBytes(paths[1]);
        EXPECT_TRUE(raw.contains("\r\n"));
        const QStringList lines = fromCp1251(raw).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 50) << lines.size(); // ten minutes of messages every 10 s
        if (row.zkt) {
            EXPECT_LE(lines[0].size(), 49); // a ЗКТ header
            ZktState s;
            QString error;
            for (int i = 1; i < lines.size(); ++i)
                ASSERT_TRUE(DecodeZktSensorsLine(lines[i], s, &error)) << lines[i].toStdString() << error.toStdString();
            EXPECT_EQ(s.threshold, 1500);
        } else {
            EXPECT_GT(lines[0].size(), 49); // a crane header
            for (int i = 1; i < lines.size(); ++i) {
                const QStringList f = splitReportLine(lines[i], ReportLineKind::Sensors);
                ASSERT_GE(f.size(), 26) << lines[i].toStdString();
                qint64 v = 0;
                for (int c = 1; c <= 23; ++c)
                    ASSERT_TRUE(parseReportInteger(f[c].toLatin1(), &v)) << lines[i].toStdString();
            }
        }
        const QString ident = fromCp1251(readFileBytes(paths[0]));
        EXPECT_TRUE(ident.startsWith("\"Имя\";\"Значение\";\r\n"));
        EXPECT_TRUE(ident.contains(row.zkt ? "ЗКТ-1" : "ЛИР-90С"));
    }
    const QJsonObject s = fake.stats();
    EXPECT_EQ(s.value("tooFast").toInt(), 0);
    EXPECT_EQ(s.value("unlistedRequests").toInt(), 0);
    EXPECT_EQ(s.value("logins").toInt(), 2); // one per run of the tool

    // A server fault: exit 1 and the files already there stay as they are.
    const QStringList before = reportFiles();
    QThread::msleep(1100);
    ASSERT_EQ(fake.get("/fake/fault", "set=http500"), "http500");
    const ToolRun f = runReport({"download", "glonass", "--key", key, "--object", "800000101", "--program-dir", dir.path()});
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_EQ(reportFiles(), before);
}
