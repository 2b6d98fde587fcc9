// Fort Monitor against vnt-fake-services on 127.0.0.1: vnt-report lists the account and downloads
// a report that the file mode then plays; the station's dialog lists the fleet and a confirmed
// crane is followed live into the window's state.
#include "app/ui/vnt_main.h"
#include "app/ui/windowstate.h"
#include "base/inifile.h"
#include "base/scrambledtextfile.h"
#include "base/textcodec.h"
#include "base/timerules.h"
#include "crane/ui/craneview.h"
#include "fakeservice.h"
#include "stationwindow.h"
#include "reports/reportfiles.h"
#include "services/keyfile.h"
#include "services/ui/servicespanel.h"

#include "base/colors.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

const QString kLogin = QStringLiteral("inspector_demo");
const QString kPassword = QStringLiteral("faoa3ygtp4xspsmwto");

// vnt-fake-services with its Fort Monitor line read.
class FortFake
{
public:
    // Kills the fake if it is still running and waits up to 3 s for it to end.
    ~FortFake()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool start(const QStringList &extra = {})
    {
        m_process.start(toolPath(QStringLiteral("vnt-fake-services")), extra);
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray out;
        // Reads standard output for up to 15 s until a line begins with fortmonitor; the rest of
        // that line after the 12-character prefix becomes m_base.
        waitFor([&] {
            out += m_process.readAllStandardOutput();
            // All output so far is split again on each check, and a line counts only once the
            // output ends in a newline, so a partly read URL is never taken.
            for (const QByteArray &line : out.split('\n'))
                if (line.startsWith("fortmonitor ") && out.endsWith('\n'))
                    m_base = QString::fromUtf8(line.mid(12).trimmed());
            return !m_base.isEmpty();
        }, 15000);
        // Fails unless the base is on the loopback address, which includes the case where no line
        // arrived within 15 s.
        return m_base.startsWith(QLatin1String("http://127.0.0.1:"));
    }
    QString base() const { return m_base; }
    // F<name>.key (scrambled) with login, password and the fake's server root.
    QString writeKey(const QString &dir, const QString &password = kPassword) const
    {
        const QString path = QDir(dir).filePath(QStringLiteral("F1.key"));
        // The server root is the base cut before /api/; if /api/ is absent, indexOf gives -1 and
        // left(-1) keeps the whole base.
        const QString root = m_base.left(m_base.indexOf(QLatin1String("/api/")));
        // The line order is login, password, then server root, each ended by CRLF, unlike the
        // URL-first key of the autograph tests.
        EXPECT_TRUE(writeKeyFile(path, kLogin + "\r\n" + password + "\r\n" + root + "\r\n", kDefaultScrambleMask));
        return path;
    }

    bool setFault(const QString &fault, const QString &extra = QString())
    {
        // Extra arguments are appended after &, giving for example set=drop-session&after=1; the
        // result is true only when the fake echoes the fault name.
        return control("/fake/fault", "set=" + fault + (extra.isEmpty() ? QString() : "&" + extra)) == fault.toUtf8();
    }
    // An empty or failed reply parses to an empty object, so a missing logins value reads as 0.
    QJsonObject stats() { return QJsonDocument::fromJson(control("/fake/stats", QString())).object(); }

private:
    QByteArray control(const QString &path, const QString &query)
    {
        QUrl u(m_base);
        // setPath replaces the base's path but keeps scheme, host and port, so the control path is
        // reached on the same server.
        u.setPath(path);
        u.setQuery(query);
        QNetworkAccessManager nam;
        QNetworkReply *r = nam.get(QNetworkRequest(u));
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A local event loop waits for finished, with a 10 s cap; a reply that ends in a network
        // error gives an empty body, so setFault fails and stats is empty.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = r->error() == QNetworkReply::NoError ? r->readAll() : QByteArray();
        delete r;
        return body;
    }

    QProcess m_process;
    QString m_base;
};

// Returns the first entry whose objectName matches, or an empty object, whose fields then read as
// empty strings.
QJsonObject named(const QJsonArray &list, const QString &name)
{
    for (const QJsonValue &v : list)
        if (v.toObject().value("objectName").toString() == name)
            return v.toObject();
    return {};
}

