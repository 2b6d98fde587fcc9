// The station against the Gelios fake of vnt-fake-services: the selection dialog lists the account's
// cranes by their device text, a confirmed crane is followed live into what the window shows, and
// "Загрузка отчета" writes the report files that the file mode then plays.
#include "app/ui/vnt_main.h"
#include "app/ui/windowstate.h"
#include "base/colors.h"
#include "base/inifile.h"
#include "base/textcodec.h"
#include "base/scrambledtextfile.h"
#include "base/ui/widgets.h"
#include "crane/ui/craneview.h"
#include "fakeservice.h"
#include "stationwindow.h"
#include "reports/ui/analysisopen.h"
#include "services/keyfile.h"
#include "services/ui/geliosselect.h"
#include "services/ui/servicespanel.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// Data files copied into every test's program folder. The third name is built with QStringLiteral
// so that its non-ASCII character is kept as written.
const QStringList kDataFiles = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                                "errks240.vnt", "errZKT.vnt",  "grfZKT.vnt",  "html/index.html", "cmdGL.vnt"};

// Builds the same four-line key as the report test: login, password, url and 24279, separated by
// CRLF. It is always written as GL1.key, so a second call overwrites the key that VNT.ini already
// names.
QString writeGeliosKey(const QString &dir, const QString &url, const QString &password = QStringLiteral("demo0gelios0vnt"))
{
    const QString path = QDir(dir).filePath("GL1.key");
    EXPECT_TRUE(writeKeyFile(path, QStringLiteral("demo\r\n") + password + QStringLiteral("\r\n") + url + QStringLiteral("\r\n24279\r\n"),
                             kDefaultScrambleMask));
    return path;
}

// The text of a named control in what the window shows (the `vnt --state` capture).
QString shownText(QWidget *window, const QString &name)
{
    // Scans the controls array of the window capture and returns the text of the first control
    // whose objectName matches. "<missing>" marks a name that was not found, so a comparison fails
    // visibly.
    for (const QJsonValue &c : WindowStateWriter::capture(window).value("controls").toArray())
        if (c.toObject().value("objectName").toString() == name)
            return c.toObject().value("text").toString();
    return QStringLiteral("<missing>");
}

// Fixture that opens the real station window against the fake. Members are destroyed in reverse
// order after TearDown: cwd restores the working directory before the fake stops and the temporary
// folder is removed.
class GeliosStationE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        copyDataFiles(dir.path(), kDataFiles);
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        url = fake.urlOf("gelios");
        ASSERT_FALSE(url.isEmpty());
        key = writeGeliosKey(dir.path(), url);
        // The saved VNT.ini sets "Активный режим" to 5 and stores the key path under the Gelios
        // settings key. It is written before the window opens.
        IniFile ini;
        ini.writeInteger("Настройки", "Активный режим", 5);
        ini.writeString("Ключи", keyFileInfo(ServiceKind::Gelios).settingsKey, key);
        ASSERT_TRUE(ini.save(QDir(dir.path()).filePath("VNT.ini")));
        // The current directory moves to the program folder before the window is created, and it
        // stays there until cwd is destroyed.
        cwd = std::make_unique<ScopedCurrentDir>(dir.path());
        // The window opens last; messages and questions collect the texts it would otherwise show
        // in message boxes and questions.
        w = openStationWindow(&messages, &questions);
        panel = w->servicesPanel();
    }
    void TearDown() override
    {
        // A running exchange is switched off first, then the window is destroyed while the fake
        // and the folder still exist.
        if (w && w->exchangeOn())
            w->Rectangle_ON_OFFClick();
        w.reset();
    }

    // Reads the status label directly from the widget, unlike shownText, which reads the state
    // capture.
    QString status() const { return w->findChild<QLabel *>("Label_Status")->text(); }
    // Switches a fault of the Gelios fake (its own control address).
    bool setFault(const QString &fault)
    {
        // The fault switch is a path on the fake's own host, so only the path and the query are
        // replaced in the Gelios url.
        QUrl u(url);
        u.setPath("/fake/fault");
        u.setQuery("set=" + fault);
        QNetworkAccessManager nam;
        QNetworkReply *r = nam.get(QNetworkRequest(u));
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A local event loop waits for the reply for at most 10 s. On timeout the body read is
        // usually empty, so the result is false.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = r->readAll();
        delete r;
        // The fake echoes the fault name; any other body counts as a failed switch.
        return body == fault.toUtf8();
    }
    QString comment() const { return w->findChild<QLabel *>("Label_Comment")->text(); }

    // Clicking the Gelios tile opens the selection dialog, which starts the search. The helper
    // returns null if no dialog appears, and otherwise waits up to 60 s for the search to finish.
    TForm_ObjectSelect *openSearched()
    {
        panel->Rectangle_API_GeliosClick();
        TForm_ObjectSelect *d = panel->geliosDialog();
        if (!d)
            return nullptr;
        EXPECT_TRUE(waitFor([d] { return !d->searching(); }, 60000));
        return d;
    }
    // Returns the first list item whose RoleTag equals the unit id, or null if none matches.
    static QListWidgetItem *entry(TForm_ObjectSelect *d, qint64 id)
    {
        for (int i = 0; i < d->list()->count(); ++i)
            if (d->list()->item(i)->data(TForm_ObjectSelect::RoleTag).toLongLong() == id)
                return d->list()->item(i);
        return nullptr;
    }
    // Selects the unit and confirms it with OK. A failing ASSERT here only leaves this helper, and
    // the calling test goes on.
    void connectUnit(qint64 id)
    {
        TForm_ObjectSelect *d = openSearched();
        ASSERT_NE(d, nullptr);
        QListWidgetItem *it = entry(d, id);
        ASSERT_NE(it, nullptr);
        d->list()->setCurrentItem(it);
        d->Image_OKClick();
    }

    QTemporaryDir dir;
    FakeService fake;
    QString url, key;
    std::unique_ptr<ScopedCurrentDir> cwd;
    std::unique_ptr<TForm_VNT_Main> w;
    ServicesPanel *panel = nullptr;
    QStringList messages, questions;
};

} // namespace

