// АвтоГРАФ against vnt-fake-services on 127.0.0.1: vnt-report objects and download, the downloaded
// pair opened for analysis, and the live poll through the service driver.
#include "base/scrambledtextfile.h"
#include "base/textcodec.h"
#include "base/timerules.h"
#include "fakeservice.h"
#include "reports/analysisfile.h"
#include "services/keyfile.h"
#include "services/servicedriver.h"
#include "services/serviceregistry.h"

#include <QDir>
#include <QSet>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// Drives the vnt-report tool and the service driver against the vnt-fake-services process on the
// local host, using an account written into a scrambled key file. SetUp starts the fake, takes the
// URL it gives for autograph and writes the key, so each test begins with a fresh temporary folder
// and a running fake. The tool tests read the exit code, standard output, error text and the
// report files left under the folder's Отчеты subfolder. The live tests build a client from the
// same key file and poll through a ServiceDriver, switching the fake's faults between polls.
const QString kCrane = QStringLiteral("4a1b2c3d-0000-4000-8000-00000000aa01");
const QString kStopped = QStringLiteral("4a1b2c3d-0000-4000-8000-00000000aa02");
const QString kNeverSent = QStringLiteral("4a1b2c3d-0000-4000-8000-00000000aa03");
// Belongs to no object of the key's account, so the listing must leave it out and a download of it
// must fail.
const QString kForeign = QStringLiteral("4a1b2c3d-0000-4000-8000-00000000bb04");
const QString kPassword = QStringLiteral("demo+vnt 1"); // a plus and a blank survive the query

// SetUp fills dir, fake, url and key in that order, because the key file needs the URL and the URL
// exists only once the fake has started.
class AutographE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        url = fake.urlOf(QStringLiteral("autograph"));
        // The URL must point at the loopback address, so no test leaves the local host; the URL is
        // printed when it does not.
        ASSERT_TRUE(url.startsWith("http://127.0.0.1:")) << url.toStdString();
        key = writeKey(QStringLiteral("AG1.key"), kPassword);
    }
    QString writeKey(const QString &name, const QString &password) const
    {
        const QString path = QDir(dir.path()).filePath(name);
        // Writes three CRLF-separated lines (the service URL, the user demo and the given
        // password), scrambled with the default mask. The path is returned even if writing failed,
        // so this EXPECT is what reports that failure.
        EXPECT_TRUE(writeKeyFile(path, url + "\r\ndemo\r\n" + password + "\r\n", kDefaultScrambleMask));
        return path;
    }
    // Switches a fault of the АвтоГРАФ fake; true when the fake took it.
    bool setFault(const QString &fault)
    {
        QNetworkAccessManager nam;
        // The fault switch sits next to the service path: /ServiceJSON in the URL is replaced with
        // /fake/fault?set=<fault>, and the fake answers with the name of the fault it took.
        QNetworkReply *r =
            nam.get(QNetworkRequest(QUrl(QString(url).replace("/ServiceJSON", "/fake/fault?set=" + fault))));
        // waitFor gives up after 10 s. A reply that is still unfinished then does not read as the
        // fault name, so the switch counts as failed instead of hanging the test.
        waitFor([r] { return r->isFinished(); }, 10000);
        const bool ok = r->readAll() == fault.toUtf8();
        delete r;
        return ok;
    }
    QStringList reportFiles() const
    {
        // Sorted by name. A missing Отчеты folder gives an empty list, which the check that
        // nothing was half-written relies on.
        return QDir(QDir(dir.path()).filePath("Отчеты")).entryList(QDir::Files, QDir::Name);
    }
    QStringList readReport(const QString &name) const
    {
        QFile f(QDir(QDir(dir.path()).filePath("Отчеты")).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        // Every report file must end in CRLF; after decoding and splitting, lines[0] is the header
        // and the samples follow.
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        return splitLines(decodeText(bytes));
    }

    QTemporaryDir dir;
    FakeService fake;
    QString url, key;
};

} // namespace

