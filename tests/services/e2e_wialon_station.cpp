// The station against vnt-fake-services: the selection dialog lists the fleet, a confirmed unit is
// followed live into the crane view and the charts, reports download into the reports folder, and
// every fault of the service leaves a message while the window goes on.
#include "app/ui/vnt_main.h"
#include "base/ui/widgets.h"
#include "base/colors.h"
#include "base/inifile.h"
#include "crane/ui/craneview.h"
#include "fakeservice.h"
#include "stationwindow.h"
#include "services/ui/servicespanel.h"
#include "services/ui/vnt_api_w.h"
#include "services/wialonlive.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace {

// These files are copied into the temporary folder before the window opens. One name holds a
// non-Latin letter and is built with QStringLiteral.
const QStringList kDataFiles = {"errks90.vnt", "grfks90.vnt", QStringLiteral("errks2с.vnt"), "grfks2c.vnt",
                                "errks240.vnt", "errZKT.vnt",  "grfZKT.vnt",  "html/index.html", "cmdWialon.vnt"};

class WialonStationE2E : public ::testing::Test
{
protected:
    // The order matters: the data files and VNT.ini exist, and the current folder is the temporary
    // one, before openStationWindow creates the window. VNT.ini selects active mode 5 and stores
    // the Wialon key path.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        copyDataFiles(dir.path(), kDataFiles);
        ASSERT_TRUE(fake.start()) << "vnt-fake-services did not start";
        key = fake.writeKey(dir.path());
        IniFile ini;
        ini.writeInteger("Настройки", "Активный режим", 5);
        ini.writeString("Ключи", "Wialon", key);
        ASSERT_TRUE(ini.save(QDir(dir.path()).filePath("VNT.ini")));
        cwd = std::make_unique<ScopedCurrentDir>(dir.path());
        // messages and questions collect what the window would show to the user. answer is what
        // the window receives as the reply to each question.
        w = openStationWindow(&messages, &questions, &answer);
        panel = w->servicesPanel();
    }
    // A running exchange is switched off before the window is destroyed. w is null if SetUp
    // stopped before opening the window.
    void TearDown() override
    {
        if (w && w->exchangeOn())
            w->Rectangle_ON_OFFClick();
        w.reset();
    }

    QString status() const { return w->findChild<QLabel *>("Label_Status")->text(); }
    QString comment() const { return w->findChild<QLabel *>("Label_Comment")->text(); }

    // This returns null if the indicator opened no dialog. A search still running after 60 s only
    // fails the expectation, and the dialog is returned anyway.
    TForm_WialonAPI *openSearched()
    {
        panel->Rectangle_API_WIALONClick();
        TForm_WialonAPI *d = panel->wialonDialog();
        if (!d)
            return nullptr;
        EXPECT_TRUE(waitFor([d] { return !d->searching(); }, 60000));
        return d;
    }
    // Items are matched by the id stored under RoleTag, and null is returned when no item matches.
    QListWidgetItem *entry(TForm_WialonAPI *d, qint64 id)
    {
        for (int i = 0; i < d->list()->count(); ++i)
            if (d->list()->item(i)->data(TForm_ObjectSelect::RoleTag).toLongLong() == id)
                return d->list()->item(i);
        return nullptr;
    }
    // An ASSERT here ends only this helper, so the calling test goes on and its own checks will
    // fail.
    void connectUnit(qint64 id)
    {
        TForm_WialonAPI *d = openSearched();
        ASSERT_NE(d, nullptr);
        QListWidgetItem *it = entry(d, id);
        ASSERT_NE(it, nullptr);
        d->list()->setCurrentItem(it);
        d->Image_OKClick();
    }

    // Members are destroyed in reverse order, so the window goes before the current folder is
    // restored, the fake stops and the folder is removed. panel belongs to the window and is not
    // valid after w.reset().
    QTemporaryDir dir;
    FakeService fake;
    QString key;
    std::unique_ptr<ScopedCurrentDir> cwd;
    std::unique_ptr<TForm_VNT_Main> w;
    ServicesPanel *panel = nullptr;
    QStringList messages, questions;
    bool answer = false;
};

} // namespace