QProcessEnvironment stationEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the station binary run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // POSIX TZ MSK-3 means three hours east of UTC, the same offset the file-mode check adds to
    // the record time.
    env.insert("TZ", "MSK-3");
    return env;
}

const QStringList kDataFiles = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt", "errks240.vnt",
                                "errZKT.vnt",  "grfZKT.vnt",  "html/index.html", "cmdWialon.vnt", "cmdFM.vnt"};

class FortMonitorReportE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        copyDataFiles(dir.path(), kDataFiles);
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        key = fake.writeKey(dir.path());
    }
    QTemporaryDir dir;
    FortFake fake;
    QString key;
};

} // namespace

TEST_F(FortMonitorReportE2E, ObjectsListsTheAccountWithStatuses)
{
    // Both words must select this service and give the same four lines.
    for (const char *word : {"fortmonitor", "fort"}) {
        SCOPED_TRACE(word);
        const ToolRun r = runReport({"objects", word, "--key", key, "--program-dir", dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << r.out.toStdString(); // the other organisation's crane is not listed
        struct Row
        {
            const char *start, *end;
        } rows[] = {
            {"1101;КС-55729 №1;", "сек. назад;online"},
            {"1102;КС-45717 №2;", "сек. назад;online"},
            {"1103;КС-35714 №3;5 мин. назад", ";stopped"},
            {"1104;МКТ-25 №4;", ";silent"}, // never sent anything
        };
        // Each line is checked only at its start and end against the row with the same index, so
        // the objects must come in id order from 1101 to 1104.
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(lines[i].startsWith(QString::fromUtf8(rows[i].start))) << lines[i].toStdString();
            EXPECT_TRUE(lines[i].endsWith(QString::fromUtf8(rows[i].end))) << lines[i].toStdString();
        }
        // Progress text goes to stderr, which leaves stdout with only the object lines.
        EXPECT_TRUE(r.err.contains("Поиск успешно завершен!"));
        EXPECT_FALSE((r.out + r.err).contains(kPassword));
    }
}

TEST_F(FortMonitorReportE2E, WrongPasswordAnObjectWithoutDataAndAForeignObjectFailClearly)
{
    // The wrong password holds +, & and =, which change a query's meaning unless encoded; it must
    // not appear in the error.
    const QString bad = fake.writeKey(dir.path(), QStringLiteral("wrong+pass&x=1"));
    ToolRun r = runReport({"objects", "fortmonitor", "--key", bad, "--program-dir", dir.path()});
    // All three failures in this test must exit with exactly 1.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Неверное имя пользователя или пароль")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("wrong+pass"));

    // Rewrites the same F1.key path, this time with the good password.
    key = fake.writeKey(dir.path());
    r = runReport({"download", "fortmonitor", "--key", key, "--object", "1104", "--program-dir", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("У объекта нет данных")) << r.err.toStdString();
    // A crane of another organisation is not among the account's objects.
    r = runReport({"download", "fortmonitor", "--key", key, "--object", "1199", "--program-dir", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Объект не найден: 1199")) << r.err.toStdString();
    // Passes when the reports folder is missing or empty, meaning no failed download left a file.
    EXPECT_FALSE(QDir(reportsFolder(dir.path())).exists() && !QDir(reportsFolder(dir.path())).isEmpty());
}

TEST_F(FortMonitorReportE2E, DownloadWritesTheSensorsAndIdentificationFilesThatTheFileModePlays)
{
    // Without --from or --to the tool picks the period itself; stdout lists the identification
    // path first, then the sensors path.
    const ToolRun r = runReport({"download", "fortmonitor", "--key", key, "--object", "КС-55729 №1", "--program-dir", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList files = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(files.size(), 2) << r.out.toStdString();
    const QString ident = files[0], sensors = files[1];
    EXPECT_TRUE(QFileInfo(sensors).fileName().startsWith("КС-55729 №1_Датчики  "));
    // identificationPathOfSensors must derive the first listed path from the second.
    EXPECT_EQ(identificationPathOfSensors(sensors), ident);
    EXPECT_TRUE(r.err.contains("Получено записей: "));

    const QStringList lines = splitLines(decodeText(readFileBytes(sensors)));
    // A day of records every 5 s (the newest within the last step).
    ASSERT_GE(lines.size(), 17000);
    EXPECT_EQ(lines[0], "Дата и время;L;R;Q;G;V;KOC;N;ГХ;M;DV;VR;ERR;AL;P;To;Qs;Ht;c20;c50;c80;c100;c255;CNT;Широта;Долгота");
    // Only the first and last records are checked: each must have 26 fields, with fields 1 to 23
    // integers and field 24, the latitude column of the header, equal to the value the live test
    // also reads.
    for (const QString &line : {lines[1], lines.last()}) {
        const QStringList f = splitReportLine(line, ReportLineKind::Sensors);
        ASSERT_EQ(f.size(), 26) << line.toStdString();
        for (int i = 1; i <= 23; ++i) {
            qint64 v = 0;
            EXPECT_TRUE(parseReportInteger(f[i].toUtf8(), &v)) << i << " " << line.toStdString();
        }
        EXPECT_EQ(f[24], "55.76");
    }
    // The identification file begins with a quoted header row ended by CRLF, followed by
    // name;value; rows.
    const QString id = decodeText(readFileBytes(ident));
    EXPECT_TRUE(id.startsWith("\"Имя\";\"Значение\";\r\n"));
    EXPECT_TRUE(id.contains("Ограничитель;ЛИР-90С;"));
    EXPECT_TRUE(id.contains("Сервисная организация;ООО \"Кран-Сервис\", г. Москва;"));

    // The file mode opens it: the crane name, the device from the partner, the first record.
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setProcessEnvironment(stationEnv());
    // The station binary is taken from the folder of VNT_SIM_PATH and run in file mode on the
    // sensors file; --state writes open.json, which is read below.
    p.start(QFileInfo(QStringLiteral(VNT_SIM_PATH)).dir().filePath("vnt"),
            {"--no-intro", "--open", sensors, "--screenshot", "o.png", "--after", "2", "--state", "open.json"});
    // The run may take up to 90 s; a non-zero exit prints its stderr.
    ASSERT_TRUE(p.waitForFinished(90000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject opened = QJsonDocument::fromJson(readFileBytes(QDir(dir.path()).filePath("open.json"))).object();
    EXPECT_EQ(named(opened["controls"].toArray(), "Label_CraneName")["text"].toString(), "КС-55729 №1");
    const QStringList first = splitReportLine(lines[1], ReportLineKind::Sensors);
    qint64 t = 0;
    ASSERT_TRUE(parseUtcTimeText(first[0], &t));
    // Worked example: file times are UTC and the station runs with TZ MSK-3, so a first record at
    // 09:00:00 is shown as 12:00:00.
    EXPECT_EQ(named(opened["items"].toArray(), "Label_DataTime")["text"].toString(), formatDateTimeText(t + 3 * 3600)) // MSK-3
        << QJsonDocument(opened).toJson().left(400).toStdString();
}

namespace {

class FortMonitorStationE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        copyDataFiles(dir.path(), kDataFiles);
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        key = fake.writeKey(dir.path());
        // VNT.ini sets the active mode and stores the key path under this service's settingsKey
        // before the window opens in this folder.
        IniFile ini;
        ini.writeInteger("Настройки", "Активный режим", 5);
        ini.writeString("Ключи", keyFileInfo(ServiceKind::FortMonitor).settingsKey, key);
        ASSERT_TRUE(ini.save(QDir(dir.path()).filePath("VNT.ini")));
        cwd = std::make_unique<ScopedCurrentDir>(dir.path());
        w = openStationWindow(&messages, &questions);
        panel = w->servicesPanel();
    }
    void TearDown() override
    {
        // The exchange is switched off first, so the window is not destroyed while it is still on.
        if (w && w->exchangeOn())
            w->Rectangle_ON_OFFClick();
        w.reset();
    }
    // Items here carry the numeric object id in RoleTag, unlike the GUID lookup by RoleHint in the
    // autograph station test.
    QListWidgetItem *entry(TForm_ObjectSelect *d, qint64 id)
    {
        for (int i = 0; i < d->list()->count(); ++i)
            if (d->list()->item(i)->data(TForm_ObjectSelect::RoleTag).toLongLong() == id)
                return d->list()->item(i);
        return nullptr;
    }

    QTemporaryDir dir;
    FortFake fake;
    QString key;
    std::unique_ptr<ScopedCurrentDir> cwd;
    std::unique_ptr<TForm_VNT_Main> w;
    ServicesPanel *panel = nullptr;
    QString status() const { return w->findChild<QLabel *>("Label_Status")->text(); }
    QString comment() const { return w->findChild<QLabel *>("Label_Comment")->text(); }
    // Opens the dialog, waits up to 60 s for its search, then selects and confirms the item with
    // this id; the exchange is left off.
    void connectObject(qint64 id)
    {
        panel->Rectangle_API_OtherClick(ServiceKind::FortMonitor);
        TForm_ObjectSelect *d = panel->fortMonitorDialog();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(waitFor([d] { return !d->searching(); }, 60000));
        ASSERT_NE(entry(d, id), nullptr);
        d->list()->setCurrentItem(entry(d, id));
        d->Image_OKClick();
    }

    QStringList messages, questions;
};

} // namespace

TEST_F(FortMonitorStationE2E, DialogListsTheFleetAndAConfirmedCraneIsFollowedLive)
{
    panel->Rectangle_API_OtherClick(ServiceKind::FortMonitor);
    TForm_ObjectSelect *d = panel->fortMonitorDialog();
    ASSERT_NE(d, nullptr) << messages.join('\n').toStdString();
    ASSERT_TRUE(waitFor([d] { return !d->searching(); }, 60000));
    EXPECT_EQ(d->windowTitle(), "Подключение к крану Fort Monitor");
    EXPECT_EQ(d->findChild<QLabel *>("Label_UserName")->text(), kLogin);
    const QString log = d->findChild<QPlainTextEdit *>("Memo_Log")->toPlainText();
    // The log must begin with the connect line and then the request for kLogin's objects.
    EXPECT_TRUE(log.startsWith("Подключение к Fort Monitor...\nПолучение списка объектов пользователя inspector_demo...")) << log.toStdString();
    EXPECT_TRUE(log.contains("Доступно объектов: 4"));
    ASSERT_EQ(d->list()->count(), 4);
    EXPECT_EQ(ObjectStatus(entry(d, 1101)->data(TForm_ObjectSelect::RoleStatus).toInt()), ObjectStatus::Online);
    EXPECT_EQ(ObjectStatus(entry(d, 1103)->data(TForm_ObjectSelect::RoleStatus).toInt()), ObjectStatus::Stopped);
    EXPECT_EQ(ObjectStatus(entry(d, 1104)->data(TForm_ObjectSelect::RoleStatus).toInt()), ObjectStatus::Silent);
    EXPECT_FALSE(log.contains(kPassword));

    d->list()->setCurrentItem(entry(d, 1101));
    d->Image_OKClick();
    // The selection keeps the id as text, "1101", while the list item holds it as a number.
    EXPECT_EQ(panel->selection(ServiceKind::FortMonitor).id, "1101");
    EXPECT_EQ(panel->selection(ServiceKind::FortMonitor).name, "КС-55729 №1");
    EXPECT_TRUE(panel->connected(ServiceKind::FortMonitor));
    EXPECT_FALSE(w->findChild<QWidget *>("Rectangle_API_WIALON")->isEnabled());

    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(w->exchangeOn());
    ASSERT_TRUE(waitFor([this] { return !w->craneState().time.isEmpty(); }, 30000))
        << w->findChild<QLabel *>("Label_Status")->text().toStdString();
    // The first sample fills both time and coordinates, given as latitude and longitude joined by
    // a comma.
    EXPECT_EQ(w->craneState().coordinates, "55.76,37.6225");
    const QString first = w->craneState().time;
    // Records every 5 s: a later poll brings a newer one.
    ASSERT_TRUE(waitFor([&] { return w->craneState().time != first; }, 30000));
    // WindowStateWriter::capture must report the same time and crane name that the window shows.
    const QJsonObject state = WindowStateWriter::capture(w.get());
    EXPECT_EQ(named(state["items"].toArray(), "Label_DataTime")["text"].toString(), w->craneState().time);
    EXPECT_EQ(named(state["controls"].toArray(), "Label_CraneName")["text"].toString(), "КС-55729 №1");
    EXPECT_TRUE(w->craneView()->mapButtonVisible());

    w->Rectangle_ON_OFFClick();
    EXPECT_FALSE(w->exchangeOn());
    // Disconnecting in the dialog gives the other indicators back.
    panel->Rectangle_API_OtherClick(ServiceKind::FortMonitor);
    // Reopening returns the same dialog object, and closing it disconnects.
    ASSERT_EQ(panel->fortMonitorDialog(), d);
    d->Image_CloseClick();
    EXPECT_FALSE(panel->connected(ServiceKind::FortMonitor));
    EXPECT_TRUE(w->findChild<QWidget *>("Rectangle_API_WIALON")->isEnabled());
}

TEST_F(FortMonitorStationE2E, LiveFaultsGoStaleAndRecoverALostSessionIsRenewed)
{
    connectObject(1102);
    // The live timeout is lowered to 1500 ms before the exchange starts.
    panel->setLiveTimeoutMs(1500);
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 30000)) << status().toStdString();
    struct Row
    {
        const char *fault, *extra, *message;
        bool waitStale;
    } rows[] = {
        {"http500", "", "Сервер ответил кодом HTTP 500", true},
        {"badjson", "", "Неверный ответ сервера Fort Monitor", false},
        {"html-error", "", "Сервер ответил кодом HTTP 502: <!DOCTYPE html>", false},
        {"drop-session", "after=1", nullptr, false}, // the server forgets the session: a new login, no message
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fault);
        // The login count is read before each fault, so a renewed session can be detected as a
        // later login.
        const int logins = fake.stats().value("logins").toInt();
        ASSERT_TRUE(fake.setFault(QString::fromLatin1(r.fault), QString::fromLatin1(r.extra)));
        // Faults with a message must show it within 30 s in a status under 400 characters, with
        // the exchange still on; http500 also waits until the crane view reports no data.
        if (r.message) {
            ASSERT_TRUE(waitFor([&] { return status().contains(QString::fromUtf8(r.message)); }, 30000)) << status().toStdString();
            EXPECT_LT(status().size(), 400);
            EXPECT_TRUE(w->exchangeOn());
            if (r.waitStale) {
                ASSERT_TRUE(waitFor([this] { return w->craneView()->noData(); }, 30000));
            }
            ASSERT_TRUE(fake.setFault("none"));
        } else {
            // drop-session with after=1 shows no message; only a new login on the fake shows the
            // session was renewed.
            ASSERT_TRUE(waitFor([&] { return fake.stats().value("logins").toInt() > logins; }, 30000));
        }
        // Recovery means a server answer status within 90 s and the crane view holding data again.
        ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 90000)) << status().toStdString();
        EXPECT_FALSE(w->craneView()->noData());
    }
    // No fault stays set after the last row.
    ASSERT_TRUE(fake.setFault("none"));
    EXPECT_FALSE(status().contains(kPassword));
}

TEST_F(FortMonitorStationE2E, ReportDownloadFromTheApiPage)
{
    connectObject(1101);
    // Only kind is set; start and end are left as they already are in the request.
    panel->askReport = [](ReportRequest &r) {
        r.kind = 1;
        return true;
    };
    panel->Image_API_RPTClick();
    // A question marks a finished download; the comment label is printed on timeout.
    ASSERT_TRUE(waitFor([this] { return !questions.isEmpty(); }, 60000)) << comment().toStdString();
    EXPECT_EQ(questions.last(), "Отчет сформирован!\nПерейти к анализу отчета?");
    const QStringList files = QDir(reportsFolder(dir.path())).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join('|').toStdString();
    // Sorted by name, the sensors file comes before the identification file.
    EXPECT_TRUE(files[0].startsWith("КС-55729 №1_Датчики  "));
    EXPECT_TRUE(files[1].startsWith("КС-55729 №1_Идентификация  "));

    // The object without data: a clear failure, a red bar, no file.
    ASSERT_TRUE(waitFor([this] { return panel->downloadThread() == nullptr; }, 10000));
    panel->Rectangle_API_OtherClick(ServiceKind::FortMonitor);
    panel->fortMonitorDialog()->Image_CloseClick();
    // Cleared so the checks below see only boxes from the second report.
    questions.clear();
    connectObject(1104);
    panel->Image_API_RPTClick();
    // A red progress bar marks the failed download; no question may follow, and the folder must
    // still hold only the first pair.
    ASSERT_TRUE(waitFor([this] { return w->progressColor() == kColorRed; }, 60000));
    EXPECT_TRUE(comment().contains("У объекта нет данных")) << comment().toStdString();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(QDir(reportsFolder(dir.path())).entryList(QDir::Files).size(), 2);
}
