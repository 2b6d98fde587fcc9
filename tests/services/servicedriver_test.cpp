// The service driver with a scripted client and a simulated clock: when logins are tried, how a
// refused key stops everything, back-off, session renewal, status texts, masking, and how report
// files reach the disk.
#include "base/textcodec.h"
#include "services/servicedriver.h"
#include "support/testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// The only secret the scripted client reports. The tests look for it in every text the driver
// produces to check that it is masked.
const QString kSecret = QStringLiteral("sekcqp3dhqey4yjbth");

// A ServiceClient whose answers are replaceable std::function members. Every call except logIn and
// logOut answers SessionExpired while `session` is false, so a test drops the session just by
// clearing that flag.
class ScriptedClient : public ServiceClient
{
public:
    std::function<CallStatus()> login = [] { return CallStatus::success(); };
    // The default poll fills an empty crane sample, so the poll counts as one that brought a
    // sample.
    std::function<CallStatus(LiveSample *)> onPoll = [](LiveSample *s) {
        s->crane = CraneSample{};
        return CallStatus::success();
    };
    std::function<CallStatus(ObjectList *)> onList = [](ObjectList *) { return CallStatus::success(); };
    std::function<CallStatus(ReportDownload *)> onDownload = [](ReportDownload *) { return CallStatus::success(); };
    // Set by Rig to read the simulated clock; when unset, logins are recorded at time 0.
    std::function<qint64()> now;
    // One entry per logIn call, holding the simulated time of the call; tests count and space
    // logins by it.
    QList<qint64> loginTimes;
    int logouts = 0;
    bool session = false;
    // The minimum gap between requests reported to the driver. At 0 the transport has nothing to
    // wait for.
    int gapMs = 0;

    ServiceKind kind() const override { return ServiceKind::Wialon; }
    QString serviceName() const override { return QStringLiteral("Svc"); }
    QString address() const override { return QStringLiteral("https://svc.example/api"); }
    QStringList secrets() const override { return {kSecret}; }
    int minRequestGapMs() const override { return gapMs; }
    bool hasSession() const override { return session; }
    void forgetSession() override { session = false; }
    CallStatus logIn(ServiceAccount *a) override
    {
        // The time is recorded before the scripted answer, so refused and failed logins are
        // counted too.
        loginTimes << (now ? now() : 0);
        const CallStatus s = login();
        // Only a successful login opens the session that the other calls check.
        session = s.ok();
        a->userName = QStringLiteral("user");
        return s;
    }
    CallStatus listObjects(ObjectList *l) override { return session ? onList(l) : expired(); }
    CallStatus objectModel(const QString &, ObjectModel *) override { return session ? CallStatus::success() : expired(); }
    CallStatus poll(const QString &, LiveSample *s) override { return session ? onPoll(s) : expired(); }
    CallStatus downloadReport(const ReportRequest &, const ServiceSelection &, DownloadSink &p, ReportDownload *d) override
    {
        // Progress 30 is reported before the session check, so every download reaches 30 percent
        // even when it then fails. The download tests expect res.percent to be 30 for that reason.
        p.progress(QStringLiteral("step"), 30);
        return session ? onDownload(d) : expired();
    }
    CallStatus logOut(QString *answer) override
    {
        // Counted so tests can check that searches and downloads end with exactly one logout.
        ++logouts;
        session = false;
        *answer = QStringLiteral("bye");
        return CallStatus::success();
    }
    // Sends a request through the driver's transport (pacing).
    void sendOne()
    {
        HttpRequest r;
        r.url = QUrl(QStringLiteral("http://127.0.0.1:1/"));
        // Sends to port 1 on the local host. The pacing test only looks at the sleeps that the
        // transport asks the simulated clock for.
        transport().send(r);
    }

private:
    // The answer a real client gives once its session is gone; the driver decides from it whether
    // to log in again.
    static CallStatus expired() { return CallStatus::failure(CallResult::SessionExpired, QStringLiteral("сессия")); }
};