TEST_F(WialonStationE2E, SearchListsTheFleetAndTheFilterNarrowsIt)
{
    TForm_WialonAPI *d = openSearched();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Подключение к крану Wialon");
    EXPECT_EQ(d->findChild<QLabel *>("Label_UserName")->text(), "inspector_demo");
    EXPECT_EQ(d->findChild<QLabel *>("Label_UserIP")->text(), "127.0.0.1");
    const QString log = d->findChild<QPlainTextEdit *>("Memo_Log")->toPlainText();
    EXPECT_TRUE(log.startsWith("Подключение к Wialon Hosting...\nПолучение списка объектов пользователя inspector_demo..."));
    EXPECT_TRUE(log.contains("Доступно объектов: 5"));
    EXPECT_TRUE(log.contains("Поиск успешно завершен!"));
    ASSERT_EQ(d->list()->count(), 5);
    EXPECT_TRUE(d->list()->isEnabled());
    struct Row
    {
        qint64 id;
        ObjectStatus status;
    } rows[] = {{10001, ObjectStatus::Online}, {10002, ObjectStatus::Online}, {10003, ObjectStatus::Stopped},
                {10004, ObjectStatus::Silent}, {10005, ObjectStatus::Silent}};
    for (const Row &r : rows) {
        QListWidgetItem *it = entry(d, r.id);
        ASSERT_NE(it, nullptr) << r.id;
        EXPECT_EQ(ObjectStatus(it->data(TForm_ObjectSelect::RoleStatus).toInt()), r.status) << r.id;
        EXPECT_TRUE(it->text().contains(QStringLiteral("Идентификатор ID: %1").arg(r.id)));
    }
    EXPECT_TRUE(entry(d, 10003)->text().contains("Последнее сообщение поступило 5 мин. назад, "));
    // After the search the panel holds the two report templates in this order.
    EXPECT_EQ(panel->reportTemplates(), (QStringList{"ЛИР-90 (КОНТРОЛЬ)", "ЛИР-90 (Сводный)"}));

    // This counts the items the filter left visible.
    auto visible = [d] {
        int n = 0;
        for (int i = 0; i < d->list()->count(); ++i)
            n += !d->list()->item(i)->isHidden();
        return n;
    };
    // "КС-5" matches only КС-55729 №1. "КС" with the online box checked leaves 10001 and 10002.
    // Unchecking the box leaves the four КС units and hides МКТ-25. Toggling the box applies the
    // filter without Image_FindClick.
    d->findChild<QLineEdit *>("Edit_Find")->setText("КС-5");
    d->Image_FindClick();
    EXPECT_EQ(visible(), 1);
    d->findChild<QLineEdit *>("Edit_Find")->setText("КС");
    d->findChild<QCheckBox *>("CheckBox_ONline")->setChecked(true);
    EXPECT_EQ(visible(), 2);
    d->findChild<QCheckBox *>("CheckBox_ONline")->setChecked(false);
    EXPECT_EQ(visible(), 4);

    // Confirming without a selection changes nothing.
    d->list()->clearSelection();
    d->list()->setCurrentItem(nullptr);
    d->Image_OKClick();
    EXPECT_EQ(messages.value(0), "Объект не выбран!");
    EXPECT_TRUE(panel->selection(ServiceKind::Wialon).id.isEmpty());
    // A double click on an empty part of the list says the same.
    d->resize(560, 900);
    QWidget *viewport = d->list()->viewport();
    const QPoint empty(10, viewport->height() - 3);
    ASSERT_EQ(d->list()->itemAt(empty), nullptr);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, empty);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.value(1), "Объект не выбран!");
    EXPECT_TRUE(panel->selection(ServiceKind::Wialon).id.isEmpty());
}