TEST_F(GeliosStationE2E, SearchListsTheAccountsCranesByDeviceText)
{
    // The dialog must show the login, a log with no password in it, and only the four cranes of
    // this account.
    TForm_ObjectSelect *d = openSearched();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Подключение к Gelios");
    EXPECT_EQ(d->findChild<QLabel *>("Label_UserName")->text(), "demo");
    const QString log = d->findChild<QPlainTextEdit *>("Memo_Log")->toPlainText();
    EXPECT_TRUE(log.startsWith("Подключение к Gelios Hosting...\nПолучение списка объектов пользователя demo..."))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Доступно объектов: 4"));
    EXPECT_TRUE(log.contains("Поиск успешно завершен!"));
    EXPECT_FALSE(log.contains("demo0gelios0vnt"));
    ASSERT_EQ(d->list()->count(), 4); // the other account's crane is not listed
    struct Row
    {
        qint64 id;
        ObjectStatus status;
    } rows[] = {{30001, ObjectStatus::Online}, {30002, ObjectStatus::Stopped}, {30003, ObjectStatus::Silent},
                {30004, ObjectStatus::Silent}};
    for (const Row &r : rows) {
        QListWidgetItem *it = entry(d, r.id);
        ASSERT_NE(it, nullptr) << r.id;
        EXPECT_EQ(ObjectStatus(it->data(TForm_ObjectSelect::RoleStatus).toInt()), r.status) << r.id;
        // The device text comes from the (escaped) custom fields.
        EXPECT_EQ(it->data(TForm_ObjectSelect::RoleHint).toString(), "ЛИР-90С") << r.id;
    }
    // The filter searches the device text.
    d->findChild<QLineEdit *>("Edit_Find")->setText("ЛИР");
    // "ЛИР" matches the device text of all four cranes. A crane's title such as "КС-55729" then
    // shows none, so the filter here looks only at the device text.
    d->Image_FindClick();
    int shown = 0;
    for (int i = 0; i < d->list()->count(); ++i)
        shown += !d->list()->item(i)->isHidden();
    EXPECT_EQ(shown, 4);
    d->findChild<QLineEdit *>("Edit_Find")->setText("КС-55729");
    d->Image_FindClick();
    shown = 0;
    for (int i = 0; i < d->list()->count(); ++i)
        shown += !d->list()->item(i)->isHidden();
    EXPECT_EQ(shown, 0);
}