// Simulated time in milliseconds. Sleeping advances `now` instead of waiting and records each
// duration, so tests run instantly and can check the exact waits.
struct SimClock
{
    qint64 now = 1000000;
    QList<int> sleeps;
    bool cancel = false;
    // The three callbacks capture this, so the SimClock must outlive the driver. Rig declares sim
    // before driver, which makes the driver destroyed first.
    DriverClock clock()
    {
        return {[this] { return now; }, [this](int ms) {
                    sleeps << ms;
                    now += ms;
                },
                [this] { return cancel; }};
    }
};

struct Rig
{
    SimClock sim;
    // Non-owning pointer: the driver owns the client after the move below, and the test reaches
    // the client through this pointer.
    ScriptedClient *client = nullptr;
    std::unique_ptr<ServiceDriver> driver;
    Rig()
    {
        auto c = std::make_unique<ScriptedClient>();
        client = c.get();
        // Captures the Rig itself, so a Rig must not be copied or moved once built.
        client->now = [this] { return sim.now; };
        driver = std::make_unique<ServiceDriver>(std::move(c), sim.clock());
    }
    // Runs the live loop for `ms` of simulated time; returns the polls' results.
    QList<LivePoll> runLive(qint64 ms)
    {
        QList<LivePoll> out;
        const qint64 end = sim.now + ms;
        // Polls whenever the driver's next delay has passed, until `ms` of simulated time is used
        // up or a poll reports that the exchange stopped.
        while (sim.now < end) {
            out << driver->pollLive(QStringLiteral("7"));
            if (out.last().stopped)
                break;
            // At least 1 ms per round, so a zero delay still advances time and the loop ends.
            sim.now += qMax(1, driver->nextPollDelayMs());
        }
        return out;
    }
};

} // namespace

TEST(ServiceDriverLogin, ARefusedKeyStopsTheExchangeAndIsNeverTriedAgain)
{
    struct Row
    {
        CallResult result;
        const char *text;
    } rows[] = {
        {CallResult::AuthRefused, "ошибка 8"},
        {CallResult::LocalError, "нет токена"},
    };
    for (const Row &r : rows) {
        Rig rig;
        rig.client->login = [&] { return CallStatus::failure(r.result, QString::fromUtf8(r.text)); };
        // Ten simulated minutes are offered, but the loop ends after the first poll because it
        // reports stopped.
        const QList<LivePoll> polls = rig.runLive(600000);
        ASSERT_EQ(polls.size(), 1);
        EXPECT_TRUE(polls[0].stopped);
        EXPECT_TRUE(polls[0].status.startsWith("Сервер Svc отказал в доступе: " + QString::fromUtf8(r.text)))
            << polls[0].status.toStdString();
        EXPECT_TRUE(polls[0].status.endsWith("Обмен остановлен, проверьте файл ключа."));
        // Nothing else the driver is asked afterwards tries the key again.
        rig.driver->pollLive("7");
        ObjectModel m;
        EXPECT_FALSE(rig.driver->connectLive("7", &m).ok());
        EXPECT_EQ(rig.client->loginTimes.size(), 1);
    }
}

TEST(ServiceDriverLogin, NetworkFailuresNeverMakeMoreThanOneLoginAMinute)
{
    Rig rig;
    rig.client->login = [] { return CallStatus::failure(CallResult::NoAnswer, QStringLiteral("Сервер не ответил за 10 с")); };
    // Ten minutes with a login every minute at most gives about ten attempts. The bounds of 9 to
    // 11 allow for where the first and last attempts fall.
    const QList<LivePoll> polls = rig.runLive(10 * 60000);
    const QList<qint64> &t = rig.client->loginTimes;
    ASSERT_GE(t.size(), 9);
    EXPECT_LE(t.size(), 11);
    for (int i = 1; i < t.size(); ++i)
        EXPECT_GE(t[i] - t[i - 1], 60000) << i;
    // A network failure keeps the exchange running, unlike a refused key.
    EXPECT_FALSE(polls.last().stopped);
    EXPECT_TRUE(polls.last().status.startsWith("Нет ответа сервера Svc (")) << polls.last().status.toStdString();
}