TEST_F(WialonStationE2E, ConfirmedUnitIsFollowedLiveAndDisconnected)
{
    connectUnit(10001);
    EXPECT_EQ(panel->selection(ServiceKind::Wialon).id, "10001");
    EXPECT_EQ(panel->selection(ServiceKind::Wialon).name, "КС-55729 №1");
    EXPECT_EQ(w->findChild<QLabel *>("Label_CraneName")->text(), "КС-55729 №1");
    // Tag 1 and the "on" image mark the Wialon unit as connected. The FM, GLONASS and settings
    // indicators are disabled while Gelios stays enabled.
    EXPECT_EQ(w->findChild<ClickableImage *>("Glyph_API_WIALON")->tag(), 1);
    EXPECT_EQ(w->findChild<ClickableImage *>("Glyph_API_WIALON")->image(), "ui_crane64_on");
    EXPECT_FALSE(w->findChild<QWidget *>("Rectangle_API_FM")->isEnabled());
    EXPECT_FALSE(w->findChild<QWidget *>("Rectangle_API_GLONASS")->isEnabled());
    EXPECT_TRUE(w->findChild<QWidget *>("Rectangle_API_Gelios")->isEnabled());
    EXPECT_FALSE(w->findChild<QWidget *>("Rectangle_API_Seting")->isEnabled());
    EXPECT_FALSE(panel->wialonDialog()->isVisible()); // kept, hidden, for the disconnect

    // Switching on turns the progress bar green. The first answer sets the coordinates, the "90С"
    // label and frame 49 of the chart window, whose L value must not be zero.
    w->Rectangle_ON_OFFClick();
    EXPECT_EQ(w->progressColor(), kColorGreen);
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 30000)) << status().toStdString();
    const CraneState first = w->craneState();
    EXPECT_FALSE(first.time.isEmpty());
    EXPECT_EQ(first.coordinates, "55.76,37.6225");
    EXPECT_EQ(w->findChild<QLabel *>("Label_LIR")->text(), "90С");
    EXPECT_EQ(w->currentFrame(), 49);
    EXPECT_NE(w->chartWindow()[49].values[ChartL], 0.0);
    EXPECT_TRUE(w->apiTimer()->isActive());
    // The fake's crane moves between messages: a later poll brings another sample.
    ASSERT_TRUE(waitFor([&] { return w->craneState().time != first.time; }, 30000));
    EXPECT_TRUE(w->craneView()->mapButtonVisible());

    // While the exchange runs the indicator refuses to open the dialog.
    panel->Rectangle_API_WIALONClick();
    EXPECT_EQ(messages.last(), "Перед подключением к удаленному серверу, отключите текущий обмен днными!");

    // Switching off stops the timer and turns the bar silver. The status shows the server's
    // {"error":0} answer and then returns to the unit name.
    w->Rectangle_ON_OFFClick();
    EXPECT_FALSE(w->apiTimer()->isActive());
    EXPECT_EQ(w->progressColor(), kColorSilver);
    ASSERT_TRUE(waitFor([this] { return status() == "{\"error\":0}"; }, 30000)) << status().toStdString();
    ASSERT_TRUE(waitFor([this] { return status() == "КС-55729 №1"; }, 10000));

    // Disconnect through the kept dialog: indicators back, selection empty, the switch refuses.
    panel->Rectangle_API_WIALONClick();
    ASSERT_TRUE(panel->wialonDialog());
    panel->wialonDialog()->Image_CloseClick();
    EXPECT_TRUE(panel->selection(ServiceKind::Wialon).id.isEmpty());
    EXPECT_EQ(w->findChild<ClickableImage *>("Glyph_API_WIALON")->tag(), 0);
    EXPECT_TRUE(w->findChild<QWidget *>("Rectangle_API_FM")->isEnabled());
    EXPECT_TRUE(w->findChild<QWidget *>("Rectangle_API_Seting")->isEnabled());
    // With no unit selected, the switch stays off and asks for one.
    w->Rectangle_ON_OFFClick();
    EXPECT_FALSE(w->exchangeOn());
    EXPECT_EQ(messages.last(), "Выберете объект для опроса!");
}