TEST_F(GeliosStationE2E, ConfirmedCraneIsFollowedLiveAndDisconnected)
{
    // Confirming 30001 stores its id and title, marks the Gelios glyph as on, and disables the
    // other service tiles and the settings tile.
    connectUnit(30001);
    EXPECT_EQ(panel->selection(ServiceKind::Gelios).id, "30001");
    EXPECT_EQ(panel->selection(ServiceKind::Gelios).name, "КС-55729 №1"); // from the title, not the hint
    EXPECT_EQ(w->findChild<ClickableImage *>("Glyph_API_Gelios")->tag(), 1);
    EXPECT_EQ(w->findChild<ClickableImage *>("Glyph_API_Gelios")->image(), "ui_crane64_on");
    EXPECT_FALSE(w->findChild<QWidget *>("Rectangle_API_WIALON")->isEnabled());
    EXPECT_FALSE(w->findChild<QWidget *>("Rectangle_API_FM")->isEnabled());
    EXPECT_FALSE(w->findChild<QWidget *>("Rectangle_API_GLONASS")->isEnabled());
    EXPECT_FALSE(w->findChild<QWidget *>("Rectangle_API_Seting")->isEnabled());

    w->Rectangle_ON_OFFClick();
    // The first poll is done when the status reads "Ответ сервера ". The crane state, the LIR
    // label (both in the widget and in the capture) and the last chart frame, 49, must then be
    // filled.
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 30000)) << status().toStdString();
    const CraneState first = w->craneState();
    EXPECT_FALSE(first.time.isEmpty());
    EXPECT_EQ(first.coordinates, "55.760000,37.622500");
    EXPECT_EQ(w->findChild<QLabel *>("Label_LIR")->text(), "90С") << messages.join(" | ").toStdString();
    EXPECT_EQ(shownText(w.get(), "Label_LIR"), "90С");
    EXPECT_EQ(w->currentFrame(), 49);
    EXPECT_NE(w->chartWindow()[49].values[ChartL], 0.0);
    EXPECT_FALSE(status().contains("demo0gelios0vnt"));
    // A crane message every 10 s: a later poll brings the next one.
    ASSERT_TRUE(waitFor([&] { return w->craneState().time != first.time; }, 40000));

    // Stopping the exchange must stop the poll timer. Reopening the dialog and closing it clears
    // the selection, sets the glyph tag back to 0 and enables the other tiles again.
    w->Rectangle_ON_OFFClick();
    EXPECT_FALSE(w->apiTimer()->isActive());
    panel->Rectangle_API_GeliosClick();
    ASSERT_TRUE(panel->geliosDialog());
    panel->geliosDialog()->Image_CloseClick();
    EXPECT_TRUE(panel->selection(ServiceKind::Gelios).id.isEmpty());
    EXPECT_EQ(w->findChild<ClickableImage *>("Glyph_API_Gelios")->tag(), 0);
    EXPECT_TRUE(w->findChild<QWidget *>("Rectangle_API_WIALON")->isEnabled());
    EXPECT_TRUE(w->findChild<QWidget *>("Rectangle_API_Seting")->isEnabled());
}