TEST_F(AutographE2E, ObjectsListsTheAccountsFleetByGuid)
{
    // Both command words must select the same service and give the same listing.
    for (const char *word : {"autograph", "autograf"}) {
        SCOPED_TRACE(word);
        const ToolRun r = runReport({"objects", word, "--key", key});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Fields are separated by ';', with the GUID first and the status last. A name that holds
        // quotes is wrapped in quotes with its inner quotes doubled, as the first row shows.
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << r.out.toStdString(); // the other account's crane is not listed
        EXPECT_TRUE(lines[0].startsWith(kCrane + ";\"КС-55729 \"\"Ивановец\"\" №1\";"))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(";online"));
        // The stopped object's last data is five minutes old, and that age is written as the third
        // field.
        EXPECT_TRUE(lines[1].startsWith(kStopped + ";КС-45717 №2;5 мин. назад")) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].endsWith(";stopped"));
        EXPECT_TRUE(lines[2].startsWith(kNeverSent + ";МКТ-25 №3;")); // never sent: silent
        EXPECT_TRUE(lines[2].endsWith(";silent"));
        EXPECT_FALSE(r.out.contains(kForeign));
    }
}

TEST_F(AutographE2E, AWrongPasswordIsRefusedWithoutShowingIt)
{
    // A second key that differs only in its password; the refusal text must reach stderr and the
    // password must appear on neither stream.
    const QString wrong = writeKey(QStringLiteral("AG2.key"), QStringLiteral("секрет-42"));
    const ToolRun r = runReport({"objects", "autograph", "--key", wrong});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("не принял имя пользователя или пароль")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("секрет-42"));
    EXPECT_FALSE(r.out.contains("секрет-42"));
}