TEST(ServiceDriverLive, FailedPollsBackOffAndAGoodAnswerRestoresThePeriod)
{
    Rig rig;
    int failures = 8;
    // The first 8 polls fail (i = 0 to 7); polls 8 and 9 succeed.
    rig.client->onPoll = [&](LiveSample *s) {
        if (failures-- > 0)
            return CallStatus::failure(CallResult::NoAnswer, QStringLiteral("Сервер закрыл соединение"));
        s->crane = CraneSample{};
        return CallStatus::success();
    };
    QList<int> delays;
    for (int i = 0; i < 10; ++i) {
        const LivePoll p = rig.driver->pollLive("7");
        delays << rig.driver->nextPollDelayMs();
        EXPECT_EQ(bool(p.sample), i >= 8) << i;
    }
    // The delay doubles from 2000 after each failure: 2000, 4000, 8000, 16000, 32000, and then
    // 64000 is capped at 60000. The first good answer goes straight back to 2000.
    EXPECT_EQ(delays, (QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 2000, 2000}));
    EXPECT_EQ(rig.client->loginTimes.size(), 1); // the session stayed; only the network failed
}

TEST(ServiceDriverLive, StatusTellsNoAnswerFromServerErrors)
{
    struct Row
    {
        CallStatus status;
        const char *prefix;
    } rows[] = {
        {CallStatus::failure(CallResult::NoAnswer, "Сервер не ответил за 10 с"), "Нет ответа сервера Svc ("},
        {CallStatus::failure(CallResult::ServerError, "Сервер ответил кодом HTTP 500", 500), "Ошибка сервера Svc 500 ("},
        {CallStatus::failure(CallResult::ServerError, "Сервер Wialon ответил ошибкой 5", 5), "Ошибка сервера Svc 5 ("},
        {CallStatus::failure(CallResult::BadAnswer, "Ответ сервера не является JSON"), "Неверный ответ сервера Svc ("},
    };
    for (const Row &r : rows) {
        Rig rig;
        // Each row's failure becomes the poll status: a prefix by result kind, the code when one
        // is given (500, 5), and the client's own text at the end.
        rig.client->onPoll = [&](LiveSample *) { return r.status; };
        const LivePoll p = rig.driver->pollLive("7");
        EXPECT_TRUE(p.status.startsWith(QString::fromUtf8(r.prefix))) << p.status.toStdString();
        EXPECT_TRUE(p.status.endsWith(r.status.text)) << p.status.toStdString();
    }
    Rig rig;
    // A successful poll's status starts with the answer text.
    EXPECT_TRUE(rig.driver->pollLive("7").status.startsWith("Ответ сервера "));
}

TEST(ServiceDriverLive, AnExpiredSessionIsRenewedOnceAndThePollGoesOn)
{
    struct Row
    {
        qint64 expiresAfterMs; // after the login
        bool renewedAtOnce;
    } rows[] = {{30000, true}, {3000, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.expiresAfterMs);
        Rig rig;
        ObjectModel m;
        ASSERT_TRUE(rig.driver->connectLive("7", &m).ok());
        rig.sim.now += r.expiresAfterMs;
        rig.client->session = false; // the server restarted
        LivePoll p = rig.driver->pollLive("7");
        EXPECT_EQ(bool(p.sample), r.renewedAtOnce);
        if (!r.renewedAtOnce) {
            EXPECT_TRUE(p.status.contains("повторный вход через 7 с")) << p.status.toStdString();
            EXPECT_EQ(rig.driver->nextPollDelayMs(), 7000);
            rig.sim.now += rig.driver->nextPollDelayMs();
            p = rig.driver->pollLive("7");
            EXPECT_TRUE(p.sample);
        }
        // Two logins: the one made by connectLive and the one renewal.
        EXPECT_EQ(rig.client->loginTimes.size(), 2);
        EXPECT_TRUE(p.status.startsWith("Ответ сервера "));
    }
    // A server that drops every session at once still gets at most one login per 10 s.
    Rig rig;
    // Every poll drops the session, so every poll needs a login. Over 60 s at one login per 10 s,
    // that is the first plus six more, 7 at most.
    rig.client->onPoll = [&](LiveSample *) {
        rig.client->session = false;
        return CallStatus::failure(CallResult::SessionExpired, QStringLiteral("ошибка 1"));
    };
    rig.runLive(60000);
    EXPECT_LE(rig.client->loginTimes.size(), 7);
}