TEST_F(WialonStationE2E, LiveFaultsAreToldApartGoStaleAndRecover)
{
    connectUnit(10002);
    // A 1.5 s live timeout makes the "slow" fault fail quickly.
    panel->setLiveTimeoutMs(1500);
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 30000)) << status().toStdString();
    EXPECT_EQ(w->findChild<QLabel *>("Label_LIR")->text(), "ОГ2С");
    // Plain text keeps an HTML page from the server shown as text rather than rendered.
    EXPECT_EQ(w->findChild<QLabel *>("Label_Status")->textFormat(), Qt::PlainText);
    const CraneState good = w->craneState();
    struct Row
    {
        const char *fault, *prefix, *message;
        bool waitStale; // three silent periods: the crane shows "НЕТ ДАННЫХ"
    } rows[] = {
        {"http500", "Ошибка сервера Wialon 500", "Сервер ответил кодом HTTP 500", true},
        {"badjson", "Неверный ответ сервера Wialon", "Ответ сервера не является JSON", false},
        {"drop", "Нет ответа сервера Wialon", "Сервер закрыл соединение", false},
        {"slow", "Нет ответа сервера Wialon", "Сервер не ответил за 1 с", true},
        {"html-error", "Ошибка сервера Wialon 502", "Сервер ответил кодом HTTP 502: <!DOCTYPE html>", false},
        {"redirect", "Ошибка сервера Wialon", "Сервер перенаправил запрос на другой адрес", false},
    };
    // For each fault: wait for its message, check the prefix that tells it apart and the
    // 400-character cut, and check the exchange is still on. Rows marked waitStale also wait for
    // "НЕТ ДАННЫХ". Then the fault is cleared and the test waits up to 90 s for a good answer.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fault);
        ASSERT_TRUE(fake.setFault(QString::fromLatin1(r.fault)));
        ASSERT_TRUE(waitFor([&] { return status().contains(QString::fromUtf8(r.message)); }, 30000)) << status().toStdString();
        EXPECT_TRUE(status().startsWith(QString::fromUtf8(r.prefix))) << status().toStdString();
        EXPECT_LT(status().size(), 400); // a long page is cut
        EXPECT_TRUE(w->exchangeOn());
        if (r.waitStale) {
            ASSERT_TRUE(waitFor([this] { return w->craneView()->noData(); }, 30000));
            EXPECT_EQ(w->craneView()->findChild<QObject *>("Label_ERR")->property("text").toString(), "НЕТ ДАННЫХ");
        }
        ASSERT_TRUE(fake.setFault("none"));
        ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера "); }, 90000)) << status().toStdString();
        EXPECT_FALSE(w->craneView()->noData()); // the next good answer restores the picture
    }
    EXPECT_NE(w->craneState().time, good.time);
    EXPECT_EQ(fake.stats().value("otherOriginRequests").toInt(-1), 0);
}

TEST_F(WialonStationE2E, ARefusedKeyStopsAndADeadNetworkIsNotHammered)
{
    connectUnit(10001);
    // The token was revoked: one login, a message, the exchange off.
    ASSERT_TRUE(fake.setFault("revoked"));
    // The fake's counter of failed logins is read before switching on, so exactly one attempt can
    // be checked after a 3 s pause.
    const int before = fake.stats().value("failedLogins").toInt();
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return !w->exchangeOn(); }, 30000)) << status().toStdString();
    EXPECT_TRUE(messages.last().startsWith("Сервер Wialon отказал в доступе: Сервер Wialon ответил ошибкой 8")) << messages.last().toStdString();
    EXPECT_TRUE(status().endsWith("Обмен остановлен, проверьте файл ключа."));
    // A predicate that is never true turns waitFor into a plain pause that still runs events.
    waitFor([] { return false; }, 3000);
    EXPECT_EQ(fake.stats().value("failedLogins").toInt() - before, 1);

    // The network is gone: the exchange stays on, says so, and tries no second login within a minute.
    ASSERT_TRUE(fake.setFault("drop"));
    // At most two requests may reach the fake while the dropped connection lasts, and the status
    // must mention the delay before the next login.
    const int requests = fake.stats().value("requests").toInt();
    w->Rectangle_ON_OFFClick();
    ASSERT_TRUE(waitFor([this] { return status().startsWith("Нет ответа сервера Wialon"); }, 30000)) << status().toStdString();
    ASSERT_TRUE(waitFor([this] { return w->craneView()->noData(); }, 30000));
    waitFor([] { return false; }, 5000);
    EXPECT_TRUE(w->exchangeOn());
    EXPECT_LE(fake.stats().value("requests").toInt() - requests, 2);
    EXPECT_TRUE(status().contains("повторный вход через")) << status().toStdString();
}

TEST_F(WialonStationE2E, ADroppedSessionRecoversWithoutTheUser)
{
    connectUnit(10001);
    // The fake forgets the session after two polls. A rise of exactly 2 in the login count means
    // the first login plus one renewal, and the count must not rise further once a new sample has
    // come.
    ASSERT_TRUE(fake.setFault("drop-session", "after=2"));
    const int logins = fake.stats().value("logins").toInt();
    w->Rectangle_ON_OFFClick();
    // The server forgets the session after two polls; the station logs in again and goes on.
    ASSERT_TRUE(waitFor([&] { return fake.stats().value("logins").toInt() - logins == 2; }, 60000));
    const QString afterRenewal = w->craneState().time;
    ASSERT_TRUE(waitFor([&] { return w->craneState().time != afterRenewal && status().startsWith("Ответ сервера "); }, 30000))
        << status().toStdString();
    EXPECT_FALSE(w->craneView()->noData());
    EXPECT_TRUE(w->exchangeOn());
    EXPECT_EQ(fake.stats().value("logins").toInt() - logins, 2);
}