TEST_F(AutographE2E, DownloadWritesThePairAndTheAnalysisOpensIt)
{
    // Copied into the folder that is later passed as the program folder to both the tool and the
    // analysis opener.
    copyDataFiles(dir.path(), {"errks90.vnt", "grfks90.vnt"});
    // The last day up to the crane's last data would be 43200 samples: a chosen period is quicker
    // and shows the period rule too.
    const QDateTime now = QDateTime::currentDateTime();
    // --from and --to carry only minutes, so the period can start up to 59 s before now minus 20
    // minutes; the 60 s slack in the checks below allows for this.
    const QString from = now.addSecs(-20 * 60).toString("dd.MM.yyyy hh:mm");
    const QString to = now.addSecs(-10 * 60).toString("dd.MM.yyyy hh:mm");
    const ToolRun r =
        runReport({"download", "autograph", "--key", key, "--object", "КС-55729 \"Ивановец\" №1", "--from",
                   from, "--to", to, "--program-dir", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList files = reportFiles();
    ASSERT_EQ(files.size(), 2) << files.join('|').toStdString();
    // Both kind words are followed by two spaces in the file name; value(0) gives an empty string
    // when the filter finds nothing, which the ASSERTs below catch.
    const QString sensors = files.filter("_Датчики  ").value(0);
    const QString ident = files.filter("_Идентификация  ").value(0);
    ASSERT_FALSE(sensors.isEmpty());
    ASSERT_FALSE(ident.isEmpty());
    EXPECT_TRUE(sensors.startsWith("КС-55729 -Ивановец- №1_Датчики  "))
        << sensors.toStdString(); // quotes cannot stand in a name

    const QStringList lines = readReport(sensors);
    // 10 minutes, and the end minute whole: one sample every 2 s.
    ASSERT_GE(lines.size(), 300);
    EXPECT_LE(lines.size(), 332);
    EXPECT_TRUE(lines[0].startsWith("Дата и время;L;R;Q;G;V;KOC;"));
    qint64 first = 0, last = 0;
    ASSERT_TRUE(parseUtcTimeText(lines[1].section(';', 0, 0), &first)) << lines[1].toStdString();
    ASSERT_TRUE(parseUtcTimeText(lines.last().section(';', 0, 0), &last));
    // Each bound is the requested local wall time converted to UTC and widened by 60 s to cover
    // the minute truncation of --from and --to.
    EXPECT_GE(first, localToUtcSeconds(localWallSeconds(now) - 20 * 60) - 60);
    EXPECT_LE(last, localToUtcSeconds(localWallSeconds(now) - 10 * 60) + 60);
    EXPECT_NE(lines[1].section(';', 1, 1), "0"); // the boom length of the lift cycle

    const QStringList id = readReport(ident);
    // The identification file has 17 lines; rows 1, 3 and 9 are checked, and row 3 has an empty
    // value.
    ASSERT_EQ(id.size(), 17);
    EXPECT_EQ(id[1], "1.1 Марка крана;КС-55729");
    EXPECT_EQ(id[3], "1.3 Изготовитель крана;");
    EXPECT_EQ(id[9], "2.1 Тип и модификация ограничителя;ЛИР-90С");

    AnalysisFileOpener::Options o;
    o.programDir = dir.path();
    // Opening the downloaded sensors file as an analysis checks the written format. It gives one
    // frame per sample row, hence lines.size() - 1, leaving out the header.
    const AnalysisOpenResult opened = AnalysisFileOpener(o).open(
        QDir(QDir(dir.path()).filePath("Отчеты")).filePath(sensors), AnalysisSensors);
    ASSERT_EQ(opened.outcome, AnalysisOpenResult::Outcome::Opened) << opened.message.toStdString();
    EXPECT_EQ(opened.lastFrame - opened.firstFrame + 1, lines.size() - 1);
    EXPECT_FALSE(opened.zktView);
}

TEST_F(AutographE2E, DownloadsThatCannotBeMade)
{
    struct Row
    {
        QString object, failure;
    } rows[] = {
        {kNeverSent, "еще не передавал данных"}, // no last data: no default period
        {kForeign, "Объект не найден"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.object.toStdString());
        // Neither row passes --from or --to, so the tool has to find a default period itself.
        const ToolRun r = runReport(
            {"download", "autograph", "--key", key, "--object", row.object, "--program-dir", dir.path()});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(row.failure)) << r.err.toStdString();
    }
    EXPECT_TRUE(reportFiles().isEmpty()); // nothing half-written
}

TEST_F(AutographE2E, LivePollFollowsTheCrane)
{
    QString error;
    // The client is built from the key file's lines, read back with the same mask the fixture
    // wrote them with.
    auto client = makeServiceClient(ServiceKind::AvtoGraf,
                                    readKeyFileLines(ServiceKind::AvtoGraf, key, kDefaultScrambleMask),
                                    dir.path(), QString(), &error);
    ASSERT_TRUE(client) << error.toStdString();
    // The driver takes ownership of the client; connectLive fills the model, and its lir90 flag
    // must come back set for this crane.
    ServiceDriver driver(std::move(client));
    ObjectModel model;
    ASSERT_TRUE(driver.connectLive(kCrane, &model).ok());
    EXPECT_TRUE(model.lir90);

    QSet<QString> times, pictures;
    // Three polls 2.1 s apart, just over the 2 s sample step seen in the download test, so later
    // polls can meet a newer sample.
    for (int i = 0; i < 3; ++i) {
        const LivePoll p = driver.pollLive(kCrane);
        ASSERT_TRUE(p.sample && p.sample->crane) << p.status.toStdString();
        const CraneSample &c = *p.sample->crane;
        times << c.time;
        // Each filled chart column adds a text made of four of its values; distinct texts across
        // polls show the chart content changing.
        for (const auto &col : c.columns)
            if (col)
                pictures << QStringLiteral("%1 %2 %3 %4")
                                .arg((*col)[ChartQ])
                                .arg((*col)[ChartR])
                                .arg((*col)[ChartG])
                                .arg((*col)[ChartM]);
        qint64 shown = 0;
        // c.time is in dd.MM.yyyy hh:mm:ss. It is reshaped to yyyy-MM-dd hh:mm:ss and parsed to
        // seconds so it can be compared with LocalNowSeconds() within 10 s.
        ASSERT_TRUE(parseUtcTimeText(
            QDateTime::fromString(c.time, "dd.MM.yyyy hh:mm:ss").toString("yyyy-MM-dd hh:mm:ss"), &shown));
        EXPECT_LE(std::abs(shown - LocalNowSeconds()), 10)
            << c.time.toStdString(); // local time of the newest sample
        // On every poll, the last and the first of the kChartWindowColumns columns must both be
        // filled.
        EXPECT_TRUE(c.columns[kChartWindowColumns - 1]);
        EXPECT_TRUE(c.columns[0]); // a 15-minute window fills the chart
        EXPECT_TRUE(p.status.startsWith("Ответ сервера")) << p.status.toStdString();
        QThread::msleep(2100);
    }
    EXPECT_GT(times.size(), 1);           // each poll shows the newest sample
    EXPECT_GT(pictures.size(), 1);        // the lift cycle moves the load
    EXPECT_EQ(driver.loginAttempts(), 1); // one session for the whole exchange

    // An object that never sent anything gives no sample and says why.
    const LivePoll silent = driver.pollLive(kNeverSent);
    EXPECT_FALSE(silent.sample);
    EXPECT_TRUE(silent.status.contains("еще не передавал данных")) << silent.status.toStdString();
}

TEST_F(AutographE2E, LiveFaultsAreToldApartAndTheNextGoodAnswerRecovers)
{
    QString error;
    // Built directly from makeServiceClient, with the system clock and 3000 as extra driver
    // arguments; the first poll must give a sample before any fault is set.
    ServiceDriver driver(makeServiceClient(ServiceKind::AvtoGraf,
                                           readKeyFileLines(ServiceKind::AvtoGraf, key, kDefaultScrambleMask),
                                           dir.path(), QString(), &error),
                         DriverClock::system(), 3000);
    ObjectModel model;
    ASSERT_TRUE(driver.connectLive(kCrane, &model).ok());
    ASSERT_TRUE(driver.pollLive(kCrane).sample);
    struct Row
    {
        const char *fault, *status;
    } rows[] = {
        {"http500", "Ошибка сервера АвтоГРАФ 500"},     {"html-error", "Ошибка сервера АвтоГРАФ 502"},
        {"badjson", "Неверный ответ сервера АвтоГРАФ"}, {"drop", "Нет ответа сервера АвтоГРАФ"},
        {"slow", "Нет ответа сервера АвтоГРАФ"},
    };
    // Each fault is set, polled once for its status, then cleared and polled again, so every row
    // also shows the driver recovering on the next good answer. stopped must stay false, meaning
    // polling goes on.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fault);
        ASSERT_TRUE(setFault(r.fault));
        const LivePoll p = driver.pollLive(kCrane);
        EXPECT_FALSE(p.sample);
        EXPECT_TRUE(p.status.startsWith(r.status)) << p.status.toStdString();
        EXPECT_FALSE(p.stopped);
        ASSERT_TRUE(setFault("none"));
        const LivePoll good = driver.pollLive(kCrane);
        EXPECT_TRUE(good.sample) << good.status.toStdString();
    }
    // A refused login is told as such and never shows the password.
    ASSERT_TRUE(setFault("revoked"));
    const ToolRun refused = runReport({"objects", "autograph", "--key", key});
    EXPECT_NE(refused.exitCode, 0);
    // This check runs through a fresh tool run, which must name HTTP 403 in its error text.
    EXPECT_TRUE(refused.err.contains("HTTP 403")) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(kPassword));
}