TEST(ServiceDriverText, SecretsNeverReachAText)
{
    Rig rig;
    rig.client->onList = [](ObjectList *) {
        // The failure text repeats the secret, the way an echoed request might.
        return CallStatus::failure(CallResult::BadAnswer, QStringLiteral("{\"token\":\"") + kSecret + QStringLiteral("\"}"));
    };
    struct Sink : ObjectSearchSink
    {
        void showUser(const QString &, const QString &) override {}
        void log(const QString &) override {}
        void addEntry(const ObjectListItem &) override {}
    } sink;
    const ObjectSearchResult r = rig.driver->searchObjects(sink);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.failure.contains(kSecret));
    // The secret is replaced by "***" rather than removed, so the text still shows that something
    // was there.
    EXPECT_TRUE(r.failure.contains("***"));
    EXPECT_EQ(rig.client->logouts, 1); // a failed search leaves no session open

    // Poll statuses are masked as well, not only search failures.
    rig.client->onPoll = [](LiveSample *) { return CallStatus::failure(CallResult::ServerError, "echo " + kSecret, 4); };
    EXPECT_FALSE(rig.driver->pollLive("7").status.contains(kSecret));
}

TEST(ServiceDriverSearch, ACancelledSearchLogsOut)
{
    Rig rig;
    // The clock's cancel flag is raised during the listing, and the client then reports that the
    // search was cancelled.
    rig.client->onList = [&](ObjectList *) {
        rig.sim.cancel = true;
        return CallStatus::failure(CallResult::Cancelled, QStringLiteral("Поиск прерван"));
    };
    struct Sink : ObjectSearchSink
    {
        void showUser(const QString &, const QString &) override {}
        void log(const QString &) override {}
        void addEntry(const ObjectListItem &) override {}
    } sink;
    EXPECT_FALSE(rig.driver->searchObjects(sink).ok);
    EXPECT_EQ(rig.client->logouts, 1);
    EXPECT_FALSE(rig.client->session);
}

TEST(ServiceDriverTransport, RequestsKeepTheServicesPace)
{
    Rig rig;
    rig.client->gapMs = 1000;
    rig.client->sendOne();
    rig.client->sendOne();
    rig.sim.now += 400;
    rig.client->sendOne();
    // The first request has none before it, so there is no wait. The second comes at once and
    // waits the full 1000. Then 400 ms pass, so the third waits 1000 − 400 = 600.
    EXPECT_EQ(rig.sim.sleeps, (QList<int>{1000, 600}));
}