// Each zone gets its own exchange. The shown time is parsed as local time and must be within 60 s
// of the local clock. The test waits for the live polling to stop before the next zone.
TEST_F(WialonStationE2E, TheSampleTimeIsLocalInEveryZone)
{
    connectUnit(10001);
    for (const char *zone : {"America/New_York", "Asia/Vladivostok"}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        w->Rectangle_ON_OFFClick();
        ASSERT_TRUE(waitFor([this] { return status().startsWith("Ответ сервера ") && !w->craneState().time.isEmpty(); }, 30000))
            << status().toStdString();
        const QDateTime shown = QDateTime::fromString(w->craneState().time, "dd.MM.yyyy hh:mm:ss");
        ASSERT_TRUE(shown.isValid()) << w->craneState().time.toStdString();
        EXPECT_LT(qAbs(shown.secsTo(QDateTime::currentDateTime())), 60) << w->craneState().time.toStdString();
        w->Rectangle_ON_OFFClick();
        ASSERT_TRUE(waitFor([this] { return !panel->liveRunning(); }, 10000));
    }
}

TEST_F(WialonStationE2E, TablesDownloadFromTheApiPage)
{
    // With no unit connected, the report button only shows a message.
    panel->Image_API_RPTClick();
    EXPECT_EQ(messages.value(0), "Выберете кран для загрузки отчета!");

    connectUnit(10001);
    // askReport replaces the report dialog. Returning false with kind 0 must start no download
    // thread and no animation. Kind 1 then downloads the three tables and ends with a question.
    panel->askReport = [](ReportRequest &r) {
        r.kind = 0; // the dialog closed without a choice
        return false;
    };
    panel->Image_API_RPTClick();
    EXPECT_EQ(panel->downloadThread(), nullptr);
    EXPECT_FALSE(w->craneView()->loadAnimationRunning());

    panel->askReport = [](ReportRequest &r) {
        r.kind = 1;
        return true;
    };
    panel->Image_API_RPTClick();
    EXPECT_TRUE(w->craneView()->loadAnimationRunning());
    ASSERT_TRUE(waitFor([this] { return !questions.isEmpty(); }, 60000)) << comment().toStdString();
    EXPECT_EQ(questions.last(), "Отчет сформирован!\nПерейти к анализу отчета?");
    EXPECT_EQ(comment(), "Загрузка отчетов завершена!");
    EXPECT_EQ(w->progressColor(), kColorGreen);
    EXPECT_FALSE(w->craneView()->loadAnimationRunning());
    const QDir reports(QDir(dir.path()).filePath("Отчеты"));
    EXPECT_EQ(reports.entryList(QDir::Files, QDir::Name),
              (QStringList{"КС-55729 №1_Произвольные поля.csv", "КС-55729 №1_События.csv", "КС-55729 №1_Трассировка сообщений.csv"}));

    // A failing service: the comment says why, the bar turns red, nothing is asked.
    ASSERT_TRUE(waitFor([this] { return panel->downloadThread() == nullptr; }, 10000));
    questions.clear();
    ASSERT_TRUE(fake.setFault("http500"));
    panel->Image_API_RPTClick();
    ASSERT_TRUE(waitFor([this] { return w->progressColor() == kColorRed; }, 60000));
    EXPECT_TRUE(comment().startsWith("Сервер ответил кодом HTTP 500")) << comment().toStdString();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(w->craneView()->loadAnimationRunning());
}

TEST_F(WialonStationE2E, ClosingTheDialogDuringItsSearchIsSafe)
{
    // The "slow" fault keeps the search running, so the dialog is closed mid-search with its list
    // still disabled.
    ASSERT_TRUE(fake.setFault("slow"));
    panel->Rectangle_API_WIALONClick();
    // The QPointer turns null once the dialog object is deleted, and this must happen within 5 s.
    QPointer<TForm_WialonAPI> d = panel->wialonDialog();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->searching());
    EXPECT_FALSE(d->list()->isEnabled());
    d->close();
    ASSERT_TRUE(waitFor([&] { return d.isNull(); }, 5000));
    ASSERT_TRUE(fake.setFault("none"));
    // A new opening searches again and works.
    TForm_WialonAPI *again = openSearched();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->list()->count(), 5);
}