TEST_F(GeliosStationE2E, ReportDownloadThenOpenInTheFileMode)
{
    connectUnit(30002);
    // Replaces the report question: kind 1 is chosen, and returning true goes on without a dialog.
    panel->askReport = [](ReportRequest &r) {
        r.kind = 1;
        return true;
    };
    panel->Image_API_RPTClick();
    // Waits until either the final question arrives or the progress bar turns red on failure. The
    // next assert tells the two outcomes apart.
    ASSERT_TRUE(waitFor([this] { return !questions.isEmpty() || w->progressColor() == kColorRed; }, 60000))
        << comment().toStdString();
    ASSERT_FALSE(questions.isEmpty()) << comment().toStdString();
    EXPECT_EQ(questions.last(), "Отчет сформирован!\nПерейти к анализу отчета?");
    // The download thread must be gone before the folder is listed, so that no file is still being
    // written.
    ASSERT_TRUE(waitFor([this] { return panel->downloadThread() == nullptr; }, 10000));
    const QDir reports(QDir(dir.path()).filePath("Отчеты"));
    const QStringList files = reports.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3) << files.join(", ").toStdString();
    QString sensors;
    for (const QString &f : files) {
        EXPECT_TRUE(f.startsWith("КС-45717 №2_")) << f.toStdString();
        if (f.contains("_Датчики  "))
            sensors = reports.filePath(f);
    }
    ASSERT_FALSE(sensors.isEmpty());
    // The identification file shares the sensors file's name apart from its kind word, so the path
    // is derived by replacing that word.
    const QString ident = QString(sensors).replace("_Датчики", "_Идентификация");
    const QStringList identLines = fromCp1251(readFileBytes(ident)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(identLines.size(), 17);
    EXPECT_EQ(identLines[1], "1.1 Марка крана;КС-45717;");
    EXPECT_EQ(identLines[9], "2.1 Тип ограничителя;ЛИР-90С;");
    EXPECT_EQ(identLines[7], "1.7 Вылет, м;3.5:22;");
    const QStringList sensorLines = fromCp1251(readFileBytes(sensors)).split("\r\n", Qt::SkipEmptyParts);
    // A day before the last message, one every 10 s.
    EXPECT_GE(sensorLines.size(), 8000);
    // The header has 26 fields and each data line has 27.
    EXPECT_EQ(sensorLines[0].split(';').size(), 26);
    EXPECT_EQ(sensorLines[1].split(';').size(), 27);

    // The file mode plays what was downloaded.
    messages.clear();
    w->Image_RPTClick();
    w->fileOpenUi()->openFile(sensors, 2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    EXPECT_EQ(w->fileOpenUi()->chosenPath(), sensors);
    EXPECT_EQ(shownText(w.get(), "Label_LIR"), "90С");
}

TEST_F(GeliosStationE2E, LiveFaultsShowTheirTextAndRecover)
{
    connectUnit(30001);
    // A short live timeout of 1.5 s makes the http500 case reach the no-data state quickly.
    panel->setLiveTimeoutMs(1500);
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 30000)) << status().toStdString();
    struct Row
    {
        const char *fault, *text;
        bool waitStale;
    } rows[] = {
        {"http500", "Сервер ответил кодом HTTP 500", true},
        {"badjson", "Ответ сервера Gelios не является JSON", false},
        {"drop", "Сервер закрыл соединение", false},
        {"html-error", "Сервер ответил кодом HTTP 502: <!DOCTYPE html>", false},
        // Every request carries the password: a refusal during the exchange is shown as it comes.
        {"revoked", "Сервер Gelios: Wrong login or password", false},
    };
    // Each fault must show its own text, name Gelios, stay under 400 characters even for an HTML
    // body, omit the password and keep the exchange on. Clearing the fault must then restore both
    // the answers and the view's data.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fault);
        ASSERT_TRUE(setFault(QString::fromLatin1(r.fault)));
        ASSERT_TRUE(waitFor([&] { return status().contains(QString::fromUtf8(r.text)); }, 30000)) << status().toStdString();
        EXPECT_TRUE(status().contains("Gelios")) << status().toStdString();
        EXPECT_LT(status().size(), 400);
        EXPECT_FALSE(status().contains("demo0gelios0vnt"));
        EXPECT_TRUE(w->exchangeOn());
        // Only http500 also waits until the crane view reports that it has no data.
        if (r.waitStale) {
            ASSERT_TRUE(waitFor([this] { return w->craneView()->noData(); }, 30000));
        }
        ASSERT_TRUE(setFault("none"));
        ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 90000)) << status().toStdString();
        EXPECT_FALSE(w->craneView()->noData());
    }
}

// The key file is rewritten after the search with a new password. The live login is refused, the
// exchange switches itself off, and the message names the refusal but not the new password.
TEST_F(GeliosStationE2E, ARefusedPasswordStopsTheExchange)
{
    connectUnit(30001);
    // The key file changed since the search: the live login is refused.
    key = writeGeliosKey(dir.path(), url, "changed-password");
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return !w->exchangeOn(); }, 30000)) << status().toStdString();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains("Wrong login or password")) << messages.last().toStdString();
    EXPECT_FALSE(messages.last().contains("changed-password"));
}