TEST(ServiceDriverDownload, FilesReachTheReportsFolderOnlyWholeAndOnlyAsReports)
{
    QTemporaryDir dir;
    // The reports folder sits inside the working folder; a settings file sits next to it and must
    // stay untouched.
    const QString reports = QDir(dir.path()).filePath("Отчеты");
    ASSERT_TRUE(QDir().mkpath(reports));
    const QString kept = QDir(reports).filePath("unit_События.csv");
    test::writeFileBytes(kept, "full table\r\n");
    test::writeFileBytes(QDir(dir.path()).filePath("VNT.ini"), "settings");

    auto table = [](const QString &name) {
        ReportPayload p;
        p.fileName = name;
        p.lines = QStringList{"new", "table"};
        return p;
    };
    struct Row
    {
        const char *what;
        std::function<CallStatus(ReportDownload *)> run;
        const char *failure; // empty: success
    } rows[] = {
        {"never ready",
         [](ReportDownload *) { return CallStatus::failure(CallResult::NotReady, "Отчет не готов на сервере"); },
         "Отчет не готов на сервере"},
        {"second part fails",
         [&](ReportDownload *d) {
             // One whole file arrives before the second part fails. The checks below show it still
             // does not replace the kept table.
             d->files << table("unit_События.csv");
             return CallStatus::failure(CallResult::NoAnswer, "Сервер закрыл соединение");
         },
         "Сервер закрыл соединение"},
        {"a path in the name", [&](ReportDownload *d) { d->files << table("../VNT.ini"); return CallStatus::success(); },
         "Недопустимое имя файла отчета: ../VNT.ini"},
        {"a folder in a pdf name", [&](ReportDownload *d) { d->files << table("..\\..\\x.pdf"); return CallStatus::success(); },
         "Недопустимое имя файла отчета"},
        {"a program file", [&](ReportDownload *d) { d->files << table("cmdWialon.vnt"); return CallStatus::success(); },
         "Недопустимое имя файла отчета"},
    };
    // Each row runs with its own Rig and checks five things: the failure text starts as expected,
    // progress is 30, the kept table and the settings file are unchanged, and the folder holds
    // only the original table.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Rig rig;
        rig.client->onDownload = r.run;
        struct Sink : DownloadSink
        {
            void progress(const QString &, int) override {}
        } sink;
        ReportRequest req;
        req.kind = 1;
        const DownloadResult res = rig.driver->download(req, {"1", "unit"}, dir.path(), sink);
        EXPECT_FALSE(res.ok);
        EXPECT_TRUE(res.failure.startsWith(QString::fromUtf8(r.failure))) << res.failure.toStdString();
        EXPECT_EQ(res.percent, 30);
        EXPECT_EQ(test::readFileBytes(kept), "full table\r\n");
        EXPECT_EQ(test::readFileBytes(QDir(dir.path()).filePath("VNT.ini")), "settings");
        // Hidden files are listed too, so no partial or temporary file may be left behind.
        EXPECT_EQ(QDir(reports).entryList(QDir::Files | QDir::Hidden), QStringList{"unit_События.csv"});
        // A failed download still logs out exactly once.
        EXPECT_EQ(rig.client->logouts, 1);
    }
    // A whole download replaces the table and adds the document.
    Rig rig;
    rig.client->onDownload = [&](ReportDownload *d) {
        d->files << table("unit_События.csv");
        ReportPayload pdf;
        pdf.fileName = "unit (КОНТРОЛЬ).pdf";
        pdf.bytes = "%PDF-1.4 x";
        d->files << pdf;
        d->analysisKind = 1;
        return CallStatus::success();
    };
    struct Sink : DownloadSink
    {
        QList<int> percents;
        void progress(const QString &, int p) override { percents << p; }
    } sink;
    ReportRequest req;
    req.kind = 1;
    // The request, the unit selection and the working folder are the same as in the failing rows,
    // so this time the kept table is the target.
    const DownloadResult res = rig.driver->download(req, {"1", "unit"}, dir.path(), sink);
    ASSERT_TRUE(res.ok) << res.failure.toStdString();
    EXPECT_EQ(res.analysisKind, 1);
    // Progress goes from the client's 30 to 100 once the files are written.
    EXPECT_EQ(sink.percents, (QList<int>{30, 100}));
    // Table lines are written joined with CR LF and replace the existing file under the same name,
    // rather than being given a free name. The PDF bytes are written as they came.
    EXPECT_EQ(test::readFileBytes(kept), "new\r\ntable\r\n");
    EXPECT_EQ(test::readFileBytes(QDir(reports).filePath("unit (КОНТРОЛЬ).pdf")), "%PDF-1.4 x");
}

TEST(ServiceDriverDownload, ReportNamesAServerOffers)
{
    struct Row
    {
        const char *offered, *accepted;
    } rows[] = {
        {"report.pdf", "report.pdf"},
        {"Отчет 2024.CSV", "Отчет 2024.CSV"},
        {"../../VNT.ini", ""},
        {"../../cmdWialon.vnt", ""},
        {"/etc/x.pdf", "x.pdf"},
        {"..\\..\\отчет.pdf", "отчет.pdf"},
        {"C:report.pdf", "report.pdf"},
        {".pdf", ""},
        {"a.pdf.exe", ""},
        {"a\nb.pdf", ""},
        {"", ""},
    };
    // The accepted name is what follows the last "/", "\" or drive colon. The rows accept .pdf and
    // .CSV endings and reject .ini, .vnt, .exe, a bare ".pdf", a line break and an empty name.
    for (const Row &r : rows)
        EXPECT_EQ(acceptableReportName(QString::fromUtf8(r.offered)), QString::fromUtf8(r.accepted)) << r.offered;

    QTemporaryDir dir;
    EXPECT_EQ(freeFileName(dir.path(), "a.pdf"), "a.pdf");
    test::writeFileBytes(QDir(dir.path()).filePath("a.pdf"), "x");
    // When the name is taken, " (2)" is inserted before the extension.
    EXPECT_EQ(freeFileName(dir.path(), "a.pdf"), "a (2).pdf");
}
